// The attachment upload against a real FTP server on 127.0.0.1: both data
// connection modes, the switch between them, a dropped file, the remote
// folder rule, `forcepost`, the watchdog and the stop request, a planted
// script, and the article row of a plan that posts first.

#include "engine/uploadstage.h"

#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/panes.h"
#include "net/downprobe.h"
#include "net/ftpthread.h"
#include "net/transfer.h"
#include "support/ftpserver.h"
#include "support/programfolder.h"
#include "support/sandbox.h"
#include "text/pump.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTimer>

namespace qx {
namespace {

using test::TestFtpServer;

class UploadStageTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        QDir().mkpath(path(QStringLiteral("root")));
        // Each test starts from the default settings. Two tries allow exactly one retry, which the
        // stalled-transfer test counts. The ten-second read limit is changed only where a test
        // needs a shorter or longer one.
        BaseSettings() = TRDATABASE();
        BaseSettings().trymax = 2;
        BaseSettings().readtimeout = 10;
        // The stop flag, the transfer state and the passive-mode memory are process-wide, so a
        // value left by an earlier test would change how this test runs.
        StopRequest() = false;
        EndTransfer();
        // False means alternating mode begins with active. The alternating test sets it back to
        // false itself to stand for a new plan turn.
        SharedFtpPassive() = false;
        ClearPanes(PaneGroup::All);
        Panes().resetFlags();
        // Each test gets a fresh worker. It is wired to the panes because every check reads the
        // info pane lines the upload writes.
        m_worker = std::make_unique<TFtpthread>();
        ConnectFtpWorkerToUi(*m_worker);
    }
    void TearDown() override
    {
        // The worker is released before the globals are reset, so nothing it still does lands in
        // the next test's state.
        m_worker.reset();
        StopRequest() = false;
        EndTransfer();
        BaseSettings() = TRDATABASE();
        ClearPanes(PaneGroup::All);
        Panes().resetFlags();
    }

    // The server serves the sandbox "root" folder with the credentials article() uses. A failed
    // start is only recorded, so the test goes on and fails at its own expectations.
    std::unique_ptr<TestFtpServer> startServer(const TestFtpServer::Behaviour& behaviour = {})
    {
        auto server = std::make_unique<TestFtpServer>(
            path(QStringLiteral("root")), QStringLiteral("up"), QStringLiteral("pw"), behaviour);
        if (!server->start())
            ADD_FAILURE() << "FTP server: " << server->error().toStdString();
        return server;
    }

    // An article as the download stage leaves it: two files in its folder,
    // one with a name outside ASCII, listed by their source addresses.
    TRDataFile article(int port)
    {
        // The time pattern in filesubpath is filled from posttime, so 2026-03-05 gives the folder
        // /www/up/202603/. Both test files hold 10 bytes, which matches the "(10 字节)" line checked
        // below. The second address keeps its query "?x=1", yet the upload finds "图 1.png" in
        // savepath.
        TRDataFile f;
        f.have = true;
        f.id = 1;
        f.posttime = QDateTime(QDate(2026, 3, 5), QTime(9, 30));
        f.datacj.down = true;
        TRDataPost& p = f.datapost;
        p.FTP = true;
        p.FTPserver = QStringLiteral("127.0.0.1");
        p.FTPport = port;
        p.FTPuser = QStringLiteral("up");
        p.FTPpsw = QStringLiteral("pw");
        p.FTPpasv = 1;
        p.pathfile = QStringLiteral("www\\up");
        p.filesubpath = QStringLiteral("<[time=yyyymm]>/");
        f.savepath = path(QStringLiteral("dl"));
        writeFile(QStringLiteral("dl/a.jpg"), "jpeg bytes");
        writeFile(QStringLiteral("dl/图 1.png"), "png bytes!");
        f.upfiles = QStringLiteral("http://src/a.jpg,http://src/图 1.png?x=1");
        return f;
    }

