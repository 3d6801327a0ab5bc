/*
 * Tests for the keyword rule editor window, driven through its widgets by object name and checked
 * against what the database and the rule loader return. The fixture opens a program folder, points
 * the ini file into it, and inserts one group and one rule. Each test opens the editor on a
 * remembered rule id, changes controls, and then applies, cancels or switches rules. The outcome
 * is read back two ways: through `loadkey`/`chkkey`, as the processing stage reads it, and through
 * the raw columns, to prove what was or was not written.
 */
#include "ui/frm_pz_key.h"

#include "core/keyrule.h"
#include "mouseclicks.h"
#include "shots.h"
#include "text/codepages.h"
#include "text/lines.h"
#include "ui/catalogtree.h"
#include "ui/messagebox.h"
#include "uifixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTimer>

namespace qx {
namespace {

// Holds a single editor across each test; `open` replaces it, and `TearDown` destroys whatever is
// left.
class KeyEditorTest : public test::ProgramFolderTest {
public:
    // The base `SetUp` must run first, because `dir()` and `dm` are used right after it. The
    // seeded rule's `mg_content` has CRLF breaks and a whitespace-only line, which lets the tests
    // check tidying. Its `imgwz` of 0 and its non-JSON `configs` text exercise the display
    // fallbacks.
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        ProcessState().inipathname = dir() + QStringLiteral("Quorvix.ini");
        gid = group(QStringLiteral("中间组"), QStringLiteral("key"));
        ruleId = insert(dm->base(), QStringLiteral("rule_key"),
            {{"name", "样例"}, {"g_id", gid}, {"key_title", "旧词"}, {"mg_content", "甲\r\n   \r\n\r\n乙"},
                {"synword", "a=b"}, {"imgwz", 0}, {"imgalpha", 100}, {"configs", "plain text"}});
    }
    void TearDown() override
    {
        // Deleting through the `QPointer` is harmless when the window is already gone, because the
        // pointer is then null.
        delete editor.data();
        // Resets the code page so that a test which set 936 does not affect the tests after it.
        SetSystemCodePage(0);
        ProgramFolderTest::TearDown();
    }

    // Storing `recmg` before `create` is what selects the rule the editor opens on. A null return
    // means creation failed; the unreadable-catalogue test relies on this.
    TFrm_pz_key* open(int remembered)
    {
        delete editor.data();
        BaseSettings().recmg = remembered;
        editor = TFrm_pz_key::create(*dm, nullptr);
        return editor.data();
    }
    template <class T> T* w(const char* name) const
    {
        // A missing child records a failure but still returns null, so the calling line crashes
        // rather than silently passing.
        T* found = editor->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void type(const char* name, const QString& text)
    {
        // Memo fields are plain text edits and single-line fields are line edits, so the plain
        // text edit is tried first.
        if (auto* m = editor->findChild<QPlainTextEdit*>(QString::fromLatin1(name)))
            m->setPlainText(text);
        else
            w<QLineEdit>(name)->setText(text);
    }
    QString row(int id)
    {
        QVariantMap cols;
        EXPECT_TRUE(ReadKeyColumns(*dm, id, cols));
        QString out;
        // Columns come out in `QVariantMap` key order, so two snapshots are equal exactly when no
        // column value changed. The tests use this to prove that nothing was stored.
        for (auto it = cols.cbegin(); it != cols.cend(); ++it)
            out += it.key() + QLatin1Char('=') + it.value().toString() + QLatin1Char('\n');
        return out;
    }
    // The rule as the processing stage loads it.
    TRDataKey loaded(int id)
    {
        TRDataKey rule;
        loadkey(*dm, id, rule);
        EXPECT_TRUE(rule.have) << qPrintable(rule.errmsg);
        // A non-zero `chkkey` result fails the test; the value is still returned so the field
        // checks can run.
        EXPECT_EQ(chkkey(rule, QStringLiteral("方案")), 0);
        return rule;
    }
    // A real picture file: a red square with a transparent border.
    QString markPicture(const QString& name, QSize size = QSize(60, 40))
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.fillRect(QRect(QPoint(5, 5), size - QSize(10, 10)), Qt::red);
        p.end();
        const QString file = path(name);
        EXPECT_TRUE(image.save(file));
        return file;
    }

