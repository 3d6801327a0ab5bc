/*
 * Main work window: the plan tree with the automatic and manual run buttons on the left, the
 * article grid over the tabbed log panes on the right, and a menu bar, tray icon and status bar
 * around them. The window is the view that WorkController drives through attachView. While it
 * lives it is also the process's user-interface port and transfer sink, and the destructor
 * restores the previous ones. Pane text is mirrored from PaneModel through its append, trim and
 * clear signals. Configuration windows come from factories given to registerWindow and open only
 * when no run, no other dialog and no lock stands in the way. Closing stops the work and saves
 * state and placement.
 */
#include "ui/frm_work.h"

#include "core/catalogue.h"
#include "core/datamodule.h"
#include "core/inifile.h"
#include "core/loaders.h"
#include "core/lockpassword.h"
#include "core/platform.h"
#include "core/processwide.h"
#include "core/restart.h"
#include "core/workquery.h"
#include "engine/controller.h"
#include "text/clock.h"
#include "ui/application.h"
#include "ui/articlegrid.h"
#include "ui/catalogtree.h"
#include "ui/frm_input.h"
#include "ui/frm_localhelp.h"
#include "ui/inputbehaviour.h"
#include "ui/messagebox.h"
#include "ui/modaldriver.h"
#include "ui/roundbutton.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

