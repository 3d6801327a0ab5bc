// The rule test windows offscreen: the information window, the test input
// window in its modes, stopping a test by closing a window, and the
// regular-expression tester, against a page server on 127.0.0.1.

#include "ui/ruletestui.h"

#include "core/processwide.h"
#include "engine/controller.h"
#include "engine/stages.h"
#include "net/transfer.h"
#include "shots.h"
#include "support/httpserver.h"
#include "ui/frm_info.h"
#include "ui/frm_regtest.h"
#include "ui/frm_ruletest.h"
#include "ui/frm_work.h"
#include "ui/messagebox.h"
#include "uifixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace qx {
namespace {

const char kList[] = "<html><body><div class=\"nav\"><a href=\"/x.html\">nav</a></div><ul>"
                     "<li><a href=\"art/1.html\">第一篇</a></li><li><a href=\"/art/2.html\">第二篇</a></li>"
                     "</ul></body></html>";
const char kArticle[] = "<html><body><div id=\"body\">正文一</div></body></html>";

RuleTestTarget item(const QString& name)
{
    RuleTestTarget t;
    t.item = name;
    return t;
}

RuleTestTarget tidyTarget(const QString& name, const QList<TidyPair>& rows = {})
{
    RuleTestTarget t;
    t.group = name;
    t.tidyRows = rows;
    return t;
}

class RuleTestWindowTest : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        // Only /list.html and /art/1.html are served; the list page links /art/2.html, which has
        // no handler here.
        http.server().Get("/list.html", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(kList, "text/html; charset=utf-8");
        });
        http.server().Get("/art/1.html", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(kArticle, "text/html; charset=utf-8");
        });
        // Runs on the server's thread. It holds its answer for up to 100 × 50 ms unless `release`
        // is set, and flags when it was reached and when it answered.
        http.server().Get("/hang", [this](const httplib::Request&, httplib::Response& r) {
            hangServed = true;
            for (int i = 0; i < 100 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            hangAnswered = true;
            r.set_content("<html>late</html>", "text/html");
        });
        ASSERT_TRUE(http.start()) << http.error().toStdString();
        TransferSettings t;
        t.readtimeout = 10;
        t.noProxy = QStringLiteral("*");
        SetTransferSettings(t);
        // StopRequested() is expected to be true after every test ends, so it is cleared before
        // each test starts.
        StopRequest().store(false);
    }
    void TearDown() override
    {
        // Pending polls are deleted first so none fires on the windows closed next. `release` lets
        // a held /hang answer end at once instead of running out its wait.
        qDeleteAll(polls.children());
        release = true;
        CloseRuleTestWindows();
        http.stop();
        ProgramFolderTest::TearDown();
    }
    // Inserts a collection rule whose list page, list rules, article page and data item "正文" all
    // point at the local server. Each key in `overrides` replaces that column, for example Urllist
    // set to /hang. Returns the new rule's id.
    int rule(const QVariantMap& overrides = {})
    {
        QVariantMap c{{"name", "测试规则"}, {"Urllist", http.url("/list.html")},
            {"RLlist", "<ul><%content%></ul>"},
            {"RLlisttitle", "<li><a href=\"<%fileid%>\"><%title%></a></li>"}, {"pagesname", "文章页"},
            {"pagesitem", "<@文章页@>正文<@/文章页@>"}, {"userparaname", "正文"},
            {"userpararule", "<@正文@><div id=\"body\"><%content%></div><@/正文@>"},
            {"userparaflag", "<@正文@>0,0,0,,0,,0<@/正文@>"}, {"spfrompage", "文章页"},
            {"subpageRL2", "<%fileid%>.html"}, {"testurl", http.url("/art/1.html")}};
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            c.insert(it.key(), it.value());
        return insert(dm->base(), "rule_c", c);
    }
    // The first visible information window, or null. Null is how the tests show that no output
    // went out.
    static TFrm_info* info()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* i = qobject_cast<TFrm_info*>(w); i && i->isVisible())
                return i;
        }
        return nullptr;
    }
    // Runs `handle` on the test input window as soon as it is shown.
    void onInputWindow(std::function<void(TFrm_ruletest&)> handle)
    {
        // Owned by the test, so that a poll that never fired cannot answer a
        // window of a later test with this test's references.
        auto* poll = new QTimer(&polls);
        poll->setInterval(10);
        // The input window is modal, so RunCollectionRuleTest waits in its event loop and this
        // timer fires there. The poll stops before calling `handle`, so it runs once even when
        // `handle` spins the event loop itself.
        QObject::connect(poll, &QTimer::timeout, [poll, handle] {
            auto* window = qobject_cast<TFrm_ruletest*>(QApplication::activeModalWidget());
            if (!window)
                return;
            poll->stop();
            poll->deleteLater();
            handle(*window);
        });
        poll->start();
    }
    // The colour of the first line of the information window equal to `text`.
    static QColor colorOfLine(TFrm_info& window, const QString& text)
    {
        // Compares whole block text and returns the foreground of the block's first fragment. No
        // matching line gives an invalid QColor, which fails the comparison.
        for (QTextBlock b = window.view()->document()->begin(); b.isValid(); b = b.next()) {
            if (b.text() == text)
                return b.begin().fragment().charFormat().foreground().color();
        }
        return QColor();
    }
    QString column(int id, const QString& name)
    {
        QSqlQuery q(dm->base());
        q.exec(QStringLiteral("select %1 from rule_c where id=%2").arg(name).arg(id));
        return q.next() ? q.value(0).toString() : QString();
    }

    test::TestHttpServer http;
    // Written on the server's thread and read on the test thread.
    std::atomic<bool> hangServed{false};
    std::atomic<bool> hangAnswered{false};
    std::atomic<bool> release{false};
    QObject polls; // owns the pending window polls of this test
    QWidget editor;
};

