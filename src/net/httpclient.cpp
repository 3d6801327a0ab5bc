/*
 * Fetches pages, posts forms and downloads files over HTTP(S) with libcurl, through a TJclhttp
 * client that follows redirects itself, one hop at a time. The public functions build an
 * HttpRequest, either from a rule or from positional arguments. pageRequest or downloadRequest
 * turns it into a TJclhttp::Request, and run drives one curl easy handle per hop. On each hop
 * headerCallback and headersComplete decide whether the body is kept, and writeCallback stores it
 * in memory or in a file within the size limits. Pages are unpacked and decoded after the
 * transfer. Downloads land in a "._tmp" file that StoreDownloadedFile moves under the final name,
 * and every request is bracketed by BeginTransfer and EndTransfer.
 */
#include "net/httpclient.h"

#include "text/codepages.h"
#include "text/contenttypes.h"
#include "text/filenames.h"
#include "text/files.h"
#include "text/pagedecode.h"
#include "text/urlcoding.h"
#include "text/urls.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>

namespace qx {

namespace {

// Returns the value of the first line whose name matches case-insensitively, trimmed, which also
// drops the "\r" left by splitting on "\n". A missing header and an empty one both give an empty
// array, and repeated headers yield only the first.
QByteArray headerValue(const QByteArray& block, const QByteArray& name)
{
    const QList<QByteArray> lines = block.split('\n');
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

bool startsWithNoCase(const QString& text, const char* prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

// A redirect a form post may follow: same host, and never from https down
// to http (the body carries passwords and keys).
bool sameHostNoDowngrade(const QString& from, const QString& to)
{
    if (startsWithNoCase(from, "https://") && !startsWithNoCase(to, "https://"))
        return false;
    return HostOfAddress(from) == HostOfAddress(to) && !HostOfAddress(to).isEmpty();
}

QString curlMessage(CURLcode code)
{
    return QString::fromUtf8(curl_easy_strerror(code));
}

// Header bytes as text for the naming rule. Servers put file names in raw
// UTF-8 or in the site's own code page; the bytes are read in UTF-8 when they
// are valid UTF-8, else in the rule's code page, else the system code page,
// else as detected. Latin-1 keeps every byte when nothing fits.
QString headerTextForNames(const QByteArray& block, int codePage)
{
    // A block of pure ASCII reads the same in every candidate code page, so it goes straight to
    // UTF-8.
    bool ascii = true;
    for (const char ch : block) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii || BytesValidIn(block, 65001))
        return QString::fromUtf8(block);
    // A rule page of 0 or UTF-8 (65001) falls back to the system code page, or to detection when
    // the system page is UTF-8 too. Example: rule page 0 on a system using 936 converts with 936.
    int cp = codePage;
    if (cp == 0 || cp == 65001)
        cp = SystemCodePage() != 65001 ? SystemCodePage() : DetectCodePage(block);
    bool ok = false;
    // When detection also gives 0 or 65001, or the conversion reports bad bytes, Latin-1 is used,
    // so no byte is lost.
    if (cp != 0 && cp != 65001) {
        const QString text = BytesToText(block, cp, &ok);
        if (ok)
            return text;
    }
    return QString::fromLatin1(block);
}

// What decides which kept connections a request may use: the route (proxy
// or direct), the TLS checks, the cookie binding and the redirect rule.
// Requests that differ in any of them never share a connection.
QByteArray poolKey(const TJclhttp::Request& rq, const TransferSettings& s)
{
    // Proxy credentials and the bypass list are part of the key, so changing any of them leaves
    // connections made under the old values unused.
    QStringList parts;
    if (rq.useProxy && s.isproxy != static_cast<int>(ProxyMode::None)) {
        parts << QString::number(s.isproxy) << s.proxyURL.trimmed() << QString::number(s.proxyport)
              << s.proxyuser << s.proxypwd << s.noProxy;
        // In system mode the current system proxy address is added, so a change on the system side
        // also separates the pools.
        if (s.isproxy == static_cast<int>(ProxyMode::System))
            parts << SystemProxyAddress();
    } else {
        parts << QStringLiteral("direct");
    }
    // Certificates go unchecked only when both the request and the settings allow it. The
    // trust-store file is part of the key either way.
    const bool verify = !(rq.allowInvalidCerts && s.acceptInvalidCerts);
    parts << (verify ? QStringLiteral("verify") : QStringLiteral("any-cert")) << s.caFile;
    // A jar's sites take precedence over the request's own cookieSites, and an unbound set is
    // keyed as "per-address".
    const CookieSites& sites = rq.jar != nullptr ? rq.jar->sites() : rq.cookieSites;
    parts << (sites.bound() ? sites.sites().join(QLatin1Char(',')) : QStringLiteral("per-address"));
    parts << (rq.strictRedirects ? QStringLiteral("strict") : QStringLiteral("follow"));
    // The 0x1F control character separates the parts, so a comma or colon inside a proxy address
    // or site list stays within its own field.
    return parts.join(QChar(0x1F)).toUtf8();
}

} // namespace

// curl calls this once for each header line of each response in the hop. Any return other than `n`
// makes curl end the transfer with CURLE_WRITE_ERROR, which is how a cancel or a headersComplete
// veto stops it.
size_t TJclhttp::headerCallback(char* data, size_t size, size_t count, void* self)
{
    auto* c = static_cast<TJclhttp*>(self);
    const size_t n = size * count;
    const QByteArray line(data, static_cast<qsizetype>(n));
    // Header traffic counts as activity even when the cancel check below then stops the transfer.
    TouchTransfer();
    if (c->closed() || TransferCancelled())
        return 0;
    // A status line begins a new response, so headers and cookies of an earlier one, such as a 100
    // Continue, are dropped. Example: "HTTP/1.1 302 Found" gives 302, and a status line with no
    // second field gives 0.
    if (line.startsWith("HTTP/")) {
        c->m_headerBlock.clear();
        c->m_setCookies.clear();
        const QList<QByteArray> parts = line.simplified().split(' ');
        c->m_hopStatus = parts.size() > 1 ? parts[1].toLong() : 0;
    }
    c->m_headerBlock += line;
    const qsizetype colon = line.indexOf(':');
    // Set-Cookie lines are gathered separately because headerValue returns only the first of
    // repeated headers.
    if (colon > 0 && line.left(colon).trimmed().compare("set-cookie", Qt::CaseInsensitive) == 0)
        c->m_setCookies.append(line.mid(colon + 1).trimmed());
    // A blank line ends a response's header block, which is the point where the hop is judged.
    if (line == "\r\n" || line == "\n") {
        // 1xx interim replies carry nothing for us.
        if (c->m_hopStatus >= 100 && c->m_hopStatus < 200)
            return n;
        // Returning 0 is how a false from headersComplete stops the transfer. The flags it set
        // tell run and the callers why.
        return c->headersComplete() ? n : 0;
    }
    return n;
}

// Runs once per final (non-1xx) header block of a hop and copies status, Location and length into
// the reply. Returning false stops the transfer after setting reply.cancelled or a flag the caller
// reads (RedirectFtp, Fileissame).
bool TJclhttp::headersComplete()
{
    const Request& rq = *m_request;
    Reply& reply = *m_reply;
    HeadersText = QString::fromLatin1(m_headerBlock);
    reply.status = m_hopStatus;
    m_hopLocation = headerValue(m_headerBlock, "location");
    reply.location = QString::fromLatin1(m_hopLocation);
    m_hopIsRedirect = m_hopStatus >= 300 && m_hopStatus < 400 && !m_hopLocation.isEmpty();
    bool lengthOk = false;
    // A missing or non-numeric Content-Length becomes -1, so writeCallback reports progress by
    // counting chunks instead.
    m_contentLength = headerValue(m_headerBlock, "content-length").toLongLong(&lengthOk);
    if (!lengthOk)
        m_contentLength = -1;
    // Cookies are stored against the host of the current hop, so each redirect step's cookies
    // belong to the host that sent them.
    if (rq.acceptCookies && rq.jar != nullptr) {
        const QString host = HostOfAddress(m_hopUrl);
        for (const QByteArray& sc : std::as_const(m_setCookies))
            rq.jar->takeSetCookie(sc, host);
    }

    ReportProgress(0);
    ReportStatus(QStringLiteral("正在接收数据"));
    if (rq.nameOnHeaders || rq.headersOnly) {
        if (startsWithNoCase(reply.location, "ftp://")) {
            RedirectFtp = true;
            reply.cancelled = true;
            return false;
        }
    }
    if (rq.nameOnHeaders) {
        // With a 416 there is nothing to fetch. The cancel stops the transfer, and downloadRequest
        // then reports a status failure.
        if (m_hopStatus == 416) {
            reply.cancelled = true;
            return false;
        }
        // Naming applies only to the final response and only when a name was asked. NameByType may
        // return an empty name (type 2 with no server name), and that skips the same-name check.
        if (!m_hopIsRedirect && !Filename.isEmpty()) {
            const QString serverName
                = FileNameFromResponse(headerTextForNames(m_headerBlock, rq.codePage), m_hopUrl);
            Filename = NameByType(Nametype, Filename, serverName, HeadersText);
            // Same-name mode 1 with the file already present stops before any body byte is
            // written, and downloadRequest reports DownSkipped.
            if (Samemod == 1 && !Filename.isEmpty() && QFileInfo::exists(Filepath + Filename)) {
                Fileissame = true;
                reply.cancelled = true;
                return false;
            }
        }
    }
    // A redirect's body is read and dropped by writeCallback. run then follows the Location.
    if (m_hopIsRedirect) {
        m_takeBody = false;
        return true;
    }
    reply.finalHeaders = true;
    // The onFinalHeaders hook may veto the reply, which then ends as cancelled.
    if (onFinalHeaders && !onFinalHeaders(*this, reply)) {
        reply.cancelled = true;
        return false;
    }
    // Headers-only requests end here, so the reply carries status and headers but no body.
    if (rq.headersOnly) {
        reply.cancelled = true;
        return false;
    }
    m_takeBody = true;
    if (rq.file == nullptr && m_contentLength > 0) {
        // One allocation of the announced size instead of a chain of growing
        // copies; a header that overstates the size reserves no more than the
        // reply limit (and never more than a few megabytes).
        constexpr qint64 kMaxReserve = 8LL * 1024 * 1024;
        // Example: Content-Length of 50 MB with no reply limit reserves 8 MB. With a 1 MB limit it
        // reserves 1 MB. Downloads to a file reserve nothing.
        qint64 reserve = std::min(m_contentLength, kMaxReserve);
        const qint64 limit = CurrentTransferSettings().maxReplyBytes;
        if (limit > 0)
            reserve = std::min(reserve, limit);
        reply.body.reserve(static_cast<qsizetype>(reserve));
    }
    return true;
}

// Receives body chunks, already unpacked when curl decodes content. Returning anything other than
// `n` aborts the transfer, which is how cancels, limits and short writes stop it.
size_t TJclhttp::writeCallback(char* data, size_t size, size_t count, void* self)
{
    auto* c = static_cast<TJclhttp*>(self);
    const size_t n = size * count;
    if (c->closed() || TransferCancelled()) {
        c->cancelling();
        return 0;
    }
    TouchTransfer();
    // Bodies of redirects are accepted and thrown away, so curl completes the hop normally.
    if (!c->m_takeBody)
        return n;
    if (c->m_request->file != nullptr) {
        // Counted after curl unpacked the body: a small packed reply must
        // not fill the disk.
        const qint64 limit = CurrentTransferSettings().maxDownloadBytes;
        // The limit is checked before writing, so a chunk that would cross it is not written at
        // all. Example: limit 1000 with 900 written and a 200-byte chunk sets overLimit and keeps
        // the file at 900.
        if (limit > 0 && c->m_bodyBytes + static_cast<qint64>(n) > limit) {
            c->m_reply->overLimit = true;
            return 0;
        }
        // A short write, such as on a full disk, aborts the transfer instead of leaving a gap in
        // the file.
        if (c->m_request->file->write(data, static_cast<qint64>(n)) != static_cast<qint64>(n))
            return 0;
    } else {
        const qint64 limit = CurrentTransferSettings().maxReplyBytes;
        if (limit > 0 && c->m_bodyBytes + static_cast<qint64>(n) > limit) {
            c->m_reply->overLimit = true;
            return 0;
        }
        c->m_reply->body.append(data, static_cast<qsizetype>(n));
    }
    c->m_bodyBytes += static_cast<qint64>(n);
    // With a usable length the percentage is exact: 30000 of 120000 bytes gives 25. Otherwise the
    // value rises by one per chunk and wraps from 100 back to 0, as a sign of activity.
    int progress = c->m_lastProgress + 1;
    if (c->m_contentLength > 0 && c->m_bodyBytes <= c->m_contentLength)
        progress = static_cast<int>(c->m_bodyBytes * 100 / c->m_contentLength);
    if (progress != c->m_lastProgress) {
        c->m_lastProgress = progress % 101;
        ReportProgress(c->m_lastProgress);
    }
    return n;
}

// Fine-grained connection states are shown only for requests that ask for them. Other requests get
// generic texts from run and the callbacks.
void TJclhttp::state(const char* text) const
{
    if (m_request != nullptr && m_request->stateTexts)
        ReportStatus(QString::fromUtf8(text));
}

// The cancel text appears only once however many callbacks see the cancel, because m_cancelShown
// stays set.
void TJclhttp::cancelling()
{
    if (!m_cancelShown) {
        m_cancelShown = true;
        state("正在取消连接");
    }
}

// Connected (through any proxy tunnel): the request goes out now.
int TJclhttp::requestSending(void* self, char*, char*, int, int)
{
    // Set as CURLOPT_PREREQFUNCTION, this runs after the connection and any proxy tunnel are up
    // and before the request is sent. m_requestSent lets progressCallback show the waiting state
    // once the request is out.
    auto* c = static_cast<TJclhttp*>(self);
    ReportProgress(0);
    if (c->m_request->stateTexts)
        c->state("连接成功");
    else
        ReportStatus(QStringLiteral("正在发送数据"));
    c->m_requestSent = true;
    c->m_waitingShown = false;
    return CURL_PREREQFUNC_OK;
}

// A socket is made once the name has been resolved; the connection goes
// to the server, or first to the proxy.
int TJclhttp::socketOpened(void* self, curl_socket_t, curlsocktype purpose)
{
    // Only the main connection socket (CURLSOCKTYPE_IPCXN) reports. CURL_SOCKOPT_OK leaves the
    // socket as curl made it.
    auto* c = static_cast<TJclhttp*>(self);
    if (purpose == CURLSOCKTYPE_IPCXN) {
        c->state("解析域名完成");
        if (c->m_viaProxy)
            c->state("等待代理连接");
    }
    return CURL_SOCKOPT_OK;
}

// curl calls this periodically, even while idle. A nonzero return aborts with
// CURLE_ABORTED_BY_CALLBACK. Only the upload figures are used, because writeCallback reports
// download progress.
int TJclhttp::progressCallback(void* self, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow)
{
    auto* c = static_cast<TJclhttp*>(self);
    if (c->closed() || TransferCancelled()) {
        c->cancelling();
        return 1;
    }
    // The request is out (its body too): the reply is awaited.
    if (c->m_requestSent && !c->m_waitingShown && c->m_hopStatus == 0 && (ulTotal <= 0 || ulNow >= ulTotal)) {
        c->m_waitingShown = true;
        c->state("等待响应");
    }
    // Only upload bytes that were actually sent count as activity; idle calls touch nothing.
    if (ulNow > 0) {
        TouchTransfer();
        if (ulTotal > 0)
            ReportProgress(static_cast<int>(ulNow * 100 / ulTotal));
    }
    return 0;
}

// Runs one request through up to maxRedirects + 1 hops on the pooled easy handle. m_request and
// m_reply point at the caller's request and this local reply only while the call lasts, so the
// static callbacks can reach them.
TJclhttp::Reply TJclhttp::run(const Request& rq)
{
    Reply reply;
    m_request = &rq;
    m_reply = &reply;
    const TransferSettings& s = CurrentTransferSettings();
    QString url = rq.url;
    bool post = rq.post;
    CURL* e = easy();
    // Without an easy handle nothing is attempted, and the reply reports CURLE_FAILED_INIT.
    if (e == nullptr) {
        reply.code = CURLE_FAILED_INIT;
        reply.error = curlMessage(reply.code);
        return reply;
    }
    // Redirects are followed here rather than by curl so that cookies go only
    // to their own site, the naming rule sees every reply, and a Location to
    // ftp:// can be handed back to the caller.
    usePool(poolKey(rq, s));
    // One time budget covers all hops, and a request budget of 0 or more can only shorten it.
    // Example: a 120 s setting with budgetMs 30000 gives 30 s. Each hop gets what is left through
    // ApplyTimeouts.
    QElapsedTimer clock;
    clock.start();
    const qint64 settingMs = qint64(s.totalTimeoutSeconds()) * 1000;
    const qint64 totalMs = rq.budgetMs >= 0 ? std::min(settingMs, rq.budgetMs) : settingMs;
    // The "Cookie:" line of a download is text for one host: the first one,
    // and only when it is in the rule's sites.
    const QString firstHost = HostOfAddress(
        rq.forceTls && startsWithNoCase(url, "http://") ? QStringLiteral("https://") + url.mid(7) : url);
    // A fixed cookie line may be sent when no sites are bound, or when the first host is one of
    // them.
    const bool lineAllowed = !rq.cookieSites.bound() || rq.cookieSites.contains(firstHost);
    for (int hop = 0;; ++hop) {
        // forceTls upgrades every hop, redirect targets included.
        if (rq.forceTls && startsWithNoCase(url, "http://"))
            url = QStringLiteral("https://") + url.mid(7);
        // curl_easy_reset clears every option but keeps live connections and caches. That is why
        // all options and the per-hop state are set again on each pass.
        curl_easy_reset(e);
        m_hopUrl = url;
        m_hopStatus = 0;
        m_hopLocation.clear();
        m_hopIsRedirect = false;
        m_takeBody = false;
        m_headerBlock.clear();
        m_bodyBytes = 0;
        m_contentLength = -1;
        curl_easy_setopt(e, CURLOPT_URL, url.toUtf8().constData());
        // Only http and https may be requested, and curl's own redirect following is off because
        // this loop follows them.
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        // Headers of a proxy's CONNECT reply are kept out of headerCallback, so only the server's
        // response is judged.
        curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // A spent budget ends the request as timed out without starting another hop.
        const qint64 leftMs = totalMs - clock.elapsed();
        if (leftMs <= 0) {
            reply.code = CURLE_OPERATION_TIMEDOUT;
            break;
        }
        ApplyTimeouts(e, s, leftMs);
        ApplyTlsSettings(e, s, rq.allowInvalidCerts);
        ApplyProxySettings(e, rq.useProxy, s);

        curl_slist* headers = nullptr;
        auto addHeader
            = [&headers](const QByteArray& line) { headers = curl_slist_append(headers, line.constData()); };
        if (!rq.referer.isEmpty())
            addHeader("Referer: " + rq.referer.toUtf8());
        if (!s.acceptlan.isEmpty())
            addHeader("Accept-Language: " + s.acceptlan.toUtf8());
        addHeader("Connection: Keep-Alive");
        if (!rq.cache)
            addHeader("Cache-Control: no-cache");
        const QString hopHost = HostOfAddress(url);
        // With a jar, cookies are chosen per host and by whether the hop is https. Otherwise the
        // fixed line goes only to the first host, and only when it is allowed.
        if (rq.jar != nullptr) {
            const QByteArray cookie = rq.jar->headerFor(hopHost, startsWithNoCase(url, "https://"));
            if (!cookie.isEmpty())
                addHeader("Cookie: " + cookie);
        } else if (!rq.cookieLine.isEmpty() && lineAllowed && hopHost == firstHost) {
            addHeader("Cookie: " + rq.cookieLine);
        }
        if (post) {
            // The body is sent as a form. CURLOPT_COPYPOSTFIELDS makes curl keep its own copy for
            // the transfer.
            addHeader("Content-Type: application/x-www-form-urlencoded");
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body.size()));
            curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, rq.body.constData());
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        }
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
        if (!rq.userAgent.isEmpty())
            curl_easy_setopt(e, CURLOPT_USERAGENT, rq.userAgent.toUtf8().constData());
        if (rq.compress)
            curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, rq.acceptDeflate ? "gzip, deflate" : "gzip");
        // Pages are decoded by the fetch routines (a "deflate" reply needs
        // InflateBody); files are written as curl decodes them.
        curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, rq.file != nullptr ? 1L : 0L);
        // With a maximum size set, curl refuses a file whose announced size exceeds it
        // (CURLE_FILESIZE_EXCEEDED). writeCallback enforces the limit for bodies of unknown size.
        if (rq.file != nullptr && s.maxDownloadBytes > 0)
            curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.maxDownloadBytes));
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &TJclhttp::headerCallback);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &TJclhttp::writeCallback);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &TJclhttp::progressCallback);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &TJclhttp::requestSending);
        curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
        m_requestSent = false;
        m_viaProxy = false;
        if (rq.stateTexts) {
            // As ApplyProxySettings chooses (a bypass list aside).
            m_viaProxy = rq.useProxy && s.isproxy >= static_cast<int>(ProxyMode::Http)
                && s.isproxy <= static_cast<int>(ProxyMode::System)
                && (s.isproxy != static_cast<int>(ProxyMode::System) || !SystemProxyAddress().isEmpty());
            curl_easy_setopt(e, CURLOPT_SOCKOPTFUNCTION, &TJclhttp::socketOpened);
            curl_easy_setopt(e, CURLOPT_SOCKOPTDATA, this);
            state("解析域名");
        } else {
            ReportStatus(QStringLiteral("正在连接"));
        }
        // An abort by a callback shows the cancel text before the hop is judged.
        reply.code = perform();
        if (reply.code == CURLE_ABORTED_BY_CALLBACK)
            cancelling();
        // The header list is detached from the handle before it is freed, so the handle holds no
        // pointer to freed memory.
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(headers);

        char* effective = nullptr;
        if (curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
            reply.finalUrl = QString::fromUtf8(effective);

        // The loop goes on only after a redirect hop that was not cancelled. A write error on such
        // a hop is let through to the cancel check below, which decides whether to stop.
        if (!m_hopIsRedirect || reply.cancelled
            || (reply.code != CURLE_OK && reply.code != CURLE_WRITE_ERROR))
            break;
        if (TransferCancelled() || closed()) {
            ReportStatus(QStringLiteral("取消重定向"));
            reply.code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // CURLINFO_REDIRECT_URL gives the absolute target curl resolved from Location even with
        // following off. An empty or non-http target ends the request as
        // CURLE_UNSUPPORTED_PROTOCOL.
        char* next = nullptr;
        curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &next);
        const QString nextUrl = next != nullptr ? QString::fromUtf8(next) : QString();
        if (!startsWithNoCase(nextUrl, "http://") && !startsWithNoCase(nextUrl, "https://")) {
            reply.code = CURLE_UNSUPPORTED_PROTOCOL;
            break;
        }
        // A refused redirect sets `refused`, so errorOf reports HttpError::Refused rather than a
        // transport error.
        if (rq.strictRedirects && !sameHostNoDowngrade(url, nextUrl)) {
            reply.code = CURLE_UNSUPPORTED_PROTOCOL;
            reply.refused = true;
            reply.error = QStringLiteral("拒绝跟随重定向到其他主机或非加密网址：") + nextUrl;
            break;
        }
        // Hops count from 0. With maxRedirects 2, two redirects are followed and a third one
        // fails.
        if (hop >= rq.maxRedirects) {
            reply.code = CURLE_TOO_MANY_REDIRECTS;
            break;
        }
        // A 303 always turns into a GET, and a 301 or 302 does so after a post. A 307 or 308 keeps
        // the method and body.
        if (m_hopStatus == 303 || ((m_hopStatus == 301 || m_hopStatus == 302) && post))
            post = false;
        ReportProgress(0);
        ReportStatus(QStringLiteral("重定向网址"));
        url = nextUrl;
        // The code is reset so the next hop starts without this hop's result.
        reply.code = CURLE_OK;
    }
    // The over-limit text names the limit that applied: downloads use maxDownloadBytes and pages
    // maxReplyBytes. curl's own message is used only when no cancel and no earlier message, such
    // as a refused redirect, explain the end.
    if (reply.overLimit)
        reply.error = QStringLiteral("接收的数据超过 %1 字节的限制")
                          .arg(rq.file != nullptr ? s.maxDownloadBytes : s.maxReplyBytes);
    else if (reply.code == CURLE_FILESIZE_EXCEEDED)
        reply.error = QStringLiteral("接收的数据超过 %1 字节的限制").arg(s.maxDownloadBytes);
    else if (reply.code != CURLE_OK && !reply.cancelled && reply.error.isEmpty())
        reply.error = curlMessage(reply.code);
    ReportProgress(0);
    // Closing texts follow the same split as the opening ones: connection states or a cleared
    // status.
    if (rq.stateTexts) {
        if (reply.code == CURLE_OK && !reply.cancelled) {
            state("接收数据完成");
        } else {
            // curl names no closing state: an ended or cut-off transfer
            // drops its connection.
            state("正在关闭连接");
        }
        state("就绪");
    } else {
        ReportStatus(QString());
    }
    // Cleared because they point at the caller's request and a local that is about to be returned.
    m_request = nullptr;
    m_reply = nullptr;
    return reply;
}

