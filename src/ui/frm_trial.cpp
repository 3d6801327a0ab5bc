/*
 * Runs one trial of a plan or of a collection rule and shows what it found. The factories build
 * the dialog and set its fixed part of the request. Btn_startClick copies that request and adds
 * the address, the duplicate check and, for a rule, the two chosen rule ids. It then calls
 * RunTrial synchronously between setRunning(true) and setRunning(false), and showReport spreads
 * the report over the verdict label, the warning list, four trees and the log. While a trial is
 * running, Stop and close only raise the process-wide stop flag; a close is remembered in
 * m_closeWanted and carried out once RunTrial returns.
 */
#include "ui/frm_trial.h"

#include "ui_frm_trial.h"

#include "core/datamodule.h"
#include "core/processwide.h"
#include "engine/controller.h"
#include "net/transfer.h"
#include "ui/frm_localhelp.h"
#include "ui/frm_work.h"
#include "ui/messagebox.h"
#include "ui/ruleeditor.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QSqlQuery>

namespace qx {

namespace {

// The main window's controller runs plans on the same stages and panes: a
// trial waits until it is idle.
bool planRunning(QWidget* widget)
{
    // Walks up the parent chain to the first TFrm_work; a dialog outside the main window finds
    // none and is never blocked.
    for (QObject* o = widget; o; o = o->parent()) {
        if (auto* main = qobject_cast<TFrm_work*>(o))
            return main->controller().isRunning();
    }
    return false;
}

// CRLF is replaced before LF, so one Windows line break becomes one marker rather than two:
// "a\r\nb" gives "a ⏎ b".
QString oneLine(const QString& text)
{
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" ⏎ "));
    line.replace(QLatin1Char('\n'), QStringLiteral(" ⏎ "));
    return line;
}

// Adds a child of parent when one is given, otherwise a top-level row; every cell also gets a
// tooltip cut to 2000 characters, since the column shows only the start of long values.
QTreeWidgetItem* addRow(QTreeWidget* tree, const QStringList& cells, QTreeWidgetItem* parent = nullptr)
{
    auto* item = parent ? new QTreeWidgetItem(parent, cells) : new QTreeWidgetItem(tree, cells);
    for (int c = 0; c < cells.size(); ++c)
        item->setToolTip(c, cells.at(c).left(2000));
    return item;
}

} // namespace

// Only planId is set: the plan brings its own rules, so the rule combos and their labels are
// hidden and never read at start.
TFrm_trial* TFrm_trial::forPlan(DataModule& dm, int planId, const QString& planName, QWidget* parent)
{
    TrialRequest request;
    request.planId = planId;
    auto* w = new TFrm_trial(dm, request, parent);
    w->setWindowTitle(QStringLiteral("试运行 - 方案：") + planName);
    for (QWidget* rules : std::initializer_list<QWidget*>{
             w->m_ui->L_key, w->m_ui->CB_rulemg, w->m_ui->L_post, w->m_ui->CB_rulepost})
        rules->hide();
    return w;
}

// Leaves planId as the request has it; Btn_startClick takes the two chosen rule ids only when
// planId is 0.
TFrm_trial* TFrm_trial::forCollectionRule(
    DataModule& dm, int ruleId, const QString& ruleName, QWidget* parent)
{
    TrialRequest request;
    request.ruleCj = ruleId;
    auto* w = new TFrm_trial(dm, request, parent);
    w->setWindowTitle(QStringLiteral("试运行 - 采集规则：") + ruleName);
    w->fillRuleCombos();
    return w;
}

TFrm_trial::TFrm_trial(DataModule& dm, TrialRequest request, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TFrm_trial>())
    , m_dm(dm)
    , m_request(std::move(request))
{
    // Must come first: every later line reaches widgets that setupUi creates.
    m_ui->setupUi(this);
    // The factories hand out a raw pointer, but the window deletes itself once it closes, so a
    // caller must not keep it past that point.
    setAttribute(Qt::WA_DeleteOnClose);
    // The editor under it stays as it was while the trial reads its rules:
    // it can be neither edited nor closed until this window is.
    setWindowModality(Qt::WindowModal);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    // The first pane keeps its size and the second takes any added height; 90/420 is only the
    // starting split.
    m_ui->Sp_main->setStretchFactor(0, 0);
    m_ui->Sp_main->setStretchFactor(1, 1);
    m_ui->Sp_main->setSizes({90, 420});
    // Shown again by showReport only when the report carries warnings.
    m_ui->LB_warnings->hide();
    m_ui->Memo_log->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    for (QTreeWidget* tree : {m_ui->TV_steps, m_ui->TV_pages, m_ui->TV_files, m_ui->TV_form}) {
        tree->header()->setStretchLastSection(true);
        tree->setColumnWidth(0, tree == m_ui->TV_files ? 320 : 180);
    }
    m_ui->TV_pages->setColumnWidth(1, 480);
    m_ui->TV_files->setColumnWidth(1, 200);
    connect(m_ui->Btn_start, &QPushButton::clicked, this, &TFrm_trial::Btn_startClick);
    connect(m_ui->Btn_stop, &QPushButton::clicked, this, &TFrm_trial::Btn_stopClick);
    // Close goes through close() and therefore through closeEvent, which defers it while a trial
    // runs.
    connect(m_ui->Btn_close, &QPushButton::clicked, this, &QDialog::close);
    connect(m_ui->Btn_help, &QPushButton::clicked, this,
        [this] { ShowLocalHelp(this, m_dm.programDir(), QStringLiteral("trial")); });
}