namespace qx {
namespace {

// Fixed width of the left panel; status panel 0 takes the same width so the two rows line up. The
// default split is 255 against 864 - 255 = 609 for the grid side.
constexpr int kLeftWidth = 255;
// Ini sections: `show` holds the window placement, `base` the data font and welcome address,
// `product` the type, program name and version.
const QString kShow = QStringLiteral("show");
const QString kBaseSection = QStringLiteral("base");
const QString kProduct = QStringLiteral("product");

// Where "帮助" points and where the welcome tab looks first. The welcome
// address is a setting (ini `welcome` of section `base`); without an embedded
// web engine only a local file can be shown there.
const QString kSiteUrl = QStringLiteral("https://quorvix.example/");

// Text colour for a pane line. The trailing return covers a value outside the listed enumerators,
// which then shows black.
QColor colorOf(PaneColor c)
{
    switch (c) {
    case PaneColor::Black:
        return Qt::black;
    case PaneColor::Blue:
        return Qt::blue;
    case PaneColor::Green:
        return QColor(0, 128, 0);
    case PaneColor::Purple:
        return QColor(128, 0, 128);
    case PaneColor::Red:
        return Qt::red;
    case PaneColor::Teal:
        return QColor(0, 128, 128);
    }
    return Qt::black;
}

// The configuration windows ask for the lock password first; the lock
// window itself does not.
bool needsLockPrompt(WindowCommand command)
{
    // LockSettings alone is exempt, so the lock window stays reachable while the others are
    // locked.
    return command != WindowCommand::LockSettings;
}

// Menu caption of each window command; a value outside the enumerators gets an empty caption.
QString commandCaption(WindowCommand c)
{
    switch (c) {
    case WindowCommand::BaseSettings:
        return QStringLiteral("基本设置");
    case WindowCommand::ImportOld:
        return QStringLiteral("导入旧版配置");
    case WindowCommand::Backup:
        return QStringLiteral("备份与恢复");
    case WindowCommand::LockSettings:
        return QStringLiteral("锁定设置");
    case WindowCommand::PlanEditor:
        return QStringLiteral("制订方案");
    case WindowCommand::CjEditor:
        return QStringLiteral("采集配置");
    case WindowCommand::RuleWizard:
        return QStringLiteral("规则向导");
    case WindowCommand::KeyEditor:
        return QStringLiteral("中间配置");
    case WindowCommand::PostEditor:
        return QStringLiteral("发布配置");
    case WindowCommand::Unpublished:
        return QStringLiteral("未发布文章");
    case WindowCommand::Published:
        return QStringLiteral("已发布文章");
    case WindowCommand::Stats:
        return QStringLiteral("统计");
    }
    return {};
}

} // namespace

// The order matters: buildLayout creates m_grid and m_split, which the wheel filter and readIni's
// fitting size measure. The tray exists before the controller is attached, and the plan tree is
// built only after that.
TFrm_work::TFrm_work(DataModule& dm, PaneModel& panes, WorkController& controller,
    const WorkWindowOptions& options, QWidget* parent)
    : QMainWindow(parent)
    , m_dm(dm)
    , m_paneModel(panes)
    , m_controller(&controller)
{
    setWindowTitle(QString::fromUtf8(kWindowCaption));
    buildLayout();
    buildMenu();
    // The filter is installed application-wide and is told about the grid.
    auto* wheel = new WheelFilter(this); // leaves the application with the window
    wheel->setRowGrid(m_grid);
    qApp->installEventFilter(wheel);
    // Remember the port and sink in place before this window takes them, so the destructor can put
    // them back.
    m_previousUi = SetUi(this);
    m_previousSink = CurrentTransferSink();
    SetTransferSink(this);

    readIni(options);
    buildTray();
    m_controller->attachView(*this);
    buildPlanTree();

    // Keeps the pause box and the tray's automatic item in step with the controller, whichever
    // side changed the state.
    connect(m_controller, &WorkController::stateChanged, this, [this] {
        m_pause->setChecked(m_controller->timetablePaused());
        m_trayAuto->setChecked(m_controller->isAutomatic());
    });
    // Automatic start when the setting asks for it or when any argument starts with "/auto",
    // case-insensitively; for example "/AUTO" or "/autorun" both count.
    bool autoArg = false;
    for (const QString& a : options.arguments)
        autoArg = autoArg || a.startsWith(QStringLiteral("/auto"), Qt::CaseInsensitive);
    if (BaseSettings().isauto || autoArg)
        m_controller->autoStart();
    // The grid starts on the work query of the plan the controller already stands on.
    workQueryChanged(m_controller->currentPlan());
}

TFrm_work::~TFrm_work()
{
    // Stop the timer and detach first, so no controller callback reaches a window being torn down.
    m_controller->stopTimer();
    m_controller->detachView();
    // Restore the previous port and sink only if this window still holds them, so one installed
    // later is left alone.
    if (&Ui() == this)
        SetUi(m_previousUi);
    if (CurrentTransferSink() == this)
        SetTransferSink(m_previousSink);
}

void TFrm_work::start()
{
    m_controller->start();
}

// --- layout ---------------------------------------------------------------

void TFrm_work::buildLayout()
{
    auto* central = new QWidget(this);
    auto* outer = new QHBoxLayout(central);
    outer->setContentsMargins(2, 2, 2, 2);
    auto* split = new QSplitter(Qt::Horizontal, central);
    m_split = split;
    outer->addWidget(split);

    // Left: the plan tree and the controls under it.
    auto* left = new QWidget(split);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    m_tree = new CatalogueTree(m_dm, left);
    m_tree->setObjectName(QStringLiteral("CT_work"));
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The tree menu's keys work whenever the tree has the focus, not only
    // while its menu shows: the menu shows these same actions.
    const auto treeKey = [this](const char* name, const QString& caption, const char* key, auto slot) {
        auto* a = new QAction(caption, m_tree);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(QKeySequence(QString::fromLatin1(key)));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, slot);
        m_tree->addAction(a);
    };
    treeKey("treeEditPlan", QStringLiteral("编辑方案"), "Alt+P", [this] { editPlan(); });
    treeKey("treeTickAll", QStringLiteral("全部选中"), "Alt+S", [this] { tickAll(true); });
    treeKey("treeUntickAll", QStringLiteral("全部取消"), "Alt+U", [this] { tickAll(false); });
    treeKey("treeExpandAll", QStringLiteral("展开全部"), "Alt+E", [this] { m_tree->expandAll(); });
    treeKey("treeCollapseAll", QStringLiteral("折叠全部"), "Alt+L", [this] { m_tree->collapseAll(); });
    leftLayout->addWidget(m_tree, 1);
    auto* waitRow = new QHBoxLayout;
    waitRow->addWidget(new QLabel(QStringLiteral("等待时间:"), left));
    m_watchdog = new QLabel(QStringLiteral("0"), left);
    waitRow->addWidget(m_watchdog, 1);
    m_pause = new QCheckBox(QStringLiteral("暂停定时"), left);
    waitRow->addWidget(m_pause);
    leftLayout->addLayout(waitRow);
    auto* autoBox = new QGroupBox(QStringLiteral("自动"), left);
    auto* autoLayout = new QHBoxLayout(autoBox);
    // Index order matters: 0 start, 1 stop, 2 list, 3 article; setButtons and the click
    // connections below use these same indices.
    m_buttons[0] = new QPushButton(QStringLiteral("开始"), autoBox);
    m_buttons[1] = new QPushButton(QStringLiteral("停止"), autoBox);
    m_buttons[1]->setEnabled(false);
    autoLayout->addWidget(m_buttons[0]);
    autoLayout->addWidget(m_buttons[1]);
    auto* handBox = new QGroupBox(QStringLiteral("手动"), left);
    auto* handLayout = new QHBoxLayout(handBox);
    m_buttons[2] = new QPushButton(QStringLiteral("采集目录"), handBox);
    m_buttons[3] = new QPushButton(QStringLiteral("采集文章"), handBox);
    handLayout->addWidget(m_buttons[2]);
    handLayout->addWidget(m_buttons[3]);
    auto* boxes = new QHBoxLayout;
    // The panel is narrower than the buttons' preferred widths, and equal
    // halves would squeeze the four-character captions of the hand buttons
    // while the two-character ones beside them had room to spare.
    for (QPushButton* b : m_buttons)
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) + 14);
    boxes->addWidget(autoBox);
    boxes->addWidget(handBox);
    leftLayout->addLayout(boxes);
    left->setMinimumWidth(120);

    // Right: the article grid over the tabs.
    auto* right = new QSplitter(Qt::Vertical, split);
    m_grid = new QTableView(right);
    m_grid->setObjectName(QStringLiteral("DBGrid_work"));
    m_articles = new ArticleModel(m_dm, m_grid);
    m_grid->setModel(m_articles);
    m_grid->setAlternatingRowColors(true);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_grid->setItemDelegateForColumn(ArticleModel::Visit, new VisitButtonDelegate(m_grid));
    m_grid->horizontalHeader()->resizeSection(ArticleModel::Title, kTitleColumnWidth);
    // The flag columns hold a word or a number: as wide as their captions,
    // so that the title keeps the room on a small screen.
    for (int c : {ArticleModel::Post, ArticleModel::Sensitive, ArticleModel::Error, ArticleModel::Action})
        m_grid->horizontalHeader()->resizeSection(c,
            std::max(m_grid->horizontalHeader()->sectionSizeHint(c),
                m_grid->fontMetrics().horizontalAdvance(QStringLiteral("9999")) + 16));
    // The Visit column is as wide as its button caption plus 12 px.
    m_grid->horizontalHeader()->resizeSection(ArticleModel::Visit,
        m_grid->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("访问原网址")) + 12);
    m_grid->verticalHeader()->setDefaultSectionSize(22);
    m_grid->setMinimumHeight(50);
    m_tabs = new QTabWidget(right);
    m_tabs->setTabPosition(QTabWidget::South);
    // Scroll bars and the context menu are off, and links are not followed inside the browser: a
    // clicked anchor goes to the default program.
    m_welcome = new QTextBrowser(m_tabs);
    m_welcome->setFrameShape(QFrame::NoFrame);
    m_welcome->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_welcome->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_welcome->setContextMenuPolicy(Qt::NoContextMenu);
    m_welcome->setOpenLinks(false);
    connect(m_welcome, &QTextBrowser::anchorClicked, this,
        [](const QUrl& url) { OpenWithDefaultProgram(url.toString()); });
    m_tabs->addTab(m_welcome, QStringLiteral("欢迎"));
    // Pane text falls back through the listed families when Tahoma is missing.
    QFont paneFont(QStringLiteral("Tahoma"));
    paneFont.setFamilies(
        {QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans")});
    paneFont.setPointSize(9);
    // One editor per Pane, indexed by the enum value, which appendLine, trimLines and clearPane
    // rely on. Only the code view is editable. Undo is off, so appended lines build no undo
    // history. Lines the model already holds are replayed, so output written before the window
    // existed shows too.
    for (int i = 0; i < kPaneCount; ++i) {
        const auto pane = static_cast<Pane>(i);
        auto* edit = new QPlainTextEdit(m_tabs);
        edit->setObjectName(PaneModel::paneName(pane));
        edit->setReadOnly(pane != Pane::codeview);
        edit->setUndoRedoEnabled(false);
        edit->setFont(paneFont);
        edit->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(edit, &QWidget::customContextMenuRequested, this,
            [this, edit](const QPoint& pos) { paneMenu(edit, pos); });
        m_panes[i] = edit;
        m_tabs->addTab(edit, PaneModel::tabCaption(pane));
        for (const PaneLine& line : m_paneModel.lines(pane))
            appendLine(pane, line.text, line.color);
    }
    // The button is set on the tab at count() - 1, so the result pane has to stay the last one
    // added.
    m_resultButton = new RoundButton(16, m_tabs); // its ring shows while the mouse is over it
    m_resultButton->setObjectName(QStringLiteral("Btn_result"));
    m_resultButton->setToolTip(
        QStringLiteral("在默认浏览器中显示返回信息；\r当返回信息内容为较多HTML代码时，此功能有助于阅读。"));
    // On the last pane's tab, at its right edge ("返回信息").
    m_tabs->tabBar()->setTabButton(m_tabs->count() - 1, QTabBar::RightSide, m_resultButton);
    connect(m_resultButton, &QToolButton::clicked, this, &TFrm_work::Btn_resultClick);
    // Grid and tabs start with equal stretch, and neither can be collapsed to nothing.
    right->addWidget(m_grid);
    right->addWidget(m_tabs);
    right->setStretchFactor(0, 1);
    right->setStretchFactor(1, 1);
    right->setChildrenCollapsible(false);

    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    // These sizes hold only until fittingSize, which sets them again for the fitted width.
    split->setSizes({kLeftWidth, 864 - kLeftWidth});
    split->setChildrenCollapsible(false);
    setCentralWidget(central);

    // Status bar: the first panel as wide as the left side, the progress bar in the second.
    m_status0 = new QLabel(this);
    m_status0->setFixedWidth(kLeftWidth);
    auto* second = new QWidget(this);
    auto* secondLayout = new QHBoxLayout(second);
    secondLayout->setContentsMargins(0, 0, 0, 0);
    m_status1 = new QLabel(second);
    m_progress = new QProgressBar(second);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(14);
    secondLayout->addWidget(m_status1, 1);
    secondLayout->addWidget(m_progress, 1);
    statusBar()->addWidget(m_status0);
    statusBar()->addWidget(second, 1);

    // Default size 864 x 622; readIni replaces it with the fitted or stored size.
    setMinimumSize(480, 320);
    resize(864, 622);

    // The buttons only forward to the controller; it decides what is enabled through setButtons.
    connect(m_buttons[0], &QPushButton::clicked, this, [this] { m_controller->btnAuto(); });
    connect(m_buttons[1], &QPushButton::clicked, this, [this] { m_controller->btnStop(); });
    connect(m_buttons[2], &QPushButton::clicked, this, [this] { m_controller->btnDol(); });
    connect(m_buttons[3], &QPushButton::clicked, this, [this] { m_controller->btnDof(); });
    connect(m_pause, &QCheckBox::toggled, this, [this](bool on) { m_controller->pauseTimetable(on); });
    // A double click on the Visit column is left to the single-click handler below, so it does not
    // also run the article.
    connect(m_grid, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() != ArticleModel::Visit)
            DBGrid_workDblClick(index.row());
    });
    connect(m_grid, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == ArticleModel::Visit) {
            const QString link = m_articles->link(index.row());
            // The link was cut from a source page: only a web address goes to
            // the browser; anything else (a file, another handler) is shown.
            const QString trimmed = link.trimmed();
            if (trimmed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
                || trimmed.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
                OpenWithDefaultProgram(trimmed);
            else if (!trimmed.isEmpty())
                MessageBox::information(
                    this, QStringLiteral("该文章网址不是http或https网址，未打开：\r\n") + link);
        }
    });
    // itemChanged and currentItemChanged reach the controller only when m_treeQuiet is false.
    connect(m_tree, &QTreeWidget::itemChanged, this, &TFrm_work::onTreeItemChanged);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &TFrm_work::onTreeCurrentChanged);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem* item, int) { CT_workDblClick(item); });
    connect(m_tree, &QWidget::customContextMenuRequested, this, &TFrm_work::planTreeMenu);
    // The model's signals keep each editor an exact mirror of its pane's lines.
    connect(&m_paneModel, &PaneModel::lineAppended, this, &TFrm_work::appendLine);
    connect(&m_paneModel, &PaneModel::linesTrimmed, this, &TFrm_work::trimLines);
    connect(&m_paneModel, &PaneModel::paneCleared, this, &TFrm_work::clearPane);
}

