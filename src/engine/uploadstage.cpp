#include "engine/uploadstage.h"

#include "core/loaders.h"
#include "core/messages.h"
#include "engine/articlestage.h"
#include "net/downprobe.h"
#include "net/ftpthread.h"
#include "net/transfer.h"
#include "tags/timemarkers.h"
#include "text/pump.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

namespace qx {

namespace {

QString slashes(QString path)
{
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// One short wait of the polling loops; the window stays live.
void pause5ms()
{
    PumpMessages();
    QThread::msleep(5);
}

// Waits while the worker runs and the watchdog allows, pumping messages.
void waitForWorker(const TFtpthread& worker, int readtimeout)
{
    while (!worker.isDone() && Transfers().idleSeconds.load() <= readtimeout)
        pause5ms();
}

} // namespace

QString RemoteUploadFolder(const TRDataPost& post, const QDateTime& posttime)
{
    QString base = slashes(post.pathfile);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    if (!base.startsWith(QLatin1Char('/')))
        base.prepend(QLatin1Char('/'));
    QString sub = slashes(ExpandTimeMarkers(post.filesubpath, posttime));
    if (!sub.endsWith(QLatin1Char('/')))
        sub += QLatin1Char('/');
    while (sub.startsWith(QLatin1Char('/')))
        sub.remove(0, 1);
    return base + sub;
}

bool IsValidRemoteFolder(const QString& folder)
{
    static const QRegularExpression rule(QStringLiteral("^(/[^\\\\/:\"<>\\|]+)+/$"));
    return folder == QStringLiteral("/") || rule.match(folder).hasMatch();
}

bool HasFilesToUpload(const TRDataFile& file)
{
    return file.datacj.down && file.datapost.FTP && !file.upfiles.isEmpty();
}

TFtpthread& FtpWorker()
{
    static TFtpthread* worker = [] {
        auto* w = new TFtpthread(QCoreApplication::instance());
        ConnectFtpWorkerToUi(*w);
        return w;
    }();
    return *worker;
}

namespace {

FtpWorkerSettings workerSettings(
    const TRDataPlan& plan, const TRDataFile& file, const QString& folder, int readtimeout)
{
    const TRDataPost& post = file.datapost;
    FtpWorkerSettings s;
    s.Host = post.FTPserver.trimmed();
    s.Port = post.FTPport;
    s.Username = post.FTPuser;
    s.Password = post.FTPpsw;
    s.FTPpath = folder;
    s.localpath = file.savepath;
    if (!s.localpath.endsWith(QLatin1Char('/')) && !s.localpath.endsWith(QLatin1Char('\\')))
        s.localpath += QLatin1Char('/');
    s.forcepost = plan.forcepost;
    s.deldownfile = plan.deldownfile;
    s.ReadTimeout = readtimeout * 1000;
    s.isproxy = post.ftpisproxy;
    s.proxyurl = post.ftpproxyurl;
    s.proxyport = post.ftpproxyport;
    s.proxyuser = post.ftpproxyuser;
    s.proxypwd = post.ftpproxypwd;
    s.attempts = BaseSettings().trymax;
    UseFtpTls(s, post.ftptls);
    return s;
}

enum class AttemptEnd { Finished, TimedOut, Stopped };

// Waits for the worker's job; cuts it off after `readtimeout` watchdog
// seconds without progress or on a stop request.
AttemptEnd awaitAttempt(TFtpthread& worker, int readtimeout)
{
    while (!worker.isDone()) {
        pause5ms();
        if (Transfers().idleSeconds.load() <= readtimeout && !StopRequested())
            continue;
        const bool stopped = StopRequested();
        worker.setStop(true);
        worker.killftp();
        // The watchdog starts again so that the worker gets a time-out of
        // its own to end the aborted command.
        TouchTransfer();
        waitForWorker(worker, readtimeout);
        WorkWarning(stopped ? QStringLiteral("运行中止") : QStringLiteral("FTP连接超时"));
        return stopped ? AttemptEnd::Stopped : AttemptEnd::TimedOut;
    }
    return AttemptEnd::Finished;
}

// Steps 3 to 7 of the upload: the folder and the attempts; true when every
// file arrived.
bool uploadAttempts(TFtpthread& worker, const TRDataPlan& plan, const TRDataFile& file, int readtimeout)
{
    const TRDataPost& post = file.datapost;
    if (StopRequested())
        return false;
    const QString folder = RemoteUploadFolder(post, file.posttime);
    if (!IsValidRemoteFolder(folder)) {
        WorkError(QStringLiteral("FTP附件目录参数错误，请检查设置"));
        return false;
    }
    // A worker still winding down from the last article gets its own
    // time-out before it is handed anything new.
    waitForWorker(worker, readtimeout);
    if (!worker.isDone()) {
        WorkWarning(QStringLiteral("FTP连接超时"));
        return false;
    }

    TRDataFTP job;
    job.waittime = post.ftpdelay;
    job.upfiles = QString(file.upfiles).replace(QLatin1Char(','), QStringLiteral("\r\n")).trimmed();
    job.retry = BaseSettings().trymax;
    // The flag is shared with the FTP link download. A rule that alternates
    // carries on from the mode used last; the controller starts every plan
    // turn with active connections.
    if (post.FTPpasv != 2)
        SharedFtpPassive() = post.FTPpasv != 0;
    FtpWorkerSettings settings = workerSettings(plan, file, folder, readtimeout);

    for (;;) {
        if (StopRequested())
            return false;
        if (job.waittime > 0)
            WaitPumping(SecondsToMs(job.waittime));
        else
            PumpMessages();

        settings.Passive = SharedFtpPassive().load();
        worker.setSettings(settings);
        job.stateflag = false;
        worker.setJob(job);
        worker.beginupload();
        const AttemptEnd end = awaitAttempt(worker, readtimeout);
        // A worker that cannot end its command cannot take the next one.
        if (!worker.isDone())
            return false;
        PumpMessages(); // the worker's last lines come before the next ones
        job = worker.job();
        const bool ok = end == AttemptEnd::Finished && job.stateflag;
        if (end == AttemptEnd::Stopped)
            return false;
        if (!ok && job.retry >= 1) {
            if (post.FTPpasv == 2) {
                const bool passive = !SharedFtpPassive().load();
                SharedFtpPassive() = passive;
                WorkState(passive ? QStringLiteral("FTP更换为PASV模式重试上传")
                                  : QStringLiteral("FTP更换为PORT模式重试上传"),
                    PaneColor::Green);
            } else {
                WorkState(QStringLiteral("FTP准备重试上传"), PaneColor::Green);
            }
        }
        TouchTransfer();
        if (ok || job.retry <= 0)
            return ok;
    }
}

} // namespace

bool upload(TFtpthread& worker, const TRDataPlan& plan, const TRDataFile& file)
{
    if (!HasFilesToUpload(file))
        return true;
    const int readtimeout = BaseSettings().readtimeout > 0 ? BaseSettings().readtimeout : 60;
    WorkState(QStringLiteral("FTP上传开始"));
    BeginTransfer();
    Transfers().watchdogAbort = false;
    const bool ok = uploadAttempts(worker, plan, file, readtimeout);
    EndTransfer();
    return ok || plan.forcepost;
}

bool upload(const TRDataPlan& plan, const TRDataFile& file)
{
    return !HasFilesToUpload(file) || upload(FtpWorker(), plan, file);
}

bool UploadAfterPosting(DataModule& dm, TFtpthread& worker, const TRDataPlan& plan, const TRDataFile& file)
{
    if (!HasFilesToUpload(file))
        return true;
    ArticleVerdict posted;
    posted.errflag = ArticleError::Upload;
    posted.postflag = true;
    posted.stamp = true;
    WriteArticleVerdict(dm, file.id, posted);
    return upload(worker, plan, file);
}

} // namespace qx
