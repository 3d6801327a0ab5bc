#include "core/commandline.h"
#include "core/panes.h"
#include "core/restart.h"
#include "qx_version.h"
#include "support/sandbox.h"

#include <QFile>

namespace qx {
namespace {

TEST(CommandLineQuotingTest, QuoteAndSplitRoundTrip)
{
    const QStringList args{QStringLiteral("/opt/q x/quorvix"), QStringLiteral("--dir"),
        QStringLiteral("/data/站点 \"一\""), QStringLiteral("/auto"), QString()};
    const QString text = QuoteCommandLine(args);
    EXPECT_EQ(
        text, QStringLiteral("\"/opt/q x/quorvix\" \"--dir\" \"/data/站点 \"\"一\"\"\" \"/auto\" \"\""));
    EXPECT_EQ(SplitCommandLine(text), args);
}

TEST(CommandLineTest, OptionsAndErrors)
{
    const CommandLine cl
        = ParseCommandLine({QStringLiteral("quorvix"), QStringLiteral("--headless"),
                               QStringLiteral("--plans"), QStringLiteral("3,12"), QStringLiteral("/autorun"),
                               QStringLiteral("--dir"), QStringLiteral("/tmp/x/../y")},
            QStringLiteral("/opt"));
    EXPECT_TRUE(cl.error.isEmpty());
    EXPECT_TRUE(cl.headless);
    EXPECT_TRUE(cl.autoStart) << "any argument beginning with /auto";
    EXPECT_EQ(cl.plans, (QList<int>{3, 12}));
    EXPECT_EQ(cl.programDir, QStringLiteral("/tmp/y/"));
    EXPECT_EQ(
        ParseCommandLine({QStringLiteral("q")}, QStringLiteral("/opt/")).programDir, QStringLiteral("/opt/"));
    EXPECT_FALSE(ParseCommandLine({QStringLiteral("q"), QStringLiteral("--plans"), QStringLiteral("1,x")}, {})
                     .error.isEmpty());
    EXPECT_FALSE(ParseCommandLine({QStringLiteral("q"), QStringLiteral("--bogus")}, {}).error.isEmpty());
    EXPECT_FALSE(ParseCommandLine({QStringLiteral("q"), QStringLiteral("--dir")}, {}).error.isEmpty());
    // "/auto" is recognised in any letter case; other slash words stay unknown.
    for (const char* arg : {"/AUTO", "/Auto", "/aUtOrun"}) {
        const CommandLine c = ParseCommandLine({QStringLiteral("q"), QString::fromLatin1(arg)}, {});
        EXPECT_TRUE(c.error.isEmpty()) << arg;
        EXPECT_TRUE(c.autoStart) << arg;
    }
    EXPECT_FALSE(ParseCommandLine({QStringLiteral("q"), QStringLiteral("/aut")}, {}).error.isEmpty());
}

class RestartTest : public test::SandboxedTest { };

TEST_F(RestartTest, RefusedWithAWarningWithoutAUsableCompanion)
{
    EXPECT_FALSE(PrepareRestart(dir(), true));
    EXPECT_FALSE(Restart().armed);
    ASSERT_FALSE(Panes().lines(Pane::Info).empty());
    EXPECT_EQ(Panes().lines(Pane::Info).back().text,
        QStringLiteral("警告：rira文件无效，无法自动重启，请前往官网下载最新程序"));
    EXPECT_EQ(Panes().lines(Pane::Info).back().color, PaneColor::Purple);

    // A file that is there but is not a program that reports a version.
    writeFile(QStringLiteral("rira"), "#!/bin/sh\nexit 3\n");
    QFile::setPermissions(
        path(QStringLiteral("rira")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_FALSE(PrepareRestart(dir(), false));
}

TEST_F(RestartTest, ArmedWithTheAutoArgumentWhenAutomaticWorkIsOn)
{
    QFile::copy(QStringLiteral(QX_PROGRAM_DIR "/rira"), path(QStringLiteral("rira")));
    Restart() = {};
    EXPECT_EQ(CompanionVersion(dir()), QStringLiteral(QX_VERSION));
    ASSERT_TRUE(PrepareRestart(dir(), true));
    EXPECT_TRUE(Restart().armed);
    EXPECT_EQ(Restart().argument, QStringLiteral("/auto"));
    Restart() = {};
    ASSERT_TRUE(PrepareRestart(dir(), false));
    EXPECT_EQ(Restart().argument, QString());
}

} // namespace
} // namespace qx