void TFrm_work::buildMenu()
{
    // A null menu puts the action straight on the menu bar. m_actions maps each command to its
    // action, so registerWindow can enable it.
    auto command = [this](QMenu* menu, WindowCommand c) {
        QAction* a = menu ? menu->addAction(commandCaption(c)) : menuBar()->addAction(commandCaption(c));
        a->setEnabled(false); // until the window exists in this build
        connect(a, &QAction::triggered, this, [this, c] { openWindow(c); });
        m_actions[c] = a;
    };
    QMenu* system = menuBar()->addMenu(QStringLiteral("系统"));
    command(system, WindowCommand::BaseSettings);
    command(system, WindowCommand::ImportOld);
    command(system, WindowCommand::Backup);
    command(system, WindowCommand::LockSettings);
    system->addSeparator();
    // Quitting goes through close() and so through closeEvent's saving.
    connect(system->addAction(QStringLiteral("退出")), &QAction::triggered, this, &QWidget::close);
    command(nullptr, WindowCommand::PlanEditor);
    command(nullptr, WindowCommand::CjEditor);
    command(nullptr, WindowCommand::RuleWizard);
    command(nullptr, WindowCommand::KeyEditor);
    command(nullptr, WindowCommand::PostEditor);
    QMenu* lists = menuBar()->addMenu(QStringLiteral("文章列表"));
    command(lists, WindowCommand::Unpublished);
    command(lists, WindowCommand::Published);
    lists->addSeparator();
    command(lists, WindowCommand::Stats);
    // The lock item sits directly on the menu bar; lockNow decides between locking and asking for
    // a password first.
    connect(menuBar()->addAction(QStringLiteral("锁定")), &QAction::triggered, this, &TFrm_work::lockNow);
    QMenu* help = menuBar()->addMenu(QStringLiteral("帮助"));
    // Help and manual are the local page beside the program: they work offline.
    connect(help->addAction(QStringLiteral("帮助中心")), &QAction::triggered, this,
        [this] { ShowLocalHelp(this, m_dm.programDir(), QString()); });
    // The changelog and the site open in the default browser.
    connect(help->addAction(QStringLiteral("更新日志")), &QAction::triggered, this,
        [] { OpenWithDefaultProgram(kSiteUrl + QStringLiteral("changelog/")); });
    connect(help->addAction(QStringLiteral("使用手册")), &QAction::triggered, this,
        [this] { ShowLocalHelp(this, m_dm.programDir(), QStringLiteral("manual")); });
    connect(help->addAction(QStringLiteral("QX网站")), &QAction::triggered, this,
        [] { OpenWithDefaultProgram(kSiteUrl); });
    help->addSeparator();
    connect(
        help->addAction(QStringLiteral("检查更新")), &QAction::triggered, this, &TFrm_work::checkUpdateClick);
    connect(help->addAction(QStringLiteral("关于 QX")), &QAction::triggered, this, &TFrm_work::showAbout);
}

