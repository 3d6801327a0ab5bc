/*
 * Runs FTP uploads on a worker thread. run() polls every 100 ms, and once beginupload() has armed
 * a job, uploadJob() connects or reuses a Session, enters or creates the target folder and sends
 * the job's files from the last line to the first, writing the shortened list back after each
 * file. Session wraps one curl easy handle whose control connection stays open between operations;
 * it collects server replies, feeds file bytes to curl and turns upload progress into signals and
 * transfer touches. Settings and job are shared with other threads under m_lock, while the stop,
 * kill and done flags are atomics read by the callbacks. ConnectFtpWorkerToUi delivers the
 * worker's signals on the pane model's own thread.
 */
#include "net/ftpthread.h"

#include "net/curlclient.h"
#include "net/transfer.h"
#include "text/codepages.h"
#include "text/filenames.h"
#include "text/files.h"
#include "text/lines.h"
#include "text/passivetypes.h"

#include <QCoreApplication>
#include <QFile>
#include <curl/curl.h>

#include <limits>

namespace qx {

namespace {

// A resumed upload goes in pieces of this size, each its own APPE, so each piece gets a time-out
// sized to its length instead of one for the whole remainder.
constexpr qint64 kAppendPiece = 536870912; // 512 MiB per APPE

// A job's file list is kept as CRLF-separated text in upfiles and split again with SplitLines.
QString joinLines(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

// Deleters that let unique_ptr own curl handles and lists, so every return path frees them.
struct CurlEasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); } // sends QUIT
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

} // namespace

// The FTP session kept between jobs: one curl handle, whose connection cache
// keeps the control connection open for the next operation on the same
// server. Worker thread only.
class TFtpthread::Session {
public:
    // A failed curl_easy_init leaves the session unconfigured and valid() false, which
    // connectSession checks before login; a read time-out of zero or less becomes 60000 ms.
    Session(TFtpthread& owner, const FtpWorkerSettings& cfg, QString key)
        : m_owner(owner)
        , m_easy(curl_easy_init())
        , m_key(std::move(key))
        , m_root(QStringLiteral("ftp://%1:%2/").arg(cfg.Host).arg(cfg.Port).toUtf8())
        , m_readTimeoutMs(cfg.ReadTimeout > 0 ? cfg.ReadTimeout : 60000)
    {
        if (m_easy)
            configure(cfg);
    }

    bool valid() const { return m_easy != nullptr; }
    const QString& key() const { return m_key; }
    bool utf8() const { return m_utf8; }

    // Logs in and learns whether names go as UTF-8.
    bool login()
    {
        if (command({}, {"FEAT"}) != CURLE_OK)
            return false;
        // m_utf8 stays true until this line; a server whose FEAT reply lacks UTF8 gets names in
        // the local code page from wireName.
        m_utf8 = m_replies.contains(" UTF8");
        if (m_utf8)
            command({}, {"*OPTS UTF8 ON"});
        return true;
    }

    // The address of `file` in the folder `segments` below "/". Each name is
    // turned into the bytes the server expects once, then percent-encoded
    // byte for byte, so curl sends exactly those bytes.
    QByteArray urlOf(const QStringList& segments, const QString& file) const
    {
        QByteArray url = m_root + "%2F";
        for (const QString& seg : segments)
            url += wireName(seg).toPercentEncoding() + '/';
        if (!file.isEmpty())
            url += wireName(file).toPercentEncoding();
        return url;
    }

    QByteArray wireName(const QString& name) const { return m_utf8 ? name.toUtf8() : TextToBytes(name, 0); }

