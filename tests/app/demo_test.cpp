// The demo plan of a fresh program folder: when it is seeded (and when not),
// and the real program publishing the demo site to the reference target
// script under PHP's built-in server.

#include "core/datamodule.h"
#include "core/demoplan.h"
#include "support/phpserver.h"
#include "support/programfolder.h"
#include "support/proxyservers.h"
#include "support/sandbox.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QThread>

#include <sys/stat.h>

namespace qx {
namespace {

const QString kQuorvix = QStringLiteral(QX_PROGRAM_DIR "/quorvix");

// Rows of an SQLite file as "a|b" lines.
QStringList rows(const QString& file, const QString& sql)
{
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo_probe"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql)) {
                while (q.next()) {
                    QStringList cols;
                    for (int i = 0; i < q.record().count(); ++i)
                        cols << q.value(i).toString();
                    out << cols.join(QLatin1Char('|'));
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo_probe"));
    return out;
}

void exec(const QString& file, const QString& sql)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo_writer"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo_writer"));
}

class DemoPlanTest : public test::SandboxedTest {
protected:
    void TearDown() override { stopTarget(); }

    // A fresh program folder as a new user gets it: a new qx.sdb and the demo
    // the build lays out (without what an earlier run of the build's own
    // folder may have left there).
    QString makeFolder(const QString& name, bool withDemo = true)
    {
        const QString folder = path(name) + QLatin1Char('/');
        QDir().mkpath(folder);
        test::MakeProgramFolder(folder);
        if (!withDemo)
            return folder;
        const QDir from(QStringLiteral(QX_PROGRAM_DIR "/demo"));
        EXPECT_TRUE(from.exists(QStringLiteral("site/index.html")));
        EXPECT_TRUE(from.exists(QStringLiteral("target/qx_publish.php")));
        QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString relative = from.relativeFilePath(file);
            if (relative == u"target/config.php" || relative.endsWith(QLatin1String(".sqlite")))
                continue;
            const QString to = folder + QStringLiteral("demo/") + relative;
            QDir().mkpath(QFileInfo(to).absolutePath());
            EXPECT_TRUE(QFile::copy(file, to)) << relative.toStdString();
        }
        return folder;
    }

    int runProgram(const QString& folder, const QStringList& extra, QByteArray* output = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "HTTP_PROXY"})
            env.remove(QString::fromLatin1(name));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(kQuorvix, QStringList{QStringLiteral("--headless"), QStringLiteral("--dir"), folder} + extra);
        EXPECT_TRUE(p.waitForFinished(120000));
        if (output)
            *output = p.readAll();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // PHP's built-in server on the demo's target folder, as scripts/run starts it.
    void startTarget(const QString& folder, int port)
    {
        const QString why = m_php.start(folder + QStringLiteral("demo/target"), port);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    }
    void stopTarget() { m_php.stop(); }

    test::PhpServer m_php;
};

