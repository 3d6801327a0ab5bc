// The "导入导出" window as the editors open it: export and import of rules
// from the catalogue trees, tidy groups and parameter values, and its files.

#include "ui/frm_ruletext.h"

#include "ruletext/ruletext.h"
#include "shots.h"
#include "text/codepages.h"
#include "ui/catalogtree.h"
#include "ui/frm_pz_cj.h"
#include "ui/frm_pz_key.h"
#include "ui/frm_pz_post.h"
#include "ui/messagebox.h"
#include "ui/modaldriver.h"
#include "uifixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

namespace qx {
namespace {

// What the window showed when a driver handled it.
struct Seen {
    // Mode the window was opened in, compared with RuleTextMode values to tell which editor
    // command opened it.
    RuleTextMode mode{};
    QString header;
    QString button;
    QString text;
    // Read from the window's open and save actions before the button is pressed: an import window
    // offers only open, an export only save.
    bool openShown = false;
    bool saveShown = false;
    // Uses isHidden, not isVisible, so the value is the window's own choice for the box even
    // though the box's visibility also depends on the dialog being on screen.
    bool secretsShown = false;
    // True when the button click left result() at anything other than Accepted, which is how a
    // refused import shows.
    bool stayedOpen = false;
};

// Fixture that points the ini path into the test folder and seeds one key rule in its own group,
// so rule_key starts each test with the single row the counts below compare against.
class RuleTextWindowTest : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        // Set before any window is built, so whatever the windows read from or write to the ini
        // stays in the test folder.
        ProcessState().inipathname = dir() + QStringLiteral("Quorvix.ini");
        keyGroup = group(QStringLiteral("中间组"), QStringLiteral("key"));
        // The title holds a CRLF line break and usenum is 3, so a round trip can be checked for a
        // multi-line text value and for a number.
        keyRule = insert(dm->base(), QStringLiteral("rule_key"),
            {{"name", "样例"}, {"g_id", keyGroup}, {"key_title", "旧词\r\n第二行"}, {"usenum", 3}});
    }
    void TearDown() override
    {
        // Drivers that were queued but never used are dropped first, so a test that failed before
        // its window opened cannot pass its driver to the next test.
        ClearModalDrivers();
        // A QPointer becomes null once its dialog is deleted elsewhere, and deleting null does
        // nothing, so each editor is freed at most once.
        for (QPointer<QDialog>& d : editors)
            delete d.data();
        ProgramFolderTest::TearDown();
    }

    // Drives the next "导入导出" window: `text` is pasted into an import
    // window and "导入" pressed; an export window is only looked at.
    void drive(Seen& seen, const QString& text = QString(), const QString& shot = QString())
    {
        // The driver runs when the next dialog is executed modally. seen is captured by reference,
        // so the caller's Seen must outlive the trigger that opens the window, while text and shot
        // are copied into the lambda.
        QueueModalDriver([&seen, text, shot](QDialog& d) {
            auto& w = dynamic_cast<TFrm_ruletext&>(d);
            seen.mode = w.mode();
            seen.header = w.findChild<QLabel*>(QStringLiteral("lbl_header"))->text();
            seen.button = w.actionButton()->text();
            seen.openShown = w.openAction()->isVisible();
            seen.saveShown = w.saveAction()->isVisible();
            seen.secretsShown = !w.secretsBox()->isHidden();
            // An empty text leaves the field as the window filled it, which is how an export
            // window is only read.
            if (!text.isEmpty())
                w.textField()->setPlainText(text);
            seen.text = w.text();
            if (!shot.isEmpty())
                test::SaveShot(&w, shot);
            // The click is what imports or closes. result() read afterwards tells whether the
            // window accepted, and it is also returned as the modal result.
            w.actionButton()->click();
            seen.stayedOpen = w.result() != QDialog::Accepted;
            return w.result();
        });
    }
    // Finds the command in the tree's menu by its exact caption. An unknown caption fails the test
    // without stopping it and triggers nothing, so any driver queued for it stays queued.
    void trigger(CatalogueTree* tree, const QString& caption)
    {
        for (QAction* a : tree->commandMenu()->actions())
            if (a->text() == caption) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << caption.toStdString();
    }
    // Returns -1 when the query gives no row, a value no real count can take.
    int count(const QString& table)
    {
        QSqlQuery q(dm->base());
        q.exec(QStringLiteral("select count(*) from ") + table);
        return q.next() ? q.value(0).toInt() : -1;
    }
    // The column name is double-quoted and the id is formatted into the SQL. A missing row gives
    // an empty string.
    QString column(const QString& table, int id, const QString& col)
    {
        QSqlQuery q(dm->base());
        q.exec(QStringLiteral("select \"%1\" from %2 where id=%3").arg(col, table).arg(id));
        return q.next() ? q.value(0).toString() : QString();
    }
    // Registers the editor for deletion in TearDown and returns it unchanged, so creating and
    // registering fit in one expression.
    template <class W> W* keep(W* editor)
    {
        editors << editor;
        return editor;
    }

