// The test buttons of the collection rule editor: each one saves the rule and
// runs its own step of the rule test on the fixture site, with the input
// window filled by fetching a page or pasting text; "测试工具" opens the
// regular-expression tester; closing the editor closes the test windows.

#include "../engine/collectsite.h"

#include "core/cjrule.h"
#include "core/processwide.h"
#include "net/transfer.h"
#include "shots.h"
#include "support/httpserver.h"
#include "ui/frm_info.h"
#include "ui/frm_pz_cj.h"
#include "ui/frm_regtest.h"
#include "ui/frm_ruletest.h"
#include "ui/messagebox.h"
#include "ui/ruletestui.h"
#include "uifixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace qx {
namespace {

class CjEditorRuleTest : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        ASSERT_TRUE(site().startError.isEmpty()) << site().startError.toStdString();
        TransferSettings t;
        t.readtimeout = 10;
        t.noProxy = QStringLiteral("*");
        SetTransferSettings(t);
        StopRequest().store(false);
        const int gid = group(QStringLiteral("采集组"), QStringLiteral("cj"));
        ruleId = insert(dm->base(), QStringLiteral("rule_c"),
            {{"name", "站点规则"}, {"g_id", gid}, {"urlattr", "href\r\nsrc"},
                {"Urllist", url("/site/list-utf8.html")}, {"RLlist", "<ul class=\"list\"><%content%></ul>"},
                {"RLlisttitle", "<li><a href=\"<%fileid%>\"<%var%>><img src=\"<%litpic%>\"><%title%></a>"},
                {"pagesname", "文章页"}, {"pagesitem", "<@文章页@>正文<@/文章页@>"},
                {"pagesrule", "<@文章页@><a class=\"more\" href=\"<%fileid%>\"><@/文章页@>"},
                {"pagesurl", "<@文章页@>/site/art/<%fileid%><@/文章页@>"},
                {"userparaname", "标题\r\n正文\r\n缩略图\r\n文章网址"},
                {"userpararule", "<@正文@><div id=\"body\"><%content%></div><@/正文@>"},
                {"userparaflag", "<@正文@>0,0,0, ,0,,0,0,0,0,\"\",0,0<@/正文@>"}, {"subpageflag", 1},
                {"spfrompage", "文章页"}, {"subpagemax", 10},
                {"RLpage", "<div class=\"pager\"><%content%></div>"},
                {"RLpageurl", "<a href=\"<%fileid%>\">"}, {"URLpage", "/site/art/<%fileid%>"},
                {"subpageRL2", "<%fileid%>.html"}, {"subpageurl2", "<%fileid%>_<%step%>.html"},
                {"subpagestart", "2"}, {"subpageend", "4"}, {"subpagestep", 1}, {"zhengliname", "整理一"},
                {"zhengliitem",
                    QString("<@整理一@>" + BuildTidyBody({{"第一页", "首页"}, {"正文", "内容"}})
                        + "<@/整理一@>")}});
        BaseSettings().reccj = ruleId;
        editor = TFrm_pz_cj::create(*dm, nullptr);
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->currentRuleId(), ruleId);
        editor->show();
    }
    void TearDown() override
    {
        qDeleteAll(polls.children());
        CloseRuleTestWindows();
        delete editor.data();
        ProgramFolderTest::TearDown();
    }

    static test::CollectSite& site() { return test::CollectSite::get(); }
    static QString url(const QString& path) { return site().url(path); }
    template <class T> T* w(const char* name) const
    {
        T* found = editor->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    void select(const char* list, const QString& text)
    {
        auto* l = w<QListWidget>(list);
        const auto found = l->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << qPrintable(text);
        l->setCurrentItem(found.first());
    }
    static TFrm_info* info()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* i = qobject_cast<TFrm_info*>(widget); i && i->isVisible())
                return i;
        }
        return nullptr;
    }
    QString infoText() const
    {
        const TFrm_info* window = info();
        return window ? window->text() : QString();
    }
    // Runs `handle` on the modal window of type T as soon as it is shown. The
    // poll belongs to the caller's press: one that never fired must not answer
    // a window of a later press or test.
    template <class T> QPointer<QTimer> onModal(std::function<void(T&)> handle)
    {
        auto* poll = new QTimer(&polls);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [poll, handle] {
            auto* window = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!window)
                return;
            poll->stop();
            poll->deleteLater();
            handle(*window);
        });
        poll->start();
        return poll;
    }
    // The input window: an address to fetch through its panel, or a text to paste.
    struct Input {
        QString fetch;
        QString paste;
    };
    // Presses the test button `button`, answering the input window (when it
    // opens) with `in`; tells whether the window opened.
    bool press(const char* button, const Input& in = {})
    {
        bool asked = false;
        QPointer<QTimer> answer;
        if (!in.fetch.isEmpty() || !in.paste.isEmpty()) {
            answer = onModal<TFrm_ruletest>([&asked, in](TFrm_ruletest& window) {
                asked = true;
                if (!in.fetch.isEmpty()) {
                    window.urlEdit()->setText(in.fetch);
                    window.Btn_fetchClick();
                } else {
                    window.textEdit()->setPlainText(in.paste);
                }
                window.testButton()->click();
            });
        }
        // A message box nobody expected fails the test instead of waiting forever.
        QTimer guard;
        guard.setInterval(50);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "unexpected message: " << box->text().toStdString();
                box->reject();
            }
        });
        guard.start();
        auto* b = w<QToolButton>(button);
        EXPECT_TRUE(b && b->isEnabled()) << button;
        if (b)
            b->click();
        delete answer.data();
        return asked;
    }
    QString column(const char* name)
    {
        QSqlQuery q(dm->base());
        q.exec(
            QStringLiteral("select %1 from rule_c where id=%2").arg(QString::fromLatin1(name)).arg(ruleId));
        return q.next() ? q.value(0).toString() : QString();
    }

    int ruleId = 0;
    QPointer<TFrm_pz_cj> editor;
    QObject polls; // owns the pending modal-window polls of this test
};

