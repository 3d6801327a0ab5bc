/*
 * Tests Translate and its helpers against a local HTTP server. The server answers the Youdao and
 * Google paths with fixed bodies read from the processing fixtures folder, and other paths with an
 * error page, a blank body or a late answer. SetUp resets process-wide state, allows one try per
 * request and points TranslationSettings at the server. Each handler records the last request body
 * and path under a mutex and counts requests atomically, so tests can check exactly what was sent
 * and that a request was or was not made. TearDown installs default translation settings again so
 * this server's URLs do not reach later tests.
 */
#include "engine/translation.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "engine/processing.h"
#include "net/transfer.h"
#include "support/httpserver.h"
#include "text/chinese.h"

#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace qx;

namespace {

// Returns the named fixture's bytes, or an empty string when the file cannot be opened, so a route
// fed by a missing fixture answers with an empty body.
std::string fixture(const char* name)
{
    QFile file(QStringLiteral(QX_FIXTURES_DIR "/engine/processing/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

// Stand-ins for the two services, answering in the formats they use, plus
// the ways a service goes wrong.
class TranslationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetProcessWideState();
        // One try makes every failing request give up after a single attempt, so failure cases end
        // quickly; the unreachable case raises it to 2 itself.
        BaseSettings().trymax = 1;
        // Makes a handler that serves one fixed body; the body is captured by value so each route
        // keeps its own copy after SetUp returns.
        auto answer = [this](const std::string& body) {
            return [this, body](const httplib::Request& req, httplib::Response& res) {
                {
                    // Handlers run on the server's threads, so the recorded body and path are
                    // written under the lock; the request counter is atomic and needs none.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_lastBody = req.body;
                    m_lastPath = req.path;
                }
                ++m_requests;
                res.set_content(body, "text/plain; charset=utf-8");
            };
        };
        auto& s = m_http.server();
        s.Post("/youdao/translate", answer(fixture("youdao-answer-escaped.txt")));
        s.Post("/google/translate_a/t", answer(fixture("google-answer-two-segments.json")));
        s.Post("/garbage", answer(fixture("service-error-page.html")));
        s.Post("/blank", answer("  \r\n "));
        // Waits three seconds before answering, which is longer than the one-second read timeout
        // the timeout test sets, so the client stops before any content arrives.
        s.Post("/slow", [this](const httplib::Request&, httplib::Response& res) {
            ++m_requests;
            std::this_thread::sleep_for(std::chrono::seconds(3));
            res.set_content("errorCode=0\nresult=late", "text/plain");
        });
        // A failed bind stops the test here with the server's error message.
        ASSERT_TRUE(m_http.start()) << m_http.error().toStdString();
        point(QStringLiteral("/youdao/translate"), QStringLiteral("/google/translate_a/t"));
    }

    // ResetProcessWideState comes first, then default TranslationSettings replace the ones aimed
    // at this test's server.
    void TearDown() override
    {
        ResetProcessWideState();
        SetTranslationSettings(TranslationSettings());
    }

    // Replaces the whole TranslationSettings, so any field not set here goes back to its default;
    // tests call it to aim either service at another route.
    void point(const QString& youdao, const QString& google)
    {
        TranslationSettings settings;
        settings.setYoudaoUrl(m_http.url(youdao));
        settings.setGoogleUrl(m_http.url(google));
        settings.setYoudaoKeyfrom(QStringLiteral("tst01"));
        SetTranslationSettings(settings);
    }

    // Takes the same lock as the handlers, so it never reads a body while one is being written.
    std::string lastBody()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastBody;
    }

    test::TestHttpServer m_http;
    std::atomic<int> m_requests{0};
    std::mutex m_mutex;
    std::string m_lastBody;
    std::string m_lastPath;
};

// Local mode converts only between zh-CN and zh-TW, in either direction, and keeps the text's
// length. A same-language pair, a non-Chinese target or an empty source returns the text
// unchanged, and no case makes a request.
TEST_F(TranslationTest, LocalModeConvertsCharacterByCharacterWithoutNetwork)
{
    ASSERT_TRUE(ChineseConversionAvailable()) << "OpenCC character tables are missing";
    struct Case {
        const char* source;
        const char* target;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"zh-CN", "zh-TW", "简体中文的头", "簡體中文的頭"},
        {"zh-TW", "zh-CN", "簡體中文", "简体中文"},
        {"zh-CN", "zh-CN", "简体", "简体"},
        {"zh-CN", "en", "简体", "简体"},
        {"", "zh-TW", "简体", "简体"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // The argument before the code page is always 0 here; 65001 is the UTF-8 code page.
        const QString out = Translate(
            kTranslateLocal, QString::fromUtf8(c.source), QString::fromUtf8(c.target), text, 0, 65001);
        EXPECT_EQ(out.size(), text.size());
        EXPECT_EQ(out, QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(m_requests.load(), 0);
}

// The code is the two language codes upper-cased, with the dash made an underscore, joined by 2,
// e.g. zh-CN and ja give ZH_CN2JA; kr and sp follow the same rule.
TEST_F(TranslationTest, YoudaoTypeCodes)
{
    EXPECT_EQ(YoudaoTypeCode(QStringLiteral("zh-CN"), QStringLiteral("ja")), QStringLiteral("ZH_CN2JA"));
    EXPECT_EQ(YoudaoTypeCode(QStringLiteral("en"), QStringLiteral("zh-CN")), QStringLiteral("EN2ZH_CN"));
    EXPECT_EQ(YoudaoTypeCode(QStringLiteral("kr"), QStringLiteral("sp")), QStringLiteral("KR2SP"));
}

// With code page 936 the source is encoded in GBK before it is percent-encoded, and the space
// becomes +. The form carries type, doctype, keyfrom from the settings, xmlVersion and i in that
// order. The answer's entities are decoded in the result, but the codeview pane shows the raw
// answer under the feedback heading with its entities still escaped.
TEST_F(TranslationTest, YoudaoRequestAndCutting)
{
    const QString out = Translate(
        kTranslateYoudao, QStringLiteral("zh-CN"), QStringLiteral("en"), QStringLiteral("你好 x"), 0, 936);
    EXPECT_EQ(out, QStringLiteral("Hello & <b>world</b>, it's=\"fine\""));
    EXPECT_EQ(lastBody(), "type=ZH_CN2EN&doctype=text&keyfrom=tst01&xmlVersion=1.1&i=%C4%E3%BA%C3+x");
    const QString source = Panes().text(Pane::codeview);
    EXPECT_TRUE(source.contains(QStringLiteral(">>翻译系统反馈信息:")));
    EXPECT_TRUE(source.contains(QStringLiteral("result=Hello &amp;")));
}

// The form gives the pair as en|zh-CN, and the comma is percent-encoded while ! is not. The result
// holds both segments of the two-segment answer as one string.
TEST_F(TranslationTest, GoogleRequestJoinsSegments)
{
    const QString out = Translate(kTranslateGoogle, QStringLiteral("en"), QStringLiteral("zh-CN"),
        QStringLiteral("Hello, world!"), 0, 65001);
    EXPECT_EQ(out, QStringLiteral("你好，世界!\n第二行 \"引\""));
    EXPECT_EQ(
        lastBody(), "client=t&langpair=en|zh-CN&tl=zh-CN&sl=en&q=Hello%2C+world!&hl=zh-CN&ie=UTF-8&oe=UTF-8");
}

TEST_F(TranslationTest, CuttingRulesOnOddAnswers)
{
    // Only the first string of the array is taken. An escaped backslash before n stays a literal
    // backslash and n, while \t and the upper-case escapes become control characters. Text with no
    // array, and a Youdao page the default transruleyd template does not match, both give an empty
    // string.
    EXPECT_EQ(CutGoogleAnswer(QStringLiteral("[\"a\\\\nb\",\"x\"]")), QStringLiteral("a\\nb"));
    EXPECT_EQ(CutGoogleAnswer(QStringLiteral("[\"tab\\there\",\"\"]")), QStringLiteral("tab\there"));
    // The escapes are found in either case, as every pattern is.
    EXPECT_EQ(CutGoogleAnswer(QStringLiteral("[\"A\\Nb\\Rc\\Td\",\"\"]")), QStringLiteral("A\nb\rc\td"));
    EXPECT_EQ(CutGoogleAnswer(QStringLiteral("[\"a\\\\Nb\",\"x\"]")), QStringLiteral("a\\Nb"));
    EXPECT_EQ(CutGoogleAnswer(QStringLiteral("no segments at all")), QString());
    EXPECT_EQ(CutYoudaoAnswer(QStringLiteral("<html>oops</html>"), BaseSettings().transruleyd), QString());
    // A user's own template replaces the default.
    EXPECT_EQ(
        CutYoudaoAnswer(QStringLiteral("<r>ok &lt;&lt;x&gt;&gt;</r>"), QStringLiteral("<r><%content%></r>")),
        QStringLiteral("ok <x>"));
}

// Each case must give an empty translation. The garbage page still logs the feedback heading, the
// blank answer is checked for the empty result alone, and the unreachable address with trymax 2
// logs the retry status.
TEST_F(TranslationTest, FailuresGiveAnEmptyTranslation)
{
    // Starting a server and stopping it again leaves an address on this host where nothing
    // listens.
    test::TestHttpServer closed;
    ASSERT_TRUE(closed.start());
    const QString unreachable = closed.url(QStringLiteral("/translate"));
    closed.stop();

    struct Case {
        const char* name;
        QString youdaoUrl;
        int trymax;
        const char* message;
    };
    const Case cases[] = {
        {"garbage answer", m_http.url(QStringLiteral("/garbage")), 1, ">>翻译系统反馈信息:"},
        {"blank answer", m_http.url(QStringLiteral("/blank")), 1, ""},
        {"unreachable, retried", unreachable, 2, "状态：访问翻译系统失败，尝试重新访问"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPanes(PaneGroup::All);
        BaseSettings().trymax = c.trymax;
        // Starts from the current settings so the keyfrom and Google URL from SetUp are kept and
        // only the Youdao URL changes.
        TranslationSettings settings = CurrentTranslationSettings();
        settings.setYoudaoUrl(c.youdaoUrl);
        SetTranslationSettings(settings);
        EXPECT_EQ(Translate(kTranslateYoudao, QStringLiteral("en"), QStringLiteral("zh-CN"),
                      QStringLiteral("hi"), 0, 65001),
            QString());
        // An empty message means the case checks the empty result only.
        if (*c.message) {
            const QString all = Panes().text(Pane::Info) + Panes().text(Pane::codeview);
            EXPECT_TRUE(all.contains(QString::fromUtf8(c.message))) << all.toStdString();
        }
    }
}

// A read timeout of 1 second is shorter than the three seconds /slow waits, so the call ends with
// an empty translation. A count of one shows the request was sent once and, with trymax 1, not
// retried.
TEST_F(TranslationTest, SlowServiceEndsAtTheReadTimeout)
{
    TransferSettings transfer = CurrentTransferSettings();
    transfer.readtimeout = 1;
    SetTransferSettings(transfer);
    point(QStringLiteral("/slow"), QStringLiteral("/slow"));
    EXPECT_EQ(Translate(kTranslateGoogle, QStringLiteral("en"), QStringLiteral("zh-CN"), QStringLiteral("hi"),
                  0, 65001),
        QString());
    EXPECT_EQ(m_requests.load(), 1);
}

TEST_F(TranslationTest, StopAndUnencodableTextMakeNoRequest)
{
    // While the stop flag is set, Translate returns empty without a request; the flag is cleared
    // before the second half so the later call runs.
    StopRequest() = true;
    EXPECT_EQ(Translate(kTranslateYoudao, QStringLiteral("en"), QStringLiteral("zh-CN"), QStringLiteral("hi"),
                  0, 65001),
        QString());
    StopRequest() = false;

    // GBK has no emoji: the text stays as it is.
    const QString text = QStringLiteral("smile \U0001F600");
    // Unlike the stop case, text that code page 936 cannot encode comes back as given, not empty,
    // and a failure status is logged in the Info pane.
    EXPECT_EQ(Translate(kTranslateGoogle, QStringLiteral("en"), QStringLiteral("zh-CN"), text, 0, 936), text);
    EXPECT_TRUE(Panes().text(Pane::Info).contains(QStringLiteral("状态：翻译失败")));
    EXPECT_EQ(m_requests.load(), 0);
}

// The title is accepted when its translated length lies between Len_t_s and Len_t_l, or when it is
// too long but iscut is set. An empty translation from the garbage page is rejected even with
// iscut. On success errflag holds 0 and on rejection 3, and every case logs the title translation
// heading in the codeview_fx pane.
TEST_F(TranslationTest, TitleStepRejectsAnEmptyTranslation)
{
    struct Case {
        const char* name;
        const char* youdaoPath;
        bool iscut;
        int maxLen;
        bool ok;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {"translated and within range", "/youdao/translate", false, 200, true,
            "Hello & <b>world</b>, it's=\"fine\"", ""},
        {"translated but too long", "/youdao/translate", false, 10, false, "",
            "错误：翻译后的标题字数大于或小于发布设置"},
        {"too long with iscut is kept for the cut at posting", "/youdao/translate", true, 10, true,
            "Hello & <b>world</b>, it's=\"fine\"", ""},
        {"garbage answer", "/garbage", false, 200, false, "", "错误：标题无内容"},
        {"garbage answer with iscut", "/garbage", true, 200, false, "", "错误：标题无内容"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPanes(PaneGroup::All);
        // Each case aims Youdao at its own route, so the garbage cases get an empty answer while
        // the others get the English fixture.
        point(QString::fromUtf8(c.youdaoPath), QStringLiteral("/google/translate_a/t"));
        TRDataFile file;
        file.have = true;
        file.title = QStringLiteral("你好");
        file.datapost.ptitle = QStringLiteral("title");
        file.datapost.TransParas = QStringLiteral(",content,TITLE,");
        file.datapost.TransLang_s = QStringLiteral("zh-CN");
        file.datapost.TransLang_d = QStringLiteral("en");
        file.datapost.transmod = kTranslateYoudao;
        file.datapost.iscut = c.iscut;
        file.datapost.Len_t_s = 0;
        file.datapost.Len_t_l = c.maxLen;
        EXPECT_EQ(TranslateTitleAndCheck(file), c.ok);
        EXPECT_EQ(StoredCode(file.errflag), c.ok ? 0 : 3);
        if (c.ok) {
            // The stored title is the translation itself, uncut, even when it is longer than
            // Len_t_l and iscut is set.
            EXPECT_EQ(file.title, QString::fromUtf8(c.title));
        }
        EXPECT_TRUE(Panes().text(Pane::codeview_fx).contains(QStringLiteral(">>标题翻译结果：")));
        if (*c.message) {
            EXPECT_TRUE(Panes().text(Pane::Info).contains(QString::fromUtf8(c.message)))
                << Panes().text(Pane::Info).toStdString();
        }
    }
    // The body parameter after a failed translation is rejected at posting too.
    QString body = Translate(
        kTranslateYoudao, QStringLiteral("en"), QStringLiteral("zh-CN"), QStringLiteral("x"), 0, 0);
    // The last case left Youdao at /garbage, so this body comes back empty, and an empty value
    // fails the length rule even with a minimum of 0.
    EXPECT_FALSE(CheckLengthRule(QStringLiteral("内容"), body, 0, 5000, false));
}

} // namespace
