/*
 * Edits one collection rule inside the shared rule-editor window. The base reads the selected
 * rule's row into m_row, showRow spreads it over the tabs, collectRow and the named-block helpers
 * fold edits back, and writeRow stores it. Data items, pages and tidy groups are each kept as
 * named blocks inside several columns of m_row. One of each is on screen at a time, tracked by
 * m_curItem, m_curPage and m_curGroup with its own dirty flag, and leaveItem, leavePage and
 * leaveGroup store it before another is shown. m_loading mutes the change handlers while code
 * fills controls. Rules whose collecting fields were edited gather in m_changedRules so that
 * accepting can offer to delete articles collected under the old text.
 */
#include "ui/frm_pz_cj.h"
#include "ui/frm_trial.h"

#include "core/catalogue.h"
#include "core/cjrule.h"
#include "core/datamodule.h"
#include "core/loaders.h"
#include "tags/listcounters.h"
#include "tags/rulepatterns.h"
#include "text/codepages.h"
#include "text/lines.h"
#include "ui/catalogtree.h"
#include "ui/frm_ruletext.h"
#include "ui/frm_wizard.h"
#include "ui/messagebox.h"
#include "ui/modaldriver.h"
#include "ui/ruleeditor.h"
#include "ui/ruletestui.h"
#include "ui/tagedit.h"
#include "ui_frm_pz_cj.h"

#include <QFocusEvent>
#include <QFontDatabase>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

#include <algorithm>
#include <limits>

namespace qx {
namespace {

// The columns keep CR LF line breaks. Every join of names or rule lines written back into m_row
// uses this, and toColumn converts edit text to it.
const QString kCrLf = QStringLiteral("\r\n");
// The fixed item that carries the article address. updateItemOptions gives it no rule of its own,
// and fillPageLists never offers it for a page.
const QString kLinkItem = QStringLiteral("文章网址");
// The page name showRow gives a rule whose pagesname column is empty, so that each rule has a page
// to collect on.
const QString kFirstPage = QStringLiteral("内容页");

// One drop-down entry. `cp` becomes the item data of CB_charset and is the number collectRow
// stores. The entry with value 1 is the user-defined one: updateCharsetState shows the code-page
// field and its test button only while it is chosen.
struct CodePageEntry {
    const char* name;
    int cp;
};

// The "网页编码" list: what the user reads and the code page stored in `charset`.
const CodePageEntry kCodePages[] = {
    {"自动识别", 0},
    {"UTF-8", 65001},
    {"简体中文 (GBK)", 936},
    {"简体中文 (GB2312)", 20936},
    {"简体中文 (GB18030)", 54936},
    {"简体中文 (HZ)", 52936},
    {"简体中文 (ISO-2022)", 50227},
    {"简体中文 (MAC)", 10008},
    {"繁体中文 (BIG5)", 950},
    {"繁体中文 (MAC)", 10002},
    {"泰语 (WINDOWS)", 874},
    {"泰语 (MAC)", 10021},
    {"日语 (SHIFT-JIS)", 932},
    {"日语 (ISO-2022-JP)", 50222},
    {"日语 (EUC-JP)", 20932},
    {"日语 (MAC)", 10001},
    {"朝鲜语", 949},
    {"朝鲜语 WANSUNG", 20949},
    {"朝鲜语 (ISO-2022-KR)", 50225},
    {"朝鲜语 (EUC-KR)", 51949},
    {"朝鲜语 (JOHAB)", 1361},
    {"朝鲜语 (MAC)", 10003},
    {"俄语 (DOS)", 866},
    {"俄语 (WINDOWS)", 1251},
    {"俄语 (KOI8-R)", 20866},
    {"俄语 (KOI8-U)", 21866},
    {"俄语 (ISO-8859-5)", 28595},
    {"俄语 (MAC)", 10007},
    {"西欧字符 (WINDOWS)", 1252},
    {"西欧字符 (ISO-8859-1)", 28591},
    {"西欧字符 (MAC)", 10000},
    {"西欧字符 (IA5)", 20105},
    {"中欧字符 (WINDOWS)", 1250},
    {"中欧字符 (ISO-8859-2)", 28592},
    {"中欧字符 (MAC)", 10029},
    {"拉丁语 3 (ISO-8859-3)", 28593},
    {"拉丁语 9 (ISO-8859-15)", 28605},
    {"波罗的海字符 (WINDOWS)", 1257},
    {"波罗的海字符 (ISO-8859-4)", 28594},
    {"阿拉伯字符 (ASMO 708)", 708},
    {"阿拉伯字符 (DOS)", 720},
    {"阿拉伯字符 (WINDOWS)", 1256},
    {"阿拉伯字符 (ISO-8859-6)", 28596},
    {"阿拉伯字符 (MAC)", 10004},
    {"希腊字符 (DOS)", 869},
    {"希腊字符 (WINDOWS)", 1253},
    {"希腊字符 (ISO-8859-7)", 28597},
    {"希腊字符 (MAC)", 10006},
    {"希伯来字符 (DOS)", 862},
    {"希伯来字符 (WINDOWS)", 1255},
    {"希伯来字符 (ISO-8859-8)", 28598},
    {"希伯来字符 (ISO-8859-8-I)", 38598},
    {"希伯来字符 (MAC)", 10005},
    {"土耳其字符 (WINDOWS)", 1254},
    {"土耳其字符 (ISO-8859-9)", 28599},
    {"土耳其字符 (MAC)", 10081},
    {"爱沙尼亚语 (ISO-8859-13)", 28603},
    {"越南字符 (WINDOWS)", 1258},
    {"罗马尼亚语 (MAC)", 10010},
    {"乌克兰语 (MAC)", 10017},
    {"冰岛语 (MAC)", 10079},
    {"克罗地亚语 (MAC)", 10082},
    {"德语 (IA5)", 20106},
    {"瑞典语 (IA5)", 20107},
    {"挪威语 (IA5)", 20108},
    {"US-ASCII", 20127},
    {"T.61", 20261},
    {"ISO-6937", 20269},
    {"ISCII 梵文", 57002},
    {"ISCII 孟加拉语", 57003},
    {"ISCII 泰米尔语", 57004},
    {"ISCII 泰卢固语", 57005},
    {"ISCII 阿萨姆语", 57006},
    {"ISCII 奥里雅语", 57007},
    {"ISCII 卡纳达语", 57008},
    {"ISCII 马拉雅拉姆语", 57009},
    {"ISCII 古吉拉特语", 57010},
    {"ISCII 旁遮普语", 57011},
    {"UTF-7", 65000},
    {"UTF-16", 1200},
    {"UTF-16 (BIG-ENDIAN)", 1201},
    {"用户自定义...", 1},
};

// A marker menu entry. `once` refuses a second copy; a data entry asks for
// an item in the input window; a "不包含" entry has no action of its own.
enum class EntryKind { Plain, DataItem, Nothing };
// The marker text is inserted at the cursor of the field. DataItem entries have an empty marker
// because chooseDataMarker builds one. An empty marker never reaches the field, since insertMarker
// returns on it.
struct MarkerEntry {
    const char* caption;
    const char* marker;
    bool once;
    EntryKind kind = EntryKind::Plain;
};
// `button` and `widget` are object names that setupMarkerMenus looks up with findChild. A pair
// where either is not found gets no menu. `field` also names the menu object, "menu_" plus field,
// which markerMenu finds.
struct MarkerField {
    const char* field; // column name, or "itemrule"
    const char* button;
    const char* widget;
    QList<MarkerEntry> entries;
};

// `once` is false because <%var%> is the one marker the notes allow to repeat within a rule.
const MarkerEntry kVar = {"变量标记", "<%var%>", false};
const MarkerEntry kNotContain = {"不包含", "", false, EntryKind::Nothing};

// Built afresh on each call, and read only by setupMarkerMenus. In the multi-line rule fields each
// extracting marker may appear once. In the single-line address templates (the E_ widgets) a
// marker may be inserted again.
QList<MarkerField> markerFields()
{
    return {
        {"RLlist", "TB_RLlist", "M_RLlist", {{"区域标记", "<%content%>", true}, kVar, kNotContain}},
        {"RLlisttitle", "TB_RLlisttitle", "M_RLlisttitle",
            {{"文章地址", "<%fileid%>", true}, {"文章标题", "<%title%>", true},
                {"缩略图", "<%litpic%>", true}, {"附加信息1", "<%itemdata1%>", true},
                {"附加信息2", "<%itemdata2%>", true}, {"附加信息3", "<%itemdata3%>", true}, kVar,
                kNotContain}},
        {"Urlfile", "TB_Urlfile", "E_Urlfile",
            {{"文章地址", "<%fileid%>", false}, {"附加信息1", "<%itemdata1%>", false},
                {"附加信息2", "<%itemdata2%>", false}, {"附加信息3", "<%itemdata3%>", false}}},
        {"itemrule", "TB_itemrule", "M_itemrule", {{"项目内容", "<%content%>", true}, kVar, kNotContain}},
        {"pagesrule", "TB_pagesrule", "M_pagesrule",
            {{"页面地址", "<%fileid%>", true}, {"辅助地址1", "<%itemdata1%>", true},
                {"辅助地址2", "<%itemdata2%>", true}, {"辅助地址3", "<%itemdata3%>", true}, kVar,
                kNotContain}},
        {"pagesurl", "TB_pagesurl", "E_pagesurl",
            {{"页面地址", "<%fileid%>", false}, {"辅助地址1", "<%itemdata1%>", false},
                {"辅助地址2", "<%itemdata2%>", false}, {"辅助地址3", "<%itemdata3%>", false},
                {"文章网址", "<[文章网址]>", false}, {"文章标题", "<[标题]>", false},
                {"缩略图", "<[缩略图]>", false}, {"列表附加信息1", "<[附加信息1]>", false},
                {"列表附加信息2", "<[附加信息2]>", false}, {"列表附加信息3", "<[附加信息3]>", false}}},
        {"RLpage", "TB_RLpage", "M_RLpage", {{"区域标记", "<%content%>", true}, kVar, kNotContain}},
        {"RLpageurl", "TB_RLpageurl", "M_RLpageurl", {{"分页地址", "<%fileid%>", true}, kVar, kNotContain}},
        {"URLpage", "TB_URLpage", "E_URLpage",
            {{"分页地址", "<%fileid%>", false}, {"数据项", "", false, EntryKind::DataItem}}},
        {"subpageRL2", "TB_subpageRL2", "E_subpageRL2", {{"分页地址", "<%fileid%>", true}}},
        {"subpageurl2", "TB_subpageurl2", "E_subpageurl2",
            {{"分页地址", "<%fileid%>", false}, {"分页增量", "<%step%>", false},
                {"数据项", "", false, EntryKind::DataItem}}},
    };
}

// Appended to the text of every help topic whose `rule` is set. The two leading line breaks leave
// a blank line after the topic's own text.
const QString kMarkerNotes = QStringLiteral("\r\n\r\n标记使用说明：\r\n"
                                            "1. 标记之间不能紧挨在一起，中间至少要有一个其他字符；\r\n"
                                            "2. 标记代表任意长度的一段字符；\r\n"
                                            "3. <%var%> 代表被略过的部分，其他标记代表要取出的部分；\r\n"
                                            "4. 除 <%var%> 外，同一条规则中任何标记都不能出现两次。");

// `button` is an object name. A topic whose button is not found in the form is skipped by
// setupHelp.
struct HelpTopic {
    const char* button;
    const char* title;
    const char* text;
    bool rule; // ends with the notes on markers
};

const HelpTopic kHelpTopics[] = {
    {"H_Urllist", "帮助：列表页面设置-列表网址",
        "必填。每行一个列表网址，每次运行依次使用其中一个。\r\n"
        "也可以填写本机文件路径（盘符开头，斜杠或反斜杠分隔），这时读取本地文件。\r\n"
        "“添加自动列表”把网址中计数的部分换成步进标记：可以有多个步进标记，由第一个的循环标志决定列表是否循环"
        "，"
        "loop 永远循环，noloop 到结束编号为止；起始和结束编号保留前导零；起始大于结束时倒数；步长为正数；"
        "当前编号在起始和结束之间。也可以换成一个子循环标记：它总是循环，步进标记每走一步它前进一次，单独使用"
        "时"
        "相当于步进标记。",
        false},
    {"H_RLlist", "帮助：列表页面设置-列表区域规则",
        "可选。用 <%content%> 圈出列表页中要分析的那一部分，缩小分析范围。", true},
    {"H_RLlisttitle", "帮助：列表页面设置-列表分析规则",
        "必填。从列表区域中取出每一条文章：<%fileid%> 为文章地址（必须有，只能有一个，不能紧挨其他标记），"
        "<%itemdata1%> 到 <%itemdata3%> 为辅助地址，用法相同；<%title%> 为标题，<%litpic%> 为缩略图。\r\n"
        "没有 <%title%> 时必须设置数据项“标题”；设置了“标题”数据项时以它为准，不用列表标题。",
        true},
    {"H_Urlfile", "帮助：列表页面设置-文章完整网址",
        "可选。用 <%fileid%> 和 <%itemdata1%> 到 <%itemdata3%> 合成文章的完整网址；留空时直接使用取出的地址。"
        "相对地址以列表页网址为基准补全；也可以是本机路径。",
        true},
    {"H_sp1", "帮助：数据分页-采集方式",
        "采集方式的分页在文章查重之后进行：第一页以外的每一页都用数据项规则单独分析，各部分以 #-0-# 连接；"
        "取不到的分页不会使文章失败。\r\n“所属采集页”为分页所在的采集页；“最大分页数”防止无限翻页；"
        "分页区域规则可选，用 <%content%>；分页分析规则必填，用 <%fileid%>；分页网址合成可选，用 <%fileid%>，"
        "可以引用所属采集页及以上各页的数据项（一项有多个值时按位置对应），相对地址以第一页为基准。",
        true},
    {"H_sp2", "帮助：数据分页-逻辑方式",
        "逻辑方式按规则合成分页网址：“当前网址分解”从所属采集页的网址中取出 "
        "<%fileid%>；起始编号、结束编号和步长"
        "必填（起始可以大于结束，步长为正数，编号位数按所写的计，结束编号是估计的上限）；分页网址合成必须含有"
        " "
        "<%fileid%> 和 "
        "<%step%>，可以引用数据项。\r\n分页特征码（必填）和它的有效页/无效页类型，以及尾页特征码"
        "（可选）和它的类型，决定哪些取到的页面算数、何时停止翻页。",
        true},
    {"H_zl", "帮助：数据整理",
        "整理组用来对数据项再加工。一个数据项关联一个整理组，多个数据项可以共用一个整理组。\r\n"
        "组内规则从上到下依次执行，每条都作用于前一条的结果；保存时去掉重复的规则。整理组可以导入、导出。"
        "编辑后请保存。单元格的“…”按钮打开编辑窗。整理组过多会降低采集速度。",
        false},
    {"H_down", "帮助：文件下载",
        "勾选“启用下载”后，按“下载文件扩展名”、“动态下载Url”（或其特征部分）以及数据项的“包含文件”和“作为文件"
        "网址”"
        "选项下载文件；下载在数据项采集之后进行。“文件网址HTML属性名”是保存文件地址的属性名。\r\n"
        "把 thunder://、flashget://、qqdl:// 列为动态下载Url时，也下载这些特殊链接。",
        false},
    {"H_login", "帮助：采集配置-登陆设置",
        "“网站Cookies信息”保存登录后的Cookies，留空时使用系统浏览器的Cookies。\r\n"
        "“登录获取Cookies”在网站浏览窗中打开登录网址：在其中登录，等Cookies显示出来后再关闭窗口。",
        false},
    {"H_items", "帮助：数据项",
        "数据项是从文章页面中取出的各项内容。除标题和缩略图外，数据项在分页之后处理，顺序为：分析、解码、整理"
        "、"
        "解码、网址修正、伪原创、关键词检查、敏感词检查、截取。\r\n"
        "匹配多条：多个结果以 #-0-# 连接，发布时去掉，除非整理组替换了它；字符解码：解开 "
        "%XX、%uXXXX、\\uXXXX、"
        "&#xXXXX; 和 &#NNNN; 形式及命名实体；作为文件网址：多个地址以 #-0-# "
        "连接，发布时变为换行；文件以所属页面为 "
        "Referer 下载，除非勾选“文件无referer”；截取按字符计，0 为不截取；规则中没有 <%content%> "
        "时，规则本身就是该项的"
        "固定值。",
        true},
    {"H_pages", "帮助：采集页面",
        "采集页是一篇文章的各级页面，通常只有一级。不在任何采集页中的数据项既不采集也不发布。\r\n"
        "各级页面从上到下访问：第一级的网址就是文章网址，下一级的网址由本页的下级页面网址规则和网址合成得出。"
        "采集页只能从最后一个开始删除。测试时网址合成中的列表标记不起作用。",
        true},
    {"H_urlattr", "帮助：基本设置-HTML有效网址属性名",
        "必填。值为网址的HTML属性名，每行一个，如 href、src；这些网址会被补全为绝对地址。", false},
    {"H_ljxzlw", "帮助：基本设置-网址修正例外",
        "可选。链接中含有其中任一文字（不分大小写，如 mailto:）时不做修正；只作用于属性中的链接，"
        "不作用于缩略图、文件网址等单独的网址。",
        false},
};

// Highlights the span a check complains about. For a plain-text edit the cursor is placed at
// `start` and then moved to start+length while keeping the anchor, which selects the span. Widgets
// of any other type are left untouched.
void selectIn(QWidget* field, int start, int length)
{
    if (auto* m = qobject_cast<QPlainTextEdit*>(field)) {
        QTextCursor c = m->textCursor();
        c.setPosition(start);
        c.setPosition(start + length, QTextCursor::KeepAnchor);
        m->setTextCursor(c);
    } else if (auto* e = qobject_cast<QLineEdit*>(field)) {
        e->setSelection(start, length);
    }
}

// Any widget other than the two edit types gives an empty string, so a marker check on such a
// widget finds nothing to complain about.
QString fieldText(const QWidget* field)
{
    if (auto* m = qobject_cast<const QPlainTextEdit*>(field))
        return m->toPlainText();
    if (auto* e = qobject_cast<const QLineEdit*>(field))
        return e->text();
    return {};
}

// Line breaks of the rule fields are CR LF in the columns; the edit shows LF.
QString toColumn(const QString& text)
{
    // CR LF is first collapsed to LF so that breaks already in column form do not end up doubled.
    // For example "a\r\nb\nc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
    QString t = text;
    t.replace(kCrLf, QStringLiteral("\n"));
    t.replace(QLatin1Char('\n'), kCrLf);
    return t;
}

// The memo receives LF breaks. setPlainText is skipped when the text is already equal, so an
// unchanged memo keeps its cursor and undo history and its textChanged handlers stay quiet.
void setMemo(QPlainTextEdit* m, const QString& text)
{
    QString t = text;
    t.replace(kCrLf, QStringLiteral("\n"));
    if (m->toPlainText() != t)
        m->setPlainText(t);
}

} // namespace

TFrm_pz_cj* TFrm_pz_cj::create(DataModule& dm, QWidget* parent)
{
    auto* w = new TFrm_pz_cj(dm, parent);
    // init runs only after construction has finished, and its result goes to EditorIfReady
    // together with the new window.
    return EditorIfReady(w, w->init(), parent);
}

TFrm_pz_cj::TFrm_pz_cj(DataModule& dm, QWidget* parent)
    : RuleEditorWindow(dm, parent)
    , m_ui(std::make_unique<Ui::TFrm_pz_cj>())
{
    m_ui->setupUi(this);
    // The base gets the tree host, splitter, name label, tab widget and the four buttons it drives
    // itself. Everything set up below is specific to collection rules.
    setParts({.kind = CatalogueKind::Cj,
        .layoutKey = QStringLiteral("cj"),
        .treeHost = m_ui->P_tree,
        .splitter = m_ui->SP_main,
        .treeWidth = 220,
        .name = m_ui->L_name,
        .tabs = m_ui->PC_main,
        .newRule = m_ui->Btn_new,
        .ok = m_ui->Btn_ok,
        .cancel = m_ui->Btn_cancel,
        .apply = m_ui->Btn_apply});
    // The controls are filled before connectChanges wires the change handlers. That way adding the
    // code pages and presets to their drop-downs does not count as an edit.
    setupControls();
    setupMarkerMenus();
    setupHelp();
    connectChanges();
    connect(m_ui->Btn_trial, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_trialClick);
}

void TFrm_pz_cj::Btn_trialClick()
{
    // m_id of 0 or less means no rule is selected in the tree.
    if (m_id <= 0) {
        MessageBox::information(this, QStringLiteral("请先选择一个采集规则"));
        return;
    }
    // The trial reads the rule from the database: what is on screen first.
    if (!finishWindow() || !finishRule())
        return;
    // The window's edits are now in the database, so apply has nothing left to write.
    applyButton()->setEnabled(false);
    // The trial window gets the rule id and the name on screen. It is shown without blocking this
    // editor.
    TFrm_trial::forCollectionRule(m_dm, m_id, m_ui->L_name->text(), this)->show();
}

TFrm_pz_cj::~TFrm_pz_cj() = default;

bool TFrm_pz_cj::init()
{
    connect(m_tree, &CatalogueTree::memberAdded, this, [this](int id) {
        // A brand-new rule gets the attribute names nearly every site needs,
        // so that it can be applied before the user has filled everything in.
        if (id == m_id && m_ui->M_urlattr->toPlainText().trimmed().isEmpty()
            && m_row.value(QStringLiteral("Urllist")).toString().isEmpty()) {
            m_ui->M_urlattr->setPlainText(QStringLiteral("href\nsrc"));
            // Marks the window modified, so that apply writes the defaults like a user edit.
            modified();
        }
    });
    return RuleEditorWindow::init();
}

// --- controls ------------------------------------------------------------------

void TFrm_pz_cj::setupControls()
{
    Ui::TFrm_pz_cj& u = *m_ui;
    // The item data is the code page. showRow finds the entry by this number, and collectRow
    // stores it.
    for (const CodePageEntry& e : kCodePages)
        u.CB_charset->addItem(QString::fromUtf8(e.name), e.cp);
    u.CB_charset->setMaxVisibleItems(20);
    for (const QString& p : TidyPresetNames())
        u.CB_preset->addItem(p);
    // With no entry current, the placeholder shows, and picking any preset emits activated.
    u.CB_preset->setCurrentIndex(-1);
    u.CB_preset->setPlaceholderText(QStringLiteral("添加预置规则"));

    // Rule and address fields use the system's fixed-width font, so that markers and pasted page
    // source line up.
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QWidget* w : std::initializer_list<QWidget*>{u.M_Urllist, u.M_RLlist, u.M_RLlisttitle, u.E_Urlfile,
             u.M_itemrule, u.M_pagesrule, u.E_pagesurl, u.M_RLpage, u.M_RLpageurl, u.E_URLpage,
             u.E_subpageRL2, u.E_subpageurl2, u.E_subpagecode, u.E_subpageendcode, u.SG_zl, u.M_urlattr,
             u.M_ljxzlw, u.M_filetype, u.M_filedownurl, u.M_filedownsign, u.M_lgcookies, u.E_URLlogin})
        w->setFont(mono);

