#include "net/downprobe.h"

#include "text/filenames.h"
#include "text/ftpurl.h"
#include "text/pagedecode.h"
#include "text/urlcoding.h"
#include "text/urls.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace qx {

namespace {

struct FtpLinkClient {
    std::unique_ptr<CurlClient> client;
    QString key;
};

FtpLinkClient& ftpLink()
{
    static FtpLinkClient link;
    return link;
}

// The local file is opened with the first byte: a link whose server cannot
// be reached or logged into leaves nothing behind.
struct FtpTarget {
    QFile* file = nullptr;
    bool append = false;
    bool openFailed = false;
    bool overLimit = false;
    int lastPercent = -1;
    bool cancelShown = false;

    void cancelling()
    {
        if (!cancelShown) {
            cancelShown = true;
            ReportStatus(QStringLiteral("取消当前操作"));
        }
    }

    bool ensureOpen()
    {
        if (!file->isOpen() && !openFailed)
            openFailed = !file->open(append ? QIODevice::Append : QIODevice::WriteOnly);
        return file->isOpen();
    }
};

int ftpProgress(void* target, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t)
{
    auto* t = static_cast<FtpTarget*>(target);
    if (TransferCancelled()) {
        t->cancelling();
        return 1;
    }
    if (dlTotal > 0 && dlNow > 0) {
        const int percent = static_cast<int>(std::min<curl_off_t>(dlNow * 100 / dlTotal, 100));
        if (percent != t->lastPercent) {
            t->lastPercent = percent;
            ReportProgress(percent);
        }
    }
    return 0;
}

// Failures that end the transfer before the login went through.
bool failedBeforeLogin(CURLcode rc)
{
    switch (rc) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_LOGIN_DENIED:
    case CURLE_PROXY:
        return true;
    default:
        return false;
    }
}

size_t writeToFile(char* data, size_t size, size_t count, void* target)
{
    TouchTransfer();
    auto* t = static_cast<FtpTarget*>(target);
    if (TransferCancelled()) {
        t->cancelling();
        return 0;
    }
    const qint64 n = static_cast<qint64>(size * count);
    if (!t->ensureOpen())
        return 0;
    // A resumed file counts with what it already holds.
    const qint64 limit = CurrentTransferSettings().maxDownloadBytes;
    if (limit > 0 && t->file->size() + n > limit) {
        t->overLimit = true;
        return 0;
    }
    return t->file->write(data, n) == n ? size * count : 0;
}

// Logged in: the commands of the transfer follow.
int ftpConnected(void*, char*, char*, int, int)
{
    ReportStatus(QStringLiteral("连接成功"));
    return CURL_PREREQFUNC_OK;
}

// curl reports no FTP states; the control connection's lines show them: a
// command sent waits for its reply, a passive-mode reply readies the data
// connection.
int ftpControlLine(CURL*, curl_infotype type, char* data, size_t size, void*)
{
    const QByteArray line = QByteArray::fromRawData(data, static_cast<qsizetype>(std::min<size_t>(size, 4)));
    if (type == CURLINFO_HEADER_OUT)
        ReportStatus(QStringLiteral("等待响应"));
    else if (type == CURLINFO_HEADER_IN && (line.startsWith("227") || line.startsWith("229")))
        ReportStatus(QStringLiteral("PASV就绪"));
    return 0;
}

} // namespace

std::atomic<bool>& SharedFtpPassive()
{
    static std::atomic<bool> passive{true};
    return passive;
}

void CloseFtpLinkClient()
{
    ftpLink().client.reset(); // sends QUIT
    ftpLink().key.clear();
}

