#pragma once

// The HTTP client every page, form post and HTTP download goes through.
//
// Each routine creates its own client (TJclhttp), registers it in the live
// list, performs one request (following up to 30 redirects) while the
// user-interface thread's event loop keeps running, and frees the client. A
// stop request, a skip request or StopAllTransfers() ends the request; the
// routine then returns false or result 1 like any other failure. HTTP error
// statuses are answers: their body is returned like any other.
//
// Settings come from CurrentTransferSettings(); status text and progress go
// to the installed TransferSink. User-interface thread only.

#include "core/records.h"
#include "net/cookies.h"
#include "net/curlclient.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QFile;

namespace qx {

// Download results.
enum DownloadResult : int {
    DownSaved = 0,
    DownFailed = 1,
    DownRedirectFtp = 2,
    DownSkipped = 3,
    DownPostRefused = 4, // POST download answered 405
};

// One request and the naming state of a download.
class TJclhttp final : public CurlClient {
public:
    TJclhttp() = default;

    qint64 FilePosition = 0;
    QString HeadersText; // raw headers of the last reply, one byte per character
    QString Filename; // download: in, the asked name; out, the final name
    QString Filepath; // download: target folder, ending with a separator
    int Nametype = 0;
    int Samemod = 2;
    bool Fileissame = false;
    bool RedirectFtp = false;

    // What one request does; filled by the routines below.
    struct Request {
        QString url;
        QString referer;
        bool post = false;
        QByteArray body;
        bool forceTls = false;
        bool compress = false;
        bool acceptDeflate = false; // with `compress`: deflate as well as gzip
        bool cache = false;
        bool useProxy = true;
        bool allowInvalidCerts = true; // honour the base setting for source sites
        bool strictRedirects = false; // refuse a redirect to another host or to http
        QString userAgent;
        CookieJar* jar = nullptr; // cookies sent per host; nullptr: none
        bool acceptCookies = false; // take Set-Cookie into the jar
        QByteArray cookieLine; // download: "Cookie:" value sent as it is
        // The sites `cookieLine` belongs to; default: the first address's.
        // It goes to the first address only, never on to a redirect's host.
        CookieSites cookieSites;
        QFile* file = nullptr; // download target; nullptr: memory
        bool nameOnHeaders = false; // run the download naming rule
        bool headersOnly = false; // probe: stop at the final headers
        int maxRedirects = 30;
        int codePage = 0; // the rule's code page, for names in the headers
        // The probe-first downloader names each state of the connection in
        // the status bar ("解析域名" … "就绪") instead of this client's own
        // few texts.
        bool stateTexts = false;
        // The most the whole request may take in milliseconds, when less than
        // the base setting's total; negative: the setting alone.
        qint64 budgetMs = -1;
    };

    struct Reply {
        CURLcode code = CURLE_OK;
        long status = 0;
        QByteArray body;
        QString finalUrl;
        QString location; // Location of the last reply
        bool cancelled = false; // the header rule cancelled the transfer
        bool overLimit = false;
        bool finalHeaders = false; // the headers of a non-redirect reply arrived
        bool refused = false; // a redirect the request may not follow
        QString error;
    };

    // Runs the request; the reply says how it ended. Called once per client.
    Reply run(const Request& request);

    // Called with the final reply's headers (after naming); return false to
    // cancel the body. Used by the probe-first downloader.
    std::function<bool(TJclhttp&, const Reply&)> onFinalHeaders;

