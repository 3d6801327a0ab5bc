#pragma once

// The main window: the plan tree with check boxes, the buttons that drive the
// work controller, the article grid of the work query, the five message panes
// on their tabs, the status bar, the main menu and the tray icon.
//
// It is the controller's WorkView and, while it lives, the program's UiPort
// (modal "提示"/"询问" boxes, status bar, progress) and TransferSink. It holds
// no engine logic: buttons, ticks and double clicks go to the controller.
//
// Usage: construct after the start-up checks with both connections open, then
// start() the controller's timer and show() it unless `ismini` asks for the
// tray. Closing it stops work and saves the remembered selections and the
// window placement; the `closed` signal then ends the message loop.

#include "core/panes.h"
#include "core/uiport.h"
#include "engine/workview.h"
#include "net/transfer.h"
#include "qx_version.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QTextBrowser;
class QToolButton;
class QTreeWidgetItem;
class QDialog;

namespace qx {

class ArticleModel;
class CatalogueTree;
class DataModule;
class IniFile;
class WorkController;

// The windows the menu opens. Those not built yet have no factory and their
// commands stay disabled.
enum class WindowCommand {
    BaseSettings, // 基本设置
    ImportOld, // 导入旧版配置
    Backup, // 备份与恢复
    LockSettings, // 锁定设置
    PlanEditor, // 制订方案
    CjEditor, // 采集配置
    RuleWizard, // 规则向导
    KeyEditor, // 中间配置
    PostEditor, // 发布配置
    Unpublished, // 未发布文章
    Published, // 已发布文章
    Stats, // 统计
};

struct WorkWindowOptions {
    int productver = 0; // `productver` of the database, read at start-up
    QStringList arguments; // the command line, for "/auto"
    QString exeName = QStringLiteral("quorvix");
};

// The product version comes from the build (the project's VERSION).
inline const char* const kWindowCaption = "Quorvix3 v" QX_VERSION;
inline const char* const kBusyText = "正在工作，请停止后使用本项操作！";

class TFrm_work final : public QMainWindow, public WorkView, public UiPort, public TransferSink {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrm_work)

public:
    // The program owns `controller` (made after StartWork) and keeps it
    // beyond the window; the window attaches itself as its view until it is
    // destroyed.
    TFrm_work(DataModule& dm, PaneModel& panes, WorkController& controller,
        const WorkWindowOptions& options = {}, QWidget* parent = nullptr);
    ~TFrm_work() override;

    WorkController& controller() { return *m_controller; }
    // Starts the controller's one-second timer.
    void start();

    // A window the menu can open: `factory` makes it on first use (parented
    // to the main window); the command becomes enabled.
    using WindowFactory = std::function<QDialog*(QWidget* parent)>;
    void registerWindow(WindowCommand command, WindowFactory factory);
    // The menu's guards, then the window: refused while an operation runs,
    // nothing while another window is open, the lock prompt for the
    // configuration windows. True when the window was opened.
    bool openWindow(WindowCommand command);
    QAction* commandAction(WindowCommand command) const;
    // The lock check: true at once when unlocked, else asks for the password.
    bool lockCheck();
    // "锁定".
    void lockNow();
    // The base settings window has closed: the settings, the restart limits
    // and the display font are read again and take effect at once.
    void baseSettingsClosed();
    void showAbout();
    // "检查更新": refused while an operation runs.
    void checkUpdateClick();

    // --- WorkView ---
    QList<PlanNode> planNodes() const override;
    void setPlanTicked(int planId, bool ticked) override;
    void selectFirstNode() override;
    void repaintTree() override;
    void resetTitle() override;
    void showPlanName(const QString& name) override;
    void setButtons(const ButtonStates& states) override;
    void showWatchdog(int seconds) override;
    void showWorkTab() override;
    void workQueryChanged(int planId) override;
    void refreshArticleGrid() override;
    void setGridBusy(bool busy) override;
    void setGridEnabled(bool enabled) override;
    void closeForRestart() override;

    // --- UiPort ---
    void showMessage(const QString& text) override;
    bool ask(const QString& text) override;
    void setStatus(int panel, const QString& text) override;
    void setProgress(qint64 done, qint64 total) override;

    // --- TransferSink ---
    void transferStatus(const QString& text) override;
    void transferProgress(int percent) override;

