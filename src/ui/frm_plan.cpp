/*
 * Edits publishing plans. A catalogue tree picks a plan id, loadPlan fills the tabbed controls
 * from that plan's row, and every edit enables "应用" through modified(). finishPlan checks the
 * controls, copies them into m_row and saves the row. The tree's leave check, "应用", "试运行" and "确定"
 * all go through it, so a plan with unsaved edits is saved or kept before the editor moves on.
 * m_changed gathers "new:id," and "old:id," entries from tree edits, and m_cjChanged holds the
 * plans whose collection rule changed. Those plans lose their unpublished articles on "确定", and
 * done() remembers the current plan.
 */
#include "ui/frm_plan.h"

#include "core/catalogue.h"
#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/planrecord.h"
#include "core/platform.h"
#include "ui/catalogtree.h"
#include "ui/frm_input.h"
#include "ui/frm_trial.h"
#include "ui/messagebox.h"
#include "ui/modaldriver.h"
#include "ui/ruleeditor.h"
#include "ui/windowsize.h"
#include "ui_frm_plan.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalBlocker>
#include <QStandardItemModel>

#include <map>

namespace qx {
namespace {

// "单篇文章时限(秒)": key "articletimeout" of `configs`, whole seconds, 0 for
// none; a plan that never set it has the run's default of 600.
constexpr int kDefaultArticleTimeout = 600;

// A number is taken only if it is whole, otherwise -1. A string is trimmed and parsed. Negative
// values, bad JSON and a missing key all give 600. For example {"articletimeout":"120"} gives 120,
// and {} gives 600.
int articleTimeoutOf(const QString& configs)
{
    const QJsonValue v
        = QJsonDocument::fromJson(configs.toUtf8()).object().value(QStringLiteral("articletimeout"));
    bool ok = v.isDouble();
    const int seconds = ok ? v.toInt(-1) : v.toString().trimmed().toInt(&ok);
    return ok && seconds >= 0 ? seconds : kDefaultArticleTimeout;
}

QString withArticleTimeout(const QString& configs, int seconds)
{
    // Text that is not a JSON object starts from an empty object, so the result then holds only
    // this key. An existing value for the key is overwritten.
    QJsonObject o = QJsonDocument::fromJson(configs.toUtf8()).object();
    o.insert(QStringLiteral("articletimeout"), seconds);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

const CatalogueKind kRuleKinds[] = {CatalogueKind::Cj, CatalogueKind::Key, CatalogueKind::Post};

// A stored value with no matching item selects the first item.
void selectData(QComboBox* combo, int value)
{
    const int i = combo->findData(value);
    combo->setCurrentIndex(i >= 0 ? i : 0);
}

} // namespace

TFrm_plan* TFrm_plan::create(DataModule& dm, QWidget* parent, RuleEditors editors)
{
    auto* w = new TFrm_plan(dm, parent, std::move(editors));
    // init() runs after construction because it connects to the tree and builds it. Its result
    // goes to EditorIfReady together with the window.
    return EditorIfReady(w, w->init(), parent);
}

TFrm_plan::TFrm_plan(DataModule& dm, QWidget* parent, RuleEditors editors)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TFrm_plan>())
    , m_dm(dm)
    , m_editors(std::move(editors))
{
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // The main window carries the display font of the base settings.
    if (parent)
        setFont(parent->font());
    m_tree = PlaceCatalogueTree(dm, m_ui->P_tree);
    setupControls();
    KeepWindowSize(this, QStringLiteral("plan"));
}

TFrm_plan::~TFrm_plan() = default;

QTabWidget* TFrm_plan::tabs() const
{
    return m_ui->PC_main;
}

bool TFrm_plan::init()
{
    // The rule lists are filled before clearPlan, which selects rule 0 in each of them.
    for (CatalogueKind kind : kRuleKinds)
        fillRuleCombo(kind);
    clearPlan();
    connect(m_tree, &CatalogueTree::memberSelected, this, &TFrm_plan::loadPlan);
    connect(m_tree, &CatalogueTree::memberAdded, this,
        [this](int id) { markChanged(QStringLiteral("new:") + QString::number(id) + QLatin1Char(',')); });
    connect(m_tree, &CatalogueTree::memberRenamed, this, [this](int id, const QString& name) {
        markChanged(QStringLiteral("old:") + QString::number(id) + QLatin1Char(','));
        if (id == m_id)
            m_ui->L_name->setText(name);
    });
    connect(m_tree, &CatalogueTree::memberMoved, this,
        [this](int id) { markChanged(QStringLiteral("old:") + QString::number(id) + QLatin1Char(',')); });
    connect(m_tree, &CatalogueTree::memberDeleted, this, [this](int id) {
        // The deleted plan's articles are removed right away, whether or not "确定" is pressed
        // later.
        DeletePlanArticles(m_dm, id);
        const QString added = QStringLiteral("new:") + QString::number(id) + QLatin1Char(',');
        // A plan made and dropped in the same sitting leaves no trace.
        if (m_changed.contains(added))
            m_changed.remove(added);
        else
            markChanged(QStringLiteral("old:") + QString::number(id) + QLatin1Char(','));
        if (id == m_id)
            clearPlan();
    });
    // Runs before the tree leaves the current plan. Returning false keeps the plan selected so its
    // fault can be corrected.
    m_tree->setLeaveCheck([this] {
        if (!finishPlan())
            return false;
        m_ui->Btn_apply->setEnabled(false);
        return true;
    });
    // The plan remembered in the base settings is passed to the tree; the tree's result becomes
    // init's result.
    return m_tree->buildTree(CatalogueKind::Plan, BaseSettings().recplan);
}

// --- controls --------------------------------------------------------------------

void TFrm_plan::setupControls()
{
    Ui::TFrm_plan& u = *m_ui;
    // Item data maps a list position to the stored value. For example, CB_samefile position 0
    // stores 1 and position 2 stores 0, and selectData maps back.
    const int samefile[] = {1, 2, 0};
    for (int i = 0; i < 3; ++i)
        u.CB_samefile->setItemData(i, samefile[i]);
    const int chkmode[] = {3, 0, 1, 2};
    for (int i = 0; i < 4; ++i)
        u.CB_chkmode->setItemData(i, chkmode[i]);
    u.PC_main->setCurrentIndex(0);
    u.Btn_apply->setEnabled(false);

    connect(u.Btn_new, &QPushButton::clicked, this, &TFrm_plan::Btn_newClick);
    connect(u.Btn_trial, &QPushButton::clicked, this, &TFrm_plan::Btn_trialClick);
    connect(u.Btn_ok, &QPushButton::clicked, this, &TFrm_plan::Btn_okClick);
    connect(u.Btn_cancel, &QPushButton::clicked, this, &TFrm_plan::Btn_cancelClick);
    connect(u.Btn_apply, &QPushButton::clicked, this, &TFrm_plan::Btn_applyClick);

    for (CatalogueKind kind : kRuleKinds) {
        // activated fires only on a user's choice, so filling and selecting lists in code never
        // reaches ruleChosen.
        connect(ruleCombo(kind), &QComboBox::activated, this, [this, kind] { ruleChosen(kind); });
        QToolButton* button = kind == CatalogueKind::Cj ? u.TB_rulecj
            : kind == CatalogueKind::Key                ? u.TB_rulemg
                                                        : u.TB_rulepost;
        // The editor button is enabled only when a non-empty factory exists for that kind.
        button->setEnabled(m_editors.count(kind) > 0 && m_editors.at(kind));
        connect(button, &QToolButton::clicked, this, [this, kind] { openRuleEditor(kind); });
    }

    auto changed = [this] { modified(); };
    for (QSpinBox* s : {u.SE_plandelay, u.SE_dayaction, u.SE_postnum, u.SE_logmax, u.SE_articletimeout})
        connect(s, &QSpinBox::valueChanged, this, changed);
    // These two fields also reset the daily count, on top of enabling "应用".
    connect(u.SE_dayaction, &QSpinBox::valueChanged, this, &TFrm_plan::limitsChanged);
    connect(u.SE_postnum, &QSpinBox::valueChanged, this, &TFrm_plan::limitsChanged);
    for (QComboBox* c : {u.CB_postsort, u.CB_chkmode, u.CB_samefile, u.CB_logtype, u.CB_logcycle})
        connect(c, &QComboBox::currentIndexChanged, this, changed);
    for (QCheckBox* c : {u.C_selfchk, u.C_nosaveclist, u.C_forcepost, u.C_deldownfile, u.C_delerrfile,
             u.C_keepfilename, u.C_istime, u.C_day1, u.C_day2, u.C_day3, u.C_day4, u.C_day5, u.C_day6,
             u.C_day7, u.C_loguse, u.C_datainfo, u.C_datapost, u.C_dataresult})
        connect(c, &QCheckBox::toggled, this, changed);
    for (QLineEdit* e : {u.E_prename, u.E_filepath, u.E_filesubpath, u.E_logpath})
        connect(e, &QLineEdit::textChanged, this, changed);
    for (QTimeEdit* t : {u.TE_start, u.TE_end})
        connect(t, &QTimeEdit::timeChanged, this, changed);
    connect(u.C_istime, &QCheckBox::toggled, this, &TFrm_plan::updateTimeState);
    connect(u.E_prename, &QLineEdit::textChanged, this, &TFrm_plan::prefixEdited);

    connect(u.Btn_filepath, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QString(), m_ui->E_filepath->text());
        if (!dir.isEmpty())
            m_ui->E_filepath->setText(QDir::toNativeSeparators(dir));
    });
    // The double backslashes in these literals become single backslashes in the inserted text.
    const std::pair<QPushButton*, const char*> subdirs[]
        = {{u.Btn_sub1, "<[time=yyyy\\mm\\]>"}, {u.Btn_sub2, "<[time=yyyymm\\dd\\]>"},
            {u.Btn_sub3, "<[time=yyyy\\mmdd\\]>"}, {u.Btn_sub4, "<[time=yyyy\\mm\\dd\\]>"}};
    for (const auto& [button, text] : subdirs) {
        const QString value = QString::fromLatin1(text);
        connect(button, &QPushButton::clicked, this, [this, value] { m_ui->E_filesubpath->setText(value); });
    }
    connect(u.Btn_sub5, &QPushButton::clicked, this, &TFrm_plan::customSubdir);
    connect(u.Btn_logpath, &QPushButton::clicked, this, &TFrm_plan::browseLogPath);
    connect(u.Btn_openlog, &QPushButton::clicked, this, &TFrm_plan::openLogFolder);
}