    // Start and end accept any string of digits, including none. The step must start with 1-9 and
    // allows up to 10 digits, so a value like 9999999999 can be typed. collectRow clamps it to the
    // 32-bit maximum of 2147483647.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), this);
    u.E_subpagestart->setValidator(digits);
    u.E_subpageend->setValidator(digits);
    u.E_subpagestep->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[1-9]\\d{0,9}")), this));
    u.SG_zl->horizontalHeader()->setStretchLastSection(true);
    // The find column and the last (replace) column share the width. Word wrap is off so that each
    // rule stays on one grid line.
    u.SG_zl->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    u.SG_zl->setWordWrap(false);
    u.PC_main->setCurrentIndex(0);
    u.PC_subpage->setCurrentIndex(0);

    // The general tester opens without reference to the rule on screen.
    connect(u.TB_test, &QToolButton::clicked, this, [this] { OpenRegexTester(this); });
    // Each test button passes its kind to runRuleTest. The tidy test works on the grid as shown,
    // and every other kind stores the rule first.
    const std::pair<QToolButton*, RuleTestKind> tests[] = {
        {u.TT_RLlist, RuleTestKind::ListArea},
        {u.TT_RLlisttitle, RuleTestKind::ListAnalysis},
        {u.TT_Urlfile, RuleTestKind::ListAddresses},
        {u.TT_itemrule, RuleTestKind::DataItem},
        {u.TT_pagesrule, RuleTestKind::NextPageRule},
        {u.TT_pagesurl, RuleTestKind::NextPageAddress},
        {u.TT_RLpage, RuleTestKind::PaginationArea},
        {u.TT_RLpageurl, RuleTestKind::PaginationLinks},
        {u.TT_URLpage, RuleTestKind::PaginationAddresses},
        {u.TT_subpageRL2, RuleTestKind::AddressDecomposition},
        {u.TT_subpageurl2, RuleTestKind::LogicPreview},
        {u.TT_zl, RuleTestKind::TidyGroup},
    };
    for (const auto& [button, kind] : tests)
        connect(button, &QToolButton::clicked, this, [this, kind] { runRuleTest(kind); });

