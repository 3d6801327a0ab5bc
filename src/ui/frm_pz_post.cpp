/*
 * Edits one publish rule from the catalogue tree in a dialog whose form comes from frm_pz_post.ui.
 * Selecting a rule runs loadRule, which reads the row into m_row and fills the controls with
 * m_loading set; edits then only enable "应用" (and "保存" for the parameter grid) through modified
 * and paramsModified. finishRule checks the fields, folds the grid and the controls back into
 * m_row and writes it. The translation service addresses are saved separately to the program ini.
 * The FTP test runs on a worker thread that the window owns until it finishes.
 */
#include "ui/frm_pz_post.h"

#include "core/catalogue.h"
#include "core/datamodule.h"
#include "core/inifile.h"
#include "core/loaders.h"
#include "core/postrule.h"
#include "engine/translationini.h"
#include "net/ftptest.h"
#include "ruletext/ruletext.h"
#include "text/codepages.h"
#include "text/lines.h"
#include "ui/catalogtree.h"
#include "ui/frm_ruletext.h"
#include "ui/messagebox.h"
#include "ui/modaldriver.h"
#include "ui/ruleeditor.h"
#include "ui/tagedit.h"
#include "ui_frm_pz_post.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QThread>

#include <algorithm>
#include <climits>

namespace qx {
namespace {

// Line break used inside the stored multi-line columns.
const QString kCrLf = QStringLiteral("\r\n");

// One entry of the code page list: the caption shown in CB_codepage and the number kept as that
// item's data.
struct CodePageEntry {
    const char* name;
    int cp;
};

// The "发布编码" list: what the user reads and the code page stored in `codepage`.
const CodePageEntry kCodePages[] = {
    {"UTF-8", 65001},
    {"简体中文 (GBK)", 936},
    {"简体中文 (GB2312)", 20936},
    {"简体中文 (GB18030)", 54936},
    {"简体中文 (HZ)", 52936},
    {"繁体中文 (BIG5)", 950},
    {"日语 (SHIFT-JIS)", 932},
    {"日语 (EUC-JP)", 20932},
    {"朝鲜语", 949},
    {"朝鲜语 (EUC-KR)", 51949},
    {"泰语 (WINDOWS)", 874},
    {"俄语 (WINDOWS)", 1251},
    {"俄语 (KOI8-R)", 20866},
    {"西欧字符 (WINDOWS)", 1252},
    {"西欧字符 (ISO-8859-1)", 28591},
    {"中欧字符 (WINDOWS)", 1250},
    {"阿拉伯字符 (WINDOWS)", 1256},
    {"希腊字符 (WINDOWS)", 1253},
    {"希伯来字符 (WINDOWS)", 1255},
    {"土耳其字符 (WINDOWS)", 1254},
    {"越南字符 (WINDOWS)", 1258},
    {"US-ASCII", 20127},
    {"UTF-16", 1200},
    {"用户自定义...", 1},
};

// Binds a help button, found by its object name, to the title and text ShowHelp displays.
struct HelpTopic {
    const char* button;
    const char* title;
    const char* text;
};

// Help texts for the "?" buttons; an entry whose button is not on the form is skipped by
// setupHelp.
const HelpTopic kHelpTopics[] = {
    {"H_URLchk", "帮助：发布配置-检查网址",
        "可选。发布前先访问这个网址，问目标网站是否已有这篇文章；<%title%> 换成文章标题（按发布编码编码），"
        "网址带“?”时问号后面的部分同时以表单方式提交。返回内容去掉首尾空白后：是“1”，或含有“[yes]”"
        "（不分大小写），算已发布，这篇文章不再发布；是“0”，或含有“[no]”，算没有重复，接着发布（“[yes]”和"
        "“[no]"
        "”都有时算已发布）；其他任何内容都算检查失败（空返回报“访问检查网址无返回值”，其他报“访问检查网址"
        "返回值无效”），文章也不发布。只有标题出现在返回页面中并不算已发布。留空或只填“http://”时不检查。"},
    {"H_URLpost", "帮助：发布设置-发布网址",
        "必填。接收文章的网址，发布项以表单方式提交到这里。返回页面中出现“发布成功特征代码”时算发布成功。"},
    {"H_reply", "帮助：发布设置-回复",
        "启用独立回复后，文章内容中的回复部分逐条提交到“回复网址”；“回复关联参数名”是回复内容所用的参数名，"
        "留空时使用正文参数。独立回复与模拟Web发布不能同时使用。"},
    {"H_para", "帮助：发布设置-发布项",
        "标题、正文、用户、密码、文章网址和文件列表的参数名在上面填写，其他参数在表格中逐行填写参数名和取值。"
        "用户、密码和文件列表参数不能在表格中设置；编辑后请按“保存”。保密参数名中的参数，其取值不在信息窗和"
        "日志中显示（名称像密码的参数本来就会隐藏）。"},
    {"H_paravalue", "帮助：发布配置-参数取值",
        "取值可以是固定文字，也可以引用数据项 <[名称]>、时间、随机数等标记；“编辑取值…”打开编辑窗插入标记。"
        "取值按原样提交，不去掉首尾空白。"},
    {"H_userlist", "帮助：发布配置-帐号密码队列",
        "每行一个帐号，格式为 用户名=密码。发布时依次轮换使用；勾选“发布和回复使用同一帐号”时，一篇文章的"
        "发布和回复使用同一帐号。"},
    {"H_TransParas", "帮助：发布配置-翻译对象参数表",
        "选择翻译平台和源语言、目标语言后，这里列出的发布参数（每行一个）在发布前翻译；“本地”只做简体和"
        "繁体中文之间的转换，不访问网络。"},
    {"H_file", "帮助：发布配置-文件设置",
        "“文件显示路径”是文件上传后在网站上的访问地址前缀；“文件子目录”可以用时间标记按日期分目录。"
        "启用FTP上传后，下载的文件上传到FTP服务器的“FTP文件上传路径”（服务器上的目录，不是网址）下。"},
    {"H_sim", "帮助：发布配置-模拟发布",
        "模拟Web发布用浏览器登录后的Cookies提交文章。填写登录网址后按“获取登录Cookies”，在网站浏览窗中登录，"
        "确定后Cookies填入下面。勾选“自动更新Cookies”时，发布中服务器返回的新Cookies会写回规则。"},
    {"H_okcode", "帮助：发布配置-发布成功特征码",
        "发布后返回的页面中含有这段文字时算发布成功；留空时只要服务器正常返回就算成功。只使用第一行。"},
};

// Line breaks of the multi-line fields are CR LF in the columns; the edit shows LF.
QString toColumn(const QString& text)
{
    // Converts CR LF to LF first so existing pairs are not doubled, then every LF to CR LF:
    // "a\r\nb\nc" becomes "a\r\nb\r\nc".
    QString t = text;
    t.replace(kCrLf, QStringLiteral("\n"));
    t.replace(QLatin1Char('\n'), kCrLf);
    return t;
}

// Only CR LF pairs become LF; a lone CR is left as it is.
QString toEdit(const QString& text)
{
    QString t = text;
    t.replace(kCrLf, QStringLiteral("\n"));
    return t;
}

// Keeps the first entry SplitLines yields, trimmed; text with no lines gives an empty string.
QString firstLine(const QString& text)
{
    const QStringList lines = SplitLines(text);
    return lines.isEmpty() ? QString() : lines.first().trimmed();
}

} // namespace

// init's result goes to EditorIfReady together with the window, and that call decides what create
// returns.
TFrm_pz_post* TFrm_pz_post::create(DataModule& dm, QWidget* parent)
{
    auto* w = new TFrm_pz_post(dm, parent);
    return EditorIfReady(w, w->init(), parent);
}

TFrm_pz_post::TFrm_pz_post(DataModule& dm, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::TFrm_pz_post>())
    , m_dm(dm)
{
    // The form must exist before the catalogue tree is put into its P_tree placeholder and before
    // the controls are set up and connected.
    m_ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    m_tree = PlaceCatalogueTree(dm, m_ui->P_tree);
    setupControls();
    setupHelp();
    connectChanges();
}

TFrm_pz_post::~TFrm_pz_post()
{
    // A running FTP test is told to stop and awaited, so the worker has ended before the window's
    // members are destroyed.
    if (m_ftpThread) {
        m_ftpCancel->store(true);
        m_ftpThread->wait();
        delete m_ftpThread;
    }
}

QTabWidget* TFrm_pz_post::tabs() const
{
    // The tab widget that holds every rule page.
    return m_ui->PC_main;
}

bool TFrm_pz_post::init()
{
    // Restores the saved window size, but only when both sides are above 200; smaller or missing
    // values keep the form's size.
    IniFile ini(m_dm.programDir() + QStringLiteral("Quorvix.ini"));
    const int w = ini.readInteger(QStringLiteral("show"), QStringLiteral("postWidth"), 0);
    const int h = ini.readInteger(QStringLiteral("show"), QStringLiteral("postHeight"), 0);
    if (w > 200 && h > 200)
        resize(w, h);
    // The splitter is restored from "left,right" as written by storeLayout; anything other than
    // two parts with a positive first one gives a 200-pixel tree pane and the rest to the editor.
    const QStringList split
        = ini.readString(QStringLiteral("show"), QStringLiteral("postSplit")).split(QLatin1Char(','));
    if (split.size() == 2 && split[0].toInt() > 0)
        m_ui->SP_main->setSizes({split[0].toInt(), split[1].toInt()});
    else
        m_ui->SP_main->setSizes({200, width() - 200});

    const TranslationSettings services
        = ReadTranslationIni(m_dm.programDir() + QStringLiteral("Quorvix.ini"));
    m_ui->E_googleurl->setText(services.googleUrl);
    m_ui->E_youdaourl->setText(services.youdaoUrl);
    m_ui->E_youdaokeyfrom->setText(services.youdaoKeyfrom);
    // Service address edits mark the services dirty and enable "应用" even when no rule is selected,
    // since they are saved by saveServices and not with the rule.
    for (QLineEdit* e : {m_ui->E_googleurl, m_ui->E_youdaourl, m_ui->E_youdaokeyfrom})
        connect(e, &QLineEdit::textEdited, this, [this] {
            m_servicesDirty = true;
            m_ui->Btn_apply->setEnabled(true);
        });
    // The tree drives the editor through these callbacks: load on selection, clear when nothing is
    // selected, and finish before leaving a rule, whose false result keeps the current rule.
    // recpost is the rule selected last time.
    return ConnectRuleTree(m_dm, *m_tree, CatalogueKind::Post, BaseSettings().recpost,
        {.window = this,
            .name = m_ui->L_name,
            .apply = m_ui->Btn_apply,
            .currentId = [this] { return m_id; },
            .load = [this](int id) { loadRule(id); },
            .clear = [this] { clearRule(); },
            .finish = [this] { return finishRule(); }});
}

// --- controls ------------------------------------------------------------------

void TFrm_pz_post::setupControls()
{
    // Wires every control that is not about change tracking: the code page list, the parameter
    // grid, the buttons and the dependencies between controls.
    Ui::TFrm_pz_post& u = *m_ui;
    for (const CodePageEntry& e : kCodePages)
        u.CB_codepage->addItem(QString::fromUtf8(e.name), e.cp);
    u.CB_codepage->setMaxVisibleItems(20);
    u.SG_para->setColumnCount(2);
    u.SG_para->setHorizontalHeaderLabels({QStringLiteral("发布项参数名"), QStringLiteral("取值")});
    u.SG_para->horizontalHeader()->setStretchLastSection(true);
    u.SG_para->setColumnWidth(0, 160);
    u.SG_para->setSelectionMode(QAbstractItemView::SingleSelection);
    u.SG_para->setWordWrap(false);
    u.SG_para->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);

    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QWidget* w : std::initializer_list<QWidget*>{u.E_URLchk, u.E_URLpost, u.E_URLreply, u.SG_para,
             u.M_userlist, u.M_postcookies, u.E_filesubpath})
        w->setFont(mono);
    // The validator allows zero to five digits, so an empty field or 99999 still passes; ParsePort
    // decides later whether the port is usable.
    auto* port = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), this);
    u.E_FTPport->setValidator(port);
    u.E_ftpproxyport->setValidator(port);
    // Parameter-name fields are limited to 50 characters.
    for (QLineEdit* e :
        {u.E_ptitle, u.E_pcontent, u.E_puser, u.E_ppsw, u.E_psurl, u.E_pfiles, u.E_replyfield})
        e->setMaxLength(50);
    u.PC_main->setCurrentIndex(0);

    connect(u.Btn_new, &QPushButton::clicked, this, &TFrm_pz_post::Btn_newClick);
    connect(u.Btn_ok, &QPushButton::clicked, this, &TFrm_pz_post::Btn_okClick);
    connect(u.Btn_cancel, &QPushButton::clicked, this, &TFrm_pz_post::Btn_cancelClick);
    connect(u.Btn_apply, &QPushButton::clicked, this, &TFrm_pz_post::Btn_applyClick);
    connect(u.Btn_testcp, &QPushButton::clicked, this, &TFrm_pz_post::Btn_testcpClick);
    connect(u.Btn_cookies, &QPushButton::clicked, this, &TFrm_pz_post::Btn_cookiesClick);
    connect(u.Btn_ftptest, &QPushButton::clicked, this, &TFrm_pz_post::Btn_ftptestClick);
    u.SP_main->setStretchFactor(0, 0);
    u.SP_main->setStretchFactor(1, 1);
    for (QComboBox* c : {u.CB_slang, u.CB_dlang})
        c->setMinimumContentsLength(12);
    connect(u.Btn_parasave, &QPushButton::clicked, this, &TFrm_pz_post::saveParams);
    connect(u.Btn_chktitle, &QPushButton::clicked, this, [this] {
        m_ui->E_URLchk->insert(QStringLiteral("<%title%>"));
        m_ui->E_URLchk->setFocus();
    });

    // The reply and the simulated post exclude each other.
    connect(u.C_isreply, &QCheckBox::toggled, this, [this](bool on) {
        // Checking one box unchecks the other; that other box's toggled(false) then only refreshes
        // the enabled states.
        if (on)
            m_ui->C_isloginpost->setChecked(false);
        updateReplyState();
    });
    connect(u.C_isloginpost, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_ui->C_isreply->setChecked(false);
        updateReplyState();
    });
    connect(u.CB_codepage, &QComboBox::currentIndexChanged, this, &TFrm_pz_post::updateCodepageState);
    connect(u.CB_ftpisproxy, &QComboBox::currentIndexChanged, this, &TFrm_pz_post::updateProxyState);
    for (QRadioButton* r : {u.R_trans0, u.R_trans1, u.R_trans3})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            // toggled fires for the button being unchecked too, so only the newly checked one
            // acts. Changing the platform empties both language choices, because the lists are
            // rebuilt for it, and records that in the row.
            if (!on || m_loading)
                return;
            fillLanguages(transmod(), QString(), QString());
            updateTransLang();
        });
    connect(u.CB_slang, &QComboBox::currentIndexChanged, this, [this] {
        if (m_loading)
            return;
        // An empty source language makes the target meaningless, so the target falls back to its
        // blank first entry and is disabled.
        const bool source = !m_ui->CB_slang->currentData().toString().isEmpty();
        if (!source)
            m_ui->CB_dlang->setCurrentIndex(0);
        m_ui->CB_dlang->setEnabled(source);
        updateTransLang();
    });
    connect(u.CB_dlang, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loading)
            updateTransLang();
    });
    connect(u.E_FTPserver, &QLineEdit::editingFinished, this, [this] {
        // Replaced only when the stripped text differs, so an unchanged server raises no
        // textChanged.
        const QString stripped = StripFtpSchemes(m_ui->E_FTPserver->text());
        if (stripped != m_ui->E_FTPserver->text())
            m_ui->E_FTPserver->setText(stripped);
    });

    const QList<QPair<QToolButton*, QString>> subpaths = {{u.Btn_sub1, QStringLiteral("<[time=yyyy/mm/]>")},
        {u.Btn_sub2, QStringLiteral("<[time=yyyymm/dd/]>")},
        {u.Btn_sub3, QStringLiteral("<[time=yyyy/mmdd/]>")},
        {u.Btn_sub4, QStringLiteral("<[time=yyyy/mm/dd/]>")}};
    // Each shortcut button replaces the whole subdirectory field with its time marker.
    for (const auto& [button, marker] : subpaths)
        connect(
            button, &QToolButton::clicked, this, [this, marker] { m_ui->E_filesubpath->setText(marker); });
    connect(u.Btn_subuser, &QToolButton::clicked, this, [this] {
        // The trimmed answer is wrapped as a time marker: "yyyy/" becomes "<[time=yyyy/]>"; a
        // blank or cancelled answer leaves the field alone.
        const QString answer = AskInput(this, 5, QStringLiteral("请设置子目录格式："));
        if (!answer.trimmed().isEmpty())
            m_ui->E_filesubpath->setText(QStringLiteral("<[time=") + answer.trimmed() + QStringLiteral("]>"));
    });

    // The parameter grid.
    connect(u.Btn_paraadd, &QPushButton::clicked, this, [this] {
        // A new row gets empty items in both columns, so later item() lookups in that row do not
        // return null.
        QTableWidget* g = m_ui->SG_para;
        const int r = g->rowCount();
        g->insertRow(r);
        g->setItem(r, 0, new QTableWidgetItem);
        g->setItem(r, 1, new QTableWidgetItem);
        g->setCurrentCell(r, 0);
        paramsModified();
    });
    connect(u.Btn_paradel, &QPushButton::clicked, this, [this] {
        if (m_ui->SG_para->currentRow() >= 0) {
            m_ui->SG_para->removeRow(m_ui->SG_para->currentRow());
            paramsModified();
        }
    });
    // Swaps the current row with the one delta away; the first or last row moving beyond the ends
    // does nothing.
    auto moveRow = [this](int delta) {
        QTableWidget* g = m_ui->SG_para;
        const int r = g->currentRow();
        const int to = r + delta;
        if (r < 0 || to < 0 || to >= g->rowCount())
            return;
        // Blocked so the item swaps do not reach the itemChanged handler; the change is reported
        // once by paramsModified below.
        const QSignalBlocker quiet(g);
        for (int c = 0; c < 2; ++c) {
            QTableWidgetItem* a = g->takeItem(r, c);
            QTableWidgetItem* b = g->takeItem(to, c);
            g->setItem(r, c, b);
            g->setItem(to, c, a);
        }
        g->setCurrentCell(to, g->currentColumn());
        paramsModified();
    };
    connect(u.Btn_paraup, &QPushButton::clicked, this, [moveRow] { moveRow(-1); });
    connect(u.Btn_paradown, &QPushButton::clicked, this, [moveRow] { moveRow(1); });
    // Opens the value editor for a row's value cell; EditParamValue returning nothing means the
    // user cancelled and the cell stays. A missing cell is created before the text is set.
    auto editValue = [this](int row) {
        QTableWidget* g = m_ui->SG_para;
        if (row < 0 || row >= g->rowCount())
            return;
        QTableWidgetItem* cell = g->item(row, 1);
        const auto text = EditParamValue(this, cell ? cell->text() : QString());
        if (!text)
            return;
        if (!cell)
            g->setItem(row, 1, cell = new QTableWidgetItem);
        cell->setText(*text);
    };
    connect(u.Btn_paraexport, &QPushButton::clicked, this, &TFrm_pz_post::Btn_paraexportClick);
    connect(u.Btn_paraimport, &QPushButton::clicked, this, &TFrm_pz_post::Btn_paraimportClick);
    connect(u.Btn_paracell, &QPushButton::clicked, this,
        [this, editValue] { editValue(m_ui->SG_para->currentRow()); });
    // The value column uses the value editor window, the name column is edited in place.
    connect(u.SG_para, &QTableWidget::cellDoubleClicked, this, [this, editValue](int row, int column) {
        if (column == 1)
            editValue(row);
        else
            m_ui->SG_para->editItem(m_ui->SG_para->item(row, column));
    });
    connect(u.SG_para, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (m_loading)
            return;
        // A name with a forbidden character is emptied after telling the user; the signal block
        // keeps the emptying from re-entering this handler.
        if (item->column() == 0 && HasForbiddenGridNameChar(item->text())) {
            MessageBox::information(this, QString::fromUtf8(kGridNameCharsText));
            const QSignalBlocker quiet(m_ui->SG_para);
            item->setText(QString());
        }
        paramsModified();
    });
}