QComboBox* TFrm_plan::ruleCombo(CatalogueKind kind) const
{
    switch (kind) {
    case CatalogueKind::Cj:
        return m_ui->CB_rulecj;
    case CatalogueKind::Key:
        return m_ui->CB_rulemg;
    case CatalogueKind::Post:
    // The plan kind has no list of its own and falls through to the publishing rule list.
    case CatalogueKind::Plan:
        break;
    }
    return m_ui->CB_rulepost;
}

QString TFrm_plan::ruleColumn(CatalogueKind kind)
{
    switch (kind) {
    case CatalogueKind::Cj:
        return QStringLiteral("rulecj");
    case CatalogueKind::Key:
        return QStringLiteral("rulemg");
    case CatalogueKind::Post:
    case CatalogueKind::Plan:
        break;
    }
    return QStringLiteral("rulepost");
}

// The rules under their groups: a group is a heading that cannot be chosen.
void TFrm_plan::fillRuleCombo(CatalogueKind kind)
{
    QComboBox* combo = ruleCombo(kind);
    const QSignalBlocker quiet(combo);
    // The blocker keeps index-change signals from firing while the list is rebuilt.
    combo->clear();
    QList<CatalogueGroup> groups;
    LoadRuleChoices(m_dm, kind, groups);
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    for (const CatalogueGroup& g : groups) {
        combo->addItem(g.name);
        if (model) {
            // The group name just added is the last row. It gets no flags, so it cannot be chosen,
            // and it has no data. Members are indented by four spaces and carry their id as data.
            QStandardItem* heading = model->item(combo->count() - 1);
            heading->setFlags(Qt::NoItemFlags);
            QFont f = heading->font();
            f.setBold(true);
            heading->setFont(f);
        }
        for (const CatalogueMember& m : g.members)
            combo->addItem(QStringLiteral("    ") + m.name, m.id);
    }
    combo->setMaxVisibleItems(20);
    // An index of -1 leaves the list showing no rule until selectRule sets one.
    combo->setCurrentIndex(-1);
}