    connect(u.Btn_testcp, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_testcpClick);
    connect(u.Btn_login, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_loginClick);
    connect(u.Btn_autolist, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_autolistClick);
    connect(u.Btn_wizard, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_wizardClick);
    connect(u.Btn_additem, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_additemClick);
    connect(u.Btn_delitem, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_delitemClick);
    connect(u.Btn_itemsave, &QPushButton::clicked, this, &TFrm_pz_cj::saveItem);
    connect(u.Btn_addpage, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_addpageClick);
    connect(u.Btn_delpage, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_delpageClick);
    connect(u.Btn_pagesave, &QPushButton::clicked, this, &TFrm_pz_cj::savePage);
    connect(u.Btn_itemin, &QToolButton::clicked, this, [this] { movePageItem(true); });
    connect(u.Btn_itemout, &QToolButton::clicked, this, [this] { movePageItem(false); });
    connect(u.Btn_zladd, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_zladdClick);
    connect(u.Btn_zldel, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_zldelClick);
    connect(u.Btn_zlcopy, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_zlcopyClick);
    connect(u.Btn_zlsave, &QPushButton::clicked, this, &TFrm_pz_cj::saveGroup);
    connect(u.Btn_zlexport, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_zlexportClick);
    connect(u.Btn_zlimport, &QPushButton::clicked, this, &TFrm_pz_cj::Btn_zlimportClick);
    connect(u.CB_preset, &QComboBox::activated, this, [this](int index) {
        // The preset's rows are added to the grid, then the drop-down is reset with its signals
        // blocked. The placeholder returns, and the same preset can be chosen again.
        addPresetRows(m_ui->CB_preset->itemText(index));
        const QSignalBlocker quiet(m_ui->CB_preset);
        m_ui->CB_preset->setCurrentIndex(-1);
    });
    connect(u.Btn_zlruleadd, &QPushButton::clicked, this, [this] {
        QTableWidget* g = m_ui->SG_zl;
        // Both cells get items so that saveGroup and editCell find them. The empty find cell makes
        // saveGroup refuse until the user fills it in.
        g->insertRow(g->rowCount());
        g->setItem(g->rowCount() - 1, 0, new QTableWidgetItem);
        g->setItem(g->rowCount() - 1, 1, new QTableWidgetItem);
        g->setCurrentCell(g->rowCount() - 1, 0);
    });
    connect(u.Btn_zlruledel, &QPushButton::clicked, this, [this] {
        if (m_ui->SG_zl->currentRow() >= 0) {
            m_ui->SG_zl->removeRow(m_ui->SG_zl->currentRow());
            // Removing a row is marked dirty here because the grid's change handler reacts only to
            // edits of a cell.
            m_groupDirty = true;
            modified();
        }
    });
    // Swaps the current row with its neighbour by taking the items out of both rows, so no item is
    // deleted on the way. Row 0 moved up gives to = -1, and the last row moved down gives to =
    // rowCount; both return without change.
    auto moveRow = [this](int delta) {
        QTableWidget* g = m_ui->SG_zl;
        const int r = g->currentRow();
        const int to = r + delta;
        if (r < 0 || to < 0 || to >= g->rowCount())
            return;
        for (int c = 0; c < 2; ++c) {
            QTableWidgetItem* a = g->takeItem(r, c);
            QTableWidgetItem* b = g->takeItem(to, c);
            g->setItem(r, c, b);
            g->setItem(to, c, a);
        }
        g->setCurrentCell(to, g->currentColumn());
        m_groupDirty = true;
        modified();
    };
    connect(u.Btn_zlup, &QPushButton::clicked, this, [moveRow] { moveRow(-1); });
    connect(u.Btn_zldown, &QPushButton::clicked, this, [moveRow] { moveRow(1); });
    // Column 0 opens the editor in find mode and any other column in replace mode. A cancelled
    // editor returns no value and leaves the cell alone. A missing cell item is created before the
    // text is set.
    auto editCell = [this](int row, int column) {
        QTableWidget* g = m_ui->SG_zl;
        if (row < 0 || column < 0)
            return;
        QTableWidgetItem* cell = g->item(row, column);
        const auto text = EditRuleText(this, column == 0 ? TextEditMode::TidyFind : TextEditMode::TidyReplace,
            cell ? cell->text() : QString());
        if (!text)
            return;
        if (!cell)
            g->setItem(row, column, cell = new QTableWidgetItem);
        cell->setText(*text);
    };
    connect(u.Btn_zlcell, &QToolButton::clicked, this,
        [this, editCell] { editCell(m_ui->SG_zl->currentRow(), m_ui->SG_zl->currentColumn()); });
    connect(u.SG_zl, &QTableWidget::cellDoubleClicked, this, editCell);
    // Typing or F2 edits a cell in place. Double-click is connected to editCell, which opens the
    // larger editor.
    u.SG_zl->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // Jumps to the tidy tab and selects the group named in the item's drop-down. The selection
    // goes through LB_zl's change handler, which stores the previously shown group first; if that
    // store fails, the old group stays.
    connect(u.Btn_gozl, &QToolButton::clicked, this, [this] {
        const QString group = m_ui->CB_zlgroup->currentText().trimmed();
        m_ui->PC_main->setCurrentWidget(m_ui->Tab_zl);
        const auto found = m_ui->LB_zl->findItems(group, Qt::MatchExactly);
        if (!found.isEmpty())
            m_ui->LB_zl->setCurrentItem(found.first());
    });

    // The same pattern serves items, pages and groups. Changes made while loading are ignored. If
    // storing the one being left fails, the previous entry is selected again with signals blocked,
    // so this handler does not run a second time. A null current entry shows empty controls.
    connect(u.LB_items, &QListWidget::currentItemChanged, this,
        [this](QListWidgetItem* current, QListWidgetItem* previous) {
            if (m_loading)
                return;
            if (previous && !leaveItem()) {
                const QSignalBlocker quiet(m_ui->LB_items);
                m_ui->LB_items->setCurrentItem(previous);
                return;
            }
            showItem(current ? current->text() : QString());
        });
    connect(u.LB_pages, &QListWidget::currentItemChanged, this,
        [this](QListWidgetItem* current, QListWidgetItem* previous) {
            if (m_loading)
                return;
            if (previous && !leavePage()) {
                const QSignalBlocker quiet(m_ui->LB_pages);
                m_ui->LB_pages->setCurrentItem(previous);
                return;
            }
            showPage(current ? current->text() : QString());
        });
    connect(u.LB_zl, &QListWidget::currentItemChanged, this,
        [this](QListWidgetItem* current, QListWidgetItem* previous) {
            if (m_loading)
                return;
            if (previous && !leaveGroup()) {
                const QSignalBlocker quiet(m_ui->LB_zl);
                m_ui->LB_zl->setCurrentItem(previous);
                return;
            }
            showGroup(current ? current->text() : QString());
        });

    // Option rules of a data item: a file address excludes "包含文件" and "伪原创".
    connect(u.C_isurl, &QCheckBox::toggled, this, [this](bool on) {
        // Turning the file-address option off leaves the other boxes as they are.
        // updateItemOptions then enables or disables the extension and split fields to match.
        if (on) {
            m_ui->C_isdown->setChecked(false);
            m_ui->C_isfake->setChecked(false);
        }
        updateItemOptions();
    });
    connect(u.C_isdown, &QCheckBox::toggled, this, [this](bool on) {
        // Checking either box clears the file-address box. That toggles C_isurl off, and its own
        // handler refreshes the item options.
        if (on)
            m_ui->C_isurl->setChecked(false);
    });
    connect(u.C_isfake, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_ui->C_isurl->setChecked(false);
    });
    connect(u.E_itemname, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Any forbidden character clears the whole name rather than just the character typed.
        if (HasForbiddenNameChar(text)) {
            m_ui->E_itemname->clear();
            MessageBox::information(this, QString::fromUtf8(kItemNameCharsText));
        }
    });
    connect(u.E_pagename, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (HasForbiddenNameChar(text)) {
            m_ui->E_pagename->clear();
            MessageBox::information(this, QString::fromUtf8(kPageNameCharsText));
        }
    });
    connect(u.E_extname, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (HasForbiddenExtChar(text)) {
            m_ui->E_extname->clear();
            MessageBox::information(this, ExtCharsText());
        }
    });
    connect(u.E_extname, &QLineEdit::editingFinished, this, [this] {
        // The extension is stored without dots as soon as the user leaves the field. The
        // missing-page question is postponed (storeItem(false)), so leaving a half-finished item
        // is not refused.
        if (m_loading || m_checking || m_curItem.isEmpty())
            return;
        QString t = m_ui->E_extname->text();
        m_ui->E_extname->setText(t.remove(QLatin1Char('.')));
        storeItem(false);
    });
    // Leaving a start or end field with text that is not a number, an empty field included, resets
    // it to "1". For example "" fails toLongLong and becomes "1".
    auto numberOnLeave = [this](QLineEdit* e) {
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            bool ok = false;
            e->text().toLongLong(&ok);
            if (!ok && !m_loading) {
                e->setText(QStringLiteral("1"));
                MessageBox::information(this, QStringLiteral("此处必须填写数字"));
            }
        });
    };
    numberOnLeave(u.E_subpagestart);
    numberOnLeave(u.E_subpageend);

    // When every match is taken, the count limit has no meaning and is disabled.
    connect(u.C_getall, &QCheckBox::toggled, u.E_getnum, &QWidget::setDisabled);
    connect(u.CB_charset, &QComboBox::currentIndexChanged, this, [this] { updateCharsetState(); });
    // The two pagination modes exclude each other, but both may be off, which collectRow stores as
    // subpageflag 0.
    connect(u.C_sp1, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_ui->C_sp2->setChecked(false);
        updateSubpageState();
    });
    connect(u.C_sp2, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_ui->C_sp1->setChecked(false);
        updateSubpageState();
    });
    connect(u.CB_spfrompage1, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        // The owner-page drop-downs on both pagination tabs show the same page. Signals on the
        // other one are blocked so the two do not echo each other's change.
        const QSignalBlocker quiet(m_ui->CB_spfrompage2);
        m_ui->CB_spfrompage2->setCurrentText(t);
    });
    connect(u.CB_spfrompage2, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        const QSignalBlocker quiet(m_ui->CB_spfrompage1);
        m_ui->CB_spfrompage1->setCurrentText(t);
    });

    // Focus-out in these fields reaches eventFilter, which checks and tidies them through
    // checkLeavingField.
    for (QWidget* w : std::initializer_list<QWidget*>{u.M_urlattr, u.M_ljxzlw, u.M_filetype, u.M_filedownurl,
             u.M_filedownsign, u.M_Urllist, u.M_RLlist, u.M_RLlisttitle, u.M_RLpage, u.M_RLpageurl,
             u.M_itemrule, u.M_pagesrule, u.E_pagesurl})
        w->installEventFilter(this);
}

void TFrm_pz_cj::setupMarkerMenus()
{
    for (const MarkerField& f : markerFields()) {
        // Buttons and fields are found by object name. A field without a button in the form simply
        // gets no menu.
        auto* button = findChild<QToolButton*>(QString::fromLatin1(f.button));
        auto* field = findChild<QWidget*>(QString::fromLatin1(f.widget));
        if (!button || !field)
            continue;
        auto* menu = new QMenu(button);
        menu->setObjectName(QStringLiteral("menu_") + QString::fromLatin1(f.field));
        // Only the logic-mode address template passes true to chooseDataMarker.
        const bool logic = QString::fromLatin1(f.field) == QStringLiteral("subpageurl2");
        for (const MarkerEntry& e : f.entries) {
            QAction* a = menu->addAction(QString::fromUtf8(e.caption));
            const QString marker = QString::fromUtf8(e.marker);
            switch (e.kind) {
            case EntryKind::Plain:
                connect(a, &QAction::triggered, this,
                    [this, field, marker, once = e.once] { insertMarker(field, marker, once); });
                break;
            case EntryKind::DataItem:
                connect(a, &QAction::triggered, this, [this, field, logic] {
                    // Cancelling the choice returns an empty string, and nothing is inserted.
                    const QString m = chooseDataMarker(logic);
                    if (!m.isEmpty())
                        insertMarker(field, m, false);
                });
                break;
            case EntryKind::Nothing:
                // A "不包含" entry appears in the menu but does nothing when chosen.
                break;
            }
        }
        button->setMenu(menu);
    }
}

