/*
 * Tests the cookie helpers and the cookie window. CookieLineForUrl picks from a jar the cookies a
 * URL should carry, by host, domain, path, secure scheme and expiry; NormalizePastedCookies folds
 * pasted text into one line; CookieBrowserMayOpen keeps the browser on the registrable sites of
 * the rule's addresses. Without a display, TFrm_cookie shows a paste box and BrowseCookies returns
 * the pasted line or nothing. With WebEngine built in, a disabled live test logs into a local
 * server in the embedded browser and captures the cookies it set.
 */
#include "ui/frm_cookie.h"

#include "shots.h"
#include "support/httpserver.h"
#include "ui/modaldriver.h"
#include "ui/tagedit.h"

#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#ifdef QX_HAVE_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

#include <gtest/gtest.h>

namespace qx {
namespace {

// Parses an ISO 8601 text into a QDateTime, so expiry times read plainly in the cases.
QDateTime at(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

TEST(CookieBrowser, CookieLineTakesOnlyTheCookiesOfTheAddress)
{
    // A fixed now: old expired one second earlier, new expires later, and the empty-time cookies
    // have no expiry to check.
    const QDateTime now = at("2026-06-01T12:00:00Z");
    // Each entry gives name, value, domain, path, secure flag and expiry; the line keeps jar order
    // and copies values such as "a b=c" unchanged.
    const QList<BrowserCookie> jar = {
        {QStringLiteral("sid"), QStringLiteral("a b=c"), QStringLiteral("bbs.example.com"),
            QStringLiteral("/"), false, {}},
        {QStringLiteral("site"), QStringLiteral("1"), QStringLiteral(".example.com"), QStringLiteral("/"),
            false, {}},
        {QStringLiteral("host"), QStringLiteral("2"), QStringLiteral("example.com"), QStringLiteral("/"),
            false, {}},
        {QStringLiteral("admin"), QStringLiteral("3"), QStringLiteral("bbs.example.com"),
            QStringLiteral("/admin"), false, {}},
        {QStringLiteral("tls"), QStringLiteral("4"), QStringLiteral("bbs.example.com"), QStringLiteral("/"),
            true, {}},
        {QStringLiteral("old"), QStringLiteral("5"), QStringLiteral("bbs.example.com"), QStringLiteral("/"),
            false, at("2026-06-01T11:59:59Z")},
        {QStringLiteral("new"), QStringLiteral("6"), QStringLiteral("bbs.example.com"), QStringLiteral("/"),
            false, at("2027-01-01T00:00:00Z")},
        {QStringLiteral("evil"), QStringLiteral("7"), QStringLiteral("notexample.com"), QStringLiteral("/"),
            false, {}},
        {QStringLiteral("other"), QStringLiteral("8"), QStringLiteral(".bbs.example.com.cn"),
            QStringLiteral("/"), false, {}},
    };
    const struct {
        const char* url;
        const char* line;
    } cases[] = {
        {"http://bbs.example.com/forum.php", "sid=a b=c; site=1; new=6"},
        {"https://BBS.example.com/admin/x", "sid=a b=c; site=1; admin=3; tls=4; new=6"},
        {"http://bbs.example.com/administrator", "sid=a b=c; site=1; new=6"},
        {"http://example.com/", "site=1; host=2"},
        {"http://www.notexample.com/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(CookieLineForUrl(jar, QUrl(QString::fromLatin1(c.url)), now), QString::fromUtf8(c.line));
    }
}

TEST(CookieBrowser, PastedCookiesBecomeOneLine)
{
    const struct {
        const char16_t* pasted;
        const char16_t* line;
    } cases[] = {
        {u"  a=1; b=2  ", u"a=1; b=2"},
        {u"Cookie: a=1; b=2;", u"a=1; b=2"},
        {u"a=1;\r\nb=2\n\nc=中文", u"a=1; b=2; c=中文"},
        {u"\r\n ", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizePastedCookies(QString::fromUtf16(c.pasted)), QString::fromUtf16(c.line));
}

TEST(CookieBrowser, StaysOnTheRulesOwnSites)
{
    const QStringList rule = {QStringLiteral("http://bbs.example.com/login.php"),
        QStringLiteral("https://www.news.example.com.cn/list_1.html"),
        QStringLiteral("http://127.0.0.1:8080/")};
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"http://bbs.example.com/home.php", true},
        {"https://passport.example.com/sso?back=1", true}, // same registrable site
        {"http://EXAMPLE.com/", true},
        {"https://img.example.com.cn/a.png", true},
        {"http://127.0.0.1:9/other", true},
        {"about:blank", true},
        {"", true},
        {"http://example.org/", false},
        {"http://evil-example.com/", false},
        {"http://example.com.evil.net/", false},
        {"http://127.0.0.2/", false},
        {"http://localhost/", false},
        {"file:///etc/passwd", false},
        {"ftp://bbs.example.com/x", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<p>x</p>", false},
        {"chrome://settings", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(CookieBrowserMayOpen(rule, QUrl(QString::fromLatin1(c.url))), c.allowed);
    }
    // Two pages on one shared hosting suffix are two sites.
    EXPECT_FALSE(CookieBrowserMayOpen(
        {QStringLiteral("https://a.github.io/")}, QUrl(QStringLiteral("https://b.github.io/"))));
    // The refusal names the address and lists the allowed sites in rule order, each reduced to its
    // registrable domain or IP.
    EXPECT_EQ(CookieBrowserRefusedText(rule, QUrl(QStringLiteral("http://example.org/x"))),
        QStringLiteral("已阻止打开 http://example.org/x：本窗口只浏览规则所用的网站"
                       "（example.com、example.com.cn、127.0.0.1）。"));
}

// Without a usable browser (here: no display) the window says why and takes
// a pasted cookie line instead.
TEST(CookieBrowser, WithoutBrowserTheWindowTakesAPastedLine)
{
    const QString why = CookieBrowserUnavailableReason();
    ASSERT_FALSE(why.isEmpty()) << "the widget tests run without a display";
    {
        // The window starts with the given address in its address field and, lacking a browser,
        // reports the same reason as the free function.
        TFrm_cookie w(nullptr, QStringLiteral("http://127.0.0.1:1/login"), QStringLiteral("cj"));
        w.show();
        EXPECT_FALSE(w.hasBrowser());
        EXPECT_EQ(w.reason(), why);
        EXPECT_TRUE(w.findChild<QWidget*>(QStringLiteral("grp_paste"))->isVisible());
        EXPECT_FALSE(w.findChild<QWidget*>(QStringLiteral("btn_get"))->isVisible());
        EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("edt_url"))->text(),
            QStringLiteral("http://127.0.0.1:1/login"));
        test::SaveShot(&w, QStringLiteral("cookie-paste"));
    }

    // Each queued driver answers the next modal dialog: it pastes text and presses a button, then
    // returns the dialog's result.
    QueueModalDriver([](QDialog& d) {
        d.findChild<QPlainTextEdit*>(QStringLiteral("mem_paste"))
            ->setPlainText(QStringLiteral("Cookie: sid=x1;\nuid=7"));
        d.findChild<QPushButton*>(QStringLiteral("btn_ok"))->click();
        return d.result();
    });
    // The pasted text is normalized before it is returned.
    EXPECT_EQ(BrowseCookies(nullptr, QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("post")),
        std::optional<QString>(QStringLiteral("sid=x1; uid=7")));
    QueueModalDriver([](QDialog& d) {
        d.findChild<QPlainTextEdit*>(QStringLiteral("mem_paste"))->setPlainText(QStringLiteral("sid=x1"));
        d.findChild<QPushButton*>(QStringLiteral("btn_cancel"))->click();
        return d.result();
    });
    // Cancel returns no value even with text pasted.
    EXPECT_EQ(
        BrowseCookies(nullptr, QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("cj")), std::nullopt);
    // "确定" with nothing pasted leaves the rule's cookies alone.
    QueueModalDriver([](QDialog& d) {
        d.findChild<QPlainTextEdit*>(QStringLiteral("mem_paste"))->setPlainText(QStringLiteral(" \n"));
        d.findChild<QPushButton*>(QStringLiteral("btn_ok"))->click();
        return d.result();
    });
    EXPECT_EQ(
        BrowseCookies(nullptr, QStringLiteral("http://127.0.0.1:1/"), QStringLiteral("cj")), std::nullopt);
    // Every queued driver was consumed, so each BrowseCookies call did open its dialog.
    EXPECT_FALSE(HasQueuedModalDrivers());
}

#ifdef QX_HAVE_WEBENGINE
// The embedded browser against a local site with a form login. It needs a
// display: ctest runs it under xvfb-run as its own entry.
class CookieBrowserLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cache and runtime folders go under a fresh temporary folder, so browser state does not
        // carry over between runs.
        ASSERT_TRUE(m_dir.isValid());
        qputenv("XDG_CACHE_HOME", m_dir.filePath(QStringLiteral("cache")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toUtf8());
        // Only pages of this machine are loaded, so the test may run the
        // browser without its sandbox when it runs as root.
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // Cleared so a value set in the environment cannot reach the window under test.
        qunsetenv("QX_NO_WEBENGINE");
    }
    // Runs the event loop until `done` holds or 30 s pass.
    static bool waitFor(const std::function<bool()>& done)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        poll.start(20);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        // The condition is checked once before looping, so no event loop runs when it already
        // holds; the final check returns false on timeout.
        if (!done())
            loop.exec();
        return done();
    }
    QTemporaryDir m_dir;
};

// The DISABLED_ prefix keeps gtest from running it unless disabled tests are asked for.
TEST_F(CookieBrowserLive, DISABLED_LogsInAndCapturesTheSiteCookies)
{
    test::TestHttpServer http;
    test::TestHttpServer other; // another host's cookies must not come along
    // The login page reads port by reference when it is requested, so it is set after other starts
    // and before http starts serving.
    int port = 0;
    other.server().Get("/frame", [](const httplib::Request&, httplib::Response& r) {
        r.set_header("Set-Cookie", "foreign=1; Path=/");
        r.set_content("<p>frame</p>", "text/html");
    });
    http.server().Get("/login", [&](const httplib::Request&, httplib::Response& r) {
        // The frame comes from a second server, so its foreign cookie belongs to another host and
        // must stay out of the capture.
        r.set_content("<html><body><form method='post' action='/login'>"
                      "<input name='user'><input name='pass' type='password'>"
                      "<button type='submit'>登录</button></form>"
                      "<iframe src='http://localhost:"
                + std::to_string(port) + "/frame'></iframe></body></html>",
            "text/html; charset=utf-8");
    });
    http.server().Post("/login", [](const httplib::Request& q, httplib::Response& r) {
        // Only the right user and password get cookies; sid is HttpOnly, so a capture that
        // contains it did not come from document.cookie alone, and adm is bound to /admin.
        if (q.get_param_value("user") == "u" && q.get_param_value("pass") == "p") {
            r.set_header("Set-Cookie", "sid=abc123; Path=/; HttpOnly");
            r.headers.emplace("Set-Cookie", "pref=zh; Path=/");
            r.headers.emplace("Set-Cookie", "adm=1; Path=/admin");
        }
        // Both outcomes redirect to /home, where a script adds the js cookie.
        r.set_redirect("/home");
    });
    http.server().Get("/home", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("<html><body><script>document.cookie='js=1; path=/';</script>"
                      "<a id='pop' href='/popup' target='_blank'>new window</a></body></html>",
            "text/html");
    });
    http.server().Get("/popup", [](const httplib::Request&, httplib::Response& r) {
        r.set_header("Set-Cookie", "pop=1; Path=/");
        r.set_content("<p>popup</p>", "text/html");
    });
    ASSERT_TRUE(other.start()) << other.error().toStdString();
    port = other.port();
    ASSERT_TRUE(http.start()) << http.error().toStdString();