void TFrm_plan::selectRule(CatalogueKind kind, int id)
{
    QComboBox* combo = ruleCombo(kind);
    const QSignalBlocker quiet(combo);
    // A rule that no longer exists shows as nothing, not as its bare id.
    combo->setCurrentIndex(id > 0 ? combo->findData(id) : -1);
}

int TFrm_plan::chosenRule(CatalogueKind kind) const
{
    // Gives 0 when nothing is chosen, because there is no data then.
    return ruleCombo(kind)->currentData().toInt();
}

void TFrm_plan::ruleChosen(CatalogueKind kind)
{
    // A rule choice means nothing without a loaded plan.
    if (m_id <= 0)
        return;
    modified();
    const int id = chosenRule(kind);
    if (id <= 0)
        return;
    if (kind == CatalogueKind::Cj) {
        TRDataCj rule;
        loadcj(m_dm, id, rule);
        // A rule that fails its check is reported, but the choice stays.
        if (chkcj(rule, QString()) > 0)
            MessageBox::information(this, rule.errmsg);
        // The choice is compared with the collection rule saved in the row, not with the one shown
        // before.
        if (id != m_row.value(QStringLiteral("rulecj")).toInt())
            m_cjChanged.insert(m_id);
    } else if (kind == CatalogueKind::Post) {
        TRDataPost rule;
        loadpost(m_dm, id, rule);
        if (chkpost(rule, QString()) > 0)
            MessageBox::information(this, rule.errmsg);
    }
}