    int gid = 0;
    int ruleId = 0;
    // Becomes null by itself if the window is destroyed elsewhere, so `open` and `TearDown` never
    // delete it twice.
    QPointer<TFrm_pz_key> editor;
};

// Sends the focus-out directly, so a spin box commits or corrects its typed text without a real
// focus change.
void leave(QWidget* target)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(target, &out);
}

// Traced examples: the title "  苹果 \n\n香蕉\n" is trimmed, its blank line dropped and its lines
// joined with CRLF. The three synonym lines give a count of 3, while `usenum` 2 makes the loader
// draw two of them. The separator " | " is trimmed to "|".
TEST_F(KeyEditorTest, EveryFieldReachesTheProcessingStageThroughTheLoader)
{
    ASSERT_NE(open(ruleId), nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("中间配置"));
    EXPECT_EQ(editor->currentRuleId(), ruleId);
    EXPECT_EQ(w<QLabel>("L_name")->text(), QStringLiteral("样例"));
    EXPECT_FALSE(w<QPushButton>("Btn_apply")->isEnabled());
    // Stored position 0 shows the centre; plain-text configs leave random unticked.
    EXPECT_TRUE(w<QRadioButton>("R_wz5")->isChecked());
    EXPECT_FALSE(w<QCheckBox>("C_imgwzrandom")->isChecked());
    EXPECT_EQ(w<QSlider>("TB_alpha")->value(), 100);
    // The seeded `synword` "a=b" is a single line, hence a count of 1.
    EXPECT_EQ(w<QLabel>("L_count")->text(), QStringLiteral("共计：1"));

    type("M_key_title", QStringLiteral("  苹果 \n\n香蕉\n"));
    // Any edit enables Apply; applying disables it again.
    EXPECT_TRUE(w<QPushButton>("Btn_apply")->isEnabled());
    type("M_key_content", QStringLiteral(" 正文词 \n\n"));
    type("M_mg_title", QStringLiteral("广告\n  \n"));
    type("M_synword", QStringLiteral("美丽|漂亮|好看\n电脑|计算机\n删掉|"));
    EXPECT_EQ(w<QLabel>("L_count")->text(), QStringLiteral("共计：3"));
    auto* split = w<QLineEdit>("E_wordsplit");
    split->setText(QStringLiteral(" | "));
    emit split->editingFinished();
    EXPECT_EQ(split->text(), QStringLiteral("|"));
    w<QSpinBox>("E_usenum")->setValue(2);
    w<QSpinBox>("E_psortlevel")->setValue(7);
    w<QCheckBox>("C_imgmark")->setChecked(true);
    const QString mark = markPicture(QStringLiteral("标志.png"));
    w<QSlider>("TB_alpha")->setValue(30);
    // Although the slider was just moved to 30, picking a picture resets it to 255.
    editor->chooseMarkFile(mark);
    // A new picture starts opaque and shows in the preview.
    EXPECT_EQ(w<QSlider>("TB_alpha")->value(), 255);
    EXPECT_EQ(editor->preview().size(), QSize(60, 40));
    w<QRadioButton>("R_wz3")->click();
    w<QCheckBox>("C_imgwzrandom")->setChecked(true);
    w<QSlider>("TB_alpha")->setValue(128);
    w<QDoubleSpinBox>("E_logow")->setValue(3.5);
    w<QDoubleSpinBox>("E_logoh")->setValue(0.1);

    editor->Btn_applyClick();
    EXPECT_FALSE(w<QPushButton>("Btn_apply")->isEnabled());
    // The tidied lists show what was stored.
    EXPECT_EQ(w<QPlainTextEdit>("M_mg_content")->toPlainText(), QStringLiteral("甲\n乙"));

    // The loader reads the rule back, so every assertion below covers both the save path and the
    // load path.
    const TRDataKey k = loaded(ruleId);
    EXPECT_EQ(k.key_title, QStringLiteral("苹果\r\n香蕉"));
    EXPECT_EQ(k.mg_title, QStringLiteral("广告"));
    EXPECT_EQ(k.mg_content, QStringLiteral("甲\r\n乙"));
    EXPECT_EQ(k.wordsplit, QStringLiteral("|"));
    EXPECT_EQ(k.usenum, 2);
    EXPECT_EQ(SplitLines(k.synword).size(), 2); // two entries drawn for each article
    for (const QString& entry : SplitLines(k.synword))
        EXPECT_TRUE(QStringList(
            {QStringLiteral("美丽|漂亮|好看"), QStringLiteral("电脑|计算机"), QStringLiteral("删掉|")})
                        .contains(entry))
            << qPrintable(entry);
    EXPECT_EQ(k.psortlevel, 7);
    EXPECT_TRUE(k.imgmark);
    EXPECT_EQ(k.imgmarkfilename, mark);
    EXPECT_EQ(k.imgwz, 3);
    EXPECT_EQ(k.imgalpha, 128);
    EXPECT_FLOAT_EQ(k.logow, 3.5f);
    EXPECT_FLOAT_EQ(k.logoh, 0.1f);
    EXPECT_TRUE(k.imgwzrandom);
    EXPECT_TRUE(QJsonDocument::fromJson(k.configs.toUtf8()).isObject());
    // The content keywords are stored as typed; only the loader trims the ends.
    QVariantMap raw;
    ASSERT_TRUE(ReadKeyColumns(*dm, ruleId, raw));
    // `key_content` keeps its spaces and blank lines, with only the line breaks turned into CRLF.
    // `synword` is stored in full, even though the loader keeps only `usenum` of its entries.
    EXPECT_EQ(raw.value(QStringLiteral("key_content")).toString(), QStringLiteral(" 正文词 \r\n\r\n"));
    EXPECT_EQ(raw.value(QStringLiteral("synword")).toString(),
        QStringLiteral("美丽|漂亮|好看\r\n电脑|计算机\r\n删掉|"));

    // Reopened, the editor shows what it stored.
    editor->Btn_okClick();
    // OK records the current rule as the remembered one.
    EXPECT_EQ(baseColumn(QStringLiteral("recmg")).toInt(), ruleId);
    ASSERT_NE(open(ruleId), nullptr);
    EXPECT_TRUE(w<QRadioButton>("R_wz3")->isChecked());
    EXPECT_TRUE(w<QCheckBox>("C_imgwzrandom")->isChecked());
    EXPECT_EQ(w<QSlider>("TB_alpha")->value(), 128);
    EXPECT_FALSE(editor->preview().isNull());
}

