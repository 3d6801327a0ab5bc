/*
 * Drives the collection-rule editor TFrm_pz_cj through its widgets, found by object name, and its
 * public handlers. Each test then reads the stored rule back through ReadCjColumns, loadcj or
 * loadfile to check that the edits reach the database in the form the collection stages read. The
 * CjEditorTest fixture seeds one group and one rule row in SetUp and holds the editor in a
 * QPointer, so each open() replaces the previous window and TearDown removes whatever is left.
 * Message boxes are answered ahead of time with MessageBox::setNextAnswer and their text is read
 * back with lastText. Nested dialogs are answered by closures queued with QueueModalDriver, and
 * HasQueuedModalDrivers shows whether any closure was left unused.
 */
#include "ui/frm_pz_cj.h"

#include "core/cjrule.h"
#include "engine/processing.h"
#include "shots.h"
#include "tags/rulepatterns.h"
#include "text/lines.h"
#include "ui/catalogtree.h"
#include "ui/frm_input.h"
#include "ui/frm_textedit.h"
#include "ui/messagebox.h"
#include "ui/modaldriver.h"
#include "uifixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include <functional>

namespace qx {
namespace {

// Fixture shared by every test below. The helpers it calls (dm, group, insert, article,
// baseColumn) come from test::ProgramFolderTest. It adds ways to open the editor on a remembered
// rule, to type into and select in its widgets by object name, and to read back the stored row,
// the loaded rule and an article loaded through a plan.
class CjEditorTest : public test::ProgramFolderTest {
public:
    // Seeds one rule in the format the loader reads: multi-line columns use CRLF, and per-page or
    // per-item data sits in <@name@>…<@/name@> blocks that ReadNamedBlock pulls apart. It has one
    // page, "文章页", collecting item "正文"; four item names; one option block for "正文"; and a configs
    // JSON holding only the key "other", so a later check can show that keys the editor does not
    // own survive an Apply.
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        // The group id is kept so that a later test can add a second rule to the same tree group.
        gid = group(QStringLiteral("采集组"), QStringLiteral("cj"));
        ruleId = insert(dm->base(), QStringLiteral("rule_c"),
            {{"name", "样例"}, {"g_id", gid}, {"Urllist", "http://127.0.0.1/list.html"},
                {"RLlisttitle", "<a href=\"<%fileid%>\"><%title%></a>"}, {"urlattr", "href\r\nsrc"},
                {"pagesname", "文章页"}, {"pagesitem", "<@文章页@>正文<@/文章页@>"},
                {"userparaname", "标题\r\n正文\r\n缩略图\r\n文章网址"},
                {"userpararule", "<@正文@><div><%content%></div><@/正文@>"},
                {"userparaflag", "<@正文@>0,-1,0, ,-1,,0,-1,-1,-1,\"\",0,0<@/正文@>"},
                {"configs", "{\"other\":5}"}});
    }
    // If the window has already been destroyed, the QPointer reads null and deleting null does
    // nothing, so this works whether or not a test closed the editor.
    void TearDown() override
    {
        delete editor.data();
        ProgramFolderTest::TearDown();
    }

    // Stores the rule id in BaseSettings().reccj before create(), because the editor opens on the
    // remembered rule; every test that calls open(ruleId) then expects currentRuleId() to be
    // ruleId. Any earlier window is deleted first, so only one editor exists at a time. The raw
    // pointer lets callers ASSERT_NE against null.
    TFrm_pz_cj* open(int remembered)
    {
        delete editor.data();
        BaseSettings().reccj = remembered;
        editor = TFrm_pz_cj::create(*dm, nullptr);
        return editor.data();
    }
    // Finds a child of the editor by object name and type. A missing widget records a non-fatal
    // failure that names it, and the (null) result is still returned.
    template <class T> T* w(const char* name) const
    {
        T* found = editor->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Lets callers fill a field without knowing whether it is multi-line: a QPlainTextEdit of that
    // name is tried first, otherwise a QLineEdit. setPlainText and setText emit the change signals
    // but not QLineEdit::textEdited, which is why the typing-check test emits textEdited itself.
    void type(const char* name, const QString& text)
    {
        if (auto* m = editor->findChild<QPlainTextEdit*>(QString::fromLatin1(name)))
            m->setPlainText(text);
        else
            w<QLineEdit>(name)->setText(text);
    }
    // Selects by exact text, so the editor's own selection handling loads that entry's fields. In
    // a void helper the ASSERT only leaves the helper; the test keeps running with the selection
    // unchanged.
    void select(const char* list, const QString& text)
    {
        auto* l = w<QListWidget>(list);
        const auto found = l->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << qPrintable(text);
        l->setCurrentItem(found.first());
    }
    // The stored row as text, so that a difference is readable.
    QString row(int id)
    {
        // QVariantMap iterates in key order, so two equal rows always give the same string, and a
        // test can compare snapshots taken before and after a refused save.
        QVariantMap cols;
        EXPECT_TRUE(ReadCjColumns(*dm, id, cols));
        QString out;
        for (auto it = cols.cbegin(); it != cols.cend(); ++it)
            out += it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char('\n');
        return out;
    }
    // Runs the loader (loadcj) on the stored row. A failure reports the loader's errmsg, but the
    // rule is returned anyway.
    TRDataCj loaded(int id)
    {
        TRDataCj rule;
        loadcj(*dm, id, rule);
        EXPECT_TRUE(rule.have) << qPrintable(rule.errmsg);
        return rule;
    }
    // The article as the article stage loads it, with this rule in a plan.
    TRDataFile loadedArticle(int id)
    {
        // loadfile needs a complete plan, so each call inserts a new rule_key row and rule_post
        // row and a plan that links them to the rule under test, then one article in that plan.
        // The rows stay for the rest of the test.
        const int k = insert(dm->base(), QStringLiteral("rule_key"), {{"name", "中间"}});
        const int p = insert(dm->base(), QStringLiteral("rule_post"),
            {{"name", "发布"}, {"URLpost", "http://127.0.0.1/p"}, {"ptitle", "title"}});
        const int plan = insert(dm->base(), QStringLiteral("plan"),
            {{"name", "方案"}, {"rulecj", id}, {"rulemg", k}, {"rulepost", p}});
        const int a = ProgramFolderTest::article(plan, QStringLiteral("标题"));
        TRDataPlan pl;
        TRDataFile f;
        // The TRDataPlan result is not examined; only the file with its user items and rule data
        // is returned.
        loadfile(*dm, a, pl, f);
        EXPECT_TRUE(f.have) << qPrintable(f.errmsg);
        return f;
    }
    // Linear search by item title. The returned pointer points into f.userparas, so it is only
    // valid while f is alive; nullptr means no item of that name was loaded.
    static const TRParaItem* item(const TRDataFile& f, const QString& name)
    {
        for (const TRParaItem& i : f.userparas)
            if (i.title == name)
                return &i;
        return nullptr;
    }

    // Both ids are set in SetUp; gid is the tree group and ruleId the seeded rule.
    int gid = 0;
    int ruleId = 0;
    // QPointer turns null when the window is destroyed, which the refused-OK check uses to prove
    // that the window stayed open.
    QPointer<TFrm_pz_cj> editor;
};

// Makes one or more edits on every tab, applies once, and checks the result through loadcj and
// loadfile rather than the raw row, so the stored formats are checked as the stages read them.
TEST_F(CjEditorTest, EditsOnEveryTabReachTheStagesThroughTheLoader)
{
    ASSERT_NE(open(ruleId), nullptr);
    EXPECT_EQ(editor->currentRuleId(), ruleId);
    // Apply starts disabled because nothing has been edited since the rule loaded; the first
    // change below enables it.
    EXPECT_FALSE(w<QPushButton>("Btn_apply")->isEnabled());
    EXPECT_EQ(w<QLabel>("L_name")->text(), QStringLiteral("样例"));

    // 基本设置
    type("M_urlattr", QStringLiteral("href\n  src \n\n"));
    // The attribute text above is trimmed per line and blank lines are dropped; the loader later
    // gives "href|src".
    EXPECT_TRUE(w<QPushButton>("Btn_apply")->isEnabled());
    // Same line cleanup: only "mailto:" is left after trimming and dropping the blank lines.
    type("M_ljxzlw", QStringLiteral("  mailto: \n\n"));
    w<QSpinBox>("E_len_t")->setValue(5);
    w<QSpinBox>("E_lentl")->setValue(80);
    w<QCheckBox>("C_getall")->setChecked(false);
    // Unchecking "get all" enables the count field; with the box checked the count is not used.
    EXPECT_TRUE(w<QSpinBox>("E_getnum")->isEnabled());
    w<QSpinBox>("E_getnum")->setValue(12);
    w<QSpinBox>("E_accessdelay")->setValue(3);
    auto* charset = w<QComboBox>("CB_charset");
    // The list holds 82 encodings, each carrying its code page number as item data, so findData
    // selects by number.
    EXPECT_EQ(charset->count(), 82);
    charset->setCurrentIndex(charset->findData(936));
    // The second sort radio button is stored as sort = 2.
    w<QRadioButton>("R_sort2")->setChecked(true);
    w<QCheckBox>("C_Compresspage")->setChecked(true);
    w<QCheckBox>("C_usessl")->setChecked(true);
    w<QCheckBox>("C_listnorefer")->setChecked(true);
    // 列表设置
    type("M_Urllist", QStringLiteral("http://127.0.0.1/list_<%s=loop,1,3,1,1%>.html\n"));
    // Urllist above loses its trailing newline when stored, as the check after Apply shows.
    type("M_RLlist", QStringLiteral("<ul><%content%></ul>"));
    // Leading and trailing blanks are trimmed from the file URL template on save.
    type("E_Urlfile", QStringLiteral("  <%fileid%>?p=1 "));
    // 数据整理: a group made from a preset twice saves each pair once.
    editor->Btn_zladdClick();
    EXPECT_EQ(w<QLineEdit>("E_zlname")->text(), QStringLiteral("新整理组1"));
    type("E_zlname", QStringLiteral("清理"));
    // Each use of this preset appends its two rows, so four rows stand before the save; saveGroup
    // drops the repeated pairs and leaves two.
    editor->addPresetRows(QStringLiteral("过滤所有链接"));
    editor->addPresetRows(QStringLiteral("过滤所有链接"));
    EXPECT_EQ(w<QTableWidget>("SG_zl")->rowCount(), 4);
    // Later steps select this group by name, so the test stops if the save fails.
    ASSERT_TRUE(editor->saveGroup());
    EXPECT_EQ(w<QTableWidget>("SG_zl")->rowCount(), 2);
    // 数据项: the body item takes the group; a new item has no page yet.
    select("LB_items", QStringLiteral("正文"));
    // The item's group is picked by name from the combo; checking C_isglobal makes "正文" global, as
    // the article check confirms.
    w<QComboBox>("CB_zlgroup")->setCurrentText(QStringLiteral("清理"));
    w<QCheckBox>("C_isglobal")->setChecked(true);
    ASSERT_TRUE(editor->saveItem());
    // A new item gets a default numbered name before it is renamed to "作者".
    editor->Btn_additemClick();
    EXPECT_EQ(w<QLineEdit>("E_itemname")->text(), QStringLiteral("数据项1"));
    type("E_itemname", QStringLiteral("作者"));
    type("M_itemrule", QStringLiteral("<span><%content%></span>"));
    w<QCheckBox>("C_istrim")->setChecked(true);
    w<QCheckBox>("C_isurl")->setChecked(true);
    type("E_extname", QStringLiteral("jpg"));
    type("E_splitcode", QStringLiteral("|"));
    w<QSpinBox>("E_cutlen")->setValue(50);
    // The answer is queued before the call because the note about the missing page is modal.
    // saveItem returns false and switches to the pages tab, but the values typed for "作者" are kept
    // in the editor: once the item is placed on a page they are all stored.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    EXPECT_FALSE(editor->saveItem());
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("“作者”尚未关联采集页，请前往设置"));
    EXPECT_EQ(editor->tabs()->currentWidget()->objectName(), QStringLiteral("Tab_pages"));
    // 采集页: a second level collects it.
    editor->Btn_addpageClick();
    type("E_pagename", QStringLiteral("详情页"));
    select("LB_avail", QStringLiteral("作者"));
    // movePageItem(true) moves the selected available item onto the current page, and the item
    // then leaves the available list.
    editor->movePageItem(true);
    EXPECT_TRUE(w<QListWidget>("LB_avail")->findItems(QStringLiteral("作者"), Qt::MatchExactly).isEmpty());
    // Giving "文章页" a next-page rule and URL template is what links it to the new second level.
    select("LB_pages", QStringLiteral("文章页"));
    type("M_pagesrule", QStringLiteral("<a class=\"more\" href=\"<%fileid%>\">"));
    type("E_pagesurl", QStringLiteral("<%fileid%>?full=1"));
    // 数据分页
    w<QCheckBox>("C_sp1")->setChecked(true);
    EXPECT_FALSE(w<QLineEdit>("E_subpageRL2")->isEnabled());
    EXPECT_TRUE(w<QCheckBox>("C_sp2")->isEnabled());
    w<QComboBox>("CB_spfrompage1")->setCurrentText(QStringLiteral("文章页"));
    // The mode-1 settings: which page paginates, the page limit, and the area, link and URL rules.
    w<QSpinBox>("E_subpagemax")->setValue(30);
    type("M_RLpage", QStringLiteral("<div class=\"pages\"><%content%></div>"));
    type("M_RLpageurl", QStringLiteral("<a href=\"<%fileid%>\">"));
    type("E_URLpage", QStringLiteral("<%fileid%>"));
    // 文件下载
    w<QCheckBox>("C_down")->setChecked(true);
    type("M_filetype", QStringLiteral("jpg\n gif \n"));
    type("M_filedownurl", QStringLiteral("thunder://\n\n"));
    type("M_filedownsign", QStringLiteral("src"));
    // 登录设置
    type("E_URLlogin", QStringLiteral("http://127.0.0.1/login"));
    // The cookie text is stored as typed; syncookies goes into the configs JSON, as a later test
    // shows.
    type("M_lgcookies", QStringLiteral("a=1; b=2"));
    w<QCheckBox>("C_syncookies")->setChecked(true);

