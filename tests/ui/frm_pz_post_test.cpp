/*
 * Tests the post rule editor window, TFrm_pz_post. The PostEditorTest fixture seeds one rule in a
 * group, opens the editor on it, and drives its widgets by object name. The tests cover a full
 * edit on every tab read back through loadpost, and faulty input that must be refused without
 * touching the stored row. They also cover cancel, new rules, translation settings, the code page
 * and cookie helpers, tree navigation, and a live FTP test against a local server. Modal dialogs
 * are answered ahead of time through QueueModalDriver or MessageBox::setNextAnswer, so no test
 * blocks on a window.
 */
#include "ui/frm_pz_post.h"

#include "core/inifile.h"
#include "core/postrule.h"
#include "engine/translationini.h"
#include "shots.h"
#include "support/ftpserver.h"
#include "ui/catalogtree.h"
#include "ui/frm_paraedit.h"
#include "ui/messagebox.h"
#include "ui/modaldriver.h"
#include "uifixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qx {
namespace {

// Each test gets a fresh program folder from the base fixture, one group and one stored rule, plus
// a guarded pointer to the editor under test.
class PostEditorTest : public test::ProgramFolderTest {
public:
    // The seeded rule has the two grid parameters typeid and title, in both paralist and
    // paralistvalue, and a configs JSON with an unrelated key. Later tests check that this key
    // survives a save.
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        // Kept in gid so tests can add more rules to the same group, which makes them show up in
        // the same tree.
        gid = group(QStringLiteral("发布组"), QStringLiteral("post"));
        ruleId = insert(dm->base(), QStringLiteral("rule_post"),
            {{"name", "样例"}, {"g_id", gid}, {"URLpost", "http://127.0.0.1/post.php"}, {"ptitle", "title"},
                {"pcontent", "body"}, {"puser", "user"}, {"ppsw", "pass"}, {"paralist", "typeid\r\ntitle"},
                {"paralistvalue", "<@typeid@>3<@/typeid@>\r\n<@title@><[标题]><@/title@>"},
                {"configs", "{\"other\":5}"}});
    }
    // Queued modal drivers are cleared before the editor is deleted, so a driver a test never used
    // cannot answer a dialog in the next test.
    void TearDown() override
    {
        ClearModalDrivers();
        // Deleting through data() is harmless when the pointer is already null, either because
        // nothing was opened or because the window deleted itself.
        delete editor.data();
        ProgramFolderTest::TearDown();
    }