    // Enters the folder (creating it when asked) and sends the raw commands.
    CURLcode command(const QStringList& segments, const QList<QByteArray>& quote, bool createDirs = false)
    {
        // curl_slist_append takes and returns the list head, so ownership passes out through
        // release() and back through reset() on each append.
        CURL* e = m_easy.get();
        m_replies.clear();
        CurlList list;
        for (const QByteArray& q : quote)
            list.reset(curl_slist_append(list.release(), q.constData()));
        curl_easy_setopt(e, CURLOPT_URL, urlOf(segments, QString()).constData());
        curl_easy_setopt(e, CURLOPT_QUOTE, list.get());
        // With NOBODY and a folder address curl only logs in, changes folder and runs the quote
        // commands. UPLOAD and APPEND are cleared because the handle keeps the options store() set
        // last.
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(e, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(e, CURLOPT_APPEND, 0L);
        // Removes the per-piece total limit store() sets; commands rely on the reply and low-speed
        // time-outs.
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 0L);
        curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS,
            createDirs ? static_cast<long>(CURLFTP_CREATE_DIR) : static_cast<long>(CURLFTP_CREATE_DIR_NONE));
        const CURLcode rc = perform();
        // The quote list is freed when this function returns, so the handle must stop pointing at
        // it before the next operation.
        curl_easy_setopt(e, CURLOPT_QUOTE, nullptr);
        return rc;
    }

    // Sends `length` bytes of `file` from `from` on, appending or replacing.
    CURLcode store(const QStringList& segments, const QString& name, QFile& file, qint64 from, qint64 length,
        bool append)
    {
        CURL* e = m_easy.get();
        m_replies.clear();
        // A failed seek ends the piece before any network traffic.
        if (!file.seek(from))
            return CURLE_READ_ERROR;
        m_source = &file;
        m_sourceLeft = length;
        m_base = from;
        // -1 makes the first progress callback of the piece report.
        m_lastReported = -1;
        curl_easy_setopt(e, CURLOPT_URL, urlOf(segments, name).constData());
        curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_APPEND, append ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
        // The exact piece length, so curl stops after `length` bytes even though the file goes on;
        // onRead also caps each read at m_sourceLeft.
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
        // However the server paces its reading, the piece ends in the time
        // the slowest accepted rate needs for it, plus one read time-out.
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
            static_cast<long>(std::min<qint64>(
                m_readTimeoutMs + length * 1000 / kFtpMinBytesPerSecond, std::numeric_limits<long>::max())));
        const CURLcode rc = perform();
        // A read callback after the piece ends returns 0, curl's end of data.
        m_source = nullptr;
        return rc;
    }

    // The size of a file in the folder; -1 when it is missing.
    qint64 remoteSize(const QStringList& segments, const QString& name)
    {
        if (command(segments, {"TYPE I", "*SIZE " + wireName(name)}) != CURLE_OK)
            return -1;
        for (const QByteArray& line : m_replies.split('\n')) {
            if (line.startsWith("213 ")) {
                bool ok = false;
                // "213 1048576\r" yields 1048576; trimming drops the CR.
                const qint64 n = line.mid(4).trimmed().toLongLong(&ok);
                return ok ? n : -1;
            }
        }
        return -1;
    }