// A row with values beyond every control's range. When loaded, each is clamped for display: usenum
// -4 shows 0, psortlevel 20 shows 10, alpha 400 shows 255, logow 0 shows 0.1, logoh 250 shows 100.
// Position 12 falls back to the centre button.
TEST_F(KeyEditorTest, ValuesOutsideTheRangesAreNotTakenAndNothingIsStoredBeforeApply)
{
    // A path stored by other means is kept whole, however long.
    const QString longPath
        = QStringLiteral("/m/") + QString(QLatin1Char('x')).repeated(240) + QStringLiteral(".png");
    const int wild = insert(dm->base(), QStringLiteral("rule_key"),
        {{"name", "越界"}, {"g_id", gid}, {"usenum", -4}, {"psortlevel", 20}, {"imgalpha", 400}, {"logow", 0},
            {"logoh", 250}, {"imgwz", 12}, {"imgmarkfilename", longPath}});
    ASSERT_NE(open(wild), nullptr);
    // A stored value outside a control's range is shown at the nearest end.
    EXPECT_EQ(w<QSpinBox>("E_usenum")->value(), 0);
    EXPECT_EQ(w<QSpinBox>("E_psortlevel")->value(), 10);
    EXPECT_EQ(w<QSlider>("TB_alpha")->value(), 255);
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("E_logow")->value(), 0.1);
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("E_logoh")->value(), 100.0);
    EXPECT_TRUE(w<QRadioButton>("R_wz5")->isChecked());

    // Typed input that would leave a range is refused key by key.
    struct Typed {
        const char* field;
        const char* keys;
        double expected;
    };
    const Typed typed[] = {
        {"E_usenum", "12345678", 123456}, {"E_psortlevel", "11", 1}, {"E_logow", "250", 25},
        {"E_logoh", "0.05", 100}, // the second decimal is refused; the value stays
    };
    // The window is shown so that `setFocus` and the key presses reach the boxes.
    editor->show();
    const QString before = row(wild);
    for (const Typed& t : typed) {
        auto* box = w<QAbstractSpinBox>(t.field);
        box->setFocus();
        box->selectAll();
        test::PressKeys(box, QString::fromLatin1(t.keys));
        leave(box);
        const double got = qobject_cast<QSpinBox*>(box) ? qobject_cast<QSpinBox*>(box)->value()
                                                        : qobject_cast<QDoubleSpinBox*>(box)->value();
        EXPECT_DOUBLE_EQ(got, t.expected) << t.field;
    }
    auto* split = w<QLineEdit>("E_wordsplit");
    split->clear();
    test::PressKeys(split, QStringLiteral("##$$%%"));
    // The separator field takes at most five characters, so the sixth key is dropped.
    EXPECT_EQ(split->text(), QStringLiteral("##$$%"));
    // Typing alone writes nothing; the row is identical until Apply is pressed.
    EXPECT_EQ(row(wild), before);

    editor->Btn_applyClick();
    const TRDataKey k = loaded(wild);
    EXPECT_EQ(k.usenum, 123456);
    EXPECT_EQ(k.psortlevel, 1);
    EXPECT_EQ(k.imgalpha, 255);
    EXPECT_FLOAT_EQ(k.logow, 25.0f);
    EXPECT_FLOAT_EQ(k.logoh, 100.0f);
    EXPECT_EQ(k.wordsplit, QStringLiteral("##$$%"));
    // Nobody placed the mark, so the stored position stays.
    EXPECT_EQ(k.imgwz, 12);
    // The 240-character path was stored outside the editor, so the 200-character limit enforced in
    // `chooseMarkFile` does not apply to it.
    EXPECT_EQ(k.imgmarkfilename, longPath);
}

