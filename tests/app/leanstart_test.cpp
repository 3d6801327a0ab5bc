// The headless runner and the command-line verbs start without the window's
// libraries: Widgets and WebEngine live in the window library beside the
// program, which only the window loads.

#include "support/httpserver.h"
#include "support/programfolder.h"
#include "support/sandbox.h"
#include "support/signalprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

namespace qx {
namespace {

const QString kQuorvix = QStringLiteral(QX_PROGRAM_DIR "/quorvix");
// Both paths point into QX_PROGRAM_DIR, so every test here checks the build tree, with the window
// library sitting beside the program.
const QString kWindowLibrary = QStringLiteral(QX_PROGRAM_DIR "/libquorvix-window.so");

// What only the window may bring into the process.
const QRegularExpression kWindowOnly(QStringLiteral("libQt6Widgets|libQt6WebEngine|libquorvix-window"));

// Copies the test's own environment and drops the three variables that name a display or Qt
// platform, so each run starts as it would on a server; tests that want the window put
// QT_QPA_PLATFORM=offscreen back on top of this.
QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// The libraries a file names as its direct dependencies (its ELF NEEDED entries).
QStringList neededBy(const QString& file)
{
    // A missing readelf records a non-fatal failure and returns an empty list, so the caller's
    // ASSERT on libQt6Core is what stops the test.
    const QString readelf = QStandardPaths::findExecutable(QStringLiteral("readelf"));
    if (readelf.isEmpty()) {
        ADD_FAILURE() << "readelf is missing (Debian package binutils): run scripts/setup";
        return {};
    }
    QProcess p;
    p.start(readelf, {QStringLiteral("-d"), file});
    // A run that takes over 30 s or exits non-zero also yields an empty list, never a partial one.
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "readelf -d " << file.toStdString() << " failed";
        return {};
    }
    QStringList needed;
    // Matches readelf -d lines of the form "(NEEDED) Shared library: [libQt6Core.so.6]" and
    // captures the name in brackets, one item per direct dependency; libraries those pull in are
    // not listed.
    const QRegularExpression entry(QStringLiteral(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])"));
    for (auto it = entry.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();)
        needed << it.next().captured(1);
    return needed;
}

QString mapsOf(const QProcess& p)
{
    // Each line of /proc/<pid>/maps names the file behind a mapping; an unreadable file (process
    // already gone) gives an empty string, which fails the contains() checks but passes the
    // no-match checks.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(p.processId()));
    return maps.open(QIODevice::ReadOnly) ? QString::fromUtf8(maps.readAll()) : QString();
}

// Whether the process has `file` open.
bool holdsOpen(const QProcess& p, const QString& file)
{
    const QString fds = QStringLiteral("/proc/%1/fd").arg(p.processId());
    // Each /proc/<pid>/fd entry is a symlink to what the descriptor refers to; QDir::System keeps
    // links to sockets and pipes in the list, and the exact comparison needs `file` in canonical
    // form, which is why the caller canonicalises the path.
    for (const QFileInfo& fd :
        QDir(fds).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == file)
            return true;
    return false;
}

class LeanStart : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        // The base SetUp runs first; then each test gets its own fresh program folder, so no run
        // sees state left by another.
        SandboxedTest::SetUp();
        m_folder = path(QStringLiteral("prog"));
        test::MakeProgramFolder(m_folder);
    }
    QString m_folder;
};

TEST_F(LeanStart, TheProgramLinksNeitherWidgetsNorWebEngineAndTheWindowLibraryDoes)
{
    const QStringList program = neededBy(kQuorvix);
    // Guards against an empty list from a failed readelf, which would make the loop below pass
    // without checking anything.
    ASSERT_TRUE(program.contains(QStringLiteral("libQt6Core.so.6")))
        << program.join(QLatin1Char(' ')).toStdString();
    for (const QString& library : program)
        EXPECT_FALSE(kWindowOnly.match(library).hasMatch()) << library.toStdString();

    // The window library must itself need Widgets, showing that this dependency moved there rather
    // than vanishing.
    const QStringList window = neededBy(kWindowLibrary);
    EXPECT_TRUE(window.contains(QStringLiteral("libQt6Widgets.so.6")))
        << window.join(QLatin1Char(' ')).toStdString();
}

