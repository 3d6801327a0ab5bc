// The demo plan run from the main window, as a new user would: "采集目录"
// and then "采集文章" for each article publish the bundled demo site to the reference target under
// PHP's built-in server. Its picture is the one the README shows.

#include "core/demoplan.h"
#include "engine/collectionstages.h"
#include "engine/controller.h"
#include "shots.h"
#include "support/phpserver.h"
#include "support/proxyservers.h"
#include "ui/catalogtree.h"
#include "ui/frm_work.h"
#include "ui/menuwindows.h"
#include "uifixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTreeWidget>

namespace qx {
namespace {

QStringList targetTitles(const QString& file)
{
    QStringList titles;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo_target"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("select title from articles")))
                while (q.next())
                    titles << q.value(0).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo_target"));
    return titles;
}

class DemoWindowTest : public test::ProgramFolderTest { };

TEST_F(DemoWindowTest, TheDemoPlanPublishesFromTheMainWindow)
{
    // The demo as the build lays it out, seeded for a free port.
    const QDir from(QStringLiteral(QX_PROGRAM_DIR "/demo"));
    QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = from.relativeFilePath(file);
        if (relative == u"target/config.php" || relative.endsWith(QLatin1String(".sqlite")))
            continue;
        const QString to = path(QStringLiteral("demo/") + relative);
        QDir().mkpath(QFileInfo(to).absolutePath());
        ASSERT_TRUE(QFile::copy(file, to)) << relative.toStdString();
    }
    const int port = test::FreeLocalPort();
    ASSERT_GT(port, 0);
    ASSERT_EQ(SeedDemoPlan(*dm, port), DemoSeed::Seeded);
    test::PhpServer php;
    const QString why = php.start(path(QStringLiteral("demo/target")), port);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();

    CollectionStages real;
    const auto program = test::StartProgram(*dm, real);
    TFrm_work w(*dm, Panes(), *program);
    RegisterMenuWindows(w, *dm); // the menu as the program has it, for the picture
    w.resize(1180, 760);
    w.show();
    QSqlQuery q(dm->base());
    ASSERT_TRUE(q.exec(QStringLiteral("select id from plan")) && q.next());
    QTreeWidgetItem* plan = w.planTree()->findNode(q.value(0).toString());
    ASSERT_NE(plan, nullptr);
    plan->setCheckState(0, Qt::Checked);

    // "采集文章" takes the next waiting article each time it is pressed; the
    // advertisement never made it into the list.
    w.controller().btnDol();
    for (int i = 0; i < 10; ++i)
        w.controller().btnDof();
    QStringList titles = targetTitles(path(QStringLiteral("demo/qx_target.sqlite")));
    EXPECT_EQ(titles.size(), 10) << Panes().text(Pane::Info).toStdString();
    EXPECT_FALSE(titles.join(QLatin1Char('\n')).contains(QStringLiteral("广告")));
    EXPECT_TRUE(titles.contains(QStringLiteral("演示文章三：分页的文章")));
    EXPECT_FALSE(w.controller().isRunning());
    w.controller().btnDof();
    EXPECT_TRUE(Panes().text(Pane::Info).contains(QStringLiteral("没有待处理的文章")));

    test::SaveShot(&w, QStringLiteral("main-after-demo"));
}

} // namespace
} // namespace qx