// Returns null for a field that got no menu, found by the name setupMarkerMenus gave it.
QMenu* TFrm_pz_cj::markerMenu(const QString& field) const
{
    return findChild<QMenu*>(QStringLiteral("menu_") + field);
}

void TFrm_pz_cj::setupHelp()
{
    for (const HelpTopic& t : kHelpTopics) {
        auto* b = findChild<QToolButton*>(QString::fromLatin1(t.button));
        if (!b)
            continue;
        const QString title = QString::fromUtf8(t.title);
        // Topics marked `rule` end with the marker notes.
        const QString text = QString::fromUtf8(t.text) + (t.rule ? kMarkerNotes : QString());
        connect(b, &QToolButton::clicked, this, [title, text] { ShowHelp(title, text); });
    }
}

void TFrm_pz_cj::connectChanges()
{
    Ui::TFrm_pz_cj& u = *m_ui;
    // Every handler calls modified(). The others also raise a flag, but only for edits made while
    // m_loading is off.
    auto changed = [this] { modified(); };
    auto ruleChanged = [this] {
        // Records the rule for dropStaleArticles only when a rule is selected.
        if (!m_loading && m_id > 0)
            m_changedRules.insert(m_id);
        modified();
    };
    auto itemChanged = [this] {
        if (!m_loading)
            m_itemDirty = true;
        modified();
    };
    auto pageChanged = [this] {
        if (!m_loading)
            m_pageDirty = true;
        modified();
    };
    auto groupChanged = [this] {
        if (!m_loading)
            m_groupDirty = true;
        modified();
    };
    // Fields connected to ruleChanged change what gets collected, so the rule is recorded. Fields
    // connected to `changed` only enable saving.
    for (QPlainTextEdit* m : {u.M_urlattr, u.M_ljxzlw, u.M_Urllist, u.M_RLlist, u.M_RLlisttitle, u.M_RLpage,
             u.M_RLpageurl, u.M_filetype, u.M_filedownurl, u.M_filedownsign})
        connect(m, &QPlainTextEdit::textChanged, this, ruleChanged);
    connect(u.M_lgcookies, &QPlainTextEdit::textChanged, this, changed);
    for (QLineEdit* e : {u.E_Urlfile, u.E_usercodepage, u.E_URLpage, u.E_subpageRL2, u.E_subpageurl2,
             u.E_subpagestart, u.E_subpageend, u.E_subpagecode, u.E_subpageendcode, u.E_URLlogin})
        connect(e, &QLineEdit::textChanged, this, changed);
    connect(u.E_subpagestep, &QLineEdit::textChanged, this, ruleChanged);
    for (QSpinBox* s : {u.E_len_t, u.E_lentl, u.E_getnum, u.E_accessdelay})
        connect(s, &QSpinBox::valueChanged, this, changed);
    connect(u.E_subpagemax, &QSpinBox::valueChanged, this, ruleChanged);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{u.C_getall, u.C_Compresspage,
             u.C_usegetpost, u.C_cachecontrol, u.C_isurlencode, u.C_usessl, u.C_listnorefer, u.C_sp1, u.C_sp2,
             u.R_codevalid0, u.R_codevalid1, u.R_endcodevalid0, u.R_endcodevalid1, u.C_syncookies})
        connect(b, &QAbstractButton::toggled, this, changed);
    for (QAbstractButton* b :
        std::initializer_list<QAbstractButton*>{u.R_sort0, u.R_sort1, u.R_sort2, u.C_down})
        connect(b, &QAbstractButton::toggled, this, ruleChanged);
    connect(u.CB_charset, &QComboBox::currentIndexChanged, this, ruleChanged);
    connect(u.CB_spfrompage1, &QComboBox::currentTextChanged, this, changed);
    connect(u.CB_spfrompage2, &QComboBox::currentTextChanged, this, changed);

    // The item rule field feeds both the item's dirty flag and, below, the changed-rule set.
    connect(u.E_itemname, &QLineEdit::textChanged, this, itemChanged);
    connect(u.M_itemrule, &QPlainTextEdit::textChanged, this, itemChanged);
    // Articles collected by an item rule or a next-page rule no longer fit a changed one either.
    connect(u.M_itemrule, &QPlainTextEdit::textChanged, this, ruleChanged);
    // The next-page rule and address are connected twice, to ruleChanged here and to pageChanged
    // below.
    connect(u.M_pagesrule, &QPlainTextEdit::textChanged, this, ruleChanged);
    connect(u.E_pagesurl, &QLineEdit::textChanged, this, ruleChanged);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{u.C_isglobal, u.C_isdown, u.C_isurl,
             u.C_isfake, u.C_issp, u.C_istrim, u.C_isnonull, u.C_isdecode, u.C_noreferer})
        connect(b, &QAbstractButton::toggled, this, itemChanged);
    for (QLineEdit* e : {u.E_extname, u.E_splitcode})
        connect(e, &QLineEdit::textChanged, this, itemChanged);
    connect(u.E_cutlen, &QSpinBox::valueChanged, this, itemChanged);
    // Choosing another tidy group is an edit of the item, stored in its option block.
    connect(u.CB_zlgroup, &QComboBox::currentIndexChanged, this, itemChanged);

    connect(u.E_pagename, &QLineEdit::textChanged, this, pageChanged);
    connect(u.M_pagesrule, &QPlainTextEdit::textChanged, this, pageChanged);
    connect(u.E_pagesurl, &QLineEdit::textChanged, this, pageChanged);

    connect(u.E_zlname, &QLineEdit::textChanged, this, groupChanged);
    // Fires for each cell whose text changes, whether the user or editCell changed it.
    connect(u.SG_zl, &QTableWidget::itemChanged, this, groupChanged);
}

void TFrm_pz_cj::updateSubpageState()
{
    Ui::TFrm_pz_cj& u = *m_ui;
    // The flag is 0 with neither box, 1 for the collecting mode and 2 for the logic mode. With
    // flag 1, every control on the logic tab except its own check box and help button is disabled,
    // and flag 2 does the reverse; with 0 both tabs stay enabled.
    const int flag = u.C_sp1->isChecked() ? 1 : u.C_sp2->isChecked() ? 2 : 0;
    for (QWidget* w : u.Tab_sp1->findChildren<QWidget*>())
        if (w != u.C_sp1 && w != u.H_sp1)
            w->setEnabled(flag != 2);
    for (QWidget* w : u.Tab_sp2->findChildren<QWidget*>())
        if (w != u.C_sp2 && w != u.H_sp2)
            w->setEnabled(flag != 1);
}

void TFrm_pz_cj::updateCharsetState()
{
    // The entry with data 1 is the user-defined one. Only it shows the code-page field and its
    // test button.
    const bool user = m_ui->CB_charset->currentData().toInt() == 1;
    m_ui->L_usercodepage->setVisible(user);
    m_ui->E_usercodepage->setVisible(user);
    m_ui->Btn_testcp->setVisible(user);
}

// --- loading and saving ---------------------------------------------------------

void TFrm_pz_cj::clearShown()
{
    // Forgets the shown item, page and group and clears their flags, so nothing from the previous
    // rule is stored into the next one.
    m_curItem.clear();
    m_curPage.clear();
    m_curGroup.clear();
    m_itemDirty = m_pageDirty = m_groupDirty = m_pageCheckDue = false;
}

bool TFrm_pz_cj::readRow(int id, QVariantMap& row)
{
    // Reads the collection-rule columns of rule `id` into `row` through ReadCjColumns.
    return ReadCjColumns(m_dm, id, row);
}

// Each entry ties a column to a control and a conversion. ShowBoundColumns and CollectBoundColumns
// both read this list, so a column added here is shown and collected alike. Columns that need
// their own handling, such as charset, sort, pagination flags and configs, are not listed.
ColumnBindings TFrm_pz_cj::bindings() const
{
    const Ui::TFrm_pz_cj& u = *m_ui;
    return {
        {"urlattr", u.M_urlattr, Bound::Memo},
        {"ljxzlw", u.M_ljxzlw, Bound::Lines},
        {"len_t", u.E_len_t, Bound::Number},
        {"lentl", u.E_lentl, Bound::Number},
        {"getnum", u.E_getnum, Bound::Number},
        {"getall", u.C_getall, Bound::Check},
        {"accessdelay", u.E_accessdelay, Bound::Number},
        {"usercodepage", u.E_usercodepage, Bound::Trimmed},
        {"Compresspage", u.C_Compresspage, Bound::Check},
        {"usegetpost", u.C_usegetpost, Bound::Check},
        {"cachecontrol", u.C_cachecontrol, Bound::Check},
        {"isurlencode", u.C_isurlencode, Bound::Check},
        {"usessl", u.C_usessl, Bound::Check},
        {"listnorefer", u.C_listnorefer, Bound::Check},
        {"Urllist", u.M_Urllist, Bound::MemoTrimmed},
        {"RLlist", u.M_RLlist, Bound::MemoTrimmed},
        {"RLlisttitle", u.M_RLlisttitle, Bound::MemoTrimmed},
        {"Urlfile", u.E_Urlfile, Bound::FirstLine},
        {"subpagemax", u.E_subpagemax, Bound::Number},
        {"RLpage", u.M_RLpage, Bound::MemoTrimmed},
        {"RLpageurl", u.M_RLpageurl, Bound::MemoTrimmed},
        {"URLpage", u.E_URLpage, Bound::FirstLine},
        {"subpageRL2", u.E_subpageRL2, Bound::FirstLine},
        {"subpageurl2", u.E_subpageurl2, Bound::FirstLine},
        {"subpagestart", u.E_subpagestart, Bound::Trimmed},
        {"subpageend", u.E_subpageend, Bound::Trimmed},
        {"subpagecode", u.E_subpagecode, Bound::Trimmed},
        {"subpageendcode", u.E_subpageendcode, Bound::Trimmed},
        {"down", u.C_down, Bound::Check},
        {"filetype", u.M_filetype, Bound::Memo},
        {"filedownurl", u.M_filedownurl, Bound::Memo},
        {"filedownsign", u.M_filedownsign, Bound::Memo},
        {"URLlogin", u.E_URLlogin, Bound::FirstLine},
        {"lgcookies", u.M_lgcookies, Bound::Memo},
    };
}

void TFrm_pz_cj::showRow()
{
    Ui::TFrm_pz_cj& u = *m_ui;
    // The fields are read from a copy, so writes into m_row below do not change the values the
    // controls take.
    const QVariantMap row = m_row;
    m_curItem.clear();
    m_curPage.clear();
    m_curGroup.clear();
    // Same reset as clearShown: the previous rule's item, page and group must not be stored into
    // this one.
    m_itemDirty = m_pageDirty = m_groupDirty = m_pageCheckDue = false;
    auto text = [&row](const char* c) { return row.value(QString::fromLatin1(c)).toString(); };
    auto integer = [&row](const char* c) { return row.value(QString::fromLatin1(c)).toLongLong(); };
    ShowBoundColumns(bindings(), row);

    // Set directly, because C_getall's toggled signal does not fire when its state is already as
    // loaded.
    u.E_getnum->setDisabled(u.C_getall->isChecked());
    const int charset = static_cast<int>(integer("charset"));
    int index = u.CB_charset->findData(charset);
    if (index < 0) {
        // A code page outside the list keeps its number rather than being replaced on the next save.
        u.CB_charset->addItem(QStringLiteral("CodePage ") + QString::number(charset), charset);
        index = u.CB_charset->count() - 1;
    }
    u.CB_charset->setCurrentIndex(index);
    // Called explicitly, since setting the index emits no change when it is already current.
    updateCharsetState();
    // A sort of 2 or 1 checks its radio button; any other value checks R_sort0.
    const int sort = static_cast<int>(integer("sort"));
    (sort == 2 ? u.R_sort2 : sort == 1 ? u.R_sort1 : u.R_sort0)->setChecked(true);

    // Values other than 1 and 2 leave both pagination modes off.
    const int flag = static_cast<int>(integer("subpageflag"));
    u.C_sp1->setChecked(flag == 1);
    u.C_sp2->setChecked(flag == 2);
    // An out-of-range step is shown clamped: 0 shows as 1, and 5000000000 shows as 2147483647.
    const qlonglong step = integer("subpagestep");
    u.E_subpagestep->setText(
        QString::number(std::clamp<qlonglong>(step, 1, std::numeric_limits<int>::max())));
    (integer("spcodevalid") == 0 ? u.R_codevalid0 : u.R_codevalid1)->setChecked(true);
    (integer("spendcodevalid") == 1 ? u.R_endcodevalid1 : u.R_endcodevalid0)->setChecked(true);
    // Any spcodevalid other than 0 shows as type 1, and any spendcodevalid other than 1 shows as
    // type 0. The tab states then follow the check boxes just set.
    updateSubpageState();

    if (text("URLlogin").size() < 8) {
        // A login address is proposed from the first list address.
        const QStringList lines = SplitLines(text("Urllist"));
        QString first = lines.isEmpty() ? QString() : lines.first().trimmed();
        const QString address = NextListAddress(first);
        if (address.size() > 8)
            u.E_URLlogin->setText(address);
    }
    // configs is JSON text. Text that is invalid or not an object leaves cookie synchronisation
    // off.
    const auto configs = QJsonDocument::fromJson(text("configs").toUtf8());
    u.C_syncookies->setChecked(
        configs.isObject() && configs.object().value(QStringLiteral("syncookies")).toBool());

    // A rule always has the four fixed items and at least one page.
    if (SplitLines(text("pagesname")).isEmpty())
        m_row[QStringLiteral("pagesname")] = kFirstPage;
    // The items go first; fillItems may add the fixed ones, which writeItemNames records. The
    // pages follow, because their available list subtracts the items already on a page, and the
    // owner-page drop-downs need the page names.
    fillItems();
    writeItemNames();
    fillGroups();
    fillPages();
    fillSpfrompage();
    // An owner page that no longer exists gives -1, which leaves both drop-downs empty.
    const int from = u.CB_spfrompage1->findText(text("spfrompage").trimmed());
    u.CB_spfrompage1->setCurrentIndex(from);
    u.CB_spfrompage2->setCurrentIndex(from);
}