TEST_F(DemoPlanTest, OnlyAFreshFolderWithTheDemoSiteIsSeeded)
{
    struct Case {
        const char* name;
        bool withDemo;
        bool usedBefore; // Quorvix.ini exists
        bool userGroup; // the user already has a configuration
        DemoSeed expected;
    };
    const Case cases[] = {
        {"fresh", true, false, false, DemoSeed::Seeded},
        {"run before", true, true, false, DemoSeed::NotFresh},
        {"existing configuration", true, false, true, DemoSeed::NotFresh},
        {"no demo site", false, false, false, DemoSeed::NoDemoSite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = makeFolder(QString::fromLatin1(c.name), c.withDemo);
        if (c.usedBefore)
            writeFile(QString::fromLatin1(c.name) + QStringLiteral("/Quorvix.ini"), "[product]\r\n");
        if (c.userGroup)
            exec(folder + QStringLiteral("qx.sdb"),
                QStringLiteral("insert into glist (g_name, g_type) values ('我的', 'cj')"));
        {
            DataModule dm(folder);
            ASSERT_TRUE(dm.openBase());
            EXPECT_EQ(SeedDemoPlan(dm, 1234), c.expected);
            // A second start never seeds again, whatever the first did.
            EXPECT_NE(SeedDemoPlan(dm, 1234), DemoSeed::Seeded);
            dm.closeBase();
        }
        const QString qx = folder + QStringLiteral("qx.sdb");
        const QStringList plans
            = rows(qx, QStringLiteral("select p.id, g.g_name from plan p join glist g on g.g_id=p.g_id"));
        if (c.expected != DemoSeed::Seeded) {
            EXPECT_TRUE(plans.isEmpty());
            EXPECT_EQ(
                rows(qx, QStringLiteral("select count(*) from rule_post")), QStringList{QStringLiteral("0")});
            EXPECT_EQ(rows(qx, QStringLiteral("select recplansel from base")), QStringList{QString()});
            EXPECT_FALSE(QFile::exists(folder + QStringLiteral("demo/target/config.php")));
            continue;
        }
        ASSERT_EQ(plans.size(), 1);
        const QString planId = plans[0].section(QLatin1Char('|'), 0, 0);
        EXPECT_EQ(plans[0].section(QLatin1Char('|'), 1), QStringLiteral("演示"));
        EXPECT_EQ(rows(qx, QStringLiteral("select g_type from glist where g_name='演示' order by g_type")),
            (QStringList{QStringLiteral("cj"), QStringLiteral("key"), QStringLiteral("plan"),
                QStringLiteral("post")}));
        // Ticked and selected for the first "开始".
        EXPECT_EQ(rows(qx, QStringLiteral("select recplansel, recplan from base")),
            QStringList{QStringLiteral(",%1|%1").arg(planId)});
        // Relative to the folder, and what the editor wants of a new rule.
        EXPECT_EQ(rows(qx, QStringLiteral("select Urllist, urlattr from rule_c")),
            QStringList{QStringLiteral("<%programdir%>demo/site/index.html|href\r\nsrc")});
        EXPECT_EQ(rows(qx, QStringLiteral("select URLpost from rule_post")),
            QStringList{QStringLiteral("http://127.0.0.1:1234/qx_publish.php?action=post")});

        // The rule and the target share one random secret; the file holding
        // it is private.
        const QString post = rows(qx, QStringLiteral("select paralistvalue from rule_post")).value(0);
        const QString secret
            = post.section(QStringLiteral("<@qxkey@>"), 1).section(QStringLiteral("<@/qxkey@>"), 0, 0);
        EXPECT_GE(secret.size(), 24);
        const QByteArray config
            = readFile(QString::fromLatin1(c.name) + QStringLiteral("/demo/target/config.php"));
        EXPECT_TRUE(config.contains(QByteArray("'" + secret.toLatin1() + "'"))) << config.toStdString();
        struct stat st { };
        ASSERT_EQ(
            ::stat(QFile::encodeName(folder + QStringLiteral("demo/target/config.php")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST_F(DemoPlanTest, TheProgramSeedsAFreshFolderAndPublishesTheDemoOnce)
{
    const QString folder = makeFolder(QStringLiteral("prog"));
    const QString qx = folder + QStringLiteral("qx.sdb");

    // The first start seeds the demo (a plan that does not exist only makes
    // it end early).
    QByteArray out;
    EXPECT_EQ(runProgram(
                  folder, {QStringLiteral("--once"), QStringLiteral("--plans"), QStringLiteral("999")}, &out),
        2);
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("已建立演示方案"))) << out.toStdString();
    ASSERT_EQ(rows(qx, QStringLiteral("select count(*) from plan")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(rows(qx, QStringLiteral("select URLpost from rule_post")),
        QStringList{QStringLiteral("http://127.0.0.1:%1/qx_publish.php?action=post").arg(kDemoTargetPort)});

    // Nothing serves a target: the work record says how to start it.
    const QString unserved = makeFolder(QStringLiteral("unserved"));
    const int freePort = test::FreeLocalPort();
    ASSERT_GT(freePort, 0);
    {
        DataModule dm(unserved);
        ASSERT_TRUE(dm.openBase());
        ASSERT_EQ(SeedDemoPlan(dm, freePort), DemoSeed::Seeded);
        dm.closeBase();
    }
    EXPECT_EQ(runProgram(unserved,
                  {QStringLiteral("--once"), QStringLiteral("--plans"), QStringLiteral("999")}, &out),
        2);
    EXPECT_TRUE(QString::fromUtf8(out).contains(QStringLiteral("提示：演示方案发布到本机的示例目标站")))
        << out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(out).contains(DemoTargetCommand(unserved, freePort))) << out.toStdString();

    // The fixed port may be taken on a test machine: a second fresh folder
    // is seeded for a free one, as the program would have seeded it.
    const QString made = makeFolder(QStringLiteral("prog2"));
    const int port = test::FreeLocalPort();
    ASSERT_GT(port, 0);
    {
        DataModule dm(made);
        ASSERT_TRUE(dm.openBase());
        ASSERT_EQ(SeedDemoPlan(dm, port), DemoSeed::Seeded);
        dm.closeBase();
    }
    // The user moves the folder elsewhere: the demo reads its own site there.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("elsewhere"))));
    const QString folder2 = path(QStringLiteral("elsewhere/prog2")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().rename(made, folder2));
    const QString qx2 = folder2 + QStringLiteral("qx.sdb");
    startTarget(folder2, port);

    // The ticked demo plan, with no plan named; its target now runs.
    EXPECT_EQ(runProgram(folder2, {QStringLiteral("--once")}, &out), 0) << out.toStdString();
    EXPECT_FALSE(QString::fromUtf8(out).contains(QStringLiteral("提示：演示方案发布到本机的示例目标站")));
    const QString site = folder2 + QStringLiteral("demo/qx_target.sqlite");
    QStringList titles = rows(site, QStringLiteral("select title from articles"));
    titles.sort();
    QStringList expected;
    for (const char* t : {"演示文章一：欢迎使用 Quorvix3", "演示文章二：采集规则做什么",
             "演示文章三：分页的文章", "演示文章四：处理规则做什么", "演示文章五：带图片的文章",
             "演示文章六：发布规则做什么", "演示文章七：方案把规则绑在一起", "演示文章八：文章列表防止重复",
             "演示文章九：无窗口模式", "演示文章十：下一步"})
        expected << QString::fromUtf8(t);
    expected.sort();
    EXPECT_EQ(titles, expected) << out.toStdString();

    // The tidy group removed the advertisement paragraphs, both pages of the
    // paged article arrived, and the picture's markup went along.
    EXPECT_EQ(rows(site, QStringLiteral("select count(*) from articles where content like '%广告：%'")),
        QStringList{QStringLiteral("0")});
    const QString paged
        = rows(site, QStringLiteral("select content from articles where title like '演示文章三%'")).value(0);
    EXPECT_TRUE(paged.contains(QStringLiteral("这篇文章有两页"))) << paged.toStdString();
    EXPECT_TRUE(paged.contains(QStringLiteral("这是分页文章的第二页"))) << paged.toStdString();
    const QString picture
        = rows(site, QStringLiteral("select content from articles where title like '演示文章五%'")).value(0);
    EXPECT_TRUE(picture.contains(QStringLiteral("<img"))) << picture.toStdString();
    EXPECT_TRUE(picture.contains(QStringLiteral("images/demo.svg"))) << picture.toStdString();
    // The secret never shows in the work record.
    const QString secret
        = QString::fromLatin1(readFile(QStringLiteral("elsewhere/prog2/demo/target/config.php")))
              .section(QLatin1Char('\''), 3, 3);
    ASSERT_GE(secret.size(), 24);
    EXPECT_FALSE(QString::fromUtf8(out).contains(secret));

    // A second run finds nothing new.
    EXPECT_EQ(runProgram(folder2, {QStringLiteral("--once")}, &out), 0) << out.toStdString();
    EXPECT_EQ(rows(site, QStringLiteral("select count(*) from articles")), QStringList{QStringLiteral("10")});

    // Deleted by the user, the demo stays deleted.
    for (const char* table : {"plan", "rule_c", "rule_key", "rule_post", "glist"})
        exec(qx2, QStringLiteral("delete from %1").arg(QLatin1String(table)));
    exec(qx2, QStringLiteral("update base set recplansel='', recplan=0"));
    runProgram(folder2, {QStringLiteral("--once")}, &out);
    EXPECT_EQ(rows(qx2, QStringLiteral("select count(*) from plan")), QStringList{QStringLiteral("0")});
    EXPECT_FALSE(QString::fromUtf8(out).contains(QStringLiteral("已建立演示方案")));
}

TEST_F(DemoPlanTest, ListingAFreshFolderShowsTheTickedDemoPlan)
{
    const QString folder = makeFolder(QStringLiteral("listed"));
    QProcess p;
    p.start(kQuorvix, {QStringLiteral("--dir"), folder, QStringLiteral("--list")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList lines
        = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("\t演示\t演示方案（可删除）\t是\t无记录")))
        << lines[1].toStdString();
    // Listing again neither seeds a second time nor changes the answer.
    p.start(kQuorvix, {QStringLiteral("--dir"), folder, QStringLiteral("--list")});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(
        QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), lines);
}

} // namespace
} // namespace qx