// Moves the finished "._tmp" file into `folder` under the naming and same-name rules and returns
// DownSaved, DownSkipped or DownFailed. The temporary file is removed on every path, and
// `fileName` is set only when the file was saved or skipped.
int StoreDownloadedFile(const QString& tmpPath, const QString& folder, const QString& asked,
    const QString& named, int nameType, int sameMode, QString& fileName, const StoreNameCheck& check)
{
    QByteArray head;
    QFile tmp(tmpPath);
    if (tmp.open(QIODevice::ReadOnly)) {
        head = tmp.read(16);
        tmp.close();
    }
    // Only the first four of up to 16 bytes are used for sniffing, and only when more than four
    // bytes could be read.
    const QByteArray first = head.size() > 4 ? head.left(4) : QByteArray();
    int result = DownSaved;
    QString name = named.isEmpty() ? asked : named;
    // For name types 1 and 2, an extension sniffed from the content replaces the name's own
    // extension, or is appended when the name has none.
    if (nameType == 1 || nameType == 2) {
        const QString sniffed = SniffExtension(first);
        if (!sniffed.isEmpty())
            name = (ExtensionOf(name).isEmpty() ? name : StripExtension(name)) + sniffed;
    }
    if (check) {
        const QString checked = check(name, head);
        // An empty answer from the check refuses the file. The temporary file is deleted and the
        // reason goes to the last transfer error.
        if (checked.isEmpty()) {
            SetLastTransferError(QStringLiteral("文件名或类型不允许保存：") + name);
            QFile::remove(tmpPath);
            return DownFailed;
        }
        name = checked;
    }
    // Same-name modes: 1 keeps the existing file and skips, 0 picks a new name, and any other mode
    // removes the existing file so the new one takes its place.
    if (QFileInfo::exists(folder + name)) {
        if (sameMode == 1) {
            result = DownSkipped;
        } else if (sameMode == 0) {
            // Example: asked "pic" with "pic.jpg" present tries "pic(1).jpg", then "pic(2).jpg",
            // and so on up to 9999. The stem comes from the asked name and the extension from the
            // final one.
            const QString base = ExtensionOf(asked).isEmpty() ? asked : StripExtension(asked);
            const QString ext = ExtensionOf(name);
            name = base + ext;
            // Renaming must never overwrite a file that is already there.
            for (int n = 1; QFileInfo::exists(folder + name) && n < 10000; ++n)
                name = base + QStringLiteral("(%1)").arg(n) + ext;
        } else {
            QFile::remove(folder + name);
        }
    }
    // Rename first, with a copy when the rename fails. A failure of both is reported with the
    // target path.
    if (result == DownSaved && !QFile::rename(tmpPath, folder + name)
        && !CopyLocalFile(tmpPath, folder + name)) {
        SetLastTransferError(QStringLiteral("无法保存文件 ") + folder + name);
        result = DownFailed;
    }
    // After a rename the temporary file is already gone. After a copy, a skip or a failure this
    // removes what is left of it.
    QFile::remove(tmpPath);
    if (result == DownSaved || result == DownSkipped)
        fileName = name;
    return result;
}