private:
    // Options fixed for the handle's whole life; what differs per operation is set by command()
    // and store().
    void configure(const FtpWorkerSettings& cfg)
    {
        CURL* e = m_easy.get();
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
        curl_easy_setopt(e, CURLOPT_USERNAME, cfg.Username.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_PASSWORD, cfg.Password.toUtf8().constData());
        curl_easy_setopt(e, CURLOPT_FTPPORT, cfg.Passive ? nullptr : "-");
        curl_easy_setopt(e, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(e, CURLOPT_FTP_USE_EPRT, 1L);
        // curl changes folder one level at a time, which lets enterFolder create missing levels
        // one by one.
        curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
        curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);
        ApplyFtpTls(e, cfg.tls, cfg.acceptInvalidCerts, cfg.caFile);
        const long ms = m_readTimeoutMs;
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms);
        curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, ms / 1000));
        // In active mode, how long to wait for the server to connect back for data.
        curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, ms);
        // A transfer that stays below kFtpMinBytesPerSecond for the read time-out, in whole
        // seconds, fails.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, kFtpMinBytesPerSecond);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, ms / 1000));
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // Control-connection replies arrive through the header callback and collect in m_replies;
        // any data body is thrown away.
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Session::onReply);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Session::discard);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &Session::onRead);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Session::onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        // Never a proxy the settings did not name.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        curl_easy_setopt(e, CURLOPT_NOPROXY, "");
        if (cfg.isproxy == 1 || cfg.isproxy == 2) {
            const QString hp = cfg.proxyurl.trimmed() + QLatin1Char(':') + QString::number(cfg.proxyport);
            const QString proxy
                = (cfg.isproxy == 1 ? QStringLiteral("http://") : QStringLiteral("socks5h://")) + hp;
            // curl copies string options, so the temporary buffer is enough here.
            curl_easy_setopt(e, CURLOPT_PROXY, proxy.toUtf8().constData());
            if (cfg.isproxy == 1)
                curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
            if (!cfg.proxyuser.trimmed().isEmpty()) {
                curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, cfg.proxyuser.toUtf8().constData());
                curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, cfg.proxypwd.toUtf8().constData());
            }
        }
    }

    // Adds the connections each operation had to open to the owner's m_connections; an operation
    // on the kept connection adds 0.
    CURLcode perform()
    {
        const CURLcode rc = curl_easy_perform(m_easy.get());
        long made = 0;
        if (curl_easy_getinfo(m_easy.get(), CURLINFO_NUM_CONNECTS, &made) == CURLE_OK && made > 0)
            m_owner.m_connections += static_cast<int>(made);
        return rc;
    }

    static size_t onReply(char* data, size_t size, size_t count, void* self)
    {
        auto* s = static_cast<Session*>(self);
        s->m_replies.append(data, static_cast<qsizetype>(size * count));
        return size * count;
    }
    // Returning 0 tells curl the data has ended; a read error aborts the upload.
    static size_t onRead(char* buffer, size_t size, size_t count, void* self)
    {
        auto* s = static_cast<Session*>(self);
        if (s->m_source == nullptr)
            return 0;
        const qint64 want = std::min<qint64>(static_cast<qint64>(size * count), s->m_sourceLeft);
        const qint64 got = s->m_source->read(buffer, want);
        if (got < 0)
            return CURL_READFUNC_ABORT;
        s->m_sourceLeft -= got;
        return static_cast<size_t>(got);
    }
    static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }
    // Returns 1 to abort once the worker is killed, stopped or interrupted. Positions count from
    // m_base so a resumed file shows its whole length: 300 bytes already remote, a 700-byte piece
    // and 200 sent give 500 of 1000. When curl knows no total, the maximum is m_fileSize.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow)
    {
        auto* s = static_cast<Session*>(self);
        TFtpthread& t = s->m_owner;
        if (t.cancelled())
            return 1;
        if (ulNow != s->m_lastReported) {
            s->m_lastReported = ulNow;
            TouchTransfer(); // the orchestrator's time-out measures inactivity
            if (!t.quiet()) {
                const qint64 max = ulTotal > 0 ? s->m_base + ulTotal : t.m_fileSize.load();
                emit t.progress(s->m_base + ulNow, max);
            }
        }
        return 0;
    }

    TFtpthread& m_owner;
    CurlEasy m_easy;
    QString m_key;
    QByteArray m_root;
    long m_readTimeoutMs;
    // Assumed until login() reads the FEAT reply.
    bool m_utf8 = true;
    QByteArray m_replies; // server replies of the last operation
    QFile* m_source = nullptr;
    qint64 m_sourceLeft = 0;
    qint64 m_base = 0; // bytes already on the server before this piece
    curl_off_t m_lastReported = -1;
};

TFtpthread::TFtpthread(QObject* parent)
    : QThread(parent)
{
    // curl's global init has to happen before the worker thread first uses curl.
    EnsureCurlGlobal();
}

// Interruption and kill end run()'s loop and make a running transfer abort at its next progress
// callback, so wait() returns.
TFtpthread::~TFtpthread()
{
    requestInterruption();
    m_kill = true;
    wait();
}

void TFtpthread::setSettings(const FtpWorkerSettings& settings)
{
    QMutexLocker lock(&m_lock);
    m_settings = settings;
}

FtpWorkerSettings TFtpthread::settings() const
{
    QMutexLocker lock(&m_lock);
    return m_settings;
}

void TFtpthread::setJob(const TRDataFTP& job)
{
    QMutexLocker lock(&m_lock);
    m_job = job;
}

TRDataFTP TFtpthread::job() const
{
    QMutexLocker lock(&m_lock);
    return m_job;
}

// Clears the flags of the last job so the next poll of run() takes this one; the thread is started
// only if it is not already running.
void TFtpthread::beginupload()
{
    m_isPut = 1;
    m_stop = false;
    m_kill = false;
    m_done = false;
    if (!isRunning())
        start();
}

// Only sets the flag: the transfer aborts at its next progress callback and the job ends Aborted;
// run() clears the flag once the job is over.
void TFtpthread::killftp()
{
    m_kill = true;
}

// Silences signals while stopping or shutting down; kill alone does not, so a killed job still
// shows its aborted state.
bool TFtpthread::quiet() const
{
    return m_stop.load() || isInterruptionRequested() || QCoreApplication::closingDown();
}