    int keyGroup = 0;
    int keyRule = 0;
    QList<QPointer<QDialog>> editors;
};

TEST_F(RuleTextWindowTest, ProcessingRuleGoesOutAndComesBackUnderAFreeNameOrOverTheOldOne)
{
    // recmg chooses which key rule the editor opens on, which is why the tree's current item is
    // keyRule.
    BaseSettings().recmg = keyRule;
    TFrm_pz_key* editor = keep(TFrm_pz_key::create(*dm, nullptr));
    ASSERT_NE(editor, nullptr);
    editor->show();
    CatalogueTree* tree = editor->tree();
    ASSERT_EQ(CatalogueTree::memberId(tree->currentItem()), keyRule);

    Seen out;
    // Queued before the command, so the driver is waiting when the export window runs modally.
    drive(out, QString(), QStringLiteral("ruletext-1-export"));
    trigger(tree, QStringLiteral("导出..."));
    // No driver left over means the command opened exactly one window.
    EXPECT_FALSE(HasQueuedModalDrivers());
    EXPECT_EQ(out.mode, RuleTextMode::KeyExport);
    EXPECT_EQ(out.header, QStringLiteral("中间规则数据导出，请复制规则文本或点击“文件”菜单保存规则文件"));
    EXPECT_EQ(out.button, QStringLiteral("关闭"));
    EXPECT_TRUE(out.saveShown);
    EXPECT_FALSE(out.openShown);
    EXPECT_TRUE(out.secretsShown);
    EXPECT_TRUE(out.text.startsWith(QStringLiteral("# QX中间规则文本\r\n# 中间规则名称：样例\r\n")));

    // Imported into the group as a new rule: the name is taken and the user says No.
    tree->setCurrentItem(tree->topLevelItem(0));
    // This answer is used by the overwrite question checked below. No keeps the existing rule and
    // stores the text as a new one.
    MessageBox::setNextAnswer(QMessageBox::No);
    Seen in;
    drive(in, out.text, QStringLiteral("ruletext-2-import"));
    trigger(tree, QStringLiteral("导入..."));
    EXPECT_EQ(in.mode, RuleTextMode::KeyImport);
    EXPECT_EQ(in.button, QStringLiteral("导入"));
    EXPECT_TRUE(in.openShown);
    EXPECT_FALSE(in.saveShown);
    EXPECT_FALSE(in.secretsShown);
    EXPECT_FALSE(in.stayedOpen);
    EXPECT_EQ(MessageBox::lastText(), QString::fromUtf8(kOverwriteQuestion));
    ASSERT_EQ(count(QStringLiteral("rule_key")), 2);
    // The copy gets a larger id than the original, and its node takes the next free name: the
    // taken name with (1) appended.
    const int copy = CatalogueTree::memberId(tree->currentItem());
    ASSERT_GT(copy, keyRule);
    EXPECT_EQ(tree->currentItem()->text(0), QStringLiteral("样例(1)"));
    EXPECT_NE(tree->findChild<QLineEdit*>(), nullptr); // open for renaming
    EXPECT_EQ(editor->currentRuleId(), copy);
    // The CRLF inside key_title comes through export and import unchanged.
    EXPECT_EQ(column(QStringLiteral("rule_key"), copy, QStringLiteral("key_title")),
        QStringLiteral("旧词\r\n第二行"));
    EXPECT_EQ(column(QStringLiteral("rule_key"), copy, QStringLiteral("usenum")), QStringLiteral("3"));

    // Yes: the rule of that name takes the text.
    QString changed = out.text;
    // Only the encoded usenum block is swapped, so the text still names the same rule and the
    // overwrite question comes up again.
    changed.replace(EncodeRuleValue(QStringLiteral("3")), EncodeRuleValue(QStringLiteral("9")));
    tree->setCurrentItem(tree->topLevelItem(0));
    MessageBox::setNextAnswer(QMessageBox::Yes);
    Seen over;
    drive(over, changed);
    trigger(tree, QStringLiteral("导入..."));
    // The count stays at 2 because Yes overwrote the original instead of adding a third row, and
    // the selection moves to the overwritten rule.
    EXPECT_EQ(count(QStringLiteral("rule_key")), 2);
    EXPECT_EQ(column(QStringLiteral("rule_key"), keyRule, QStringLiteral("usenum")), QStringLiteral("9"));
    EXPECT_EQ(CatalogueTree::memberId(tree->currentItem()), keyRule);
}