void TFrm_work::buildTray()
{
    // The application icon is used when set, otherwise a standard style icon, for both the tray
    // and the window.
    m_tray = new QSystemTrayIcon(this);
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    m_tray->setIcon(icon);
    setWindowIcon(icon);
    m_tray->setToolTip(QString::fromUtf8(kWindowCaption));
    auto* menu = new QMenu(this);
    connect(
        menu->addAction(QStringLiteral("显示主窗口")), &QAction::triggered, this, &TFrm_work::N_showClick);
    // Checked state mirrors the controller's automatic mode.
    m_trayAuto = menu->addAction(QStringLiteral("自动运行"));
    m_trayAuto->setCheckable(true);
    // The action's own toggle is undone: N_autoClick flips it from the controller's state.
    connect(m_trayAuto, &QAction::triggered, this, [this] {
        m_trayAuto->setChecked(m_controller->isAutomatic());
        N_autoClick();
    });
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("退出")), &QAction::triggered, this, &QWidget::close);
    m_tray->setContextMenu(menu);
    // A single click or a double click on the tray icon restores the window.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            N_showClick();
    });
    m_tray->show();
    // The start balloon shows the version, only where a tray and its messages are supported.
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
        m_tray->showMessage(
            QStringLiteral("Quorvix3"), QStringLiteral("v" QX_VERSION), QSystemTrayIcon::Information, 100);
}