    ASSERT_EQ(CookieBrowserUnavailableReason(), QString()) << "needs a display (xvfb-run)";
    TFrm_cookie w(nullptr, http.url(QStringLiteral("/login")), QStringLiteral("cj"));
    w.resize(900, 640);
    w.show();
    ASSERT_TRUE(w.hasBrowser());
    auto* view = qobject_cast<QWebEngineView*>(w.browserView());
    ASSERT_NE(view, nullptr);
    auto* get = w.findChild<QPushButton*>(QStringLiteral("btn_get"));
    auto* shown = w.findChild<QPlainTextEdit*>(QStringLiteral("mem_cookies"));
    auto* address = w.findChild<QLineEdit*>(QStringLiteral("edt_url"));
    // The cookie box stays hidden until cookies are captured.
    EXPECT_FALSE(shown->isVisible());

    int loads = 0;
    QObject::connect(&w, &TFrm_cookie::pageLoaded, [&](bool) { ++loads; });
    // The get button is enabled only once a page has loaded.
    ASSERT_TRUE(waitFor([&] { return loads >= 1 && get->isEnabled(); }));
    test::SaveShot(&w, QStringLiteral("cookie-browser"));

    view->page()->runJavaScript(QStringLiteral("document.querySelector('[name=user]').value='u';"
                                               "document.querySelector('[name=pass]').value='p';"
                                               "document.forms[0].submit();"));
    ASSERT_TRUE(waitFor([&] { return address->text().endsWith(u"/home") && get->isEnabled(); }));