TEST_F(RuleTestWindowTest, ListTestFillsTheInformationWindowInColour)
{
    const int id = rule();
    RunCollectionRuleTest(&editor, *dm, id, RuleTestKind::ListAddresses);
    TFrm_info* window = info();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("信息窗"));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    const QString text = window->text();
    auto* head = window->findChild<QLabel*>(QStringLiteral("Lb_head"));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->text(), QStringLiteral("下栏显示步进式采集规则测试结果"));
    // Both article links resolve to full server addresses, listed in page order: "art/1.html"
    // relative to the list page and "/art/2.html" from the root.
    EXPECT_TRUE(text.contains(QString(http.url("/art/1.html") + "\n" + http.url("/art/2.html"))))
        << text.toStdString();
    EXPECT_EQ(colorOfLine(*window, ">>列表网址："), TFrm_info::colorOf(TestColor::Blue));
    EXPECT_EQ(colorOfLine(*window, "列表网页源文件："), TFrm_info::colorOf(TestColor::Maroon));
    EXPECT_EQ(colorOfLine(*window, "文章地址（<%fileid%>）："), TFrm_info::colorOf(TestColor::Teal));
    // The separator line of 71 '=' characters.
    EXPECT_EQ(colorOfLine(*window, QString(71, QLatin1Char('='))), TFrm_info::colorOf(TestColor::Green));
    EXPECT_EQ(column(id, "testurl"), http.url("/art/1.html"));
    // The test has finished, so the stop flag is set again.
    EXPECT_TRUE(StopRequested()); // no longer working
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
    test::SaveShot(window, "ruletest-info");

    // A second test replaces the window; its errors are red.
    RunCollectionRuleTest(&editor, *dm, rule({{"RLlist", "<ol><%content%></ol>"}}), RuleTestKind::ListArea);
    TFrm_info* second = info();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(second->text().contains(QStringLiteral(">>列表分析结果：")));
    EXPECT_EQ(colorOfLine(*second, ">>错误：列表区域分析无结果，请检查列表区域规则！"),
        TFrm_info::colorOf(TestColor::Red));

    // The window keeps the size the user gave it in the ini file.
    ProcessState().inipathname = QDir(dir()).filePath("Quorvix.ini");
    RunCollectionRuleTest(&editor, *dm, id, RuleTestKind::ListArea);
    ASSERT_NE(info(), nullptr);
    info()->resize(701, 402);
    info()->close();
    RunCollectionRuleTest(&editor, *dm, id, RuleTestKind::ListArea);
    ASSERT_NE(info(), nullptr);
    EXPECT_EQ(info()->size(), QSize(701, 402));
    // Cleared so later tests do not write to this ini file.
    ProcessState().inipathname.clear();
}