bool TFtpthread::cancelled() const
{
    return m_kill.load() || m_stop.load() || isInterruptionRequested();
}

void TFtpthread::say(const QString& text, int colour)
{
    if (!quiet())
        emit message(text, PaneColorOfFtp(colour));
}

void TFtpthread::status(const QString& text)
{
    if (!quiet())
        emit statusText(text);
}

// Writes the remaining files and the retry count back after each file, so job() on another thread
// sees the progress even if the job stops later.
void TFtpthread::updateJob(const QStringList& pending, int retry)
{
    QMutexLocker lock(&m_lock);
    m_job.upfiles = joinLines(pending);
    m_job.retry = retry;
}

// A finished job sets m_done, and the loop then idles until beginupload() clears it; m_kill is
// cleared after each job, so a kill affects only the job it arrived during.
void TFtpthread::run()
{
    while (!isInterruptionRequested()) {
        QThread::msleep(100);
        if (m_done.load())
            continue;
        if (m_isPut.load() > 0)
            uploadJob();
        if (!job().stateflag && !isInterruptionRequested())
            dropSession(); // a failed job may have left the connection in any state
        m_kill = false;
        m_done = true;
    }
}

// The key joins host, port, login, mode and TLS options: an equal key reuses the open session with
// no new login, while any change, such as Passive going from true to false ('P' to 'A'), drops it
// and logs in again.
TFtpthread::JobEnd TFtpthread::connectSession(const FtpWorkerSettings& cfg)
{
    const QString key = cfg.Host + QLatin1Char('\n') + QString::number(cfg.Port) + QLatin1Char('\n')
        + cfg.Username + QLatin1Char('\n') + cfg.Password + QLatin1Char('\n')
        + (cfg.Passive ? QLatin1Char('P') : QLatin1Char('A')) + QLatin1Char('\n')
        + (cfg.tls ? QStringLiteral("TLS%1\n").arg(cfg.acceptInvalidCerts ? 1 : 0) + cfg.caFile : QString());
    if (m_session && m_session->key() == key)
        return JobEnd::Ok;
    dropSession(); // other settings: disconnect
    status(QStringLiteral("正在查询所指定的主机的 IP 地址"));
    m_session = std::make_unique<Session>(*this, cfg, key);
    status(QStringLiteral("正在与主机连接"));
    // A failed login leaves m_session set, but the job's stateflag stays false, so run() drops it
    // afterwards.
    if (!m_session->valid() || !m_session->login()) {
        say(QStringLiteral("错误：FTP连接失败"), FtpRed);
        return JobEnd::ConnectionError;
    }
    status(QStringLiteral("已与主机连接成功"));
    return JobEnd::Ok;
}

void TFtpthread::dropSession()
{
    if (!m_session)
        return;
    status(QStringLiteral("正在解除与主机的连接"));
    m_session.reset();
    status(QStringLiteral("已成功地与主机解除了连接"));
}

// An empty command at the root first checks that the connection still answers. The whole folder is
// then tried in one go, and only if that fails is each level entered with creation on, so levels
// that exist are merely entered. FTPpath loses its first character before splitting: "/up/day/"
// gives {"up", "day"}.
TFtpthread::JobEnd TFtpthread::enterFolder(const FtpWorkerSettings& cfg, int retry, QStringList& segments)
{
    if (m_session->command({}, {}) != CURLE_OK) {
        say(QStringLiteral("错误：FTP目录访问失败"), FtpRed);
        return JobEnd::ConnectionError;
    }
    segments = cfg.FTPpath.mid(1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty() || m_session->command(segments, {}) == CURLE_OK)
        return JobEnd::Ok;
    // Level by level, making each missing one.
    for (qsizetype i = 0; i < segments.size(); ++i) {
        if (m_session->command(segments.mid(0, i + 1), {}, true) == CURLE_OK)
            continue;
        // retry below 1 means no attempt follows, so the message is the final red one; otherwise a
        // green one announces the next try.
        if (retry < 1)
            say(QStringLiteral("状态：FTP目录访问失败，请检查是否有该目录创建、访问权限"), FtpRed);
        else
            say(QStringLiteral("状态：FTP目录 ") + segments[i] + QStringLiteral(" 访问失败，尝试重新访问"),
                FtpGreen);
        return JobEnd::FolderError;
    }
    return JobEnd::Ok;
}