void TFrm_pz_cj::collectRow()
{
    Ui::TFrm_pz_cj& u = *m_ui;
    // The bound columns are collected first. The values below override or add the columns handled
    // by hand.
    CollectBoundColumns(bindings(), m_row);
    // The radio and check groups map back to the numbers showRow reads: sort 0 to 2, and
    // subpageflag 0, 1 or 2.
    auto set = [this](const char* c, const QVariant& v) { m_row[QString::fromLatin1(c)] = v; };
    set("charset", u.CB_charset->currentData().toInt());
    set("sort", u.R_sort2->isChecked() ? 2 : u.R_sort1->isChecked() ? 1 : 0);
    set("subpageflag", u.C_sp1->isChecked() ? 1 : u.C_sp2->isChecked() ? 2 : 0);
    set("spfrompage", u.CB_spfrompage1->currentText().trimmed());
    // The stages read the step as a 32-bit number; a larger one would read as 0.
    const qlonglong step = u.E_subpagestep->text().toLongLong();
    set("subpagestep", std::clamp<qlonglong>(step, 1, std::numeric_limits<int>::max()));
    set("spcodevalid", u.R_codevalid1->isChecked() ? 1 : 0);
    set("spendcodevalid", u.R_endcodevalid1->isChecked() ? 1 : 0);
    set("configs",
        ConfigsWithSyncookies(
            m_row.value(QStringLiteral("configs")).toString(), u.C_syncookies->isChecked()));
}

// Names the item, page or group that a failing field belongs to, using its current name. Fields of
// the rule itself give an empty string.
QString TFrm_pz_cj::objectOf(const QWidget* field) const
{
    const Ui::TFrm_pz_cj& u = *m_ui;
    QString object;
    if (field == u.E_itemname || field == u.M_itemrule || field == u.E_extname || field == u.E_splitcode)
        object = QStringLiteral("数据项“") + m_curItem + QStringLiteral("”");
    else if (field == u.E_pagename || field == u.M_pagesrule || field == u.E_pagesurl)
        object = QStringLiteral("采集页“") + m_curPage + QStringLiteral("”");
    else if (field == u.E_zlname || field == u.SG_zl)
        object = QStringLiteral("整理组“") + m_curGroup + QStringLiteral("”");
    return object;
}

bool TFrm_pz_cj::fail(QWidget* field, const QString& message, int start, int length)
{
    // The base reports the message. `start` of -1 selects nothing, which is what callers without a
    // position pass.
    RuleEditorWindow::fail(field, message);
    if (start >= 0)
        selectIn(field, start, length);
    return false;
}

// Returns false only when a check failed, with the field focused and, for markers, the faulty span
// selected. `out` receives the tidied text that is written back into the field.
bool TFrm_pz_cj::checkLeavingField(QWidget* field)
{
    Ui::TFrm_pz_cj& u = *m_ui;
    QString out;
    QString message;
    // These checks return an error message, empty when the text is acceptable, and the tidied text
    // in `out`.
    if (field == u.M_urlattr)
        message = CheckUrlattr(u.M_urlattr->toPlainText(), out);
    else if (field == u.M_filetype)
        message = CheckFiletype(u.M_filetype->toPlainText(), out);
    else if (field == u.M_filedownsign)
        message = CheckFiledownsign(u.M_filedownsign->toPlainText(), u.C_down->isChecked(), out);
    else if (field == u.M_filedownurl || field == u.M_ljxzlw)
        out = CleanLines(fieldText(field)).join(kCrLf);
    else if (field == u.M_Urllist || field == u.M_RLlist || field == u.M_RLlisttitle || field == u.M_RLpage
        || field == u.M_RLpageurl) {
        // X is the 1-based position of the faulty marker and Y its length, so X = 5, Y = 7 selects
        // characters 4 to 10 of the field. X of 0 means no fault.
        const TPosMsg pm = CheckMarkerUse(fieldText(field), 0);
        if (pm.X > 0)
            return fail(field, QStringLiteral("规则标记使用错误，请修改"), pm.X - 1, pm.Y);
        out = fieldText(field).trimmed();
    } else if (field == u.M_itemrule || field == u.M_pagesrule || field == u.E_pagesurl) {
        // The item and page rule fields are checked but never rewritten, and they return before
        // the write-back below.
        const TPosMsg pm = CheckMarkerUse(fieldText(field), 0);
        if (pm.X > 0)
            return fail(field, QStringLiteral("数据项采集规则标记使用错误，请修改"), pm.X - 1, pm.Y);
        // Leaving the rule stores the item; whether a page collects it is
        // asked when the item is saved or the rule stored, not in mid-edit.
        if (field == u.M_itemrule)
            return m_itemDirty ? storeItem(false) : true;
        return true;
    } else {
        return true;
    }
    if (!message.isEmpty())
        return fail(field, message);
    if (auto* m = qobject_cast<QPlainTextEdit*>(field)) {
        const bool was = m_loading;
        // The tidied text is set while m_loading is on, so the textChanged handlers neither mark
        // the rule changed nor enable saving.
        m_loading = true; // tidying is not an edit
        setMemo(m, out);
        m_loading = was;
    }
    // Only these four columns are written into m_row here; the others reach it through collectRow.
    // mid(2) strips the "M_" prefix, so "M_urlattr" becomes the column "urlattr".
    if (field == u.M_urlattr || field == u.M_filetype || field == u.M_filedownsign
        || field == u.M_filedownurl)
        m_row[field->objectName().mid(2)] = out;
    return true;
}

bool TFrm_pz_cj::eventFilter(QObject* watched, QEvent* event)
{
    // Focus lost while loading, during a check, or with no rule selected is ignored.
    if (event->type() == QEvent::FocusOut && !m_loading && !m_checking && m_id > 0) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A menu or a message box taking the focus is not the user leaving the field.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            checkLeavingField(qobject_cast<QWidget*>(watched));
    }
    // The event is always passed on, so the field loses focus normally whatever the check found.
    return QDialog::eventFilter(watched, event);
}

bool TFrm_pz_cj::checkRule()
{
    Ui::TFrm_pz_cj& u = *m_ui;
    // The fields are checked in this fixed order, and the first failure stops. Only after all pass
    // are the shown item, page and group stored.
    for (QWidget* field :
        std::initializer_list<QWidget*>{u.M_filetype, u.M_urlattr, u.M_filedownurl, u.M_filedownsign,
            u.M_ljxzlw, u.M_Urllist, u.M_RLlist, u.M_RLlisttitle, u.M_RLpage, u.M_RLpageurl})
        if (!checkLeavingField(field))
            return false;
    return leaveItem() && leavePage() && leaveGroup();
}

bool TFrm_pz_cj::writeRow()
{
    SaveCjColumns(m_dm, m_id, m_row); // a failed write is not reported separately
    return true;
}

bool TFrm_pz_cj::okChecks()
{
    // The page structure is checked on the columns already in m_row, which checkRule and the store
    // methods have brought up to date.
    const QString fault = CheckPageStructure(m_row.value(QStringLiteral("pagesname")).toString(),
        m_row.value(QStringLiteral("pagesitem")).toString(),
        m_row.value(QStringLiteral("pagesrule")).toString(),
        m_row.value(QStringLiteral("pagesurl")).toString());
    if (fault.isEmpty())
        return true;
    // The level's own message says which page to mend.
    return fail(m_ui->LB_pages, QStringLiteral("采集页尚未设置或设置错误\n") + fault);
}

void TFrm_pz_cj::accepting()
{
    // Runs when the window is accepted, so the question about stale articles comes only once the
    // edits are kept.
    dropStaleArticles();
}

void TFrm_pz_cj::closing()
{
    // Test windows opened from this editor are closed together with it.
    CloseRuleTestWindows();
}

void TFrm_pz_cj::dropStaleArticles()
{
    // Only the plans that collect with a changed rule hold articles that no
    // longer fit it, and the user decides whether they go.
    QList<int> plans;
    QStringList names;
    for (const int rule : std::as_const(m_changedRules)) {
        // The plans and their names are gathered for every changed rule, so one question covers
        // all of them.
        for (const auto& [id, name] : PlansUsingCjRule(m_dm, rule)) {
            plans << id;
            names << name;
        }
    }
    const int count = CountUnpublishedArticles(m_dm, plans);
    // When the plans hold no unpublished articles, no question is asked.
    if (count == 0)
        return;
    if (MessageBox::ask(this,
            QStringLiteral("采集规则已修改，使用它的方案“") + names.join(QStringLiteral("”、“"))
                + QStringLiteral("”中有%1篇尚未发布的文章是按修改前的规则采集的。是否删除这些文章？")
                      .arg(count)))
        DeleteUnpublishedArticles(m_dm, plans);
    // Cleared whether or not the user chose to delete, so the same rules are not asked about
    // again.
    m_changedRules.clear();
}

// --- data items -------------------------------------------------------------------

QStringList TFrm_pz_cj::itemNames() const
{
    // The order is that of the list, which writeItemNames stores as userparaname.
    QStringList out;
    for (int i = 0; i < m_ui->LB_items->count(); ++i)
        out << m_ui->LB_items->item(i)->text();
    return out;
}

void TFrm_pz_cj::fillItems()
{
    // Each fixed item that is missing is inserted at the front in the order of kFixedItems. For
    // example, "A" with all fixed items missing becomes F1, F2, …, A. A fixed item already present
    // keeps its place while the insertion point still advances. removeDuplicates keeps the first
    // copy of each name.
    QStringList names = CleanLines(m_row.value(QStringLiteral("userparaname")).toString());
    int at = 0;
    for (const char* fixed : kFixedItems) {
        const QString f = QString::fromUtf8(fixed);
        if (!names.contains(f))
            names.insert(at, f);
        ++at;
    }
    names.removeDuplicates();
    const bool was = m_loading;
    m_loading = true;
    m_ui->LB_items->clear();
    for (const QString& n : names) {
        auto* it = new QListWidgetItem(n, m_ui->LB_items);
        // The check box marks an item for Btn_delitemClick. It has no effect on collecting.
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Unchecked);
    }
    // The row is selected while m_loading is on, so the change handler stores nothing. showItem
    // then fills the controls explicitly.
    m_ui->LB_items->setCurrentRow(0);
    m_loading = was;
    showItem(names.first());
}

void TFrm_pz_cj::writeItemNames()
{
    m_row[QStringLiteral("userparaname")] = itemNames().join(kCrLf);
}

