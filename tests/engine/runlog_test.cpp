/*
 * Tests the plan run log. SetUp gives each test a plan with logging on, a nested folder that does
 * not yet exist, a size limit of 100 and a cycle of 0. It fixes the clock so file names and file
 * ages are predictable. Each test calls StartRunLog first, which sets plan.log_currfile. WritePane
 * then buffers pane text, and WriteRunLogEntry writes the buffers to that file in sections.
 */
#include "core/panes.h"
#include "engine/runlog.h"
#include "support/sandbox.h"
#include "text/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qx {
namespace {

class RunLogTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        test::SandboxedTest::SetUp();
        plan.name = QStringLiteral("新闻/体育");
        plan.log_use = true;
        plan.log_path = path(QStringLiteral("logs/deep"));
        plan.log_maxsize = 100;
        plan.log_cycle = 0;
        plan.log_datainfo = true;
        // Buffers and warning flags are process-wide, so they are cleared here. Text left by an
        // earlier test would otherwise appear in this test's files.
        ClearRunLogBuffers();
        Panes().resetFlags();
        SetClock(QDateTime(QDate(2026, 3, 7), QTime(10, 0)));
    }
    TRDataPlan plan;
};

TEST_F(RunLogTest, NamesRolloverAndEntryFormat)
{
    ASSERT_TRUE(StartRunLog(plan));
    // The slash in the plan name is escaped. The date part is not zero-padded, which is why two
    // dates can share a name: month 1 day 25 and month 12 day 5 both give "125".
    EXPECT_EQ(QFileInfo(plan.log_currfile).fileName(), QStringLiteral("新闻%2f体育_202637.log"));
    EXPECT_EQ(RunLogBaseName(QStringLiteral("a"), QDate(2026, 1, 25)),
        RunLogBaseName(QStringLiteral("a"), QDate(2026, 12, 5)))
        << "two dates share one name";

    WritePane(Pane::Info, QStringLiteral("执行：开始"), PaneColor::Black);
    WritePane(Pane::codeview_post, QStringLiteral("title=标题"), PaneColor::Black);
    WritePane(
        Pane::codeview_result, QStringLiteral("前>>文章标题：x\r\n>>发布返回信息：[ok]"), PaneColor::Black);
    // The sent and returned sections are written only while these flags are set.
    plan.log_datapost = true;
    plan.log_dataresult = true;
    WriteRunLogEntry(RunLogKind::File, QStringLiteral("文章一"), plan);
    const QByteArray bytes = [&] {
        QFile f(plan.log_currfile);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    EXPECT_EQ(QString::fromUtf8(bytes),
        QStringLiteral(
            "[文章]\r\n文章一\r\n\r\n[工作记录]\r\n执行：开始\r\n\r\n\r\n[发送代码]\r\ntitle=标题\r\n\r\n"
            "\r\n[返回信息]\r\n前>>发布返回信息：[ok]\r\n\r\n"));
    // Buffers that were written are emptied.
    EXPECT_EQ(Panes().takeInfoBuffer(), QString()) << "written buffers are emptied";

    // A list entry has no sent or returned sections.
    WritePane(Pane::codeview_post, QStringLiteral("x"), PaneColor::Black);
    WriteRunLogEntry(RunLogKind::List, QString(), plan);
    QFile f(plan.log_currfile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll())
                    .endsWith(QStringLiteral("[方案]\r\n新闻/体育\r\n\r\n[工作记录]\r\n\r\n")));

    // Rollover at the size limit: _1, then _2.
    const QString first = plan.log_currfile;
    QFile grow(first);
    // 102400 bytes is the limit of 100 counted in KiB. Reaching it already makes the next
    // StartRunLog move on to the _1 file.
    ASSERT_TRUE(grow.open(QIODevice::WriteOnly | QIODevice::Truncate));
    grow.write(QByteArray(102400, 'x'));
    grow.close();
    ASSERT_TRUE(StartRunLog(plan));
    EXPECT_EQ(QFileInfo(plan.log_currfile).fileName(), QStringLiteral("新闻%2f体育_202637_1.log"));
    QFile grow1(plan.log_currfile);
    ASSERT_TRUE(grow1.open(QIODevice::WriteOnly));
    grow1.write(QByteArray(102401, 'x'));
    grow1.close();
    ASSERT_TRUE(StartRunLog(plan));
    EXPECT_EQ(QFileInfo(plan.log_currfile).fileName(), QStringLiteral("新闻%2f体育_202637_2.log"));
}