TEST_F(KeyEditorTest, CancelAndLeavingARuleInTheTree)
{
    const QString before = row(ruleId);
    ASSERT_NE(open(ruleId), nullptr);
    type("M_key_title", QStringLiteral("不存"));
    w<QSpinBox>("E_usenum")->setValue(9);
    w<QRadioButton>("R_wz1")->click();
    w<QSlider>("TB_alpha")->setValue(10);
    editor->Btn_cancelClick();
    // Cancel discards edits to text, spin box, position and slider alike.
    EXPECT_EQ(row(ruleId), before);

    // Moving to another rule finishes the one left.
    const int other = insert(dm->base(), QStringLiteral("rule_key"), {{"name", "另一条"}, {"g_id", gid}});
    ASSERT_NE(open(ruleId), nullptr);
    type("M_mg_title", QStringLiteral(" 敏感 \n\n"));
    // Selecting another tree node saves the rule being left before loading the new one, which is
    // why Apply is disabled afterwards.
    editor->tree()->setCurrentItem(editor->tree()->findNode(QString::number(other)));
    EXPECT_EQ(editor->currentRuleId(), other);
    EXPECT_EQ(w<QLabel>("L_name")->text(), QStringLiteral("另一条"));
    EXPECT_FALSE(w<QPushButton>("Btn_apply")->isEnabled());
    EXPECT_EQ(loaded(ruleId).mg_title, QStringLiteral("敏感"));
    // The configs text of the rule left became an object holding the key.
    QVariantMap raw;
    ASSERT_TRUE(ReadKeyColumns(*dm, ruleId, raw));
    // The plain-text `configs` is replaced rather than merged, so it now holds only the random
    // flag.
    EXPECT_EQ(raw.value(QStringLiteral("configs")).toString(), QStringLiteral("{\"imgwzrandom\":false}"));
    editor->Btn_cancelClick();
    // Cancel still remembers the rule currently shown, not the one the window opened on.
    EXPECT_EQ(baseColumn(QStringLiteral("recmg")).toInt(), other);
}