    // The address of the reply being read: after redirects, the final one.
    const QString& hopUrl() const { return m_hopUrl; }

private:
    struct Hop;
    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static int requestSending(void* self, char* connIp, char* localIp, int connPort, int localPort);
    static int progressCallback(
        void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
    static int socketOpened(void* self, curl_socket_t socket, curlsocktype purpose);
    // A state text, shown only when the request asks for them.
    void state(const char* text) const;
    // The transfer is being given up (a stop, a skip, a close).
    void cancelling();
    bool headersComplete();

    const Request* m_request = nullptr;
    Reply* m_reply = nullptr;
    QByteArray m_headerBlock;
    QList<QByteArray> m_setCookies;
    QString m_hopUrl;
    long m_hopStatus = 0;
    QByteArray m_hopLocation;
    bool m_hopIsRedirect = false;
    bool m_takeBody = false;
    qint64 m_bodyBytes = 0;
    qint64 m_contentLength = -1;
    int m_lastProgress = -1;
    bool m_requestSent = false; // connected, the request on its way
    bool m_viaProxy = false;
    bool m_waitingShown = false;
    bool m_cancelShown = false;
};

// --- typed requests ------------------------------------------------------

// Why a request gave no usable answer. An HTTP error status with a body is
// an answer (None), not a failure.
enum class HttpError {
    None,
    Stopped, // a stop, skip or StopAllTransfers() ended it (or came first)
    NoContent, // the server answered without a body
    TooLarge, // the reply passed the size limit
    Refused, // a redirect a post to the user's own site may not follow
    Transport, // connection, TLS, time-out or protocol failure
    Status, // a download answered with an error status, or had nothing to fetch
    LocalFile, // a local page could not be read, or a download's file not created or stored
};

// One page fetch or form post. Made by fromRule() from the rule that asks,
// then adjusted where a caller needs something else (a referer, a body).
struct HttpRequest {
    QString address;
    QString referer;
    // Form-encoded body of a post; for the mixed fetch the extra body.
    QString body;
    QString userAgent;
    // The rule's cookie text; it goes only to `sites` (by default the site
    // of the address asked for), never over plain http when a cookie is
    // marked secure. The result carries it back, updated with
    // `updateCookies` (only cookies of those sites are taken).
    QString cookies;
    CookieSites sites;
    int codePage = 0;
    bool forceTls = false;
    bool compress = false;
    bool cache = false;
    bool encodeAddress = false;
    bool updateCookies = false;
    // Bypass the proxy: publishing passes the base `proxyget` (a proxy
    // meant for collecting only).
    bool direct = false;
    // What is left of the article's time budget in milliseconds; the request
    // ends by then even when the base setting would allow longer. Negative:
    // no budget.
    qint64 budgetMs = -1;