    // Apply saves everything and disables the button again until the next change.
    editor->Btn_applyClick();
    EXPECT_FALSE(w<QPushButton>("Btn_apply")->isEnabled());

    const TRDataCj rule = loaded(ruleId);
    EXPECT_EQ(rule.urlattr, QStringLiteral("href|src"));
    EXPECT_EQ(rule.ljxzlw, QStringLiteral("mailto:"));
    EXPECT_EQ(rule.len_t, 5);
    EXPECT_EQ(rule.lentl, 80);
    EXPECT_FALSE(rule.getall);
    EXPECT_EQ(rule.getnum, 12);
    EXPECT_EQ(rule.accessdelay, 3);
    EXPECT_EQ(rule.codepage, 936);
    EXPECT_EQ(rule.sort, 2);
    EXPECT_TRUE(rule.Compresspage && rule.usessl && rule.listnorefer);
    // Options that were never touched stay false.
    EXPECT_FALSE(rule.usegetpost || rule.cachecontrol || rule.isurlencode);
    EXPECT_EQ(rule.Urllist, QStringLiteral("http://127.0.0.1/list_<%s=loop,1,3,1,1%>.html"));
    EXPECT_EQ(rule.RLlist, QStringLiteral("<ul><%content%></ul>"));
    EXPECT_EQ(rule.Urlfile, QStringLiteral("<%fileid%>?p=1"));
    EXPECT_EQ(rule.subpageflag, 1);
    EXPECT_EQ(rule.spfrompage, QStringLiteral("文章页"));
    EXPECT_EQ(rule.subpagemax, 30);
    EXPECT_EQ(rule.RLpageurl, QStringLiteral("<a href=\"<%fileid%>\">"));
    EXPECT_EQ(rule.URLpage, QStringLiteral("<%fileid%>"));
    EXPECT_TRUE(rule.down);
    EXPECT_EQ(rule.filetype, QStringLiteral("jpg\r\ngif"));
    EXPECT_EQ(rule.filedownurl, QStringLiteral("thunder://"));
    EXPECT_EQ(rule.filedownsign, QStringLiteral("src"));
    EXPECT_EQ(rule.URLlogin, QStringLiteral("http://127.0.0.1/login"));
    EXPECT_EQ(rule.lgcookies, QStringLiteral("a=1; b=2"));
    EXPECT_TRUE(rule.syncookies);
    // The unrelated "other" key seeded in configs is still there after the editor writes its own
    // settings.
    EXPECT_EQ(
        QJsonDocument::fromJson(rule.configs.toUtf8()).object().value(QStringLiteral("other")).toInt(), 5);
    // chkcj works on a copy and returns 0 for an acceptable rule; its errmsg explains any other
    // result.
    TRDataCj checked = rule;
    EXPECT_EQ(chkcj(checked, QStringLiteral("方案")), 0) << qPrintable(checked.errmsg);

