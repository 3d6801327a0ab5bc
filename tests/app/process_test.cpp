// The programs as processes: command line, start-up refusal, signals and the
// companion's restart.

#include "core/restart.h"
#include "support/programfolder.h"
#include "support/sandbox.h"
#include "support/signalprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>

#include <sys/stat.h>

namespace qx {
namespace {

const QString kQuorvix = QStringLiteral(QX_PROGRAM_DIR "/quorvix");
// The companion program that restarts quorvix, built in the same folder.
const QString kRira = QStringLiteral(QX_PROGRAM_DIR "/rira");

class ProcessTest : public test::SandboxedTest {
protected:
    // A program folder of its own with a fresh configuration (the build's
    // own folder may hold whatever scripts/run left there).
    QString makeFolder(const QString& name)
    {
        const QString folder = path(name);
        test::MakeProgramFolder(folder);
        return folder;
    }

    // A failed ASSERT here leaves only this helper, so callers carry on and depend on
    // waitUntilRunning or waitForFinished to notice that nothing started.
    static void startHeadless(QProcess& p, const QString& folder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(kQuorvix, {QStringLiteral("--headless"), QStringLiteral("--dir"), folder});
        ASSERT_TRUE(p.waitForStarted(5000));
    }

    // Waits until the headless program has passed its start-up checks.
    static bool waitUntilRunning(QProcess& p)
    {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        // Output is checked before the process state, so a start-up line written just before
        // exiting still counts; the loop gives up after 20 s.
        while (t.elapsed() < 20000) {
            p.waitForReadyRead(200);
            out += p.readAllStandardOutput();
            if (out.contains("无窗口模式已启动"))
                return true;
            if (p.state() == QProcess::NotRunning)
                return false;
        }
        return false;
    }
};

TEST_F(ProcessTest, HelpVersionAndBadArguments)
{
    struct Case {
        QStringList args;
        int exitCode;
        const char* output;
    };
    // The version case compares the whole line including its newline; the missing folder gives
    // exit code 1, unlike the 2 for a bad argument.
    const Case cases[] = {
        // The product version the captions show, not the schema version.
        {{QStringLiteral("--version")}, 0, "quorvix 3.0.17\n"},
        {{QStringLiteral("--help")}, 0, "--headless"},
        {{QStringLiteral("--frobnicate")}, 2, "unknown argument"},
        {{QStringLiteral("--headless"), QStringLiteral("--dir"), QStringLiteral("/nonexistent/quorvix")}, 1,
            "程序文件夹不存在"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcess p;
        p.start(kQuorvix, c.args);
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        // Each case's text may be on either channel, so both are searched together.
        const QByteArray all = p.readAllStandardOutput() + p.readAllStandardError();
        EXPECT_TRUE(all.contains(c.output)) << all.toStdString();
    }
}

TEST_F(ProcessTest, HeadlessRunsUntilSignalledAndRefusesASecondCopy)
{
    const QString a = makeFolder(QStringLiteral("a"));
    const QString b = makeFolder(QStringLiteral("b"));
    QProcess first;
    startHeadless(first, a);
    ASSERT_TRUE(waitUntilRunning(first)) << first.readAllStandardError().toStdString();

    QProcess second;
    // A second copy on the same folder must refuse with a non-zero code, while the copy on folder
    // b starts, showing the refusal is per folder.
    startHeadless(second, a);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_NE(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardError().contains("程序不能重复执行，请复制程序文件夹到他处另行执行"));

    QProcess other;
    startHeadless(other, b);
    EXPECT_TRUE(waitUntilRunning(other));

    for (QProcess* p : {&first, &other}) {
        // The first copy gets SIGTERM and the other SIGINT, so both signals are shown to end the
        // program cleanly with code 0.
        test::SignalProcess(*p, p == &first ? SIGTERM : SIGINT);
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
}

TEST_F(ProcessTest, FilesTheProgramWritesArePrivate)
{
    const QString folder = makeFolder(QStringLiteral("a"));
    // Whatever mask the program is started with, it writes private files.
    const mode_t before = ::umask(022);
    QProcess p;
    startHeadless(p, folder);
    ::umask(before);
    ASSERT_TRUE(waitUntilRunning(p));
    test::SignalProcess(p, SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));

    // Quorvix.ini is written on the way out, after the start-up repair.
    ASSERT_TRUE(QFile::exists(folder + QStringLiteral("/Quorvix.ini")));
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
        if (file.fileName() == QLatin1String("qxmain.sql"))
            continue; // copied in by the test
        SCOPED_TRACE(file.fileName().toStdString());
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &st), 0);
        // Masking with 0777 drops the file-type bits, leaving only the permission bits to compare.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(ProcessTest, KilledCopyDoesNotBlockTheNextStart)
{
    const QString a = makeFolder(QStringLiteral("a"));
    QProcess first;
    startHeadless(first, a);
    ASSERT_TRUE(waitUntilRunning(first));
    // kill sends SIGKILL, so the first copy gets no chance to clean up, yet the next start on the
    // same folder must still get through.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));

    QProcess next;
    startHeadless(next, a);
    EXPECT_TRUE(waitUntilRunning(next)) << next.readAllStandardError().toStdString();
    next.terminate();
    next.waitForFinished(20000);
}

TEST_F(ProcessTest, CompanionRestartsTheProgramWithItsCommandLine)
{
    // The "program" is a shell that records the arguments it was restarted with.
    const QString out = path(QStringLiteral("restarted.txt"));
    // In sh -c the word after the script becomes $0 (the output file) and the rest become "$@";
    // printf writes each argument followed by '|', and the space in "/站点 一" checks that the
    // quoting survives the round trip.
    const QStringList program{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
        QStringLiteral("printf '%s|' \"$@\" > \"$0\""), out, QStringLiteral("--dir"),
        QStringLiteral("/站点 一")};

    QProcess old;
    // A one-second sleep plays the old process whose pid the companion is given to wait on.
    old.start(QStringLiteral("/bin/sleep"), {QStringLiteral("1")});
    ASSERT_TRUE(old.waitForStarted());
    QProcess rira;
    rira.start(kRira,
        {QStringLiteral("0"), QString::number(old.processId()), QuoteCommandLine(program),
            QStringLiteral("ra3vezu"), QStringLiteral("/auto")});
    // It must wait for the old process first.
    QThread::msleep(300);
    // The sleep is still running at 300 ms, so the restart must not have written anything yet.
    EXPECT_FALSE(QFile::exists(out)) << "restarted before the old process ended";
    ASSERT_TRUE(rira.waitForFinished(20000));
    EXPECT_EQ(rira.exitCode(), 0) << rira.readAllStandardError().toStdString();
    old.waitForFinished();

    QElapsedTimer t;
    t.start();
    // The restarted shell may still be running after the companion exits, so this polls up to 10 s
    // for the file, then waits 100 ms more for printf to finish writing.
    while (!QFile::exists(out) && t.elapsed() < 10000)
        QThread::msleep(50);
    QThread::msleep(100);
    // Only the arguments after the program path come back, with /auto from the companion's command
    // line appended last.
    EXPECT_EQ(QString::fromUtf8(readFile(QStringLiteral("restarted.txt"))),
        QStringLiteral("--dir|/站点 一|/auto|"));
}

} // namespace
} // namespace qx