void TFrm_pz_post::setupHelp()
{
    // Help buttons are found by object name; a name that is not on the form is skipped.
    for (const HelpTopic& t : kHelpTopics) {
        auto* b = findChild<QToolButton*>(QString::fromLatin1(t.button));
        if (!b)
            continue;
        const QString title = QString::fromUtf8(t.title);
        const QString text = QString::fromUtf8(t.text);
        connect(b, &QToolButton::clicked, this, [title, text] { ShowHelp(title, text); });
    }
}

void TFrm_pz_post::connectChanges()
{
    Ui::TFrm_pz_post& u = *m_ui;
    // Every field, box, spin box and list below reports to modified(), which ignores changes made
    // while loading or with no rule selected.
    auto changed = [this] { modified(); };
    for (QLineEdit* e : {u.E_usercodepage, u.E_URLchk, u.E_URLpost, u.E_URLreply, u.E_replyfield, u.E_ptitle,
             u.E_pcontent, u.E_puser, u.E_ppsw, u.E_psurl, u.E_pfiles, u.E_secretparas, u.E_URLfile,
             u.E_filesubpath, u.E_FTPserver, u.E_FTPport, u.E_FTPuser, u.E_FTPpsw, u.E_pathfile,
             u.E_ftpproxyurl, u.E_ftpproxyport, u.E_ftpproxyuser, u.E_ftpproxypwd, u.E_postaddurl,
             u.E_postreferer, u.E_postokcode})
        connect(e, &QLineEdit::textChanged, this, changed);
    for (QPlainTextEdit* m : {u.M_userlist, u.M_TransParas, u.M_postcookies})
        connect(m, &QPlainTextEdit::textChanged, this, changed);
    for (QAbstractButton* b :
        std::initializer_list<QAbstractButton*>{u.C_isreply, u.C_isubb, u.C_iscrlf, u.C_cleanhtml, u.C_iscut,
            u.C_accountmod, u.C_FTP, u.C_isloginpost, u.C_syncookies, u.R_trans0, u.R_trans1, u.R_trans3})
        connect(b, &QAbstractButton::toggled, this, changed);
    for (QSpinBox* s : {u.E_Len_t_s, u.E_Len_t_l, u.E_Len_c_s, u.E_len_c_l, u.E_ftpdelay})
        connect(s, &QSpinBox::valueChanged, this, changed);
    for (QComboBox* c : {u.CB_codepage, u.CB_FTPpasv, u.CB_ftpisproxy, u.CB_slang, u.CB_dlang})
        connect(c, &QComboBox::currentIndexChanged, this, changed);

    // Focus leaving these fields is checked in eventFilter: the parameter-name fields for
    // forbidden characters, the custom code page for a number.
    for (QLineEdit* e : {u.E_ptitle, u.E_pcontent, u.E_puser, u.E_ppsw, u.E_psurl, u.E_pfiles, u.E_replyfield,
             u.E_usercodepage})
        e->installEventFilter(this);
}