bool FetchFtpFile(const QString& ftpAddress, const QString& folder, int nameType, QString& fileName)
{
    SetLastTransferError(QString());
    if (StopRequested())
        return false;
    const FtpAddress a = ParseFtpUrl(ftpAddress);
    BeginTransfer();
    if (a.host.isEmpty() || a.path.isEmpty()) {
        // Nothing to connect to or nothing to retrieve: a failed attempt like
        // any other, so the next one tries the other data connection.
        SetLastTransferError(QStringLiteral("无效的FTP地址：") + ftpAddress);
        SharedFtpPassive() = !SharedFtpPassive().load();
        EndTransfer();
        return false;
    }
    FtpLinkClient& link = ftpLink();
    const QString key
        = a.host + QLatin1Char('\n') + a.port + QLatin1Char('\n') + a.user + QLatin1Char('\n') + a.password;
    if (link.client && link.key != key)
        CloseFtpLinkClient();
    if (!link.client) {
        link.client = std::make_unique<CurlClient>();
        link.key = key;
    }
    link.client->reopen();
    CURL* e = link.client->easy();

    // The path may name folders; the local name never does.
    QString name;
    switch (nameType) {
    case 1:
        name = fileName + ExtensionOf(a.path);
        break;
    case 2:
        name = FileNameOf(a.path);
        break;
    case 3:
        name = StripExtension(FileNameOf(a.path)) + ExtensionOf(fileName);
        break;
    default:
        name = fileName;
        break;
    }
    const QString local = folder + name;
    QFile file(local);
    const qint64 have = QFileInfo::exists(local) ? QFileInfo(local).size() : 0;
    bool ok = !name.isEmpty();
    if (ok) {
        QByteArray url = "ftp://" + QUrl::toPercentEncoding(a.host, "[]:") + ':' + a.port.toUtf8() + '/';
        url += QUrl::toPercentEncoding(a.path, "/");
        const TransferSettings& s = CurrentTransferSettings();
        curl_easy_setopt(e, CURLOPT_URL, url.constData());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(e, CURLOPT_USERNAME, a.user.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, a.password.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_FTPPORT, SharedFtpPassive().load() ? nullptr : "-");
        curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
        curl_easy_setopt(e, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(have));
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &writeToFile);
        FtpTarget target;
        target.file = &file;
        target.append = have > 0;
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &target);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &ftpProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, &target);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        if (s.maxDownloadBytes > 0)
            curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(s.maxDownloadBytes));
        ApplyTimeouts(e, s);
        // Only a proxy of the settings' own carries FTP: the system proxy is
        // an HTTP one and would turn the link into an HTTP request.
        const bool ownProxy = s.isproxy == static_cast<int>(ProxyMode::Http)
            || s.isproxy == static_cast<int>(ProxyMode::Socks5) || s.isproxy == 3;
        ApplyProxySettings(e, ownProxy, s);
        if (s.isproxy == static_cast<int>(ProxyMode::Http))
            curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
        curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &ftpConnected);
        curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &ftpControlLine);
        curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
        // A kept connection skips the look-up; curl does not say which.
        ReportStatus(QStringLiteral("解析域名"));
        const CURLcode rc = link.client->perform();
        if (rc == CURLE_ABORTED_BY_CALLBACK)
            target.cancelling();
        // An empty file on the server still gives a local file.
        ok = rc == CURLE_OK && target.ensureOpen();
        // The name is the caller's to keep only once the server let us in.
        if (!failedBeforeLogin(rc))
            fileName = name;
        const bool tooLarge = rc == CURLE_FILESIZE_EXCEEDED || target.overLimit;
        if (tooLarge)
            SetLastTransferError(QStringLiteral("接收的数据超过 %1 字节的限制").arg(s.maxDownloadBytes));
        else if (target.openFailed)
            SetLastTransferError(QStringLiteral("无法创建文件 ") + local);
        else if (!ok)
            SetLastTransferError(QString::fromUtf8(curl_easy_strerror(rc)));
        file.close();
        if (tooLarge)
            file.remove();
        ReportProgress(0);
    }
    if (!ok) {
        // The next attempt tries the other kind of data connection.
        SharedFtpPassive() = !SharedFtpPassive().load();
        ReportStatus(QStringLiteral("正在关闭连接"));
        CloseFtpLinkClient();
    }
    if (!name.isEmpty())
        ReportStatus(QStringLiteral("就绪"));
    EndTransfer();
    return ok;
}

} // namespace qx