TEST_F(RuleTestWindowTest, DataItemTestFetchesThroughTheInputWindowWhileTheProgramWorks)
{
    // A running program, to check that the rule test runs while it works and that it ends once the
    // test closes.
    test::NoStages stages;
    const auto program = test::StartProgram(*dm, stages);
    TFrm_work main(*dm, Panes(), *program);
    auto* ownEditor = new QWidget(&main, Qt::Window);
    const int id = rule();
    bool workingDuringTest = false;
    onInputWindow([&](TFrm_ruletest& window) {
        workingDuringTest = main.controller().isRunning();
        EXPECT_EQ(window.windowTitle(), QStringLiteral("规则测试"));
        EXPECT_TRUE(window.addressPanelShown());
        EXPECT_EQ(window.urlEdit()->text(), http.url("/art/1.html"));
        EXPECT_TRUE(window.textEdit()->toPlainText().isEmpty());
        test::SaveShot(&window, "ruletest-input-1");
        // The padded address is trimmed when fetching, as the check two lines down shows.
        window.urlEdit()->setText("  " + http.url("/art/1.html") + "  ");
        window.Btn_fetchClick();
        EXPECT_TRUE(window.textEdit()->toPlainText().contains(QStringLiteral("正文一")));
        EXPECT_EQ(window.urlEdit()->text(), http.url("/art/1.html"));
        window.urlToggle()->click(); // the panel folds away, the address stays
        EXPECT_FALSE(window.urlEdit()->isVisibleTo(&window));
        // Clicking the test button closes the input window, and the test then runs on the fetched
        // page.
        window.testButton()->click();
    });
    RunCollectionRuleTest(ownEditor, *dm, id, RuleTestKind::DataItem, item("正文"));
    EXPECT_TRUE(workingDuringTest);
    EXPECT_FALSE(main.controller().isRunning());
    TFrm_info* window = info();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->text().contains(QStringLiteral(">>“正文”数据项分析结果：\n正文一")))
        << window->text().toStdString();
    EXPECT_EQ(colorOfLine(*window, "未关联整理组"), TFrm_info::colorOf(TestColor::Red));
    window->close();
}

TEST_F(RuleTestWindowTest, MissingInputAndCancelledInput)
{
    const int id = rule();
    // An empty text: the message box, no output.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // The text box is empty, so clicking the test button ends in the message box answered with Ok.
    onInputWindow([](TFrm_ruletest& window) { window.testButton()->click(); });
    RunCollectionRuleTest(&editor, *dm, id, RuleTestKind::DataItem, item("正文"));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("没有输入用于测试的网页源代码"));
    EXPECT_EQ(info(), nullptr);

    // A refusal before any input: no window opens.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // An empty tidy group name is refused before any input window opens, so no poll is set up for
    // this run.
    RunCollectionRuleTest(&editor, *dm, id, RuleTestKind::TidyGroup, tidyTarget(QString()));
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("请选择整理组"));

    // Cancelling the input window stops the test.
    bool plainMode = false;
    onInputWindow([&](TFrm_ruletest& window) {
        // Tidy group mode shows no address panel and an empty text.
        plainMode = !window.addressPanelShown() && window.textEdit()->toPlainText().isEmpty();
        window.textEdit()->setPlainText("abc");
        window.cancelButton()->click();
    });
    RunCollectionRuleTest(&editor, *dm, id, RuleTestKind::TidyGroup, tidyTarget("组", {{"a", "b"}}));
    EXPECT_TRUE(plainMode);
    EXPECT_EQ(info(), nullptr);
    EXPECT_TRUE(StopRequested());
}