void TFrm_plan::openRuleEditor(CatalogueKind kind)
{
    const auto factory = m_editors.find(kind);
    if (factory == m_editors.end() || !factory->second || m_id <= 0)
        return;
    const int shown = chosenRule(kind);
    // The shared remembered rule starts as the current choice. A different non-zero value after
    // the editor closes means the user picked another rule there.
    RememberedRule(kind) = shown;
    QPointer<QDialog> editor = factory->second(m_dm, this);
    if (!editor)
        return;
    ExecModal(*editor);
    // An editor that deletes itself on close leaves the QPointer null. Any other editor is
    // scheduled for deletion here.
    if (editor && !editor->testAttribute(Qt::WA_DeleteOnClose))
        editor->deleteLater();
    // The list is refilled because the editor may have added, renamed or deleted rules.
    fillRuleCombo(kind);
    int planRule = shown;
    const int picked = RememberedRule(kind);
    if (picked != 0 && picked != shown) {
        const char* question = kind == CatalogueKind::Cj ? "使用新选择的采集规则"
            : kind == CatalogueKind::Key                 ? "使用新选择的中间规则"
                                                         : "使用新选择的发布规则";
        if (MessageBox::ask(this, QString::fromUtf8(question))) {
            planRule = picked;
            if (kind == CatalogueKind::Cj && picked != m_row.value(QStringLiteral("rulecj")).toInt())
                m_cjChanged.insert(m_id);
        }
    }
    // After the refill, a rule the editor deleted shows as nothing.
    selectRule(kind, planRule);
    if (planRule != shown)
        modified();
}

void TFrm_plan::customSubdir()
{
    Tfrm_input input(this, 5, QStringLiteral("请设置子目录格式："));
    if (ExecModal(input) != QDialog::Accepted)
        return;
    const QString format = input.value();
    // For example, the format "yyyy\mm" gives "<[time=yyyy\mm]>", and an empty format clears the
    // field.
    m_ui->E_filesubpath->setText(
        format.isEmpty() ? QString() : QStringLiteral("<[time=") + format + QStringLiteral("]>"));
}

void TFrm_plan::browseLogPath()
{
    QString start = m_ui->E_logpath->text().trimmed();
    if (start.isEmpty())
        start = m_dm.programDir() + QStringLiteral("log");
    const QString dir = QFileDialog::getExistingDirectory(this, QString(), start);
    if (!dir.isEmpty())
        m_ui->E_logpath->setText(QDir::toNativeSeparators(dir));
}

void TFrm_plan::openLogFolder()
{
    QString path = m_ui->E_logpath->text().trimmed();
    if (path.isEmpty())
        path = m_dm.programDir() + QStringLiteral("log");
    // If the log folder cannot be created, the program folder is opened instead.
    if (!QDir().mkpath(path))
        path = m_dm.programDir();
    OpenWithDefaultProgram(path);
}

void TFrm_plan::modified()
{
    // Edits made by loadPlan itself, or made with no plan loaded, never enable "应用".
    if (!m_loading && m_id > 0)
        m_ui->Btn_apply->setEnabled(true);
}