void TFrm_pz_post::modified()
{
    // Enables "应用" only for user edits of a loaded rule.
    if (!m_loading && m_id > 0)
        m_ui->Btn_apply->setEnabled(true);
}

void TFrm_pz_post::paramsModified()
{
    // Grid edits enable both the grid's "保存" and "应用"; finishRule saves the grid itself when "保存"
    // is still enabled.
    if (m_loading || m_id <= 0)
        return;
    m_ui->Btn_parasave->setEnabled(true);
    modified();
}

void TFrm_pz_post::updateReplyState()
{
    Ui::TFrm_pz_post& u = *m_ui;
    // The reply URL follows the reply box, the simulated-post fields follow the simulated-post
    // box.
    const bool reply = u.C_isreply->isChecked();
    u.E_URLreply->setEnabled(reply);
    const bool sim = u.C_isloginpost->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{
             u.E_postaddurl, u.Btn_cookies, u.M_postcookies, u.C_syncookies, u.E_postreferer})
        w->setEnabled(sim);
}

void TFrm_pz_post::updateCodepageState()
{
    // Code page 1 is the "用户自定义..." entry; only then are the custom code page field, its label and
    // its test button shown.
    const bool user = m_ui->CB_codepage->currentData().toInt() == 1;
    m_ui->L_usercodepage->setVisible(user);
    m_ui->E_usercodepage->setVisible(user);
    m_ui->Btn_testcp->setVisible(user);
}