// A remote file of the local size counts as already there. A smaller one is completed by appending
// from its size on in kAppendPiece pieces, then checked by size again; a larger or missing one is
// replaced by one STOR. Example: 1200 MiB local, 100 MiB remote: pieces start at 100, 612 and 1124
// MiB, sized 512, 512 and 76 MiB.
TFtpthread::FileEnd TFtpthread::sendFile(
    const QStringList& segments, const QString& name, const QString& local, qint64 size)
{
    QFile file(local);
    // A local file that cannot be opened fails before the server is asked anything.
    if (!file.open(QIODevice::ReadOnly))
        return FileEnd::Failed;
    const qint64 remote = m_session->remoteSize(segments, name);
    if (remote == size) {
        say(QStringLiteral("状态：文件已存在"), FtpBlack);
        return FileEnd::Present;
    }
    CURLcode rc = CURLE_OK;
    status(QStringLiteral("文件传送中"));
    if (remote >= 0 && remote < size) {
        say(QStringLiteral("状态：开始续传文件"), FtpGreen);
        for (qint64 at = remote; at < size && rc == CURLE_OK && !cancelled(); at += kAppendPiece)
            rc = m_session->store(segments, name, file, at, std::min(kAppendPiece, size - at), true);
        // A final SIZE must match the local size exactly; any other answer fails the file.
        if (rc == CURLE_OK && !cancelled() && m_session->remoteSize(segments, name) != size)
            rc = CURLE_UPLOAD_FAILED;
    } else {
        rc = m_session->store(segments, name, file, 0, size, false);
    }
    // Clears the progress bar; the UI shows 0 for a zero maximum.
    if (!quiet())
        emit progress(0, 0);
    // A transfer cut off (the watchdog) shows the client's aborted state.
    status(cancelled() ? QStringLiteral("放弃命令") : QStringLiteral("等待命令"));
    return rc == CURLE_OK ? FileEnd::Sent : FileEnd::Failed;
}

// Settings and job are read once; retry is decremented on entry so it counts the attempts left,
// and stateflag stays false unless the job ends Ok.
void TFtpthread::uploadJob()
{
    if (isInterruptionRequested() || m_stop.load())
        return;
    const FtpWorkerSettings cfg = settings();
    int retry = 0;
    QStringList pending;
    {
        QMutexLocker lock(&m_lock);
        m_job.stateflag = false;
        m_job.retry -= 1;
        retry = m_job.retry;
        // A blank list becomes empty, which skips the connection altogether and ends Ok.
        pending = m_job.upfiles.trimmed().isEmpty() ? QStringList() : SplitLines(m_job.upfiles);
    }
    m_fileSize = 0;

    JobEnd end = JobEnd::Ok;
    QStringList segments;
    if (!pending.isEmpty()) {
        end = connectSession(cfg);
        if (end == JobEnd::Ok && !m_session->utf8())
            say(QStringLiteral("状态：FTP不支持UTF8"), FtpBlack);
        if (end == JobEnd::Ok)
            end = enterFolder(cfg, retry, segments);
    }

    // Files, from the last line to the first.
    for (qsizetype i = pending.size() - 1; end == JobEnd::Ok && i >= 0; --i) {
        if (cancelled()) {
            end = JobEnd::Aborted;
            break;
        }
        TouchTransfer();
        const QString line = pending[i];
        // Any part from '?' on is cut before taking the name: "dir/a.zip?x=1" gives "a.zip";
        // without '?' indexOf gives -1 and left(-1) keeps the whole line.
        const QString name = FileNameOf(line.left(line.indexOf(QLatin1Char('?'))));
        // A line with no file name is dropped and written back at once.
        if (name.isEmpty()) {
            pending.removeAt(i);
            updateJob(pending, retry);
            continue;
        }
        const QString local = cfg.localpath + name;
        say(QStringLiteral("执行：开始上传文件:\r\n      ") + local, FtpBlack);
        FileEnd result = FileEnd::Failed;
        qint64 size = -1;
        if (!IsPassiveFileName(name)) {
            // Not a type the site may receive; no attempt will change that.
            say(QStringLiteral("错误：文件类型不安全，拒绝上传：") + name, FtpRed);
            // retry 0 makes this failure final: without forcepost the job ends Failed with the
            // file still listed, with forcepost the file is dropped.
            retry = 0;
        } else {
            size = FileSizeOf(local);
            // A negative size sends nothing and leaves the result Failed; the progress maximum
            // then falls back to 0.
            m_fileSize = std::max<qint64>(size, 0);
            // An empty file is dropped with a note; if it was the last one listed the loop ends,
            // otherwise retry is reset for the next file.
            if (size == 0) {
                say(QStringLiteral("提示：文件无效"), FtpBlue);
                if (pending.size() == 1) {
                    pending.clear();
                    updateJob(pending, retry);
                    break;
                }
                pending.removeAt(i);
                retry = cfg.attempts;
                updateJob(pending, retry);
                continue;
            }
            if (size > 0)
                result = sendFile(segments, name, local, size);
        }
        if (cancelled()) {
            end = JobEnd::Aborted;
            break;
        }
        if (result == FileEnd::Failed) {
            say(QStringLiteral("错误：附件FTP上传失败"), FtpRed);
            end = JobEnd::Failed;
            if (retry > 0 || !cfg.forcepost)
                break; // the orchestrator tries this file again
            // forcepost on the last attempt: the file is dropped and retry reset, but the job
            // still ends Failed and the loop stops.
            pending.removeAt(i);
            retry = cfg.attempts;
            updateJob(pending, retry);
            say(QStringLiteral("提示：已启用强制发布，继续执行"), FtpBlue);
            break;
        }
        // Sent or already present: the file leaves the list and the next file gets the full number
        // of attempts.
        pending.removeAt(i);
        retry = cfg.attempts;
        updateJob(pending, retry);
        if (result == FileEnd::Sent) {
            say(QStringLiteral("状态：成功上传文件为：\r\n      ") + cfg.FTPpath + name + QStringLiteral(" (")
                    + QString::number(size) + QStringLiteral(" 字节)"),
                FtpBlack);
            if (cfg.deldownfile)
                QFile::remove(local);
        }
    }

    // A connection or folder failure on the last attempt clears the list, giving up the job.
    if ((end == JobEnd::ConnectionError || end == JobEnd::FolderError) && retry == 0)
        pending.clear();
    QMutexLocker lock(&m_lock);
    m_job.upfiles = joinLines(pending);
    m_job.retry = retry;
    // Written only after a normal end; an aborted, stopped or shutting-down job keeps the false
    // set at its start, which makes run() drop the session.
    if (end != JobEnd::Aborted && !isInterruptionRequested() && !m_stop.load()
        && !QCoreApplication::closingDown())
        m_job.stateflag = end == JobEnd::Ok;
}