// The dynamic loader's own log (LD_DEBUG=files) names every library a run
// loads, also those opened later by dlopen, so even verbs that end at once
// show what they mapped.
TEST_F(LeanStart, NoVerbLoadsTheWindowLibraries)
{
    // A page for the verbs that read one.
    test::TestHttpServer site;
    // A single small article served locally gives --extract a page to read and --propose a page
    // that is not a list.
    site.server().Get("/a.html", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("<html><head><title>A page</title></head><body><h1>A page</h1><p>Some words of "
                      "text, enough to read as a paragraph of an article.</p></body></html>",
            "text/html; charset=utf-8");
    });
    ASSERT_TRUE(site.start()) << site.error().toStdString();
    const QString page = site.url(QStringLiteral("/a.html"));
    struct Case {
        QStringList args;
        int exitCode;
    };
    // Each verb is paired with its expected exit code; the cases with plan 999 give the fresh
    // folder a plan it lacks, so they end early with a non-zero code.
    const Case cases[] = {
        {{QStringLiteral("--list")}, 0},
        {{QStringLiteral("--health"), QStringLiteral("--json")}, 0},
        {{QStringLiteral("--trial"), QStringLiteral("999")}, 1},
        {{QStringLiteral("--export"), QStringLiteral("cj"), QStringLiteral("999")}, 2},
        {{QStringLiteral("--backup"), path(QStringLiteral("backup.zip"))}, 0},
        {{QStringLiteral("--extract"), page, QStringLiteral("--json")}, 0},
        {{QStringLiteral("--propose"), page}, 2}, // one article is not a list
        {{QStringLiteral("--headless"), QStringLiteral("--once"), QStringLiteral("--plans"),
             QStringLiteral("999")},
            2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        QProcessEnvironment env = withoutDisplay();
        // With LD_DEBUG=files the dynamic loader writes a "file=<name>" line to stderr for each
        // library it loads.
        env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(kQuorvix, QStringList{QStringLiteral("--dir"), m_folder} + c.args);
        // An ASSERT inside the loop stops at the first verb that hangs, rather than running the
        // others against a stuck process.
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const QString log = QString::fromLocal8Bit(p.readAllStandardError());
        // Without a loader log the regex below would find nothing and the case would pass for the
        // wrong reason.
        ASSERT_TRUE(log.contains(QStringLiteral("file=libQt6Core.so.6"))) << "no loader log";
        // The match is the first window-only name in the log, printed on failure to show what got
        // in.
        const QRegularExpressionMatch loaded = kWindowOnly.match(log);
        EXPECT_FALSE(loaded.hasMatch()) << loaded.captured().toStdString();
    }
}

TEST_F(LeanStart, ARunningHeadlessProgramMapsNeitherWidgetsNorWebEngine)
{
    QProcess p;
    p.setProcessEnvironment(withoutDisplay());
    p.start(kQuorvix, {QStringLiteral("--headless"), QStringLiteral("--dir"), m_folder});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Reads in 200 ms rounds until the start-up line appears, the process exits or 20 s pass, so
    // the maps below are taken once start-up is complete.
    while (!out.contains("无窗口模式已启动") && p.state() == QProcess::Running && t.elapsed() < 20000) {
        p.waitForReadyRead(200);
        out += p.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("无窗口模式已启动")) << out.toStdString();

    const QString maps = mapsOf(p);
    EXPECT_TRUE(maps.contains(QStringLiteral("libQt6Core.so")));
    const QRegularExpressionMatch mapped = kWindowOnly.match(maps);
    EXPECT_FALSE(mapped.hasMatch()) << mapped.captured().toStdString();

    // SIGTERM must give a normal exit with code 0, so the runner has to handle the signal rather
    // than die from it.
    test::SignalProcess(p, SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

TEST_F(LeanStart, TheWindowLoadsItsLibraryAndStartsWork)
{
    QProcessEnvironment env = withoutDisplay();
    // The offscreen platform lets the window start with no display, since withoutDisplay removed
    // the real ones.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(kQuorvix, {QStringLiteral("--dir"), m_folder});
    ASSERT_TRUE(p.waitForStarted(5000));
    // Past the start-up checks the window has the work database open.
    const QString data = QFileInfo(m_folder).canonicalFilePath() + QStringLiteral("/data.sdb");
    QElapsedTimer t;
    t.start();
    // Polls every 100 ms, for at most 30 s, until the process holds data.sdb open; by then it is
    // past start-up, so the window library should already be mapped.
    while (!holdsOpen(p, data) && p.state() == QProcess::Running && t.elapsed() < 30000)
        QThread::msleep(100);
    EXPECT_TRUE(holdsOpen(p, data)) << p.readAll().toStdString();
    const QString maps = mapsOf(p);
    EXPECT_TRUE(maps.contains(QStringLiteral("libquorvix-window.so")));
    EXPECT_TRUE(maps.contains(QStringLiteral("libQt6Widgets.so")));

    // Only the mappings matter here, so the window is killed instead of closed.
    p.kill();
    p.waitForFinished(10000);
}

TEST_F(LeanStart, WithoutItsWindowLibraryTheProgramSaysSoAndStillRunsHeadless)
{
    const QString bare = path(QStringLiteral("bare"));
    ASSERT_TRUE(QDir().mkpath(bare));
    // Only the program is copied, so the bare folder has no window library beside it.
    ASSERT_TRUE(QFile::copy(kQuorvix, bare + QStringLiteral("/quorvix")));

    QProcessEnvironment env = withoutDisplay();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(bare + QStringLiteral("/quorvix"), {QStringLiteral("--dir"), m_folder});
    ASSERT_TRUE(window.waitForFinished(30000));
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 1);
    const QByteArray why = window.readAllStandardError();
    EXPECT_TRUE(why.contains("the window cannot be opened")) << why.toStdString();
    EXPECT_TRUE(why.contains("--headless runs the program without a window")) << why.toStdString();

    QProcess list;
    // A verb in the same bare folder must still work, because verbs never load the window library.
    list.setProcessEnvironment(withoutDisplay());
    list.start(
        bare + QStringLiteral("/quorvix"), {QStringLiteral("--dir"), m_folder, QStringLiteral("--list")});
    ASSERT_TRUE(list.waitForFinished(30000));
    EXPECT_EQ(list.exitCode(), 0);
    EXPECT_TRUE(list.readAllStandardOutput().contains("（没有方案）"));
}

} // namespace
} // namespace qx