// Picks the stored name by type. 1: the asked name plus the server's extension, or one from
// Content-Type ("a" with "x.zip" gives "a.zip"). 2: the server's name, with a Content-Type
// extension when it has none. 3: the server's stem with the asked extension ("x.zip" and "a.rar"
// give "x.rar"). Any other type keeps the asked name.
QString NameByType(int nameType, const QString& askedName, const QString& serverName, const QString& headers)
{
    switch (nameType) {
    case 1: {
        QString ext = ExtensionOf(serverName);
        if (ext.isEmpty())
            ext = ExtensionFromContentType(headers);
        return askedName + ext;
    }
    case 2:
        if (serverName.isEmpty())
            return QString(); // the asked name is used
        if (ExtensionOf(serverName).isEmpty())
            return serverName + ExtensionFromContentType(headers);
        return serverName;
    case 3:
        if (serverName.isEmpty())
            return askedName;
        return StripExtension(serverName) + ExtensionOf(askedName);
    default:
        return askedName;
    }
}

namespace {

// The body as the page was meant: "deflate" through InflateBody, gzip
// unpacked when it came packed.
QByteArray decodedBody(const QByteArray& body, const QString& headers, bool& tooLarge)
{
    // The cap is the reply limit when one is set, else kDefaultInflateLimit. Unpacking past it
    // sets tooLarge.
    tooLarge = false;
    const qint64 limit = CurrentTransferSettings().maxReplyBytes;
    const qint64 cap = limit > 0 ? limit : kDefaultInflateLimit;
    // The headers are those of the last hop, because headersComplete rewrites HeadersText on each
    // one.
    const QByteArray coding = headerValue(headers.toLatin1(), "content-encoding").trimmed().toLower();
    if (coding == "deflate")
        return InflateBody(body, cap, &tooLarge);
    if (coding == "gzip") {
        QByteArray plain = GunzipBytes(body, cap, &tooLarge);
        // When gunzip yields nothing, the raw body is returned as received.
        if (!plain.isEmpty())
            return plain;
    }
    return body;
}

struct PreparedAddress {
    QString url;
    QString referer;
};

// Cleans the address and drops its fragment. The referer is resolved against the address for pages
// but only cleaned for downloads, and with `encode` both are encoded in the rule's code page.
PreparedAddress prepare(
    const QString& address, const QString& referer, bool resolveReferer, bool encode, int codePage)
{
    PreparedAddress p;
    p.url = StripFragment(CleanUrl(address));
    if (!referer.isEmpty())
        p.referer = resolveReferer ? CleanUrl(ResolveReferer(p.url, referer)) : CleanUrl(referer);
    if (encode) {
        p.url = EncodeRequestUrl(p.url, codePage);
        if (!p.referer.isEmpty())
            p.referer = EncodeRequestUrl(p.referer, codePage);
    }
    return p;
}

// The order matters. A size limit is reported first, then a cancel, then a strict-redirect
// refusal. The refusal's code is CURLE_UNSUPPORTED_PROTOCOL, which would otherwise read as a
// transport error.
HttpError errorOf(const TJclhttp::Reply& reply)
{
    if (reply.overLimit || reply.code == CURLE_FILESIZE_EXCEEDED)
        return HttpError::TooLarge;
    if (reply.code == CURLE_ABORTED_BY_CALLBACK || TransferCancelled())
        return HttpError::Stopped;
    if (reply.refused)
        return HttpError::Refused;
    return HttpError::Transport;
}

HttpResult failed(HttpError error, const QString& message)
{
    HttpResult r;
    r.error = error;
    r.message = message;
    return r;
}

// One page request: the common part of the fetches and posts.
// `publishing`: a post to the user's own site or a translation service,
// which carries passwords and keys: certificates are always checked, and a
// redirect to another host or down to http is refused.
HttpResult pageRequest(const HttpRequest& in, bool post, bool publishing, const QString& userAgent)
{
    // The result starts with the caller's cookies, so they come back unchanged when cookies are
    // not updated or the request stops early.
    HttpResult result;
    result.cookies = in.cookies;
    // This check comes before BeginTransfer, so an early stop needs no EndTransfer.
    if (StopRequested())
        return failed(HttpError::Stopped, QString());
    TJclhttp client;
    BeginTransfer();
    const PreparedAddress p = prepare(in.address, in.referer, true, in.encodeAddress, in.codePage);
    CookieJar jar;
    // The jar is bound to the rule's sites before loading, so cookies go only where the rule
    // allows.
    jar.bind(in.sites);
    LoadCookies(jar, in.cookies, p.url, true);
    TJclhttp::Request rq;
    rq.url = p.url;
    rq.referer = p.referer;
    rq.post = post;
    rq.body = in.body.toUtf8();
    rq.forceTls = in.forceTls;
    rq.compress = in.compress;
    rq.cache = in.cache;
    rq.useProxy = !in.direct;
    rq.userAgent = userAgent;
    rq.jar = &jar;
    rq.acceptCookies = in.updateCookies;
    rq.budgetMs = in.budgetMs;
    // Publishing posts override the settings: certificates are always checked and redirects stay
    // on the same host without leaving https.
    if (publishing) {
        rq.allowInvalidCerts = false;
        rq.strictRedirects = true;
    }
    const TJclhttp::Reply reply = client.run(rq);
    result.status = static_cast<int>(reply.status);
    // A body cut short by a failure is not the page: it is reported as a
    // failure rather than handed on as if complete.
    if (reply.code == CURLE_OK && !reply.body.isEmpty()) {
        bool tooLarge = false;
        const QByteArray plain = decodedBody(reply.body, client.HeadersText, tooLarge);
        if (tooLarge) {
            result.error = HttpError::TooLarge;
            result.message
                = QStringLiteral("接收的数据超过 %1 字节的限制").arg(CurrentTransferSettings().maxReplyBytes);
        } else {
            result.address = reply.finalUrl;
            result.text = DecodePage(plain, client.HeadersText, in.codePage);
        }
    } else if (reply.code == CURLE_OK) {
        // A successful transfer with an empty body is reported as NoContent rather than as an
        // empty page.
        result.error = HttpError::NoContent;
        result.message = reply.error.isEmpty() ? QStringLiteral("服务器没有返回内容") : reply.error;
    } else {
        result.error = errorOf(reply);
        result.message = reply.error;
    }
    // Cookies are saved from the jar whether or not the request succeeded.
    if (in.updateCookies)
        result.cookies = SaveCookies(jar);
    EndTransfer();
    return result;
}

DownloadOutcome downloadRequest(const DownloadRequest& in, bool post)
{
    DownloadOutcome out;
    out.address = in.http.address;
    out.fileName = in.fileName;
    if (StopRequested()) {
        out.error = HttpError::Stopped;
        return out;
    }
    TJclhttp client;
    BeginTransfer();
    const HttpRequest& h = in.http;
    const PreparedAddress p = prepare(h.address, h.referer, false, h.encodeAddress, h.codePage);
    const QString& asked = in.fileName;
    const QString& folder = in.folder;
    client.Nametype = in.nameType;
    client.Filename = asked;
    client.Filepath = folder;
    client.Samemod = in.sameMode;

    const QString tmpPath = folder + asked + QStringLiteral("._tmp");
    QFile tmp(tmpPath);
    QFile::remove(tmpPath);
    // An empty asked name or a temporary file that cannot be opened fails before any request is
    // made, with HttpError::LocalFile.
    if (asked.isEmpty() || !tmp.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        out.error = HttpError::LocalFile;
        out.message = QStringLiteral("无法创建文件 ") + tmpPath;
        EndTransfer();
        return out;
    }
    TJclhttp::Request rq;
    rq.url = p.url;
    rq.referer = p.referer;
    rq.post = post;
    rq.body = h.body.toUtf8();
    rq.forceTls = h.forceTls;
    rq.compress = h.compress;
    rq.cache = h.cache;
    rq.useProxy = !h.direct;
    // Downloads take the user agent from the current transfer settings, not from the request.
    rq.userAgent = CurrentTransferSettings().userAgent;
    // Downloads send a fixed cookie line limited to the rule's sites and never update cookies.
    rq.cookieLine = h.cookies.toUtf8();
    rq.cookieSites = h.sites;
    rq.file = &tmp;
    rq.codePage = h.codePage;
    rq.nameOnHeaders = true;
    rq.budgetMs = h.budgetMs;
    const TJclhttp::Reply reply = client.run(rq);
    tmp.close();
    out.status = static_cast<int>(reply.status);

    // A cancel by the naming rule is a decision, not a failure; an error
    // status or a 416 (nothing to fetch) must not leave a file under the
    // final name.
    const bool transferFailed = (reply.code != CURLE_OK && !reply.cancelled) || reply.overLimit;
    int result = transferFailed ? DownFailed : DownSaved;
    if (!transferFailed) {
        // A 405 reply to a post gets its own result, DownPostRefused.
        if (post && reply.status == 405) {
            result = DownPostRefused;
        } else if (client.Fileissame) {
            result = DownSkipped;
        } else if (client.RedirectFtp) {
            result = DownRedirectFtp;
            out.address = reply.location;
        } else if (reply.cancelled || reply.status >= 400) {
            result = DownFailed;
        }
    }
    if (result == DownFailed) {
        out.error = transferFailed ? errorOf(reply) : HttpError::Status;
        out.message = reply.error.isEmpty() ? QStringLiteral("下载失败，服务器应答 %1").arg(reply.status)
                                            : reply.error;
    }
    // A file over the limit is not kept for a later attempt either.
    if (result == DownSkipped || result == DownRedirectFtp || result == DownPostRefused || reply.overLimit
        || reply.code == CURLE_FILESIZE_EXCEEDED)
        QFile::remove(tmpPath);
    // A skipped download reports the name of the file that is already there.
    if (result == DownSkipped && !client.Filename.isEmpty())
        out.fileName = client.Filename;
    if (result == DownSaved) {
        // The last error is cleared first, so a reason read back after a failed store comes from
        // StoreDownloadedFile.
        SetLastTransferError(QString());
        result = StoreDownloadedFile(
            tmpPath, folder, asked, client.Filename, in.nameType, in.sameMode, out.fileName, in.check);
        if (result == DownFailed) {
            out.error = HttpError::LocalFile;
            out.message = LastTransferError();
        }
    }
    out.result = static_cast<DownloadResult>(result);
    EndTransfer();
    return out;
}

} // namespace