    QStringList infoLines() const
    {
        QStringList out;
        for (const PaneLine& line : Panes().lines(Pane::Info))
            out << line.text;
        return out;
    }
    // Returns the colour of each info line equal to text, in pane order. Tests use it to check a
    // message's colour and how many times it appeared.
    std::vector<PaneColor> coloursOf(const QString& text) const
    {
        std::vector<PaneColor> out;
        for (const PaneLine& line : Panes().lines(Pane::Info)) {
            if (line.text == text)
                out.push_back(line.color);
        }
        return out;
    }
    // Joins the info lines with "|" so a failed expectation prints everything the upload reported.
    std::string shown() const { return infoLines().join(QLatin1Char('|')).toStdString(); }

    std::unique_ptr<TFtpthread> m_worker;
};

// The fixed time makes the timed parts of the path give 2026 and 03.
TEST(RemoteUploadFolder, JoinsTheBaseAndTheTimedSubFolderAndChecksThem)
{
    const QDateTime when(QDate(2026, 3, 5), QTime(9, 30));
    const struct {
        const char* pathfile;
        const char* filesubpath;
        const char* folder;
        bool valid;
    } cases[] = {
        {"site", "", "/site/", true},
        {"\\www\\up\\", "<[time=yyyy]>\\<[time=mm]>", "/www/up/2026/03/", true},
        {"/up", "/img/", "/up/img/", true},
        {"", "", "/", true},
        {"a:b", "", "/a:b/", false},
        {"up", "a|b", "/up/a|b/", false},
        {"up//x", "", "/up//x/", false},
        {"up", "\"x\"", "/up/\"x\"/", false},
    };
    // From the cases: backslashes become slashes, and the result always starts and ends with a
    // single slash. An empty base with no sub folder gives "/". A doubled slash inside the path is
    // kept, and the check then rejects it, as it does a colon, a pipe or a quote.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pathfile);
        TRDataPost post;
        post.pathfile = QString::fromUtf8(c.pathfile);
        post.filesubpath = QString::fromUtf8(c.filesubpath);
        const QString folder = RemoteUploadFolder(post, when);
        EXPECT_EQ(folder, QString::fromUtf8(c.folder));
        EXPECT_EQ(IsValidRemoteFolder(folder), c.valid);
    }
}

TEST_F(UploadStageTest, UploadsInPassiveAndActiveMode)
{
    auto server = startServer();
    const struct {
        int FTPpasv;
        bool deldownfile;
        const char* pathfile;
    } cases[] = {{1, true, "passive"}, {0, false, "active"}};
    // Each mode writes to its own base folder, so the second case cannot pass on files the first
    // one left. article() writes the local files again each turn, which matters after the first
    // case deletes them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pathfile);
        ClearPanes(PaneGroup::All);
        TRDataFile f = article(server->port());
        f.datapost.FTPpasv = c.FTPpasv;
        f.datapost.pathfile = QString::fromUtf8(c.pathfile);
        TRDataPlan plan;
        plan.deldownfile = c.deldownfile;
        EXPECT_TRUE(upload(*m_worker, plan, f)) << shown();
        const QString remote
            = QStringLiteral("root/") + QString::fromUtf8(c.pathfile) + QStringLiteral("/202603/");
        EXPECT_EQ(readFile(remote + QStringLiteral("a.jpg")), QByteArray("jpeg bytes"));
        EXPECT_EQ(readFile(remote + QStringLiteral("图 1.png")), QByteArray("png bytes!"));
        // With deldownfile the local copies are removed after the upload; without it they stay.
        EXPECT_EQ(QFile::exists(path(QStringLiteral("dl/a.jpg"))), !c.deldownfile);
        EXPECT_EQ(QFile::exists(path(QStringLiteral("dl/图 1.png"))), !c.deldownfile);
        const QStringList lines = infoLines();
        EXPECT_EQ(lines.value(0), QStringLiteral("状态：FTP上传开始"));
        EXPECT_TRUE(lines.contains(QStringLiteral("      /") + QString::fromUtf8(c.pathfile)
            + QStringLiteral("/202603/图 1.png (10 字节)")))
            << shown();
        EXPECT_FALSE(Panes().errorSeen()) << shown();
    }
    // The busy flag must be down once the upload returns, whether it succeeded or not.
    EXPECT_FALSE(Transfers().busy.load());
}