TEST_F(CjEditorRuleTest, EachTestButtonRunsItsOwnStepOnTheSite)
{
    struct Case {
        const char* button;
        std::function<void()> prepare; // the tab, list selection or mode the button needs
        Input input;
        QStringList shown; // entries that must follow each other in the information window
        QStringList notShown;
    };
    const QString root = url(QString());
    const QString art1 = url("/site/art/1.html");
    const QString paged = url("/site/art/p.html");
    auto tab = [this](const char* name) { editor->tabs()->setCurrentWidget(w<QWidget>(name)); };
    const Case cases[] = {
        {"TT_RLlist", [&] { tab("Tab_list"); }, {},
            {">>列表区域（<%content%>）：\n\n<li><a href=\"art/1.html\" target=\"_blank\">"},
            {">>列表分析结果："}},
        {"TT_RLlisttitle", [&] { tab("Tab_list"); }, {},
            {"文章地址（<%fileid%>）：\nart/1.html\n文章标题（<%title%>）：\n第一篇 "
             "新闻\n缩略图（<%litpic%>）："
             "\n/img/1.jpg",
                "文章地址（<%fileid%>）：\n/site/art/2.html"},
            {">>文章网址合成："}},
        {"TT_Urlfile", [&] { tab("Tab_list"); }, {},
            {">>文章网址合成：\n" + art1 + "\n" + url("/site/art/2.html") + "\n" + url("/site/art/3.html")},
            {">>错误"}},
        {"TT_itemrule",
            [&] {
                tab("Tab_items");
                select("LB_items", "正文");
            },
            {art1, {}}, {">>“正文”数据项分析结果：\n正文1的内容"}, {}},
        {"TT_pagesrule", [&] { tab("Tab_pages"); }, {art1, {}},
            {">>“文章页”的下级页面网址分析结果\nfileid：\n1-comments.html"}, {"下级页面网址合成结果"}},
        {"TT_pagesurl", [&] { tab("Tab_pages"); }, {art1, {}},
            {">>“文章页”的下级页面网址合成结果：\n" + url("/site/art/1-comments.html")}, {}},
        {"TT_RLpage", [&] { tab("Tab_subpage"); }, {paged, {}},
            {">>分页区域（<%content%>）：\n<a href=\"p.html\">1</a><a href=\"p_2.html\">2</a>"},
            {">>分页地址"}},
        {"TT_RLpageurl", [&] { tab("Tab_subpage"); }, {paged, {}},
            {">>分页地址（<%fileid%>）：\np.html\np_2.html\nP_3.html"}, {">>分页网址合成结果"}},
        {"TT_URLpage", [&] { tab("Tab_subpage"); }, {paged, {}},
            {">>分页网址合成结果：\n" + url("/site/art/p.html") + "\n" + url("/site/art/p_2.html") + "\n"
                + url("/site/art/P_3.html")},
            {}},
        {"TT_subpageRL2",
            [&] {
                tab("Tab_subpage");
                w<QCheckBox>("C_sp2")->setChecked(true);
            },
            {{}, paged}, {">>网址分解分页地址（<%fileid%>）：\n" + url("/site/art/p")}, {"部分预览"}},
        {"TT_subpageurl2",
            [&] {
                tab("Tab_subpage");
                w<QCheckBox>("C_sp2")->setChecked(true);
            },
            {{}, paged},
            {">>分页网址合成结果部分预览：\n" + url("/site/art/p_2.html") + "\n" + url("/site/art/p_3.html")},
            {url("/site/art/p_4.html")}},
        {"TT_zl",
            [&] {
                tab("Tab_zl");
                select("LB_zl", "整理一");
            },
            {{}, "第一页正文"}, {">>“整理一”整理结果：", "\n首页内容"}, {"第一页"}},
    };
    ASSERT_FALSE(root.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        CloseRuleTestWindows();
        c.prepare();
        const bool asked = press(c.button, c.input);
        EXPECT_EQ(asked, !c.input.fetch.isEmpty() || !c.input.paste.isEmpty());
        const QString text = infoText();
        ASSERT_FALSE(text.isEmpty());
        for (const QString& s : c.shown)
            EXPECT_TRUE(text.contains(s)) << "missing: " << s.toStdString() << "\nin:\n"
                                          << text.toStdString();
        for (const QString& s : c.notShown)
            EXPECT_FALSE(text.contains(s)) << "unexpected: " << s.toStdString() << "\nin:\n"
                                           << text.toStdString();
        EXPECT_TRUE(StopRequested()); // the program no longer counts as working
    }
    EXPECT_EQ(column("subpageflag"), QStringLiteral("2")); // the logic tests saved the ticked mode
}

