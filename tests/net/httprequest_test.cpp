// The typed requests: what a rule puts into a request, and how a result
// names the reason a request gave no answer.

#include "net/httpclient.h"

#include "core/processwide.h"
#include "netfixture.h"
#include "support/proxyservers.h"

#include <QFile>
#include <QUrl>
#include <functional>

namespace qx::test {
namespace {

class HttpRequestTest : public NetTest {
protected:
    // Builds a request holding only an address, with every other field left at its default.
    HttpRequest plain(const QString& address)
    {
        HttpRequest r;
        r.address = address;
        return r;
    }
    // Builds an address on /post-to, which answers 307 to target, percent-encoded into the u
    // parameter.
    QString postTo(const QString& target)
    {
        return httpUrl(QStringLiteral("/post-to?u=")) + QString::fromLatin1(QUrl::toPercentEncoding(target));
    }
};

TEST_F(HttpRequestTest, ResultNamesWhyThereIsNoAnswer)
{
    // FreeLocalPort gives a port where nothing listens, so the connection fails before any status
    // arrives.
    const QString deadPort = QStringLiteral("http://127.0.0.1:%1/page").arg(FreeLocalPort());
    // status keeps the last HTTP status seen even when the result fails: 307 for the refused
    // redirect, 200 for the oversized and the cut reply, and 0 when no answer came. message must
    // be empty exactly on success and on a stop, and text exactly when the result failed.
    struct Case {
        const char* name;
        QString address;
        bool post;
        std::function<void()> before;
        HttpError error;
        int status;
    } cases[] = {
        {"page", httpUrl(QStringLiteral("/page")), false, {}, HttpError::None, 200},
        {"error status with a body", httpUrl(QStringLiteral("/notfound")), false, {}, HttpError::None, 404},
        {"empty 200 to a post", httpUrl(QStringLiteral("/empty")), true, {}, HttpError::NoContent, 200},
        {"post redirected to another host", postTo(otherHostUrl(QStringLiteral("/echo"))), true, {},
            HttpError::Refused, 307},
        {"reply over the limit", httpUrl(QStringLiteral("/huge")), false,
            [] {
                TransferSettings s = CurrentTransferSettings();
                s.maxReplyBytes = 1024 * 1024;
                SetTransferSettings(s);
            },
            HttpError::TooLarge, 200},
        {"connection cut", httpUrl(QStringLiteral("/reset")), false, {}, HttpError::Transport, 200},
        {"nobody listening", deadPort, false, {}, HttpError::Transport, 0},
        {"stop requested", httpUrl(QStringLiteral("/page")), false, [] { StopRequest() = true; },
            HttpError::Stopped, 0},
    };
    // Settings and the stop flag are restored before each case because two cases change them.
    const TransferSettings saved = CurrentTransferSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTransferSettings(saved);
        StopRequest() = false;
        if (c.before)
            c.before();
        HttpRequest rq = plain(c.address);
        rq.body = QStringLiteral("a=1");
        const HttpResult r = c.post ? PostForm(rq) : FetchPage(rq);
        EXPECT_EQ(r.error, c.error) << r.message.toStdString();
        EXPECT_EQ(r.ok(), c.error == HttpError::None);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.message.isEmpty(), c.error == HttpError::None || c.error == HttpError::Stopped)
            << r.message.toStdString();
        EXPECT_EQ(r.text.isEmpty(), !r.ok());
    }
}