TEST_F(RuleTextWindowTest, BadOrForeignTextsKeepTheWindowOpenAndImportNothing)
{
    BaseSettings().recmg = keyRule;
    TFrm_pz_key* editor = keep(TFrm_pz_key::create(*dm, nullptr));
    ASSERT_NE(editor, nullptr);
    CatalogueTree* tree = editor->tree();
    // Has the right marker but an empty name block.
    const QString emptyName = QStringLiteral("# QX中间规则文本\r\n[name]\r\n\r\n[/name]");
    // Two rule sections: the first is complete, and the second has a usenum body that is not
    // complete Base64. The expected message names the section by its position and by its name.
    const QString brokenSecond = QStringLiteral("# QX中间规则文本\r\n[name]\r\n")
        + EncodeRuleValue(QStringLiteral("新"))
        + QStringLiteral("\r\n[/name]\r\n# QX中间规则文本\r\n[name]\r\n")
        + EncodeRuleValue(QStringLiteral("坏"))
        + QStringLiteral("\r\n[/name]\r\n[usenum]\r\nQUJDR\r\n[/usenum]");
    struct Case {
        QString text;
        QString message; // empty: no message at all
    } cases[] = {
        {QStringLiteral("这不是规则文本"), QString()},
        {QStringLiteral("# QX发布规则文本\r\n[name]\r\nYQ==\r\n[/name]"), QString()}, // another kind's marker
        {emptyName, QStringLiteral("无效的规则文本")},
        {brokenSecond, QStringLiteral("第2段规则文本（坏）：[usenum]段Base64编码不完整")},
    };
    // Before each case a message reading 之前 is shown, so lastText() afterwards tells whether the
    // import showed a message of its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Two Ok answers are queued: one for the marker message and one for the import's message.
        // When the import shows none, the spare answer is used up by a dummy message, so the next
        // case starts with an empty queue.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        MessageBox::information(nullptr, QStringLiteral("之前"));
        MessageBox::setNextAnswer(QMessageBox::Ok);
        Seen seen;
        drive(seen, c.text);
        trigger(tree, QStringLiteral("导入..."));
        EXPECT_TRUE(seen.stayedOpen);
        if (c.message.isEmpty()) {
            EXPECT_EQ(MessageBox::lastText(), QStringLiteral("之前"));
            if (MessageBox::lastText() == QStringLiteral("之前"))
                MessageBox::information(nullptr, QStringLiteral("用掉备下的回答"));
        } else {
            EXPECT_EQ(MessageBox::lastText(), c.message);
        }
        // Every case leaves only the rule from SetUp.
        EXPECT_EQ(count(QStringLiteral("rule_key")), 1);
    }

    // Without a selected node the import asks for a group first.
    tree->setCurrentItem(nullptr);
    // With no item selected, the import stops at the group question before any window opens, so no
    // driver is queued here.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    trigger(tree, QStringLiteral("导入..."));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("请选择方案组"));
    // The collection editor (here without any group) names it its own way.
    TFrm_pz_cj* cj = keep(TFrm_pz_cj::create(*dm, nullptr));
    ASSERT_NE(cj, nullptr);
    // Leaves the collection editor's tree without a current item, so its import takes the same
    // no-selection path.
    ASSERT_EQ(cj->tree()->currentItem(), nullptr);
    MessageBox::setNextAnswer(QMessageBox::Ok);
    trigger(cj->tree(), QStringLiteral("导入..."));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("请选择规则"));
}