TEST_F(KeyEditorTest, NewRuleIsAddedToTheSelectedGroupAndTakesTheDefaults)
{
    ASSERT_NE(open(ruleId), nullptr);
    type("M_key_title", QStringLiteral("先存"));
    // Creating a new rule first stores the pending title of the current rule; the final assertion
    // checks this.
    editor->Btn_newClick();
    const int id = editor->currentRuleId();
    ASSERT_GT(id, 0);
    ASSERT_NE(id, ruleId);
    EXPECT_EQ(editor->tree()->currentItem()->text(0), QStringLiteral("新建项"));
    // The new node sits in the group of the rule that was selected.
    EXPECT_EQ(CatalogueTree::nodeData(editor->tree()->currentItem()).Gid, QString::number(gid));
    // The schema's defaults: bottom right, alpha 100, ratios 2.
    EXPECT_TRUE(w<QRadioButton>("R_wz9")->isChecked());
    EXPECT_EQ(w<QSlider>("TB_alpha")->value(), 100);
    EXPECT_DOUBLE_EQ(w<QDoubleSpinBox>("E_logow")->value(), 2.0);
    // The tree of processing rules has its keyboard shortcuts.
    QStringList shortcuts;
    for (const QAction* a : editor->tree()->commandMenu()->actions())
        if (!a->shortcut().isEmpty())
            shortcuts << a->text();
    EXPECT_FALSE(shortcuts.isEmpty());
    editor->Btn_okClick();
    const TRDataKey k = loaded(id);
    EXPECT_EQ(k.name, QStringLiteral("新建项"));
    // A new rule gets "=" as separator and position 9 from the column defaults, not from the
    // previous rule.
    EXPECT_EQ(k.wordsplit, QStringLiteral("="));
    EXPECT_EQ(k.imgwz, 9);
    EXPECT_EQ(loaded(ruleId).key_title, QStringLiteral("先存"));
}