void TFrm_pz_post::updateProxyState()
{
    Ui::TFrm_pz_post& u = *m_ui;
    // Index 0 means no proxy; any later entry enables the proxy address and account fields.
    const bool proxy = u.CB_ftpisproxy->currentIndex() > 0;
    for (QWidget* w : {u.E_ftpproxyurl, u.E_ftpproxyport, u.E_ftpproxyuser, u.E_ftpproxypwd})
        w->setEnabled(proxy);
}

int TFrm_pz_post::transmod() const
{
    // Maps the radio buttons to the stored transmod value: R_trans1 gives 1, R_trans3 gives 3,
    // anything else 0.
    return m_ui->R_trans1->isChecked() ? 1 : m_ui->R_trans3->isChecked() ? 3 : 0;
}

void TFrm_pz_post::fillLanguages(int mod, const QString& source, const QString& target)
{
    // m_loading is raised so rebuilding the lists does not run the language handlers, and restored
    // afterwards so a call from inside loadRule stays in loading mode.
    const bool was = m_loading;
    m_loading = true;
    for (QComboBox* c : {m_ui->CB_slang, m_ui->CB_dlang}) {
        const bool isTarget = c == m_ui->CB_dlang;
        c->clear();
        // The blank first entry with empty data means "no language"; a stored code the platform
        // does not list falls back to it.
        c->addItem(QString(), QString());
        for (const Language& l : TranslationLanguages(mod, isTarget))
            c->addItem(l.caption, l.code);
        const int at = c->findData(isTarget ? target : source);
        c->setCurrentIndex(at < 0 ? 0 : at);
    }
    m_ui->CB_dlang->setEnabled(m_ui->CB_slang->currentIndex() > 0);
    m_loading = was;
}

