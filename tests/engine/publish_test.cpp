// The publishing stage against a stand-in target site on 127.0.0.1: the
// duplicate check, the parameter list and its processing, the answers of
// both posting modes, replies, accounts, cookies, code pages and faults.

#include "engine/publish.h"
#include "engine/translation.h"

#include "htmloracle.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "net/transfer.h"
#include "support/proxyservers.h"
#include "support/sandbox.h"
#include "support/targetserver.h"
#include "text/clock.h"
#include "text/random.h"
#include "ubb/htmltoubb.h"

#include <QRegularExpression>
#include <QTimer>

namespace qx {
namespace {

using test::TargetServer;

// Fixture for the publishing tests. Each test runs in a sandbox with a fixed user agent, a
// 20-second read timeout and two attempts per request. The random source is seeded with 7, so
// repeated runs pick the same accounts and random values. A test that needs other picks reseeds.
class PublishTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        TransferSettings settings;
        settings.userAgent = QStringLiteral("QuorvixTest/1.0");
        settings.readtimeout = 20;
        SetTransferSettings(settings);
        BaseSettings().trymax = 2;
        SeedRandom(7);
    }

    // An article as the loader and the collection stages leave it: the
    // title and body items filled, the default parameters listed.
    static TRDataFile article(const TargetServer& site)
    {
        TRDataFile f;
        f.have = true;
        f.id = 1;
        f.title = QStringLiteral("标题 A&B");
        TRDataPost& p = f.datapost;
        p.have = true;
        p.URLchk = site.url(TargetServer::Check) + QStringLiteral("?title=<%title%>");
        p.URLpost = site.url(TargetServer::Post);
        p.URLreply = site.url(TargetServer::Reply);
        p.ptitle = QStringLiteral("title");
        p.pcontent = QStringLiteral("content");
        p.replyfield = QStringLiteral("content");
        p.codepage = 65001;
        f.userparas
            = {item(QStringLiteral("标题"), f.title), item(QStringLiteral("正文"), QStringLiteral("正文一"))};
        f.postparas = {{QStringLiteral("title"), QStringLiteral("<[标题]>"), f.title},
            {QStringLiteral("content"), QStringLiteral("<[正文]>"), QStringLiteral("正文一")}};
        return f;
    }
    // Only title and value are set; isurl and splitcode keep their defaults.
    static TRParaItem item(const QString& title, const QString& value)
    {
        TRParaItem i;
        i.title = title;
        i.value = value;
        return i;
    }
    // Overwrites the first parameter with exactly this name. If there is none, it appends one
    // whose template is the placeholder x, so tests can set a value whether or not article()
    // listed the name.
    static void setValue(TRDataFile& f, const QString& name, const QString& value)
    {
        for (TRpostpara& p : f.postparas) {
            if (p.name == name) {
                p.value = value;
                return;
            }
        }
        f.postparas.append({name, QStringLiteral("x"), value});
    }
    static QString infoText() { return Panes().text(Pane::Info); }
};

// ---------------------------------------------------------------- check

TEST_F(PublishTest, DuplicateCheckJudgesTheAnswer)
{
    struct Case {
        const char* name;
        QString chk; // "" : none; "Q": "?title=<%title%>" appended; "P": plain address
        QString answer;
        bool goOn;
        int errflag;
        int requests;
        QString message;
    };
    // SetUp allows two attempts, so an empty answer is asked twice before failing, while an
    // invalid one fails after one request. A scheme with no host counts as no check: nothing is
    // sent and the article goes on. Answers are read without regard to case, markup or surrounding
    // blanks, and a yes anywhere beats a no.
    const Case cases[] = {
        {"no check", QString(), QString(), true, 0, 0, QString()},
        {"http:// only", QStringLiteral("HTTP://"), QString(), true, 0, 0, QString()},
        {"no", QStringLiteral("Q"), QStringLiteral("[no]"), true, 0, 1, QStringLiteral("状态：文章没有重复")},
        {"zero", QStringLiteral("P"), QStringLiteral(" 0 \r\n"), true, 0, 1,
            QStringLiteral("状态：文章没有重复")},
        {"yes in capitals", QStringLiteral("Q"), QStringLiteral("<b>[YES]</b>"), false, 1, 1,
            QStringLiteral("状态：目标网站已有该文章")},
        {"one", QStringLiteral("Q"), QStringLiteral("1"), false, 1, 1,
            QStringLiteral("状态：目标网站已有该文章")},
        {"yes beats no", QStringLiteral("Q"), QStringLiteral("[no][yes]"), false, 1, 1, QString()},
        {"two is invalid", QStringLiteral("Q"), QStringLiteral("2"), false, 4, 1,
            QStringLiteral("错误：访问检查网址返回值无效")},
        {"garbage", QStringLiteral("Q"), QStringLiteral("<html>Not Found</html>"), false, 4, 1,
            QStringLiteral("错误：访问检查网址返回值无效")},
        {"empty answer, every attempt", QStringLiteral("Q"), QString(), false, 4, 2,
            QStringLiteral("错误：访问检查网址无返回值")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetServer site;
        ASSERT_TRUE(site.start()) << site.error().toStdString();
        // setDefault serves every request, which the empty-answer case needs for its second
        // attempt. The brace fields are the body, no cookie, no hold and status 200.
        site.setDefault(TargetServer::Check, {c.answer, {}, false, 200});
        TRDataFile f = article(site);
        if (c.chk == u"Q")
            f.datapost.URLchk = site.url(TargetServer::Check) + QStringLiteral("?title=<%title%>");
        else if (c.chk == u"P")
            f.datapost.URLchk = site.url(TargetServer::Check);
        else
            f.datapost.URLchk = c.chk;
        // Panes are cleared per case, so the message check can't match text from an earlier case.
        ClearPanes(PaneGroup::All);
        EXPECT_EQ(CheckDuplicate(f), c.goOn);
        EXPECT_EQ(StoredCode(f.errflag), c.errflag);
        EXPECT_EQ(site.requests(TargetServer::Check).size(), c.requests);
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(infoText().contains(c.message)) << infoText().toStdString();
        }
    }
}

TEST_F(PublishTest, DuplicateCheckSendsTheTitleInQueryAndBody)
{
    TargetServer site;
    ASSERT_TRUE(site.start());
    // Two queued answers, one for each check below.
    site.answer(TargetServer::Check, QStringLiteral("[no]"));
    site.answer(TargetServer::Check, QStringLiteral("[no]"));
    TRDataFile f = article(site);
    // The marker is written in capitals and the fields are joined by '&amp;'. The field counts
    // below show both are resolved.
    f.datapost.URLchk = site.url(TargetServer::Check) + QStringLiteral("?op=chk&amp;title=<%TITLE%>");
    f.datapost.postcookies = QStringLiteral("old=1");
    ASSERT_TRUE(CheckDuplicate(f));
    // Without a query the body is empty and the address is sent whole.
    f.datapost.URLchk = site.url(TargetServer::Check);
    ASSERT_TRUE(CheckDuplicate(f));

    const auto got = site.requests(TargetServer::Check);
    ASSERT_EQ(got.size(), 2);
    // Query and body each carry op and title once.
    EXPECT_EQ(got[0].count(QStringLiteral("op")), 2);
    EXPECT_EQ(got[0].count(QStringLiteral("title")), 2);
    for (const auto& field : got[0].fields) {
        if (field.first == u"title") {
            EXPECT_EQ(field.second, f.title);
        }
    }
    EXPECT_TRUE(got[0].cookie.isEmpty()) << "cookies are cleared before the check";
    EXPECT_TRUE(got[0].referer.isEmpty());
    // The plain address's second request carries no body at all.
    EXPECT_TRUE(got[1].rawBody.isEmpty());
    EXPECT_TRUE(got[1].fields.isEmpty());
    // The sent-code pane shows the title as plain text, '&' included, not in its encoded form.
    EXPECT_TRUE(Panes().text(Pane::codeview_post).contains(QStringLiteral("title=标题 A&B")));
}