    // Clicks the get button and waits for cookiesShown; the pairs are sorted so cookie order does
    // not matter, and a timeout gives "(no capture)" so the mismatch shows in the failure.
    auto capture = [&] {
        bool done = false;
        auto c = QObject::connect(&w, &TFrm_cookie::cookiesShown, [&] { done = true; });
        get->click();
        const bool ok = waitFor([&] { return done; });
        QObject::disconnect(c);
        QStringList pairs = shown->toPlainText().split(QStringLiteral("; "), Qt::SkipEmptyParts);
        pairs.sort();
        return ok ? pairs.join(u'|') : QStringLiteral("(no capture)");
    };
    // The login's sid and pref and the script's js are captured; adm with its /admin path and the
    // frame's foreign cookie are not.
    EXPECT_EQ(capture(), QStringLiteral("js=1|pref=zh|sid=abc123"));
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(w.cookieText().split(QStringLiteral("; ")).size(), 3);

    // A link to a new window opens in the same browser; loading clears the view.
    const int before = loads;
    view->page()->runJavaScript(QStringLiteral("document.getElementById('pop').click();"));
    ASSERT_TRUE(waitFor([&] { return loads > before && address->text().endsWith(u"/popup"); }));
    // Loading a new page empties the shown cookies and clears hasCookies.
    EXPECT_EQ(shown->toPlainText(), QString());
    EXPECT_FALSE(w.hasCookies());
    EXPECT_EQ(capture(), QStringLiteral("js=1|pop=1|pref=zh|sid=abc123"));
    EXPECT_TRUE(w.hasCookies());

    // Confirming with captured cookies accepts the dialog.
    w.findChild<QPushButton*>(QStringLiteral("btn_ok"))->click();
    EXPECT_EQ(w.result(), QDialog::Accepted);
}
#endif

} // namespace
} // namespace qx