// Copies a collection rule's page options, cookies and cookie sites into a request, with the user
// agent from the base settings.
HttpRequest HttpRequest::fromRule(const TRDataCj& rule, const QString& address, const QString& referer)
{
    HttpRequest r;
    r.address = address;
    r.referer = referer;
    r.userAgent = BaseSettings().userAgent;
    r.cookies = rule.lgcookies;
    r.sites = CookieSitesOf(rule);
    r.codePage = rule.codepage;
    r.forceTls = rule.usessl;
    r.compress = rule.Compresspage;
    r.cache = rule.cachecontrol;
    r.encodeAddress = rule.isurlencode;
    r.updateCookies = rule.syncookies;
    return r;
}

// Post rules always encode the address and decide the proxy bypass from the base settings. TLS,
// compression and cache keep the request's defaults.
HttpRequest HttpRequest::fromRule(const TRDataPost& rule, const QString& address, const QString& referer)
{
    HttpRequest r;
    r.address = address;
    r.referer = referer;
    r.userAgent = BaseSettings().userAgent;
    r.cookies = rule.postcookies;
    r.sites = CookieSitesOf(rule);
    r.codePage = rule.codepage;
    r.encodeAddress = true;
    r.updateCookies = rule.syncookies;
    r.direct = BaseSettings().proxyget;
    return r;
}