TEST_F(KeyEditorTest, WordTableFileAndMarkPicture)
{
    // Export and import encode through the system code page, so code page 936 is set here and
    // reset in `TearDown`.
    SetSystemCodePage(936);
    ASSERT_NE(open(ruleId), nullptr);
    type("M_synword", QStringLiteral("美丽=漂亮\n电脑=计算机"));
    const QString file = path(QStringLiteral("伪原创词表.txt"));
    editor->exportWordTable(file);
    // The file holds the widget text with LF turned into CRLF, encoded in code page 936. The
    // import below turns it back into LF text.
    EXPECT_EQ(readFile(QStringLiteral("伪原创词表.txt")),
        TextToBytes(QStringLiteral("美丽=漂亮\r\n电脑=计算机"), 936));
    type("M_synword", QString());
    EXPECT_EQ(w<QLabel>("L_count")->text(), QStringLiteral("共计：0"));
    editor->importWordTable(file);
    EXPECT_EQ(w<QPlainTextEdit>("M_synword")->toPlainText(), QStringLiteral("美丽=漂亮\n电脑=计算机"));
    EXPECT_EQ(w<QLabel>("L_count")->text(), QStringLiteral("共计：2"));
    // A missing file changes nothing.
    editor->importWordTable(path(QStringLiteral("无此文件.txt")));
    EXPECT_EQ(w<QLabel>("L_count")->text(), QStringLiteral("共计：2"));

    // The preview follows the slider's transparency; a file that is no picture shows nothing.
    editor->chooseMarkFile(markPicture(QStringLiteral("mark.png")));
    auto alphaAtCentre = [this] { return editor->preview().toImage().pixelColor(30, 20).alpha(); };
    EXPECT_EQ(alphaAtCentre(), 255);
    w<QSlider>("TB_alpha")->setValue(51);
    // A slider value of 51 scales the centre pixel's opacity from 255 down to about 51; the
    // tolerance of 2 allows for rounding.
    EXPECT_NEAR(alphaAtCentre(), 51, 2);
    EXPECT_EQ(editor->preview().toImage().pixelColor(1, 1).alpha(), 0);
    writeFile(QStringLiteral("broken.png"), QByteArray("not a picture"));
    editor->chooseMarkFile(path(QStringLiteral("broken.png")));
    EXPECT_TRUE(editor->preview().isNull());
    // A file that cannot be decoded still keeps its path; only the preview stays empty.
    EXPECT_EQ(w<QLineEdit>("E_imgmarkfilename")->text(), path(QStringLiteral("broken.png")));
    // A path the column cannot hold whole is refused, the chosen one stays.
    const QString deep = path(QString(QStringLiteral("d/")).repeated(100) + QStringLiteral("m.png"));
    ASSERT_GT(deep.size(), 200);
    // Pre-answers the modal message box so the call does not block.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    editor->chooseMarkFile(deep);
    EXPECT_EQ(MessageBox::lastText(),
        QStringLiteral("水印标志图片的路径不能超过200个字符，请换一个位置存放该图片"));
    EXPECT_EQ(w<QLineEdit>("E_imgmarkfilename")->text(), path(QStringLiteral("broken.png")));
    // A cancelled file dialog keeps the picture; "清除" drops it.
    QTimer cancel;
    cancel.setInterval(20);
    bool asked = false;
    QObject::connect(&cancel, &QTimer::timeout, [&asked] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            asked = true;
            d->reject();
        }
    });
    cancel.start();
    w<QPushButton>("Btn_browse")->click();
    cancel.stop();
    EXPECT_TRUE(asked);
    EXPECT_EQ(w<QLineEdit>("E_imgmarkfilename")->text(), path(QStringLiteral("broken.png")));
    // Clearing empties the path field, and Apply then stores the empty path.
    w<QPushButton>("Btn_clearmark")->click();
    EXPECT_TRUE(w<QLineEdit>("E_imgmarkfilename")->text().isEmpty());
    editor->Btn_applyClick();
    EXPECT_TRUE(loaded(ruleId).imgmarkfilename.isEmpty());
}

TEST_F(KeyEditorTest, AnUnreadableCatalogueIsReportedAndNoWindowOpens)
{
    QSqlQuery q(dm->base());
    // Without the rule table the catalogue cannot be read, so `create` reports the error and
    // returns null.
    ASSERT_TRUE(q.exec(QStringLiteral("drop table rule_key")));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    EXPECT_EQ(open(ruleId), nullptr);
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("数据初始失败，请确认没有其他应用程序打开数据库！"));
}

TEST_F(KeyEditorTest, WindowRemembersItsSizeAndShowsEveryTab)
{
    ASSERT_NE(open(ruleId), nullptr);
    editor->resize(780, 560);
    editor->show();
    editor->Btn_cancelClick();
    ASSERT_NE(open(ruleId), nullptr);
    // The size set before cancel is restored on the next open.
    EXPECT_EQ(editor->size(), QSize(780, 560));
    editor->chooseMarkFile(markPicture(QStringLiteral("shot.png"), QSize(160, 90)));
    w<QSlider>("TB_alpha")->setValue(160);
    // Saves one screenshot per tab, after a picture and a partial alpha are set so the preview is
    // not empty.
    test::SaveTabShots(editor, editor->tabs(), QStringLiteral("key-editor"));
}

} // namespace
} // namespace qx