TEST_F(RunLogTest, LevelFilterKeepsBuffersWhenNotWriting)
{
    // With log_type 2, an entry whose info text holds only a warning writes no file. The buffer is
    // kept for the next entry.
    plan.log_type = 2;
    ASSERT_TRUE(StartRunLog(plan));
    WritePane(Pane::Info, QStringLiteral("警告：只有警告"), PaneColor::Purple);
    WriteRunLogEntry(RunLogKind::File, QStringLiteral("t"), plan);
    EXPECT_FALSE(QFile::exists(plan.log_currfile)) << "warnings only: nothing for an errors log";
    EXPECT_EQ(Panes().takeInfoBuffer(), QStringLiteral("警告：只有警告\r\n")) << "kept until the next start";

    // With log_type 1 the kept warning is written, and the file appears.
    plan.log_type = 1;
    WritePane(Pane::Info, QStringLiteral("警告：再来"), PaneColor::Purple);
    WriteRunLogEntry(RunLogKind::File, QStringLiteral("t"), plan);
    EXPECT_TRUE(QFile::exists(plan.log_currfile));

    ASSERT_TRUE(StartRunLog(plan));
    EXPECT_FALSE(Panes().warningSeen()) << "start clears the flags";
}

TEST_F(RunLogTest, OldFilesOfThePlanAreDeletedWhateverTheirDay)
{
    // Cycle 0 keeps 2 days, as RunLogKeepDays(0) shows. Files carrying this plan's name exactly
    // that old or older are deleted whatever day their name holds. Another plan's name and files
    // that are not logs are kept.
    const QString folder = plan.log_path + QLatin1Char('/');
    QDir().mkpath(folder);
    struct File {
        const char* name;
        int ageDays;
        bool kept;
    } files[] = {
        {"新闻%2f体育_202635.log", 2, false}, // exactly the cycle back
        {"新闻%2f体育_2026220.log", 15, false}, // a day the plan did not run: still deleted
        {"新闻%2f体育_2026220_3.log", 15, false},
        {"新闻%2f体育_202636.log", 1, true},
        {"新闻%2f体育_extra_2026220.log", 15, true}, // another plan's name
        {"notes.txt", 40, true},
    };
    for (const File& f : files) {
        const QString p = folder + QString::fromUtf8(f.name);
        QFile out(p);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
        out.close();
        QFile touch(p);
        ASSERT_TRUE(touch.open(QIODevice::ReadWrite));
        // The modification time is set back from Now(), the clock that SetUp fixed.
        ASSERT_TRUE(touch.setFileTime(Now().addDays(-f.ageDays), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(StartRunLog(plan));
    for (const File& f : files)
        EXPECT_EQ(QFile::exists(folder + QString::fromUtf8(f.name)), f.kept) << f.name;
    EXPECT_EQ(RunLogKeepDays(0), 2);
    EXPECT_EQ(RunLogKeepDays(3), 32);
}

TEST_F(RunLogTest, UnusableFolderIsNoError)
{
    writeFile(QStringLiteral("file"), "not a folder");
    // The folder would sit under a plain file, so it cannot be created. StartRunLog returns false,
    // and a later entry must return without writing.
    plan.log_path = path(QStringLiteral("file/sub"));
    EXPECT_FALSE(StartRunLog(plan));
    WriteRunLogEntry(RunLogKind::List, QString(), plan); // nothing to write to; no crash
}

} // namespace
} // namespace qx