// Example: "a=1\r\nb=2" becomes "a=1&b=2". A bare "\n" is left as it is.
QString FormBodyOfLines(const QString& lines)
{
    QString joined = lines;
    joined.replace(QStringLiteral("\r\n"), QStringLiteral("&"));
    return joined;
}

HttpResult FetchPage(const HttpRequest& request)
{
    // When the fetch gave no final address, the requested one is reported.
    HttpResult r = pageRequest(request, false, false, request.userAgent);
    if (r.address.isEmpty())
        r.address = request.address;
    return r;
}

HttpResult PostForm(const HttpRequest& request)
{
    // Sent as a publishing post. The reported address is always the requested one, never a
    // redirect target.
    HttpResult r = pageRequest(request, true, true, request.userAgent);
    r.address = request.address;
    return r;
}

HttpResult FetchAddress(const HttpRequest& request)
{
    // Local addresses are read from disk in the rule's code page, and the caller's cookies pass
    // through untouched.
    if (IsLocalAddress(CleanUrl(request.address))) {
        HttpResult r;
        r.address = request.address;
        r.cookies = request.cookies;
        if (!FetchLocal(request.address, r.text, request.codePage)) {
            r.error = HttpError::LocalFile;
            r.message = QStringLiteral("无法读取本地文件 ") + request.address;
        }
        return r;
    }
    return FetchPage(request);
}