// The window font becomes the given family, followed by each listed CJK face not already named.
// For "SimSun" the list is SimSun, WenQuanYi Micro Hei, Noto Sans CJK SC, Noto Sans SC, Droid Sans
// Fallback, without a second SimSun. Tooltips get the same families at 9 pt.
void TFrm_work::applyFont(const QString& family)
{
    // "宋体" is rarely installed outside Windows: name the usual CJK faces
    // after it so that Chinese never falls back to empty boxes.
    QStringList families{family};
    for (const QString& f :
        {QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Noto Sans SC"), QStringLiteral("Droid Sans Fallback")})
        if (!families.contains(f))
            families << f;
    QFont font = QApplication::font();
    font.setFamilies(families);
    setFont(font);
    QFont hint = font;
    hint.setPointSize(9);
    QToolTip::setFont(hint);
}

void TFrm_work::readIni(const WorkWindowOptions& options)
{
    IniFile& ini = m_controller->ini();
    // Type and program name are rewritten on each start.
    ini.writeString(kProduct, QStringLiteral("type"), QString::fromLatin1(kProductId));
    ini.writeString(kProduct, QStringLiteral("softname"), options.exeName);
    // If the stored version is newer than the running one (stored 5, running 4),
    // StoreProductVersion is called with 5. Otherwise (stored 3, running 4) the ini takes 4.
    const int ver = ini.readInteger(kProduct, QStringLiteral("ver"), 0);
    if (options.productver < ver)
        StoreProductVersion(m_dm, ver);
    else
        ini.writeInteger(kProduct, QStringLiteral("ver"), options.productver);

    // The data font defaults to "宋体"; baseSettingsClosed reads the same key.
    applyFont(ini.readString(kBaseSection, QStringLiteral("datafont"), QStringLiteral("宋体")));

    // Key names must match savePlacement, including the lowercase "height". Missing Top and Left
    // read as -1, missing Width and height as 0.
    const int top = ini.readInteger(kShow, QStringLiteral("Top"), -1);
    const int left = ini.readInteger(kShow, QStringLiteral("Left"), -1);
    const int width = ini.readInteger(kShow, QStringLiteral("Width"), 0);
    const int height = ini.readInteger(kShow, QStringLiteral("height"), 0);
    // Without a stored width or height, the window first takes the fitted size for the primary
    // screen. A stored value then overrides its own dimension, never below the minimum size.
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && (width <= 0 || height <= 0))
        resize(fittingSize(screen->availableGeometry()));
    if (width > 0)
        resize(std::max(width, minimumWidth()), size().height());
    if (height > 0)
        resize(size().width(), std::max(height, minimumHeight()));
    // Position is restored only when a height was stored; a Left or Top of -1 keeps the current
    // coordinate. Otherwise the frame is centred on the primary screen.
    if (height > 0) {
        move(left >= 0 ? left : x(), top >= 0 ? top : y());
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

// Window width at which the grid shows every column without horizontal scrolling. It adds the
// frames, row header, sum of the column widths, vertical scroll bar, outer margins, left panel,
// splitter handle and 4 px of slack.
int TFrm_work::widthForGrid() const
{
    const QHeaderView* rows = m_grid->verticalHeader();
    // Row numbers grow with the list; room for five digits.
    const int rowHeader = rows->isHidden()
        ? 0
        : std::max(
            rows->sizeHint().width(), rows->fontMetrics().horizontalAdvance(QStringLiteral("99999")) + 10);
    // The header's length() is the sum of its section sizes, so it follows the title width
    // fittingSize sets.
    const int grid = 2 * m_grid->frameWidth() + rowHeader + m_grid->horizontalHeader()->length()
        + m_grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_grid);
    const QMargins outer = centralWidget()->layout()->contentsMargins();
    return outer.left() + outer.right() + kLeftWidth + m_split->handleWidth() + grid + 4;
}

// Fits the window to the screen's free area. room is the width minus 16. The title column is reset
// to its default, and if the window would be wider than room, the title shrinks by the excess but
// not below 80 px. Example: width 1150, room 1000, so the title loses 150 px and the width is
// measured again.
QSize TFrm_work::fittingSize(const QRect& available)
{
    // What the window manager adds around the window, before it is known.
    constexpr int kFrameWidth = 16;
    constexpr int kFrameHeight = 40;
    const int room = available.width() - kFrameWidth;
    QHeaderView* header = m_grid->horizontalHeader();
    header->resizeSection(ArticleModel::Title, kTitleColumnWidth);
    int width = widthForGrid();
    if (width > room) {
        header->resizeSection(ArticleModel::Title, std::max(80, kTitleColumnWidth - (width - room)));
        width = widthForGrid();
    }
    // Height is min(622, free height - 40), not below the minimum height. A 768 px free height
    // gives 622; a 600 px one gives 560.
    const QSize size(std::max(std::min(width, room), minimumWidth()),
        std::max(std::min(622, available.height() - kFrameHeight), minimumHeight()));
    // Sizes set before the window is shown are weights: the left panel
    // would widen with the window and take the grid's room.
    m_split->setSizes({kLeftWidth, size.width() - kLeftWidth});
    return size;
}

void TFrm_work::buildPlanTree()
{
    // Quiet while building, so neither ticking nor selecting reaches the controller.
    m_treeQuiet = true;
    m_tree->buildPlanCheckTree();
    m_tree->expandAll();
    // Reselect the remembered plan when its node exists and is a plan, not a group.
    if (QTreeWidgetItem* node = m_tree->findNode(QString::number(BaseSettings().recplan));
        node && !CatalogueTree::isGroupNode(node))
        m_tree->setCurrentItem(node);
    m_treeQuiet = false;
}

// --- plan tree ------------------------------------------------------------

void TFrm_work::refreshPlanTree()
{
    // Ticks are collected before the rebuild discards the items. They are put back quietly through
    // setPlanTicked; the id of a deleted plan simply finds no node.
    QList<int> ticked;
    for (const PlanNode& node : planNodes())
        if (node.ticked)
            ticked << node.id;
    buildPlanTree();
    for (int id : ticked)
        setPlanTicked(id, true);
    repaintTree();
}

void TFrm_work::forgetDeletedCurrentPlan()
{
    // A plan deleted in the plan editor must not stay the one the work query
    // and the next "采集目录" stand on.
    const int current = m_controller->currentPlan();
    // Nothing changes while a run is going or when no plan is current.
    if (current <= 0 || m_controller->isRunning())
        return;
    for (const PlanNode& node : planNodes())
        if (node.id == current)
            return;
    m_controller->setCurrentPlan(0);
}

void TFrm_work::setNodeChecked(QTreeWidgetItem* item, bool ticked)
{
    // The previous flag is restored, not cleared, so a call inside an already quiet section keeps
    // it quiet.
    const bool quiet = m_treeQuiet;
    m_treeQuiet = true;
    item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    m_treeQuiet = quiet;
}

void TFrm_work::updateGroupState(QTreeWidgetItem* group)
{
    if (!group)
        return;
    // Tri-state from the children: none ticked gives Unchecked, all gives Checked, otherwise
    // PartiallyChecked. Two of three is partial; a group without children counts as none ticked.
    int ticked = 0;
    for (int i = 0; i < group->childCount(); ++i)
        ticked += group->child(i)->checkState(0) == Qt::Checked ? 1 : 0;
    const bool quiet = m_treeQuiet;
    m_treeQuiet = true;
    group->setCheckState(0,
        ticked == 0                         ? Qt::Unchecked
            : ticked == group->childCount() ? Qt::Checked
                                            : Qt::PartiallyChecked);
    m_treeQuiet = quiet;
}

void TFrm_work::onTreeItemChanged(QTreeWidgetItem* item, int column)
{
    // Changes made by the code itself arrive while quiet and are ignored here.
    if (m_treeQuiet || column != 0)
        return;
    const bool ticked = item->checkState(0) == Qt::Checked;
    // A group tick expands the group and passes the new state to each child that differs. The
    // controller may refuse a plan, and that child is then unticked again, so the group can end up
    // partial.
    if (CatalogueTree::isGroupNode(item)) {
        if (ticked)
            item->setExpanded(true);
        for (int i = 0; i < item->childCount(); ++i) {
            QTreeWidgetItem* plan = item->child(i);
            if ((plan->checkState(0) == Qt::Checked) == ticked)
                continue;
            setNodeChecked(plan, ticked);
            if (!m_controller->planTicked(
                    CatalogueTree::nodeData(plan).id.toInt(), ticked, plan == m_tree->currentItem()))
                setNodeChecked(plan, false);
        }
        updateGroupState(item);
        return;
    }
    // The controller's refusal undoes the user's tick. The group's state is then derived from its
    // children again.
    if (!m_controller->planTicked(
            CatalogueTree::nodeData(item).id.toInt(), ticked, item == m_tree->currentItem()))
        setNodeChecked(item, false);
    updateGroupState(item->parent());
    repaintTree();
}

void TFrm_work::onTreeCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    // Group nodes and quiet changes are not reported; the controller learns the plan id and
    // whether it is ticked.
    if (m_treeQuiet || !current || CatalogueTree::isGroupNode(current))
        return;
    m_controller->planSelected(
        CatalogueTree::nodeData(current).id.toInt(), current->checkState(0) == Qt::Checked);
    repaintTree();
}

// Each group change runs through onTreeItemChanged, which ticks or unticks the children and asks
// the controller about each one.
void TFrm_work::tickAll(bool ticked)
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = m_tree->topLevelItem(i);
        setNodeChecked(group, !ticked); // so that the group's change below is a real change
        group->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void TFrm_work::configurationReplaced()
{
    // Order: reload the base settings, drop the current plan, rebuild the tree from the new data,
    // re-initialise the work state, then repaint.
    m_controller->reloadBase();
    m_controller->setCurrentPlan(0);
    buildPlanTree();
    m_controller->init_work(true);
    repaintTree();
}

void TFrm_work::editPlan()
{
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item || CatalogueTree::isGroupNode(item))
        return;
    // The editor opens with BaseSettings().recplan set to this plan's id.
    BaseSettings().recplan = CatalogueTree::memberId(item);
    openWindow(WindowCommand::PlanEditor);
}

void TFrm_work::CT_workDblClick(QTreeWidgetItem* item)
{
    if (item && !CatalogueTree::isGroupNode(item)) {
        m_tree->setCurrentItem(item);
        editPlan();
    }
}

void TFrm_work::planTreeMenu(const QPoint& pos)
{
    // A right click also makes the clicked node current, so the edit action works on it.
    QTreeWidgetItem* item = m_tree->itemAt(pos);
    if (item)
        m_tree->setCurrentItem(item);
    QMenu menu(this);
    const auto key
        = [this](const char* name) { return m_tree->findChild<QAction*>(QString::fromLatin1(name)); };
    if (item && !CatalogueTree::isGroupNode(item)) {
        QAction* edit = key("treeEditPlan");
        // The shared edit action is enabled only once a plan editor factory is registered.
        edit->setEnabled(m_factories.count(WindowCommand::PlanEditor) > 0);
        menu.addAction(edit);
    }
    for (const char* name : {"treeTickAll", "treeUntickAll", "treeExpandAll", "treeCollapseAll"})
        menu.addAction(key(name));
    menu.exec(m_tree->viewport()->mapToGlobal(pos));
}

