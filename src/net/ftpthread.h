#pragma once

// The FTP upload worker.
//
// TFtpthread uploads the files of one article to the target site's FTP
// server on its own thread and keeps the connection open between jobs while
// the server settings stay the same. The user-interface thread:
//   1. waits until isDone(), then sets the settings (setSettings) and the job
//      record (setJob: the pending files, one per line, and `retry`);
//   2. calls beginupload() and polls isDone(); it may setStop(true) and call
//      killftp() to end a hanging transfer (both are safe from any thread);
//   3. reads the job back (job()) after isDone(): `stateflag`, `retry` and the
//      files still pending.
// The job record and the settings are guarded by a mutex and the flags are
// atomic, so every accessor may be called from either thread at any time.
// Messages, status text and progress are signals emitted on the worker
// thread; connect them to objects of the user-interface thread and Qt queues
// them there. They are not emitted once a stop is set or the thread is
// ending.
//
// The worker uploads only files whose names IsPassiveFileName accepts: a
// file the target's web server could run never leaves this machine, whoever
// put it into the download folder. A transfer slower than
// kFtpMinBytesPerSecond for a whole read time-out fails, so a server that
// accepts a byte now and then cannot hold a job (and the run) forever.

#include "core/panes.h"
#include "core/records.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <atomic>
#include <memory>

namespace qx {

// Colours of the lines the worker writes to the work-record pane.
enum FtpMessageColour : int { FtpBlack = 0, FtpBlue, FtpGreen, FtpPurple, FtpRed, FtpTeal };

// The slowest upload the worker accepts, in bytes per second, averaged over
// the read time-out.
inline constexpr long kFtpMinBytesPerSecond = 1024;

struct FtpWorkerSettings {
    QString Host;
    int Port = 21;
    QString Username;
    QString Password;
    bool Passive = true;
    QString FTPpath = QStringLiteral("/"); // begins and ends with "/"
    QString localpath; // ends with a separator
    bool forcepost = false;
    bool deldownfile = false;
    int ReadTimeout = 60000; // milliseconds
    int isproxy = 0; // 0 none, 1 HTTP proxy (tunnel), 2 SOCKS5
    QString proxyurl;
    int proxyport = 0;
    QString proxyuser;
    QString proxypwd;
    int attempts = 1; // `retry` is reset to this after each finished file
    // Explicit FTPS (AUTH TLS on the control connection, then protected data
    // connections): the publishing rule's `configs` "ftptls". The server's
    // certificate is checked unless `acceptInvalidCerts`; `caFile` adds a
    // trust store. Without `tls` everything, the password too, goes in clear.
    bool tls = false;
    bool acceptInvalidCerts = false;
    QString caFile;
};

// Sets the TLS fields of `cfg`: `tls`, and the certificate check and trust
// store of the current transfer settings (CurrentTransferSettings). Call on
// the thread that owns those settings (the user-interface thread).
void UseFtpTls(FtpWorkerSettings& cfg, bool tls);

class TFtpthread final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFtpthread)

public:
    explicit TFtpthread(QObject* parent = nullptr);
    ~TFtpthread() override;

    void setSettings(const FtpWorkerSettings& settings);
    FtpWorkerSettings settings() const;
    void setJob(const TRDataFTP& job);
    TRDataFTP job() const;

    // Starts an upload job (and the thread on first use).
    void beginupload();
    // Aborts the running FTP command; the job ends without a verdict.
    void killftp();

    bool isDone() const { return m_done.load(); }
    void setStop(bool stop) { m_stop.store(stop); }
    bool isStopped() const { return m_stop.load(); }
    int IsPut() const { return m_isPut.load(); }
    qint64 currentFileSize() const { return m_fileSize.load(); }
    // New control connections made so far (for diagnostics and tests).
    int connectionsMade() const { return m_connections.load(); }

signals:
    void message(const QString& text, qx::PaneColor colour);
    void statusText(const QString& text);
    void progress(qint64 position, qint64 maximum);

protected:
    void run() override;

private:
    class Session;
    enum class JobEnd { Ok, Failed, ConnectionError, FolderError, Aborted };
    enum class FileEnd { Sent, Present, Failed };

    void uploadJob();
    // The steps of one job; each one ends the job unless it returns Ok.
    JobEnd connectSession(const FtpWorkerSettings& cfg);
    JobEnd enterFolder(const FtpWorkerSettings& cfg, int retry, QStringList& segments);
    FileEnd sendFile(const QStringList& segments, const QString& name, const QString& local, qint64 size);
    bool cancelled() const;
    void dropSession();
    void status(const QString& text);
    bool quiet() const;
    void say(const QString& text, int colour);
    void updateJob(const QStringList& pending, int retry);

    mutable QMutex m_lock;
    FtpWorkerSettings m_settings;
    TRDataFTP m_job;
    std::atomic<bool> m_done{true};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_kill{false};
    std::atomic<int> m_isPut{0};
    std::atomic<qint64> m_fileSize{0};
    std::atomic<int> m_connections{0};
    std::unique_ptr<Session> m_session; // worker thread only
};

// The pane colour of a worker colour; a value outside FtpMessageColour is
// black.
PaneColor PaneColorOfFtp(int colour);

// Hands the worker's output to the user-interface thread: each message line
// goes to the work-record pane (Pane::Info) in its colour, the status text
// and the progress to the installed TransferSink. The connections are queued
// to the pane model's thread, so the worker never waits for the window and
// the panes are written only on the user-interface thread. Call it once per
// worker, on the user-interface thread; the connections end with the worker.
void ConnectFtpWorkerToUi(TFtpthread& worker);

} // namespace qx