HttpResult FetchAddressMixed(const HttpRequest& request)
{
    if (IsLocalAddress(CleanUrl(request.address)))
        return FetchAddress(request);
    const QString query = EncodeQuery(QueryPart(request.address), request.codePage);
    HttpRequest get = request;
    if (!query.isEmpty() || !request.body.isEmpty()) {
        // The post half of a page fetch: a collection request like the GET,
        // so it is not held to the rules of posts to the user's own site.
        HttpRequest post = request;
        post.body = FormBodyOfLines(query + QLatin1Char('&') + request.body);
        HttpResult posted = pageRequest(post, true, false, request.userAgent);
        if (posted.ok() && posted.status >= 200 && posted.status <= 399) {
            posted.address = request.address;
            return posted;
        }
        // The GET keeps any cookies the post attempt returned, and it requests the full original
        // address, query included.
        get.cookies = posted.cookies;
    }
    // The GET half goes through the proxy whatever `direct` says for the post.
    get.direct = false;
    get.body.clear();
    return FetchAddress(get);
}

DownloadOutcome DownloadFile(const DownloadRequest& request)
{
    return downloadRequest(request, false);
}

DownloadOutcome DownloadFileByPost(const DownloadRequest& request)
{
    return downloadRequest(request, true);
}

namespace {

// Fills an HttpRequest from the positional arguments, one field each. `direct` makes the request
// bypass the proxy.
HttpRequest positional(const QString& address, const QString& cookies, bool direct, bool updateCookies,
    bool forceTls, int codePage, bool compress, bool cache, bool encodeAddress, const QString& body,
    const QString& userAgent, const QString& referer, const CookieSites& sites)
{
    HttpRequest r;
    r.address = address;
    r.referer = referer;
    r.body = body;
    r.userAgent = userAgent;
    r.cookies = cookies;
    r.sites = sites;
    r.codePage = codePage;
    r.forceTls = forceTls;
    r.compress = compress;
    r.cache = cache;
    r.encodeAddress = encodeAddress;
    r.updateCookies = updateCookies;
    r.direct = direct;
    return r;
}

// Hands a page result back through the positional out-parameters.
bool pageOut(const HttpResult& r, QString* address, QString& text, QString& cookies)
{
    SetLastTransferError(r.message);
    if (r.ok()) {
        text = r.text;
        if (address != nullptr)
            *address = r.address;
    }
    cookies = r.cookies;
    return r.ok();
}

int downloadOut(const DownloadOutcome& r, QString& address, QString& fileName)
{
    SetLastTransferError(r.message);
    if (r.result == DownRedirectFtp)
        address = r.address;
    if (r.result == DownSaved || r.result == DownSkipped)
        fileName = r.fileName;
    return r.result;
}

} // namespace