    // Widgets and handlers, reachable for tests.
    CatalogueTree* planTree() const { return m_tree; }
    QTableView* articleGrid() const { return m_grid; }
    ArticleModel* articleModel() const { return m_articles; }
    QTabWidget* tabs() const { return m_tabs; }
    QPlainTextEdit* paneWidget(Pane pane) const { return m_panes[static_cast<int>(pane)]; }
    QTextBrowser* welcome() const { return m_welcome; }
    QSystemTrayIcon* tray() const { return m_tray; }
    QLabel* watchdogLabel() const { return m_watchdog; }
    QPushButton* button(int index) const { return m_buttons[index]; } // 开始, 停止, 采集目录, 采集文章
    QLabel* statusPanel(int index) const { return index == 0 ? m_status0 : m_status1; }
    QProgressBar* progressBar() const { return m_progress; }
    QAction* trayAutoAction() const { return m_trayAuto; }

    // The size the window opens at, without a size of the user's, on a
    // screen whose free area is `available`: wide enough for every column of
    // the article grid where the screen allows, else the title column gives
    // way so that the others stay in view.
    QSize fittingSize(const QRect& available);
    static constexpr int kTitleColumnWidth = 420;

    void CT_workDblClick(QTreeWidgetItem* item);
    void DBGrid_workDblClick(int row);
    void Btn_resultClick(); // the returned information in the browser
    void N_showClick(); // tray "显示主窗口"
    void N_autoClick(); // tray "自动运行"
    void editPlan(); // "编辑方案"
    void tickAll(bool ticked); // "全部选中" / "全部取消"
    // qx.sdb was replaced (import, restore): base settings, plan tree and
    // ticks come from the new configuration; the old current plan is gone.
    void configurationReplaced();
    // The text "resultcode.html" receives: the pane text escaped, so that
    // page text in it is shown and never run by the browser.
    static QString ResultPageHtml(const QString& paneText);
    // Writes `html` to `file`, readable by the user alone. Whatever is at
    // that path (a link included) is replaced, never written through.
    static bool WriteResultPage(const QString& file, const QString& html);
    // How a pane shows one line: cut at kMaxShownLine characters with a mark
    // saying so. The panes' model, the stages and the run log keep it whole.
    static constexpr qsizetype kMaxShownLine = 64 * 1024;
    static QString ShownPaneLine(const QString& line);

signals:
    // Emitted once the window has closed and saved its state.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    // The width of the window that shows every grid column.
    int widthForGrid() const;
    void buildMenu();
    void buildTray();
    void readIni(const WorkWindowOptions& options);
    void applyFont(const QString& family);
    void loadWelcome();
    void buildPlanTree();
    // Rebuilt from the table, the ticks kept.
    void forgetDeletedCurrentPlan();
    void refreshPlanTree();
    void onTreeItemChanged(QTreeWidgetItem* item, int column);
    void onTreeCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void updateGroupState(QTreeWidgetItem* group);
    void setNodeChecked(QTreeWidgetItem* item, bool ticked);
    void planTreeMenu(const QPoint& pos);
    void paneMenu(QPlainTextEdit* edit, const QPoint& pos);
    void appendLine(Pane pane, const QString& text, PaneColor color);
    void trimLines(Pane pane, int count);
    void clearPane(Pane pane);
    void savePlacement();

    DataModule& m_dm;
    PaneModel& m_paneModel;
    WorkController* m_controller;
    CatalogueTree* m_tree = nullptr;
    QTableView* m_grid = nullptr;
    QSplitter* m_split = nullptr;
    ArticleModel* m_articles = nullptr;
    QTabWidget* m_tabs = nullptr;
    QTextBrowser* m_welcome = nullptr;
    QPlainTextEdit* m_panes[kPaneCount] = {};
    QToolButton* m_resultButton = nullptr;
    QLabel* m_watchdog = nullptr;
    QCheckBox* m_pause = nullptr;
    QPushButton* m_buttons[4] = {};
    QLabel* m_status0 = nullptr;
    QLabel* m_status1 = nullptr;
    QProgressBar* m_progress = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QAction* m_trayAuto = nullptr;
    std::map<WindowCommand, QAction*> m_actions;
    std::map<WindowCommand, WindowFactory> m_factories;
    std::map<WindowCommand, QPointer<QDialog>> m_windows;
    bool m_treeQuiet = false;
    bool m_welcomeLoaded = false;
    bool m_closing = false;
    UiPort* m_previousUi = nullptr;
    TransferSink* m_previousSink = nullptr;
};

} // namespace qx