// --- WorkView -------------------------------------------------------------

QList<PlanNode> TFrm_work::planNodes() const
{
    // One entry per member node, in tree order, with its id, tick and whether it is the current
    // item.
    QList<PlanNode> nodes;
    const QTreeWidgetItem* current = m_tree->currentItem();
    for (QTreeWidgetItem* item : m_tree->memberNodes())
        nodes.append({CatalogueTree::memberId(item), item->checkState(0) == Qt::Checked, item == current});
    return nodes;
}

void TFrm_work::setPlanTicked(int planId, bool ticked)
{
    // Every node carrying the id is set, quietly, and its group's tri-state is updated.
    for (QTreeWidgetItem* item : m_tree->memberNodes()) {
        if (CatalogueTree::memberId(item) == planId) {
            setNodeChecked(item, ticked);
            updateGroupState(item->parent());
        }
    }
}

void TFrm_work::selectFirstNode()
{
    const bool quiet = m_treeQuiet;
    m_treeQuiet = true;
    // The first top-level item may be a group; it is selected quietly, so the controller is not
    // told.
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
    m_treeQuiet = quiet;
}

void TFrm_work::repaintTree()
{
    const int current = m_controller->currentPlan();
    // The controller's current plan is drawn red and every other plan in the default colour.
    // setForeground emits itemChanged, hence the quiet flag.
    for (QTreeWidgetItem* item : m_tree->memberNodes()) {
        const bool isCurrent = current > 0 && CatalogueTree::memberId(item) == current;
        const bool quiet = m_treeQuiet;
        m_treeQuiet = true;
        item->setForeground(0, isCurrent ? QBrush(Qt::red) : QBrush());
        m_treeQuiet = quiet;
    }
    // The turn that just ended may have changed a plan's health.
    const bool quiet = m_treeQuiet;
    m_treeQuiet = true;
    m_tree->showPlanHealth();
    m_treeQuiet = quiet;
}

void TFrm_work::resetTitle()
{
    SetApplicationTitle(QStringLiteral("Quorvix3"));
    setWindowTitle(QString::fromUtf8(kWindowCaption));
}

void TFrm_work::showPlanName(const QString& name)
{
    // The tray tooltip and balloon are updated only once the tray exists.
    if (m_tray) {
        m_tray->setToolTip(QStringLiteral("Quorvix3\r\n方案:") + name);
        if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages())
            m_tray->showMessage(QStringLiteral("Quorvix3"), QStringLiteral("当前方案:") + name);
    }
    SetApplicationTitle(name + QStringLiteral("  -  Quorvix3"));
    setWindowTitle(name + QStringLiteral("  -  ") + QString::fromUtf8(kWindowCaption));
}

void TFrm_work::setButtons(const ButtonStates& states)
{
    // Indices follow buildLayout's order: start, stop, list, article.
    m_buttons[0]->setEnabled(states.start);
    m_buttons[1]->setEnabled(states.stop);
    m_buttons[2]->setEnabled(states.list);
    m_buttons[3]->setEnabled(states.article);
    // Null checks allow a call before the tray or controller is there.
    if (m_trayAuto)
        m_trayAuto->setChecked(m_controller && m_controller->isAutomatic());
}

void TFrm_work::showWatchdog(int seconds)
{
    m_watchdog->setText(QString::number(seconds));
}

void TFrm_work::showWorkTab()
{
    m_tabs->setCurrentWidget(m_panes[static_cast<int>(Pane::Info)]);
}

void TFrm_work::workQueryChanged(int planId)
{
    m_articles->setWorkQuery(WorkQueryStatement(planId));
}

void TFrm_work::refreshArticleGrid()
{
    m_articles->refresh();
}

void TFrm_work::setGridBusy(bool busy)
{
    if (busy)
        m_grid->setCursor(Qt::WaitCursor);
    else
        m_grid->unsetCursor();
}

void TFrm_work::setGridEnabled(bool enabled)
{
    m_grid->setEnabled(enabled);
}

void TFrm_work::closeForRestart()
{
    close();
}

// --- UiPort and TransferSink ------------------------------------------------

void TFrm_work::showMessage(const QString& text)
{
    MessageBox::information(this, text);
}

bool TFrm_work::ask(const QString& text)
{
    return MessageBox::ask(this, text);
}

// Panel 0 is the left-width label; any other number goes to the second one.
void TFrm_work::setStatus(int panel, const QString& text)
{
    (panel == 0 ? m_status0 : m_status1)->setText(text);
}

void TFrm_work::setProgress(qint64 done, qint64 total)
{
    // A total of zero or less shows an empty bar. Otherwise percent = done * 100 / total, clamped
    // to 0..100; 3 of 8 gives 37.
    if (total <= 0) {
        m_progress->setValue(0);
        return;
    }
    m_progress->setValue(static_cast<int>(std::clamp<qint64>(done * 100 / total, 0, 100)));
}

void TFrm_work::transferStatus(const QString& text)
{
    m_status0->setText(text);
}

void TFrm_work::transferProgress(int percent)
{
    m_progress->setValue(std::clamp(percent, 0, 100));
}

// --- grid, panes, result page -----------------------------------------------

void TFrm_work::DBGrid_workDblClick(int row)
{
    // A running job blocks this, and a row without a positive article id does nothing.
    if (m_controller->isRunning()) {
        MessageBox::information(this, QString::fromUtf8(kBusyText));
        return;
    }
    const int id = m_articles->articleId(row);
    if (id <= 0)
        return;
    // Reloads the settings and writes the stop lines itself.
    m_controller->runArticle(QString::number(id));
    // The grid is refreshed after the run so the row shows its new state.
    m_articles->refresh();
}

void TFrm_work::appendLine(Pane pane, const QString& text, PaneColor color)
{
    QPlainTextEdit* edit = m_panes[static_cast<int>(pane)];
    QTextCharFormat format;
    format.setForeground(colorOf(color));
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    // A new block only when the document already has text, so the first line has no empty line
    // above it.
    if (!edit->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(ShownPaneLine(text), format);
    // The caret goes to the end and any selection is dropped, so the pane
    // follows new lines even after a click into it.
    QTextCursor caret = edit->textCursor();
    caret.movePosition(QTextCursor::End);
    edit->setTextCursor(caret);
    edit->ensureCursorVisible();
    edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
}

// Selects from the start over count block moves and deletes them, dropping the oldest count lines.
void TFrm_work::trimLines(Pane pane, int count)
{
    QPlainTextEdit* edit = m_panes[static_cast<int>(pane)];
    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, count);
    cursor.removeSelectedText();
}