TEST_F(CjEditorRuleTest, UnsavedEditsAreSavedAndTestedAndAFailedCheckRunsNothing)
{
    // A list area typed but not applied: the test saves it and uses it.
    editor->tabs()->setCurrentWidget(w<QWidget>("Tab_list"));
    const QString nav = QStringLiteral("<div class=\"nav\"><%content%></div>");
    w<QPlainTextEdit>("M_RLlist")->setPlainText(nav);
    ASSERT_TRUE(w<QPushButton>("Btn_apply")->isEnabled());
    press("TT_RLlist");
    EXPECT_TRUE(infoText().contains(
        QStringLiteral(">>列表区域（<%content%>）：\n<a href=\"/site/art/0.html\">导航链接</a>\n===")))
        << infoText().toStdString();
    EXPECT_EQ(column("RLlist"), nav);
    EXPECT_FALSE(w<QPushButton>("Btn_apply")->isEnabled());
    test::SaveShot(info(), QStringLiteral("cj-editor-ruletest-info"));

    // An item rule typed but not saved with the item's "保存".
    editor->tabs()->setCurrentWidget(w<QWidget>("Tab_items"));
    select("LB_items", QStringLiteral("正文"));
    w<QPlainTextEdit>("M_itemrule")->setPlainText(QStringLiteral("<h1><%content%></h1>"));
    press("TT_itemrule", {url("/site/art/1.html"), {}});
    EXPECT_TRUE(infoText().contains(QStringLiteral(">>“正文”数据项分析结果：\n文章1标题")))
        << infoText().toStdString();
    EXPECT_TRUE(column("userpararule").contains(QStringLiteral("<@正文@><h1><%content%></h1><@/正文@>")));

    // A tidy grid row changed but not saved: the test takes the grid as it
    // stands, and the stored group stays as it was.
    editor->tabs()->setCurrentWidget(w<QWidget>("Tab_zl"));
    select("LB_zl", QStringLiteral("整理一"));
    const QString storedGroups = column("zhengliitem");
    auto* grid = w<QTableWidget>("SG_zl");
    ASSERT_EQ(grid->rowCount(), 2);
    grid->item(0, 1)->setText(QStringLiteral("封面"));
    press("TT_zl", {{}, QStringLiteral("第一页正文")});
    EXPECT_TRUE(infoText().contains(QStringLiteral("封面内容"))) << infoText().toStdString();
    EXPECT_EQ(column("zhengliitem"), storedGroups);

    // A field that fails its check: the message, nothing saved, no test.
    CloseRuleTestWindows();
    editor->tabs()->setCurrentWidget(w<QWidget>("Tab_subpage"));
    w<QPlainTextEdit>("M_RLpage")
        ->setPlainText(QStringLiteral("<div class=\"pager\"><%content<%var%></div>"));
    const QString storedPage = column("RLpage");
    MessageBox::setNextAnswer(QMessageBox::Ok);
    EXPECT_FALSE(press("TT_RLpage", {url("/site/art/p.html"), {}}));
    EXPECT_EQ(MessageBox::lastText(),
        QStringLiteral(
            "规则标记使用错误，请修改\n位置：规则“站点规则” › 数据分页 › 采集方式 › “分页区域规则”"));
    EXPECT_EQ(info(), nullptr);
    EXPECT_EQ(column("RLpage"), storedPage);
}

