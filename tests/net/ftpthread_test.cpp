// The FTP worker against a real FTP server: folder creation, connection
// reuse, passive and active modes, skip, resume, overwrite, a dropped upload.

#include "net/ftpthread.h"

#include "core/panes.h"
#include "net/ftptest.h"
#include "net/transfer.h"
#include "support/ftpserver.h"
#include "support/sandbox.h"
#include "support/testca.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

namespace qx::test {
namespace {

class FtpThreadTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        QDir().mkpath(path(QStringLiteral("root")));
        QDir().mkpath(path(QStringLiteral("local")));
    }

    std::unique_ptr<TestFtpServer> startServer(qint64 dropAfter = 0)
    {
        return startServer(TestFtpServer::dropping(dropAfter));
    }

    std::unique_ptr<TestFtpServer> startServer(const TestFtpServer::Behaviour& behaviour)
    {
        auto server = std::make_unique<TestFtpServer>(
            path(QStringLiteral("root")), QStringLiteral("up"), QStringLiteral("pw"), behaviour);
        if (!server->start())
            ADD_FAILURE() << "FTP server: " << server->error().toStdString();
        return server;
    }

    FtpWorkerSettings settingsFor(const TestFtpServer& server, bool passive = true)
    {
        FtpWorkerSettings s;
        s.Host = QStringLiteral("127.0.0.1");
        s.Port = server.port();
        s.Username = QStringLiteral("up");
        s.Password = QStringLiteral("pw");
        s.Passive = passive;
        s.FTPpath = QStringLiteral("/site/img/");
        s.localpath = path(QStringLiteral("local/"));
        s.ReadTimeout = 10000;
        s.attempts = 2;
        return s;
    }

    // Runs one job and waits (bounded) for it, collecting the messages.
    TRDataFTP runJob(TFtpthread& worker, const FtpWorkerSettings& s, const QString& files, int retry = 2)
    {
        worker.setSettings(s);
        TRDataFTP job;
        job.upfiles = files;
        job.retry = retry;
        worker.setJob(job);
        worker.beginupload();
        QElapsedTimer t;
        t.start();
        while (!worker.isDone() && t.elapsed() < 30000) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        EXPECT_TRUE(worker.isDone()) << "the job did not finish";
        QCoreApplication::processEvents();
        return worker.job();
    }

    void watch(TFtpthread& worker)
    {
        QObject::connect(&worker, &TFtpthread::message, &m_context,
            [this](const QString& text, PaneColor) { m_messages << text; });
    }

    QObject m_context;
    QStringList m_messages;
};

TEST_F(FtpThreadTest, UploadsIntoNewFoldersAndKeepsTheConnection)
{
    auto server = startServer();
    writeFile(QStringLiteral("local/a.txt"), "alpha");
    writeFile(QStringLiteral("local/b.txt"), "bravo!");
    writeFile(QStringLiteral("local/c.txt"), "charlie");
    TFtpthread worker;
    watch(worker);

    TRDataFTP job
        = runJob(worker, settingsFor(*server), QStringLiteral("http://src/a.txt\r\nhttp://src/b.txt?v=1"));
    EXPECT_TRUE(job.stateflag);
    EXPECT_TRUE(job.upfiles.isEmpty());
    EXPECT_EQ(readFile(QStringLiteral("root/site/img/a.txt")), QByteArray("alpha"));
    EXPECT_EQ(readFile(QStringLiteral("root/site/img/b.txt")), QByteArray("bravo!"));
    EXPECT_TRUE(
        m_messages.contains(QStringLiteral("状态：成功上传文件为：\r\n      /site/img/b.txt (6 字节)")))
        << m_messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(server->connections(), 1);

    job = runJob(worker, settingsFor(*server), QStringLiteral("c.txt"));
    EXPECT_TRUE(job.stateflag);
    EXPECT_EQ(server->connections(), 1); // same settings: same connection

    // Active mode is a different connection setting: it reconnects.
    writeFile(QStringLiteral("local/d.txt"), "delta");
    job = runJob(worker, settingsFor(*server, false), QStringLiteral("d.txt"));
    EXPECT_TRUE(job.stateflag);
    EXPECT_EQ(readFile(QStringLiteral("root/site/img/d.txt")), QByteArray("delta"));
    EXPECT_EQ(server->connections(), 2);
}