void TFrm_plan::updateTimeState()
{
    Ui::TFrm_plan& u = *m_ui;
    // All controls on the time tab follow the box, except the box itself, and all are disabled
    // while no plan is loaded.
    const bool on = u.C_istime->isChecked() && m_id > 0;
    for (QWidget* w : u.Tab_time->findChildren<QWidget*>())
        if (w != u.C_istime)
            w->setEnabled(on);
}

void TFrm_plan::prefixEdited(const QString& text)
{
    if (m_loading || !PrefixHasForbiddenChar(text))
        return;
    MessageBox::information(this, PrefixCharsText());
    const QSignalBlocker quiet(m_ui->E_prename);
    // Puts back the prefix saved in the row. The blocker stops this change from calling the method
    // again.
    m_ui->E_prename->setText(m_row.value(QStringLiteral("prename")).toString());
    m_ui->E_prename->setFocus();
}

// A new limit gives the plan a full day's quota at once.
void TFrm_plan::limitsChanged()
{
    if (m_loading || m_id <= 0)
        return;
    // The new quota uses the daily limit now in the spin box and the current time, even when the
    // change was to the post count.
    ResetDailyCount(m_dm.programDir() + QStringLiteral("Quorvix.ini"), m_id, m_ui->SE_dayaction->value(),
        QDateTime::currentDateTime());
}

void TFrm_plan::markChanged(const QString& entry)
{
    if (!m_changed.contains(entry))
        m_changed += entry;
}

// --- the plan ---------------------------------------------------------------------

void TFrm_plan::clearPlan()
{
    // With the id at 0, modified, limitsChanged and ruleChosen do nothing until a plan is loaded.
    m_id = 0;
    m_row.clear();
    m_ui->L_name->clear();
    m_ui->PC_main->setEnabled(false);
    m_ui->Btn_apply->setEnabled(false);
    for (CatalogueKind kind : kRuleKinds)
        selectRule(kind, 0);
    updateTimeState();
}

void TFrm_plan::loadPlan(int id)
{
    QVariantMap row;
    // A row that cannot be read leaves the editor empty, as if no plan were selected.
    if (!ReadPlanColumns(m_dm, id, row)) {
        clearPlan();
        return;
    }
    // Every setter below still fires its signal. m_loading makes modified, prefixEdited and
    // limitsChanged return at once.
    m_loading = true;
    m_id = id;
    m_row = row;
    Ui::TFrm_plan& u = *m_ui;
    auto text = [&row](const char* c) { return row.value(QLatin1String(c)).toString(); };
    auto number = [&row](const char* c) { return row.value(QLatin1String(c)).toInt(); };
    auto flag = [&row](const char* c) { return row.value(QLatin1String(c)).toInt() != 0; };
    u.L_name->setText(text("name"));
    u.PC_main->setEnabled(true);

    selectRule(CatalogueKind::Cj, number("rulecj"));
    selectRule(CatalogueKind::Key, number("rulemg"));
    selectRule(CatalogueKind::Post, number("rulepost"));
    u.SE_plandelay->setValue(number("plandelay"));
    u.SE_dayaction->setValue(number("dayaction"));
    u.SE_postnum->setValue(number("postnum"));
    // postsort is stored as a flag; position 1 in the list stands for true, as in collectFields.
    u.CB_postsort->setCurrentIndex(flag("postsort") ? 1 : 0);
    u.C_selfchk->setChecked(flag("selfchk"));
    selectData(u.CB_chkmode, number("chkmode"));

    QString subpath;
    bool nosave = false;
    // The subfolder format and the no-save flag are read from the configs text together with the
    // ymdir column.
    ReadPlanConfigs(text("configs"), number("ymdir"), subpath, nosave);
    u.E_filesubpath->setText(subpath);
    u.C_nosaveclist->setChecked(nosave);
    u.SE_articletimeout->setValue(articleTimeoutOf(text("configs")));
    u.C_forcepost->setChecked(flag("forcepost"));
    u.C_deldownfile->setChecked(flag("deldownfile"));
    u.C_delerrfile->setChecked(flag("delerrfile"));
    u.C_keepfilename->setChecked(flag("keepfilename"));
    u.E_prename->setText(text("prename"));
    u.E_filepath->setText(text("filepath"));
    selectData(u.CB_samefile, number("samefile"));

    u.C_istime->setChecked(flag("istime"));
    const PlanTimetable t = ReadTimetable(text("autotime"), QTime::currentTime());
    u.TE_start->setTime(t.start);
    u.TE_end->setTime(t.end);
    QCheckBox* days[] = {u.C_day1, u.C_day2, u.C_day3, u.C_day4, u.C_day5, u.C_day6, u.C_day7};
    for (int d = 0; d < 7; ++d)
        days[d]->setChecked(t.days[static_cast<size_t>(d)]);
    updateTimeState();

    const PlanLogs logs = ReadPlanLogs(text("logs"));
    u.C_loguse->setChecked(logs.use);
    u.CB_logtype->setCurrentIndex(logs.type);
    u.C_datainfo->setChecked(logs.dataInfo);
    u.C_datapost->setChecked(logs.dataPost);
    u.C_dataresult->setChecked(logs.dataResult);
    u.E_logpath->setText(logs.path);
    u.CB_logcycle->setCurrentIndex(logs.cycle);
    u.SE_logmax->setValue(logs.maxsize);

    // Turned off explicitly, so a freshly loaded plan counts as unchanged.
    u.Btn_apply->setEnabled(false);
    m_loading = false;
}

