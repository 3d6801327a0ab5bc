/*
 * Runs RunStartupChecks against program folders built in a sandbox, and records what the checks
 * tell the user through a StartupReporter instead of a window. Each test builds a folder with
 * MakeProgramFolder and may damage it. It then runs the checks with a new DataModule and an
 * InstanceLock. Finally it inspects the outcome, the recorded panel and message texts, and the
 * files left on disk. A lock that passed a successful run stays held, so later runs on the same
 * folder see it as taken until that lock is released or destroyed.
 */
#include "core/datamodule.h"
#include "core/platform.h"
#include "core/schema.h"
#include "core/startup.h"
#include "support/programfolder.h"
#include "support/sandbox.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace qx {
namespace {

// Keeps every panel text and message text in call order, so a test can check the last panel line
// or the first message shown.
class RecordingReporter final : public StartupReporter {
public:
    void setPanelText(const QString& text) override { panels << text; }
    void showMessage(const QString& text) override { messages << text; }
    QStringList panels;
    QStringList messages;
};

class StartupTest : public test::SandboxedTest {
protected:
    // A new DataModule is built on each call, so every run opens the folder from scratch, while
    // the shared reporter keeps adding entries across calls within one test. Both fields of
    // StartupOptions are passed as zero.
    StartupOutcome run(const QString& folder, InstanceLock& lock)
    {
        DataModule dm(folder);
        return RunStartupChecks(dm, lock, reporter, StartupOptions{0, 0});
    }
    static void makeProgramFolder(const QString& folder) { test::MakeProgramFolder(folder); }
    RecordingReporter reporter;
};

TEST_F(StartupTest, GoodFolderStartsAndMakesTheArticleList)
{
    makeProgramFolder(path(QStringLiteral("a")));
    InstanceLock lock;
    const StartupOutcome out = run(path(QStringLiteral("a")), lock);
    EXPECT_TRUE(out.ok);
    EXPECT_TRUE(lock.held());
    EXPECT_TRUE(reporter.messages.isEmpty());
    EXPECT_EQ(reporter.panels.last(), QStringLiteral("Quorvix 正在初始化......"));
    // The fresh folder has no data.sdb, so its presence shows that a successful start creates the
    // article database.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("a/data.sdb"))));
}

TEST_F(StartupTest, SecondCopyFromTheSameFolderIsRefusedAnotherFolderStarts)
{
    makeProgramFolder(path(QStringLiteral("a")));
    makeProgramFolder(path(QStringLiteral("b")));
    InstanceLock first;
    // The first lock stays held for the rest of the test, so a second run on folder a must be
    // refused while folder b, with its own key, starts.
    ASSERT_TRUE(run(path(QStringLiteral("a")), first).ok);

    InstanceLock second;
    const StartupOutcome refused = run(path(QStringLiteral("a")), second);
    EXPECT_FALSE(refused.ok);
    // value(0) gives an empty string when nothing was shown, so a missing message fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(reporter.messages.value(0), QStringLiteral("程序不能重复执行，请复制程序文件夹到他处另行执行"));
    EXPECT_EQ(reporter.panels.last(), QStringLiteral("程序不能重复执行，Quorvix启动失败"));

    InstanceLock other;
    EXPECT_TRUE(run(path(QStringLiteral("b")), other).ok);

    // The same folder written with a trailing slash or backslashes is the same key.
    EXPECT_EQ(InstanceLock::keyFor(QStringLiteral("/x/y/")), InstanceLock::keyFor(QStringLiteral("\\x\\y")));
    // Releasing the first holder frees the key, so the lock that was refused can now take the same
    // folder.
    first.release();
    EXPECT_TRUE(second.acquire(path(QStringLiteral("a"))));
}

TEST_F(StartupTest, BrokenDatabasesStopTheStartAndChangeNothing)
{
    // Each case damages a fresh folder in one way, then checks that the failed start shows its
    // message and leaves both the folder listing and the bytes of qx.sdb as they were.
    struct Case {
        const char* name;
        std::function<void(const QString&)> breakIt;
        const char* message;
        bool articleListMade = false; // the checks open data.sdb before the schema check
    };
    const Case cases[] = {
        {"qx.sdb missing", [](const QString& f) { QFile::remove(f + QStringLiteral("/qx.sdb")); },
            "程序文件夹中缺少数据库文件qx.sdb"},
        {"qx.sdb not a database",
            [](const QString& f) {
                QFile::remove(f + QStringLiteral("/qx.sdb"));
                QFile out(f + QStringLiteral("/qx.sdb"));
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(QByteArray(8192, 'z'));
            },
            "数据库连接失败，无法启动"},
        {"data.sdb unopenable", [](const QString& f) { QDir().mkpath(f + QStringLiteral("/data.sdb")); },
            "无法连接文章数据库！"},
        {"upgrade fails",
            [](const QString& f) {
                QFile::remove(f + QStringLiteral("/qx.sdb"));
                QFile::copy(test::fixturePath(QStringLiteral("core/qx-3.0.9-unknown-column.sdb")),
                    f + QStringLiteral("/qx.sdb"));
                QFile::setPermissions(f + QStringLiteral("/qx.sdb"), QFile::ReadOwner | QFile::WriteOwner);
            },
            "升级数据失败，请恢复数据库文件qx.sdb的备份重新运行", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QStringLiteral("f%1").arg(++n));
        makeProgramFolder(folder);
        c.breakIt(folder);
        // The listing is taken after the damage, so only changes made by the run itself count.
        QStringList before = QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        // In the upgrade case the checks get far enough to create data.sdb, so that one new file
        // is expected rather than counted as a change.
        if (c.articleListMade)
            before.prepend(QStringLiteral("data.sdb"));
        QFile qx(folder + QStringLiteral("/qx.sdb"));
        // A missing or unreadable qx.sdb reads as an empty array, so the before-and-after
        // comparison also covers the case where the file is gone.
        const QByteArray bytes = qx.open(QIODevice::ReadOnly) ? qx.readAll() : QByteArray();
        qx.close();

        // Messages from earlier cases are cleared so that value(0) is this case's first message;
        // panels are left to pile up.
        reporter.messages.clear();
        InstanceLock lock;
        EXPECT_FALSE(run(folder, lock).ok);
        EXPECT_EQ(reporter.messages.value(0), QString::fromUtf8(c.message));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), before);
        QFile after(folder + QStringLiteral("/qx.sdb"));
        EXPECT_EQ(after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray(), bytes);
    }
}