void TFrm_pz_post::updateTransLang()
{
    // Unlike the other fields, the language pair goes into m_row straight away; collectFields
    // later writes the same value again.
    if (m_loading || m_id <= 0)
        return;
    m_row[QStringLiteral("TransLang")]
        = TransLangJson(m_ui->CB_slang->currentData().toString(), m_ui->CB_dlang->currentData().toString());
    modified();
}

// --- loading and saving ---------------------------------------------------------

void TFrm_pz_post::clearRule()
{
    // An id of 0 turns modified, paramsModified, updateTransLang, saveParams and finishRule into
    // no-ops until another rule is loaded.
    m_id = 0;
    m_row.clear();
    m_ui->L_name->clear();
    m_ui->PC_main->setEnabled(false);
    m_ui->Btn_apply->setEnabled(false);
    m_ui->Btn_parasave->setEnabled(false);
}

void TFrm_pz_post::loadRule(int id)
{
    QVariantMap row;
    // A row that cannot be read leaves the editor empty and disabled instead of showing stale
    // values.
    if (!ReadPostColumns(m_dm, id, row)) {
        clearRule();
        return;
    }
    Ui::TFrm_pz_post& u = *m_ui;
    // Everything set below would otherwise fire change handlers and enable "应用"; m_loading stays
    // up until the controls are filled.
    m_loading = true;
    m_id = id;
    m_row = row;
    auto text = [&row](const char* c) { return row.value(QString::fromLatin1(c)).toString(); };
    // A value that does not convert to a number, such as an empty string, gives the default: an
    // empty "codepage" gives 65001. Larger numbers are clamped to the int range.
    auto integer = [&row](const char* c, int blank = 0) {
        const QVariant v = row.value(QString::fromLatin1(c));
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        return ok ? static_cast<int>(std::clamp<qlonglong>(n, INT_MIN, INT_MAX)) : blank;
    };
    // "true" in any case or any nonzero number counts as checked; "0", "" and other words such as
    // "yes" do not.
    auto boolean = [&row](const char* c) {
        const QString s = row.value(QString::fromLatin1(c)).toString().trimmed();
        return s.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || s.toLongLong() != 0;
    };

    u.PC_main->setEnabled(true);
    u.L_name->setText(text("name"));
    const int cp = integer("codepage", 65001);
    int index = u.CB_codepage->findData(cp);
    if (index < 0) {
        // A code page outside the list keeps its number rather than being replaced on the next save.
        u.CB_codepage->addItem(QStringLiteral("CodePage ") + QString::number(cp), cp);
        index = u.CB_codepage->count() - 1;
    }
    u.CB_codepage->setCurrentIndex(index);
    u.E_usercodepage->setText(text("usercodepage"));
    u.E_URLchk->setText(text("URLchk"));
    u.E_URLpost->setText(text("URLpost"));
    u.E_URLreply->setText(text("URLreply"));
    u.E_replyfield->setText(text("replyfield"));
    u.C_isreply->setChecked(boolean("isreply"));
    u.C_isloginpost->setChecked(boolean("isloginpost"));
    u.C_isubb->setChecked(boolean("isubb"));
    u.C_iscrlf->setChecked(boolean("iscrlf"));
    u.E_Len_t_s->setValue(integer("Len_t_s"));
    u.E_Len_t_l->setValue(integer("Len_t_l", 200));
    u.E_Len_c_s->setValue(integer("Len_c_s"));
    u.E_len_c_l->setValue(integer("len_c_l", 5000));
    u.C_iscut->setChecked(boolean("iscut"));

    u.E_ptitle->setText(text("ptitle"));
    u.E_pcontent->setText(text("pcontent"));
    u.E_puser->setText(text("puser"));
    u.E_ppsw->setText(text("ppsw"));
    u.E_psurl->setText(text("psurl"));
    u.E_pfiles->setText(text("pfiles"));
    const QList<PostParam> params = ParsePostParams(text("paralistvalue"));
    // Emptying the grid first removes the previous rule's items before it is sized for this one.
    u.SG_para->setRowCount(0);
    u.SG_para->setRowCount(static_cast<int>(params.size()));
    for (int r = 0; r < params.size(); ++r) {
        u.SG_para->setItem(r, 0, new QTableWidgetItem(params[r].first));
        u.SG_para->setItem(r, 1, new QTableWidgetItem(params[r].second));
    }

    u.M_userlist->setPlainText(toEdit(text("userlist")));
    u.C_accountmod->setChecked(boolean("accountmod"));

    const int mod = integer("transmod");
    (mod == 1 ? u.R_trans1 : mod == 3 ? u.R_trans3 : u.R_trans0)->setChecked(true);
    QString source;
    QString target;
    // TransLang holds a JSON object with "slang" and "dlang"; anything that is not an object
    // leaves both languages blank.
    if (const auto doc = QJsonDocument::fromJson(text("TransLang").toUtf8()); doc.isObject()) {
        source = doc.object().value(QStringLiteral("slang")).toString();
        target = doc.object().value(QStringLiteral("dlang")).toString();
    }
    fillLanguages(mod, source, target);
    u.M_TransParas->setPlainText(toEdit(text("TransParas")));

    const PostConfigs configs = ReadPostConfigs(text("configs"), integer("ymupdir"));
    u.E_URLfile->setText(text("URLfile"));
    u.E_filesubpath->setText(configs.filesubpath);
    u.C_FTP->setChecked(boolean("FTP"));
    // Stored list indexes are forced into 0..2 so a bad value still selects an existing entry; the
    // FTP mode defaults to 1, the proxy to 0.
    u.CB_FTPpasv->setCurrentIndex(qBound(0, integer("FTPpasv", 1), 2));
    u.E_FTPserver->setText(text("FTPserver"));
    // Blank ports show the defaults, 21 for FTP and 80 for the proxy.
    u.E_FTPport->setText(QString::number(integer("FTPport", 21)));
    u.E_FTPuser->setText(text("FTPuser"));
    u.E_FTPpsw->setText(text("FTPpsw"));
    u.E_pathfile->setText(text("pathfile"));
    u.E_ftpdelay->setValue(integer("ftpdelay"));
    u.CB_ftpisproxy->setCurrentIndex(qBound(0, integer("ftpisproxy"), 2));
    u.E_ftpproxyurl->setText(text("ftpproxyurl"));
    u.E_ftpproxyport->setText(QString::number(integer("ftpproxyport", 80)));
    u.E_ftpproxyuser->setText(text("ftpproxyuser"));
    u.E_ftpproxypwd->setText(text("ftpproxypwd"));

    u.E_postaddurl->setText(text("postaddurl"));
    u.M_postcookies->setPlainText(toEdit(text("postcookies")));
    u.C_syncookies->setChecked(configs.syncookies);
    u.E_postreferer->setText(text("postreferer"));
    u.E_postokcode->setText(text("postokcode"));
    u.E_secretparas->setText(configs.secretparas.join(QStringLiteral(", ")));
    u.C_cleanhtml->setChecked(configs.cleanhtml);

    // Called directly because setting a box to the value it already had emits no toggled or index
    // signal, which would leave the enabled states from the previous rule.
    updateReplyState();
    updateCodepageState();
    updateProxyState();
    m_loading = false;
    // The controls now match the row, so nothing is pending.
    u.Btn_apply->setEnabled(false);
    u.Btn_parasave->setEnabled(false);
}