    // A collection rule's request: its code page, TLS, compression, cache,
    // address encoding, cookies (`lgcookies`) and their sites, the base
    // user agent, through the proxy.
    static HttpRequest fromRule(const TRDataCj& rule, const QString& address, const QString& referer = {});
    // A publishing rule's request: its code page and cookies
    // (`postcookies`), address encoding on, no compression or cache, and
    // direct when the base settings keep the proxy for collecting only.
    static HttpRequest fromRule(const TRDataPost& rule, const QString& address, const QString& referer = {});
};

struct HttpResult {
    HttpError error = HttpError::None;
    int status = 0; // the last reply's status, 0 when none arrived
    QString text; // the decoded body
    QString address; // the final address after redirects (fetches only)
    QString cookies; // the request's cookie text after the request
    QString message; // the failure in the program's words; "" on success
    bool ok() const { return error == HttpError::None; }
};

// Fetches a page: ok when a body arrived (also a 404 page).
HttpResult FetchPage(const HttpRequest& request);
// Posts `request.body` (form-encoded) to the user's own site or a
// translation service. Certificates are always checked, whatever the
// settings say for source sites, and a redirect to another host or from
// https to http is refused (HttpError::Refused).
HttpResult PostForm(const HttpRequest& request);
// A local address goes to FetchLocal, any other to FetchPage.
HttpResult FetchAddress(const HttpRequest& request);
// The GET-and-POST mode: the query and `request.body` posted to the whole
// address first, a GET when that gives no 2xx/3xx answer. Both halves are
// collection requests (source-site rules, proxy as `direct` says).
HttpResult FetchAddressMixed(const HttpRequest& request);

// A form body given as lines (CR LF between name=value pairs), as a post
// sends it: every CR LF becomes "&".
QString FormBodyOfLines(const QString& lines);

// The last word on the name a downloaded file is stored under, asked once
// the naming rule and the sniffed extension have given it and before the
// same-name mode looks at the folder. `head` holds the file's first bytes
// (up to 16). Returns the name to store the file under, or "" to refuse the
// file: it is then deleted and the download fails. A source site chooses
// names and contents, so the download stage uses this to keep only passive
// types.
using StoreNameCheck = std::function<QString(const QString& name, const QByteArray& head)>;

// One file download. The cookie text of `http` goes as one "Cookie:" line
// to the first address only, when it is in `http.sites`; `http.body` is
// posted by DownloadFileByPost.
struct DownloadRequest {
    HttpRequest http;
    QString folder; // ends with a separator
    QString fileName; // the asked name
    int nameType = 0;
    int sameMode = 2;
    StoreNameCheck check;
};

struct DownloadOutcome {
    DownloadResult result = DownFailed;
    HttpError error = HttpError::None; // why, when the result is DownFailed
    int status = 0;
    QString address; // with DownRedirectFtp the ftp:// address
    QString fileName; // the saved name, or the existing file's when skipped
    QString message;
};

// Downloads into `request.folder`. A file larger than the settings'
// download limit fails and is removed.
DownloadOutcome DownloadFile(const DownloadRequest& request);
// The same as a POST; a 405 answer gives DownPostRefused.
DownloadOutcome DownloadFileByPost(const DownloadRequest& request);

// --- the routines by their positional names --------------------------------
//
// Thin adapters over the typed calls above, for callers that speak in
// the program's established terms. Each sets LastTransferError().

// `address` becomes the final address; `text` the decoded body; `cookies`
// is updated from the replies when `updateCookies` is set. True when a body
// arrived (also a 404 page).
bool FetchPage(QString& address, QString& text, QString& cookies, bool updateCookies, bool forceTls,
    int codePage, bool compress, bool cache, bool encodeAddress, const QString& userAgent,
    const QString& referer, const CookieSites& sites = CookieSites());

// `direct` bypasses the proxy.
bool PostForm(int& status, QString& text, QString& cookies, bool direct, bool updateCookies, bool forceTls,
    int codePage, bool compress, bool cache, bool encodeAddress, const QString& body, const QString& referer,
    const QString& address, const CookieSites& sites = CookieSites());

// PostForm with every CR LF of the body turned into "&".
bool PostLines(int& status, QString& text, QString& cookies, bool direct, bool updateCookies, bool forceTls,
    int codePage, bool compress, bool cache, bool encodeAddress, const QString& body, const QString& referer,
    const QString& address, const CookieSites& sites = CookieSites());

// `fileName` is in the asked name and out the saved name (also the existing
// file's name when the download is skipped). Returns a DownloadResult; with
// DownRedirectFtp `address` holds the ftp:// address.
int DownloadFile(QString& address, const QString& referer, const QString& folder, bool forceTls, int sameMode,
    int codePage, QString& fileName, int nameType, bool compress, bool cache, bool encodeAddress,
    const QString& cookies, const CookieSites& sites = CookieSites(), const StoreNameCheck& check = {});

int DownloadFileByPost(QString& address, const QString& referer, const QString& folder, bool forceTls,
    int sameMode, int codePage, QString& fileName, int nameType, bool compress, bool cache,
    bool encodeAddress, const QString& cookies, const QString& body, const CookieSites& sites = CookieSites(),
    const StoreNameCheck& check = {});

bool FetchAddress(QString& address, QString& text, QString& cookies, bool updateCookies, bool forceTls,
    int codePage, bool compress, bool cache, bool encodeAddress, const QString& userAgent,
    const QString& referer, const CookieSites& sites = CookieSites());

// `direct` bypasses the proxy for the post half.
bool FetchAddressMixed(QString& address, QString& text, QString& cookies, bool direct, bool updateCookies,
    bool forceTls, int codePage, bool compress, bool cache, bool encodeAddress, const QString& extraBody,
    const QString& userAgent, const QString& referer, const CookieSites& sites = CookieSites());

// Reads a local file (gzip files unpacked) or lists a folder or mask. Only
// regular files within the reply limit are read (also after unpacking);
// nothing under /proc, /sys or /dev is read or listed, wherever a link
// points.
bool FetchLocal(const QString& address, QString& text, int codePage);

// The last step of both downloaders: the sniffed extension (name types 1
// and 2), the name check, the same-name mode, and the move of the
// temporary file to its final name. Returns DownSaved or DownSkipped (with
// fileName set to the stored or the existing file's name) or DownFailed;
// the temporary file is gone afterwards.
int StoreDownloadedFile(const QString& tmpPath, const QString& folder, const QString& asked,
    const QString& named, int nameType, int sameMode, QString& fileName, const StoreNameCheck& check = {});

// The naming of a download from the server's name N (header-time rule).
QString NameByType(int nameType, const QString& askedName, const QString& serverName, const QString& headers);

} // namespace qx