// The controls into the row in memory; `autotime` only while the timetable
// is on, so that switching it off keeps the times set before.
void TFrm_plan::collectFields()
{
    Ui::TFrm_plan& u = *m_ui;
    QVariantMap& r = m_row;
    r[QStringLiteral("rulecj")] = chosenRule(CatalogueKind::Cj);
    r[QStringLiteral("rulemg")] = chosenRule(CatalogueKind::Key);
    r[QStringLiteral("rulepost")] = chosenRule(CatalogueKind::Post);
    r[QStringLiteral("plandelay")] = u.SE_plandelay->value();
    r[QStringLiteral("dayaction")] = u.SE_dayaction->value();
    r[QStringLiteral("postnum")] = u.SE_postnum->value();
    r[QStringLiteral("postsort")] = u.CB_postsort->currentIndex() == 1;
    r[QStringLiteral("selfchk")] = u.C_selfchk->isChecked();
    r[QStringLiteral("chkmode")] = u.CB_chkmode->currentData().toInt();
    // PlanConfigsColumn builds the column from the old configs text, and the article time limit is
    // then written into its result.
    r[QStringLiteral("configs")]
        = withArticleTimeout(PlanConfigsColumn(r.value(QStringLiteral("configs")).toString(),
                                 u.E_filesubpath->text(), u.C_nosaveclist->isChecked()),
            u.SE_articletimeout->value());
    r[QStringLiteral("forcepost")] = u.C_forcepost->isChecked();
    r[QStringLiteral("deldownfile")] = u.C_deldownfile->isChecked();
    r[QStringLiteral("delerrfile")] = u.C_delerrfile->isChecked();
    r[QStringLiteral("keepfilename")] = u.C_keepfilename->isChecked();
    r[QStringLiteral("prename")] = u.E_prename->text();
    r[QStringLiteral("filepath")] = u.E_filepath->text();
    r[QStringLiteral("samefile")] = u.CB_samefile->currentData().toInt();
    r[QStringLiteral("istime")] = u.C_istime->isChecked();
    if (u.C_istime->isChecked()) {
        PlanTimetable t;
        t.start = u.TE_start->time();
        t.end = u.TE_end->time();
        const QCheckBox* days[] = {u.C_day1, u.C_day2, u.C_day3, u.C_day4, u.C_day5, u.C_day6, u.C_day7};
        for (int d = 0; d < 7; ++d)
            t.days[static_cast<size_t>(d)] = days[d]->isChecked();
        r[QStringLiteral("autotime")] = TimetableColumn(t);
    }
    PlanLogs logs;
    logs.use = u.C_loguse->isChecked();
    logs.type = u.CB_logtype->currentIndex();
    // The log path is stored trimmed; the folder buttons trim it as well.
    logs.path = u.E_logpath->text().trimmed();
    logs.maxsize = u.SE_logmax->value();
    logs.cycle = u.CB_logcycle->currentIndex();
    logs.dataInfo = u.C_datainfo->isChecked();
    logs.dataPost = u.C_datapost->isChecked();
    logs.dataResult = u.C_dataresult->isChecked();
    r[QStringLiteral("logs")] = PlanLogsColumn(logs);
}