// Besides the tls flag, the certificate options come from the current transfer settings.
void UseFtpTls(FtpWorkerSettings& cfg, bool tls)
{
    const TransferSettings& s = CurrentTransferSettings();
    cfg.tls = tls;
    cfg.acceptInvalidCerts = s.acceptInvalidCerts;
    cfg.caFile = s.caFile;
}

// Any code without a case here, as well as FtpBlack, gives Black.
PaneColor PaneColorOfFtp(int colour)
{
    switch (colour) {
    case FtpBlue:
        return PaneColor::Blue;
    case FtpGreen:
        return PaneColor::Green;
    case FtpPurple:
        return PaneColor::Purple;
    case FtpRed:
        return PaneColor::Red;
    case FtpTeal:
        return PaneColor::Teal;
    default:
        return PaneColor::Black;
    }
}

// Must run on the pane model's thread, which the assert checks; the lambdas then run there as
// queued calls.
void ConnectFtpWorkerToUi(TFtpthread& worker)
{
    PaneModel& panes = Panes();
    Q_ASSERT(QThread::currentThread() == panes.thread());
    // Queued explicitly: the signals come from the worker thread, and the
    // model is written by its own thread alone.
    QObject::connect(
        &worker, &TFtpthread::message, &panes,
        [&panes](const QString& text, PaneColor colour) { panes.write(Pane::Info, text, colour); },
        Qt::QueuedConnection);
    QObject::connect(
        &worker, &TFtpthread::statusText, &panes, [](const QString& text) { ReportStatus(text); },
        Qt::QueuedConnection);
    QObject::connect(
        &worker, &TFtpthread::progress, &panes,
        [](qint64 position, qint64 maximum) {
            // Percent of the maximum, 500 of 1000 giving 50; a zero maximum, as sent after each
            // file, shows 0.
            ReportProgress(maximum > 0 ? static_cast<int>(position * 100 / maximum) : 0);
        },
        Qt::QueuedConnection);
}

} // namespace qx