TEST_F(StartupTest, StartRepairsLooseModesOfTheFilesThatHoldSecrets)
{
    const QString folder = path(QStringLiteral("a"));
    makeProgramFolder(folder);
    {
        InstanceLock first;
        // The block destroys this lock before the second run, so that run is not refused as a
        // second copy.
        ASSERT_TRUE(run(folder, first).ok); // makes data.sdb
    }
    const QString outside = path(QStringLiteral("outside.txt"));
    writeFile(QStringLiteral("outside.txt"), "not ours");
    writeFile(QStringLiteral("a/log/plan_2026313.log"), "[文章]\r\n");
    writeFile(QStringLiteral("a/welcome.html"), "<p>hi</p>");
    // A link in place of the ini file must not carry the repair elsewhere.
    ASSERT_TRUE(QFile::link(outside, folder + QStringLiteral("/Quorvix.ini")));
    // Owner read and write plus group and other read, which is mode 0600 + 040 + 004 = 0644.
    const auto loose
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    for (const char* name : {"qx.sdb", "data.sdb", "log/plan_2026313.log", "welcome.html"})
        ASSERT_TRUE(QFile::setPermissions(folder + QLatin1Char('/') + QLatin1String(name), loose));
    ASSERT_TRUE(QFile::setPermissions(outside, loose));
    // The log directory gets the same bits plus execute for all three classes, which is 0755.
    ASSERT_TRUE(QFile::setPermissions(folder + QStringLiteral("/log"),
        loose | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));

    InstanceLock lock;
    ASSERT_TRUE(run(folder, lock).ok);

    auto mode = [](const QString& file) {
        // lstat reports the entry itself without following a link. Masking with 0777 keeps only
        // the permission bits, and -1 marks a path that cannot be read.
        struct stat st { };
        return ::lstat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    for (const char* name : {"qx.sdb", "data.sdb", "log/plan_2026313.log"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mode(folder + QLatin1Char('/') + QLatin1String(name)), 0600);
    }
    // The directory drops from 0755 to owner-only 0700, while the files above drop from 0644 to
    // 0600.
    EXPECT_EQ(mode(folder + QStringLiteral("/log")), 0700);
    // Files that hold nothing secret, and whatever a link points to, keep their modes.
    EXPECT_EQ(mode(folder + QStringLiteral("/welcome.html")), 0644);
    // The outside file is reached only through the Quorvix.ini link, so its unchanged 0644 shows
    // the repair did not follow the link.
    EXPECT_EQ(mode(outside), 0644);
}

} // namespace
} // namespace qx