void TFrm_pz_post::collectFields()
{
    Ui::TFrm_pz_post& u = *m_ui;
    // Copies every control into m_row under its column name. Text is trimmed except the two
    // passwords; multi-line fields are stored with CR LF.
    auto set = [this](const char* c, const QVariant& v) { m_row[QString::fromLatin1(c)] = v; };
    set("codepage", u.CB_codepage->currentData().toInt());
    set("usercodepage", u.E_usercodepage->text().trimmed());
    set("URLchk", u.E_URLchk->text().trimmed());
    set("URLpost", u.E_URLpost->text().trimmed());
    set("URLreply", u.E_URLreply->text().trimmed());
    set("replyfield", u.E_replyfield->text().trimmed());
    set("isreply", u.C_isreply->isChecked());
    set("isubb", u.C_isubb->isChecked());
    set("iscrlf", u.C_iscrlf->isChecked());
    set("Len_t_s", u.E_Len_t_s->value());
    set("Len_t_l", u.E_Len_t_l->value());
    set("Len_c_s", u.E_Len_c_s->value());
    set("len_c_l", u.E_len_c_l->value());
    set("iscut", u.C_iscut->isChecked());
    set("ptitle", u.E_ptitle->text().trimmed());
    set("pcontent", u.E_pcontent->text().trimmed());
    set("puser", u.E_puser->text().trimmed());
    set("ppsw", u.E_ppsw->text().trimmed());
    set("psurl", u.E_psurl->text().trimmed());
    set("pfiles", u.E_pfiles->text().trimmed());
    set("userlist", toColumn(u.M_userlist->toPlainText()).trimmed());
    set("accountmod", u.C_accountmod->isChecked());
    set("transmod", transmod());
    set("TransLang",
        TransLangJson(u.CB_slang->currentData().toString(), u.CB_dlang->currentData().toString()));
    set("TransParas", CleanTransParas(u.M_TransParas->toPlainText()));
    set("URLfile", u.E_URLfile->text().trimmed());
    set("FTP", u.C_FTP->isChecked());
    set("FTPpasv", u.CB_FTPpasv->currentIndex());
    set("FTPserver", StripFtpSchemes(u.E_FTPserver->text()).trimmed());
    set("FTPport", ParsePort(u.E_FTPport->text(), 21).value_or(21));
    set("FTPuser", u.E_FTPuser->text().trimmed());
    set("FTPpsw", u.E_FTPpsw->text());
    set("pathfile", u.E_pathfile->text().trimmed());
    set("ftpdelay", u.E_ftpdelay->value());
    set("ftpisproxy", u.CB_ftpisproxy->currentIndex());
    set("ftpproxyurl", u.E_ftpproxyurl->text().trimmed());
    set("ftpproxyport", ParsePort(u.E_ftpproxyport->text(), 80).value_or(80));
    set("ftpproxyuser", u.E_ftpproxyuser->text().trimmed());
    set("ftpproxypwd", u.E_ftpproxypwd->text());
    set("isloginpost", u.C_isloginpost->isChecked());
    set("postaddurl", u.E_postaddurl->text().trimmed());
    set("postcookies", toColumn(u.M_postcookies->toPlainText()).trimmed());
    set("postreferer", firstLine(u.E_postreferer->text()));
    set("postokcode", firstLine(u.E_postokcode->text()));
    // These four settings share the one "configs" column; WritePostConfigs is given its stored
    // text together with the new values.
    PostConfigs configs;
    configs.filesubpath = u.E_filesubpath->text();
    configs.syncookies = u.C_syncookies->isChecked();
    // Secret parameter names split on commas, semicolons and whitespace: "pwd; token ,key" gives
    // pwd, token and key; loadRule shows them joined with ", ".
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    configs.secretparas = u.E_secretparas->text().split(separators, Qt::SkipEmptyParts);
    configs.cleanhtml = u.C_cleanhtml->isChecked();
    set("configs", WritePostConfigs(m_row.value(QStringLiteral("configs")).toString(), configs));
}

bool TFrm_pz_post::fail(QWidget* field, const QString& message)
{
    // m_checking keeps the message box's focus change from running the focus-out checks again.
    m_checking = true;
    MessageBox::information(this, message);
    // Walks up from the field to the tab page that holds it and shows that page before focusing
    // the field.
    for (QWidget* w = field; w && w != this; w = w->parentWidget())
        if (m_ui->PC_main->indexOf(w) >= 0)
            m_ui->PC_main->setCurrentWidget(w);
    field->setFocus();
    m_checking = false;
    // Always false, so callers can return fail(...) directly.
    return false;
}

bool TFrm_pz_post::checkNameField(QLineEdit* field)
{
    if (!HasForbiddenParamFieldChar(field->text()))
        return true;
    // The field goes back to what the rule holds.
    field->setText(m_row.value(field->objectName().mid(2)).toString());
    return fail(field, QString::fromUtf8(kParamFieldCharsText));
}

bool TFrm_pz_post::checkUserCodepage()
{
    // Only the "用户自定义..." entry needs a custom code page; then it must be a number that
    // CodePageAvailable accepts.
    if (m_ui->CB_codepage->currentData().toInt() != 1)
        return true;
    bool ok = false;
    const int cp = m_ui->E_usercodepage->text().trimmed().toInt(&ok);
    if (!ok)
        return fail(m_ui->E_usercodepage, QStringLiteral("自定义CodePage应填写数字"));
    if (!CodePageAvailable(cp))
        return fail(m_ui->E_usercodepage, QStringLiteral("无效的编码值(codepage)"));
    return true;
}

