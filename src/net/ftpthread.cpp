#include "net/ftpthread.h"

#include "net/curlclient.h"
#include "net/transfer.h"
#include "text/codepages.h"
#include "text/filenames.h"
#include "text/files.h"

#include <QCoreApplication>
#include <QFile>
#include <QUrl>
#include <curl/curl.h>

namespace qx {

namespace {

constexpr qint64 kAppendPiece = 536870912; // 512 MiB per APPE

QString joinLines(const QStringList& lines)
{
    return lines.join(QStringLiteral("\r\n"));
}

QStringList splitLines(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
    return lines;
}

} // namespace

// The curl handle kept between jobs. curl keeps the control connection in
// the handle's cache and reuses it for the next operation on the same server.
struct TFtpthread::Session {
    CURL* easy = nullptr;
    QString key;
    bool utf8 = true;
    QByteArray replies; // server replies of the last operation
    QFile* source = nullptr;
    qint64 sourceLeft = 0;
    TFtpthread* owner = nullptr;
    qint64 base = 0; // bytes already on the server before this piece

    ~Session()
    {
        if (easy != nullptr)
            curl_easy_cleanup(easy); // sends QUIT
    }

    static size_t onReply(char* data, size_t size, size_t count, void* self)
    {
        auto* s = static_cast<Session*>(self);
        s->replies.append(data, static_cast<qsizetype>(size * count));
        return size * count;
    }
    static size_t onRead(char* buffer, size_t size, size_t count, void* self)
    {
        auto* s = static_cast<Session*>(self);
        if (s->source == nullptr)
            return 0;
        const qint64 want = std::min<qint64>(static_cast<qint64>(size * count), s->sourceLeft);
        const qint64 got = s->source->read(buffer, want);
        if (got < 0)
            return CURL_READFUNC_ABORT;
        s->sourceLeft -= got;
        return static_cast<size_t>(got);
    }
    static size_t discard(char*, size_t size, size_t count, void*) { return size * count; }
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t ulTotal, curl_off_t ulNow)
    {
        auto* s = static_cast<Session*>(self);
        TFtpthread* t = s->owner;
        if (t->m_kill.load() || t->m_stop.load() || t->isInterruptionRequested())
            return 1;
        static thread_local curl_off_t last = -1;
        if (ulNow != last) {
            last = ulNow;
            TouchTransfer(); // the orchestrator's time-out measures inactivity
            if (!t->quiet()) {
                const qint64 max = ulTotal > 0 ? s->base + ulTotal : t->m_fileSize.load();
                emit t->progress(s->base + ulNow, max);
            }
        }
        return 0;
    }
};

TFtpthread::TFtpthread(QObject* parent)
    : QThread(parent)
{
    EnsureCurlGlobal();
}