    // Loading through a plan shows the item options as the article stage sees them.
    const TRDataFile f = loadedArticle(ruleId);
    const TRParaItem* author = item(f, QStringLiteral("作者"));
    ASSERT_NE(author, nullptr);
    EXPECT_EQ(author->rule, QStringLiteral("<span><%content%></span>"));
    // Second level, because "作者" was moved onto the page reached from "文章页".
    EXPECT_EQ(author->pageindex, 2);
    EXPECT_TRUE(author->istrim && author->isurl);
    EXPECT_FALSE(author->isglobal || author->isdown);
    EXPECT_EQ(author->extname, QStringLiteral("jpg"));
    EXPECT_EQ(author->splitcode, QStringLiteral("|"));
    EXPECT_EQ(author->cutlen, 50);
    const TRParaItem* body = item(f, QStringLiteral("正文"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->pageindex, 1);
    // isdown comes from the seeded option block and isglobal from the edit, so saving one option
    // kept the others.
    EXPECT_TRUE(body->isglobal && body->isdown);
    // Compared trimmed because the stored group field can carry blanks.
    EXPECT_EQ(body->zlgroup.trimmed(), QStringLiteral("清理"));
    EXPECT_EQ(f.subpageindex, 1);
    EXPECT_EQ(f.Htmls.size(), 3);
    // The two deduplicated preset pairs strip the link and leave only the text.
    EXPECT_EQ(ApplyTidyGroup(f.datacj.zhengliitem, QStringLiteral("<a href='x'>正文</a>"), body->zlgroup),
        QStringLiteral("正文"));
    // The group block in zhengliitem holds exactly the two pairs left after the duplicates were
    // dropped.
    EXPECT_EQ(ParseTidyBody(ReadNamedBlock(QStringLiteral("清理"), f.datacj.zhengliitem)).size(), 2);
    // The next-page URL template for "文章页" is stored in its own named block in pagesurl.
    EXPECT_EQ(
        ReadNamedBlock(QStringLiteral("文章页"), f.datacj.pagesurl), QStringLiteral("<%fileid%>?full=1"));
}

// Each case starts from the seeded row, makes the same page and item edits in the given order,
// then finishes in one of several ways. All of them must store both edits.
TEST_F(CjEditorTest, PageAndItemEditsAreAllStoredWhateverTheirOrderAndTheFinish)
{
    // A page edited (name and next-page rule) and an item edited, in either
    // order, then finished in one of the ways that store the rule.
    const QString nextRule = QStringLiteral("<a class=\"more\" href=\"<%fileid%>\">");
    const QString itemRule = QStringLiteral("<p><%content%></p>");
    // Renames the only page and gives it a next-page rule, so its three blocks must move to the
    // new name.
    auto editPage = [&](CjEditorTest& t) {
        t.select("LB_pages", QStringLiteral("文章页"));
        t.type("E_pagename", QStringLiteral("详情页"));
        t.type("M_pagesrule", nextRule);
    };
    // Changes the body item's rule and turns trimming off; the seeded isdown must survive.
    auto editItem = [&](CjEditorTest& t) {
        t.select("LB_items", QStringLiteral("正文"));
        t.type("M_itemrule", itemRule);
        t.w<QCheckBox>("C_istrim")->setChecked(false);
    };
    struct Case {
        const char* what;
        bool itemFirst;
        std::function<void(CjEditorTest&)> finish;
    };
    const Case cases[] = {
        {"page, item, 应用", false, [](CjEditorTest& t) { t.editor->Btn_applyClick(); }},
        {"item, page, 应用", true, [](CjEditorTest& t) { t.editor->Btn_applyClick(); }},
        {"page, item, 确定", false, [](CjEditorTest& t) { t.editor->Btn_okClick(); }},
        {"page, item, the item's 保存, 应用", false,
            [](CjEditorTest& t) {
                t.w<QPushButton>("Btn_itemsave")->click();
                t.editor->Btn_applyClick();
            }},
        {"page, item, another item deleted, 应用", false,
            [](CjEditorTest& t) {
                // Adds an item, ticks it and deletes it; deleting another item must not drop the
                // pending edits on "正文".
                t.editor->Btn_additemClick();
                t.w<QListWidget>("LB_items")->currentItem()->setCheckState(Qt::Checked);
                t.editor->Btn_delitemClick();
                t.editor->Btn_applyClick();
            }},
        {"page, item, a second page added and deleted, 应用", false,
            [](CjEditorTest& t) {
                // Adds a page and deletes again. Deleting removes the last page even though the
                // renamed one is selected, so "详情页" and its new rule must survive.
                t.editor->Btn_addpageClick();
                t.select("LB_pages", QStringLiteral("详情页"));
                t.type("M_pagesrule", QStringLiteral("<a class=\"more\" href=\"<%fileid%>\">"));
                t.editor->Btn_delpageClick();
                t.editor->Btn_applyClick();
            }},
    };
    // Snapshot of the seeded columns; each case writes it back first so that no case sees
    // another's edits.
    QVariantMap original;
    ASSERT_TRUE(ReadCjColumns(*dm, ruleId, original));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SaveCjColumns(*dm, ruleId, original));
        ASSERT_NE(open(ruleId), nullptr);
        if (c.itemFirst) {
            editItem(*this);
            editPage(*this);
        } else {
            editPage(*this);
            editItem(*this);
        }
        c.finish(*this);
        // Nothing may be left queued for a nested dialog after any of the finishes.
        EXPECT_FALSE(HasQueuedModalDrivers());
        const TRDataCj rule = loaded(ruleId);
        EXPECT_EQ(rule.pagesname, QStringLiteral("详情页"));
        // Rename check: the next-page rule and the item list of the old "文章页" now sit under "详情页".
        EXPECT_EQ(ReadNamedBlock(QStringLiteral("详情页"), rule.pagesrule), nextRule);
        EXPECT_EQ(ReadNamedBlock(QStringLiteral("详情页"), rule.pagesitem), QStringLiteral("正文"));
        EXPECT_EQ(ReadNamedBlock(QStringLiteral("正文"), rule.userpararule), itemRule);
        TRParaItem body;
        DecodeItemOptions(ReadNamedBlock(QStringLiteral("正文"), rule.userparaflag), body);
        EXPECT_FALSE(body.istrim);
        // istrim was turned off and isdown is kept from the seed, so the item's other options were
        // written back unchanged.
        EXPECT_TRUE(body.isdown);
    }
}

// Second pagination mode: the two mode boxes exclude each other, and every mode-2 field is stored
// in the loader's form.
TEST_F(CjEditorTest, LogicModePaginationIsStoredAsTheStagesReadIt)
{
    ASSERT_NE(open(ruleId), nullptr);
    w<QCheckBox>("C_sp1")->setChecked(true);
    // Checking mode 2 unchecks mode 1 and disables the mode-1 page limit; the mode-1 box stays
    // enabled so the user can switch back.
    w<QCheckBox>("C_sp2")->setChecked(true);
    EXPECT_FALSE(w<QCheckBox>("C_sp1")->isChecked());
    EXPECT_FALSE(w<QSpinBox>("E_subpagemax")->isEnabled());
    EXPECT_TRUE(w<QCheckBox>("C_sp1")->isEnabled());
    w<QComboBox>("CB_spfrompage2")->setCurrentText(QStringLiteral("文章页"));
    // The area rule is trimmed on save.
    type("E_subpageRL2", QStringLiteral(" http://x/<%fileid%>.html "));
    type("E_subpageurl2", QStringLiteral("http://x/<%fileid%>_<%step%>.html"));
    // Start and end are stored as text, so "02" keeps its leading zero; the step is stored as a
    // number.
    type("E_subpagestart", QStringLiteral("02"));
    type("E_subpageend", QStringLiteral("10"));
    type("E_subpagestep", QStringLiteral("2"));
    type("E_subpagecode", QStringLiteral("正文"));
    w<QRadioButton>("R_codevalid0")->setChecked(true);
    type("E_subpageendcode", QStringLiteral("尾页"));
    w<QRadioButton>("R_endcodevalid1")->setChecked(true);
    // Only digits can be typed into the numbers.
    QString typed = QStringLiteral("1a");
    int pos = 0;
    EXPECT_EQ(w<QLineEdit>("E_subpagestart")->validator()->validate(typed, pos), QValidator::Invalid);
    editor->Btn_applyClick();
    const TRDataCj rule = loaded(ruleId);
    EXPECT_EQ(rule.subpageflag, 2);
    EXPECT_EQ(rule.spfrompage, QStringLiteral("文章页"));
    EXPECT_EQ(rule.subpageRL2, QStringLiteral("http://x/<%fileid%>.html"));
    EXPECT_EQ(rule.subpageurl2, QStringLiteral("http://x/<%fileid%>_<%step%>.html"));
    EXPECT_EQ(rule.subpagestart, QStringLiteral("02"));
    EXPECT_EQ(rule.subpageend, QStringLiteral("10"));
    EXPECT_EQ(rule.subpagestep, 2);
    EXPECT_EQ(rule.subpagecode, QStringLiteral("正文"));
    EXPECT_EQ(rule.spcodevalid, 0);
    EXPECT_EQ(rule.subpageendcode, QStringLiteral("尾页"));
    EXPECT_EQ(rule.spendcodevalid, 1);
}

