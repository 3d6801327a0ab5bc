/*
 * Exercises the tag-editing helpers and windows through gtest: marker building, the input window
 * in each numbered mode, the rule text editor, the parameter value editor, the help window and the
 * stored editor sizes. A modal window is driven by queuing a driver callback before the call that
 * opens it; the driver fills fields, clicks a button by object name and returns the dialog's
 * result as the modal result. Message boxes are answered in advance with setNextAnswer, and their
 * text is checked afterwards through lastText. SetUp points the process ini path into a fresh
 * temporary directory, so saved sizes start empty in each test and can be read back.
 */
#include "ui/tagedit.h"

#include "core/inifile.h"
#include "core/loaders.h"
#include "shots.h"
#include "ui/frm_help.h"
#include "ui/frm_input.h"
#include "ui/frm_paraedit.h"
#include "ui/frm_textedit.h"
#include "ui/messagebox.h"
#include "ui/modaldriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

namespace qx {
namespace {

// Finds a child by object name. A missing child records a non-fatal failure that names it and
// yields nullptr, so the rest of the test still runs.
template <typename T> T* child(QWidget& window, const char* name)
{
    T* widget = window.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Clicks only a button that was found; the lookup has already reported a missing one.
void click(QWidget& window, const char* name)
{
    if (auto* button = child<QAbstractButton>(window, name))
        button->click();
}

// Every test leaves no driver behind: a window that a test expected to open
// but that never opened fails here instead of leaking into the next test.
class TagEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Aborts the test when the temporary directory could not be created, because every
        // settings write depends on it.
        ASSERT_TRUE(m_dir.isValid());
        // Any settings the windows write, such as editor sizes, go to this file inside m_dir
        // rather than to a shared ini.
        ProcessState().inipathname = m_dir.filePath(QStringLiteral("Quorvix.ini"));
    }
    void TearDown() override
    {
        // Cleared before m_dir, a member, is destroyed after TearDown, so nothing written later
        // points into a removed directory.
        ProcessState().inipathname.clear();
        // A driver still queued means a window the test expected never opened; the check runs
        // before the clear so it can see it.
        EXPECT_FALSE(HasQueuedModalDrivers()) << "a window the test prepared for did not open";
        // Cleared even after a failed check, so a leftover driver cannot answer a window in the
        // next test.
        ClearModalDrivers();
    }
    // Removed together with its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
    // The next input window gets `fill`, then "确定".
    static void answerInput(std::function<void(Tfrm_input&)> fill)
    {
        // The reference cast throws std::bad_cast if the window that opens is not an input window,
        // so a wrong window fails loudly.
        QueueModalDriver([fill = std::move(fill)](QDialog& d) {
            auto& input = dynamic_cast<Tfrm_input&>(d);
            fill(input);
            click(input, "btn_ok");
            // Clicking OK sets the result, and it is handed back as the modal result.
            return input.result();
        });
    }
    static void cancelInput()
    {
        // Works on any dialog type, so no cast is needed.
        QueueModalDriver([](QDialog& d) {
            click(d, "btn_cancel");
            return d.result();
        });
    }
    // Sets the four step fields used in modes 3 and 4: loop flag, start, end and step.
    static void setStep(Tfrm_input& w, bool loop, const QString& start, const QString& end, double step)
    {
        child<QCheckBox>(w, "chk_loop")->setChecked(loop);
        child<QLineEdit>(w, "edt_start")->setText(start);
        child<QLineEdit>(w, "edt_end")->setText(end);
        child<QDoubleSpinBox>(w, "spn_step")->setValue(step);
    }
};

TEST_F(TagEditTest, BuildMarkerWrapsTheTrimmedParameterByKind)
{
    // Each row pairs a kind and raw parameter with the expected marker. The parameter is trimmed
    // of spaces, tabs and CRLF before wrapping, and an empty or whitespace-only one gives an empty
    // marker. Data and Time use the <[...]> form, and the others use <%prefix=...%>.
    const struct {
        MarkerKind kind;
        const char16_t* parameter;
        const char16_t* marker;
    } cases[] = {
        {MarkerKind::Data, u" 正文 ", u"<[正文]>"},
        {MarkerKind::Time, u"y-mm-dd hh:ii:ss", u"<[time=y-mm-dd hh:ii:ss]>"},
        {MarkerKind::NoEq, u"是,否\r\n", u"<%eq!=是,否%>"},
        {MarkerKind::Random, u"abc,9527,中国", u"<%r=abc,9527,中国%>"},
        {MarkerKind::RandomPos, u"2-5", u"<%p=2-5%>"},
        {MarkerKind::Step, u"noloop,5,1,1,5", u"<%s=noloop,5,1,1,5%>"},
        {MarkerKind::StepLoop, u"\tloop,1,3,1,1", u"<%l=loop,1,3,1,1%>"},
        {MarkerKind::Random, u"", u""},
        {MarkerKind::Data, u"  \r\n ", u""},
    };
    for (const auto& c : cases) {
        // Labels any failure with the parameter, since the rows share one assertion.
        SCOPED_TRACE(QString::fromUtf16(c.parameter).toStdString());
        EXPECT_EQ(BuildMarker(c.kind, QString::fromUtf16(c.parameter)), QString::fromUtf16(c.marker));
    }
}

TEST_F(TagEditTest, InputWindowReturnsWhatItsModeAsksFor)
{
    // Each row gives a mode, what to enter in the window and what AskInput must return.
    const struct {
        int mode;
        std::function<void(Tfrm_input&)> fill;
        QString expected;
    } cases[] = {
        {1, [](Tfrm_input& w) { child<QLineEdit>(w, "edt_line")->setText(QString(60, u'x')); },
            QString(50, u'x')},
        {2,
            [](Tfrm_input& w) {
                child<QPlainTextEdit>(w, "mem_text")->setPlainText(QStringLiteral("a,b\nc"));
            },
            QStringLiteral("a,b\nc")},
        {3, [](Tfrm_input&) {}, QStringLiteral("noloop,5,1,1,5")},
        {3,
            [](Tfrm_input& w) {
                // The last field repeats the start text as typed, so "01" keeps its leading zero.
                // The step is written without a fraction.
                setStep(w, true, QStringLiteral("01"), QStringLiteral("20"), 999999999999999.0);
            },
            QStringLiteral("loop,01,20,999999999999999,01")},
        {4, [](Tfrm_input& w) { child<QLineEdit>(w, "edt_end")->setText(QStringLiteral("9")); },
            QStringLiteral("loop,5,9,1,5")},
        {5,
            [](Tfrm_input& w) {
                // The code buttons insert their "code" property at the cursor, and the space is
                // typed between them. The result is the two codes around one space.
                for (const QString& code :
                    {QStringLiteral("Y年M月D日"), QStringLiteral(" "), QStringLiteral("w")}) {
                    if (code == u" ") {
                        child<QPlainTextEdit>(w, "mem_time")->insertPlainText(code);
                        continue;
                    }
                    // Every push button whose "code" property matches is clicked; buttons without
                    // the property compare unequal and are skipped.
                    for (QPushButton* b : w.findChildren<QPushButton*>()) {
                        if (b->property("code") == code)
                            b->click();
                    }
                }
            },
            QStringLiteral("Y年M月D日 w")},
        {6,
            [](Tfrm_input& w) {
                // Min 5 and max 2 come back ordered as "2-5".
                child<QSpinBox>(w, "spn_min")->setValue(5);
                child<QSpinBox>(w, "spn_max")->setValue(2);
            },
            QStringLiteral("2-5")},
        {6,
            [](Tfrm_input& w) {
                // Equal bounds give one number rather than a range.
                child<QSpinBox>(w, "spn_min")->setValue(3);
                child<QSpinBox>(w, "spn_max")->setValue(3);
            },
            QStringLiteral("3")},
        {6, [](Tfrm_input& w) { child<QSpinBox>(w, "spn_min")->setValue(0); }, QStringLiteral("0-1")},
        {7, [](Tfrm_input& w) { child<QListWidget>(w, "lst_items")->setCurrentRow(1); },
            QStringLiteral("乙")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // The driver keeps a reference to c; this is sound only because AskInput below runs it in
        // the same iteration.
        answerInput([&c](Tfrm_input& w) {
            // Saves a screenshot of each mode before the fields change.
            test::SaveShot(&w, QStringLiteral("input-%1").arg(c.mode));
            c.fill(w);
        });
        EXPECT_EQ(AskInput(nullptr, c.mode, QStringLiteral("提示文字"),
                      {QStringLiteral("甲"), QStringLiteral("乙")}),
            c.expected);
    }
    // A cancelled input window makes AskInput return an empty string.
    cancelInput();
    EXPECT_EQ(AskInput(nullptr, 3, QStringLiteral("请设置各栏数值：")), QString());
}

TEST_F(TagEditTest, InputWindowRangesAndFixedLoop)
{
    // In mode 4 the loop box is checked and disabled, so a step list made there always loops.
    Tfrm_input step(nullptr, 4, QStringLiteral("请设置各栏数值："));
    EXPECT_TRUE(child<QCheckBox>(step, "chk_loop")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(step, "chk_loop")->isEnabled());
    EXPECT_EQ(child<QCheckBox>(step, "chk_loop")->toolTip(), QStringLiteral("是否循环自动列表"));
    // The step spin box allows 1 to 999999999999999, the value the mode-3 case above uses as its
    // top.
    auto* spn = child<QDoubleSpinBox>(step, "spn_step");
    EXPECT_EQ(spn->minimum(), 1.0);
    EXPECT_EQ(spn->maximum(), 999999999999999.0);

    Tfrm_input pos(nullptr, 6, QStringLiteral("请设置定位次数范围："));
    auto* lo = child<QSpinBox>(pos, "spn_min");
    auto* hi = child<QSpinBox>(pos, "spn_max");
    // QSpinBox clamps setValue to its range, so -1 becomes the lowest allowed value. The test
    // expects "0-1" from these inputs.
    lo->setValue(-1);
    hi->setValue(0);
    EXPECT_EQ(pos.value(), QStringLiteral("0-1"));
    // Values past the top clamp to 100, and the equal bounds then give the single "100".
    lo->setValue(101);
    hi->setValue(101);
    EXPECT_EQ(pos.value(), QStringLiteral("100"));
}

TEST_F(TagEditTest, StepNumbersTakeDigitsOnlyAndRestoreTheLastGoodText)
{
    Tfrm_input w(nullptr, 3, QStringLiteral("请设置各栏数值："));
    // The window is shown so the key and focus events below reach live widgets.
    w.show();
    auto* start = child<QLineEdit>(w, "edt_start");
    auto* end = child<QLineEdit>(w, "edt_end");
    start->clear();
    // Only digits get through: "0a7-." typed one key at a time leaves "07".
    for (const char16_t key : std::u16string_view(u"0a7-.")) {
        // The event carries only the character text with key code 0, so the field's filter has
        // nothing but the character to go on.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(key)));
        QApplication::sendEvent(start, &press);
    }
    EXPECT_EQ(start->text(), QStringLiteral("07"));
    // The first focus-out with the valid "07" makes it the last good text that later bad entries
    // fall back to.
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(start, &leave);

    const struct {
        QLineEdit* edit;
        QString typed;
        QString restored;
    } cases[] = {
        {start, QString(), QStringLiteral("07")},
        {start, QStringLiteral("12x"), QStringLiteral("07")},
        {end, QStringLiteral("-3"), QStringLiteral("1")},
        {end, QStringLiteral("99999999999999999999"), QStringLiteral("1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        c.edit->setText(c.typed);
        // Each focus-out shows a message box, so its answer is queued first.
        MessageBox::setNextAnswer(QMessageBox::Ok);
        QApplication::sendEvent(c.edit, &leave);
        EXPECT_EQ(c.edit->text(), c.restored);
        EXPECT_EQ(MessageBox::lastText(), QStringLiteral("此处必须为数字"));
    }

    // "确定" with a field still holding a bad text stays open.
    end->setText(QString());
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // The result is reset so an OK that accepted would be visible.
    w.setResult(QDialog::Rejected);
    // The first OK hits the empty end field: the message shows, the field is restored to "1" and
    // the window stays open.
    click(w, "btn_ok");
    EXPECT_EQ(w.result(), QDialog::Rejected);
    EXPECT_EQ(end->text(), QStringLiteral("1"));
    // The second OK finds only good numbers and accepts.
    click(w, "btn_ok");
    EXPECT_EQ(w.result(), QDialog::Accepted);
    // Start "07" is kept as typed and repeated as the last field.
    EXPECT_EQ(w.value(), QStringLiteral("noloop,07,1,1,07"));
}

TEST_F(TagEditTest, TextEditorShowsOnlyTheButtonsOfItsMode)
{
    // Each row lists the tool buttons that must be visible in a mode and whether the preview group
    // shows.
    const struct {
        TextEditMode mode;
        QStringList buttons;
        bool preview;
    } cases[] = {
        {TextEditMode::TidyFind,
            {"参数", "变量", "换行", "空格", "分隔", "随机值", "列表数据", "时间", "随机定位", "非等式",
                "空值"},
            false},
        {TextEditMode::TidyReplace, {"参数1", "随机值", "列表数据", "时间"}, false},
        {TextEditMode::ListAddress, {"步进", "子循环", "时间"}, true},
    };
    for (const auto& c : cases) {
        TFrm_textedit w(nullptr, c.mode, QStringLiteral("<div class=\"t\"><%itemdata1%></div>"));
        // isVisible is false for widgets of a hidden window, so the editor must be shown before
        // the buttons are counted.
        w.show();
        test::SaveShot(&w, QStringLiteral("textedit-%1").arg(int(c.mode)));
        QStringList visible;
        for (QToolButton* b : w.findChildren<QToolButton*>()) {
            if (b->isVisible())
                visible << b->text();
        }
        // Both lists are sorted so the layout order of the buttons does not matter.
        std::sort(visible.begin(), visible.end());
        QStringList expected = c.buttons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(visible, expected);
        EXPECT_EQ(child<QWidget>(w, "grp_preview")->isVisible(), c.preview);
    }
    TFrm_textedit list(nullptr, TextEditMode::ListAddress, QString());
    EXPECT_EQ(list.textField()->toPlainText(), QStringLiteral("http://"));
    EXPECT_EQ(list.textField()->textCursor().selectedText(), QStringLiteral("http://"));
    // The list-address field is expected to be 72 pixels high.
    EXPECT_EQ(list.textField()->height(), 72);
}

TEST_F(TagEditTest, MarkerButtonsInsertAtTheCursor)
{
    TFrm_textedit w(nullptr, TextEditMode::TidyFind, QStringLiteral("<%itemdata1%>-<%ITEMDATA3%>"));
    QPlainTextEdit* field = w.textField();
    QTextCursor at = field->textCursor();
    // Position 13 is just after "<%itemdata1%>", which is 13 characters long.
    at.setPosition(13);
    field->setTextCursor(at);
    // Here the parameter button inserts <%itemdata2%> at the cursor. The uppercase <%ITEMDATA3%>
    // is left as it is.
    click(w, "btn_para");
    EXPECT_EQ(w.text(), QStringLiteral("<%itemdata1%><%itemdata2%>-<%ITEMDATA3%>"));

    // Each button inserts at the cursor, which moves past what it inserted, so the markers land in
    // click order; the separator inserts "#-0-#".
    click(w, "btn_var");
    click(w, "btn_crlf");
    click(w, "btn_blank");
    click(w, "btn_sep");
    EXPECT_EQ(
        w.text(), QStringLiteral("<%itemdata1%><%itemdata2%><%var%><%crlf%><%blank%>#-0-#-<%ITEMDATA3%>"));

    // `<%itemdata%>` stands for the first; with all nine, nothing more.
    TFrm_textedit full(nullptr, TextEditMode::TidyFind,
        QStringLiteral("<%itemdata%><%itemdata2%><%itemdata3%><%itemdata4%><%itemdata5%>"
                       "<%itemdata6%><%itemdata7%><%itemdata8%>"));
    // With the first through eighth present, the next click adds the ninth at the end.
    click(full, "btn_para");
    EXPECT_TRUE(full.text().endsWith(QStringLiteral("<%itemdata9%>")));
    const QString nine = full.text();
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // A tenth parameter is refused with a message and the text is left exactly as before.
    click(full, "btn_para");
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("不能插入更多参数标记"));
    EXPECT_EQ(full.text(), nine);

    // Menus: the list data and the numbered parameters.
    TFrm_textedit replace(nullptr, TextEditMode::TidyReplace, QString());
    // Menu entries insert <[name]> markers; the entry "文章标题" is expected to insert "<[标题]>".
    for (QAction* a : child<QToolButton>(replace, "btn_listdata")->menu()->actions()) {
        if (a->text() == QStringLiteral("文章标题") || a->text() == QStringLiteral("附加信息3"))
            a->trigger();
    }
    // Clicking the button itself inserts <%itemdata1%>; the menu action at index 5 is expected to
    // insert <%itemdata7%>.
    click(replace, "btn_item1");
    child<QToolButton>(replace, "btn_item1")->menu()->actions().at(5)->trigger();
    EXPECT_EQ(replace.text(), QStringLiteral("<[标题]><[附加信息3]><%itemdata1%><%itemdata7%>"));
}

TEST_F(TagEditTest, ParameterisedButtonsAskAndInsertNothingWhenCancelled)
{
    TFrm_textedit w(nullptr, TextEditMode::TidyFind, QStringLiteral("前后"));
    QTextCursor at = w.textField()->textCursor();
    // The cursor sits between the two characters, so the inserted markers go into the middle.
    at.setPosition(1);
    w.textField()->setTextCursor(at);

    // "随机值" asks in mode 2, and the answer is trimmed before wrapping: " 1-99 " becomes
    // <%r=1-99%>.
    answerInput([](Tfrm_input& in) {
        EXPECT_EQ(in.mode(), 2);
        child<QPlainTextEdit>(in, "mem_text")->setPlainText(QStringLiteral(" 1-99 "));
    });
    click(w, "btn_random");
    // A cancelled time window inserts nothing.
    cancelInput();
    click(w, "btn_time");
    // The random position asks in mode 6, and the swapped bounds come back ordered as 2-5.
    answerInput([](Tfrm_input& in) {
        EXPECT_EQ(in.mode(), 6);
        child<QSpinBox>(in, "spn_min")->setValue(5);
        child<QSpinBox>(in, "spn_max")->setValue(2);
    });
    click(w, "btn_randompos");
    EXPECT_EQ(w.text(), QStringLiteral("前<%r=1-99%><%p=2-5%>后"));

    // A second random position is refused before anything is asked.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // No driver is queued here: the duplicate is refused by message before any input window opens.
    click(w, "btn_randompos");
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("此标记已存在，不能重复插入"));

    // "非等式" and "空值" replace the whole text; a cancelled "非等式" keeps it.
    cancelInput();
    click(w, "btn_noeq");
    EXPECT_EQ(w.text(), QStringLiteral("前<%r=1-99%><%p=2-5%>后"));
    answerInput([](Tfrm_input& in) {
        EXPECT_EQ(in.mode(), 2);
        child<QPlainTextEdit>(in, "mem_text")->setPlainText(QStringLiteral("是,否"));
    });
    // A confirmed "非等式" replaces the whole text with its marker.
    click(w, "btn_noeq");
    EXPECT_EQ(w.text(), QStringLiteral("<%eq!=是,否%>"));
    // "空值" asks nothing and replaces the whole text with <%null%>.
    click(w, "btn_null");
    EXPECT_EQ(w.text(), QStringLiteral("<%null%>"));
}

TEST_F(TagEditTest, ListAddressStepReplacesTheSelectionAndPreviews)
{
    TFrm_textedit w(nullptr, TextEditMode::ListAddress, QStringLiteral("http://127.0.0.1/list_9.html"));
    QTextCursor sel = w.textField()->textCursor();
    // Positions 22 to 23 select the "9" in "list_9".
    sel.setPosition(22);
    sel.setPosition(23, QTextCursor::KeepAnchor);
    w.textField()->setTextCursor(sel);
    // The step window opens in mode 3 and its defaults are accepted.
    answerInput([](Tfrm_input& in) { EXPECT_EQ(in.mode(), 3); });
    click(w, "btn_step");
    // The step marker replaces the selection. The preview then counts 5 down to 1 in steps of 1,
    // one address per line.
    EXPECT_EQ(w.text(), QStringLiteral("http://127.0.0.1/list_<%s=noloop,5,1,1,5%>.html"));
    EXPECT_EQ(w.previewText(),
        QStringLiteral(
            "http://127.0.0.1/list_5.html\nhttp://127.0.0.1/list_4.html\nhttp://127.0.0.1/list_3.html\n"
            "http://127.0.0.1/list_2.html\nhttp://127.0.0.1/list_1.html"));

    // The sub-loop asks in mode 4, where loop is fixed, and is inserted at the end of the text.
    answerInput([](Tfrm_input& in) {
        EXPECT_EQ(in.mode(), 4);
        child<QLineEdit>(in, "edt_start")->setText(QStringLiteral("1"));
        child<QLineEdit>(in, "edt_end")->setText(QStringLiteral("2"));
    });
    w.textField()->moveCursor(QTextCursor::End);
    click(w, "btn_subloop");
    EXPECT_TRUE(w.text().endsWith(QStringLiteral(".html<%l=loop,1,2,1,1%>")));
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // A second sub-loop is refused by message, and only one <%l= stays in the text.
    click(w, "btn_subloop");
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("此标记已存在，不能重复插入"));
    EXPECT_EQ(w.text().count(QStringLiteral("<%l=")), 1);

    // Never more than 50 addresses, however many the counter gives.
    w.textField()->setPlainText(QStringLiteral("  http://127.0.0.1/p<%s=noloop,1,500,1,1%>  "));
    const QStringList lines = w.previewText().split(u'\n');
    ASSERT_EQ(lines.size(), 50);
    EXPECT_EQ(lines.first(), QStringLiteral("http://127.0.0.1/p1"));
    EXPECT_EQ(lines.last(), QStringLiteral("http://127.0.0.1/p50"));
    test::SaveShot(&w, QStringLiteral("textedit-3-preview"));
}

TEST_F(TagEditTest, OkChecksTheMarkersAndSelectsTheFault)
{
    // Each row is text put into the editor when OK is clicked; a non-empty message means OK must
    // refuse it and select the shown part.
    const struct {
        TextEditMode mode;
        QString text;
        QString message; // empty: accepted
        QString selected;
    } cases[] = {
        {TextEditMode::TidyFind, QStringLiteral("ab<%var%><%var%>cd"), QStringLiteral("标记使用错误，请修改"),
            QStringLiteral("<%var%><%var%>")},
        {TextEditMode::TidyFind, QStringLiteral("x<%var y<%var%>"), QStringLiteral("标记使用错误，请修改"),
            QStringLiteral("<%var y<%")},
        {TextEditMode::TidyFind, QStringLiteral("是 <%eq!=1,2%>"), QStringLiteral("标记使用错误，请修改"),
            QStringLiteral("<%eq!=1,2%>")},
        {TextEditMode::ListAddress, QStringLiteral("http://h/<%l=loop,1,2,1,1%>/<%l=loop,1,3,1,1%>"),
            QStringLiteral("标记使用错误，不能重复使用子循环"), QStringLiteral("<%l=loop,1,2,1,1%>")},
        {TextEditMode::TidyReplace, QStringLiteral("<%var%><%var%>"), QString(), QString()},
        {TextEditMode::TidyFind, QStringLiteral("<%itemdata1%>-<%var%>\n第二行"), QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString seen;
        // The driver runs inside EditRuleText's modal call and fills seen before that call
        // returns.
        QueueModalDriver([&](QDialog& d) {
            auto& w = dynamic_cast<TFrm_textedit&>(d);
            w.textField()->setPlainText(c.text);
            if (!c.message.isEmpty())
                MessageBox::setNextAnswer(QMessageBox::Ok);
            click(w, "btn_ok");
            if (!c.message.isEmpty()) {
                EXPECT_EQ(w.result(), QDialog::Rejected);
                EXPECT_EQ(MessageBox::lastText(), c.message);
                seen = w.textField()->textCursor().selectedText();
                // After a refusal the window is still open, so it is cancelled to make
                // EditRuleText return nothing.
                click(w, "btn_cancel");
            }
            return w.result();
        });
        const auto result = EditRuleText(nullptr, c.mode, QStringLiteral("旧"));
        if (c.message.isEmpty()) {
            ASSERT_TRUE(result.has_value());
            // Accepted text comes back with each \n turned into \r\n.
            EXPECT_EQ(*result, QString(c.text).replace(u'\n', QStringLiteral("\r\n")));
        } else {
            EXPECT_FALSE(result.has_value());
            EXPECT_EQ(seen, c.selected);
        }
    }
}

TEST_F(TagEditTest, ParamValueKeepsItsLinesEachEndedByCrLf)
{
    // Each row pairs the stored value with what EditParamValue returns after a plain OK.
    const struct {
        QString stored;
        QString returned;
    } cases[] = {
        {QStringLiteral("a\r\nb\r\n"), QStringLiteral("a\r\nb\r\n")},
        {QStringLiteral("<[标题]>"), QStringLiteral("<[标题]>\r\n")},
        {QStringLiteral("a\r\n\r\n"), QStringLiteral("a\r\n\r\n")},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        QueueModalDriver([](QDialog& d) {
            click(d, "btn_ok");
            return d.result();
        });
        EXPECT_EQ(EditParamValue(nullptr, c.stored), std::optional<QString>(c.returned));
    }
    // Cancel discards the edit and gives std::nullopt, even though the text was changed.
    QueueModalDriver([](QDialog& d) {
        dynamic_cast<TFrm_paraedit&>(d).valueField()->setPlainText(QStringLiteral("变了"));
        click(d, "btn_cancel");
        return d.result();
    });
    EXPECT_EQ(EditParamValue(nullptr, QStringLiteral("x\r\n")), std::nullopt);
}

TEST_F(TagEditTest, ParamValueButtonsAndCheck)
{
    TFrm_paraedit w(nullptr, QStringLiteral("标题："));
    w.show();
    // Lets the show and focus events run so focusWidget reports the value field.
    QApplication::processEvents();
    QPlainTextEdit* field = w.valueField();
    EXPECT_EQ(field->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(field->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(field->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(w.focusWidget(), field);
    test::SaveShot(&w, QStringLiteral("paraedit"));

    // The data button asks in mode 1, and the trimmed line is wrapped as <[正文]>.
    answerInput([](Tfrm_input& in) {
        EXPECT_EQ(in.mode(), 1);
        child<QLineEdit>(in, "edt_line")->setText(QStringLiteral(" 正文 "));
    });
    click(w, "btn_data");
    answerInput([](Tfrm_input& in) {
        EXPECT_EQ(in.mode(), 2);
        child<QPlainTextEdit>(in, "mem_text")->setPlainText(QStringLiteral("a-z"));
    });
    click(w, "btn_random");
    // The cancelled time window adds nothing; the confirmed one that follows does.
    cancelInput();
    click(w, "btn_time");
    answerInput([](Tfrm_input& in) {
        EXPECT_EQ(in.mode(), 5);
        child<QPlainTextEdit>(in, "mem_time")->setPlainText(QStringLiteral("y-mm-dd"));
    });
    click(w, "btn_time");
    // The starting text is the prefix "标题：", the markers follow in click order, and the value ends
    // with CRLF.
    EXPECT_EQ(w.value(), QStringLiteral("标题：<[正文]><%r=a-z%><[time=y-mm-dd]>\r\n"));

    const struct {
        QString text;
        QString selected;
    } faults[] = {
        {QStringLiteral("x<[正文 <[标题]>"), QStringLiteral("<[正文 <[")},
        {QStringLiteral("a]>b]>"), QStringLiteral("]>b]>")},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.text.toStdString());
        field->setPlainText(f.text);
        // The result is reset each time so a wrongly accepted OK would show.
        w.setResult(QDialog::Rejected);
        MessageBox::setNextAnswer(QMessageBox::Ok);
        click(w, "btn_ok");
        EXPECT_EQ(MessageBox::lastText(), QStringLiteral("标记使用错误，请修改"));
        EXPECT_EQ(w.result(), QDialog::Rejected);
        EXPECT_EQ(field->textCursor().selectedText(), f.selected);
    }
}

TEST_F(TagEditTest, HelpWindowStaysAtTheTopRightWithTheLatestTopic)
{
    // With no owner given, the help window opens as a non-modal window at the top right of the
    // primary screen's available area.
    ShowHelp(QStringLiteral("采集规则"), QStringLiteral("第一段说明"));
    // QPointer turns null once the window is deleted, which the checks below rely on.
    QPointer<TFrm_help> help = TFrm_help::Current();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_FALSE(help->isModal());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Help"));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(help->frameGeometry().top(), area.top());
    EXPECT_EQ(help->frameGeometry().right(), area.right());
    test::SaveShot(help, QStringLiteral("help"));

    // A second request reuses the same window and only changes its title and text.
    ShowHelp(QStringLiteral("发布规则"), QStringLiteral("第二段"));
    EXPECT_EQ(TFrm_help::Current(), help.data());
    EXPECT_EQ(help->title(), QStringLiteral("发布规则"));
    EXPECT_EQ(help->text(), QStringLiteral("第二段"));

    help->close();
    // Closing deletes the window later, so the posted deferred deletes are run here to let the
    // QPointer clear.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(help, nullptr);
    EXPECT_EQ(TFrm_help::Current(), nullptr);
}

TEST_F(TagEditTest, HelpBelongsToItsEditorClosesOnEscAndStaysOnScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QDialog editor;
    editor.setWindowTitle(QStringLiteral("编辑器"));
    editor.show();
    // The button belongs to the editor and is freed with it; help asked from it is owned by the
    // editor.
    QPushButton* inside = new QPushButton(&editor); // asked from a widget of the editor
    ShowHelp(inside, QStringLiteral("帮助：一"), QStringLiteral("说明"));
    QPointer<TFrm_help> help = TFrm_help::Current();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->parentWidget(), &editor);
    EXPECT_TRUE(help->isWindow());
    EXPECT_TRUE(help->windowFlags().testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(help->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    // The window's frame must lie wholly inside the available screen area.
    EXPECT_TRUE(area.contains(help->frameGeometry()))
        << help->frameGeometry().x() << "," << help->frameGeometry().y();

    // Esc in its text (which has the focus) closes it.
    help->findChild<QPlainTextEdit*>()->setFocus();
    QTest::keyClick(help->findChild<QPlainTextEdit*>(), Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(help, nullptr);

    // A help window too large for the screen, or pushed off it, comes back.
    ShowHelp(&editor, QStringLiteral("帮助：二"), QStringLiteral("说明"));
    help = TFrm_help::Current();
    ASSERT_NE(help, nullptr);
    // The window is made twice the screen size and moved past the bottom right; the next request
    // must bring it back fully on screen.
    help->resize(area.width() * 2, area.height() * 2);
    help->move(area.right() + 100, area.bottom() + 100);
    ShowHelp(&editor, QStringLiteral("帮助：三"), QStringLiteral("说明"));
    EXPECT_EQ(TFrm_help::Current(), help.data());
    EXPECT_TRUE(area.contains(help->frameGeometry()))
        << help->frameGeometry().x() << "," << help->frameGeometry().y() << " "
        << help->frameGeometry().width();

    // Asked without an owner, as the editors' "?" buttons do, it belongs to
    // the active window: the editor whose button was clicked.
    help->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Makes the editor the active window so an owner-less request can find it.
    QApplication::setActiveWindow(&editor);
    ASSERT_EQ(QApplication::activeWindow(), &editor);
    ShowHelp(QStringLiteral("帮助：四"), QStringLiteral("说明"));
    help = TFrm_help::Current();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->parentWidget(), &editor);

    // The editor closes: its help goes with it.
    editor.close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(help, nullptr);
    EXPECT_EQ(TFrm_help::Current(), nullptr);
}

TEST_F(TagEditTest, EditorsOpenAtTheSizeTheUserLastGaveThem)
{
    {
        // The block ends the first editor's life before the ini file is read.
        TFrm_textedit first(nullptr, TextEditMode::TidyFind, QString());
        first.show();
        // The resize happens while shown, and the size is stored under "show" as texteditWidth and
        // texteditHeight.
        first.resize(777, 444);
        first.hide();
    }
    const IniFile ini(ProcessState().inipathname);
    EXPECT_EQ(ini.readInteger(QStringLiteral("show"), QStringLiteral("texteditWidth"), 0), 777);
    EXPECT_EQ(ini.readInteger(QStringLiteral("show"), QStringLiteral("texteditHeight"), 0), 444);
    // An editor of another mode opens at the stored 777 by 444.
    TFrm_textedit again(nullptr, TextEditMode::ListAddress, QString());
    EXPECT_EQ(again.size(), QSize(777, 444));

    // A size larger than the screen is not taken.
    IniFile(ProcessState().inipathname)
        .writeInteger(QStringLiteral("show"), QStringLiteral("paraeditWidth"), 100000);
    TFrm_paraedit para(nullptr, QString());
    EXPECT_LT(para.width(), 100000);
}

} // namespace
} // namespace qx