bool TFrm_pz_post::eventFilter(QObject* watched, QEvent* event)
{
    // Focus-out checks are skipped while loading, while a failure is being reported, and when no
    // rule is loaded.
    if (event->type() == QEvent::FocusOut && !m_loading && !m_checking && m_id > 0) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A menu or a message box taking the focus is not the user leaving the field.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            if (watched == m_ui->E_usercodepage) {
                bool ok = false;
                m_ui->E_usercodepage->text().trimmed().toInt(&ok);
                // A hidden custom code page field is not checked, so a leftover entry does not
                // block leaving it.
                if (m_ui->E_usercodepage->isVisible() && !ok)
                    fail(m_ui->E_usercodepage, QStringLiteral("自定义CodePage应填写数字"));
            } else if (auto* e = qobject_cast<QLineEdit*>(watched)) {
                checkNameField(e);
            }
        }
    }
    // The event is always passed on; the filter only watches.
    return QDialog::eventFilter(watched, event);
}

void TFrm_pz_post::Btn_paraexportClick()
{
    // Missing cells export as empty strings; the text is fixed when the window opens, and the flag
    // the window passes is ignored.
    QList<ParamRow> rows;
    const QTableWidget* g = m_ui->SG_para;
    for (int r = 0; r < g->rowCount(); ++r)
        rows.append({g->item(r, 0) ? g->item(r, 0)->text() : QString(),
            g->item(r, 1) ? g->item(r, 1)->text() : QString()});
    const QString text = ParamRowsToText(rows);
    TFrm_ruletext window(this, RuleTextMode::ParamExport, [text](bool) { return text; });
    ExecModal(window);
}

void TFrm_pz_post::Btn_paraimportClick()
{
    TFrm_ruletext window(this, RuleTextMode::ParamImport);
    // Imported rows are appended after the existing ones, nothing is replaced; the grid is then
    // marked changed.
    window.setImporter([this](const QString& text) {
        QTableWidget* g = m_ui->SG_para;
        for (const ParamRow& row : ParamTextToRows(text)) {
            const int r = g->rowCount();
            g->insertRow(r);
            g->setItem(r, 0, new QTableWidgetItem(row.first));
            g->setItem(r, 1, new QTableWidgetItem(row.second));
        }
        paramsModified();
        return true;
    });
    ExecModal(window);
}

bool TFrm_pz_post::saveParams()
{
    // With no rule loaded there is nothing to save, which counts as success.
    if (m_id <= 0)
        return true;
    Ui::TFrm_pz_post& u = *m_ui;
    QList<PostParam> params;
    for (int r = 0; r < u.SG_para->rowCount(); ++r) {
        const QTableWidgetItem* name = u.SG_para->item(r, 0);
        const QTableWidgetItem* value = u.SG_para->item(r, 1);
        // Names are trimmed, values kept as typed, since values are submitted as they stand.
        params.append({name ? name->text().trimmed() : QString(), value ? value->text() : QString()});
    }
    const GridFault fault = CheckPostParams(params,
        {u.E_ptitle->text().trimmed(), u.E_pcontent->text().trimmed(), u.E_puser->text().trimmed(),
            u.E_ppsw->text().trimmed(), u.E_pfiles->text().trimmed(), u.E_psurl->text().trimmed()});
    // fault.row counts from 1, with 0 meaning no fault; row 3 selects grid row 2 after the
    // message.
    if (fault.row > 0) {
        fail(u.SG_para, fault.message);
        u.SG_para->setCurrentCell(fault.row - 1, fault.column);
        return false;
    }
    // Names and values go to two separate columns.
    m_row[QStringLiteral("paralist")] = PostParamNames(params);
    m_row[QStringLiteral("paralistvalue")] = PostParamValues(params);
    u.Btn_parasave->setEnabled(false);
    modified();
    return true;
}

bool TFrm_pz_post::finishRule()
{
    if (m_id <= 0)
        return true;
    Ui::TFrm_pz_post& u = *m_ui;
    // Neither button enabled means no user edit since loading or the last save, so leaving the
    // rule writes nothing.
    if (!u.Btn_apply->isEnabled() && !u.Btn_parasave->isEnabled())
        return true; // nothing changed: the row stays exactly as stored
    // Every check runs before collectFields, so a failed check leaves m_row as it was.
    std::initializer_list<QLineEdit*> names
        = {u.E_ptitle, u.E_pcontent, u.E_puser, u.E_ppsw, u.E_psurl, u.E_pfiles, u.E_replyfield};
    for (QLineEdit* e : names)
        if (!checkNameField(e))
            return false;
    if (!checkUserCodepage())
        return false;
    if (!ParsePort(u.E_FTPport->text(), 21))
        return fail(u.E_FTPport, QString::fromUtf8(kFtpPortText));
    // The proxy port is only required when a proxy is selected.
    if (u.CB_ftpisproxy->currentIndex() > 0 && !ParsePort(u.E_ftpproxyport->text(), 80))
        return fail(u.E_ftpproxyport, QString::fromUtf8(kProxyPortText));
    if (u.Btn_parasave->isEnabled() && !saveParams())
        return false;
    collectFields();
    if (!SavePostColumns(m_dm, m_id, m_row)) {
        ReportDatabaseUnusable(this);
        return false;
    }
    // Shows the TransParas text as CleanTransParas stored it, under m_loading so the refresh does
    // not mark the rule changed again.
    const bool was = m_loading;
    m_loading = true;
    u.M_TransParas->setPlainText(toEdit(m_row.value(QStringLiteral("TransParas")).toString()));
    m_loading = was;
    return true;
}

void TFrm_pz_post::Btn_newClick()
{
    m_tree->newMember();
}

bool TFrm_pz_post::saveServices()
{
    // Services are only checked and written after one of their fields was edited.
    if (!m_servicesDirty)
        return true;
    Ui::TFrm_pz_post& u = *m_ui;
    for (QLineEdit* e : {u.E_googleurl, u.E_youdaourl})
        if (!IsServiceAddress(e->text()))
            return fail(e, QStringLiteral("翻译服务地址应填写http或https网址"));
    TranslationSettings services;
    services.setGoogleUrl(u.E_googleurl->text().trimmed());
    services.setYoudaoUrl(u.E_youdaourl->text().trimmed());
    // A blank keyfrom is not passed, so TranslationSettings keeps its own value for it.
    if (!u.E_youdaokeyfrom->text().trimmed().isEmpty())
        services.setYoudaoKeyfrom(u.E_youdaokeyfrom->text().trimmed());
    const QString ini = m_dm.programDir() + QStringLiteral("Quorvix.ini");
    // The ini is written first and then applied, so what is applied is what was saved.
    WriteTranslationIni(ini, services);
    ApplyTranslationIni(ini);
    m_servicesDirty = false;
    return true;
}