// Each case makes one bad edit on a freshly opened editor. Apply and then OK must both refuse,
// show the case's message followed by "位置：规则“样例” › " and the path to the field, and leave the
// stored row exactly as before.
TEST_F(CjEditorTest, ChecksRejectBadValuesAndSaveNothing)
{
    struct Case {
        const char* what;
        std::function<void(CjEditorTest&)> edit;
        QString message;
        QString place; // what follows the message: where to mend it
    };
    const Case cases[] = {
        {"no attribute", [](CjEditorTest& t) { t.type("M_urlattr", QStringLiteral(" \n")); },
            QStringLiteral("HTMl网址标记属性名需要至少一个"),
            QStringLiteral("基本设置 › “有效网址HTML属性名”")},
        {"attribute with dash", [](CjEditorTest& t) { t.type("M_urlattr", QStringLiteral("data-src")); },
            QStringLiteral("属性名只能由英文字母、数字和下划线组成"),
            QStringLiteral("基本设置 › “有效网址HTML属性名”")},
        {"extension with dot", [](CjEditorTest& t) { t.type("M_filetype", QStringLiteral("jpg\n.png")); },
            FiletypeCharsText(), QStringLiteral("文件下载 › “下载文件扩展名”")},
        {"download without file attribute",
            [](CjEditorTest& t) {
                t.w<QCheckBox>("C_down")->setChecked(true);
                t.type("M_filedownsign", QString());
            },
            QStringLiteral("启用下载时，HTMl文件标记属性名需要至少一个"),
            QStringLiteral("文件下载 › “文件网址HTML属性名”")},
        {"file attribute with blank",
            [](CjEditorTest& t) { t.type("M_filedownsign", QStringLiteral("data src")); },
            QStringLiteral("属性名不能有空格"), QStringLiteral("文件下载 › “文件网址HTML属性名”")},
        {"markers touching in the list rule",
            [](CjEditorTest& t) {
                // Two markers with nothing between them in the list rule are refused.
                t.type("M_RLlisttitle", QStringLiteral("<a href=\"<%fileid%><%title%>\">"));
            },
            QStringLiteral("规则标记使用错误，请修改"), QStringLiteral("列表设置 › “列表分析规则”")},
        {"unclosed marker in the pagination rule",
            [](CjEditorTest& t) { t.type("M_RLpage", QStringLiteral("<%content<%var%>")); },
            QStringLiteral("规则标记使用错误，请修改"),
            QStringLiteral("数据分页 › 采集方式 › “分页区域规则”")},
        {"markers touching in an item rule",
            [](CjEditorTest& t) {
                t.select("LB_items", QStringLiteral("正文"));
                t.type("M_itemrule", QStringLiteral("<%var%><%content%>"));
            },
            QStringLiteral("数据项采集规则标记使用错误，请修改"),
            QStringLiteral("数据项 › 数据项“正文” › “采集规则”")},
        {"item named like another",
            [](CjEditorTest& t) {
                t.editor->Btn_additemClick();
                t.type("E_itemname", QStringLiteral("正文"));
            },
            QStringLiteral("采集项名称重复，请修改"), QStringLiteral("数据项 › 数据项“数据项1” › “名称”")},
        {"item without name",
            [](CjEditorTest& t) {
                t.editor->Btn_additemClick();
                t.type("E_itemname", QStringLiteral("  "));
            },
            QStringLiteral("采集项名称不能为空"), QStringLiteral("数据项 › 数据项“数据项1” › “名称”")},
        {"page without name", [](CjEditorTest& t) { t.type("E_pagename", QStringLiteral(" ")); },
            QStringLiteral("页面名称不能为空"), QStringLiteral("采集页 › 采集页“文章页” › “页面名称”")},
        {"page name of 21 characters",
            [](CjEditorTest& t) { t.type("E_pagename", QString(21, QChar(u'页'))); },
            QStringLiteral("页面名称不能超过20字节"), QStringLiteral("采集页 › 采集页“文章页” › “页面名称”")},
        {"page named like another",
            [](CjEditorTest& t) {
                t.editor->Btn_addpageClick();
                t.type("E_pagename", QStringLiteral("文章页"));
            },
            QStringLiteral("页面名称重复，请修改"), QStringLiteral("采集页 › 采集页“新页面1” › “页面名称”")},
        {"markers touching in the next-page template",
            [](CjEditorTest& t) { t.type("E_pagesurl", QStringLiteral("<%fileid%><%itemdata1%>")); },
            QStringLiteral("数据项采集规则标记使用错误，请修改"),
            QStringLiteral("采集页 › 采集页“文章页” › “下级页面网址合成”")},
        {"tidy rule without find text",
            [](CjEditorTest& t) {
                // The preset's single row comes first, so the blank row added after it is the
                // second rule the message names.
                t.editor->Btn_zladdClick();
                t.editor->addPresetRows(QStringLiteral("过滤Iframe"));
                t.w<QPushButton>("Btn_zlruleadd")->click();
            },
            QStringLiteral("规则不能为空，请修改第2条替换规则"),
            QStringLiteral("数据整理 › 整理组“新整理组1”")},
        {"separator with a comma",
            [](CjEditorTest& t) {
                // The separator only applies once the URL option is on; a comma is refused, since
                // the stored item options are separated by commas.
                t.select("LB_items", QStringLiteral("缩略图"));
                t.w<QCheckBox>("C_isurl")->setChecked(true);
                t.type("E_splitcode", QStringLiteral(","));
            },
            QStringLiteral("指定分隔符不能含有逗号“,”"),
            QStringLiteral("数据项 › 数据项“缩略图” › 选项 › “指定分隔符”")},
        {"tidy group name with a comma",
            [](CjEditorTest& t) {
                // Group names are written into the comma-separated item options and into <@name@>
                // blocks, so commas and the block marks are refused.
                t.editor->Btn_zladdClick();
                t.type("E_zlname", QStringLiteral("a,b"));
            },
            QStringLiteral("整理组名称不能含有逗号“,”和“<@”、“@>”"),
            QStringLiteral("数据整理 › 整理组“新整理组1” › “当前组标题”")},
        {"tidy group name with a block mark",
            [](CjEditorTest& t) {
                t.editor->Btn_zladdClick();
                t.type("E_zlname", QStringLiteral("a@>b"));
            },
            QStringLiteral("整理组名称不能含有逗号“,”和“<@”、“@>”"),
            QStringLiteral("数据整理 › 整理组“新整理组1” › “当前组标题”")},
        {"tidy group without name",
            [](CjEditorTest& t) {
                t.editor->Btn_zladdClick();
                t.type("E_zlname", QStringLiteral(""));
            },
            QStringLiteral("整理组名称不能为空"),
            QStringLiteral("数据整理 › 整理组“新整理组1” › “当前组标题”")},
    };
    // Text form of the row taken once; every case must leave it unchanged.
    const QString before = row(ruleId);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reopening deletes the previous case's window without saving, so each case starts from
        // the stored row.
        ASSERT_NE(open(ruleId), nullptr);
        c.edit(*this);
        MessageBox::setNextAnswer(QMessageBox::Ok);
        editor->Btn_applyClick();
        EXPECT_EQ(MessageBox::lastText(), c.message + QStringLiteral("\n位置：规则“样例” › ") + c.place);
        // Apply stays enabled, so the bad edit is still pending and can be corrected.
        EXPECT_TRUE(w<QPushButton>("Btn_apply")->isEnabled());
        EXPECT_EQ(row(ruleId), before);
        // "确定" refuses too and the window stays.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        editor->Btn_okClick();
        // The editor still exists and did not accept, so OK kept the window open.
        ASSERT_FALSE(editor.isNull());
        EXPECT_NE(editor->result(), QDialog::Accepted);
        EXPECT_EQ(row(ruleId), before);
    }
}