bool TFrm_plan::fail(QWidget* field, const QString& message)
{
    MessageBox::information(this, message);
    // Switches to the tab that holds the field, so the focused field is visible. It returns false
    // so callers can return its result directly.
    for (int i = 0; i < m_ui->PC_main->count(); ++i)
        if (m_ui->PC_main->widget(i)->isAncestorOf(field))
            m_ui->PC_main->setCurrentIndex(i);
    field->setFocus();
    return false;
}

bool TFrm_plan::finishPlan()
{
    // Nothing is saved when no plan is loaded or "应用" is off, that is, when nothing changed since
    // the last load or save.
    if (m_id <= 0 || !m_ui->Btn_apply->isEnabled())
        return true;
    Ui::TFrm_plan& u = *m_ui;
    const QString rules = PlanRulesFault(u.L_name->text(), chosenRule(CatalogueKind::Cj),
        chosenRule(CatalogueKind::Key), chosenRule(CatalogueKind::Post));
    if (!rules.isEmpty()) {
        // The focus goes to the first empty rule list in the order collection, middle, publishing.
        // If none is empty, the publishing list gets it.
        QWidget* field = chosenRule(CatalogueKind::Cj) == 0 ? u.CB_rulecj
            : chosenRule(CatalogueKind::Key) == 0           ? u.CB_rulemg
                                                            : u.CB_rulepost;
        return fail(field, rules);
    }
    if (PrefixHasForbiddenChar(u.E_prename->text()))
        return fail(u.E_prename, PrefixCharsText());
    if (u.C_istime->isChecked()) {
        PlanTimetable t;
        t.start = u.TE_start->time();
        t.end = u.TE_end->time();
        const QCheckBox* days[] = {u.C_day1, u.C_day2, u.C_day3, u.C_day4, u.C_day5, u.C_day6, u.C_day7};
        for (int d = 0; d < 7; ++d)
            t.days[static_cast<size_t>(d)] = days[d]->isChecked();
        const QString fault = TimetableFault(t);
        if (!fault.isEmpty())
            return fail(t.days == decltype(t.days){} ? static_cast<QWidget*>(u.C_day2) : u.TE_end, fault);
    }
    // On a failed save, m_row is put back so it still matches what the database holds.
    const QVariantMap before = m_row;
    collectFields();
    if (!SavePlanColumns(m_dm, m_id, m_row)) {
        m_row = before;
        ReportDatabaseUnusable(this);
        return false;
    }
    return true;
}

// --- buttons -------------------------------------------------------------------------

void TFrm_plan::Btn_newClick()
{
    // Adding the member raises memberAdded, which records the new plan in m_changed.
    m_tree->newMember();
}

void TFrm_plan::Btn_trialClick()
{
    if (m_id <= 0) {
        MessageBox::information(this, QStringLiteral("请先选择一个方案"));
        return;
    }
    // The trial reads the plan from the database: what is on screen first.
    if (!finishPlan())
        return;
    m_ui->Btn_apply->setEnabled(false);
    // The trial window is not modal, so the plan editor stays usable while it runs.
    TFrm_trial* trial = TFrm_trial::forPlan(m_dm, m_id, m_ui->L_name->text(), this);
    trial->show();
}

void TFrm_plan::Btn_applyClick()
{
    if (!finishPlan())
        return;
    m_ui->Btn_apply->setEnabled(false);
}

void TFrm_plan::Btn_okClick()
{
    if (m_id > 0) {
        if (!finishPlan())
            return;
        m_ui->Btn_apply->setEnabled(false);
    }
    // Articles collected under a plan's old collection rule no longer fit it;
    // only the plans whose rule changed lose their unpublished rows.
    for (int id : std::as_const(m_cjChanged))
        DeleteUnpublishedPlanArticles(m_dm, id);
    accept();
}

void TFrm_plan::Btn_cancelClick()
{
    // reject() ends in done(), so the current plan is remembered here as well.
    reject();
}

void TFrm_plan::done(int result)
{
    // Every way of closing goes through done(). The current plan is written to the database and to
    // the base settings so it is selected next time.
    if (m_id > 0) {
        SaveRememberedSelection(m_dm, CatalogueKind::Plan, m_id);
        BaseSettings().recplan = m_id;
    }
    QDialog::done(result);
}

} // namespace qx