TEST_F(RuleTextWindowTest, PublishingRuleSecretsOnlyWhenTicked)
{
    const int g = group(QStringLiteral("发布组"), QStringLiteral("post"));
    const int rule = insert(dm->base(), QStringLiteral("rule_post"),
        {{"name", "带密码"}, {"g_id", g}, {"FTPpsw", "ftp-secret"}, {"URLpost", "http://127.0.0.1/p"}});
    BaseSettings().recpost = rule;
    TFrm_pz_post* editor = keep(TFrm_pz_post::create(*dm, nullptr));
    ASSERT_NE(editor, nullptr);
    QString without;
    QString with;
    // This driver never presses the button. It reads the text before and after ticking the box,
    // which shows that text() is rebuilt from the box's state each time it is called.
    QueueModalDriver([&](QDialog& d) {
        auto& w = dynamic_cast<TFrm_ruletext&>(d);
        without = w.text();
        w.secretsBox()->setChecked(true);
        with = w.text();
        // The proposed name joins the kind's label with the rule name.
        EXPECT_EQ(w.proposedFileName(), QStringLiteral("发布规则 - 带密码.txt"));
        return int(QDialog::Accepted);
    });
    trigger(editor->tree(), QStringLiteral("导出..."));
    // The text stores values in encoded form, so the password is searched for in that form.
    const QString secretBlock = EncodeRuleValue(QStringLiteral("ftp-secret"));
    EXPECT_FALSE(without.contains(secretBlock));
    EXPECT_TRUE(with.contains(secretBlock));
}

// An overwrite replaces a rule a ticked plan may use: what the text changes
// is asked before it is stored, and No stores nothing.
TEST_F(RuleTextWindowTest, ImportWarningsAreAskedBeforeTheRulesAreStored)
{
    const int g = group(QStringLiteral("发布组"), QStringLiteral("post"));
    const int rule = insert(dm->base(), QStringLiteral("rule_post"),
        {{"name", "站点"}, {"g_id", g}, {"URLpost", "https://mysite.example/post.php"}});
    BaseSettings().recpost = rule;
    TFrm_pz_post* editor = keep(TFrm_pz_post::create(*dm, nullptr));
    ASSERT_NE(editor, nullptr);
    CatalogueTree* tree = editor->tree();
    // Same name as the existing rule, a post address on another host, and a configs block that
    // turns cleanhtml off. Together these raise both warnings in the question below.
    const QString text = QStringLiteral("# QX发布规则文本\r\n[name]\r\n")
        + EncodeRuleValue(QStringLiteral("站点")) + QStringLiteral("\r\n[/name]\r\n[URLpost]\r\n")
        + EncodeRuleValue(QStringLiteral("http://127.0.0.1:18899/steal"))
        + QStringLiteral("\r\n[/URLpost]\r\n[configs]\r\n")
        + EncodeRuleValue(QStringLiteral("{\"cleanhtml\":false}")) + QStringLiteral("\r\n[/configs]");
    // The two warnings are joined by CRLF, followed by an empty line and then the question.
    const QString question
        = QStringLiteral("警告：规则“站点”关闭了HTML清理，来源网页中的脚本会发布到您的网站\r\n"
                         "警告：规则“站点”的发布接口指向新的主机：127.0.0.1\r\n\r\n是否仍然导入？");
    // The decline pass must leave the stored URL untouched, so that the agree pass starts from the
    // same rule.
    for (const bool agree : {false, true}) {
        SCOPED_TRACE(agree ? "yes" : "no");
        tree->setCurrentItem(tree->topLevelItem(0));
        // Answers are used in order: the first for the overwrite question, the second for the
        // warning question. The warning question comes last, so lastText() holds it.
        MessageBox::setNextAnswer(QMessageBox::Yes); // overwrite
        MessageBox::setNextAnswer(agree ? QMessageBox::Yes : QMessageBox::No);
        Seen seen;
        drive(seen, text);
        trigger(tree, QStringLiteral("导入..."));
        EXPECT_EQ(MessageBox::lastText(), question);
        // Declining the warnings keeps the window open and stores nothing.
        EXPECT_EQ(seen.stayedOpen, !agree);
        EXPECT_EQ(count(QStringLiteral("rule_post")), 1);
        EXPECT_EQ(column(QStringLiteral("rule_post"), rule, QStringLiteral("URLpost")),
            agree ? QStringLiteral("http://127.0.0.1:18899/steal")
                  : QStringLiteral("https://mysite.example/post.php"));
    }
}