bool FetchPage(QString& address, QString& text, QString& cookies, bool updateCookies, bool forceTls,
    int codePage, bool compress, bool cache, bool encodeAddress, const QString& userAgent,
    const QString& referer, const CookieSites& sites)
{
    const HttpResult r = FetchPage(positional(address, cookies, false, updateCookies, forceTls, codePage,
        compress, cache, encodeAddress, QString(), userAgent, referer, sites));
    // `address` goes in as the request and comes back as the final address on success.
    return pageOut(r, &address, text, cookies);
}

bool PostForm(int& status, QString& text, QString& cookies, bool direct, bool updateCookies, bool forceTls,
    int codePage, bool compress, bool cache, bool encodeAddress, const QString& body, const QString& referer,
    const QString& address, const CookieSites& sites)
{
    // Positional posts take the user agent from the current transfer settings and report the
    // status even when the post failed.
    const HttpResult r = PostForm(positional(address, cookies, direct, updateCookies, forceTls, codePage,
        compress, cache, encodeAddress, body, CurrentTransferSettings().userAgent, referer, sites));
    status = r.status;
    return pageOut(r, nullptr, text, cookies);
}

bool PostLines(int& status, QString& text, QString& cookies, bool direct, bool updateCookies, bool forceTls,
    int codePage, bool compress, bool cache, bool encodeAddress, const QString& body, const QString& referer,
    const QString& address, const CookieSites& sites)
{
    // Turns CRLF-separated lines into a form body, then posts it like PostForm.
    return PostForm(status, text, cookies, direct, updateCookies, forceTls, codePage, compress, cache,
        encodeAddress, FormBodyOfLines(body), referer, address, sites);
}