    // Stores the id as the remembered rule before creation, because the editor chooses its
    // starting rule from BaseSettings().recpost. Any earlier editor is deleted first, so only one
    // window exists at a time.
    TFrm_pz_post* open(int remembered)
    {
        delete editor.data();
        BaseSettings().recpost = remembered;
        editor = TFrm_pz_post::create(*dm, nullptr);
        return editor.data();
    }
    // Looks a widget up by its object name. A miss is recorded as a test failure that carries the
    // name, but nullptr is still returned to the caller.
    template <class T> T* w(const char* name) const
    {
        T* found = editor->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Sets text on a plain text edit if one has this name, and otherwise on the line edit of that
    // name. Multi-line fields and single-line fields can then be filled through one call.
    void type(const char* name, const QString& text)
    {
        if (auto* m = editor->findChild<QPlainTextEdit*>(QString::fromLatin1(name)))
            m->setPlainText(text);
        else
            w<QLineEdit>(name)->setText(text);
    }
    // Chooses the combo entry whose item data equals data, not its visible text. If no entry
    // matches, findData returns -1 and the assertion ends the calling test.
    void selectData(const char* combo, const QVariant& data)
    {
        auto* c = w<QComboBox>(combo);
        const int i = c->findData(data);
        ASSERT_GE(i, 0) << combo << " " << qPrintable(data.toString());
        c->setCurrentIndex(i);
    }
    // Returns one "name=value" string per grid row, taken from columns 0 and 1 in row order. The
    // list is empty if the grid is not found.
    QStringList gridRows() const
    {
        QStringList out;
        auto* g = editor->findChild<QTableWidget*>(QStringLiteral("SG_para"));
        for (int r = 0; g && r < g->rowCount(); ++r)
            out << g->item(r, 0)->text() + QLatin1Char('=') + g->item(r, 1)->text();
        return out;
    }
    // The stored row as text, so that a difference is readable.
    QString row(int id)
    {
        // QVariantMap keeps its keys sorted, so two reads of an unchanged row give the same text,
        // and a compare finds real changes only.
        QVariantMap cols;
        EXPECT_TRUE(ReadPostColumns(*dm, id, cols));
        QString out;
        for (auto it = cols.cbegin(); it != cols.cend(); ++it)
            out += it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char('\n');
        return out;
    }
    // Reads the rule the way the publishing stages do. If loading fails, the loader's error
    // message is attached to the test failure.
    TRDataPost loaded(int id)
    {
        TRDataPost rule;
        loadpost(*dm, id, rule);
        EXPECT_TRUE(rule.have) << qPrintable(rule.errmsg);
        return rule;
    }

    int gid = 0;
    int ruleId = 0;
    // A QPointer turns null if the window deletes itself, so TearDown and open never delete a
    // window twice.
    QPointer<TFrm_pz_post> editor;
};

// The first check confirms the editor opened on the remembered rule and listed the seeded grid
// rows. Apply starts disabled because nothing has changed yet.
TEST_F(PostEditorTest, EditsOnEveryTabReachTheStagesThroughTheLoader)
{
    ASSERT_NE(open(ruleId), nullptr);
    EXPECT_EQ(editor->currentRuleId(), ruleId);
    EXPECT_EQ(w<QLabel>("L_name")->text(), QStringLiteral("样例"));
    EXPECT_EQ(gridRows(), (QStringList{QStringLiteral("typeid=3"), QStringLiteral("title=<[标题]>")}));
    EXPECT_FALSE(w<QPushButton>("Btn_apply")->isEnabled());

    // 基本设置
    selectData("CB_codepage", 936);
    type("E_URLchk", QStringLiteral("http://127.0.0.1/chk.php?t="));
    // Moves the cursor to the end, so the title placeholder inserted by Btn_chktitle lands after
    // "?t=". The expected URLchk then ends in <%title%>.
    w<QLineEdit>("E_URLchk")->end(false);
    w<QPushButton>("Btn_chktitle")->click();
    // The first real change enables Apply.
    EXPECT_TRUE(w<QPushButton>("Btn_apply")->isEnabled());
    // The leading and trailing spaces are there to show that URLpost is trimmed on save.
    type("E_URLpost", QStringLiteral(" http://127.0.0.1/p2.php "));
    w<QCheckBox>("C_isreply")->setChecked(true);
    type("E_URLreply", QStringLiteral("http://127.0.0.1/reply.php"));
    type("E_replyfield", QStringLiteral("msg"));
    w<QCheckBox>("C_isubb")->setChecked(true);
    w<QCheckBox>("C_iscrlf")->setChecked(true);
    w<QCheckBox>("C_cleanhtml")->setChecked(false);
    w<QSpinBox>("E_Len_t_s")->setValue(5);
    w<QSpinBox>("E_Len_t_l")->setValue(80);
    w<QSpinBox>("E_Len_c_s")->setValue(10);
    w<QSpinBox>("E_len_c_l")->setValue(90000);
    w<QCheckBox>("C_iscut")->setChecked(true);
    // 发布项
    type("E_psurl", QStringLiteral("src"));
    type("E_pfiles", QStringLiteral("files"));
    type("E_secretparas", QStringLiteral("token, sign"));
    // Adds a third grid row at index 2. Rows then stand as typeid (0), title (1), and the new row
    // (2).
    w<QPushButton>("Btn_paraadd")->click();
    auto* g = w<QTableWidget>("SG_para");
    g->item(2, 0)->setText(QStringLiteral("tags"));
    g->item(2, 1)->setText(QStringLiteral(" a, b "));
    EXPECT_TRUE(w<QPushButton>("Btn_parasave")->isEnabled());
    g->setCurrentCell(2, 1);
    // Moves row 2 up, so the order becomes typeid, tags, title, and the current row follows to 1.
    w<QPushButton>("Btn_paraup")->click();
    EXPECT_EQ(g->currentRow(), 1);
    // The value editor fills the value cell of the current row.
    QueueModalDriver([](QDialog& d) {
        dynamic_cast<TFrm_paraedit&>(d).valueField()->setPlainText(QStringLiteral("<[标题]>-<[正文]>"));
        d.findChild<QPushButton*>(QStringLiteral("btn_ok"))->click();
        return d.result();
    });
    // Row 2 is now title, so the value editor dialog rewrites title's value. The driver queued
    // above answers that dialog.
    g->setCurrentCell(2, 1);
    w<QPushButton>("Btn_paracell")->click();
    // Confirms the driver was used, which shows that the dialog opened.
    EXPECT_FALSE(HasQueuedModalDrivers());
    // 帐号密码
    type("M_userlist", QStringLiteral("amy=pw1\nbob=pw2"));
    w<QCheckBox>("C_accountmod")->setChecked(true);
    // 语言翻译
    w<QRadioButton>("R_trans1")->setChecked(true);
    selectData("CB_slang", QStringLiteral("zh-CN"));
    selectData("CB_dlang", QStringLiteral("ja"));
    // Spaces around names and an empty line are used to show how TransParas is normalised on save.
    type("M_TransParas", QStringLiteral(" title \n\n body\n"));
    // 文件
    type("E_URLfile", QStringLiteral("http://127.0.0.1/up/"));
    w<QToolButton>("Btn_sub3")->click();
    // The subfolder button fills in the date pattern that is stored later as filesubpath.
    EXPECT_EQ(w<QLineEdit>("E_filesubpath")->text(), QStringLiteral("<[time=yyyy/mmdd/]>"));
    w<QCheckBox>("C_FTP")->setChecked(true);
    w<QComboBox>("CB_FTPpasv")->setCurrentIndex(2);
    type("E_FTPserver", QStringLiteral("ftp://127.0.0.1"));
    emit w<QLineEdit>("E_FTPserver")->editingFinished();
    EXPECT_EQ(w<QLineEdit>("E_FTPserver")->text(), QStringLiteral("127.0.0.1"));
    type("E_FTPport", QStringLiteral("2121"));
    // The seeded configs has no ftptls key, and the box starts unchecked for it.
    EXPECT_FALSE(w<QCheckBox>("C_ftptls")->isChecked());
    w<QCheckBox>("C_ftptls")->setChecked(true);
    type("E_FTPuser", QStringLiteral("ftpuser"));
    type("E_FTPpsw", QStringLiteral("ftp secret"));
    EXPECT_EQ(w<QLineEdit>("E_FTPpsw")->echoMode(), QLineEdit::Password);
    type("E_pathfile", QStringLiteral("/www/up"));
    w<QSpinBox>("E_ftpdelay")->setValue(3);
    // The proxy address stays disabled until a proxy mode is chosen in CB_ftpisproxy.
    EXPECT_FALSE(w<QLineEdit>("E_ftpproxyurl")->isEnabled());
    w<QComboBox>("CB_ftpisproxy")->setCurrentIndex(2);
    EXPECT_TRUE(w<QLineEdit>("E_ftpproxyurl")->isEnabled());
    type("E_ftpproxyurl", QStringLiteral("127.0.0.1"));
    type("E_ftpproxyport", QString()); // blank means 80
    type("E_ftpproxyuser", QStringLiteral("pu"));
    type("E_ftpproxypwd", QStringLiteral("pp"));
    EXPECT_EQ(w<QLineEdit>("E_ftpproxypwd")->echoMode(), QLineEdit::Password);
    // 模拟发布: switching it on switches the reply off.
    w<QCheckBox>("C_isloginpost")->setChecked(true);
    EXPECT_FALSE(w<QCheckBox>("C_isreply")->isChecked());
    EXPECT_FALSE(w<QLineEdit>("E_URLreply")->isEnabled());
    type("E_postaddurl", QStringLiteral("http://127.0.0.1/login.php"));
    type("M_postcookies", QStringLiteral("sid=1; uid=2"));
    w<QCheckBox>("C_syncookies")->setChecked(true);
    type("E_postreferer", QStringLiteral(" http://127.0.0.1/form.php "));
    type("E_postokcode", QStringLiteral(" 发布成功 "));

    // Apply saves the rule and clears both the Apply button and the grid's save button.
    editor->Btn_applyClick();
    EXPECT_FALSE(w<QPushButton>("Btn_apply")->isEnabled());
    EXPECT_FALSE(w<QPushButton>("Btn_parasave")->isEnabled());

    const TRDataPost p = loaded(ruleId);
    EXPECT_EQ(p.codepage, 936);
    // The title placeholder was inserted at the cursor, at the end of the typed URL.
    EXPECT_EQ(p.URLchk, QStringLiteral("http://127.0.0.1/chk.php?t=<%title%>"));
    EXPECT_EQ(p.URLpost, QStringLiteral("http://127.0.0.1/p2.php"));
    // Reply is off because turning on the simulated post cleared it. URLreply and replyfield are
    // still stored as typed.
    EXPECT_FALSE(p.isreply);
    EXPECT_EQ(p.URLreply, QStringLiteral("http://127.0.0.1/reply.php"));
    EXPECT_EQ(p.replyfield, QStringLiteral("msg"));
    EXPECT_TRUE(p.isubb);
    EXPECT_TRUE(p.iscrlf);
    EXPECT_FALSE(p.cleanhtml);
    EXPECT_EQ(p.Len_t_s, 5);
    EXPECT_EQ(p.Len_t_l, 80);
    EXPECT_EQ(p.Len_c_s, 10);
    EXPECT_EQ(p.Len_c_l, 90000);
    EXPECT_TRUE(p.iscut);
    EXPECT_EQ(p.ptitle, QStringLiteral("title"));
    EXPECT_EQ(p.psurl, QStringLiteral("src"));
    EXPECT_EQ(p.pfiles, QStringLiteral("files"));
    // "token, sign" is split at the comma and each part is trimmed.
    EXPECT_EQ(p.secretparas, (QStringList{QStringLiteral("token"), QStringLiteral("sign")}));
    // The row order is typeid, tags, title, the result of the add and move-up above.
    EXPECT_EQ(p.paralist, QStringLiteral("typeid\r\ntags\r\ntitle"));
    // The value " a, b " keeps its spaces, because grid values are stored as typed. Title holds
    // the text set by the value editor.
    EXPECT_EQ(p.paralistvalue,
        QStringLiteral(
            "<@typeid@>3<@/typeid@>\r\n<@tags@> a, b <@/tags@>\r\n<@title@><[标题]>-<[正文]><@/title@>"));
    // The newline typed into M_userlist is stored as CRLF.
    EXPECT_EQ(p.userlist, QStringLiteral("amy=pw1\r\nbob=pw2"));
    EXPECT_TRUE(p.accountmod);
    EXPECT_EQ(p.transmod, 1);
    EXPECT_EQ(p.TransLang_s, QStringLiteral("zh-CN"));
    EXPECT_EQ(p.TransLang_d, QStringLiteral("ja"));
    // " title \n\n body\n" becomes ",title,body,". Each name is trimmed, blank lines are dropped,
    // and the list is wrapped in commas.
    EXPECT_EQ(p.TransParas, QStringLiteral(",title,body,"));
    EXPECT_EQ(p.Urlfile, QStringLiteral("http://127.0.0.1/up/"));
    EXPECT_EQ(p.filesubpath, QStringLiteral("<[time=yyyy/mmdd/]>"));
    EXPECT_TRUE(p.FTP);
    EXPECT_EQ(p.FTPpasv, 2);
    EXPECT_EQ(p.FTPserver, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(p.FTPport, 2121);
    EXPECT_EQ(p.FTPuser, QStringLiteral("ftpuser"));
    EXPECT_EQ(p.FTPpsw, QStringLiteral("ftp secret"));
    EXPECT_EQ(p.pathfile, QStringLiteral("/www/up"));
    EXPECT_EQ(p.ftpdelay, 3);
    EXPECT_EQ(p.ftpisproxy, 2);
    EXPECT_EQ(p.ftpproxyurl, QStringLiteral("127.0.0.1"));
    // A blank proxy port is read back as 80.
    EXPECT_EQ(p.ftpproxyport, 80);
    EXPECT_EQ(p.ftpproxyuser, QStringLiteral("pu"));
    EXPECT_EQ(p.ftpproxypwd, QStringLiteral("pp"));
    EXPECT_TRUE(p.isloginpost);
    EXPECT_EQ(p.postaddurl, QStringLiteral("http://127.0.0.1/login.php"));
    EXPECT_EQ(p.postcookies, QStringLiteral("sid=1; uid=2"));
    EXPECT_TRUE(p.syncookies);
    EXPECT_EQ(p.postreferer, QStringLiteral("http://127.0.0.1/form.php"));
    EXPECT_EQ(p.postokcode, QStringLiteral("发布成功"));
    // The key "other" from the seeded configs survives the save next to the new ftptls key.
    EXPECT_EQ(QJsonDocument::fromJson(p.configs.toUtf8()).object().value(QStringLiteral("other")).toInt(), 5);
    EXPECT_EQ(QJsonDocument::fromJson(p.configs.toUtf8()).object().value(QStringLiteral("ftptls")),
        QJsonValue(true));
    // The saved rule also passes chkpost, so it is usable by the publishing checks as well as by
    // the loader.
    EXPECT_EQ(chkpost(const_cast<TRDataPost&>(p), QStringLiteral("方案")), 0);

    // The same rows come back in the same order; the translation page shows the stored codes.
    ASSERT_NE(open(ruleId), nullptr);
    EXPECT_EQ(gridRows(),
        (QStringList{QStringLiteral("typeid=3"), QStringLiteral("tags= a, b "),
            QStringLiteral("title=<[标题]>-<[正文]>")}));
    EXPECT_EQ(w<QComboBox>("CB_dlang")->currentData().toString(), QStringLiteral("ja"));
    EXPECT_TRUE(w<QRadioButton>("R_trans1")->isChecked());
    EXPECT_FALSE(w<QCheckBox>("C_cleanhtml")->isChecked());
    EXPECT_EQ(w<QLineEdit>("E_FTPport")->text(), QStringLiteral("2121"));
    EXPECT_TRUE(w<QCheckBox>("C_ftptls")->isChecked());
}

// Each case starts from a fresh editor with a valid pending change to URLpost, then adds one
// faulty edit and presses OK.
TEST_F(PostEditorTest, FaultyInputIsRefusedAndNothingIsSaved)
{
    struct Case {
        const char* what;
        std::function<void(PostEditorTest&)> edit;
        QString message;
        const char* focused;
        // After the message, the expected text continues with the rule name and this path of tab,
        // group and field.
        QString place; // what follows the message: where to mend it
    };
    const Case cases[] = {
        {"custom code page not a number",
            [](PostEditorTest& t) {
                // Item data 1 chooses the custom code page, which shows E_usercodepage.
                t.selectData("CB_codepage", 1);
                t.type("E_usercodepage", QStringLiteral("abc"));
            },
            QStringLiteral("自定义CodePage应填写数字"), "E_usercodepage",
            QStringLiteral("基本设置 › 接口地址 › “自定义CodePage”")},
        {"custom code page that does not exist",
            [](PostEditorTest& t) {
                t.selectData("CB_codepage", 1);
                t.type("E_usercodepage", QStringLiteral("99999"));
            },
            QStringLiteral("无效的编码值(codepage)"), "E_usercodepage",
            QStringLiteral("基本设置 › 接口地址 › “自定义CodePage”")},
        {"FTP port 0", [](PostEditorTest& t) { t.type("E_FTPport", QStringLiteral("0")); },
            QString::fromUtf8(kFtpPortText), "E_FTPport", QStringLiteral("文件 › FTP › “端口”")},
        {"proxy port too large",
            [](PostEditorTest& t) {
                // Index 1 turns a proxy mode on, so the proxy port is checked.
                t.w<QComboBox>("CB_ftpisproxy")->setCurrentIndex(1);
                t.type("E_ftpproxyport", QStringLiteral("70000"));
            },
            QString::fromUtf8(kProxyPortText), "E_ftpproxyport",
            QStringLiteral("文件 › FTP代理设置 › “端口”")},
        {"title parameter name with =", [](PostEditorTest& t) { t.type("E_ptitle", QStringLiteral("a=b")); },
            QString::fromUtf8(kParamFieldCharsText), "E_ptitle",
            QStringLiteral("发布项 › 固定参数 › “标题发布参数名”")},
        {"reply parameter name with /",
            [](PostEditorTest& t) { t.type("E_replyfield", QStringLiteral("a/b")); },
            QString::fromUtf8(kParamFieldCharsText), "E_replyfield",
            QStringLiteral("基本设置 › 接口地址 › “回复关联参数名”")},
        {"grid row named like the user parameter",
            [](PostEditorTest& t) {
                // The new third row is named user, which clashes with the rule's user parameter
                // "user". The message names row 3.
                t.w<QPushButton>("Btn_paraadd")->click();
                auto* g = t.w<QTableWidget>("SG_para");
                g->item(2, 0)->setText(QStringLiteral("user"));
                g->item(2, 1)->setText(QStringLiteral("x"));
            },
            QStringLiteral("用户参数不能在此设置，请修改第3项"), "SG_para",
            QStringLiteral("发布项 › “其他发布参数”")},
        {"grid title without value",
            [](PostEditorTest& t) { t.w<QTableWidget>("SG_para")->item(1, 1)->setText(QString()); },
            QStringLiteral("参数标题的取值不能为空，请修改第2项"), "SG_para",
            QStringLiteral("发布项 › “其他发布参数”")},
    };
    // Snapshot of the stored row before any case runs. Every case must leave it unchanged,
    // including the valid URLpost edit.
    const QString before = row(ruleId);
    for (const Case& c : cases) {
        ASSERT_NE(open(ruleId), nullptr) << c.what;
        type("E_URLpost", QStringLiteral("http://127.0.0.1/changed.php"));
        c.edit(*this);
        // Answers the error message box ahead of time, so Btn_okClick does not block.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        editor->Btn_okClick();
        EXPECT_EQ(MessageBox::lastText(), c.message + QStringLiteral("\n位置：规则“样例” › ") + c.place)
            << c.what;
        // The window must not close as accepted.
        EXPECT_NE(editor->result(), QDialog::Accepted) << c.what;
        // Apply stays enabled, so the pending edits are not lost.
        EXPECT_TRUE(w<QPushButton>("Btn_apply")->isEnabled()) << c.what;
        // The tab with the faulty field is shown.
        EXPECT_TRUE(editor->tabs()->currentWidget()->isAncestorOf(w<QWidget>(c.focused))) << c.what;
        EXPECT_EQ(row(ruleId), before) << c.what;
    }
    // A faulty parameter field returns to the stored name.
    EXPECT_EQ(w<QLineEdit>("E_ptitle")->text(), QStringLiteral("title"));
    // A grid name with a forbidden character is cleared as it is typed.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // The change is checked as the cell is edited, without pressing OK, so the message box answer
    // is set again just before it.
    w<QTableWidget>("SG_para")->item(0, 0)->setText(QStringLiteral("a,b"));
    EXPECT_EQ(MessageBox::lastText(), QString::fromUtf8(kGridNameCharsText));
    EXPECT_EQ(w<QTableWidget>("SG_para")->item(0, 0)->text(), QString());
}

// Edits on several tabs, including deleting two grid rows, must all be dropped on cancel.
TEST_F(PostEditorTest, CancelLeavesTheRowAndAnUnchangedRuleIsNotRewritten)
{
    const QString before = row(ruleId);
    ASSERT_NE(open(ruleId), nullptr);
    type("E_URLpost", QStringLiteral("http://127.0.0.1/other.php"));
    w<QCheckBox>("C_cleanhtml")->setChecked(false);
    // The first delete acts on whatever row is current. The second one is aimed at row 0.
    w<QPushButton>("Btn_paradel")->click();
    w<QTableWidget>("SG_para")->setCurrentCell(0, 0);
    w<QPushButton>("Btn_paradel")->click();
    editor->Btn_cancelClick();
    EXPECT_EQ(row(ruleId), before);
    // "确定" without a change keeps the stored texts byte for byte (no configs rewritten).
    ASSERT_NE(open(ruleId), nullptr);
    // OK without any edit must leave every column, configs included, exactly as stored.
    editor->Btn_okClick();
    EXPECT_EQ(row(ruleId), before);
    // Closing with OK also records this rule in the program settings as the one to reopen.
    EXPECT_EQ(baseColumn(QStringLiteral("recpost")).toInt(), ruleId);
}

TEST_F(PostEditorTest, NewRuleSanitisesHtmlAndOldSubfolderColumnIsCarriedOver)
{
    // A rule stored with the older ymupdir column set, an empty configs, and reply switched on.
    const int old = insert(dm->base(), QStringLiteral("rule_post"),
        {{"name", "旧规则"}, {"g_id", gid}, {"ymupdir", 3}, {"configs", ""}, {"isreply", true},
            {"URLreply", "http://127.0.0.1/r.php"}});
    ASSERT_NE(open(old), nullptr);
    // ymupdir 3 is shown as this date pattern, because configs holds no filesubpath.
    EXPECT_EQ(w<QLineEdit>("E_filesubpath")->text(), QStringLiteral("<[time=yyyy/mm/dd/]>"));
    // Reply on enables its URL field, and the simulated post's field stays disabled.
    EXPECT_TRUE(w<QLineEdit>("E_URLreply")->isEnabled());
    EXPECT_FALSE(w<QLineEdit>("E_postaddurl")->isEnabled());
    // Switching on the reply clears the simulated post and the other way round.
    w<QCheckBox>("C_isloginpost")->setChecked(true);
    EXPECT_FALSE(w<QCheckBox>("C_isreply")->isChecked());
    w<QCheckBox>("C_isreply")->setChecked(true);
    EXPECT_FALSE(w<QCheckBox>("C_isloginpost")->isChecked());
    editor->Btn_applyClick();
    const QJsonObject o = QJsonDocument::fromJson(loaded(old).configs.toUtf8()).object();
    // Saving writes the carried-over pattern into configs.
    EXPECT_EQ(o.value(QStringLiteral("filesubpath")).toString(), QStringLiteral("<[time=yyyy/mm/dd/]>"));

    // Btn_newClick creates and selects a new row with a higher id than the existing rules.
    editor->Btn_newClick();
    const int fresh = editor->currentRuleId();
    ASSERT_GT(fresh, old);
    // A new rule starts with HTML cleaning switched on.
    EXPECT_TRUE(w<QCheckBox>("C_cleanhtml")->isChecked());
    type("E_URLpost", QStringLiteral("http://127.0.0.1/p.php"));
    type("E_ptitle", QStringLiteral("title"));
    editor->Btn_applyClick();
    const TRDataPost p = loaded(fresh);
    // The flag is stored both as the cleanhtml field and as a key in configs.
    EXPECT_TRUE(p.cleanhtml);
    EXPECT_TRUE(
        QJsonDocument::fromJson(p.configs.toUtf8()).object().value(QStringLiteral("cleanhtml")).toBool());
}

TEST_F(PostEditorTest, BlankTitleLengthsOpenAsTheShortestTitleAndTheLoadersLongest)
{
    // Writes values the editor cannot produce itself, an empty string and NULL, straight into the
    // table.
    QSqlQuery q(dm->base());
    ASSERT_TRUE(q.exec(
        QStringLiteral("update rule_post set Len_t_s='', Len_t_l=NULL where id=") + QString::number(ruleId)));
    ASSERT_NE(open(ruleId), nullptr);
    // An empty shortest title length opens as 1, and a NULL longest length opens as 200.
    EXPECT_EQ(w<QSpinBox>("E_Len_t_s")->value(), 1);
    EXPECT_EQ(w<QSpinBox>("E_Len_t_l")->value(), 200);
    ASSERT_TRUE(q.exec(
        QStringLiteral("update rule_post set Len_t_s=0, Len_t_l=30 where id=") + QString::number(ruleId)));
    ASSERT_NE(open(ruleId), nullptr);
    // Real values are shown as stored, including 0.
    EXPECT_EQ(w<QSpinBox>("E_Len_t_s")->value(), 0);
    EXPECT_EQ(w<QSpinBox>("E_Len_t_l")->value(), 30);
}

// Which languages the lists offer depends on the translation service chosen by the radio buttons.
TEST_F(PostEditorTest, TranslationListsFollowThePlatform)
{
    ASSERT_NE(open(ruleId), nullptr);
    // A rule with no stored translation opens on the first choice, R_trans0. The target list is
    // disabled until a source is chosen.
    EXPECT_TRUE(w<QRadioButton>("R_trans0")->isChecked());
    EXPECT_EQ(w<QComboBox>("CB_slang")->count(), 81); // the empty entry and 80 languages
    EXPECT_FALSE(w<QComboBox>("CB_dlang")->isEnabled());
    w<QRadioButton>("R_trans3")->setChecked(true);
    // The service chosen by R_trans3 offers only two languages, plus the empty entry.
    EXPECT_EQ(w<QComboBox>("CB_slang")->count(), 3);
    selectData("CB_slang", QStringLiteral("zh-CN"));
    EXPECT_TRUE(w<QComboBox>("CB_dlang")->isEnabled());
    selectData("CB_dlang", QStringLiteral("zh-TW"));
    // Clearing the source clears and disables the target.
    w<QComboBox>("CB_slang")->setCurrentIndex(0);
    EXPECT_EQ(w<QComboBox>("CB_dlang")->currentIndex(), 0);
    EXPECT_FALSE(w<QComboBox>("CB_dlang")->isEnabled());
    selectData("CB_slang", QStringLiteral("zh-TW"));
    selectData("CB_dlang", QStringLiteral("zh-CN"));
    editor->Btn_applyClick();
    const TRDataPost p = loaded(ruleId);
    EXPECT_EQ(p.transmod, 3);
    // The two codes are saved as one JSON object in TransLang, and transmod records the chosen
    // service.
    EXPECT_EQ(p.TransLang, QStringLiteral("{\"dlang\":\"zh-CN\",\"slang\":\"zh-TW\"}"));
    // A stored code the platform does not offer clears the lists.
    QSqlQuery q(dm->base());
    // This update has no where clause, so every rule row gets these values, including the one
    // reopened next.
    ASSERT_TRUE(q.exec(
        QStringLiteral("update rule_post set transmod=0, TransLang='{\"slang\":\"xx\",\"dlang\":\"en\"}'")));
    ASSERT_NE(open(ruleId), nullptr);
    // "xx" is not offered under the first service, so the source resets to the empty entry and the
    // target is disabled.
    EXPECT_EQ(w<QComboBox>("CB_slang")->currentIndex(), 0);
    EXPECT_FALSE(w<QComboBox>("CB_dlang")->isEnabled());
}

TEST_F(PostEditorTest, TranslationServicesAreProgramSettings)
{
    // The translation services are written to the program's ini file, not to the rule row.
    const QString ini = dm->programDir() + QStringLiteral("Quorvix.ini");
    // A default-constructed TranslationSettings holds the built-in addresses that the tests
    // compare against.
    const TranslationSettings builtIn;
    ASSERT_NE(open(ruleId), nullptr);
    EXPECT_EQ(w<QLineEdit>("E_youdaourl")->text(), builtIn.youdaoUrl);
    // A file URL, a host with no scheme, and an empty text are each refused.
    for (const char* bad : {"file:///etc/passwd", "fanyi.example", ""}) {
        w<QLineEdit>("E_googleurl")->setText(QString::fromLatin1(bad));
        // setText does not emit textEdited, so the signal is emitted by hand to mark the setting
        // as changed.
        emit w<QLineEdit>("E_googleurl")->textEdited(QString::fromLatin1(bad));
        MessageBox::setNextAnswer(QMessageBox::Ok);
        editor->Btn_applyClick();
        EXPECT_EQ(MessageBox::lastText(),
            QStringLiteral("翻译服务地址应填写http或https网址\n位置：规则“样例” › 语言翻译 › "
                           "翻译服务设置（所有发布规则共用） › “谷歌翻译地址”"))
            << bad;
        // A refused address is never written to the ini file.
        EXPECT_EQ(ReadTranslationIni(ini).googleUrl, builtIn.googleUrl) << bad;
    }
    w<QLineEdit>("E_googleurl")->setText(QStringLiteral("http://127.0.0.1:8080/translate_a/t"));
    // Two settings are changed at once to show that both are saved together, while the untouched
    // youdaoUrl keeps its built-in value.
    w<QLineEdit>("E_youdaokeyfrom")->setText(QStringLiteral("abc12"));
    emit w<QLineEdit>("E_youdaokeyfrom")->textEdited(QStringLiteral("abc12"));
    editor->Btn_applyClick();
    EXPECT_FALSE(w<QPushButton>("Btn_apply")->isEnabled());
    const TranslationSettings stored = ReadTranslationIni(ini);
    EXPECT_EQ(stored.googleUrl, QStringLiteral("http://127.0.0.1:8080/translate_a/t"));
    EXPECT_EQ(stored.youdaoKeyfrom, QStringLiteral("abc12"));
    EXPECT_EQ(stored.youdaoUrl, builtIn.youdaoUrl);
    // In force at once, for the stages of this run.
    EXPECT_EQ(CurrentTranslationSettings().googleUrl, stored.googleUrl);
    EXPECT_EQ(CurrentTranslationSettings().youdaoKeyfrom, QStringLiteral("abc12"));
    // Restores the built-in settings for the rest of the process, because
    // CurrentTranslationSettings is shared state.
    SetTranslationSettings(builtIn);
}

TEST_F(PostEditorTest, CodePageTestAndCookieBrowser)
{
    ASSERT_NE(open(ruleId), nullptr);
    // The custom code page field is hidden unless the combo entry with data 1 is chosen.
    EXPECT_TRUE(w<QLineEdit>("E_usercodepage")->isHidden());
    selectData("CB_codepage", 1);
    EXPECT_FALSE(w<QLineEdit>("E_usercodepage")->isHidden());
    struct Case {
        const char* cp;
        const char* message;
    };
    // Btn_testcp answers with a message for each text: 936 is accepted, while an unknown number or
    // a non-number is refused.
    for (const Case& c : {Case{"936", "编码值(codepage)可用"}, Case{"99999", "无效的编码值(codepage)"},
             Case{"x", "无效的编码值(codepage)"}}) {
        type("E_usercodepage", QString::fromLatin1(c.cp));
        MessageBox::setNextAnswer(QMessageBox::Ok);
        editor->Btn_testcpClick();
        EXPECT_EQ(MessageBox::lastText(), QString::fromUtf8(c.message)) << c.cp;
    }
    // This value is what Apply stores at the end of the test.
    type("E_usercodepage", QStringLiteral("950"));

    w<QCheckBox>("C_isloginpost")->setChecked(true);
    for (const char* url : {"", "http://"}) {
        type("E_postaddurl", QString::fromLatin1(url));
        MessageBox::setNextAnswer(QMessageBox::Ok);
        editor->Btn_cookiesClick();
        EXPECT_EQ(MessageBox::lastText(), QStringLiteral("请填写正确登录网址")) << url;
    }
    // The widget tests have no display, so the browser window offers its paste field.
    type("E_postaddurl", QStringLiteral("http://127.0.0.1:1/login"));
    QueueModalDriver([](QDialog& d) {
        d.findChild<QPlainTextEdit*>(QStringLiteral("mem_paste"))
            ->setPlainText(QStringLiteral("sid=9; uid=3"));
        d.findChild<QPushButton*>(QStringLiteral("btn_ok"))->click();
        return d.result();
    });
    editor->Btn_cookiesClick();
    EXPECT_FALSE(HasQueuedModalDrivers());
    // The pasted cookies are copied into M_postcookies.
    EXPECT_EQ(w<QPlainTextEdit>("M_postcookies")->toPlainText(), QStringLiteral("sid=9; uid=3"));
    // The captured login is stored at once, before "应用" and whatever follows.
    EXPECT_EQ(loaded(ruleId).postcookies, QStringLiteral("sid=9; uid=3"));
    editor->Btn_applyClick();
    const TRDataPost p = loaded(ruleId);
    EXPECT_EQ(p.postcookies, QStringLiteral("sid=9; uid=3"));
    // The custom choice is stored as charsetcp 1, with the typed number as the code page.
    EXPECT_EQ(p.charsetcp, 1);
    EXPECT_EQ(p.codepage, 950);
}

TEST_F(PostEditorTest, LeavingARuleInTheTreeFinishesItOrKeepsTheSelection)
{
    // A second rule in the same group, so the tree has another node to move to.
    const int other = insert(dm->base(), QStringLiteral("rule_post"), {{"name", "另一条"}, {"g_id", gid}});
    ASSERT_NE(open(ruleId), nullptr);
    // Port 0 makes the current rule invalid, so leaving it must fail.
    type("E_FTPport", QStringLiteral("0"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // Selecting the other node runs the same checks as OK. The message carries the same location
    // suffix.
    editor->tree()->setCurrentItem(editor->tree()->findNode(QString::number(other)));
    EXPECT_EQ(MessageBox::lastText(),
        QString::fromUtf8(kFtpPortText) + QStringLiteral("\n位置：规则“样例” › 文件 › FTP › “端口”"));
    EXPECT_EQ(editor->currentRuleId(), ruleId);
    // The tree selection is moved back to the rule still being edited.
    EXPECT_EQ(CatalogueTree::memberId(editor->tree()->currentItem()), ruleId);
    type("E_FTPport", QStringLiteral("2100"));
    // With the port fixed, the move saves the old rule first and then loads the other one.
    editor->tree()->setCurrentItem(editor->tree()->findNode(QString::number(other)));
    EXPECT_EQ(editor->currentRuleId(), other);
    EXPECT_EQ(loaded(ruleId).FTPport, 2100);
    editor->Btn_cancelClick();
    // Cancel records the rule now shown as the one to reopen.
    EXPECT_EQ(baseColumn(QStringLiteral("recpost")).toInt(), other);
}

TEST_F(PostEditorTest, FtpTestLogsInAndListsTheUploadFolder)
{
    // The folder holds one subfolder and one file under /up, so a good login lists exactly two
    // entries.
    const QString root = dir() + QStringLiteral("ftproot");
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/up/2024")));
    QFile file(root + QStringLiteral("/up/a.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    // The local server accepts only this user and password, so the wrong-password case fails at
    // login.
    test::TestFtpServer server(root, QStringLiteral("ftpuser"), QStringLiteral("s3cret pw"));
    ASSERT_TRUE(server.start()) << qPrintable(server.error());
    // A port nobody listens on: taken, then given back.
    int closedPort = 0;
    {
        // The port is left at 0, so bind makes the system pick a free port. getsockname reads that
        // port back before the socket is closed.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        ::close(fd);
        ASSERT_TRUE(bound);
        closedPort = ntohs(addr.sin_port);
    }

    ASSERT_NE(open(ruleId), nullptr);
    type("E_FTPserver", QStringLiteral("127.0.0.1"));
    type("E_FTPuser", QStringLiteral("ftpuser"));
    type("E_pathfile", QStringLiteral("/up"));
    struct Case {
        const char* what;
        int port;
        const char* password;
        // The case names show that index 1 is passive mode and index 0 is active mode.
        int mode; // index of "FTP连接方式"
        bool ok;
        QString message;
    };
    // Each case passes on a prefix of the message, because the listing and the refusal reason
    // vary.
    const Case cases[] = {
        {"passive", server.port(), "s3cret pw", 1, true,
            QStringLiteral("FTP连接成功，上传路径中有 2 项：\n")},
        {"active", server.port(), "s3cret pw", 0, true, QStringLiteral("FTP连接成功，上传路径中有 2 项：\n")},
        {"wrong password", server.port(), "wrong", 1, false,
            QStringLiteral("FTP登录失败，请检查用户名和密码")},
        {"refused", closedPort, "s3cret pw", 1, false, QStringLiteral("FTP连接失败：")},
    };
    for (const Case& c : cases) {
        type("E_FTPport", QString::number(c.port));
        type("E_FTPpsw", QString::fromLatin1(c.password));
        w<QComboBox>("CB_FTPpasv")->setCurrentIndex(c.mode);
        // Stays empty unless ftpTestFinished fires, so a timeout shows up as a failed assertion
        // instead of a hang.
        std::optional<bool> finished;
        QEventLoop loop;
        QObject::connect(editor.data(), &TFrm_pz_post::ftpTestFinished, &loop, [&](bool ok) {
            finished = ok;
            loop.quit();
        });
        MessageBox::setNextAnswer(QMessageBox::Ok);
        w<QPushButton>("Btn_ftptest")->click();
        // The window keeps running while the worker connects, and says so.
        EXPECT_TRUE(editor->ftpTestRunning()) << c.what;
        EXPECT_EQ(w<QPushButton>("Btn_ftptest")->text(), QStringLiteral("取消测试")) << c.what;
        // After 30 s the loop stops even if the worker never reports back.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        ASSERT_TRUE(finished.has_value()) << c.what;
        EXPECT_EQ(*finished, c.ok) << c.what;
        EXPECT_TRUE(MessageBox::lastText().startsWith(c.message))
            << c.what << qPrintable(MessageBox::lastText());
        // The password must not appear in any message, success or failure.
        EXPECT_FALSE(MessageBox::lastText().contains(QString::fromLatin1(c.password))) << c.what;
        if (c.ok) {
            // Lines after the first are the folder entries. They are compared as a set, because
            // the order of the listing is not fixed.
            const QStringList listed = MessageBox::lastText().split(QLatin1Char('\n')).mid(1);
            EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()),
                (QSet<QString>{QStringLiteral("a.jpg"), QStringLiteral("2024")}))
                << c.what;
        }
        // Once the test ends, the button returns to its normal label.
        EXPECT_EQ(w<QPushButton>("Btn_ftptest")->text(), QStringLiteral("测试连接"));
    }
    // A port of 0 is refused before any connection is tried.
    type("E_FTPport", QStringLiteral("0"));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    w<QPushButton>("Btn_ftptest")->click();
    EXPECT_EQ(MessageBox::lastText(),
        QString::fromUtf8(kFtpPortText) + QStringLiteral("\n位置：规则“样例” › 文件 › FTP › “端口”"));
    EXPECT_FALSE(editor->ftpTestRunning());
}

TEST_F(PostEditorTest, WindowRemembersItsPlacementAndShowsEveryTab)
{
    ASSERT_NE(open(ruleId), nullptr);
    // Width and height are saved when the window closes through cancel.
    editor->resize(1060, 700);
    editor->Btn_cancelClick();
    // The width is stored under the show section as postWidth.
    EXPECT_EQ(IniFile(dm->programDir() + QStringLiteral("Quorvix.ini"))
                  .readInteger(QStringLiteral("show"), QStringLiteral("postWidth"), 0),
        1060);
    ASSERT_NE(open(ruleId), nullptr);
    EXPECT_EQ(editor->size(), QSize(1060, 700));
    // Turns on the custom code page and the simulated post so their hidden or disabled fields show
    // up in the tab screenshots.
    selectData("CB_codepage", 1);
    w<QCheckBox>("C_isloginpost")->setChecked(true);
    test::SaveTabShots(editor, editor->tabs(), QStringLiteral("post-editor"));
}

} // namespace
} // namespace qx
