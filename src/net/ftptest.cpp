/*
 * Tests an FTP login with a rule's settings on a plain blocking curl easy handle. It builds the
 * folder address, applies passive or active mode, TLS, time-outs and only the proxy the settings
 * name, then asks for a name-only listing of that folder. Listing collects the reply bytes and
 * lets the caller's atomic flag abort the transfer from the progress callback. The curl result
 * becomes either the list of non-empty names or one user message, so a refused login, an
 * unreachable folder, a cancel, a time-out and TLS failures each read differently.
 */
#include "net/ftptest.h"

#include "net/curlclient.h"

#include <QUrl>

#include <curl/curl.h>

#include <algorithm>

namespace qx {
namespace {

// Write and progress target for the listing; cancel may be null, and then the transfer only ends
// by itself.
struct Listing {
    QByteArray data;
    const std::atomic<bool>* cancel = nullptr;
    // Stops storing once 1 MiB (1 << 20 bytes) is held, but still reports the whole chunk as
    // taken, so curl does not fail the listing with a write error; a chunk that starts below the
    // cap is appended whole, so the data can end a little past it.
    static size_t onWrite(char* ptr, size_t size, size_t n, void* user)
    {
        auto* self = static_cast<Listing*>(user);
        // A listing larger than this is not something a test needs to show.
        if (self->data.size() < 1 << 20)
            self->data.append(ptr, static_cast<qsizetype>(size * n));
        return size * n;
    }
    // A non-zero return makes curl end with CURLE_ABORTED_BY_CALLBACK, which TestFtpLogin turns
    // into the cancelled message.
    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        const auto* self = static_cast<Listing*>(user);
        return self->cancel && self->cancel->load() ? 1 : 0;
    }
};

// Forward slashes, one leading and one trailing slash: "up\files" becomes "/up/files/", and an
// empty or blank path becomes "/".
QString folderOf(const QString& path)
{
    QString p = path.trimmed();
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    if (!p.endsWith(QLatin1Char('/')))
        p.append(QLatin1Char('/'));
    return p;
}

} // namespace

FtpTestResult TestFtpLogin(const FtpWorkerSettings& cfg, const std::atomic<bool>* cancel)
{
    FtpTestResult out;
    // A blank host fails before any curl handle is made.
    if (cfg.Host.trimmed().isEmpty()) {
        out.error = QStringLiteral("请填写FTP服务器地址");
        return out;
    }
    EnsureCurlGlobal();
    CURL* e = curl_easy_init();
    if (!e) {
        out.error = QStringLiteral("FTP连接失败");
        return out;
    }
    // The folder is percent-encoded segment by segment so that a name with
    // spaces or "#" stays one path.
    QByteArray path;
    // Empty segments are skipped, so doubled slashes vanish: a folder "a b//#x" gives
    // "/a%20b/%23x".
    for (const QString& segment : folderOf(cfg.FTPpath).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        path += '/' + QUrl::toPercentEncoding(segment);
    const QByteArray url
        = "ftp://" + cfg.Host.trimmed().toUtf8() + ':' + QByteArray::number(cfg.Port) + path + '/';
    const QByteArray user = cfg.Username.toUtf8();
    const QByteArray password = cfg.Password.toUtf8();
    // Read time-out in milliseconds with a one-second floor (500 becomes 1000): the connect gets
    // this much, the whole test twice as much, and each server reply ms / 1000 whole seconds, at
    // least 1.
    const long ms = std::max(1000, cfg.ReadTimeout);
    Listing listing;
    listing.cancel = cancel;
    curl_easy_setopt(e, CURLOPT_URL, url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(e, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(e, CURLOPT_PASSWORD, password.constData());
    // A null port keeps passive mode; "-" asks curl for active mode on the default local address.
    curl_easy_setopt(e, CURLOPT_FTPPORT, cfg.Passive ? nullptr : "-");
    // A name-only listing, one name per line, which the CURLE_OK branch splits on newlines.
    curl_easy_setopt(e, CURLOPT_DIRLISTONLY, 1L);
    ApplyFtpTls(e, cfg.tls, cfg.acceptInvalidCerts, cfg.caFile);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, ms * 2);
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, ms / 1000));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Listing::onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &listing);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Listing::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &listing);
    // Progress callbacks are off by default; without this onProgress never runs and the cancel
    // flag is never seen.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    // Never a proxy the settings did not name.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    QByteArray proxy;
    QByteArray proxyUser;
    QByteArray proxyPassword;
    // Mode 1 is an HTTP proxy reached through a CONNECT tunnel, mode 2 SOCKS5 with the host
    // resolved by the proxy (socks5h); any other value leaves no proxy at all.
    if (cfg.isproxy == 1 || cfg.isproxy == 2) {
        proxy = (cfg.isproxy == 1 ? "http://" : "socks5h://") + cfg.proxyurl.trimmed().toUtf8() + ':'
            + QByteArray::number(cfg.proxyport);
        curl_easy_setopt(e, CURLOPT_PROXY, proxy.constData());
        if (cfg.isproxy == 1)
            curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
        // Proxy credentials are sent only when a user name is given; a password alone is dropped.
        if (!cfg.proxyuser.trimmed().isEmpty()) {
            proxyUser = cfg.proxyuser.toUtf8();
            proxyPassword = cfg.proxypwd.toUtf8();
            curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
    }
    // Blocks until the listing ends, fails, times out or is cancelled; the handle is freed at
    // once, so no connection outlives a test.
    const CURLcode rc = curl_easy_perform(e);
    curl_easy_cleanup(e);
    switch (rc) {
    case CURLE_OK:
        out.ok = true;
        // Trimming removes the CR of CRLF line ends, and blank lines are skipped.
        for (const QByteArray& line : listing.data.split('\n')) {
            const QString name = QString::fromUtf8(line).trimmed();
            if (!name.isEmpty())
                out.entries << name;
        }
        break;
    case CURLE_LOGIN_DENIED:
        out.error = QStringLiteral("FTP登录失败，请检查用户名和密码");
        break;
    // These codes come after a successful login, so the folder rather than the account is at
    // fault.
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
        out.error = QStringLiteral("已登录，但无法打开FTP文件上传路径");
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        out.error = QStringLiteral("已取消");
        break;
    case CURLE_OPERATION_TIMEDOUT:
        out.error = QStringLiteral("FTP连接超时");
        break;
    case CURLE_USE_SSL_FAILED:
        out.error = QStringLiteral("FTP服务器不支持TLS加密连接");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        out.error = QStringLiteral("FTP服务器的证书未通过验证");
        break;
    default:
        out.error = QStringLiteral("FTP连接失败：") + QString::fromUtf8(curl_easy_strerror(rc));
        break;
    }
    return out;
}

} // namespace qx