// Cancel stores nothing. OK on a real rule change asks whether to delete the plan's unpublished
// articles, which were collected under the old rule; a settings-only change does not ask.
TEST_F(CjEditorTest, CancelKeepsTheRowAndOkDeletesUnpublishedArticlesOfAChangedRule)
{
    // One plan using the rule, with one unpublished article and one published article inserted
    // directly with postflag set.
    const int plan = insert(dm->base(), QStringLiteral("plan"), {{"name", "方案"}, {"rulecj", ruleId}});
    ProgramFolderTest::article(plan, QStringLiteral("未发布"));
    insert(dm->data(), QStringLiteral("list"), {{"planid", plan}, {"title", "已发布"}, {"postflag", true}});
    // Counts every list row, published or not; -1 means the query failed.
    auto articles = [this] {
        QSqlQuery q(dm->data());
        q.exec(QStringLiteral("select count(*) from list"));
        return q.next() ? q.value(0).toInt() : -1;
    };
    const QString before = row(ruleId);

    ASSERT_NE(open(ruleId), nullptr);
    type("M_Urllist", QStringLiteral("http://127.0.0.1/other.html"));
    w<QCheckBox>("C_usessl")->setChecked(true);
    // Both the list-address edit and the SSL box are discarded.
    editor->Btn_cancelClick();
    EXPECT_EQ(row(ruleId), before);
    EXPECT_EQ(articles(), 2);

    // A change that is not a rule change keeps the articles.
    ASSERT_NE(open(ruleId), nullptr);
    // Only a connection option changes, and ruleChanged() does not count it, so OK saves without a
    // question and both articles remain.
    w<QCheckBox>("C_usessl")->setChecked(true);
    EXPECT_FALSE(editor->ruleChanged());
    editor->Btn_okClick();
    EXPECT_TRUE(loaded(ruleId).usessl);
    EXPECT_EQ(articles(), 2);

    // A rule change: "确定" asks before the plan's unpublished article goes;
    // "否" keeps it.
    ASSERT_NE(open(ruleId), nullptr);
    type("M_RLlist", QStringLiteral("<ul><%content%></ul>"));
    EXPECT_TRUE(editor->ruleChanged());
    // "否" keeps the article, but the rule change is still stored.
    MessageBox::setNextAnswer(QMessageBox::No);
    editor->Btn_okClick();
    EXPECT_EQ(MessageBox::lastText(),
        QStringLiteral("采集规则已修改，使用它的方案“方案”中有1篇尚未发布的文章是按修改前的规则采集的。"
                       "是否删除这些文章？"));
    EXPECT_EQ(loaded(ruleId).RLlist, QStringLiteral("<ul><%content%></ul>"));
    EXPECT_EQ(articles(), 2);

    // "是" deletes it, and only in the plans that use the changed rule; an
    // item rule counts as a rule change too.
    const int otherRule = insert(dm->base(), QStringLiteral("rule_c"), {{"name", "别的规则"}});
    const int otherPlan
        = insert(dm->base(), QStringLiteral("plan"), {{"name", "别的方案"}, {"rulecj", otherRule}});
    ProgramFolderTest::article(otherPlan, QStringLiteral("别的未发布"));
    ASSERT_NE(open(ruleId), nullptr);
    select("LB_items", QStringLiteral("正文"));
    type("M_itemrule", QStringLiteral("<p><%content%></p>"));
    EXPECT_TRUE(editor->ruleChanged());
    MessageBox::setNextAnswer(QMessageBox::Yes);
    editor->Btn_okClick();
    // Three rows before OK (two in the first plan, one in the other); deleting the edited rule's
    // unpublished article leaves two.
    EXPECT_EQ(articles(), 2);
    QSqlQuery q(dm->data());
    q.exec(QStringLiteral("select title from list order by id"));
    QStringList left;
    while (q.next())
        left << q.value(0).toString();
    EXPECT_EQ(left, (QStringList{QStringLiteral("已发布"), QStringLiteral("别的未发布")}));
    // OK records the rule just edited as the one to reopen.
    EXPECT_EQ(baseColumn(QStringLiteral("reccj")).toInt(), ruleId);
}

// A new rule gets a row at once with the default items and one page. OK is refused until the page
// has items or a next-page rule, but the row exists and loads.
TEST_F(CjEditorTest, NewRuleStartsWithTheFixedItemsAndOnePageAndNeedsPagesForOk)
{
    ASSERT_NE(open(ruleId), nullptr);
    // The current rule is finished first, then a new rule row is created and selected in the tree
    // under the name "新建项".
    editor->Btn_newClick();
    const int id = editor->currentRuleId();
    ASSERT_NE(id, ruleId);
    ASSERT_GT(id, 0);
    EXPECT_EQ(editor->tree()->currentItem()->text(0), QStringLiteral("新建项"));
    QStringList items;
    for (int i = 0; i < w<QListWidget>("LB_items")->count(); ++i)
        items << w<QListWidget>("LB_items")->item(i)->text();
    EXPECT_EQ(items,
        (QStringList{QStringLiteral("标题"), QStringLiteral("正文"), QStringLiteral("缩略图"),
            QStringLiteral("文章网址")}));
    EXPECT_EQ(w<QListWidget>("LB_pages")->count(), 1);
    EXPECT_EQ(w<QListWidget>("LB_pages")->item(0)->text(), QStringLiteral("内容页"));
    // "文章网址" is never offered to a page.
    EXPECT_TRUE(
        w<QListWidget>("LB_avail")->findItems(QStringLiteral("文章网址"), Qt::MatchExactly).isEmpty());

    // The note lists the failing level, then the place; focus moves to the page list on the pages
    // tab.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    editor->Btn_okClick();
    // The level at fault follows the message, then where to mend it.
    EXPECT_EQ(MessageBox::lastText(),
        QStringLiteral("采集页尚未设置或设置错误\n第1层采集页无下属数据项无下级页面规则\n"
                       "位置：规则“新建项” › 采集页"));
    EXPECT_EQ(editor->tabs()->currentWidget()->objectName(), QStringLiteral("Tab_pages"));
    EXPECT_EQ(editor->focusWidget(), w<QListWidget>("LB_pages"));
    // The new rule's defaults are already stored: four item names, the one page and the default
    // attribute list.
    const TRDataCj rule = loaded(id);
    EXPECT_EQ(SplitLines(rule.userparaname).size(), 4);
    EXPECT_EQ(rule.pagesname, QStringLiteral("内容页"));
    EXPECT_EQ(rule.urlattr, QStringLiteral("href|src"));

    // The first selected rule was finished before the new one took over.
    EXPECT_EQ(loaded(ruleId).userparaname, QStringLiteral("标题\r\n正文\r\n缩略图\r\n文章网址"));
}