// Reads the item's rule block from userpararule and its option block from userparaflag. An empty
// name leaves both empty and the options at TRParaItem's defaults.
void TFrm_pz_cj::showItem(const QString& name)
{
    Ui::TFrm_pz_cj& u = *m_ui;
    const bool was = m_loading;
    m_loading = true;
    m_curItem = name;
    TRParaItem item;
    const QString rule = name.isEmpty()
        ? QString()
        : ReadNamedBlock(name, m_row.value(QStringLiteral("userpararule")).toString());
    if (!name.isEmpty())
        DecodeItemOptions(ReadNamedBlock(name, m_row.value(QStringLiteral("userparaflag")).toString()), item);
    u.E_itemname->setText(name);
    setMemo(u.M_itemrule, rule);
    u.C_isglobal->setChecked(item.isglobal);
    u.C_isdown->setChecked(item.isdown);
    u.C_isurl->setChecked(item.isurl);
    u.C_isfake->setChecked(item.isfake);
    u.C_issp->setChecked(item.issp);
    u.C_istrim->setChecked(item.istrim);
    u.C_isnonull->setChecked(item.isnonull);
    u.C_isdecode->setChecked(item.isdecode);
    u.C_noreferer->setChecked(item.noreferer);
    u.E_extname->setText(item.extname.trimmed());
    u.E_splitcode->setText(item.splitcode);
    u.E_cutlen->setValue(item.cutlen);
    fillGroupCombo();
    // A group that does not exist falls back to index 0, the blank "no group" entry.
    u.CB_zlgroup->setCurrentIndex(std::max(0, u.CB_zlgroup->findText(item.zlgroup.trimmed())));
    updateItemOptions();
    // A newly shown item has nothing to store and no pending page question.
    m_itemDirty = m_pageCheckDue = false;
    m_loading = was;
}

// The fixed items allow only some options. The title allows global; the body allows download,
// global and pagination; the thumbnail allows file address and not-empty; the link allows file
// address and download and has no rule. Any other item allows all of these and may be renamed.
// Extension and split fields follow the file-address box.
void TFrm_pz_cj::updateItemOptions()
{
    Ui::TFrm_pz_cj& u = *m_ui;
    const QString n = m_curItem;
    const bool title = n == QStringLiteral("标题");
    const bool body = n == QStringLiteral("正文");
    const bool thumb = n == QStringLiteral("缩略图");
    const bool link = n == kLinkItem;
    const bool other = !title && !body && !thumb && !link;
    const bool any = !n.isEmpty();
    u.E_itemname->setEnabled(any && other);
    u.C_isurl->setEnabled(any && (thumb || link || other));
    u.C_isdown->setEnabled(any && (body || link || other));
    u.C_isglobal->setEnabled(any && (title || body || other));
    u.C_issp->setEnabled(any && (body || other));
    u.M_itemrule->setEnabled(any && !link);
    u.TB_itemrule->setEnabled(any && !link);
    u.TT_itemrule->setEnabled(any && !link);
    u.C_isnonull->setEnabled(any && (thumb || other));
    const bool url = u.C_isurl->isChecked();
    u.E_extname->setEnabled(any && url);
    u.E_splitcode->setEnabled(any && url);
}

bool TFrm_pz_cj::leaveItem()
{
    // Storing is skipped only when nothing was edited and no page question is pending. Otherwise
    // saveItem runs and may refuse.
    return (!m_itemDirty && !m_pageCheckDue) || saveItem();
}

bool TFrm_pz_cj::saveItem()
{
    return storeItem(true);
}

// askForPage false saves the item even if no page collects it, and only records the question in
// m_pageCheckDue for leaveItem to ask. No shown item or no rule returns true with nothing done.
bool TFrm_pz_cj::storeItem(bool askForPage)
{
    if (m_curItem.isEmpty() || m_id <= 0)
        return true;
    Ui::TFrm_pz_cj& u = *m_ui;
    const QString name = u.E_itemname->text().trimmed();
    if (name.isEmpty())
        return fail(u.E_itemname, QStringLiteral("采集项名称不能为空"));
    if (HasForbiddenNameChar(name))
        return fail(u.E_itemname, QString::fromUtf8(kItemNameCharsText));
    // A name that is unchanged is not counted as its own duplicate.
    if (name != m_curItem && itemNames().contains(name))
        return fail(u.E_itemname, QStringLiteral("采集项名称重复，请修改"));
    if (const QString m = CheckSplitcode(u.E_splitcode->text()); !m.isEmpty())
        return fail(u.E_splitcode, m);
    const QString rule = toColumn(u.M_itemrule->toPlainText());
    const TPosMsg pm = CheckMarkerUse(rule, 0);
    if (pm.X > 0)
        return fail(u.M_itemrule, QStringLiteral("数据项采集规则标记使用错误，请修改"), pm.X - 1, pm.Y);

    TRParaItem item;
    item.isglobal = u.C_isglobal->isChecked();
    item.isdown = u.C_isdown->isChecked();
    item.isurl = u.C_isurl->isChecked();
    item.zlgroup = u.CB_zlgroup->currentText();
    item.isfake = u.C_isfake->isChecked();
    item.extname = u.E_extname->text().remove(QLatin1Char('.'));
    item.issp = u.C_issp->isChecked();
    item.istrim = u.C_istrim->isChecked();
    item.isnonull = u.C_isnonull->isChecked();
    item.isdecode = u.C_isdecode->isChecked();
    item.splitcode = u.E_splitcode->text();
    item.noreferer = u.C_noreferer->isChecked();
    item.cutlen = u.E_cutlen->value();
    const QString old = m_curItem;
    // ReplaceNamedBlock renames the old block to the new name and sets its body, in both the rule
    // and the option columns.
    m_row[QStringLiteral("userpararule")]
        = ReplaceNamedBlock(m_row.value(QStringLiteral("userpararule")).toString(), old, name, rule);
    m_row[QStringLiteral("userparaflag")] = ReplaceNamedBlock(
        m_row.value(QStringLiteral("userparaflag")).toString(), old, name, EncodeItemOptions(item));
    if (name != old) {
        // A renamed item stays on the page that collects it.
        for (const QString& page : pageNames()) {
            QStringList items = pageItems(page);
            const qsizetype at = items.indexOf(old);
            if (at < 0)
                continue;
            items[at] = name;
            m_row[QStringLiteral("pagesitem")] = ReplaceNamedBlock(
                m_row.value(QStringLiteral("pagesitem")).toString(), page, page, items.join(kCrLf));
        }
        const auto found = u.LB_items->findItems(old, Qt::MatchExactly);
        if (!found.isEmpty())
            found.first()->setText(name);
    }
    m_curItem = name;
    writeItemNames();
    m_itemDirty = false;
    // Only the page's item lists follow: its name and rules may hold edits of their own.
    if (name != old)
        for (int i = 0; i < u.LB_pageitems->count(); ++i)
            if (u.LB_pageitems->item(i)->text() == old)
                u.LB_pageitems->item(i)->setText(name);
    // The available list is rebuilt because the name or page membership may have changed.
    fillPageLists();
    m_pageCheckDue = false;
    // An item with a non-empty rule that no page lists would never be collected. For example, a
    // new item given a rule but not yet moved onto a page lands here.
    if (!rule.trimmed().isEmpty() && !listedItems().contains(name)) {
        if (!askForPage) {
            m_pageCheckDue = true;
            return true;
        }
        MessageBox::information(
            this, QStringLiteral("“") + name + QStringLiteral("”尚未关联采集页，请前往设置"));
        // The user is taken to the page tab with the item selected in the available list.
        // Returning false refuses the switch or save.
        u.PC_main->setCurrentWidget(u.Tab_pages);
        const auto found = u.LB_avail->findItems(name, Qt::MatchExactly);
        if (!found.isEmpty())
            u.LB_avail->setCurrentItem(found.first());
        return false;
    }
    return true;
}

void TFrm_pz_cj::Btn_additemClick()
{
    // The shown item is stored first. If it cannot be, no new item is added.
    if (m_id <= 0 || !leaveItem())
        return;
    const QString name = FirstFreeNumbered(QStringLiteral("数据项"), itemNames());
    m_loading = true;
    auto* it = new QListWidgetItem(name, m_ui->LB_items);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(Qt::Unchecked);
    m_ui->LB_items->setCurrentItem(it);
    m_loading = false;
    showItem(name);
    writeItemNames();
    // The new item is dirty so that leaving it writes its blocks, and the missing-page question
    // comes up once it has a rule.
    m_itemDirty = true;
    fillPageLists();
    modified();
}

void TFrm_pz_cj::Btn_delitemClick()
{
    if (m_id <= 0)
        return;
    QStringList gone;
    for (int i = 0; i < m_ui->LB_items->count(); ++i) {
        const QListWidgetItem* it = m_ui->LB_items->item(i);
        // Only checked items that are not fixed are deleted.
        if (it->checkState() == Qt::Checked && !IsFixedItem(it->text()))
            gone << it->text();
    }
    if (gone.isEmpty()) {
        MessageBox::information(
            this, QStringLiteral("没有勾选要删除的采集项；缩略图、标题、正文、文章网址等项不能删除"));
        return;
    }
    for (const QString& name : gone) {
        m_row[QStringLiteral("userpararule")]
            = RemoveNamedBlock(m_row.value(QStringLiteral("userpararule")).toString(), name);
        m_row[QStringLiteral("userparaflag")]
            = RemoveNamedBlock(m_row.value(QStringLiteral("userparaflag")).toString(), name);
        // A deleted item is collected on no page either.
        for (const QString& page : pageNames()) {
            QStringList items = pageItems(page);
            if (items.removeAll(name) > 0)
                m_row[QStringLiteral("pagesitem")] = ReplaceNamedBlock(
                    m_row.value(QStringLiteral("pagesitem")).toString(), page, page, items.join(kCrLf));
        }
        // value(0) is null when the name is not in the list, and deleting null does nothing.
        delete m_ui->LB_items->findItems(name, Qt::MatchExactly).value(0);
        qDeleteAll(m_ui->LB_pageitems->findItems(name, Qt::MatchExactly));
    }
    writeItemNames();
    // When the shown item is gone, the first item is shown instead, selected without running the
    // change handler.
    if (gone.contains(m_curItem) || m_curItem.isEmpty()) {
        m_loading = true;
        m_ui->LB_items->setCurrentRow(0);
        m_loading = false;
        showItem(m_ui->LB_items->item(0)->text());
    }
    fillPageLists();
    modified();
}

// --- pages ---------------------------------------------------------------------

QStringList TFrm_pz_cj::pageNames() const
{
    QStringList out;
    for (int i = 0; i < m_ui->LB_pages->count(); ++i)
        out << m_ui->LB_pages->item(i)->text();
    return out;
}

// Reads the page's block of pagesitem, one item name per line.
QStringList TFrm_pz_cj::pageItems(const QString& page) const
{
    return CleanLines(ReadNamedBlock(page, m_row.value(QStringLiteral("pagesitem")).toString()));
}

QStringList TFrm_pz_cj::listedItems() const
{
    // The page on screen counts as its list shows it, saved or not.
    QStringList out;
    for (const QString& p : pageNames()) {
        if (p != m_curPage) {
            out << pageItems(p);
            continue;
        }
        for (int i = 0; i < m_ui->LB_pageitems->count(); ++i)
            out << m_ui->LB_pageitems->item(i)->text();
    }
    return out;
}

// A `select` that is not found gives indexOf -1, which max turns into the first page. An empty
// page list selects nothing and shows empty controls.
void TFrm_pz_cj::fillPages(const QString& select)
{
    const QStringList pages = CleanLines(m_row.value(QStringLiteral("pagesname")).toString());
    const bool was = m_loading;
    m_loading = true;
    m_ui->LB_pages->clear();
    m_ui->LB_pages->addItems(pages);
    const int at = std::max(0, static_cast<int>(pages.indexOf(select)));
    m_ui->LB_pages->setCurrentRow(pages.isEmpty() ? -1 : at);
    m_loading = was;
    showPage(pages.value(at));
}

// The page's item list, next-page rule and next-page address come from its named blocks. The page
// is then clean.
void TFrm_pz_cj::showPage(const QString& name)
{
    Ui::TFrm_pz_cj& u = *m_ui;
    const bool was = m_loading;
    m_loading = true;
    m_curPage = name;
    u.E_pagename->setText(name);
    u.LB_pageitems->clear();
    if (!name.isEmpty())
        u.LB_pageitems->addItems(pageItems(name));
    setMemo(u.M_pagesrule,
        name.isEmpty() ? QString()
                       : ReadNamedBlock(name, m_row.value(QStringLiteral("pagesrule")).toString()));
    u.E_pagesurl->setText(name.isEmpty()
            ? QString()
            : ReadNamedBlock(name, m_row.value(QStringLiteral("pagesurl")).toString()));
    fillPageLists();
    m_pageDirty = false;
    m_loading = was;
}

// The available list holds every item that is on no page, the link item excepted. listedItems
// counts the shown page as its list stands.
void TFrm_pz_cj::fillPageLists()
{
    const QStringList listed = listedItems();
    m_ui->LB_avail->clear();
    for (const QString& n : itemNames())
        if (n != kLinkItem && !listed.contains(n))
            m_ui->LB_avail->addItem(n);
}