TEST_F(PublishTest, HijackedCheckAnswerIsAskedAgainAtMostSixRounds)
{
    // The sign is matched in answers without regard to case. With trymax 1, each request in the
    // second block is a new round, not a retry.
    BaseSettings().Trojancode = QStringLiteral("hijack-sign");
    BaseSettings().trymax = 1;
    {
        TargetServer site;
        ASSERT_TRUE(site.start());
        // The first two answers carry the sign in different cases and the third is clean: three
        // requests, and the check passes.
        site.answer(TargetServer::Check, QStringLiteral("<script>HIJACK-SIGN</script>"));
        site.answer(TargetServer::Check, QStringLiteral("<script>hijack-sign</script>"));
        site.answer(TargetServer::Check, QStringLiteral("[no]"));
        TRDataFile f = article(site);
        EXPECT_TRUE(CheckDuplicate(f));
        EXPECT_EQ(site.requests(TargetServer::Check).size(), 3);
    }
    {
        TargetServer site;
        ASSERT_TRUE(site.start());
        // Every answer is signed, so the check gives up after the sixth request with code 4, the
        // invalid-answer code.
        site.setDefault(TargetServer::Check, {QStringLiteral("hijack-sign"), {}, false, 200});
        TRDataFile f = article(site);
        EXPECT_FALSE(CheckDuplicate(f));
        EXPECT_EQ(StoredCode(f.errflag), 4);
        EXPECT_EQ(site.requests(TargetServer::Check).size(), 6);
    }
}

TEST_F(PublishTest, StopDuringCheckLeavesNoErrflag)
{
    TargetServer site;
    ASSERT_TRUE(site.start());
    TRDataFile f = article(site);
    // The stop is requested before the call: nothing is sent, errflag stays 0 and no error line is
    // written, so a stop isn't counted as a failed article.
    StopRequest() = true;
    EXPECT_FALSE(CheckDuplicate(f));
    EXPECT_EQ(StoredCode(f.errflag), 0);
    EXPECT_TRUE(site.requests(TargetServer::Check).isEmpty());
    EXPECT_FALSE(infoText().contains(QStringLiteral("错误：")));
}

// ---------------------------------------------------------- preparation

TEST_F(PublishTest, PreparationExpandsReferencesTimeAndRandomMarkers)
{
    // A fixed clock gives <[time=...]> a known date. ResetClock follows PreparePostParas at once,
    // so later code sees the real clock.
    SetClock(QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)));
    TargetServer site;
    TRDataFile f = article(site);
    TRParaItem links = item(QStringLiteral("图片"), QStringLiteral("a.jpg#-0-#b.jpg"));
    links.isurl = true;
    TRParaItem tags = item(QStringLiteral("标签"), QStringLiteral("x#-0-#y"));
    tags.isurl = true;
    tags.splitcode = QStringLiteral("|");
    f.userparas << links << tags;
    // Worked values: the isurl item with no split code gets '\r\n' after each separator, and with
    // split code '|' that text follows the separator instead. In when, the unknown item and the
    // unknown marker expand to nothing, leaving the date and a space. A random marker with one
    // choice gives 7. A blank template clears the stale value.
    f.postparas = {
        {QStringLiteral("pics"), QStringLiteral("<[图片]>"), QString()},
        {QStringLiteral("tags"), QStringLiteral("<[标签]>"), QString()},
        {QStringLiteral("when"), QStringLiteral("<[time=yyyy-mm-dd]> <[未知]><%nothing%>"), QString()},
        {QStringLiteral("pick"), QStringLiteral("<%r=7%>"), QString()},
        {QStringLiteral("empty"), QString(), QStringLiteral("stale")},
    };
    PreparePostParas(f);
    ResetClock();
    EXPECT_EQ(f.postparas[0].value, QStringLiteral("a.jpg#-0-#\r\nb.jpg"));
    EXPECT_EQ(f.postparas[1].value, QStringLiteral("x#-0-#|y"));
    EXPECT_EQ(f.postparas[2].value, QStringLiteral("2024-03-05 "));
    EXPECT_EQ(f.postparas[3].value, QStringLiteral("7"));
    EXPECT_TRUE(f.postparas[4].value.isEmpty());
}

TEST_F(PublishTest, DataValuesGoIntoParametersAsTheyAre)
{
    SetClock(QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10)));
    TRDataFile f;
    // This item's value carries markers, but it is inserted as text after the template's own
    // markers are expanded, so they reach the parameter unchanged.
    f.userparas = {item(QStringLiteral("正文"), QStringLiteral("<%r=1,2%> <[time=yyyy]> <[来源]> <%x%>")),
        item(QStringLiteral("来源"), QStringLiteral("S"))};
    f.postparas = {
        {QStringLiteral("content"), QStringLiteral("[<[正文]>] <[time=yyyy]> <[来源]><%gone%>"), QString()},
        {QStringLiteral("pick"), QStringLiteral("<%r=<[来源]>,<[来源]>%>"), QString()}};
    PreparePostParas(f);
    ResetClock();
    EXPECT_EQ(f.postparas[0].value, QStringLiteral("[<%r=1,2%> <[time=yyyy]> <[来源]> <%x%>] 2024 S"));
    EXPECT_EQ(f.postparas[1].value, QStringLiteral("S"));
}

// An item with `isurl` and no split code posts its addresses one per line,
// unless line breaks are removed.
TEST_F(PublishTest, AddressListArrivesOnePerLineOnlyWithLineBreaksKept)
{
    for (const bool crlf : {true, false}) {
        SCOPED_TRACE(crlf);
        TargetServer site;
        ASSERT_TRUE(site.start());
        site.answer(TargetServer::Post, QStringLiteral("[ok]"));
        TRDataFile f = article(site);
        f.datapost.iscrlf = crlf;
        TRParaItem links = item(QStringLiteral("图片"), QStringLiteral("a.jpg#-0-#b.jpg"));
        links.isurl = true;
        f.userparas << links;
        // The parameter is appended after article()'s defaults and prepared here, so before
        // posting its value holds '#-0-#\r\n' between the addresses.
        f.postparas << TRpostpara{QStringLiteral("pics"), QStringLiteral("<[图片]>"), QString()};
        PreparePostParas(f);
        ASSERT_TRUE(PostArticle(f));
        const auto got = site.requests(TargetServer::Post);
        ASSERT_EQ(got.size(), 1);
        // Posting drops the separators. With line breaks kept, the addresses stay on separate
        // lines; with them removed, they run together.
        EXPECT_EQ(got[0].field(QStringLiteral("pics")),
            crlf ? QStringLiteral("a.jpg\r\nb.jpg") : QStringLiteral("a.jpgb.jpg"));
    }
}

// ------------------------------------------------------------- posting

TEST_F(PublishTest, PostAnswerIsJudgedByModeAndSuccessText)
{
    struct Case {
        const char* name;
        bool loginpost;
        QString okcode;
        QString answer;
        bool ok;
        QString message;
    };
    // Ordinary mode accepts [ok] in any case, a trimmed 1, or a reply marker. With a success text,
    // the answer must contain it. Simulated mode (isloginpost) with no success text wants an
    // answer that is empty before any trimming, so even a blank line fails. It also doesn't take 1
    // as success, and it compares its success text without regard to case.
    const Case cases[] = {
        {"ok marker", false, QString(), QStringLiteral("saved [OK]"), true, QString()},
        {"one", false, QString(), QStringLiteral(" 1 \r\n"), true, QString()},
        {"reply marker", false, QString(), QStringLiteral("[reply]tid=1[/reply]"), true, QString()},
        {"no marker", false, QString(), QStringLiteral("<html>error</html>"), false,
            QStringLiteral("错误：未返回标准成功代码，发布失败")},
        {"empty answer", false, QString(), QString(), false,
            QStringLiteral("错误：未返回标准成功代码，发布失败")},
        {"success text", false, QStringLiteral("Saved"), QStringLiteral("Thread Saved"), true, QString()},
        {"success text missing", false, QStringLiteral("Saved"), QStringLiteral("Denied"), false,
            QStringLiteral("错误：返回代码未包含成功特征码，发布失败")},
        {"simulated, empty code, empty answer", true, QString(), QString(), true, QString()},
        {"simulated, empty code, ok answer", true, QString(), QStringLiteral("[ok]"), false,
            QStringLiteral("错误：返回代码非空值，与成功特征码不符，发布失败")},
        {"simulated, empty code, blank answer", true, QString(), QStringLiteral(" \r\n"), false,
            QStringLiteral("错误：返回代码非空值，与成功特征码不符，发布失败")},
        {"simulated, code in other case", true, QStringLiteral("posted!"), QStringLiteral("<p>POSTED!</p>"),
            true, QString()},
        {"simulated, one is not the code", true, QStringLiteral("发表成功"), QStringLiteral("1"), false,
            QStringLiteral("提示：1.如果是使用接口发布，请检查是否错误的开启了发布规则-模拟发布功能")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetServer site;
        ASSERT_TRUE(site.start());
        site.answer(TargetServer::Post, c.answer);
        TRDataFile f = article(site);
        f.datapost.isloginpost = c.loginpost;
        f.datapost.postokcode = c.okcode;
        ClearPanes(PaneGroup::All);
        EXPECT_EQ(PostArticle(f), c.ok);
        // Failures store code 9. Every case sends exactly one post request, even the empty answer,
        // which the check would ask twice.
        EXPECT_EQ(StoredCode(f.errflag), c.ok ? 0 : 9);
        EXPECT_EQ(site.requests(TargetServer::Post).size(), 1);
        EXPECT_EQ(infoText().contains(QStringLiteral("状态：文章发布完成")), c.ok);
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(infoText().contains(c.message)) << infoText().toStdString();
        }
    }
}