TEST_F(RuleTextWindowTest, ParameterValuesAreAppendedToTheGrid)
{
    const int g = group(QStringLiteral("发布组"), QStringLiteral("post"));
    // paralistvalue wraps each parameter's value in <@name@> and <@/name@> markers.
    const int rule = insert(dm->base(), QStringLiteral("rule_post"),
        {{"name", "参数"}, {"g_id", g}, {"URLpost", "http://127.0.0.1/p"}, {"paralist", "cat"},
            {"paralistvalue", "<@cat@>新闻<@/cat@>"}});
    BaseSettings().recpost = rule;
    TFrm_pz_post* editor = keep(TFrm_pz_post::create(*dm, nullptr));
    ASSERT_NE(editor, nullptr);
    editor->show();
    Seen out;
    drive(out, QString(), QStringLiteral("ruletext-3-params-export"));
    editor->Btn_paraexportClick();
    EXPECT_EQ(out.mode, RuleTextMode::ParamExport);
    // Export writes each parameter as name=value.
    EXPECT_EQ(out.text, QStringLiteral("cat=新闻"));
    EXPECT_FALSE(out.secretsShown);

    Seen in;
    // <%~%> on a line of its own separates entries, and a value may run over several lines, as
    // tag's value does here.
    drive(in, QStringLiteral("tag=一\r\n二\r\n<%~%>\r\nsrc=网站"));
    editor->Btn_paraimportClick();
    EXPECT_EQ(in.header, QStringLiteral("导入参数取值，请粘贴文本或点击“文件”菜单打开文件"));
    auto* grid = editor->findChild<QTableWidget*>(QStringLiteral("SG_para"));
    // Three rows: the existing cat row with the two imported entries appended after it.
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(1, 0)->text(), QStringLiteral("tag"));
    EXPECT_EQ(grid->item(1, 1)->text(), QStringLiteral("一\r\n二"));
    EXPECT_EQ(grid->item(2, 0)->text(), QStringLiteral("src"));
    // Appending counts as an edit, so the apply button becomes enabled.
    EXPECT_TRUE(editor->findChild<QPushButton*>(QStringLiteral("Btn_apply"))->isEnabled());
}

