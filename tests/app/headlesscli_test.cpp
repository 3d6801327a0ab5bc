// What the command line tells a new user: --list, --once with nothing to run,
// and the help's exit codes and run logs.

#include "support/programfolder.h"
#include "support/sandbox.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace qx {
namespace {

const QString kQuorvix = QStringLiteral(QX_PROGRAM_DIR "/quorvix");

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

Outcome quorvix(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(kQuorvix, args);
    Outcome o;
    if (!p.waitForFinished(60000))
        return o;
    o.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = QString::fromUtf8(p.readAllStandardOutput());
    o.err = QString::fromUtf8(p.readAllStandardError());
    return o;
}

class HeadlessCommandLine : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        m_folder = path(QStringLiteral("prog"));
        test::MakeProgramFolder(m_folder);
    }
    void sql(const QStringList& statements)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("cli"));
            db.setDatabaseName(m_folder + QStringLiteral("/qx.sdb"));
            ASSERT_TRUE(db.open());
            for (const QString& s : statements) {
                QSqlQuery q(db);
                EXPECT_TRUE(q.exec(s)) << s.toStdString() << q.lastError().text().toStdString();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("cli"));
    }
    QString m_folder;
};

TEST_F(HeadlessCommandLine, ListShowsIdsGroupsAndTicks)
{
    const Outcome empty = quorvix({QStringLiteral("--dir"), m_folder, QStringLiteral("--list")});
    EXPECT_EQ(empty.code, 0);
    EXPECT_TRUE(empty.out.contains(QStringLiteral("（没有方案）"))) << empty.out.toStdString();

    sql({QStringLiteral(
             "insert into glist (g_id, g_name, g_type) values (1, '新闻', 'plan'), (2, '规则组', 'cj')"),
        QStringLiteral(
            "insert into plan (id, name, g_id) values (3, '早报', 1), (5, '晚报', 1), (7, '孤儿', 2)"),
        QStringLiteral("update base set recplansel=',5'")});
    const Outcome listed = quorvix({QStringLiteral("--dir"), m_folder, QStringLiteral("--list")});
    EXPECT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out,
        QStringLiteral("编号\t分组\t方案\t勾选\n"
                       "3\t新闻\t早报\t否\n"
                       "5\t新闻\t晚报\t是\n"
                       "7\t（不在分组中，不能运行）\t孤儿\t否\n"));

    // Listing changes nothing and needs an existing configuration.
    const Outcome missing = quorvix({QStringLiteral("--dir"), path(QString()), QStringLiteral("--list")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("qx.sdb")));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("qx.sdb"))));
}

TEST_F(HeadlessCommandLine, OnceWithNothingTickedSaysSoAndExits2)
{
    sql({QStringLiteral("insert into glist (g_id, g_name, g_type) values (1, '新闻', 'plan')"),
        QStringLiteral("insert into plan (id, name, g_id) values (3, '早报', 1)")});
    const Outcome run = quorvix(
        {QStringLiteral("--headless"), QStringLiteral("--dir"), m_folder, QStringLiteral("--once")});
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains(QStringLiteral("没有勾选任何方案"))) << run.err.toStdString();
}

TEST_F(HeadlessCommandLine, HelpExplainsExitCodesAndRunLogs)
{
    const Outcome help = quorvix({QStringLiteral("--help")});
    EXPECT_EQ(help.code, 0);
    for (const char* text : {"--list", "Exit codes", "2 a plan could not run", "no\nplan is ticked",
             "3 the turn was interrupted", "log/<plan>_<date>.log"})
        EXPECT_TRUE(help.out.contains(QString::fromUtf8(text))) << text;
}

} // namespace
} // namespace qx