TEST_F(CjEditorRuleTest, CookiesTheSiteSentDuringATestSurviveTheNextSave)
{
    test::TestHttpServer http;
    http.server().Get("/list.html", [](const httplib::Request&, httplib::Response& r) {
        r.set_header("Set-Cookie", "sid=new; Path=/");
        r.set_content("<ul class=\"list\"><li><a href=\"a.html\">a</a></li></ul>", "text/html");
    });
    ASSERT_TRUE(http.start()) << http.error().toStdString();
    QSqlQuery q(dm->base());
    q.prepare(QStringLiteral("update rule_c set Urllist=:u, lgcookies=:c, configs=:g where id=")
        + QString::number(ruleId));
    q.bindValue(QStringLiteral(":u"), http.url(QStringLiteral("/list.html")));
    q.bindValue(QStringLiteral(":c"), QStringLiteral("sid=old"));
    q.bindValue(QStringLiteral(":g"), QStringLiteral("{\"syncookies\":true}"));
    ASSERT_TRUE(q.exec());
    delete editor.data();
    editor = TFrm_pz_cj::create(*dm, nullptr);
    ASSERT_NE(editor, nullptr);
    editor->show();

    editor->tabs()->setCurrentWidget(w<QWidget>("Tab_list"));
    press("TT_RLlist");
    const QString synced = column("lgcookies");
    EXPECT_TRUE(synced.contains(QStringLiteral("sid=new"))) << synced.toStdString();
    EXPECT_EQ(w<QPlainTextEdit>("M_lgcookies")->toPlainText(), synced);
    // The next save, and the next test, keep what the site sent.
    w<QCheckBox>("C_listnorefer")->toggle();
    editor->Btn_applyClick();
    EXPECT_EQ(column("lgcookies"), synced);
}

TEST_F(CjEditorRuleTest, ButtonsFollowTheFieldsTheyTestAndTheWindowsCloseWithTheEditor)
{
    // "文章网址" has no rule of its own to test; the mode not in use has its tests off.
    select("LB_items", QStringLiteral("文章网址"));
    EXPECT_FALSE(w<QToolButton>("TT_itemrule")->isEnabled());
    select("LB_items", QStringLiteral("标题"));
    EXPECT_TRUE(w<QToolButton>("TT_itemrule")->isEnabled());
    EXPECT_TRUE(w<QToolButton>("TT_RLpage")->isEnabled());
    EXPECT_FALSE(w<QToolButton>("TT_subpageRL2")->isEnabled());
    EXPECT_EQ(w<QToolButton>("TT_RLpage")->toolTip(), QStringLiteral("单击测试本规则"));

    // "测试工具" opens the regular-expression tester.
    auto* tool = w<QToolButton>("TB_test");
    ASSERT_TRUE(tool->isEnabled());
    QString title;
    onModal<TFrm_regtest>([&title](TFrm_regtest& window) {
        title = window.windowTitle();
        window.reject();
    });
    tool->click();
    EXPECT_EQ(title, QStringLiteral("规则测试"));

    // The information window stays after a test and goes with the editor.
    press("TT_RLlist");
    ASSERT_NE(info(), nullptr);
    editor->Btn_cancelClick();
    QApplication::processEvents();
    EXPECT_EQ(info(), nullptr);
}

} // namespace
} // namespace qx