TEST_F(UploadStageTest, AlternatingModeSwitchesToPassiveWhenActiveIsRefused)
{
    TestFtpServer::Behaviour passiveOnly;
    passiveOnly.refuseActive = true;
    auto server = startServer(passiveOnly);
    TRDataFile f = article(server->port());
    // Mode 2 tries active first. The server refuses active, so the log must show, in this order,
    // the failure, the green switch to passive and the success. A missing switch line gives index
    // -1, which fails the first ordering check.
    f.datapost.FTPpasv = 2;
    EXPECT_TRUE(upload(*m_worker, TRDataPlan(), f)) << shown();
    EXPECT_EQ(readFile(QStringLiteral("root/www/up/202603/a.jpg")), QByteArray("jpeg bytes"));
    EXPECT_EQ(readFile(QStringLiteral("root/www/up/202603/图 1.png")), QByteArray("png bytes!"));
    const QStringList lines = infoLines();
    const qsizetype failed = lines.indexOf(QStringLiteral("错误：附件FTP上传失败"));
    const qsizetype switched = lines.indexOf(QStringLiteral("状态：FTP更换为PASV模式重试上传"));
    const qsizetype done = lines.indexOf(QStringLiteral("状态：成功上传文件为："));
    ASSERT_GE(failed, 0) << shown();
    EXPECT_LT(failed, switched);
    EXPECT_LT(switched, done);
    EXPECT_EQ(coloursOf(QStringLiteral("状态：FTP更换为PASV模式重试上传")), std::vector{PaneColor::Green});

    // The next article carries on with the mode that worked; a new plan
    // turn starts with active again.
    ClearPanes(PaneGroup::All);
    // A bare file name with no source address is enough for upfiles.
    writeFile(QStringLiteral("dl/c.jpg"), "third");
    f.upfiles = QStringLiteral("c.jpg");
    EXPECT_TRUE(upload(*m_worker, TRDataPlan(), f));
    EXPECT_FALSE(infoLines().contains(QStringLiteral("错误：附件FTP上传失败"))) << shown();
    // Clearing the shared flag stands for a new plan turn, so active is tried and refused again,
    // and the switch line shows up once more.
    SharedFtpPassive() = false;
    writeFile(QStringLiteral("dl/d.jpg"), "fourth");
    f.upfiles = QStringLiteral("d.jpg");
    EXPECT_TRUE(upload(*m_worker, TRDataPlan(), f));
    EXPECT_TRUE(infoLines().contains(QStringLiteral("状态：FTP更换为PASV模式重试上传"))) << shown();
}

TEST_F(UploadStageTest, FileDroppedMidwayArrivesWholeOnTheRetry)
{
    auto server = startServer(TestFtpServer::dropping(64 * 1024));
    TRDataFile f = article(server->port());
    // With period 251, which does not divide 64 KiB, a resume that starts at the wrong offset puts
    // bytes out of place. The 1 MiB file spans sixteen 64 KiB blocks, and the whole-file
    // comparison catches any such error.
    QByteArray big(1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 13 % 251);
    writeFile(QStringLiteral("dl/big.zip"), big);
    f.upfiles = QStringLiteral("http://src/big.zip");
    EXPECT_TRUE(upload(*m_worker, TRDataPlan(), f)) << shown();
    EXPECT_EQ(readFile(QStringLiteral("root/www/up/202603/big.zip")), big);
    const QStringList lines = infoLines();
    for (const char* m : {"错误：附件FTP上传失败", "状态：FTP准备重试上传", "状态：开始续传文件"})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(m))) << m << ": " << shown();
}