void TFrm_pz_cj::fillSpfrompage()
{
    // Each drop-down keeps its chosen page by name. A page that has gone leaves it empty. Signals
    // are blocked so refilling is not counted as an edit.
    for (QComboBox* c : {m_ui->CB_spfrompage1, m_ui->CB_spfrompage2}) {
        const QSignalBlocker quiet(c);
        const QString was = c->currentText();
        c->clear();
        c->addItems(pageNames());
        c->setCurrentIndex(c->findText(was));
    }
}

bool TFrm_pz_cj::leavePage()
{
    // A clean page is left without storing. A dirty one must pass savePage first.
    return !m_pageDirty || savePage();
}

bool TFrm_pz_cj::savePage()
{
    if (m_curPage.isEmpty() || m_id <= 0)
        return true;
    Ui::TFrm_pz_cj& u = *m_ui;
    // The checks run in order and the first failure returns: empty name, more than 20 characters,
    // duplicate, forbidden characters, then the marker check of the two rule fields.
    const QString name = u.E_pagename->text().trimmed();
    if (name.isEmpty())
        return fail(u.E_pagename, QStringLiteral("页面名称不能为空"));
    if (name.size() > 20)
        return fail(u.E_pagename, QStringLiteral("页面名称不能超过20字节"));
    if (name != m_curPage && pageNames().contains(name))
        return fail(u.E_pagename, QStringLiteral("页面名称重复，请修改"));
    if (HasForbiddenNameChar(name))
        return fail(u.E_pagename, QString::fromUtf8(kPageNameCharsText));
    for (QWidget* f : std::initializer_list<QWidget*>{u.M_pagesrule, u.E_pagesurl}) {
        const TPosMsg pm = CheckMarkerUse(fieldText(f), 0);
        if (pm.X > 0)
            return fail(f, QStringLiteral("数据项采集规则标记使用错误，请修改"), pm.X - 1, pm.Y);
    }
    // The page's items are taken from the list on screen, so items moved in or out are stored with
    // it.
    QStringList items;
    for (int i = 0; i < u.LB_pageitems->count(); ++i)
        items << u.LB_pageitems->item(i)->text();
    const QString old = m_curPage;
    auto replace = [&](const char* column, const QString& value) {
        const QString c = QString::fromLatin1(column);
        m_row[c] = ReplaceNamedBlock(m_row.value(c).toString(), old, name, value);
    };
    replace("pagesitem", items.join(kCrLf));
    replace("pagesrule", toColumn(u.M_pagesrule->toPlainText()));
    // Only the first line of the address is stored.
    replace("pagesurl", FirstLineOnly(u.E_pagesurl->text()));
    if (name != old) {
        // A renamed page is renamed in the list. If it was the owner page of the pagination, the
        // owner follows the new name in m_row and in both drop-downs.
        u.LB_pages->findItems(old, Qt::MatchExactly).value(0)->setText(name);
        if (m_row.value(QStringLiteral("spfrompage")).toString().trimmed() == old
            || u.CB_spfrompage1->currentText() == old) {
            m_row[QStringLiteral("spfrompage")] = name;
            fillSpfrompage();
            const QSignalBlocker q1(u.CB_spfrompage1);
            const QSignalBlocker q2(u.CB_spfrompage2);
            u.CB_spfrompage1->setCurrentText(name);
            u.CB_spfrompage2->setCurrentText(name);
        } else {
            fillSpfrompage();
        }
    }
    // pagesname is rewritten from the list, keeping the pages' order.
    m_row[QStringLiteral("pagesname")] = pageNames().join(kCrLf);
    m_curPage = name;
    m_pageDirty = false;
    fillPageLists();
    return true;
}

void TFrm_pz_cj::movePageItem(bool intoPage)
{
    if (m_curPage.isEmpty())
        return;
    QListWidget* from = intoPage ? m_ui->LB_avail : m_ui->LB_pageitems;
    QListWidget* to = intoPage ? m_ui->LB_pageitems : m_ui->LB_avail;
    QListWidgetItem* it = from->currentItem();
    if (!it)
        return;
    // takeItem removes the item from its list. A new item with its text goes to the other list,
    // and the taken one is deleted.
    to->addItem(from->takeItem(from->row(it))->text());
    delete it;
    m_pageDirty = true;
    modified();
    // A move is stored at once, so the available list and the missing-page question see it
    // straight away.
    savePage();
}

void TFrm_pz_cj::Btn_addpageClick()
{
    // The shown page is stored first; a page that fails its checks blocks the addition.
    if (m_id <= 0 || !leavePage())
        return;
    const QString name = FirstFreeNumbered(QStringLiteral("新页面"), pageNames());
    // The new page gets empty blocks in its three columns and is appended last. fillPages then
    // selects it.
    for (const char* c : {"pagesitem", "pagesrule", "pagesurl"})
        m_row[QString::fromLatin1(c)]
            = ReplaceNamedBlock(m_row.value(QString::fromLatin1(c)).toString(), name, name, QString());
    m_row[QStringLiteral("pagesname")] = (pageNames() << name).join(kCrLf);
    fillPages(name);
    fillSpfrompage();
    modified();
}

void TFrm_pz_cj::Btn_delpageClick()
{
    if (m_id <= 0)
        return;
    // The last page is always the one removed, whatever is selected, which keeps the order of the
    // levels.
    if (m_ui->LB_pages->count() <= 1) {
        MessageBox::information(this, QStringLiteral("不能删除唯一的页面"));
        return;
    }
    if (!m_ui->LB_pages->currentItem()) {
        MessageBox::information(this, QStringLiteral("没有选择要删除的页面"));
        return;
    }
    // The page on screen stays on screen: what was typed into it is kept first.
    if (m_curPage != pageNames().last() && !leavePage())
        return;
    // With pages A, B and C and B shown, B is stored, C is removed and B stays shown. With C
    // shown, its edits are dropped and B is shown.
    QStringList pages = pageNames();
    const QString last = pages.takeLast();
    for (const char* c : {"pagesitem", "pagesrule", "pagesurl"})
        m_row[QString::fromLatin1(c)]
            = RemoveNamedBlock(m_row.value(QString::fromLatin1(c)).toString(), last);
    m_row[QStringLiteral("pagesname")] = pages.join(kCrLf);
    if (m_curPage == last)
        m_pageDirty = false;
    fillPages(m_curPage == last ? pages.last() : m_curPage);
    fillSpfrompage();
    modified();
}

// --- tidy groups ------------------------------------------------------------------

QStringList TFrm_pz_cj::groupNames() const
{
    QStringList out;
    for (int i = 0; i < m_ui->LB_zl->count(); ++i)
        out << m_ui->LB_zl->item(i)->text();
    return out;
}

// Works like fillPages. The item's group drop-down is refilled afterwards so that it lists the
// same groups.
void TFrm_pz_cj::fillGroups(const QString& select)
{
    const QStringList groups = CleanLines(m_row.value(QStringLiteral("zhengliname")).toString());
    const bool was = m_loading;
    m_loading = true;
    m_ui->LB_zl->clear();
    m_ui->LB_zl->addItems(groups);
    const int at = std::max(0, static_cast<int>(groups.indexOf(select)));
    m_ui->LB_zl->setCurrentRow(groups.isEmpty() ? -1 : at);
    m_loading = was;
    showGroup(groups.value(at));
    fillGroupCombo();
}

// Index 0 is a blank entry meaning "no group". The current choice is kept by name, and a group
// that has gone falls back to the blank entry.
void TFrm_pz_cj::fillGroupCombo()
{
    QComboBox* c = m_ui->CB_zlgroup;
    const bool was = m_loading;
    m_loading = true;
    const QString current = c->currentText();
    c->clear();
    c->addItem(QString());
    c->addItems(groupNames());
    c->setCurrentIndex(std::max(0, c->findText(current)));
    m_loading = was;
}

// The group's body is parsed into find and replace pairs, one grid row each.
void TFrm_pz_cj::showGroup(const QString& name)
{
    Ui::TFrm_pz_cj& u = *m_ui;
    const bool was = m_loading;
    m_loading = true;
    m_curGroup = name;
    u.E_zlname->setText(name);
    u.SG_zl->setRowCount(0);
    if (!name.isEmpty()) {
        const auto pairs
            = ParseTidyBody(ReadNamedBlock(name, m_row.value(QStringLiteral("zhengliitem")).toString()));
        u.SG_zl->setRowCount(static_cast<int>(pairs.size()));
        for (int r = 0; r < pairs.size(); ++r) {
            u.SG_zl->setItem(r, 0, new QTableWidgetItem(pairs[r].first));
            u.SG_zl->setItem(r, 1, new QTableWidgetItem(pairs[r].second));
        }
    }
    m_groupDirty = false;
    m_loading = was;
}

bool TFrm_pz_cj::leaveGroup()
{
    return !m_groupDirty || saveGroup();
}

bool TFrm_pz_cj::saveGroup()
{
    if (m_curGroup.isEmpty() || m_id <= 0)
        return true;
    Ui::TFrm_pz_cj& u = *m_ui;
    const QString name = u.E_zlname->text().trimmed();
    if (name.isEmpty())
        return fail(u.E_zlname, QStringLiteral("整理组名称不能为空"));
    if (const QString m = CheckTidyGroupName(name); !m.isEmpty())
        return fail(u.E_zlname, m);
    if (name != m_curGroup && groupNames().contains(name))
        return fail(u.E_zlname, QStringLiteral("整理组名称重复，请修改"));
    // A row with an empty or missing find cell is refused, with the 1-based row number in the
    // message. A missing replace cell stores as empty.
    QList<TidyPair> pairs;
    for (int r = 0; r < u.SG_zl->rowCount(); ++r) {
        const QTableWidgetItem* find = u.SG_zl->item(r, 0);
        const QTableWidgetItem* repl = u.SG_zl->item(r, 1);
        if (!find || find->text().isEmpty()) {
            u.SG_zl->setCurrentCell(r, 0);
            return fail(u.SG_zl,
                QStringLiteral("规则不能为空，请修改第") + QString::number(r + 1)
                    + QStringLiteral("条替换规则"));
        }
        // Both cells are converted to CR LF form, as the column holds them.
        pairs.append({toColumn(find->text()), repl ? toColumn(repl->text()) : QString()});
    }
    const QString old = m_curGroup;
    m_row[QStringLiteral("zhengliitem")] = ReplaceNamedBlock(
        m_row.value(QStringLiteral("zhengliitem")).toString(), old, name, BuildTidyBody(pairs));
    const bool renamed = name != old;
    if (renamed) {
        // The old name is replaced in the list, and RelinkTidyGroup points the items that used it
        // at the new name in userparaflag.
        u.LB_zl->findItems(old, Qt::MatchExactly).value(0)->setText(name);
        // The items that use the group keep using it under its new name.
        m_row[QStringLiteral("userparaflag")]
            = RelinkTidyGroup(m_row.value(QStringLiteral("userparaflag")).toString(), itemNames(), old, name);
    }
    m_row[QStringLiteral("zhengliname")] = groupNames().join(kCrLf);
    m_curGroup = name;
    m_groupDirty = false;
    // The grid is reloaded from the body just stored, so the screen shows exactly what was
    // written.
    showGroup(name);
    // Read before fillGroupCombo, because refilling drops the old name and falls back to the blank
    // entry. The item on screen is then pointed at the new name.
    const bool linked = u.CB_zlgroup->currentText() == old;
    fillGroupCombo();
    if (renamed && linked) {
        const QSignalBlocker quiet(u.CB_zlgroup);
        u.CB_zlgroup->setCurrentIndex(std::max(0, u.CB_zlgroup->findText(name)));
    }
    return true;
}

void TFrm_pz_cj::Btn_zladdClick()
{
    // The shown group is stored first. The new group starts with an empty body.
    if (m_id <= 0 || !leaveGroup())
        return;
    const QString name = FirstFreeNumbered(QStringLiteral("新整理组"), groupNames());
    m_row[QStringLiteral("zhengliitem")] = ReplaceNamedBlock(
        m_row.value(QStringLiteral("zhengliitem")).toString(), name, name, BuildTidyBody({}));
    m_row[QStringLiteral("zhengliname")] = (groupNames() << name).join(kCrLf);
    fillGroups(name);
    modified();
}