TEST_F(HttpRequestTest, DownloadOutcomeNamesWhyNoFileWasKept)
{
    struct Case {
        const char* path;
        qint64 maxDownload;
        bool refuseName;
        DownloadResult result;
        HttpError error;
        // Only the 404 case keeps got.bin._tmp. refuseName installs a check that returns an empty
        // string, which must make the download fail with LocalFile. /toftp ends as DownRedirectFtp
        // with no error and gives the ftp target in out.address.
        bool tmpKept; // an answered failure keeps its temporary file for the next attempt
    } cases[] = {
        {"/image", 0, false, DownSaved, HttpError::None, false},
        {"/notfound", 0, false, DownFailed, HttpError::Status, true},
        {"/huge", 1024 * 1024, false, DownFailed, HttpError::TooLarge, false},
        {"/image", 0, true, DownFailed, HttpError::LocalFile, false},
        {"/toftp", 0, false, DownRedirectFtp, HttpError::None, false},
    };
    const TransferSettings saved = CurrentTransferSettings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TransferSettings s = saved;
        s.maxDownloadBytes = c.maxDownload;
        SetTransferSettings(s);
        DownloadRequest rq;
        rq.http = plain(httpUrl(QString::fromLatin1(c.path)));
        rq.folder = dir();
        rq.fileName = QStringLiteral("got.bin");
        if (c.refuseName)
            rq.check = [](const QString&, const QByteArray&) { return QString(); };
        const DownloadOutcome out = DownloadFile(rq);
        EXPECT_EQ(out.result, c.result) << out.message.toStdString();
        EXPECT_EQ(out.error, c.error);
        EXPECT_EQ(QFile::exists(dir() + QStringLiteral("got.bin")), c.result == DownSaved);
        EXPECT_EQ(QFile::exists(dir() + QStringLiteral("got.bin._tmp")), c.tmpKept);
        if (c.result == DownRedirectFtp) {
            EXPECT_EQ(out.address, QStringLiteral("ftp://127.0.0.1/f.zip"));
        }
        // Both files are removed so each case starts with an empty folder.
        QFile::remove(dir() + QStringLiteral("got.bin"));
        QFile::remove(dir() + QStringLiteral("got.bin._tmp"));
    }
}

// A collection rule's request carries its cookie text to its own sites only
// and brings the site's new cookies back when the rule keeps them up to date.
TEST_F(HttpRequestTest, CollectionRuleRequestKeepsCookiesWithItsSites)
{
    // fromRule carries the rule's lgcookies to the Urllist host. syncookies decides whether the
    // reply's sid=abc joins the result's cookies. The other host receives no cookie and its sid is
    // never taken. The rule's own a=1 stays in the result's cookies in every case.
    TRDataCj rule;
    rule.Urllist = httpUrl(QStringLiteral("/list"));
    rule.lgcookies = QStringLiteral("a=1");
    struct Case {
        QString address;
        bool sync;
        const char* sent;
        bool taken;
    } cases[] = {
        {httpUrl(QStringLiteral("/setcookie")), true, "got[a=1]", true},
        {httpUrl(QStringLiteral("/setcookie")), false, "got[a=1]", false},
        {otherHostUrl(QStringLiteral("/setcookie")), true, "got[]", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString() + (c.sync ? " sync" : ""));
        rule.syncookies = c.sync;
        const HttpResult r = FetchAddress(HttpRequest::fromRule(rule, c.address));
        ASSERT_TRUE(r.ok()) << r.message.toStdString();
        EXPECT_EQ(r.text, QString::fromLatin1(c.sent));
        EXPECT_EQ(r.cookies.contains(QStringLiteral("sid=abc")), c.taken) << r.cookies.toStdString();
        EXPECT_TRUE(r.cookies.contains(QStringLiteral("a=1")));
    }
}

// A publishing rule's posts bypass the proxy when the base settings keep it
// for collecting only: here the proxy is a port where nothing listens.
TEST_F(HttpRequestTest, PublishingRuleRequestGoesDirectWhenTheProxyIsForCollecting)
{
    // The proxy points at a free port where nothing listens, so any post routed through it fails.
    // With proxyget set, the post must go direct and reach /echo; with it unset, it must take the
    // proxy and fail.
    TransferSettings s = CurrentTransferSettings();
    s.isproxy = static_cast<int>(ProxyMode::Http);
    s.proxyURL = QStringLiteral("127.0.0.1");
    s.proxyport = FreeLocalPort();
    SetTransferSettings(s);
    TRDataPost rule;
    rule.URLpost = httpUrl(QStringLiteral("/echo"));
    for (const bool collectingOnly : {true, false}) {
        SCOPED_TRACE(collectingOnly);
        BaseSettings().proxyget = collectingOnly;
        HttpRequest rq = HttpRequest::fromRule(rule, rule.URLpost);
        // Turns the CRLF lines into a form body; the echo shows it as a=1&b=2.
        rq.body = FormBodyOfLines(QStringLiteral("a=1\r\nb=2"));
        const HttpResult r = PostForm(rq);
        EXPECT_EQ(r.ok(), collectingOnly) << r.message.toStdString();
        if (collectingOnly) {
            EXPECT_TRUE(r.text.contains(QStringLiteral("body[a=1&b=2]"))) << r.text.toStdString();
        }
    }
}

} // namespace
} // namespace qx::test