TEST_F(RuleTestWindowTest, AddressModePrefillsTheTextWithTheTestAddress)
{
    const int id = rule({{"testurl", "http://h.test/a/p.html"}});
    onInputWindow([](TFrm_ruletest& window) {
        EXPECT_FALSE(window.addressPanelShown());
        EXPECT_EQ(window.textEdit()->toPlainText(), QStringLiteral("http://h.test/a/p.html"));
        test::SaveShot(&window, "ruletest-input-2");
        window.testButton()->click();
    });
    RunCollectionRuleTest(&editor, *dm, id, RuleTestKind::AddressDecomposition);
    TFrm_info* window = info();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(
        window->text().contains(QStringLiteral(">>网址分解分页地址（<%fileid%>）：\nhttp://h.test/a/p")));
}

TEST_F(RuleTestWindowTest, ClosingTheInformationWindowEndsAListFetch)
{
    const int id = rule({{"Urllist", http.url("/hang")}});
    auto* poll = new QTimer(&polls);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [this, poll] {
        TFrm_info* window = info();
        // The poll waits for the window to show and for the fetch to reach the server, and only
        // then closes the window.
        if (!window || !hangServed)
            return;
        poll->stop();
        poll->deleteLater();
        // While a fetch runs, the information window shows a busy cursor.
        EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
        window->close();
    });
    poll->start();
    RunCollectionRuleTest(&editor, *dm, id, RuleTestKind::ListAddresses);
    // The call came back while the server was still holding its answer.
    EXPECT_TRUE(hangServed);
    EXPECT_FALSE(hangAnswered);
    EXPECT_EQ(info(), nullptr); // later output was dropped, not shown in a new window
    EXPECT_TRUE(StopRequested());
    // Releases the held answer so the server thread can finish.
    release = true;
}

TEST_F(RuleTestWindowTest, RegexTesterListsMatchesAndSubMatches)
{
    TFrm_regtest window;
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("规则测试"));
    EXPECT_FALSE(window.resultsShown());
    EXPECT_TRUE(window.findAll()->isChecked());
    test::SaveShot(&window, "regtest-empty");

    MessageBox::setNextAnswer(QMessageBox::Ok);
    window.ruleEdit()->setPlainText("<li><%title%></li>");
    window.Btn_testClick();
    EXPECT_EQ(MessageBox::lastText(), QStringLiteral("源码或规则不能为空"));
    EXPECT_FALSE(window.resultsShown());

    // The rule is lower case and the source has both <li> and <LI>, and both match.
    window.sourceEdit()->setPlainText("<ul><li>一</li><LI>二</LI></ul>");
    window.testButton()->click();
    ASSERT_TRUE(window.resultsShown());
    EXPECT_EQ(window.matchView()->toPlainText(),
        QStringLiteral("\n-----以下是第1项匹配结果-----\n\n<li>一</"
                       "li>\n\n-----以下是第2项匹配结果-----\n\n<LI>二</LI>"));
    EXPECT_EQ(window.subMatchView()->toPlainText(),
        QStringLiteral("\n-----以下是第1项匹配结果的第2项子匹配-----\n\n一\n\n-----"
                       "以下是第2项匹配结果的第2项子匹配-----\n\n二"));
    test::SaveShot(&window, "regtest-results");

    // With find-all off, matching stops after the first result.
    window.findAll()->setChecked(false);
    window.testButton()->click();
    EXPECT_FALSE(window.matchView()->toPlainText().contains(QStringLiteral("第2项匹配结果")));
}

} // namespace
} // namespace qx