void TFrm_pz_cj::Btn_zldelClick()
{
    const int row = m_ui->LB_zl->currentRow();
    if (m_id <= 0 || row < 0) {
        MessageBox::information(this, QStringLiteral("没有选择要删除的整理组"));
        return;
    }
    const QString name = m_ui->LB_zl->item(row)->text();
    // The items that use the group are asked about and then unlinked, rather
    // than left naming a group that no longer exists.
    QStringList users;
    // RelinkTidyGroup unlinks the group from every item that uses it and lists those items in
    // `users`. The result is kept aside until the user agrees.
    const QString flags = RelinkTidyGroup(
        m_row.value(QStringLiteral("userparaflag")).toString(), itemNames(), name, QString(), &users);
    // The shown item counts as a user even when its choice of this group has not been stored yet.
    const bool shownUses = !m_curItem.isEmpty() && m_ui->CB_zlgroup->currentText() == name;
    if (shownUses && !users.contains(m_curItem))
        users << m_curItem;
    if (!users.isEmpty()
        && !MessageBox::ask(this,
            QStringLiteral("整理组“") + name + QStringLiteral("”正被数据项“")
                + users.join(QStringLiteral("”、“"))
                + QStringLiteral("”使用，删除后这些数据项不再整理。是否删除？")))
        return;
    m_row[QStringLiteral("userparaflag")] = flags;
    m_row[QStringLiteral("zhengliitem")]
        = RemoveNamedBlock(m_row.value(QStringLiteral("zhengliitem")).toString(), name);
    QStringList groups = groupNames();
    groups.removeAt(row);
    m_row[QStringLiteral("zhengliname")] = groups.join(kCrLf);
    m_groupDirty = false;
    // The group now at the same row is shown, or the last one. Deleting row 2 of 3 leaves 2 groups
    // and shows index min(2, 1) = 1. Deleting the only group gives value(-1), which is empty.
    fillGroups(groups.value(std::min(row, static_cast<int>(groups.size()) - 1)));
    modified();
}

void TFrm_pz_cj::Btn_zlcopyClick()
{
    if (m_id <= 0 || m_ui->LB_zl->currentRow() < 0) {
        MessageBox::information(this, QStringLiteral("没有选择要复制的整理组"));
        return;
    }
    if (!leaveGroup())
        return;
    const QString source = m_curGroup;
    // The copy is named after its source. A name already in use is numbered through
    // FirstFreeNumbered.
    QString name = QStringLiteral("复制于") + source;
    if (groupNames().contains(name))
        name = FirstFreeNumbered(name, groupNames());
    const QString body = ReadNamedBlock(source, m_row.value(QStringLiteral("zhengliitem")).toString());
    m_row[QStringLiteral("zhengliitem")]
        = ReplaceNamedBlock(m_row.value(QStringLiteral("zhengliitem")).toString(), name, name, body);
    m_row[QStringLiteral("zhengliname")] = (groupNames() << name).join(kCrLf);
    fillGroups(name);
    modified();
}

void TFrm_pz_cj::addPresetRows(const QString& preset)
{
    // Preset rows are added only while a group is shown. Each preset line becomes a find cell with
    // an empty replacement.
    if (m_curGroup.isEmpty())
        return;
    QTableWidget* g = m_ui->SG_zl;
    for (const QString& find : TidyPresetRows(preset)) {
        const int r = g->rowCount();
        g->insertRow(r);
        g->setItem(r, 0, new QTableWidgetItem(find));
        g->setItem(r, 1, new QTableWidgetItem(QString()));
    }
    m_groupDirty = true;
    modified();
}

QString TFrm_pz_cj::exportGroupText()
{
    if (m_ui->LB_zl->currentRow() < 0) {
        MessageBox::information(this, QStringLiteral("没有选择要导出的整理组"));
        return {};
    }
    // Exports the group's stored body, so grid edits that have not been saved are not part of it.
    return TidyBodyToText(ReadNamedBlock(m_curGroup, m_row.value(QStringLiteral("zhengliitem")).toString()));
}

bool TFrm_pz_cj::importGroupText(const QString& text)
{
    if (m_id <= 0 || text.isEmpty())
        return false;
    // Text without the "<%=%>" separator is refused before any group is touched.
    if (!text.contains(QStringLiteral("<%=%>"))) {
        MessageBox::information(this, QStringLiteral("无效的规则数据，请重新输入"));
        return false;
    }
    if (!leaveGroup())
        return false;
    QString name = QStringLiteral("导入整理组");
    if (groupNames().contains(name))
        name = FirstFreeNumbered(name, groupNames());
    QString t = text;
    // Line breaks are brought to CR LF first. The new block is appended to the existing column
    // under the name "导入整理组", numbered if taken.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), kCrLf);
    m_row[QStringLiteral("zhengliname")] = (groupNames() << name).join(kCrLf);
    const QString items = m_row.value(QStringLiteral("zhengliitem")).toString().trimmed();
    m_row[QStringLiteral("zhengliitem")]
        = QString(items + kCrLf + NamedBlock(name, TidyTextToBody(t))).trimmed();
    fillGroups(name);
    modified();
    return true;
}

void TFrm_pz_cj::Btn_zlexportClick()
{
    if (m_ui->LB_zl->currentRow() < 0) {
        // With no group selected, exportGroupText only shows its message, and no window opens.
        exportGroupText(); // tells the user to choose a group
        return;
    }
    const QString text = exportGroupText();
    TFrm_ruletext window(this, RuleTextMode::TidyExport, [text](bool) { return text; });
    ExecModal(window);
}

void TFrm_pz_cj::Btn_zlimportClick()
{
    TFrm_ruletext window(this, RuleTextMode::TidyImport);
    // The importer's result tells the import window whether the text was taken.
    window.setImporter([this](const QString& text) { return importGroupText(text); });
    ExecModal(window);
}

// --- markers and the small windows ---------------------------------------------------

void TFrm_pz_cj::insertMarker(QWidget* field, const QString& marker, bool once)
{
    // A disabled field, such as the link item's rule, takes no marker.
    if (marker.isEmpty() || !field->isEnabled())
        return;
    // A marker that may appear once is compared regardless of case, so "<%TITLE%>" blocks
    // "<%title%>".
    if (once && fieldText(field).contains(marker, Qt::CaseInsensitive)) {
        MessageBox::information(this, QStringLiteral("此标记已存在，不能重复插入"));
        return;
    }
    if (auto* m = qobject_cast<QPlainTextEdit*>(field))
        m->insertPlainText(marker);
    else if (auto* e = qobject_cast<QLineEdit*>(field))
        e->insert(marker);
    // Focus returns to the field so that typing continues at the marker.
    field->setFocus();
}

QString TFrm_pz_cj::chooseDataMarker(bool logicMode)
{
    Q_UNUSED(logicMode);
    QStringList choices;
    const QStringList listed = listedItems();
    // The title, thumbnail and link items are offered while no page lists them. After them come
    // the items of each page, up to and including the owner page of the pagination; with no owner
    // chosen, every page counts.
    for (const QString& n : {QStringLiteral("标题"), QStringLiteral("缩略图"), kLinkItem})
        if (!listed.contains(n))
            choices << n;
    const QString owner = m_ui->CB_spfrompage1->currentText();
    for (const QString& page : pageNames()) {
        choices << pageItems(page);
        if (page == owner)
            break;
    }
    const QString chosen = AskInput(this, 7, QStringLiteral("请选择可用数据项："), choices);
    // Nothing chosen gives an empty string, which the menu action ignores.
    return chosen.isEmpty() ? QString() : BuildMarker(MarkerKind::Data, chosen);
}

void TFrm_pz_cj::runRuleTest(RuleTestKind kind)
{
    if (m_id <= 0)
        return;
    RuleTestTarget target;
    // The tidy test reads the grid as it stands, including rows not yet saved and rows with empty
    // cells.
    if (kind == RuleTestKind::TidyGroup) {
        // The tidy test takes the grid as it stands: rows need not be saved to be tried.
        target.group = m_curGroup;
        const QTableWidget* g = m_ui->SG_zl;
        for (int r = 0; r < g->rowCount(); ++r) {
            const QTableWidgetItem* find = g->item(r, 0);
            const QTableWidgetItem* repl = g->item(r, 1);
            target.tidyRows.append(
                {find ? toColumn(find->text()) : QString(), repl ? toColumn(repl->text()) : QString()});
        }
    } else {
        // Every other test reads the rule from the database, so it is stored first and apply has
        // nothing left to write.
        if (!finishRule())
            return;
        m_ui->Btn_apply->setEnabled(false);
        target.item = m_curItem;
        target.page = m_curPage;
    }
    RunCollectionRuleTest(this, m_dm, m_id, kind, target);
    // With cookie synchronisation on, the test stored the cookies the site
    // sent; the next save must not write the older ones back.
    QVariantMap stored;
    // The row is read again after the test. A failed read leaves the window's cookies unchanged.
    if (m_id <= 0 || !ReadCjColumns(m_dm, m_id, stored))
        return;
    const QString cookies = stored.value(QStringLiteral("lgcookies")).toString();
    const QString shown = m_row.value(QStringLiteral("lgcookies")).toString();
    if (cookies == shown)
        return;
    m_row[QStringLiteral("lgcookies")] = cookies;
    // The memo is updated only when it still shows the cookies the window last knew. Text the user
    // typed there is left alone.
    if (toColumn(m_ui->M_lgcookies->toPlainText()) == shown) {
        const bool was = m_loading;
        m_loading = true;
        setMemo(m_ui->M_lgcookies, cookies);
        m_loading = was;
    }
}

void TFrm_pz_cj::Btn_testcpClick()
{
    bool ok = false;
    // The code page is tested as typed. Text that is not a whole number is reported as invalid
    // without testing it.
    const int cp = m_ui->E_usercodepage->text().trimmed().toInt(&ok);
    MessageBox::information(this,
        ok && CodePageAvailable(cp) ? QStringLiteral("编码(codepage)值可用")
                                    : QStringLiteral("无效的编码值(codepage)"));
}

void TFrm_pz_cj::Btn_loginClick()
{
    const QString url = m_ui->E_URLlogin->text().trimmed();
    if (url.isEmpty() || url.compare(QStringLiteral("http://"), Qt::CaseInsensitive) == 0) {
        MessageBox::information(this, QStringLiteral("请填写正确登录网址"));
        return;
    }
    // The browser may also show the rule's list site, where a login often lands.
    QStringList sites;
    // Each list line is turned into its next list address. Lines that give no address are left
    // out.
    for (const QString& line : SplitLines(m_ui->M_Urllist->toPlainText())) {
        QString listTemplate = line.trimmed();
        if (const QString address = NextListAddress(listTemplate); !address.isEmpty())
            sites << address;
    }
    const auto cookies = BrowseCookies(this, url, QStringLiteral("cj"), sites);
    // A closed browser without cookies, or no selected rule, leaves everything unchanged.
    if (!cookies || m_id <= 0)
        return;
    // A captured login is stored at once: "取消" drops typed edits, not a
    // login the user went through the site for. Only this column is written.
    const bool was = m_loading;
    m_loading = true;
    // Set while m_loading is on, so showing the cookies is not counted as an edit.
    m_ui->M_lgcookies->setPlainText(*cookies);
    m_loading = was;
    m_row[QStringLiteral("lgcookies")] = toColumn(*cookies);
    SaveCjColumns(m_dm, m_id, {{QStringLiteral("lgcookies"), m_row.value(QStringLiteral("lgcookies"))}});
}

void TFrm_pz_cj::Btn_autolistClick()
{
    const auto line = EditRuleText(this, TextEditMode::ListAddress, QString());
    if (!line || line->trimmed().isEmpty())
        return;
    QString text = m_ui->M_Urllist->toPlainText();
    // The new address goes on a line of its own after the existing ones.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    m_ui->M_Urllist->setPlainText(text + line->trimmed());
}

void TFrm_pz_cj::Btn_wizardClick()
{
    // The tree is built again on the new rule: what was typed is stored first.
    if (!finishRule())
        return;
    m_ui->Btn_apply->setEnabled(false);
    TFrm_wizard wizard(m_dm, this);
    // A wizard that was cancelled or stored no rule leaves the editor as it was.
    if (ExecModal(wizard) != QDialog::Accepted || wizard.storedRuleId() <= 0)
        return;
    showAndTestRule(wizard.storedRuleId());
}

void TFrm_pz_cj::showAndTestRule(int id)
{
    // Switching to another rule stores the shown one first. Rebuilding the tree on `id` then shows
    // that rule.
    if (m_id != id) {
        if (!finishRule())
            return;
        m_ui->Btn_apply->setEnabled(false);
        m_tree->buildTree(CatalogueKind::Cj, id);
    }
    if (QTreeWidgetItem* node = m_tree->currentItem(); node && node->parent())
        node->parent()->setExpanded(true);
    // If the tree did not end on the requested rule, no test runs against the wrong one.
    if (m_id != id)
        return;
    // The fields the list test tries are on this tab.
    m_ui->PC_main->setCurrentWidget(m_ui->Tab_list);
    runRuleTest(RuleTestKind::ListAddresses);
}

} // namespace qx