TEST_F(FtpThreadTest, SkipsEqualResumesShorterOverwritesLonger)
{
    auto server = startServer();
    writeFile(QStringLiteral("local/same.txt"), "0123456789");
    writeFile(QStringLiteral("local/short.txt"), "0123456789");
    writeFile(QStringLiteral("local/long.txt"), "0123456789");
    writeFile(QStringLiteral("root/site/img/same.txt"), "abcdefghij"); // equal size: kept as it is
    writeFile(QStringLiteral("root/site/img/short.txt"), "0123");
    writeFile(QStringLiteral("root/site/img/long.txt"), "0123456789-extra");
    writeFile(QStringLiteral("local/empty.txt"), "");
    TFtpthread worker;
    watch(worker);
    const TRDataFTP job = runJob(
        worker, settingsFor(*server), QStringLiteral("same.txt\r\nshort.txt\r\nlong.txt\r\nempty.txt"));
    EXPECT_TRUE(job.stateflag);
    EXPECT_TRUE(job.upfiles.isEmpty());
    EXPECT_EQ(readFile(QStringLiteral("root/site/img/same.txt")), QByteArray("abcdefghij"));
    EXPECT_EQ(readFile(QStringLiteral("root/site/img/short.txt")), QByteArray("0123456789"));
    EXPECT_EQ(readFile(QStringLiteral("root/site/img/long.txt")), QByteArray("0123456789"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("root/site/img/empty.txt"))));
    for (const char* m : {"状态：文件已存在", "状态：开始续传文件", "提示：文件无效"})
        EXPECT_TRUE(m_messages.contains(QString::fromUtf8(m))) << m;
}

TEST_F(FtpThreadTest, DroppedUploadIsCompletedByTheNextJob)
{
    auto server = startServer(64 * 1024);
    QByteArray big(1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 % 251);
    writeFile(QStringLiteral("local/big.zip"), big);
    TFtpthread worker;
    watch(worker);
    TRDataFTP job = runJob(worker, settingsFor(*server), QStringLiteral("big.zip"));
    EXPECT_FALSE(job.stateflag);
    EXPECT_EQ(job.upfiles, QStringLiteral("big.zip")); // left for the retry
    EXPECT_TRUE(m_messages.contains(QStringLiteral("错误：附件FTP上传失败")));
    const qint64 partial = QFileInfo(path(QStringLiteral("root/site/img/big.zip"))).size();
    EXPECT_GT(partial, 0);
    EXPECT_LT(partial, big.size());

    job = runJob(worker, settingsFor(*server), job.upfiles, job.retry + 1);
    EXPECT_TRUE(job.stateflag);
    EXPECT_TRUE(m_messages.contains(QStringLiteral("状态：开始续传文件")));
    EXPECT_EQ(readFile(QStringLiteral("root/site/img/big.zip")), big);
    EXPECT_EQ(server->connections(), 2);
}

// Names outside ASCII reach the server as themselves (UTF-8 once), so the
// size check that skips and resumes finds them again.
TEST_F(FtpThreadTest, NonAsciiNamesArriveUnderTheirOwnNames)
{
    auto server = startServer();
    writeFile(QStringLiteral("local/中.jpg"), "new file");
    writeFile(QStringLiteral("local/中文 图.png"), "0123456789");
    writeFile(QStringLiteral("local/已有.gif"), "same size");
    writeFile(QStringLiteral("root/站点/图片/中文 图.png"), "01234");
    writeFile(QStringLiteral("root/站点/图片/已有.gif"), "SAME SIZE");
    FtpWorkerSettings s = settingsFor(*server);
    s.FTPpath = QStringLiteral("/站点/图片/");
    TFtpthread worker;
    watch(worker);
    const TRDataFTP job
        = runJob(worker, s, QStringLiteral("http://src/中.jpg?w=1\r\n中文 图.png\r\n已有.gif"));
    EXPECT_TRUE(job.stateflag) << m_messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(readFile(QStringLiteral("root/站点/图片/中.jpg")), QByteArray("new file"));
    EXPECT_EQ(readFile(QStringLiteral("root/站点/图片/中文 图.png")), QByteArray("0123456789"));
    EXPECT_EQ(readFile(QStringLiteral("root/站点/图片/已有.gif")), QByteArray("SAME SIZE"));
    EXPECT_EQ(QDir(path(QStringLiteral("root/站点/图片"))).entryList(QDir::Files).size(), 3);
    for (const char* m : {"状态：开始续传文件", "状态：文件已存在"})
        EXPECT_TRUE(m_messages.contains(QString::fromUtf8(m))) << m;
}

// A file the target's web server could run is never sent, whoever put it
// into the download folder; retrying cannot change that, so no attempt is
// left for it.
TEST_F(FtpThreadTest, RefusesFilesOfActiveTypes)
{
    auto server = startServer();
    TFtpthread worker;
    watch(worker);
    for (const char* planted : {"shell.php", "x.php.jpg", ".htaccess", "page.html", "logo.svg"}) {
        const QString name = QString::fromUtf8(planted);
        SCOPED_TRACE(planted);
        m_messages.clear();
        writeFile(QStringLiteral("local/") + name, "<?php system($_GET['c']); ?>");
        const TRDataFTP job = runJob(worker, settingsFor(*server), QStringLiteral("http://src/") + name, 3);
        EXPECT_FALSE(job.stateflag);
        EXPECT_EQ(job.retry, 0);
        EXPECT_EQ(job.upfiles, QStringLiteral("http://src/") + name);
        EXPECT_TRUE(m_messages.contains(QStringLiteral("错误：文件类型不安全，拒绝上传：") + name))
            << m_messages.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("root/site/img/") + name)));
    }
}