TFrm_trial::~TFrm_trial() = default;

// Fills both combos from their tables, with the row name as text and the id as data, in id order,
// and preselects the remembered id if it is listed. A failed query leaves that combo empty, and
// Btn_startClick then refuses to start because the combo has no current index.
void TFrm_trial::fillRuleCombos()
{
    const struct {
        QComboBox* combo;
        const char* table;
        int remembered;
    } kinds[] = {{m_ui->CB_rulemg, "rule_key", RememberedRule(CatalogueKind::Key)},
        {m_ui->CB_rulepost, "rule_post", RememberedRule(CatalogueKind::Post)}};
    for (const auto& k : kinds) {
        QSqlQuery q = DataModule::query(m_dm.base());
        if (!q.exec(QStringLiteral("select id, name from %1 order by id").arg(QLatin1String(k.table))))
            continue;
        while (q.next())
            k.combo->addItem(q.value(1).toString(), q.value(0).toInt());
        const int at = k.combo->findData(k.remembered);
        if (at >= 0)
            k.combo->setCurrentIndex(at);
    }
}

// Locks the inputs that Btn_startClick reads, so the request cannot change while a trial is on the
// stack, and swaps which of Start and Stop can be pressed.
void TFrm_trial::setRunning(bool on)
{
    m_running = on;
    m_ui->Btn_start->setEnabled(!on);
    m_ui->Btn_stop->setEnabled(on);
    for (QWidget* w :
        std::initializer_list<QWidget*>{m_ui->Ed_address, m_ui->CB_check, m_ui->CB_rulemg, m_ui->CB_rulepost})
        w->setEnabled(!on);
    if (on)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TFrm_trial::Btn_startClick()
{
    // Guards against a second start from events pumped during a running trial.
    if (m_running)
        return;
    if (planRunning(this)) {
        MessageBox::information(this, QStringLiteral("方案正在运行，请先停止再试运行"));
        return;
    }
    // A copy, so m_request keeps only what the factory set, and each start reads the controls
    // afresh.
    TrialRequest request = m_request;
    if (request.planId == 0) {
        if (m_ui->CB_rulemg->currentIndex() < 0 || m_ui->CB_rulepost->currentIndex() < 0) {
            MessageBox::information(this, QStringLiteral("请先选择处理规则和发布规则"));
            return;
        }
        request.ruleKey = m_ui->CB_rulemg->currentData().toInt();
        request.rulePost = m_ui->CB_rulepost->currentData().toInt();
    }
    request.address = m_ui->Ed_address->text().trimmed();
    request.checkDuplicate = m_ui->CB_check->isChecked();

    m_ui->L_verdict->setText(QStringLiteral("正在试运行……"));
    m_ui->L_verdict->setStyleSheet(QString());
    setRunning(true);
    // A fresh StageRun for every trial; nothing carries over from an earlier run.
    StageRun run;
    // Blocks until the trial ends, whether it finishes, fails or is stopped.
    m_report = RunTrial(m_dm, request, run);
    setRunning(false);
    // A close asked for during the run: m_running is false now, so close() passes closeEvent and
    // the window deletes itself without showing the report.
    if (m_closeWanted) {
        close();
        return;
    }
    showReport();
}

void TFrm_trial::Btn_stopClick()
{
    // Does nothing when idle. Otherwise it raises the shared stop flag and aborts the open
    // transfers so that RunTrial returns.
    if (!m_running)
        return;
    StopRequest().store(true);
    StopAllTransfers();
}

// Ignoring the event keeps the window alive while the trial's frame still uses it; Btn_startClick
// calls close() again after the trial ends.
void TFrm_trial::closeEvent(QCloseEvent* event)
{
    // The trial's call is still on the stack: the window goes when it returns.
    if (m_running) {
        m_closeWanted = true;
        Btn_stopClick();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFrm_trial::reject()
{
    // Routes Esc through close(), so a running trial is stopped and the close deferred, not
    // skipped.
    close();
}

// A Stopped verdict leaves colour empty, which clears the style left by a previous report. The
// list line appears only when linksFound is not negative: 12 found, 8 accepted and 3 new gives
// "列表：找到链接 12，通过过滤 8，新文章 3".
void TFrm_trial::showReport()
{
    const TrialReport& r = m_report;
    Ui::TFrm_trial& u = *m_ui;
    QString verdict;
    QString colour;
    switch (r.verdict) {
    case TrialVerdict::WouldPublish:
        verdict = QStringLiteral("结果：这篇文章将被发布");
        colour = QStringLiteral("color: #1a7f37; font-weight: bold;");
        break;
    case TrialVerdict::WouldNotPublish:
        verdict = QStringLiteral("结果：这篇文章不会被发布。原因：") + r.reason;
        colour = QStringLiteral("color: #b42318; font-weight: bold;");
        break;
    case TrialVerdict::Stopped:
        verdict = QStringLiteral("试运行已停止");
        break;
    case TrialVerdict::CannotRun:
        verdict = QStringLiteral("不能试运行：") + r.reason;
        colour = QStringLiteral("color: #b42318; font-weight: bold;");
        break;
    }
    if (!r.articleAddress.isEmpty()) {
        verdict += QStringLiteral("\n文章：") + r.articleAddress;
        if (!r.title.isEmpty())
            verdict += QStringLiteral("　标题：") + r.title;
    }
    if (r.linksFound >= 0)
        verdict += QStringLiteral("\n列表：找到链接 %1，通过过滤 %2，新文章 %3")
                       .arg(r.linksFound)
                       .arg(r.linksAccepted)
                       .arg(r.linksNew);
    u.L_verdict->setText(verdict);
    u.L_verdict->setStyleSheet(colour);

    u.LB_warnings->clear();
    for (const QString& w : r.warnings) {
        auto* item = new QListWidgetItem(QStringLiteral("⚠ ") + w, u.LB_warnings);
        item->setForeground(QColor(0x9a, 0x34, 0x12));
    }
    u.LB_warnings->setVisible(!r.warnings.isEmpty());

    u.TV_steps->clear();
    // One bold top row per data item, created on first sight so items keep their trace order; each
    // processing step becomes a child holding the value after that step.
    QHash<QString, QTreeWidgetItem*> items;
    for (const TrialValue& v : r.trace.values) {
        QTreeWidgetItem*& top = items[v.item];
        if (!top) {
            top = addRow(u.TV_steps, {v.item});
            QFont bold = top->font(0);
            bold.setBold(true);
            top->setFont(0, bold);
        }
        addRow(u.TV_steps, {v.step, oneLine(v.value)}, top);
    }
    // The final value goes in the item's second column; an item with no traced steps still gets a
    // plain top row here.
    for (const TrialValue& v : r.finalValues) {
        QTreeWidgetItem*& top = items[v.item];
        if (!top)
            top = addRow(u.TV_steps, {v.item});
        top->setText(1, oneLine(v.value));
        top->setToolTip(1, v.value.left(2000));
    }
    // Filter hits follow the items as top-level rows, with their text in the second column.
    for (const QString& f : r.trace.filters) {
        QTreeWidgetItem* row = addRow(u.TV_steps, {QStringLiteral("过滤"), f});
        row->setForeground(1, QColor(0xb4, 0x23, 0x18));
    }
    u.TV_steps->expandAll();

    u.TV_pages->clear();
    for (const TrialPage& p : r.trace.pages)
        addRow(u.TV_pages,
            {p.kind, p.address,
                p.fetched ? QStringLiteral("已采集（%1字符）").arg(p.chars) : QStringLiteral("失败")});
    // Pagination pages that the page limit kept from being fetched.
    for (const QString& left : r.trace.pagesLeft) {
        QTreeWidgetItem* row
            = addRow(u.TV_pages, {QStringLiteral("分页"), left, QStringLiteral("未采集（页数上限）")});
        row->setForeground(2, QColor(0x9a, 0x34, 0x12));
    }

    u.TV_files->clear();
    for (const TrialFile& f : r.trace.files) {
        // The third column shows the problem instead of the remote name whenever there is one.
        QTreeWidgetItem* row
            = addRow(u.TV_files, {f.address, f.storedName, f.problem.isEmpty() ? f.remote : f.problem});
        if (!f.problem.isEmpty())
            row->setForeground(2, QColor(0xb4, 0x23, 0x18));
    }

    u.TV_form->clear();
    const TrialForm& form = r.trace.form;
    if (form.built) {
        u.L_form->setText(
            QStringLiteral("发布网址：%1\n代码页：%2　表单大小：%3 字节　（密码等保密参数以 * 显示）")
                .arg(form.address)
                .arg(form.codePage)
                .arg(form.bytes));
        for (const TrialField& f : form.fields)
            addRow(u.TV_form, {f.name, oneLine(f.value)});
        // Replies are numbered from 1 for display.
        for (qsizetype i = 0; i < form.replies.size(); ++i)
            addRow(u.TV_form, {QStringLiteral("（回复%1）").arg(i + 1), oneLine(form.replies.at(i))});
    } else {
        u.L_form->setText(QStringLiteral("没有生成发布表单"));
    }

    // Only each message's text reaches the log view; one message per line.
    QStringList log;
    for (const TrialLine& line : r.messages)
        log << line.text;
    u.Memo_log->setPlainText(log.join(QLatin1Char('\n')));
}

} // namespace qx
