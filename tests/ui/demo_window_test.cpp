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
#include "ui/messagebox.h"
#include "uifixture.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <tuple>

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

// Any modal box that shows up is noted and closed, so that a message the
// test does not expect cannot hang it.
class ModalWatch {
public:
    explicit ModalWatch(QWidget* expected)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, expected] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != expected) {
                m_seen << modal->windowTitle() + QLatin1Char('|') + MessageBox::lastText();
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        m_timer.start(20);
    }
    QStringList seen() const { return m_seen; }

private:
    QTimer m_timer;
    QStringList m_seen;
};

TEST_F(DemoWindowTest, TheDemoRulesOpenInTheEditorsWithoutAMessage)
{
    const QDir from(QStringLiteral(QX_PROGRAM_DIR "/demo"));
    for (const char* file : {"site/index.html", "target/qx_publish.php"}) {
        const QString to = path(QStringLiteral("demo/") + QString::fromLatin1(file));
        QDir().mkpath(QFileInfo(to).absolutePath());
        ASSERT_TRUE(QFile::copy(from.filePath(QString::fromLatin1(file)), to)) << file;
    }
    ASSERT_EQ(SeedDemoPlan(*dm, kDemoTargetPort), DemoSeed::Seeded);
    test::NoStages none;
    const auto program = test::StartProgram(*dm, none);
    TFrm_work w(*dm, Panes(), *program);
    RegisterMenuWindows(w, *dm);
    w.show();
    QSqlQuery q(dm->base());
    ASSERT_TRUE(q.exec(QStringLiteral("select rulecj, rulepost from plan")) && q.next());
    BaseSettings().reccj = q.value(0).toInt();
    BaseSettings().recpost = q.value(1).toInt();

    // The collection rule: opened, every tab looked at, then "新建规则",
    // which runs the leave checks on the demo rule first.
    ASSERT_TRUE(w.openWindow(WindowCommand::CjEditor));
    QPointer<QDialog> cj = w.findChild<QDialog*>(QStringLiteral("TFrm_pz_cj"));
    ASSERT_NE(cj, nullptr);
    QApplication::processEvents();
    {
        ModalWatch watch(cj);
        // The body item, the one the demo's rules are about.
        if (auto* items = cj->findChild<QListWidget*>(QStringLiteral("LB_items")))
            items->setCurrentItem(items->findItems(QStringLiteral("正文"), Qt::MatchExactly).value(0));
        test::SaveTabShots(cj, cj->findChild<QTabWidget*>(), QStringLiteral("demo-cj-editor"));
        auto* fresh = cj->findChild<QPushButton*>(QStringLiteral("Btn_new"));
        ASSERT_NE(fresh, nullptr);
        fresh->click();
        QApplication::processEvents();
        EXPECT_EQ(watch.seen(), QStringList()) << watch.seen().join(QLatin1Char('\n')).toStdString();
    }
    QSqlQuery count(dm->base());
    ASSERT_TRUE(count.exec(QStringLiteral("select count(*) from rule_c")) && count.next());
    EXPECT_EQ(count.value(0).toInt(), 2) << "the new rule was made";
    delete cj.data();
    w.controller().dialogClosed();

    // The pictures the manual shows: the publishing rule and the plan.
    for (const auto& [command, name, shot] :
        {std::tuple{WindowCommand::PostEditor, "TFrm_pz_post", "demo-post-editor"},
            std::tuple{WindowCommand::PlanEditor, "TFrm_plan", "demo-plan-editor"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(w.openWindow(command));
        QPointer<QDialog> editor = w.findChild<QDialog*>(QString::fromLatin1(name));
        ASSERT_NE(editor, nullptr);
        ModalWatch watch(editor);
        QApplication::processEvents();
        test::SaveTabShots(editor, editor->findChild<QTabWidget*>(), QString::fromLatin1(shot));
        EXPECT_EQ(watch.seen(), QStringList());
        delete editor.data();
        w.controller().dialogClosed();
    }
}

} // namespace
} // namespace qx