TEST_F(CjEditorTest, ItemsAndPagesKeepTheirBlocksConsistent)
{
    // An item whose option list has only three values opens with every option off.
    QSqlQuery q(dm->base());
    // Writes option blocks directly: "正文" gets a four-value list naming group "清理", and a custom
    // item "日期" gets a three-value list.
    q.prepare(QStringLiteral("update rule_c set userparaflag=:f, userparaname=:n where id=")
        + QString::number(ruleId));
    q.bindValue(
        QStringLiteral(":f"), QStringLiteral("<@正文@>-1,-1,0,清理<@/正文@>\r\n<@日期@>-1,-1,-1<@/日期@>"));
    q.bindValue(QStringLiteral(":n"), QStringLiteral("标题\r\n正文\r\n缩略图\r\n文章网址\r\n日期"));
    ASSERT_TRUE(q.exec());
    ASSERT_NE(open(ruleId), nullptr);
    select("LB_items", QStringLiteral("日期"));
    // A custom item's name is editable; the extension stays disabled until the URL option is on.
    for (const char* box : {"C_isglobal", "C_isdown", "C_isurl"})
        EXPECT_FALSE(w<QCheckBox>(box)->isChecked()) << box;
    EXPECT_TRUE(w<QLineEdit>("E_itemname")->isEnabled());
    EXPECT_FALSE(w<QLineEdit>("E_extname")->isEnabled());
    select("LB_items", QStringLiteral("正文"));
    // The fixed body item shows its global flag, has a locked name and cannot be a file URL.
    EXPECT_TRUE(w<QCheckBox>("C_isglobal")->isChecked());
    EXPECT_FALSE(w<QLineEdit>("E_itemname")->isEnabled());
    EXPECT_FALSE(w<QCheckBox>("C_isurl")->isEnabled());
    EXPECT_TRUE(w<QCheckBox>("C_issp")->isEnabled());
    // The fixed URL item has no collection rule and cannot be global.
    select("LB_items", QStringLiteral("文章网址"));
    EXPECT_FALSE(w<QPlainTextEdit>("M_itemrule")->isEnabled());
    EXPECT_FALSE(w<QCheckBox>("C_isglobal")->isEnabled());
    // "作为文件网址" excludes "包含文件" and "伪原创" and opens the extension.
    w<QCheckBox>("C_isdown")->setChecked(true);
    w<QCheckBox>("C_isurl")->setChecked(true);
    // Turning the URL option on clears the file option that had just been checked.
    EXPECT_FALSE(w<QCheckBox>("C_isdown")->isChecked());
    EXPECT_TRUE(w<QLineEdit>("E_extname")->isEnabled());
    ASSERT_TRUE(editor->saveItem());

    // Forbidden characters are refused while typing.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    select("LB_items", QStringLiteral("日期"));
    // textEdited is emitted directly because setText does not emit it; the handler shows the note
    // and clears the field.
    emit w<QLineEdit>("E_itemname")->textEdited(QStringLiteral("日<期"));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("名称不能含有 < > [ ] = / @ % '等符号"));
    EXPECT_TRUE(w<QLineEdit>("E_itemname")->text().isEmpty());
    type("E_itemname", QStringLiteral("发布日期"));
    type("M_itemrule", QStringLiteral("<em><%content%></em>"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // Renamed and given a rule, the item is refused again until a page collects it.
    EXPECT_FALSE(editor->saveItem());
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("“发布日期”尚未关联采集页，请前往设置"));
    // Renaming a page moves its three blocks and keeps its items.
    select("LB_avail", QStringLiteral("发布日期"));
    // Moves "发布日期" onto the current page, then renames that page; savePage carries its rule, item
    // list and URL blocks to "正文页".
    editor->movePageItem(true);
    type("M_pagesrule", QStringLiteral("<a href=\"<%fileid%>\">"));
    type("E_pagename", QStringLiteral("正文页"));
    ASSERT_TRUE(editor->savePage());
    // Deleting: fixed items cannot go; ticked ones go with their blocks and page entries.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // The first item is a fixed one, so ticking it counts as nothing to delete and the note names
    // the fixed items.
    w<QListWidget>("LB_items")->item(0)->setCheckState(Qt::Checked);
    editor->Btn_delitemClick();
    EXPECT_EQ(MessageBox::lastText(),
        QStringLiteral("没有勾选要删除的采集项；缩略图、标题、正文、文章网址等项不能删除"));
    editor->Btn_applyClick();

    TRDataCj rule = loaded(ruleId);
    EXPECT_EQ(rule.pagesname, QStringLiteral("正文页"));
    // The page's item block under its new name lists the body and the moved item, CRLF-joined.
    EXPECT_EQ(ReadNamedBlock(QStringLiteral("正文页"), rule.pagesitem), QStringLiteral("正文\r\n发布日期"));
    EXPECT_EQ(
        ReadNamedBlock(QStringLiteral("正文页"), rule.pagesrule), QStringLiteral("<a href=\"<%fileid%>\">"));
    EXPECT_FALSE(rule.pagesitem.contains(QStringLiteral("文章页")));
    // The old "日期" block is gone because the item now stores under "发布日期".
    EXPECT_FALSE(rule.userparaflag.contains(QStringLiteral("<@日期@>")));
    TRParaItem link;
    // The URL option set on "文章网址" was stored, and the file option it cleared is stored off.
    DecodeItemOptions(ReadNamedBlock(QStringLiteral("文章网址"), rule.userparaflag), link);
    EXPECT_TRUE(link.isurl);
    EXPECT_FALSE(link.isdown);

    ASSERT_NE(open(ruleId), nullptr);
    select("LB_items", QStringLiteral("发布日期"));
    w<QListWidget>("LB_items")->currentItem()->setCheckState(Qt::Checked);
    // Deleting a ticked custom item takes it out of the list.
    editor->Btn_delitemClick();
    EXPECT_TRUE(
        w<QListWidget>("LB_items")->findItems(QStringLiteral("发布日期"), Qt::MatchExactly).isEmpty());
    // Pages: the only page stays; the last one is the one deleted.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // A lone page cannot be deleted.
    editor->Btn_delpageClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("不能删除唯一的页面"));
    // Adds "新页面1" and "新页面2", then deletes with "正文页" selected: the last page goes, leaving "正文页"
    // and "新页面1".
    editor->Btn_addpageClick();
    editor->Btn_addpageClick();
    select("LB_pages", QStringLiteral("正文页"));
    editor->Btn_delpageClick();
    EXPECT_EQ(w<QListWidget>("LB_pages")->count(), 2);
    EXPECT_EQ(w<QListWidget>("LB_pages")->item(1)->text(), QStringLiteral("新页面1"));
    editor->Btn_applyClick();
    rule = loaded(ruleId);
    EXPECT_EQ(rule.pagesname, QStringLiteral("正文页\r\n新页面1"));
    // The deleted item has also left the page's item block and the rule blocks.
    EXPECT_EQ(ReadNamedBlock(QStringLiteral("正文页"), rule.pagesitem), QStringLiteral("正文"));
    EXPECT_FALSE(rule.userpararule.contains(QStringLiteral("发布日期")));
    EXPECT_FALSE(rule.pagesitem.contains(QStringLiteral("新页面2")));
}

// Group operations without a selection show a note; copies, deletions, exports and imports produce
// the names and blocks that are stored.
TEST_F(CjEditorTest, TidyGroupsCopyDeleteAndExchange)
{
    ASSERT_NE(open(ruleId), nullptr);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    editor->Btn_zldelClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("没有选择要删除的整理组"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    editor->Btn_zlcopyClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("没有选择要复制的整理组"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // With no group selected, export returns empty text along with the note.
    EXPECT_TRUE(editor->exportGroupText().isEmpty());
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("没有选择要导出的整理组"));

    editor->Btn_zladdClick();
    // This preset adds 16 rows.
    editor->addPresetRows(QStringLiteral("默认整理规则"));
    EXPECT_EQ(w<QTableWidget>("SG_zl")->rowCount(), 16);
    ASSERT_TRUE(editor->saveGroup());
    // The first copy becomes the current group, so the second copy copies the copy and the prefix
    // appears twice: "复制于复制于新整理组1".
    editor->Btn_zlcopyClick();
    editor->Btn_zlcopyClick();
    EXPECT_EQ(w<QLineEdit>("E_zlname")->text(), QStringLiteral("复制于复制于新整理组1"));
    select("LB_zl", QStringLiteral("新整理组1"));
    // "复制于新整理组1" already exists, so the copy of "新整理组1" gets a 1 appended: "复制于新整理组11".
    editor->Btn_zlcopyClick();
    EXPECT_EQ(w<QLineEdit>("E_zlname")->text(), QStringLiteral("复制于新整理组11"));
    // The export lists each pair between "<%~%>" lines, with "<%=%>" separating find from replace;
    // this group's first pair replaces an iframe with nothing.
    const QString text = editor->exportGroupText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<%~%>\r\n<iframe<%var%></iframe><%=%>\r\n<%~%>")));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // Text with no pair markers is refused.
    EXPECT_FALSE(editor->importGroupText(QStringLiteral("no pairs")));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("无效的规则数据，请重新输入"));
    ASSERT_TRUE(editor->importGroupText(QStringLiteral("<%~%>\nfoo<%=%>bar\n<%~%>")));
    // The first import took "导入整理组"; this second one gets a 1 appended.
    ASSERT_TRUE(editor->importGroupText(text));
    EXPECT_EQ(w<QLineEdit>("E_zlname")->text(), QStringLiteral("导入整理组1"));
    select("LB_zl", QStringLiteral("复制于新整理组1"));
    // After deleting "复制于新整理组1" the next group in the list becomes current.
    editor->Btn_zldelClick();
    EXPECT_EQ(w<QLineEdit>("E_zlname")->text(), QStringLiteral("复制于复制于新整理组1"));
    editor->Btn_applyClick();

    const TRDataCj rule = loaded(ruleId);
    EXPECT_EQ(SplitLines(rule.zhengliname),
        (QStringList{QStringLiteral("新整理组1"), QStringLiteral("复制于复制于新整理组1"),
            QStringLiteral("复制于新整理组11"), QStringLiteral("导入整理组"),
            QStringLiteral("导入整理组1")}));
    // The imported pair replaces "foo" with "bar".
    EXPECT_EQ(ApplyTidyGroup(rule.zhengliitem, QStringLiteral("a foo b"), QStringLiteral("导入整理组")),
        QStringLiteral("a bar b"));
    // The sixteen default rules strip the tags and the script and leave only "t".
    EXPECT_EQ(ApplyTidyGroup(rule.zhengliitem, QStringLiteral("<div class=x>t<script>x()</script></div>"),
                  QStringLiteral("导入整理组1")),
        QStringLiteral("t"));
    // The deleted group's block is gone from zhengliitem.
    EXPECT_FALSE(rule.zhengliitem.contains(QStringLiteral("<@复制于新整理组1@>")));
}