int DownloadFile(QString& address, const QString& referer, const QString& folder, bool forceTls, int sameMode,
    int codePage, QString& fileName, int nameType, bool compress, bool cache, bool encodeAddress,
    const QString& cookies, const CookieSites& sites, const StoreNameCheck& check)
{
    // Positional downloads never update cookies and always go through the proxy settings. The
    // empty user agent is not used, because downloadRequest takes it from the settings.
    DownloadRequest rq{positional(address, cookies, false, false, forceTls, codePage, compress, cache,
                           encodeAddress, QString(), QString(), referer, sites),
        folder, fileName, nameType, sameMode, check};
    return downloadOut(DownloadFile(rq), address, fileName);
}

int DownloadFileByPost(QString& address, const QString& referer, const QString& folder, bool forceTls,
    int sameMode, int codePage, QString& fileName, int nameType, bool compress, bool cache,
    bool encodeAddress, const QString& cookies, const QString& body, const CookieSites& sites,
    const StoreNameCheck& check)
{
    DownloadRequest rq{positional(address, cookies, false, false, forceTls, codePage, compress, cache,
                           encodeAddress, body, QString(), referer, sites),
        folder, fileName, nameType, sameMode, check};
    return downloadOut(DownloadFileByPost(rq), address, fileName);
}

bool FetchAddress(QString& address, QString& text, QString& cookies, bool updateCookies, bool forceTls,
    int codePage, bool compress, bool cache, bool encodeAddress, const QString& userAgent,
    const QString& referer, const CookieSites& sites)
{
    // Reads local addresses from disk and fetches the others as pages. `address` comes back as the
    // final address on success.
    const HttpResult r = FetchAddress(positional(address, cookies, false, updateCookies, forceTls, codePage,
        compress, cache, encodeAddress, QString(), userAgent, referer, sites));
    return pageOut(r, &address, text, cookies);
}

bool FetchAddressMixed(QString& address, QString& text, QString& cookies, bool direct, bool updateCookies,
    bool forceTls, int codePage, bool compress, bool cache, bool encodeAddress, const QString& extraBody,
    const QString& userAgent, const QString& referer, const CookieSites& sites)
{
    // `extraBody` joins the query in the post attempt. Cookies come back from whichever half ended
    // the request.
    const HttpResult r = FetchAddressMixed(positional(address, cookies, direct, updateCookies, forceTls,
        codePage, compress, cache, encodeAddress, extraBody, userAgent, referer, sites));
    return pageOut(r, &address, text, cookies);
}

} // namespace qx