TEST_F(PublishTest, PostCarriesAccountFilesSourceAndMaskedPassword)
{
    TargetServer site;
    ASSERT_TRUE(site.start());
    site.answer(TargetServer::Post, QStringLiteral("[ok]"));
    TRDataFile f = article(site);
    TRDataPost& p = f.datapost;
    // puser and ppsw name the fields that the account taken from userlist goes into.
    p.puser = QStringLiteral("user");
    p.ppsw = QStringLiteral("pwd");
    // Blank and all-space lines before the account line are passed over.
    p.userlist = QStringLiteral("\r\n  \r\nwriter=s3cr=t!");
    p.pfiles = QStringLiteral("files");
    p.postreferer = QStringLiteral("/form.php");
    // upfiles is sent unchanged, under the field that pfiles names.
    f.upfiles = QStringLiteral("|a.jpg|b.jpg|");
    f.postparas << TRpostpara{QStringLiteral("secret"), QStringLiteral("k"), QStringLiteral("shared-key")}
                << TRpostpara{QString(), QStringLiteral("k"), QStringLiteral("nameless")};
    ASSERT_TRUE(PostArticle(f));

    const auto got = site.requests(TargetServer::Post);
    ASSERT_EQ(got.size(), 1);
    const auto& rq = got[0];
    EXPECT_EQ(rq.field(QStringLiteral("user")), QStringLiteral("writer"));
    // "s3cr=t!" splits into more than two parts: no password is set.
    EXPECT_FALSE(rq.has(QStringLiteral("pwd")));
    EXPECT_EQ(rq.field(QStringLiteral("files")), f.upfiles);
    EXPECT_EQ(rq.field(QStringLiteral("secret")), QStringLiteral("shared-key"));
    EXPECT_EQ(rq.field(QStringLiteral("title")), f.title);
    // Five fields: title, content, secret, user and files. The nameless parameter and the password
    // are left out.
    EXPECT_EQ(rq.fields.size(), 5) << "a line without a name is not sent";
    // postreferer is a path resolved against the post address. The expected referer is that
    // address with /post replaced by /form.php.
    EXPECT_EQ(rq.referer,
        site.url(TargetServer::Post).replace(QStringLiteral("/post"), QStringLiteral("/form.php")));

    // A two-part account sets the password; the panes show it masked.
    TargetServer site2;
    ASSERT_TRUE(site2.start());
    site2.answer(TargetServer::Post, QStringLiteral("[ok]"));
    TRDataFile g = article(site2);
    g.datapost.puser = QStringLiteral("user");
    g.datapost.ppsw = QStringLiteral("pwd");
    g.datapost.userlist = QStringLiteral("writer=Pa55word");
    ClearPanes(PaneGroup::All);
    ASSERT_TRUE(PostArticle(g));
    // The site receives the password in clear; only the shown and logged copies are masked.
    EXPECT_EQ(
        site2.requests(TargetServer::Post).at(0).field(QStringLiteral("pwd")), QStringLiteral("Pa55word"));
    const QString sent = Panes().text(Pane::codeview_post);
    EXPECT_TRUE(sent.contains(QStringLiteral("user=writer")));
    EXPECT_TRUE(sent.contains(QStringLiteral("pwd=******")));
    EXPECT_FALSE(sent.contains(QStringLiteral("Pa55word")));
    EXPECT_FALSE(Panes().takePostBuffer().contains(QStringLiteral("Pa55word")));
}

TEST_F(PublishTest, SecretsAreSentButNeverShown)
{
    TargetServer site;
    ASSERT_TRUE(site.start());
    site.answer(TargetServer::Check, QStringLiteral("[no]"));
    site.answer(TargetServer::Post, QStringLiteral("[ok]"));
    TRDataFile f = article(site);
    TRDataPost& p = f.datapost;
    p.URLchk = site.url(TargetServer::Check) + QStringLiteral("?qxkey=Ch3ckKey&amp;title=<%title%>");
    // secretparas lists SiteCode in a different case from the sitecode field, so matching ignores
    // case. qxkey and api_token are masked without being listed, while keywords stays visible.
    p.secretparas = {QStringLiteral("SiteCode")};
    f.postparas << TRpostpara{QStringLiteral("qxkey"), QStringLiteral("k"), QStringLiteral("P0stKey")}
                << TRpostpara{QStringLiteral("api_token"), QStringLiteral("k"), QStringLiteral("T0ken")}
                << TRpostpara{QStringLiteral("sitecode"), QStringLiteral("k"), QStringLiteral("C0de")}
                << TRpostpara{QStringLiteral("keywords"), QStringLiteral("k"), QStringLiteral("新闻,体育")};
    ASSERT_TRUE(CheckDuplicate(f)) << infoText().toStdString();
    ASSERT_TRUE(PostArticle(f)) << infoText().toStdString();

    // The site gets every value.
    EXPECT_EQ(
        site.requests(TargetServer::Check).at(0).field(QStringLiteral("qxkey")), QStringLiteral("Ch3ckKey"));
    const auto post = site.requests(TargetServer::Post).at(0);
    EXPECT_EQ(post.field(QStringLiteral("qxkey")), QStringLiteral("P0stKey"));
    EXPECT_EQ(post.field(QStringLiteral("api_token")), QStringLiteral("T0ken"));
    EXPECT_EQ(post.field(QStringLiteral("sitecode")), QStringLiteral("C0de"));

    // The sent-code pane and the run log's buffer show names, masks and
    // ordinary values only.
    const QString shown = Panes().text(Pane::codeview_post);
    const QString logged = Panes().takePostBuffer();
    // The same rules hold for the pane and for the post buffer taken from it.
    for (const QString& text : {shown, logged}) {
        for (const char* secret : {"Ch3ckKey", "P0stKey", "T0ken", "C0de"})
            EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret << "\n" << text.toStdString();
        for (const char* line : {"qxkey=******", "api_token=******", "sitecode=******", "keywords=新闻,体育"})
            EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("title=") + f.title));
    }
}