// Groups are named in the items' option lists, so renaming a group must update every item that
// uses it, and deleting it must clear their group field.
TEST_F(CjEditorTest, RenamingOrDeletingATidyGroupCarriesItsItemsAlong)
{
    // Two groups, each with one pair, and both "正文" and "标题" using "清理".
    QSqlQuery q(dm->base());
    q.prepare(QStringLiteral("update rule_c set zhengliname=:n, zhengliitem=:i, userparaflag=:f where id=")
        + QString::number(ruleId));
    q.bindValue(QStringLiteral(":n"), QStringLiteral("清理\r\n其他"));
    q.bindValue(QStringLiteral(":i"),
        QString(
            NamedBlock(QStringLiteral("清理"), BuildTidyBody({{QStringLiteral("a"), QStringLiteral("b")}}))
            + QStringLiteral("\r\n")
            + NamedBlock(
                QStringLiteral("其他"), BuildTidyBody({{QStringLiteral("c"), QStringLiteral("d")}}))));
    q.bindValue(QStringLiteral(":f"),
        QStringLiteral("<@正文@>0,-1,0,清理,-1,,0,-1,-1,-1,\"\",0,0<@/正文@>\r\n"
                       "<@标题@>0,0,0,清理,0,,0,0,0,0,\"\",0,0<@/标题@>"));
    ASSERT_TRUE(q.exec());
    // Reads an item's stored group name through the loader.
    auto group = [this](const QString& item) {
        TRParaItem options;
        DecodeItemOptions(ReadNamedBlock(item, loaded(ruleId).userparaflag), options);
        return options.zlgroup.trimmed();
    };

    // Renamed: both items follow, the one on screen too, with nothing else changed.
    ASSERT_NE(open(ruleId), nullptr);
    // "正文" is on screen, so the combo must show the new name after the rename.
    select("LB_items", QStringLiteral("正文"));
    select("LB_zl", QStringLiteral("清理"));
    type("E_zlname", QStringLiteral("清洗"));
    ASSERT_TRUE(editor->saveGroup());
    EXPECT_EQ(w<QComboBox>("CB_zlgroup")->currentText(), QStringLiteral("清洗"));
    editor->Btn_applyClick();
    EXPECT_EQ(group(QStringLiteral("正文")), QStringLiteral("清洗"));
    EXPECT_EQ(group(QStringLiteral("标题")), QStringLiteral("清洗"));
    TRParaItem body;
    DecodeItemOptions(ReadNamedBlock(QStringLiteral("正文"), loaded(ruleId).userparaflag), body);
    // The rename touched only the group field; the other seeded options of "正文" are intact.
    EXPECT_TRUE(body.isdown && body.isfake && body.istrim);

    // Deleted: the user is asked; "否" keeps the group and its links.
    select("LB_zl", QStringLiteral("清洗"));
    MessageBox::setNextAnswer(QMessageBox::No);
    // The question lists each item using the group; "否" leaves both groups in the list.
    editor->Btn_zldelClick();
    EXPECT_EQ(MessageBox::lastText(),
        QStringLiteral("整理组“清洗”正被数据项“标题”、“正文”使用，删除后这些数据项不再整理。是否删除？"));
    EXPECT_EQ(w<QListWidget>("LB_zl")->count(), 2);
    MessageBox::setNextAnswer(QMessageBox::Yes);
    editor->Btn_zldelClick();
    EXPECT_EQ(w<QListWidget>("LB_zl")->count(), 1);
    editor->Btn_applyClick();
    // After "是" and Apply, both items have no group.
    EXPECT_EQ(group(QStringLiteral("正文")), QString());
    EXPECT_EQ(group(QStringLiteral("标题")), QString());
    EXPECT_EQ(SplitLines(loaded(ruleId).zhengliname), QStringList{QStringLiteral("其他")});

    // A group no item uses goes without a question.
    select("LB_zl", QStringLiteral("其他"));
    editor->Btn_zldelClick();
    EXPECT_EQ(w<QListWidget>("LB_zl")->count(), 0);
}

// A new item with a rule but no page: leaving the rule field shows nothing and stays on the items
// tab, while Apply shows the note, switches to pages and leaves Apply enabled.
TEST_F(CjEditorTest, LeavingANewItemsRuleKeepsTheUserThereAndApplyAsksForItsPage)
{
    ASSERT_NE(open(ruleId), nullptr);
    editor->tabs()->setCurrentWidget(w<QWidget>("Tab_items"));
    editor->Btn_additemClick();
    type("M_itemrule", QStringLiteral("<em><%content%></em>"));
    // One answer for the one note expected: on "应用", not on leaving the field.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // A focus-out event is sent directly, as tabbing out of the field would send one.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w<QPlainTextEdit>("M_itemrule"), &leave);
    EXPECT_EQ(editor->tabs()->currentWidget()->objectName(), QStringLiteral("Tab_items"));
    editor->Btn_applyClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("“数据项1”尚未关联采集页，请前往设置"));
    EXPECT_EQ(editor->tabs()->currentWidget()->objectName(), QStringLiteral("Tab_pages"));
    EXPECT_TRUE(w<QPushButton>("Btn_apply")->isEnabled());
}

// The login dialog is answered by a queued driver; its cookies are stored at once, so a later
// cancel discards only the other edits.
TEST_F(CjEditorTest, CookiesTakenInTheBrowserAreStoredEvenWhenTheEditorIsCancelled)
{
    ASSERT_NE(open(ruleId), nullptr);
    w<QCheckBox>("C_usessl")->setChecked(true);
    // Pastes cookies into the login dialog and accepts it; the returned result is the dialog's
    // own.
    QueueModalDriver([](QDialog& d) {
        d.findChild<QPlainTextEdit*>(QStringLiteral("mem_paste"))
            ->setPlainText(QStringLiteral("sid=x1; uid=7"));
        d.findChild<QPushButton*>(QStringLiteral("btn_ok"))->click();
        return d.result();
    });
    editor->Btn_loginClick();
    EXPECT_FALSE(HasQueuedModalDrivers());
    EXPECT_EQ(w<QPlainTextEdit>("M_lgcookies")->toPlainText(), QStringLiteral("sid=x1; uid=7"));
    editor->Btn_cancelClick();
    const TRDataCj rule = loaded(ruleId);
    EXPECT_EQ(rule.lgcookies, QStringLiteral("sid=x1; uid=7"));
    EXPECT_FALSE(rule.usessl); // the typed edit was cancelled
}