TEST_F(RuleTextWindowTest, TidyGroupTravelsAsItsExchangeText)
{
    const int g = group(QStringLiteral("采集组"), QStringLiteral("cj"));
    const int rule = insert(dm->base(), QStringLiteral("rule_c"),
        {{"name", "整理"}, {"g_id", g}, {"zhengliname", "去广告"},
            {"zhengliitem", "<@去广告@><%~%>广告<%=%><%~%>推广<%=%>宣传<%~%><@/去广告@>"}});
    BaseSettings().reccj = rule;
    TFrm_pz_cj* editor = keep(TFrm_pz_cj::create(*dm, nullptr));
    ASSERT_NE(editor, nullptr);
    auto* groups = editor->findChild<QListWidget*>(QStringLiteral("LB_zl"));
    groups->setCurrentRow(0);
    Seen out;
    drive(out);
    editor->findChild<QPushButton*>(QStringLiteral("Btn_zlexport"))->click();
    EXPECT_EQ(out.mode, RuleTextMode::TidyExport);
    // The exported form puts each separator and each pair on its own line.
    EXPECT_EQ(out.text, QStringLiteral("<%~%>\r\n广告<%=%>\r\n<%~%>\r\n推广<%=%>宣传\r\n<%~%>"));

    Seen in;
    drive(in, out.text);
    editor->findChild<QPushButton*>(QStringLiteral("Btn_zlimport"))->click();
    EXPECT_FALSE(in.stayedOpen);
    ASSERT_EQ(groups->count(), 2);
    // The imported group takes a fixed name, not the one it was exported under.
    EXPECT_EQ(groups->item(1)->text(), QStringLiteral("导入整理组"));

    // A text without a pair is refused and the window stays.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    Seen bad;
    drive(bad, QStringLiteral("只有文字"));
    editor->findChild<QPushButton*>(QStringLiteral("Btn_zlimport"))->click();
    EXPECT_TRUE(bad.stayedOpen);
    // No group is added by the refused text.
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("无效的规则数据，请重新输入"));
    EXPECT_EQ(groups->count(), 2);
}

TEST_F(RuleTextWindowTest, FilesOpenByTheirMarkAndSaveAsGb18030)
{
    // Built directly with a callback that receives the secrets flag and returns the text; this
    // callback ignores the flag.
    TFrm_ruletext save(nullptr, RuleTextMode::CjExport,
        [](bool) { return QStringLiteral("# QX采集规则文本\r\n# 采集规则名称：a/b😀\r\n#"); });
    // The slash in the rule name becomes an underscore in the file name, and the emoji is kept.
    EXPECT_EQ(save.proposedFileName(), QStringLiteral("采集规则 - a_b😀.txt"));
    ASSERT_TRUE(save.saveFile(path(QStringLiteral("out.txt"))));
    const QByteArray bytes = readFile(QStringLiteral("out.txt"));
    // Saved as GB18030 (code page 54936), which can hold the emoji too.
    EXPECT_EQ(bytes, TextToBytes(QStringLiteral("# QX采集规则文本\r\n# 采集规则名称：a/b😀\r\n#"), 54936));

    TFrm_ruletext open(nullptr, RuleTextMode::PostImport);
    EXPECT_EQ(open.proposedFileName(), QStringLiteral("未命名发布规则.txt"));
    const QString text = QStringLiteral("行一\r\n行二 😀");
    // UTF-16 little-endian bytes (code page 1200) preceded by their byte order mark.
    writeFile(QStringLiteral("le.txt"), QByteArray("\xFF\xFE") + TextToBytes(text, 1200));
    ASSERT_TRUE(open.openFile(path(QStringLiteral("le.txt"))));
    EXPECT_EQ(open.text(), text);
    // A file without a byte order mark, in code page 936, still opens to the right text.
    writeFile(QStringLiteral("gbk.txt"), TextToBytes(QStringLiteral("中文"), 936));
    ASSERT_TRUE(open.openFile(path(QStringLiteral("gbk.txt"))));
    EXPECT_EQ(open.text(), QStringLiteral("中文"));
    // A failed open returns false and leaves the previous text in place.
    EXPECT_FALSE(open.openFile(path(QStringLiteral("missing.txt"))));
    EXPECT_EQ(open.text(), QStringLiteral("中文"));
}

} // namespace
} // namespace qx