TEST_F(UploadStageTest, WrongFolderOrUnreachableServerFailsUnlessForcepost)
{
    auto server = startServer();
    // A port nothing listens on any more.
    TestFtpServer gone(path(QStringLiteral("root")), QStringLiteral("up"), QStringLiteral("pw"));
    ASSERT_TRUE(gone.start()) << gone.error().toStdString();
    const int closedPort = gone.port();
    gone.stop();
    const struct {
        const char* name;
        const char* pathfile;
        bool reachable;
        const char* error;
    } cases[] = {
        {"folder", "a:b", true, "错误：FTP附件目录参数错误，请检查设置"},
        {"server", "up", false, "错误：FTP连接失败"},
    };
    for (const auto& c : cases) {
        for (const bool forcepost : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (forcepost ? " forcepost" : ""));
            ClearPanes(PaneGroup::All);
            TRDataFile f = article(c.reachable ? server->port() : closedPort);
            f.datapost.pathfile = QString::fromUtf8(c.pathfile);
            TRDataPlan plan;
            plan.forcepost = forcepost;
            // forcepost turns both failures into a true result, but the red error line is still
            // written.
            EXPECT_EQ(upload(*m_worker, plan, f), forcepost);
            EXPECT_FALSE(coloursOf(QString::fromUtf8(c.error)).empty()) << shown();
            EXPECT_EQ(coloursOf(QString::fromUtf8(c.error)).front(), PaneColor::Red);
            EXPECT_FALSE(Transfers().busy.load());
        }
    }
    // The folder was refused before any connection was made.
    EXPECT_EQ(server->connections(), 0);
}

TEST_F(UploadStageTest, ArticleWithoutFilesIsNotUploaded)
{
    auto server = startServer();
    const struct {
        const char* name;
        bool down;
        bool ftp;
        bool files;
    } cases[] = {
        {"no files", true, true, false}, {"no download", false, true, true}, {"no FTP", true, false, true}};
    // Each case lacks exactly one condition: files, a finished download or FTP. Every one must
    // return true quietly, with no pane lines and no connection.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRDataFile f = article(server->port());
        f.datacj.down = c.down;
        f.datapost.FTP = c.ftp;
        if (!c.files)
            f.upfiles.clear();
        EXPECT_TRUE(upload(*m_worker, TRDataPlan(), f));
    }
    EXPECT_TRUE(infoLines().isEmpty()) << shown();
    EXPECT_EQ(server->connections(), 0);
}

TEST_F(UploadStageTest, PlantedScriptNeverReachesTheSite)
{
    auto server = startServer();
    // Without forcepost even a.jpg stays off the server. The false case must run first, because
    // the forcepost run leaves a.jpg on the server for good.
    for (const bool forcepost : {false, true}) {
        SCOPED_TRACE(forcepost);
        ClearPanes(PaneGroup::All);
        TRDataFile f = article(server->port());
        writeFile(QStringLiteral("dl/shell.php"), "<?php system($_GET['c']); ?>");
        f.upfiles = QStringLiteral("http://src/a.jpg,http://src/shell.php");
        TRDataPlan plan;
        plan.forcepost = forcepost;
        EXPECT_EQ(upload(*m_worker, plan, f), forcepost);
        EXPECT_EQ(coloursOf(QStringLiteral("错误：文件类型不安全，拒绝上传：shell.php")),
            std::vector{PaneColor::Red})
            << shown();
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("root/www/up/202603/shell.php"))));
        // With forcepost the refused file is dropped and the others go on.
        EXPECT_EQ(QFile::exists(path(QStringLiteral("root/www/up/202603/a.jpg"))), forcepost);
    }
}