// Markers go in at the cursor. Markers allowed once are refused a second time with a note, while
// repeatable ones can be inserted again.
TEST_F(CjEditorTest, MarkersGoInAtTheCursorOnceWhereTheyMayOnlyOccurOnce)
{
    ASSERT_NE(open(ruleId), nullptr);
    // Runs the action with the given caption from a field's marker menu; a missing menu or caption
    // fails the test.
    auto trigger = [this](const QString& field, const QString& caption) {
        QMenu* menu = editor->markerMenu(field);
        ASSERT_NE(menu, nullptr) << qPrintable(field);
        for (QAction* a : menu->actions())
            if (a->text() == caption) {
                a->trigger();
                return;
            }
        FAIL() << qPrintable(caption);
    };
    auto* list = w<QPlainTextEdit>("M_RLlisttitle");
    list->setPlainText(QStringLiteral("<a href=\"\">"));
    QTextCursor c = list->textCursor();
    // Position 9 is just after `<a href="`, between the two quotes, so the marker lands inside the
    // attribute.
    c.setPosition(9);
    list->setTextCursor(c);
    trigger(QStringLiteral("RLlisttitle"), QStringLiteral("文章地址"));
    EXPECT_EQ(list->toPlainText(), QStringLiteral("<a href=\"<%fileid%>\">"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    trigger(QStringLiteral("RLlisttitle"), QStringLiteral("文章地址"));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("此标记已存在，不能重复插入"));
    EXPECT_EQ(list->toPlainText(), QStringLiteral("<a href=\"<%fileid%>\">"));
    // The variable marker may repeat: two insertions give two occurrences.
    trigger(QStringLiteral("RLlisttitle"), QStringLiteral("变量标记"));
    trigger(QStringLiteral("RLlisttitle"), QStringLiteral("变量标记"));
    EXPECT_EQ(list->toPlainText().count(QStringLiteral("<%var%>")), 2);
    trigger(QStringLiteral("RLlisttitle"), QStringLiteral("不包含"));
    // One fileid and two var markers make three "<%"; the count is still three after this caption.
    EXPECT_EQ(list->toPlainText().count(QStringLiteral("<%")), 3);
    auto* url = w<QLineEdit>("E_subpageurl2");
    // Mode 2 must be on for the mode-2 URL field; the step marker may repeat.
    w<QCheckBox>("C_sp2")->setChecked(true);
    trigger(QStringLiteral("subpageurl2"), QStringLiteral("分页增量"));
    trigger(QStringLiteral("subpageurl2"), QStringLiteral("分页增量"));
    EXPECT_EQ(url->text(), QStringLiteral("<%step%><%step%>"));
    // The URL template takes the list's extra-info value in <[...]> form.
    trigger(QStringLiteral("pagesurl"), QStringLiteral("列表附加信息2"));
    EXPECT_EQ(w<QLineEdit>("E_pagesurl")->text(), QStringLiteral("<[附加信息2]>"));
    // Every rule field that takes markers has a menu.
    for (const char* field : {"RLlist", "RLlisttitle", "Urlfile", "itemrule", "pagesrule", "pagesurl",
             "RLpage", "RLpageurl", "URLpage", "subpageRL2", "subpageurl2"})
        EXPECT_NE(editor->markerMenu(QString::fromLatin1(field)), nullptr) << field;
}

// The user code page field appears only when charset 1 is chosen and is checked by its test
// button; the login button needs a usable address; a configs value that is not JSON is replaced by
// a JSON object.
TEST_F(CjEditorTest, CodePageFieldAndLoginChecks)
{
    ASSERT_NE(open(ruleId), nullptr);
    auto* charset = w<QComboBox>("CB_charset");
    EXPECT_TRUE(w<QLineEdit>("E_usercodepage")->isHidden());
    charset->setCurrentIndex(charset->findData(1));
    EXPECT_FALSE(w<QLineEdit>("E_usercodepage")->isHidden());
    type("E_usercodepage", QStringLiteral("936"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // A numeric value is reported usable, and letters are refused.
    editor->Btn_testcpClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("编码(codepage)值可用"));
    type("E_usercodepage", QStringLiteral("abc"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    editor->Btn_testcpClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("无效的编码值(codepage)"));
    type("E_usercodepage", QStringLiteral("950"));
    // The login address was filled from the list address, which is long enough.
    EXPECT_EQ(w<QLineEdit>("E_URLlogin")->text(), QStringLiteral("http://127.0.0.1/list.html"));
    type("E_URLlogin", QStringLiteral("http://"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    editor->Btn_loginClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("请填写正确登录网址"));
    editor->Btn_applyClick();
    const TRDataCj rule = loaded(ruleId);
    // Charset 1 with the typed code page is what gets stored.
    EXPECT_EQ(rule.charset, 1);
    EXPECT_EQ(rule.codepage, 950);

    // A foreign configs text makes way for a JSON object.
    QSqlQuery q(dm->base());
    ASSERT_TRUE(
        q.exec(QStringLiteral("update rule_c set configs='broken' where id=") + QString::number(ruleId)));
    ASSERT_NE(open(ruleId), nullptr);
    // The field is still shown because charset 1 was stored.
    EXPECT_FALSE(w<QLineEdit>("E_usercodepage")->isHidden());
    w<QCheckBox>("C_syncookies")->setChecked(true);
    editor->Btn_applyClick();
    // The broken text is not kept: the configs column now holds only the key the editor wrote.
    EXPECT_EQ(loaded(ruleId).configs, QStringLiteral("{\"syncookies\":true}"));
}

// Selecting another rule first saves the current one; if the save is refused, the tree selection,
// tab and focus stay on the fault.
TEST_F(CjEditorTest, LeavingARuleInTheTreeFinishesItOrKeepsTheSelection)
{
    const int other = insert(dm->base(), QStringLiteral("rule_c"), {{"name", "另一条"}, {"g_id", gid}});
    ASSERT_NE(open(ruleId), nullptr);
    type("M_RLlisttitle", QStringLiteral("<%fileid%><%title%>"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // Two adjacent markers make the save fail when the tree selection moves.
    editor->tree()->setCurrentItem(editor->tree()->findNode(QString::number(other)));
    // The message says where, and the rule and its field stay on screen.
    EXPECT_EQ(MessageBox::lastText(),
        QStringLiteral("规则标记使用错误，请修改\n位置：规则“样例” › 列表设置 › “列表分析规则”"));
    EXPECT_EQ(editor->tabs()->currentWidget()->objectName(), QStringLiteral("Tab_list"));
    EXPECT_EQ(editor->focusWidget(), w<QPlainTextEdit>("M_RLlisttitle"));
    EXPECT_EQ(editor->currentRuleId(), ruleId);
    // The tree's current item went back to the first rule.
    EXPECT_EQ(CatalogueTree::memberId(editor->tree()->currentItem()), ruleId);
    type("M_RLlisttitle", QStringLiteral("<li><%fileid%>|<%title%></li>"));
    // With the rule fixed, the switch saves it and shows the other rule.
    editor->tree()->setCurrentItem(editor->tree()->findNode(QString::number(other)));
    EXPECT_EQ(editor->currentRuleId(), other);
    EXPECT_EQ(loaded(ruleId).RLlisttitle, QStringLiteral("<li><%fileid%>|<%title%></li>"));
    editor->Btn_cancelClick();
    // Cancel still remembers the rule that was on screen.
    EXPECT_EQ(baseColumn(QStringLiteral("reccj")).toInt(), other);
}

// The buttons that open small windows copy the result into their fields; each window is answered
// by a queued driver.
TEST_F(CjEditorTest, TheSmallWindowsFillTheirFields)
{
    ASSERT_NE(open(ruleId), nullptr);
    // Clicks a named button in the dialog and returns the dialog's result, which becomes the
    // driver's return value.
    auto click = [](QDialog& d, const char* name) {
        auto* b = d.findChild<QAbstractButton*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        if (b)
            b->click();
        return d.result();
    };
    // "添加自动列表" appends the address made in the text editor.
    QueueModalDriver([&](QDialog& d) {
        auto& edit = dynamic_cast<TFrm_textedit&>(d);
        edit.textField()->setPlainText(QStringLiteral("http://127.0.0.1/list_<%s=loop,1,9,1,1%>.html"));
        return click(d, "btn_ok");
    });
    // The address from the text window is added as a new line after the existing list address.
    w<QPushButton>("Btn_autolist")->click();
    EXPECT_EQ(w<QPlainTextEdit>("M_Urllist")->toPlainText(),
        QStringLiteral("http://127.0.0.1/list.html\nhttp://127.0.0.1/list_<%s=loop,1,9,1,1%>.html"));
    // The cell button edits the find text of the current row.
    editor->Btn_zladdClick();
    // Adds an empty row; the cell button edits the find text of the current row, here row 0,
    // column 0.
    w<QPushButton>("Btn_zlruleadd")->click();
    w<QTableWidget>("SG_zl")->setCurrentCell(0, 0);
    QueueModalDriver([&](QDialog& d) {
        dynamic_cast<TFrm_textedit&>(d).textField()->setPlainText(QStringLiteral("<b<%var%>>"));
        return click(d, "btn_ok");
    });
    w<QToolButton>("Btn_zlcell")->click();
    EXPECT_EQ(w<QTableWidget>("SG_zl")->item(0, 0)->text(), QStringLiteral("<b<%var%>>"));
    // "数据项" offers the items in the input window and inserts the chosen one's data marker.
    w<QCheckBox>("C_sp1")->setChecked(true);
    QStringList offered;
    QueueModalDriver([&](QDialog& d) {
        auto* list = d.findChild<QListWidget*>(QStringLiteral("lst_items"));
        EXPECT_NE(list, nullptr);
        for (int i = 0; list && i < list->count(); ++i)
            offered << list->item(i)->text();
        if (list)
            list->setCurrentRow(static_cast<int>(offered.indexOf(QStringLiteral("正文"))));
        return click(d, "btn_ok");
    });
    for (QAction* a : editor->markerMenu(QStringLiteral("URLpage"))->actions())
        if (a->text() == QStringLiteral("数据项"))
            a->trigger();
    EXPECT_EQ(offered,
        (QStringList{QStringLiteral("标题"), QStringLiteral("缩略图"), QStringLiteral("文章网址"),
            QStringLiteral("正文")}));
    // The chosen item's marker is inserted in <[name]> form.
    EXPECT_EQ(w<QLineEdit>("E_URLpage")->text(), QStringLiteral("<[正文]>"));
    EXPECT_FALSE(HasQueuedModalDrivers());
}

// The window size set before cancel comes back on the next open; every tab is then saved as a
// screenshot.
TEST_F(CjEditorTest, WindowRemembersItsSizeAndShowsEveryTab)
{
    ASSERT_NE(open(ruleId), nullptr);
    editor->resize(1100, 720);
    editor->Btn_cancelClick();
    ASSERT_NE(open(ruleId), nullptr);
    EXPECT_EQ(editor->size(), QSize(1100, 720));
    test::SaveTabShots(editor, editor->tabs(), QStringLiteral("cj-editor"));
    auto* sub = w<QTabWidget>("PC_subpage");
    editor->tabs()->setCurrentWidget(w<QWidget>("Tab_subpage"));
    // The second tab of the pagination sub-tabs, saved under its own shot name.
    sub->setCurrentIndex(1);
    test::SaveShot(editor, QStringLiteral("cj-editor-5b-logic"));
}

} // namespace
} // namespace qx