TEST_F(PublishTest, PostedHtmlIsSanitisedUnlessTheRuleSwitchesItOff)
{
    // The hostile body has an event attribute, a script element, an onerror on an image, and a
    // link whose javascript address starts with a blank.
    const QString hostile = QStringLiteral(
        "<p onclick=\"steal()\">正文<script>steal()</script>"
        "<img src=\"/a.jpg\" onerror=\"steal()\"><a href=\" javascript:steal()\">链接</a></p>");
    // The clean form keeps the text, the image's src and the link element, but drops the link's
    // href.
    const QString clean = QStringLiteral("<p>正文<img src=\"/a.jpg\"><a>链接</a></p>");
    struct Case {
        const char* name;
        bool cleanhtml;
        QString body;
    };
    const Case cases[] = {{"on", true, clean}, {"off", false, hostile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetServer site;
        ASSERT_TRUE(site.start());
        // The reply marker sends the body's second piece as a reply, so the reply path's cleaning
        // is checked too.
        site.answer(TargetServer::Post, QStringLiteral("[reply]tid=1[/reply]"));
        site.setDefault(TargetServer::Reply, {QStringLiteral("[ok]"), {}, false, 200});
        TRDataFile f = article(site);
        f.datapost.cleanhtml = c.cleanhtml;
        f.datapost.isreply = true;
        f.datapost.puser = QStringLiteral("user");
        f.datapost.ppsw = QStringLiteral("pwd");
        f.datapost.userlist = QStringLiteral("writer=a<b>c");
        setValue(f, QStringLiteral("content"), hostile + QStringLiteral("#-0-#") + hostile);
        ASSERT_TRUE(PostArticleWithReplies(f)) << infoText().toStdString();

        const auto post = site.requests(TargetServer::Post).at(0);
        // With cleanhtml on, the post and its one reply carry the clean form. With it off, they
        // carry the hostile text unchanged.
        EXPECT_EQ(post.field(QStringLiteral("content")), c.body);
        // The account's password is the user's own text, not page markup.
        EXPECT_EQ(post.field(QStringLiteral("pwd")), QStringLiteral("a<b>c"));
        const auto replies = site.requests(TargetServer::Reply);
        ASSERT_EQ(replies.size(), 1);
        EXPECT_EQ(replies[0].field(QStringLiteral("content")), c.body);
    }
}

// The addresses of UBB's link, image and media tags that forum software
// would follow, read independently of the code under test: a refused one
// (after numeric references and blanks) is returned, "" when none is.
QString scriptAddressInUbb(const QString& ubb)
{
    // Group 2 is the tag's argument after '=' or a blank, and group 3 the text up to the next '['.
    // The whole match is what gets returned.
    static const QRegularExpression tag(
        QStringLiteral("\\[(url|link|img|email|flash|media|audio|video)(?:[=\\s]([^\\]]*))?\\]([^\\[]*)"),
        QRegularExpression::CaseInsensitiveOption);
    // Decimal or hexadecimal references, with or without the closing ';'.
    static const QRegularExpression numeric(
        QStringLiteral("&#(x[0-9a-f]+|[0-9]+);?"), QRegularExpression::CaseInsensitiveOption);
    for (auto it = tag.globalMatch(ubb); it.hasNext();) {
        const auto m = it.next();
        // part is a copy, so the replacements below change only the text this check reads.
        for (QString part : {m.captured(2), m.captured(3)}) {
            for (auto r = numeric.globalMatch(part); r.hasNext();) {
                const auto n = r.next();
                const QString digits = n.captured(1);
                // '&#58;' is read as decimal 58; '&#x3a;' is read as hex and gives the same
                // number.
                const uint code = digits.startsWith(QLatin1Char('x'), Qt::CaseInsensitive)
                    ? digits.mid(1).toUInt(nullptr, 16)
                    : digits.toUInt();
                // Each reference found is replaced everywhere that exact text occurs in part.
                part.replace(
                    n.captured(0), code > 0 && code < 0xD800 ? QString(QChar(char16_t(code))) : QString());
            }
            QString flat;
            for (const QChar c : part) {
                // Dropping every character at or below U+0020 joins addresses split by spaces,
                // tabs or line breaks, and lowering the case lets any casing of the scheme match.
                // Example: '[url]javascript&#58;alert(1)[/url]' becomes 'javascript:alert(1)' in
                // group 3, so the tag is returned.
                if (c.unicode() > 0x20)
                    flat.append(c.toLower());
            }
            for (const char* bad : {"javascript:", "vbscript:", "data:"}) {
                if (flat.contains(QLatin1String(bad)))
                    return m.captured(0);
            }
        }
    }
    return {};
}

// With line breaks removed (the default), the separators removed and UBB on
// or off, whatever a deletion could join is cleaned after it: nothing the
// target's visitors would run comes out, read by an HTML5 parser, and UBB
// carries no script address.
TEST_F(PublishTest, NothingThatRunsComesOutOfTheDeletingSteps)
{
    // Each body puts a removable piece where removing it would join two halves into a running tag,
    // attribute or script address. The pieces are an inner tag, a comment, a line break or a
    // '#-0-#' separator. The UBB lines do the same inside tags, and one escapes its tag's '<'.
    const char16_t* const bodies[] = {
        u"<<x>img src=x onerror=alert(101)>",
        u"<<!---->svg onload=alert(105)>",
        u"<</x>img src=x onerror=alert(1)>",
        u"<<?x>img src=x onerror=alert(1)>",
        u"<<!x>img src=x onerror=alert(1)>",
        u"<<script>x</script>img src=x onerror=alert(1)>",
        u"<<iframe src=x></iframe>img src=x onerror=alert(1)>",
        u"<<x>a href=\"javascript:alert(157)\">x</a>",
        u"<\r\nimg src=x onerror=alert(102)>",
        u"<#-0-#img src=x onerror=alert(103)>",
        u"<a href=\"java#-0-#script:alert(150)\">x</a>",
        u"<a href=\"javascript#-0-#:alert(151)\">x</a>",
        u"<a href=\"#-0-#javascript:alert(152)\">x</a>",
        u"<img src=x on\r\nerror=alert(1)>",
        u"<a href=\"http://h/\" on#-0-#click=alert(1)>x</a>",
        u"&lt;img src=x onerror=alert(1)&gt;",
        u"[url=java#-0-#script:alert(1)]x[/url]",
        u"[ur\r\nl=javascript:alert(1)]x[/url]",
        u"[img]java\r\nscript:alert(1)[/img]",
        u"[url]javascript&#58;alert(1)[/url]",
        u"<a href=\"http://h/\">[url=javascript:alert(1)]x[/url]</a>",
    };
    for (const bool ubbOn : {false, true}) {
        TargetServer site;
        ASSERT_TRUE(site.start());
        site.setDefault(TargetServer::Post, {QStringLiteral("[ok]"), {}, false, 200});
        for (const char16_t* body : bodies) {
            const QString value = QString::fromUtf16(body);
            SCOPED_TRACE((ubbOn ? "ubb: " : "html: ") + value.toStdString());
            TRDataFile f = article(site);
            // iscrlf false removes line breaks. A Len_c_l of 10000 keeps any body from being
            // refused or cut for its length.
            f.datapost.iscrlf = false;
            f.datapost.isubb = ubbOn;
            f.datapost.Len_c_l = 10000;
            // The leading text keeps every body non-blank, whatever the steps remove.
            setValue(f, QStringLiteral("content"), QStringLiteral("正文") + value);
            ASSERT_TRUE(PostArticle(f)) << infoText().toStdString();
            // The site's default answer serves every post; back() reads the request carrying this
            // body.
            const QString posted = site.requests(TargetServer::Post).back().field(QStringLiteral("content"));
            // An empty string from HtmlDanger is the pass condition; the posted text is printed on
            // failure.
            EXPECT_EQ(fuzz::HtmlDanger(posted).toStdString(), "") << posted.toStdString();
            if (ubbOn) {
                EXPECT_EQ(scriptAddressInUbb(posted).toStdString(), "") << posted.toStdString();
            }
            // No separator may survive into the posted text in either mode.
            EXPECT_FALSE(posted.contains(QStringLiteral("#-0-#")));
        }
    }
}

// Replies are cleaned after their own separators go, too.
TEST_F(PublishTest, NothingThatRunsComesOutOfARepliesSeparators)
{
    for (const bool ubbOn : {false, true}) {
        SCOPED_TRACE(ubbOn ? "ubb" : "html");
        TargetServer site;
        ASSERT_TRUE(site.start());
        site.answer(TargetServer::Post, QStringLiteral("[reply]tid=1[/reply]"));
        site.setDefault(TargetServer::Reply, {QStringLiteral("[ok]"), {}, false, 200});
        TRDataFile f = article(site);
        f.datapost.isreply = true;
        f.datapost.isubb = ubbOn;
        // Four pieces: the first goes with the post and three become replies. Each reply has a
        // '#-^-#' inside a scheme, after an opening '<', or inside a UBB address.
        setValue(f, QStringLiteral("content"),
            QStringLiteral(
                "正文#-0-#<a href=\"java#-^-#script:alert(1)\">x</a>#-0-#<#-^-#img src=x onerror=alert(2)>"
                "#-0-#[url=java#-^-#script:alert(3)]y[/url]"));
        ASSERT_TRUE(PostArticleWithReplies(f)) << infoText().toStdString();
        const auto replies = site.requests(TargetServer::Reply);
        ASSERT_EQ(replies.size(), 3);
        for (const auto& reply : replies) {
            const QString posted = reply.field(QStringLiteral("content"));
            EXPECT_EQ(fuzz::HtmlDanger(posted).toStdString(), "") << posted.toStdString();
            if (ubbOn) {
                EXPECT_EQ(scriptAddressInUbb(posted).toStdString(), "") << posted.toStdString();
            }
        }
    }
}

TEST_F(PublishTest, ListedParametersAreTranslatedButNotTheTitle)
{
    TargetServer site;
    ASSERT_TRUE(site.start());
    site.answer(TargetServer::Post, QStringLiteral("[ok]"));
    TRDataFile f = article(site);
    // Local conversion: no network, one character for one.
    f.datapost.transmod = 3;
    f.datapost.TransLang_s = QStringLiteral("zh-CN");
    f.datapost.TransLang_d = QStringLiteral("zh-TW");
    // The list is comma-delimited and matched without regard to case, so CONTENT names the content
    // field. title is listed but left to the title stage.
    f.datapost.TransParas = QStringLiteral(",title,CONTENT,");
    setValue(f, QStringLiteral("title"), QStringLiteral("发展"));
    setValue(f, QStringLiteral("content"), QStringLiteral("这是简体发展"));
    ASSERT_TRUE(PostArticle(f));
    const auto got = site.requests(TargetServer::Post);
    ASSERT_EQ(got.size(), 1);
    // The local conversion maps character for character, so the six characters stay six.
    EXPECT_EQ(got[0].field(QStringLiteral("content")), QStringLiteral("這是簡體發展"));
    EXPECT_EQ(got[0].field(QStringLiteral("title")), QStringLiteral("发展"))
        << "the title stage translates titles";
}

TEST_F(PublishTest, GbkTargetReceivesGbkBytesAndRefusesWhatGbkCannotHold)
{
    // This site reads requests in GBK, and the rule's code page 936 matches it.
    TargetServer site("GBK");
    ASSERT_TRUE(site.start());
    site.answer(TargetServer::Check, QStringLiteral("[no]"));
    site.answer(TargetServer::Post, QStringLiteral("[ok]"));
    TRDataFile f = article(site);
    f.datapost.codepage = 936;
    // The no-break space U+00A0 arrives as an ordinary space.
    setValue(f, QStringLiteral("content"), QStringLiteral("中文正文\u00a0内容"));
    ASSERT_TRUE(CheckDuplicate(f));
    ASSERT_TRUE(PostArticle(f));
    EXPECT_EQ(site.requests(TargetServer::Check).at(0).field(QStringLiteral("title")), f.title);
    const auto post = site.requests(TargetServer::Post).at(0);
    EXPECT_EQ(post.field(QStringLiteral("title")), f.title);
    EXPECT_EQ(post.field(QStringLiteral("content")), QStringLiteral("中文正文 内容"));
    // The raw body is checked for a fixed percent-encoded byte sequence, which tests the encoding
    // below the server's own decoding.
    EXPECT_TRUE(post.rawBody.contains("%D6%D0%CE%C4")) << post.rawBody.toStdString();

    struct Case {
        bool replies;
        int errflag;
        QString message;
    };
    const Case cases[] = {{false, 9, QStringLiteral("状态：发布参数编码转换失败")},
        {true, 10, QStringLiteral("发布参数编码转换失败")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies);
        TRDataFile g = article(site);
        g.datapost.codepage = 936;
        // U+1F600 can't be encoded in this code page, so the article is refused before anything is
        // sent: code 9 alone, or 10 with replies. The post count stays as it was.
        setValue(g, QStringLiteral("content"), QStringLiteral("表情 \U0001F600"));
        const auto before = site.requests(TargetServer::Post).size();
        ClearPanes(PaneGroup::All);
        EXPECT_FALSE(c.replies ? PostArticleWithReplies(g) : PostArticle(g));
        EXPECT_EQ(StoredCode(g.errflag), c.errflag);
        EXPECT_TRUE(infoText().contains(c.message));
        EXPECT_EQ(site.requests(TargetServer::Post).size(), before);
    }

    // The duplicate check only asks: its title goes with the code page's
    // substitute, and the post that follows is refused as above.
    TRDataFile h = article(site);
    h.datapost.codepage = 936;
    h.title = QStringLiteral("表情 \U0001F600");
    site.answer(TargetServer::Check, QStringLiteral("[no]"));
    // The check still passes: it sends the title with '?' in place of the character it can't
    // encode.
    ASSERT_TRUE(CheckDuplicate(h));
    EXPECT_EQ(
        site.requests(TargetServer::Check).back().field(QStringLiteral("title")), QStringLiteral("表情 ?"));
}

TEST_F(PublishTest, LengthRulesApplyAfterUbbAndLineBreaks)
{
    struct Case {
        const char* name;
        QString title;
        QString content;
        bool ubb;
        bool crlf;
        bool cut;
        bool ok;
        QString postedContent;
        QString message;
        int minimum = 1; // the title's and the body's
    };
    const QString html = QStringLiteral("<div class=\"article-body\"><b>abc</b></div>");
    // Guards the cases' premise: the UBB form fits the 12-character maximum set below, and the
    // HTML does not.
    const QString converted = ubb::Convert(html).trimmed();
    ASSERT_LE(converted.size(), 12);
    ASSERT_GT(html.size(), 12);
    // Worked lengths with a maximum of 12. A 16-character body is cut to its first 12 when iscut
    // is on. 0123\r\n4567\r\n8901 is 16 characters with its line breaks and 12 without, so it
    // passes only when they are removed. A title of blanks, or a body of blanks and an ideographic
    // space, is refused as empty.
    const Case cases[] = {
        {"ubb first, then the length", QStringLiteral("t"), html, true, true, false, true, converted,
            QString()},
        {"html too long without ubb", QStringLiteral("t"), html, false, true, false, false, QString(),
            QStringLiteral("错误：content的字数大于或小于发布设置")},
        {"cut to the maximum", QStringLiteral("t"), QStringLiteral("0123456789ABCDEF"), false, true, true,
            true, QStringLiteral("0123456789AB"), QString()},
        {"line breaks removed before counting", QStringLiteral("t"), QStringLiteral("0123\r\n4567\r\n8901"),
            false, false, false, true, QStringLiteral("012345678901"), QString()},
        {"line breaks kept count", QStringLiteral("t"), QStringLiteral("0123\r\n4567\r\n8901"), false, true,
            false, false, QString(), QStringLiteral("错误：content的字数大于或小于发布设置")},
        {"blank title", QStringLiteral("  "), QStringLiteral("body"), false, true, false, false, QString(),
            QStringLiteral("错误：title无内容")},
        {"blank body with cut", QStringLiteral("t"), QString(), false, true, true, false, QString(),
            QStringLiteral("错误：content无内容")},
        // A blank title or body is never published, even when no minimum is set.
        {"blank body, no minimum", QStringLiteral("t"), QStringLiteral(" \u3000 "), false, true, false, false,
            QString(), QStringLiteral("错误：content无内容"), 0},
        {"blank title, no minimum", QStringLiteral(" "), QStringLiteral("body"), false, true, true, false,
            QString(), QStringLiteral("错误：title无内容"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetServer site;
        ASSERT_TRUE(site.start());
        site.answer(TargetServer::Post, QStringLiteral("[ok]"));
        TRDataFile f = article(site);
        f.datapost.isubb = c.ubb;
        f.datapost.iscrlf = c.crlf;
        f.datapost.iscut = c.cut;
        // The title and body minimums come from the case; only the body has a maximum here.
        f.datapost.Len_t_s = c.minimum;
        f.datapost.Len_c_s = c.minimum;
        f.datapost.Len_c_l = 12;
        setValue(f, QStringLiteral("title"), c.title);
        setValue(f, QStringLiteral("content"), c.content);
        ClearPanes(PaneGroup::All);
        EXPECT_EQ(PostArticle(f), c.ok);
        const auto got = site.requests(TargetServer::Post);
        // A refused article sends no post request.
        EXPECT_EQ(got.size(), c.ok ? 1 : 0);
        if (c.ok && !got.isEmpty()) {
            EXPECT_EQ(got[0].field(QStringLiteral("content")), c.postedContent);
        }
        if (!c.message.isEmpty()) {
            EXPECT_TRUE(infoText().contains(c.message)) << infoText().toStdString();
        }
    }
}

// ------------------------------------------------------------- replies

TEST_F(PublishTest, PostWithRepliesJudgesTheAnswer)
{
    struct Case {
        const char* name;
        QString body;
        QString answer;
        bool ok;
        int replies;
        QString message;
    };
    // Here 1 is not success. With replies, the post must answer [ok], which ends without replying,
    // or a reply block holding an instruction such as tid=3. A block without its closing tag, or
    // with only separators inside, is no instruction. One piece leaves nothing to reply; three
    // pieces make two replies.
    const Case cases[] = {
        {"ok ends without replies", QStringLiteral("a#-0-#b"), QStringLiteral("[ok]"), true, 0,
            QStringLiteral("状态：文章发布完成")},
        {"one is not enough here", QStringLiteral("a#-0-#b"), QStringLiteral("1"), false, 0,
            QStringLiteral("错误：未返回标准回复代码，不能回复")},
        {"reply without instruction", QStringLiteral("a#-0-#b"), QStringLiteral("[REPLY] ;; [/reply]"), false,
            0, QStringLiteral("提示：返回信息无回复指令，不执行回复")},
        {"reply marker without closing", QStringLiteral("a#-0-#b"), QStringLiteral("[reply]tid=3"), false, 0,
            QStringLiteral("提示：返回信息无回复指令，不执行回复")},
        {"nothing to reply", QStringLiteral("a"), QStringLiteral("[reply]tid=3[/reply]"), true, 0,
            QStringLiteral("状态：本文无回复项")},
        {"replies sent", QStringLiteral("a#-0-#b#-0-#c"), QStringLiteral("[reply]tid=3[/reply]"), true, 2,
            QStringLiteral("状态：文章发布完成")},
        {"garbage", QStringLiteral("a#-0-#b"), QStringLiteral("Fatal error"), false, 0,
            QStringLiteral("错误：未返回标准回复代码，不能回复")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetServer site;
        ASSERT_TRUE(site.start());
        site.answer(TargetServer::Post, c.answer);
        site.setDefault(TargetServer::Reply, {QStringLiteral("[ok]"), {}, false, 200});
        TRDataFile f = article(site);
        f.datapost.isreply = true;
        setValue(f, QStringLiteral("content"), c.body);
        ClearPanes(PaneGroup::All);
        EXPECT_EQ(PostArticleWithReplies(f), c.ok);
        // Every failure here stores code 10.
        EXPECT_EQ(StoredCode(f.errflag), c.ok ? 0 : 10);
        EXPECT_EQ(site.requests(TargetServer::Reply).size(), c.replies);
        EXPECT_TRUE(infoText().contains(c.message)) << infoText().toStdString();
    }
}

TEST_F(PublishTest, ThreePieceBodyPostsFirstPieceAndRepliesInOrder)
{
    TargetServer site;
    ASSERT_TRUE(site.start());
    // The instruction's name=value pairs, split at ';' with a trailing ';' allowed, become fields
    // of every reply.
    site.answer(TargetServer::Post, QStringLiteral("posted [reply]tid=42;fid=7;[/reply]"));
    site.setDefault(TargetServer::Reply, {QStringLiteral("[ok]"), {}, false, 200});
    TRDataFile f = article(site);
    f.datapost.isreply = true;
    // iscrlf on keeps the line break inside the first piece.
    f.datapost.iscrlf = true;
    // '#-0-#' splits pieces. '#-^-#' inside a piece is removed without splitting, so the second
    // reply reads 第二段续.
    setValue(f, QStringLiteral("content"), QStringLiteral("第一段\r\n正文#-0-#第二段#-^-#续#-0-#第三段"));
    ASSERT_TRUE(PostArticleWithReplies(f));

    const auto post = site.requests(TargetServer::Post);
    ASSERT_EQ(post.size(), 1);
    EXPECT_EQ(post[0].field(QStringLiteral("content")), QStringLiteral("第一段\r\n正文"));
    // Only replies carry replyno, numbered from 1. The reply text takes the content field's place
    // rather than adding a second one.
    EXPECT_FALSE(post[0].has(QStringLiteral("replyno")));
    const auto replies = site.requests(TargetServer::Reply);
    ASSERT_EQ(replies.size(), 2);
    const QString texts[] = {QStringLiteral("第二段续"), QStringLiteral("第三段")};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(replies[i].field(QStringLiteral("replyno")), QString::number(i + 1));
        EXPECT_EQ(replies[i].count(QStringLiteral("replyno")), 1);
        EXPECT_EQ(replies[i].field(QStringLiteral("content")), texts[i]);
        EXPECT_EQ(replies[i].count(QStringLiteral("content")), 1);
        EXPECT_EQ(replies[i].field(QStringLiteral("tid")), QStringLiteral("42"));
        EXPECT_EQ(replies[i].field(QStringLiteral("fid")), QStringLiteral("7"));
        EXPECT_EQ(replies[i].field(QStringLiteral("title")), f.title);
    }
}

TEST_F(PublishTest, ReplyInstructionPiecesWithoutANameAreNotSent)
{
    TargetServer site;
    ASSERT_TRUE(site.start());
    // '=junk' and ' ' have no name and are dropped; tid and fid on either side of them still
    // arrive.
    site.answer(TargetServer::Post, QStringLiteral("[reply]tid=42;=junk; ;fid=7[/reply]"));
    site.setDefault(TargetServer::Reply, {QStringLiteral("[ok]"), {}, false, 200});
    TRDataFile f = article(site);
    f.datapost.isreply = true;
    setValue(f, QStringLiteral("content"), QStringLiteral("body#-0-#reply"));
    ASSERT_TRUE(PostArticleWithReplies(f));
    const auto replies = site.requests(TargetServer::Reply);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].field(QStringLiteral("tid")), QStringLiteral("42"));
    EXPECT_EQ(replies[0].field(QStringLiteral("fid")), QStringLiteral("7"));
    EXPECT_EQ(replies[0].field(QStringLiteral("content")), QStringLiteral("reply"));
    for (const auto& field : replies[0].fields)
        EXPECT_FALSE(field.first.trimmed().isEmpty()) << "a nameless field: " << field.second.toStdString();
    EXPECT_FALSE(replies[0].rawBody.contains("junk")) << replies[0].rawBody.toStdString();
}

TEST_F(PublishTest, ListedBodyTranslatesRepliesAndSaysSoEvenWithoutLanguages)
{
    struct Case {
        const char* name;
        QString source;
        QString reply;
    } cases[] = {
        {"languages set", QStringLiteral("zh-CN"), QStringLiteral("發展")},
        {"no source language", QString(), QStringLiteral("发展")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TargetServer site;
        ASSERT_TRUE(site.start());
        site.answer(TargetServer::Post, QStringLiteral("[reply]tid=1[/reply]"));
        site.setDefault(TargetServer::Reply, {QStringLiteral("[ok]"), {}, false, 200});
        TRDataFile f = article(site);
        f.datapost.isreply = true;
        // Local conversion: no network.
        f.datapost.transmod = 3;
        f.datapost.TransLang_s = c.source;
        f.datapost.TransLang_d = QStringLiteral("zh-TW");
        f.datapost.TransParas = QStringLiteral(",content,");
        setValue(f, QStringLiteral("content"), QStringLiteral("正文#-0-#发展"));
        ClearPanes(PaneGroup::All);
        ASSERT_TRUE(PostArticleWithReplies(f));
        const auto replies = site.requests(TargetServer::Reply);
        ASSERT_EQ(replies.size(), 1);
        EXPECT_EQ(replies[0].field(QStringLiteral("content")), c.reply);
        const QString analysis = Panes().text(Pane::codeview_fx);
        EXPECT_TRUE(analysis.contains(QStringLiteral(">>正文回复翻译结果："))) << analysis.toStdString();
    }
}

TEST_F(PublishTest, SeparateReplyFieldAndSkippedRepliesKeepTheirNumbers)
{
    TargetServer site;
    ASSERT_TRUE(site.start());
    site.answer(TargetServer::Post, QStringLiteral("[reply]tid=1[/reply]"));
    // Replies answered with 1 are taken as success.
    site.setDefault(TargetServer::Reply, {QStringLiteral("1"), {}, false, 200});
    TRDataFile f = article(site);
    f.datapost.isreply = true;
    // Replies come from the more parameter instead of the body. The body's separators are then
    // removed without splitting, giving bodytail, and more is not posted.
    f.datapost.replyfield = QStringLiteral("more");
    // The body minimum of 3 applies to reply pieces too.
    f.datapost.Len_c_s = 3;
    setValue(f, QStringLiteral("content"), QStringLiteral("body#-0-#tail"));
    f.postparas << TRpostpara{
        QStringLiteral("more"), QStringLiteral("x"), QStringLiteral("first#-0-#  #-0-#no#-0-#third")};
    ASSERT_TRUE(PostArticleWithReplies(f));

    const auto post = site.requests(TargetServer::Post).at(0);
    EXPECT_EQ(post.field(QStringLiteral("content")), QStringLiteral("bodytail"));
    EXPECT_FALSE(post.has(QStringLiteral("more")));
    const auto replies = site.requests(TargetServer::Reply);
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(replies[0].field(QStringLiteral("replyno")), QStringLiteral("1"));
    EXPECT_EQ(replies[0].field(QStringLiteral("content")), QStringLiteral("first"));
    // The blank piece is skipped without a number; "no" is too short and
    // keeps number 2.
    EXPECT_EQ(replies[1].field(QStringLiteral("replyno")), QStringLiteral("3"));
    EXPECT_EQ(replies[1].field(QStringLiteral("content")), QStringLiteral("third"));
    EXPECT_TRUE(infoText().contains(QStringLiteral("状态：第2次回复的正文字数大于或小于发布设置")));
}

TEST_F(PublishTest, FailedReplyOnlyWarnsButUnsendableReplyFails)
{
    {
        TargetServer site;
        ASSERT_TRUE(site.start());
        site.answer(TargetServer::Post, QStringLiteral("[reply]tid=1[/reply]"));
        // Answers are served in queue order. The first reply fails and the second succeeds; the
        // failure only warns, and the whole operation succeeds.
        site.answer(TargetServer::Reply, QStringLiteral("database error"));
        site.answer(TargetServer::Reply, QStringLiteral("[ok]"));
        TRDataFile f = article(site);
        f.datapost.isreply = true;
        setValue(f, QStringLiteral("content"), QStringLiteral("a#-0-#b#-0-#c"));
        EXPECT_TRUE(PostArticleWithReplies(f));
        EXPECT_EQ(site.requests(TargetServer::Reply).size(), 2);
        EXPECT_TRUE(infoText().contains(QStringLiteral("警告：未返回标准成功代码，回复失败")));

        // The same site serves a second article, whose answers are queued just before it posts.
        TRDataFile g = article(site);
        g.datapost.isreply = true;
        // With a success text set, a reply answer lacking it warns rather than fails.
        g.datapost.postokcode = QStringLiteral("Thanks");
        setValue(g, QStringLiteral("content"), QStringLiteral("a#-0-#b"));
        site.answer(TargetServer::Post, QStringLiteral("[reply]tid=1[/reply]"));
        site.answer(TargetServer::Reply, QStringLiteral("no"));
        ClearPanes(PaneGroup::All);
        EXPECT_TRUE(PostArticleWithReplies(g));
        EXPECT_TRUE(infoText().contains(QStringLiteral("警告：返回代码未包含成功特征码，回复失败")));
    }
    {
        // The reply address refuses connections: the article was posted,
        // but the operation fails.
        TargetServer site;
        ASSERT_TRUE(site.start());
        TargetServer closed;
        ASSERT_TRUE(closed.start());
        // The address is read while the server runs and is used after it stops.
        const QString deadReply = closed.url(TargetServer::Reply);
        closed.stop();
        site.answer(TargetServer::Post, QStringLiteral("[reply]tid=1[/reply]"));
        TRDataFile f = article(site);
        f.datapost.isreply = true;
        f.datapost.URLreply = deadReply;
        setValue(f, QStringLiteral("content"), QStringLiteral("a#-0-#b"));
        ClearPanes(PaneGroup::All);
        EXPECT_FALSE(PostArticleWithReplies(f));
        EXPECT_EQ(StoredCode(f.errflag), 10);
        EXPECT_TRUE(infoText().contains(QStringLiteral("提示：1.请确认回复接口文件已经正确上传")));
    }
}

TEST_F(PublishTest, ReplyAccountsFollowAccountmodAndTheList)
{
    struct Case {
        const char* name;
        QString userlist;
        bool accountmod;
        bool sameAsPost;
    };
    // A1=P1 differs from a1=p1 only in case. The comparison below lowercases both names, so
    // picking it doesn't count as another account.
    const Case cases[] = {
        {"single account", QStringLiteral("s1=p1"), false, true},
        {"accountmod keeps the post's", QStringLiteral("a1=p1\r\na2=p2\r\na3=p3"), true, true},
        {"another account", QStringLiteral("a1=p1\r\na2=p2"), false, false},
        {"another of several", QStringLiteral("a1=p1\r\nA1=P1\r\na2=p2\r\na3=p3"), false, false},
    };
    for (const Case& c : cases) {
        // Four seeds vary the random account choice, and each run stays repeatable.
        for (int seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            SeedRandom(static_cast<std::uint32_t>(seed));
            TargetServer site;
            ASSERT_TRUE(site.start());
            site.answer(TargetServer::Post, QStringLiteral("[reply]tid=1[/reply]"));
            site.setDefault(TargetServer::Reply, {QStringLiteral("[ok]"), {}, false, 200});
            TRDataFile f = article(site);
            f.datapost.isreply = true;
            f.datapost.accountmod = c.accountmod;
            f.datapost.puser = QStringLiteral("user");
            f.datapost.ppsw = QStringLiteral("pwd");
            f.datapost.userlist = c.userlist;
            setValue(f, QStringLiteral("content"), QStringLiteral("a#-0-#b#-0-#c"));
            ASSERT_TRUE(PostArticleWithReplies(f));
            const QString postUser = site.requests(TargetServer::Post).at(0).field(QStringLiteral("user"));
            ASSERT_FALSE(postUser.isEmpty());
            const auto replies = site.requests(TargetServer::Reply);
            ASSERT_EQ(replies.size(), 2);
            for (const auto& r : replies) {
                // Each reply carries exactly one user field.
                EXPECT_EQ(r.count(QStringLiteral("user")), 1);
                const QString user = r.field(QStringLiteral("user"));
                if (c.sameAsPost) {
                    EXPECT_EQ(user, postUser);
                } else {
                    EXPECT_NE(user.toLower(), postUser.toLower());
                }
                // The password travels with its user.
                EXPECT_EQ(r.field(QStringLiteral("pwd")).mid(1), user.mid(1));
            }
            // The pane masks passwords, so p1 never appears as a shown value.
            EXPECT_FALSE(Panes().text(Pane::codeview_post).contains(QStringLiteral("=p1")));
        }
    }
}

// --------------------------------------------------------------- cookies

TEST_F(PublishTest, CookiesClearedPerArticleUnlessSimulatedPost)
{
    for (const bool simulated : {false, true}) {
        SCOPED_TRACE(simulated);
        TargetServer site;
        ASSERT_TRUE(site.start());
        site.answer(TargetServer::Check, QStringLiteral("[no]"));
        site.answer(
            TargetServer::Post, {QStringLiteral("[reply]tid=1[/reply]"), "sid=9; Path=/", false, 200});
        site.answer(TargetServer::Reply, QStringLiteral("[ok]"));
        TRDataFile f = article(site);
        f.datapost.isreply = true;
        f.datapost.isloginpost = simulated;
        f.datapost.syncookies = true;
        f.datapost.postcookies = QStringLiteral("login=abc");
        setValue(f, QStringLiteral("content"), QStringLiteral("a#-0-#b"));
        ASSERT_TRUE(CheckDuplicate(f));
        ASSERT_TRUE(PostArticleWithReplies(f));
        const QString check = site.requests(TargetServer::Check).at(0).cookie;
        const QString post = site.requests(TargetServer::Post).at(0).cookie;
        const QString reply = site.requests(TargetServer::Reply).at(0).cookie;
        // Simulated mode: the rule's login cookie reaches the check and the post, and the session
        // cookie from the post's answer reaches the reply and is kept in the rule. Otherwise every
        // request goes without cookies, and the rule's own cookie is emptied.
        if (simulated) {
            EXPECT_TRUE(check.contains(QStringLiteral("login=abc")));
            EXPECT_TRUE(post.contains(QStringLiteral("login=abc")));
            EXPECT_TRUE(reply.contains(QStringLiteral("sid=9")));
            EXPECT_TRUE(f.datapost.postcookies.contains(QStringLiteral("sid=9")));
        } else {
            EXPECT_TRUE(check.isEmpty());
            EXPECT_TRUE(post.isEmpty());
            EXPECT_TRUE(reply.isEmpty());
            EXPECT_TRUE(f.datapost.postcookies.isEmpty());
        }
    }
}

// The rule's cookies belong to the site of its post address: a check or
// reply address on another host (the same server named "localhost") gets
// none of them.
TEST_F(PublishTest, SimulatedPostCookiesStayWithThePostSite)
{
    TargetServer site;
    ASSERT_TRUE(site.start());
    site.answer(TargetServer::Check, QStringLiteral("[no]"));
    site.answer(TargetServer::Post, {QStringLiteral("[reply]tid=1[/reply]"), "sid=9; Path=/", false, 200});
    site.answer(TargetServer::Reply, QStringLiteral("[ok]"));
    auto elsewhere
        = [](QString url) { return url.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")); };
    TRDataFile f = article(site);
    f.datapost.URLchk = elsewhere(f.datapost.URLchk);
    f.datapost.URLreply = elsewhere(f.datapost.URLreply);
    f.datapost.isreply = true;
    f.datapost.isloginpost = true;
    f.datapost.syncookies = true;
    f.datapost.postcookies = QStringLiteral("login=abc");
    setValue(f, QStringLiteral("content"), QStringLiteral("a#-0-#b"));
    ASSERT_TRUE(CheckDuplicate(f)) << infoText().toStdString();
    ASSERT_TRUE(PostArticleWithReplies(f)) << infoText().toStdString();
    EXPECT_TRUE(site.requests(TargetServer::Check).at(0).cookie.isEmpty());
    EXPECT_TRUE(site.requests(TargetServer::Post).at(0).cookie.contains(QStringLiteral("login=abc")));
    EXPECT_TRUE(site.requests(TargetServer::Reply).at(0).cookie.isEmpty());
    // The site's cookie is appended after the rule's, each followed by ';'.
    EXPECT_TRUE(f.datapost.postcookies.startsWith(QStringLiteral("login=abc;sid=9;")))
        << f.datapost.postcookies.toStdString();
}

// ---------------------------------------------------------------- faults

TEST_F(PublishTest, HungTargetIsEndedByTheWatchdogAndNotPublished)
{
    struct Case {
        bool replies;
        int errflag;
        QString message;
    };
    const Case cases[] = {{false, 9, QStringLiteral("错误：未接收到有效返回信息，请检查网络连接")},
        {true, 10, QStringLiteral("错误：发布过程出现异常，请检查网络连接")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies);
        TargetServer site;
        ASSERT_TRUE(site.start());
        // true holds the answer, so the post waits until the watchdog ends it.
        site.answer(TargetServer::Post, {QStringLiteral("[ok]"), {}, true, 200});
        TRDataFile f = article(site);
        bool fired = false;
        // The timer can fire during the blocking call only if the call processes events.
        // StopAllTransfers ends the transfer without counting as a user stop, as StopRequested
        // shows below.
        QTimer::singleShot(400, [&] {
            fired = true;
            StopAllTransfers();
        });
        ClearPanes(PaneGroup::All);
        EXPECT_FALSE(c.replies ? PostArticleWithReplies(f) : PostArticle(f));
        // Lets the held answer go, so the server isn't left waiting on it.
        site.releaseHangs();
        EXPECT_TRUE(fired);
        // Code 9 for a plain post and 10 with replies, and no completion line.
        EXPECT_EQ(StoredCode(f.errflag), c.errflag);
        EXPECT_FALSE(StopRequested());
        EXPECT_TRUE(infoText().contains(c.message)) << infoText().toStdString();
        EXPECT_FALSE(infoText().contains(QStringLiteral("状态：文章发布完成")));
    }
}

TEST_F(PublishTest, StopDuringPostIsNotReportedAsAnError)
{
    TargetServer site;
    ASSERT_TRUE(site.start());
    site.answer(TargetServer::Post, {QStringLiteral("[ok]"), {}, true, 200});
    TRDataFile f = article(site);
    // Unlike the watchdog, a user stop leaves errflag at 0 and writes no error line.
    QTimer::singleShot(300, [] { StopRequest() = true; });
    EXPECT_FALSE(PostArticle(f));
    site.releaseHangs();
    EXPECT_EQ(StoredCode(f.errflag), 0);
    EXPECT_TRUE(StopRequested());
    EXPECT_FALSE(infoText().contains(QStringLiteral("错误：")));
}

// "仅用于采集": with the box ticked the proxy serves collecting only, so posts
// and translation requests go direct; unticked, the proxy carries them too.
TEST_F(PublishTest, ProxyForCollectingOnlyKeepsPostsAndTranslationsDirect)
{
    // The proxy logs each request it carries. Counts of /post and /reply taken before each round
    // show whether that round used it.
    test::TestHttpProxy proxy(dir());
    ASSERT_TRUE(proxy.start()) << proxy.error().toStdString();
    TargetServer site;
    ASSERT_TRUE(site.start());
    site.setDefault(TargetServer::Post, {QStringLiteral("[ok]"), {}, false, 200});
    site.setDefault(TargetServer::Reply, {QStringLiteral("errorCode=0result=done"), {}, false, 200});
    TransferSettings settings = CurrentTransferSettings();
    settings.isproxy = static_cast<int>(ProxyMode::Http);
    settings.proxyURL = QStringLiteral("127.0.0.1");
    settings.proxyport = proxy.port();
    SetTransferSettings(settings);
    const TranslationSettings saved = CurrentTranslationSettings();
    TranslationSettings translation = saved;
    // Translation requests go to the site's reply address, whose default answer yields the text
    // done.
    translation.setYoudaoUrl(site.url(TargetServer::Reply)); // stands in for the service
    SetTranslationSettings(translation);
    for (const bool collectingOnly : {true, false}) {
        SCOPED_TRACE(collectingOnly);
        // true: the proxy serves collecting only. false: it carries posts and translations too.
        BaseSettings().proxyget = collectingOnly;
        const qsizetype posts = proxy.log().count(QStringLiteral("/post"));
        const qsizetype translations = proxy.log().count(QStringLiteral("/reply"));
        TRDataFile f = article(site);
        EXPECT_TRUE(PostArticle(f)) << infoText().toStdString();
        EXPECT_EQ(Translate(kTranslateYoudao, QStringLiteral("zh-CN"), QStringLiteral("en"),
                      QStringLiteral("文本"), 0, 65001),
            QStringLiteral("done"));
        EXPECT_EQ(proxy.log().count(QStringLiteral("/post")) > posts, !collectingOnly);
        EXPECT_EQ(proxy.log().count(QStringLiteral("/reply")) > translations, !collectingOnly);
    }
    // Translation settings are put back; each test's SetUp sets transfer settings anew.
    SetTranslationSettings(saved);
}

} // namespace
} // namespace qx