TFtpthread::~TFtpthread()
{
    requestInterruption();
    m_kill = true;
    wait();
    delete m_session;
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

void TFtpthread::beginupload()
{
    m_isPut = 1;
    m_stop = false;
    m_kill = false;
    m_done = false;
    if (!isRunning())
        start();
}

void TFtpthread::killftp()
{
    m_kill = true;
}

bool TFtpthread::quiet() const
{
    return m_stop.load() || isInterruptionRequested() || QCoreApplication::closingDown();
}

void TFtpthread::say(const QString& text, int colour)
{
    if (!quiet())
        emit message(text, PaneColorOfFtp(colour));
}

void TFtpthread::updateJob(const QStringList& pending, int retry)
{
    QMutexLocker lock(&m_lock);
    m_job.upfiles = joinLines(pending);
    m_job.retry = retry;
}

void TFtpthread::run()
{
    while (!isInterruptionRequested()) {
        QThread::msleep(100);
        if (m_done.load())
            continue;
        if (m_isPut.load() > 0)
            uploadJob();
        if (!job().stateflag && !isInterruptionRequested()) {
            // A failed job may have left the connection in any state.
            delete m_session;
            m_session = nullptr;
        }
        m_kill = false;
        m_done = true;
    }
}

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
        pending = m_job.upfiles.trimmed().isEmpty() ? QStringList() : splitLines(m_job.upfiles);
    }
    m_fileSize = 0;
    bool success = true;
    JobEnd end = JobEnd::Ok;

    auto finish = [&](JobEnd how) {
        end = how;
        if (how != JobEnd::Ok)
            success = false;
    };

    const QString key = cfg.Host + QLatin1Char('\n') + QString::number(cfg.Port) + QLatin1Char('\n')
        + cfg.Username + QLatin1Char('\n') + cfg.Password + QLatin1Char('\n')
        + (cfg.Passive ? QLatin1Char('P') : QLatin1Char('A'));
    const QString root = QStringLiteral("ftp://") + cfg.Host + QLatin1Char(':') + QString::number(cfg.Port)
        + QLatin1Char('/');

    auto encodeName = [this](const QString& name) -> QByteArray {
        return m_session->utf8 ? name.toUtf8() : TextToBytes(name, 0);
    };
    auto urlOf = [&](const QStringList& segments, const QString& file) {
        QByteArray url = root.toUtf8() + "%2F";
        for (const QString& seg : segments)
            url += QUrl::toPercentEncoding(QString::fromLatin1(encodeName(seg)), QByteArray(), "/") + '/';
        if (!file.isEmpty())
            url += QUrl::toPercentEncoding(QString::fromLatin1(encodeName(file)));
        return url;
    };
    // One operation on the kept handle: clears what the last one set.
    auto operate = [&](const QByteArray& url, const QList<QByteArray>& quote, bool createDirs) -> CURLcode {
        CURL* e = m_session->easy;
        m_session->replies.clear();
        curl_slist* list = nullptr;
        for (const QByteArray& q : quote)
            list = curl_slist_append(list, q.constData());
        curl_easy_setopt(e, CURLOPT_URL, url.constData());
        curl_easy_setopt(e, CURLOPT_QUOTE, list);
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(e, CURLOPT_UPLOAD, 0L);
        curl_easy_setopt(e, CURLOPT_APPEND, 0L);
        curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS,
            createDirs ? static_cast<long>(CURLFTP_CREATE_DIR) : static_cast<long>(CURLFTP_CREATE_DIR_NONE));
        const CURLcode rc = curl_easy_perform(e);
        curl_easy_setopt(e, CURLOPT_QUOTE, nullptr);
        curl_slist_free_all(list);
        long made = 0;
        if (curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &made) == CURLE_OK && made > 0)
            m_connections += static_cast<int>(made);
        return rc;
    };
    auto store
        = [&](const QByteArray& url, QFile& file, qint64 from, qint64 length, bool append) -> CURLcode {
        CURL* e = m_session->easy;
        m_session->replies.clear();
        if (!file.seek(from))
            return CURLE_READ_ERROR;
        m_session->source = &file;
        m_session->sourceLeft = length;
        m_session->base = from;
        curl_easy_setopt(e, CURLOPT_URL, url.constData());
        curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_APPEND, append ? 1L : 0L);
        curl_easy_setopt(e, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE));
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(length));
        const CURLcode rc = curl_easy_perform(e);
        m_session->source = nullptr;
        long made = 0;
        if (curl_easy_getinfo(e, CURLINFO_NUM_CONNECTS, &made) == CURLE_OK && made > 0)
            m_connections += static_cast<int>(made);
        if (!quiet())
            emit progress(0, 0);
        return rc;
    };
    // The size of a file in the current remote folder; -1 when it is missing.
    auto remoteSize = [&](const QStringList& segments, const QString& name) -> qint64 {
        const CURLcode rc
            = operate(urlOf(segments, QString()), {"TYPE I", "*SIZE " + encodeName(name)}, false);
        if (rc != CURLE_OK)
            return -1;
        const QList<QByteArray> lines = m_session->replies.split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("213 ")) {
                bool ok = false;
                const qint64 n = line.mid(4).trimmed().toLongLong(&ok);
                return ok ? n : -1;
            }
        }
        return -1;
    };

    if (pending.isEmpty()) {
        // Nothing to send: a finished job.
    } else {
        // Connection.
        if (m_session != nullptr && m_session->key != key) {
            delete m_session; // disconnects
            m_session = nullptr;
        }
        if (m_session == nullptr) {
            m_session = new Session;
            m_session->owner = this;
            m_session->key = key;
            m_session->easy = curl_easy_init();
            CURL* e = m_session->easy;
            if (e != nullptr) {
                curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
                curl_easy_setopt(e, CURLOPT_USERNAME, cfg.Username.toUtf8().constData());
                curl_easy_setopt(e, CURLOPT_PASSWORD, cfg.Password.toUtf8().constData());
                curl_easy_setopt(e, CURLOPT_FTPPORT, cfg.Passive ? nullptr : "-");
                curl_easy_setopt(e, CURLOPT_FTP_USE_EPSV, 1L);
                curl_easy_setopt(e, CURLOPT_FTP_USE_EPRT, 1L);
                curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
                curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);
                const long ms = cfg.ReadTimeout > 0 ? cfg.ReadTimeout : 60000;
                curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms);
                curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, ms / 1000));
                curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
                curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, ms / 1000));
                curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
                curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Session::onReply);
                curl_easy_setopt(e, CURLOPT_HEADERDATA, m_session);
                curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Session::discard);
                curl_easy_setopt(e, CURLOPT_READFUNCTION, &Session::onRead);
                curl_easy_setopt(e, CURLOPT_READDATA, m_session);
                curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Session::onProgress);
                curl_easy_setopt(e, CURLOPT_XFERINFODATA, m_session);
                curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
                // Never a proxy the settings did not name.
                curl_easy_setopt(e, CURLOPT_PROXY, "");
                curl_easy_setopt(e, CURLOPT_NOPROXY, "");
                if (cfg.isproxy == 1 || cfg.isproxy == 2) {
                    const QString hp
                        = cfg.proxyurl.trimmed() + QLatin1Char(':') + QString::number(cfg.proxyport);
                    const QString proxy
                        = (cfg.isproxy == 1 ? QStringLiteral("http://") : QStringLiteral("socks5h://")) + hp;
                    curl_easy_setopt(e, CURLOPT_PROXY, proxy.toUtf8().constData());
                    if (cfg.isproxy == 1)
                        curl_easy_setopt(e, CURLOPT_HTTPPROXYTUNNEL, 1L);
                    if (!cfg.proxyuser.trimmed().isEmpty()) {
                        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, cfg.proxyuser.toUtf8().constData());
                        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, cfg.proxypwd.toUtf8().constData());
                    }
                }
            }
            if (!quiet())
                emit statusText(QStringLiteral("正在与主机连接"));
            const CURLcode rc = e == nullptr ? CURLE_FAILED_INIT : operate(root.toUtf8(), {"FEAT"}, false);
            if (rc != CURLE_OK) {
                say(QStringLiteral("错误：FTP连接失败"), FtpRed);
                finish(JobEnd::ConnectionError);
            } else {
                if (!quiet())
                    emit statusText(QStringLiteral("已与主机连接成功"));
                m_session->utf8 = m_session->replies.contains(" UTF8");
                if (m_session->utf8)
                    operate(root.toUtf8(), {"*OPTS UTF8 ON"}, false);
            }
        }
        if (end == JobEnd::Ok && !m_session->utf8)
            say(QStringLiteral("状态：FTP不支持UTF8"), FtpBlack);

        // Remote folder, relative to "/".
        QStringList segments;
        if (end == JobEnd::Ok) {
            if (operate(urlOf({}, QString()), {}, false) != CURLE_OK) {
                say(QStringLiteral("错误：FTP目录访问失败"), FtpRed);
                finish(JobEnd::ConnectionError);
            }
        }
        if (end == JobEnd::Ok) {
            segments = cfg.FTPpath.mid(1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (!segments.isEmpty() && operate(urlOf(segments, QString()), {}, false) != CURLE_OK) {
                for (qsizetype i = 0; i < segments.size(); ++i) {
                    if (operate(urlOf(segments.mid(0, i + 1), QString()), {}, true) != CURLE_OK) {
                        if (retry < 1)
                            say(QStringLiteral("状态：FTP目录访问失败，请检查是否有该目录创建、访问权限"),
                                FtpRed);
                        else
                            say(QStringLiteral("状态：FTP目录 ") + segments[i]
                                    + QStringLiteral(" 访问失败，尝试重新访问"),
                                FtpGreen);
                        finish(JobEnd::FolderError);
                        break;
                    }
                }
            }
        }

        // Files, from the last line to the first.
        for (qsizetype i = pending.size() - 1; end == JobEnd::Ok && i >= 0; --i) {
            if (isInterruptionRequested() || m_stop.load() || m_kill.load()) {
                finish(JobEnd::Aborted);
                break;
            }
            TouchTransfer();
            const QString line = pending[i];
            const QString name = FileNameOf(
                line.left(line.indexOf(QLatin1Char('?')) < 0 ? line.size() : line.indexOf(QLatin1Char('?'))));
            if (name.isEmpty()) {
                pending.removeAt(i);
                updateJob(pending, retry);
                continue;
            }
            const QString local = cfg.localpath + name;
            say(QStringLiteral("执行：开始上传文件:\r\n      ") + local, FtpBlack);
            const qint64 size = FileSizeOf(local);
            m_fileSize = std::max<qint64>(size, 0);
            bool failed = size < 0;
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
            if (!failed) {
                const qint64 remote = remoteSize(segments, name);
                const QByteArray url = urlOf(segments, name);
                QFile file(local);
                if (!file.open(QIODevice::ReadOnly)) {
                    failed = true;
                } else if (remote == size) {
                    say(QStringLiteral("状态：文件已存在"), FtpBlack);
                    pending.removeAt(i);
                    retry = cfg.attempts;
                    updateJob(pending, retry);
                    continue;
                } else if (remote >= 0 && remote < size) {
                    say(QStringLiteral("状态：开始续传文件"), FtpGreen);
                    qint64 at = remote;
                    while (at < size && !failed) {
                        if (isInterruptionRequested() || m_stop.load() || m_kill.load())
                            break;
                        const qint64 piece = std::min(kAppendPiece, size - at);
                        failed = store(url, file, at, piece, true) != CURLE_OK;
                        at += piece;
                    }
                    if (!failed && remoteSize(segments, name) != size)
                        failed = true;
                } else {
                    failed = store(url, file, 0, size, false) != CURLE_OK;
                }
            }
            if (m_kill.load() || m_stop.load() || isInterruptionRequested()) {
                finish(JobEnd::Aborted);
                break;
            }
            if (failed) {
                say(QStringLiteral("错误：附件FTP上传失败"), FtpRed);
                if (retry > 0 || !cfg.forcepost) {
                    finish(JobEnd::Failed);
                    break;
                }
                pending.removeAt(i);
                retry = cfg.attempts;
                updateJob(pending, retry);
                say(QStringLiteral("提示：已启用强制发布，继续执行"), FtpBlue);
                finish(JobEnd::Failed);
                break;
            }
            pending.removeAt(i);
            retry = cfg.attempts;
            updateJob(pending, retry);
            say(QStringLiteral("状态：成功上传文件为：\r\n      ") + cfg.FTPpath + name + QStringLiteral(" (")
                    + QString::number(size) + QStringLiteral(" 字节)"),
                FtpBlack);
            if (cfg.deldownfile)
                QFile::remove(local);
        }
    }

    if ((end == JobEnd::ConnectionError || end == JobEnd::FolderError) && retry == 0)
        pending.clear();
    QMutexLocker lock(&m_lock);
    m_job.upfiles = joinLines(pending);
    m_job.retry = retry;
    if (end != JobEnd::Aborted && !isInterruptionRequested() && !m_stop.load()
        && !QCoreApplication::closingDown())
        m_job.stateflag = success;
}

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
            ReportProgress(maximum > 0 ? static_cast<int>(position * 100 / maximum) : 0);
        },
        Qt::QueuedConnection);
}

} // namespace qx