TEST_F(FtpThreadTest, UnreachableServerIsAConnectionError)
{
    auto server = startServer();
    FtpWorkerSettings s = settingsFor(*server);
    s.Password = QStringLiteral("wrong");
    writeFile(QStringLiteral("local/a.txt"), "alpha");
    TFtpthread worker;
    watch(worker);
    TRDataFTP job = runJob(worker, s, QStringLiteral("a.txt"), 2);
    EXPECT_FALSE(job.stateflag);
    EXPECT_TRUE(m_messages.contains(QStringLiteral("错误：FTP连接失败")));
    EXPECT_EQ(job.upfiles, QStringLiteral("a.txt")); // attempts left: kept
    job = runJob(worker, s, job.upfiles, job.retry);
    EXPECT_TRUE(job.upfiles.isEmpty()); // no attempt left: dropped
}

// Explicit FTPS: with the rule's switch on, the password and the files go
// only over TLS to a server whose certificate checks out; a server that
// insists on TLS refuses a plain client, and a plain server a TLS one.
TEST_F(FtpThreadTest, TlsUploadsOnlyOverAVerifiedEncryptedConnection)
{
    const TestCa ca(path(QString()));
    ASSERT_TRUE(ca.ok()) << ca.error().toStdString();
    TestFtpServer::Behaviour tlsOnly;
    tlsOnly.tlsCert = ca.certFile();
    tlsOnly.tlsKey = ca.keyFile();
    auto secure = startServer(tlsOnly);
    auto plain = startServer();
    const struct {
        const char* what;
        const TestFtpServer* server;
        bool tls;
        bool trustCa;
        bool acceptInvalid;
        bool uploaded;
    } cases[] = {
        {"TLS with the server's CA", secure.get(), true, true, false, true},
        {"TLS, certificate not trusted", secure.get(), true, false, false, false},
        {"TLS, bad certificates accepted by the base setting", secure.get(), true, false, true, true},
        {"plain client, TLS-only server", secure.get(), false, true, false, false},
        {"TLS client, plain server", plain.get(), true, true, false, false},
        {"plain both", plain.get(), false, false, false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("f%1.txt").arg(++n);
        writeFile(QStringLiteral("local/") + name, "payload");
        FtpWorkerSettings s = settingsFor(*c.server);
        s.tls = c.tls;
        s.caFile = c.trustCa ? ca.caFile() : QString();
        s.acceptInvalidCerts = c.acceptInvalid;
        TFtpthread worker;
        m_messages.clear();
        watch(worker);
        const TRDataFTP job = runJob(worker, s, name, 1);
        EXPECT_EQ(job.stateflag, c.uploaded) << m_messages.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(QFile::exists(path(QStringLiteral("root/site/img/") + name)), c.uploaded);

        // The editor's connection test logs in the same way.
        const FtpTestResult login = TestFtpLogin(s);
        EXPECT_EQ(login.ok, c.uploaded) << login.error.toStdString();
        if (c.uploaded) {
            EXPECT_TRUE(login.entries.contains(name)) << login.entries.join(QLatin1Char(' ')).toStdString();
        }
    }
}

// The settings of an upload take the rule's switch and the transfer
// settings' certificate check and trust store.
TEST(FtpTlsSettings, TheRuleSwitchAndTheTransferSettingsFillTheWorkerSettings)
{
    TransferSettings t;
    t.acceptInvalidCerts = true;
    t.caFile = QStringLiteral("/etc/trust.pem");
    SetTransferSettings(t);
    FtpWorkerSettings s;
    UseFtpTls(s, true);
    EXPECT_TRUE(s.tls);
    EXPECT_TRUE(s.acceptInvalidCerts);
    EXPECT_EQ(s.caFile, QStringLiteral("/etc/trust.pem"));
    UseFtpTls(s, false);
    EXPECT_FALSE(s.tls);
    SetTransferSettings(TransferSettings{});
}

// A transfer the watchdog cuts off ends in the aborted state, not "ready".
TEST_F(FtpThreadTest, AKilledTransferShowsTheAbortedState)
{
    TestFtpServer::Behaviour stall;
    stall.stallUploads = true;
    auto server = startServer(stall);
    writeFile(QStringLiteral("local/a.txt"), QByteArray(64 * 1024, 'a'));
    TFtpthread worker;
    QStringList statuses;
    QObject::connect(&worker, &TFtpthread::statusText, &m_context, [&statuses, &worker](const QString& text) {
        statuses << text;
        if (text == QStringLiteral("文件传送中"))
            QTimer::singleShot(300, &worker, [&worker] { worker.killftp(); });
    });
    const TRDataFTP job = runJob(worker, settingsFor(*server), QStringLiteral("a.txt"));
    EXPECT_FALSE(job.stateflag);
    ASSERT_TRUE(statuses.contains(QStringLiteral("文件传送中"))) << statuses.join(u'|').toStdString();
    const qsizetype sending = statuses.indexOf(QStringLiteral("文件传送中"));
    EXPECT_EQ(statuses.mid(sending + 1, 1), QStringList{QStringLiteral("放弃命令")})
        << statuses.join(u'|').toStdString();
    EXPECT_FALSE(statuses.contains(QStringLiteral("等待命令")));
}

// Records what the worker hands to the status bar and the progress bar.
class RecordingSink final : public TransferSink {
public:
    void transferStatus(const QString& text) override { statuses << text; }
    void transferProgress(int percent) override { percents.push_back(percent); }
    QStringList statuses;
    std::vector<int> percents;
};

TEST_F(FtpThreadTest, WorkerOutputReachesTheWorkRecordAndStatusBar)
{
    auto server = startServer();
    writeFile(QStringLiteral("local/a.txt"), "alpha");
    ClearPanes(PaneGroup::All);
    Panes().resetFlags();
    RecordingSink sink;
    SetTransferSink(&sink);
    TFtpthread worker;
    ConnectFtpWorkerToUi(worker);
    std::atomic<int> offThread{0};
    QThread* const uiThread = QThread::currentThread();
    const QMetaObject::Connection spy = QObject::connect(
        &Panes(), &PaneModel::lineAppended, &Panes(),
        [&offThread, uiThread] {
            if (QThread::currentThread() != uiThread)
                ++offThread;
        },
        Qt::DirectConnection);

    TRDataFTP job = runJob(worker, settingsFor(*server), QStringLiteral("a.txt"));
    EXPECT_TRUE(job.stateflag);
    // Every line came through the event loop of this thread, in the colour
    // the worker gave it.
    EXPECT_EQ(offThread.load(), 0);
    auto colourOf = [](const QString& text) -> int {
        for (const PaneLine& line : Panes().lines(Pane::Info)) {
            if (line.text == text)
                return static_cast<int>(line.color);
        }
        return -1;
    };
    EXPECT_EQ(colourOf(QStringLiteral("状态：成功上传文件为：")), static_cast<int>(PaneColor::Black));
    EXPECT_EQ(colourOf(QStringLiteral("      /site/img/a.txt (5 字节)")), static_cast<int>(PaneColor::Black));
    EXPECT_FALSE(Panes().errorSeen());
    EXPECT_EQ(sink.statuses,
        (QStringList{QStringLiteral("正在查询所指定的主机的 IP 地址"), QStringLiteral("正在与主机连接"),
            QStringLiteral("已与主机连接成功"), QStringLiteral("文件传送中"), QStringLiteral("等待命令")}));
    ASSERT_FALSE(sink.percents.empty());
    EXPECT_NE(std::find(sink.percents.begin(), sink.percents.end(), 100), sink.percents.end());

    // A red line from the worker counts as an error of the run.
    FtpWorkerSettings wrong = settingsFor(*server);
    wrong.Password = QStringLiteral("wrong");
    runJob(worker, wrong, QStringLiteral("a.txt"));
    EXPECT_EQ(colourOf(QStringLiteral("错误：FTP连接失败")), static_cast<int>(PaneColor::Red));
    EXPECT_TRUE(Panes().errorSeen());
    EXPECT_EQ(offThread.load(), 0);
    QObject::disconnect(spy);
    SetTransferSink(nullptr);
    ClearPanes(PaneGroup::All);
    Panes().resetFlags();
}

TEST(FtpPaneColour, EachWorkerColourHasItsPaneColour)
{
    const struct {
        int colour;
        PaneColor pane;
    } cases[] = {
        {FtpBlack, PaneColor::Black},
        {FtpBlue, PaneColor::Blue},
        {FtpGreen, PaneColor::Green},
        {FtpPurple, PaneColor::Purple},
        {FtpRed, PaneColor::Red},
        {FtpTeal, PaneColor::Teal},
        {-1, PaneColor::Black},
        {6, PaneColor::Black},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        EXPECT_EQ(PaneColorOfFtp(c.colour), c.pane);
    }
}

} // namespace
} // namespace qx::test