void TFrm_work::clearPane(Pane pane)
{
    m_panes[static_cast<int>(pane)]->clear();
}

void TFrm_work::paneMenu(QPlainTextEdit* edit, const QPoint& pos)
{
    QMenu menu(this);
    // Clearing goes through the model, whose paneCleared signal then empties the editor, so the
    // model and editor stay equal.
    menu.addAction(QStringLiteral("清除记录"), this, [this, edit] {
        for (int i = 0; i < kPaneCount; ++i) {
            if (m_panes[i] == edit) {
                const auto pane = static_cast<Pane>(i);
                m_paneModel.clear(pane);
            }
        }
    });
    menu.exec(edit->viewport()->mapToGlobal(pos));
}

QString TFrm_work::ShownPaneLine(const QString& line)
{
    // Lines up to kMaxShownLine characters pass unchanged.
    if (line.size() <= kMaxShownLine)
        return line;
    // A single line of megabytes (a page without line breaks) stalls the
    // text layout for minutes.
    qsizetype cut = kMaxShownLine;
    // If the last kept unit is a high surrogate, cut one earlier so no surrogate pair is split.
    // The appended note gives the shown and full lengths.
    if (line.at(cut - 1).isHighSurrogate())
        --cut;
    return line.left(cut)
        + QStringLiteral(" ……[此行过长，窗口中只显示前%1字，全文%2字]").arg(cut).arg(line.size());
}

QString TFrm_work::ResultPageHtml(const QString& paneText)
{
    // The pane holds titles cut from source pages and the target's answers:
    // in a page opened by the browser they must be text, not markup.
    QString html = paneText.toHtmlEscaped();
    // After escaping, each ">>" marker reads "&gt;&gt;", so the markers are searched in that form.
    // Each one gets two line breaks before it, a green colour and a break after it.
    for (const char* words : {"文章标题：", "检查返回信息：", "发布返回信息：", "回复返回信息："}) {
        const QString w = QString::fromUtf8(words);
        html.replace(QStringLiteral("&gt;&gt;") + w,
            QStringLiteral("<br><br><font color=\"green\" >&gt;&gt;") + w + QStringLiteral("</font><br>"));
    }
    return html;
}

bool TFrm_work::WriteResultPage(const QString& file, const QString& html)
{
    // A new file of our own (created exclusively, mode 0600) renamed over the
    // old one: a link planted at the fixed name is replaced, not followed.
    QTemporaryFile out(file + QStringLiteral(".XXXXXX"));
    // On any failure the temporary object removes its file as it goes out of scope. Auto-removal
    // is switched off only after the rename succeeded.
    if (!out.open())
        return false;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = html.toUtf8();
    if (out.write(bytes) != bytes.size() || !out.flush())
        return false;
    if (std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(file).constData()) != 0)
        return false;
    out.setAutoRemove(false);
    return true;
}

void TFrm_work::Btn_resultClick()
{
    // The browser is opened only when the page was written in full.
    const QString file = m_dm.programDir() + QStringLiteral("resultcode.html");
    if (WriteResultPage(file, ResultPageHtml(m_paneModel.text(Pane::codeview_result))))
        OpenWithDefaultProgram(file);
}

// --- welcome ----------------------------------------------------------------

void TFrm_work::loadWelcome()
{
    // Set first, so showEvent loads the welcome page only once, even when loading fails.
    m_welcomeLoaded = true;
    // The configured address is shown when it is a local page that greets as
    // ours; anything else falls back to the program's own welcome.html.
    const QString address = m_controller->ini().readString(
        kBaseSection, QStringLiteral("welcome"), kSiteUrl + QStringLiteral("welcome/"));
    // The default address is a web address, not a local file, so by default the program's own
    // welcome.html is shown.
    const QUrl url = QUrl::fromUserInput(address);
    if (url.isLocalFile()) {
        QFile f(url.toLocalFile());
        if (f.open(QIODevice::ReadOnly)) {
            const QString html = QString::fromUtf8(f.readAll());
            // A local page is shown only if it contains the marker text, matched
            // case-insensitively. Its directory becomes the search path, so relative images and
            // links resolve from there.
            if (html.contains(QStringLiteral("Welcome to Quorvix"), Qt::CaseInsensitive)) {
                m_welcome->setSearchPaths({QFileInfo(f).absolutePath()});
                m_welcome->setHtml(html);
                return;
            }
        }
    }
    // If welcome.html cannot be opened either, the tab stays empty.
    QFile local(m_dm.programDir() + QStringLiteral("welcome.html"));
    if (local.open(QIODevice::ReadOnly)) {
        m_welcome->setSearchPaths({m_dm.programDir()});
        m_welcome->setHtml(QString::fromUtf8(local.readAll()));
    }
}

// --- menu guards --------------------------------------------------------------

void TFrm_work::registerWindow(WindowCommand command, WindowFactory factory)
{
    // A second registration for the same command replaces the factory; a window already made from
    // the old one stays in m_windows.
    m_factories[command] = std::move(factory);
    if (QAction* a = commandAction(command))
        a->setEnabled(true);
}