void TFrm_pz_post::Btn_applyClick()
{
    // The services go first; when they fail, the rule is not saved either. "应用" is disabled
    // afterwards even when finishRule had nothing to write, since an edited service address also
    // enables it.
    if (!saveServices() || !finishRule())
        return;
    m_ui->Btn_apply->setEnabled(false);
}

void TFrm_pz_post::Btn_okClick()
{
    // The dialog only closes when both the services and the rule were saved.
    if (!saveServices() || !finishRule())
        return;
    m_ui->Btn_apply->setEnabled(false);
    accept();
}

void TFrm_pz_post::Btn_cancelClick()
{
    // Closes without writing pending changes; done still stores the layout and the selected rule.
    reject();
}

// Runs for every way the dialog closes, so the layout and the last selected rule are remembered
// for the next opening through recpost.
void TFrm_pz_post::done(int result)
{
    storeLayout();
    if (m_id > 0) {
        SaveRememberedSelection(m_dm, CatalogueKind::Post, m_id);
        BaseSettings().recpost = m_id;
    }
    QDialog::done(result);
}

void TFrm_pz_post::storeLayout()
{
    IniFile ini(m_dm.programDir() + QStringLiteral("Quorvix.ini"));
    ini.writeInteger(QStringLiteral("show"), QStringLiteral("postWidth"), width());
    ini.writeInteger(QStringLiteral("show"), QStringLiteral("postHeight"), height());
    // Stored as "left,right", which init reads back into the splitter.
    const QList<int> sizes = m_ui->SP_main->sizes();
    if (sizes.size() == 2)
        ini.writeString(QStringLiteral("show"), QStringLiteral("postSplit"),
            QString::number(sizes[0]) + QLatin1Char(',') + QString::number(sizes[1]));
}

void TFrm_pz_post::Btn_testcpClick()
{
    bool ok = false;
    // Only reports whether the entered code page is usable; the field and the row are not changed.
    const int cp = m_ui->E_usercodepage->text().trimmed().toInt(&ok);
    MessageBox::information(this,
        ok && CodePageAvailable(cp) ? QStringLiteral("编码值(codepage)可用")
                                    : QStringLiteral("无效的编码值(codepage)"));
}

void TFrm_pz_post::Btn_cookiesClick()
{
    const QString url = m_ui->E_postaddurl->text().trimmed();
    if (url.isEmpty() || url == QStringLiteral("http://")) {
        MessageBox::information(this, QStringLiteral("请填写正确登录网址"));
        return;
    }
    // No result means the browser window was cancelled; new cookies replace the text and mark the
    // rule changed through textChanged.
    if (const auto cookies = BrowseCookies(this, url, QStringLiteral("post")))
        m_ui->M_postcookies->setPlainText(*cookies);
}

void TFrm_pz_post::Btn_ftptestClick()
{
    Ui::TFrm_pz_post& u = *m_ui;
    // A second click while a test runs only requests cancellation; the button is restored when the
    // thread finishes.
    if (m_ftpThread) {
        m_ftpCancel->store(true);
        u.L_ftptest->setText(QStringLiteral("正在取消…"));
        return;
    }
    // The test uses the ports as typed now, not the saved row, and stops on an unusable port the
    // same way saving does.
    const auto port = ParsePort(u.E_FTPport->text(), 21);
    if (!port) {
        fail(u.E_FTPport, QString::fromUtf8(kFtpPortText));
        return;
    }
    const auto proxyPort = ParsePort(u.E_ftpproxyport->text(), 80);
    if (u.CB_ftpisproxy->currentIndex() > 0 && !proxyPort) {
        fail(u.E_ftpproxyport, QString::fromUtf8(kProxyPortText));
        return;
    }
    FtpWorkerSettings cfg;
    cfg.Host = StripFtpSchemes(u.E_FTPserver->text()).trimmed();
    cfg.Port = *port;
    cfg.Username = u.E_FTPuser->text().trimmed();
    cfg.Password = u.E_FTPpsw->text();
    // "自动" connects passively first, as the upload worker does.
    cfg.Passive = u.CB_FTPpasv->currentIndex() != 0;
    cfg.FTPpath = u.E_pathfile->text();
    cfg.ReadTimeout = 15000;
    cfg.isproxy = u.CB_ftpisproxy->currentIndex();
    cfg.proxyurl = u.E_ftpproxyurl->text().trimmed();
    cfg.proxyport = proxyPort.value_or(80);
    cfg.proxyuser = u.E_ftpproxyuser->text().trimmed();
    cfg.proxypwd = u.E_ftpproxypwd->text();

    // The cancel flag and the result are shared between the worker and the finished handler, and
    // m_ftpCancel lets a second click or the destructor reach the flag.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<FtpTestResult>();
    m_ftpCancel = cancel;
    m_ftpThread = QThread::create([cfg, cancel, result] { *result = TestFtpLogin(cfg, cancel.get()); });
    u.L_ftptest->setText(QStringLiteral("正在连接 ") + cfg.Host + QStringLiteral("…"));
    u.Btn_ftptest->setText(QStringLiteral("取消测试"));
    // Runs on the window's thread once the worker ends; the thread object is released later and
    // the member cleared so a new test can start.
    connect(m_ftpThread, &QThread::finished, this, [this, result] {
        m_ftpThread->deleteLater();
        m_ftpThread = nullptr;
        m_ui->Btn_ftptest->setText(QStringLiteral("测试连接"));
        QString message;
        if (result->ok) {
            message = QStringLiteral("FTP连接成功，上传路径中有 %1 项").arg(result->entries.size());
            m_ui->L_ftptest->setText(message);
            // At most ten names are listed, with "…" when there are more: 25 entries shows the
            // count 25, ten names and "…".
            const QStringList shown = result->entries.mid(0, 10);
            if (!shown.isEmpty())
                message += QStringLiteral("：\n") + shown.join(QLatin1Char('\n'))
                    + (result->entries.size() > shown.size() ? QStringLiteral("\n…") : QString());
        } else {
            message = result->error;
            m_ui->L_ftptest->setText(message);
        }
        MessageBox::information(this, message);
        // Signals the outcome after the user has seen the message.
        emit ftpTestFinished(result->ok);
    });
    m_ftpThread->start();
}

} // namespace qx