// The watchdog seconds are the controller's: its one-second tick adds one.
// Here a tick four times as fast stands in for it.
class FastWatchdog {
public:
    // Four ticks per second make each watchdog "second" last a quarter second. A QTimer fires only
    // when this thread's event loop runs, so it counts only while upload lets events through.
    FastWatchdog()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [] { Transfers().idleSeconds.fetch_add(1); });
        m_timer.start(250);
    }

private:
    QTimer m_timer;
};

TEST_F(UploadStageTest, StalledTransferTimesOutAndAStopEndsIt)
{
    TestFtpServer::Behaviour stall;
    stall.stallUploads = true;
    auto server = startServer(stall);
    // Four ticks take about one real second. Together with the two tries from SetUp, that gives
    // two purple timeouts, one retry line and no final failure line.
    BaseSettings().readtimeout = 4;
    FastWatchdog watchdog;
    TRDataFile f = article(server->port());
    f.upfiles = QStringLiteral("a.jpg");

    EXPECT_FALSE(upload(*m_worker, TRDataPlan(), f));
    // Each of the two attempts was cut off by the watchdog before the
    // worker's own limits (four seconds) ended it.
    EXPECT_EQ(
        coloursOf(QStringLiteral("警告：FTP连接超时")), (std::vector{PaneColor::Purple, PaneColor::Purple}))
        << shown();
    EXPECT_EQ(infoLines().count(QStringLiteral("状态：FTP准备重试上传")), 1);
    EXPECT_FALSE(infoLines().contains(QStringLiteral("错误：附件FTP上传失败")));

    // A stop request ends the upload at once, without a retry.
    ClearPanes(PaneGroup::All);
    // The longer limits mean only the stop can end this run quickly. The watchdog keeps ticking,
    // so 60 "seconds" would still take about 15 real seconds, well above the 10-second bound.
    BaseSettings().readtimeout = 60;
    BaseSettings().trymax = 5;
    // The stop is raised from the event loop 300 ms into the stalled transfer.
    QTimer::singleShot(300, [] { StopRequest() = true; });
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(upload(*m_worker, TRDataPlan(), f));
    EXPECT_EQ(coloursOf(QStringLiteral("警告：运行中止")), std::vector{PaneColor::Purple}) << shown();
    EXPECT_FALSE(infoLines().contains(QStringLiteral("状态：FTP准备重试上传")));
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_FALSE(Transfers().busy.load());
}

// A plan that posts first has its article on the site before the upload: a
// stop (or a killed process) during the upload must leave a row that no
// later run takes again, marked as published with a failed upload.
TEST_F(UploadStageTest, PostedArticleIsMarkedBeforeItsUpload)
{
    // A row in the program folder's list table starts with both flags false. UploadAfterPosting is
    // expected to set them even though the stalled upload is stopped.
    std::unique_ptr<DataModule> dm = test::OpenProgramFolder(path(QStringLiteral("program")));
    ASSERT_TRUE(dm);
    const int id = test::InsertRow(dm->data(), QStringLiteral("list"),
        {{QStringLiteral("planid"), 1}, {QStringLiteral("title"), QStringLiteral("t")},
            {QStringLiteral("actionflag"), false}, {QStringLiteral("postflag"), false}});
    TestFtpServer::Behaviour stall;
    stall.stallUploads = true;
    auto server = startServer(stall);
    TRDataFile f = article(server->port());
    f.id = id;
    QTimer::singleShot(300, [] { StopRequest() = true; });
    EXPECT_FALSE(UploadAfterPosting(*dm, *m_worker, TRDataPlan(), f));

    QSqlQuery q(dm->data());
    ASSERT_TRUE(q.exec(
        QStringLiteral("select actionflag, postflag, errflag, posttime from list where id=%1").arg(id)));
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(q.value(0).toBool());
    EXPECT_TRUE(q.value(1).toBool());
    // The error flag must carry 8, and posttime must be filled in, even though the upload never
    // finished.
    EXPECT_EQ(q.value(2).toInt(), 8);
    EXPECT_FALSE(q.value(3).isNull());
}

} // namespace
} // namespace qx