QAction* TFrm_work::commandAction(WindowCommand command) const
{
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

bool TFrm_work::lockCheck()
{
    // When not locked there is nothing to ask. A cancelled prompt or a wrong password refuses.
    if (!ProcessState().islock)
        return true;
    const std::optional<QString> typed = AskPassword(this, QStringLiteral("请输入锁定密码："));
    if (!typed)
        return false;
    const LockMatch match = CheckLockPassword(*typed, BaseSettings().lockpwd);
    if (match == LockMatch::Wrong) {
        MessageBox::information(this, QStringLiteral("您输入的密码错误"));
        return false;
    }
    // An old readable value is replaced by its hash the first time it is
    // proved right.
    if (match == LockMatch::RightLegacy) {
        const QString hashed = HashLockPassword(*typed);
        // The in-memory value changes only when storing the hash succeeded.
        if (!hashed.isEmpty() && StoreLockValue(m_dm, hashed))
            BaseSettings().lockpwd = hashed;
    }
    // Proving the password unlocks the whole process until the lock is set again.
    ProcessState().islock = false;
    return true;
}

bool TFrm_work::openWindow(WindowCommand command)
{
    // The guards run in order. A running job shows the busy message; an open dialog, a missing
    // factory or a failed lock check refuse silently.
    if (m_controller->isRunning()) {
        MessageBox::information(this, QString::fromUtf8(kBusyText));
        return false;
    }
    if (m_controller->isDialogOpen())
        return false;
    const auto factory = m_factories.find(command);
    if (factory == m_factories.end())
        return false;
    if (needsLockPrompt(command) && !lockCheck())
        return false;
    // Each command keeps one window, created on first use and reused later. The QPointer becomes
    // null if the window is destroyed, and a new one is then made. The finished handler is
    // connected only at creation, so it is never doubled.
    QPointer<QDialog>& window = m_windows[command];
    if (!window) {
        window = factory->second(this);
        if (!window)
            return false;
        connect(window, &QDialog::finished, this, [this, command] {
            // The plan editor may have added, renamed, moved or deleted plans.
            if (command == WindowCommand::PlanEditor) {
                refreshPlanTree();
                forgetDeletedCurrentPlan();
            }
            if (command == WindowCommand::BaseSettings)
                baseSettingsClosed();
            m_controller->dialogClosed();
        });
    }
    // Editors change rows the engine reads: the grid lets go of the work query meanwhile.
    m_articles->setWorkQuery(QString());
    m_controller->dialogOpened();
    // open() shows the dialog without blocking this call; the finished handler does the follow-up
    // work.
    window->open();
    return true;
}

void TFrm_work::baseSettingsClosed()
{
    // However the window closed: the presets may have been saved already.
    m_controller->reloadBase();
    // The data font is re-read and applied, so a changed font shows without a restart.
    m_controller->loadSettings();
    applyFont(
        m_controller->ini().readString(kBaseSection, QStringLiteral("datafont"), QStringLiteral("宋体")));
}

void TFrm_work::lockNow()
{
    // With no password set, the lock window opens first. The single-shot handler, added after
    // openWindow's own finished handler, reloads the settings and locks only if a password now
    // exists.
    if (BaseSettings().lockpwd.trimmed().isEmpty()) {
        if (!openWindow(WindowCommand::LockSettings))
            return;
        connect(
            m_windows[WindowCommand::LockSettings], &QDialog::finished, this,
            [this] {
                loadbase(m_dm, BaseSettings());
                if (!BaseSettings().lockpwd.trimmed().isEmpty()) {
                    ProcessState().islock = true;
                    MessageBox::timedInformation(this, QStringLiteral("软件配置窗口已经锁定"), 3000);
                }
            },
            Qt::SingleShotConnection);
        return;
    }
    // With a password in place, the lock takes effect at once, and the notice closes after 3000
    // ms.
    ProcessState().islock = true;
    MessageBox::timedInformation(this, QStringLiteral("软件配置窗口已经锁定"), 3000);
}

void TFrm_work::checkUpdateClick()
{
    // The update check is refused during a run.
    if (m_controller->isRunning()) {
        MessageBox::information(this, QString::fromUtf8(kBusyText));
        return;
    }
    m_controller->checkForUpdate(WorkController::UpdateTrigger::Menu);
}

void TFrm_work::showAbout()
{
    QDialog about(this);
    about.setWindowTitle(QStringLiteral("关于 Quorvix"));
    about.setFont(font());
    auto* layout = new QVBoxLayout(&about);
    auto* name = new QLabel(QStringLiteral("Quorvix3"), &about);
    QFont big = font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    name->setFont(big);
    layout->addWidget(name);
    layout->addWidget(new QLabel(QStringLiteral("版本 " QX_VERSION), &about));
    layout->addWidget(
        new QLabel(QStringLiteral("自动采集其他网站的文章，处理后发布到您自己的网站。"), &about));
    // The link is not opened by the label itself; the handler passes it to the default program.
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(kSiteUrl), &about);
    link->setOpenExternalLinks(false);
    connect(link, &QLabel::linkActivated, this, [](const QString& url) { OpenWithDefaultProgram(url); });
    layout->addWidget(link);
    auto* buttons = new QDialogButtonBox(&about);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(buttons);
    ExecModal(about);
}

// --- tray, minimising, closing ---------------------------------------------

void TFrm_work::N_showClick()
{
    // Clears the minimised flag, then shows, raises and activates, so the window also comes back
    // from the tray.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TFrm_work::N_autoClick()
{
    m_controller->toggleAutomatic();
}

void TFrm_work::changeEvent(QEvent* event)
{
    // The hide is queued so that it runs after the state change has been handled. Without a tray
    // the window stays minimised in the usual way.
    QMainWindow::changeEvent(event);
    // Only with a tray to come back through does minimising hide the window.
    if (event->type() == QEvent::WindowStateChange && isMinimized()
        && QSystemTrayIcon::isSystemTrayAvailable())
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
}

void TFrm_work::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The welcome page and the automatic update check happen only on the first show.
    if (!m_welcomeLoaded) {
        loadWelcome();
        // After the window has painted: the check waits on the network.
        if (BaseSettings().autoupdate)
            QTimer::singleShot(0, this, [this] {
                // No update check starts once closing has begun.
                if (!m_closing)
                    m_controller->checkForUpdate(WorkController::UpdateTrigger::Welcome);
            });
    }
}

void TFrm_work::savePlacement()
{
    IniFile& ini = m_controller->ini();
    // When maximised or minimised, the normal geometry is stored, so a later start restores the
    // unmaximised size. Otherwise pos() gives the frame position that readIni's move() expects.
    const QRect r = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    const QPoint topLeft = isMaximized() || isMinimized() ? r.topLeft() : pos();
    ini.writeInteger(kShow, QStringLiteral("Top"), topLeft.y());
    ini.writeInteger(kShow, QStringLiteral("Left"), topLeft.x());
    ini.writeInteger(kShow, QStringLiteral("Width"), r.width());
    ini.writeInteger(kShow, QStringLiteral("height"), r.height());
}

void TFrm_work::closeEvent(QCloseEvent* event)
{
    // A second close, for instance from the tray menu after the first, is accepted without
    // repeating the shutdown.
    if (m_closing) {
        event->accept();
        return;
    }
    m_closing = true;
    // Stop request, transfers and timer are halted before anything is saved, so no running step
    // writes in between.
    StopRequest().store(true);
    StopAllTransfers();
    m_controller->stopTimer();
    // Clearing the failure first means writeFailed reports only the writes below; a failure is
    // shown in red on the Info pane.
    m_controller->ini().clearFailure();
    // saveState writes `curplanid` and rebuilds `recplansel` from the ticks.
    m_controller->saveState();
    SaveRememberedSelections(m_dm, BaseSettings(), BaseSettings().recplansel);
    savePlacement();
    if (m_controller->ini().writeFailed())
        WritePane(Pane::Info, QStringLiteral("警告：") + m_controller->ini().failureText(), PaneColor::Red);
    m_tray->hide();
    event->accept();
    // closed is emitted last, after every setting has been written.
    emit closed();
}

} // namespace qx
