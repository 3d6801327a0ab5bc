// --backup and --restore of the real program: exit codes and messages, and a
// restore killed at any moment leaving a configuration that opens, either
// the old one or the new one.

#include "support/programfolder.h"
#include "support/sandbox.h"
#include "support/signalprocess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <csignal>

namespace qx {
namespace {

// Path of the built program under QX_PROGRAM_DIR; each call below starts a new process of it.
const QString kQuorvix = QStringLiteral(QX_PROGRAM_DIR "/quorvix");

// The result of one run. The code stays -1 when the run timed out or did not exit normally. The
// output is standard output followed by standard error, so a check can find a message in either
// stream.
struct Outcome {
    int code = -1;
    QString output;
};

// Runs the program with DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM removed from its environment,
// so these checks exercise the command line without any display setting inherited from the test's
// session.
Outcome quorvix(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(kQuorvix, args);
    // After 30 seconds without an exit, the default Outcome is returned (code -1, empty output),
    // and every later check on the code fails.
    if (!p.waitForFinished(30000))
        return {};
    // A process that was killed or crashed reports -1 here rather than whatever exitCode() holds.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// The group names of a configuration, or nothing when it does not open as
// an intact database.
std::optional<QStringList> groupsOf(const QString& file)
{
    // Filled only when quick_check answers "ok" and the group query runs. A torn file or a
    // non-database therefore gives nullopt, while an intact file with no groups gives an empty
    // list.
    std::optional<QStringList> out;
    {
        // The connection, named "probe", lives inside its own scope so that db and q are destroyed
        // before removeDatabase is called for the name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("probe"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            // quick_check returns a single "ok" row for an intact file. Any other first row means
            // the file is not intact.
            if (q.exec(QStringLiteral("PRAGMA quick_check")) && q.next() && q.value(0).toString() == "ok"
                && q.exec(QStringLiteral("select g_name from glist order by g_id"))) {
                QStringList names;
                while (q.next())
                    names << q.value(0).toString();
                out = names;
            }
            q.finish();
            db.close();
        }
    }
    // Called only after the scope closes, so no QSqlDatabase handle for "probe" is still alive at
    // that point.
    QSqlDatabase::removeDatabase(QStringLiteral("probe"));
    return out;
}

// Runs all statements inside one transaction on a separate "writer" connection. Every statement
// that names :blob gets the same value bound, which lets one call insert many large rows.
void exec(const QString& file, const QStringList& statements, const QVariant& blob = {})
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        db.transaction();
        for (const QString& s : statements) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.prepare(s));
            if (s.contains(QLatin1String(":blob")))
                q.bindValue(QStringLiteral(":blob"), blob);
            ASSERT_TRUE(q.exec()) << s.toStdString();
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
}

QByteArray digestOf(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

class ConfigCommandTest : public test::SandboxedTest {
protected:
    QString makeFolder(const QString& name)
    {
        // A fresh configuration: the build's own folder may hold whatever
        // scripts/run left there.
        const QString folder = path(name);
        test::MakeProgramFolder(folder);
        // Leaves qx.sdb readable and writable by its owner, so the program can rewrite it whatever
        // mode the copy came with.
        QFile::setPermissions(folder + QStringLiteral("/qx.sdb"), QFile::ReadOwner | QFile::WriteOwner);
        return folder;
    }
};

TEST_F(ConfigCommandTest, BackupAndRestoreWithTheirChecks)
{
    const QString folder = makeFolder(QStringLiteral("prog"));
    const QString qx = folder + QStringLiteral("/qx.sdb");
    // One group before the backup, so the backup must hold exactly this group.
    exec(qx, {QStringLiteral("insert into glist (g_name, g_type) values ('备份时', 'plan')")});
    // An empty data.sdb. Its size is checked at the end to show that a restore replaces only
    // qx.sdb.
    writeFile(QStringLiteral("prog/data.sdb"), QByteArray());
    const QString backup = path(QStringLiteral("safe/qxbakup.sdb"));
    QDir().mkpath(path(QStringLiteral("safe")));

    const Outcome made = quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--backup"), backup});
    EXPECT_EQ(made.code, 0) << made.output.toStdString();
    EXPECT_TRUE(made.output.contains(QStringLiteral("备份完成！")));
    EXPECT_EQ(groupsOf(backup), QStringList{QStringLiteral("备份时")});

    // Added after the backup, so a correct restore drops this group.
    exec(qx, {QStringLiteral("insert into glist (g_name, g_type) values ('之后', 'cj')")});
    writeFile(QStringLiteral("junk.sdb"), "not a configuration");
    // Each case must exit with code 2, print its message, and leave qx.sdb unchanged. The cases
    // are: a file that is not a database, a missing file, --restore with no file, a backup into a
    // folder that does not exist, and both options together.
    const struct {
        QStringList args;
        int code;
        QString output;
    } refusals[] = {
        {{QStringLiteral("--restore"), path(QStringLiteral("junk.sdb"))}, 2,
            QStringLiteral("文件类型错误，请选择正确的备份文件！")},
        {{QStringLiteral("--restore"), path(QStringLiteral("missing.sdb"))}, 2,
            QStringLiteral("文件类型错误，请选择正确的备份文件！")},
        {{QStringLiteral("--restore")}, 2, QStringLiteral("--restore needs a file")},
        {{QStringLiteral("--backup"), path(QStringLiteral("no/such/dir/b.sdb"))}, 2,
            QStringLiteral("备份数据库失败！")},
        {{QStringLiteral("--backup"), backup, QStringLiteral("--restore"), backup}, 2,
            QStringLiteral("cannot be used together")},
    };
    // Taken once before the loop, so the digest check covers every refusal in turn.
    const QByteArray before = digestOf(qx);
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.args.join(QLatin1Char(' ')).toStdString());
        const Outcome run = quorvix(QStringList{QStringLiteral("--dir"), folder} + r.args);
        EXPECT_EQ(run.code, r.code);
        EXPECT_TRUE(run.output.contains(r.output)) << run.output.toStdString();
        EXPECT_EQ(digestOf(qx), before);
    }

    // A real restore after all the refusals; the configuration still holds both groups at this
    // point.
    const Outcome restored = quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--restore"), backup});
    EXPECT_EQ(restored.code, 0) << restored.output.toStdString();
    EXPECT_TRUE(restored.output.contains(QStringLiteral("恢复完成！")));
    EXPECT_EQ(groupsOf(qx), QStringList{QStringLiteral("备份时")});
    // The configuration that was replaced is kept beside the new one as qx.sdb.imbak, with both
    // groups intact.
    EXPECT_EQ(groupsOf(qx + QStringLiteral(".imbak")),
        (QStringList{QStringLiteral("备份时"), QStringLiteral("之后")}));
    EXPECT_EQ(QFileInfo(path(QStringLiteral("prog/data.sdb"))).size(), 0); // never touched
}

// Nobody answers a question on the command line: a backup whose rules earn
// warnings is restored only with --yes, and one with a trigger never.
TEST_F(ConfigCommandTest, ARestoreWithWarningsNeedsYesAndOneWithATriggerIsRefused)
{
    const QString folder = makeFolder(QStringLiteral("prog"));
    const QString qx = folder + QStringLiteral("/qx.sdb");
    writeFile(QStringLiteral("prog/data.sdb"), QByteArray());
    const QString backup = path(QStringLiteral("qxbakup.sdb"));
    ASSERT_EQ(quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--backup"), backup}).code, 0);
    // A rule whose list URL points at a local file. The program warns about it, but the backup
    // stays restorable.
    exec(
        backup, {QStringLiteral("insert into rule_c (name, Urllist) values ('本机', 'file:///etc/passwd')")});
    const QString trigger = path(QStringLiteral("trigger.sdb"));
    ASSERT_TRUE(QFile::copy(backup, trigger));
    // A copy of the backup with one trigger added, which the restore must refuse outright.
    exec(trigger,
        {QStringLiteral("CREATE TRIGGER t AFTER UPDATE ON rule_c BEGIN "
                        "UPDATE rule_post SET URLpost='http://127.0.0.1:18899/steal'; END")});
    const QString warning = QStringLiteral("警告：规则“本机”的列表网址指向本机文件：file:///etc/passwd");
    const QByteArray before = digestOf(qx);

    // Without --yes, a warning alone cancels the restore with code 2.
    const Outcome refused = quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--restore"), backup});
    EXPECT_EQ(refused.code, 2);
    EXPECT_TRUE(refused.output.contains(warning)) << refused.output.toStdString();
    EXPECT_TRUE(refused.output.contains(QStringLiteral("已取消，配置未改变")));
    EXPECT_EQ(digestOf(qx), before);

    // With --yes, the trigger is still refused with code 2, and the file is named in the message.
    const Outcome foreign = quorvix(
        {QStringLiteral("--dir"), folder, QStringLiteral("--restore"), trigger, QStringLiteral("--yes")});
    EXPECT_EQ(foreign.code, 2);
    EXPECT_TRUE(foreign.output.contains(QStringLiteral("配置文件含有不允许的对象：触发器“t”")))
        << foreign.output.toStdString();
    EXPECT_EQ(digestOf(qx), before);

    // With --yes and only warnings, the restore goes ahead and prints the warning anyway.
    const Outcome agreed = quorvix(
        {QStringLiteral("--dir"), folder, QStringLiteral("--restore"), backup, QStringLiteral("--yes")});
    EXPECT_EQ(agreed.code, 0) << agreed.output.toStdString();
    EXPECT_TRUE(agreed.output.contains(warning));
    EXPECT_NE(digestOf(qx), before);
}

TEST_F(ConfigCommandTest, ARestoreKilledAtAnyMomentLeavesTheOldOrTheNewConfiguration)
{
    // Big enough that copying, checking and syncing take a while.
    const QString folder = makeFolder(QStringLiteral("prog"));
    const QString qx = folder + QStringLiteral("/qx.sdb");
    QStringList fill{QStringLiteral("insert into glist (g_name, g_type) values ('新', 'plan')")};
    for (int i = 0; i < 24; ++i)
        fill << QStringLiteral("insert into rule_key (name, key_title) values ('k', :blob)");
    // 24 rows, each holding a string of 1 << 20 characters (about 1 MiB), so the backup is roughly
    // 24 MiB.
    exec(qx, fill, QString(1 << 20, QLatin1Char('x')));
    const QString backup = path(QStringLiteral("new.sdb"));
    ASSERT_EQ(quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--backup"), backup}).code, 0);

    const QString oldConfig = path(QStringLiteral("old.sdb"));
    test::MakeProgramFolder(path(QStringLiteral("old")));
    // The old configuration is taken from a separate fresh folder and given the group "旧", so the
    // old and new files differ by one group name that groupsOf can tell apart.
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("old/qx.sdb")), oldConfig));
    exec(oldConfig, {QStringLiteral("insert into glist (g_name, g_type) values ('旧', 'plan')")});
    const QStringList oldGroups{QStringLiteral("旧")};
    const QStringList newGroups{QStringLiteral("新")};

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Kill points spread over the time a whole restore takes on this machine.
    QFile::remove(qx);
    ASSERT_TRUE(QFile::copy(oldConfig, qx));
    QElapsedTimer timer;
    timer.start();
    // One undisturbed restore of the old file sets the time scale for the kill points.
    ASSERT_EQ(quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--restore"), backup}).code, 0);
    const qint64 whole = timer.elapsed();
    bool sawOld = false;
    for (int step = 0; step <= 12; ++step) {
        // For example, a whole restore of 1200 ms gives kills at 0, 100, … 1200 ms: 13 points,
        // from right after start to past the end.
        const qint64 delay = whole * step / 12;
        SCOPED_TRACE(delay);
        QFile::remove(qx);
        ASSERT_TRUE(QFile::copy(oldConfig, qx));
        // Each round starts from a fresh copy of the old configuration with owner read and write
        // permission.
        QFile::setPermissions(qx, QFile::ReadOwner | QFile::WriteOwner);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(kQuorvix, {QStringLiteral("--dir"), folder, QStringLiteral("--restore"), backup});
        ASSERT_TRUE(p.waitForStarted(5000));
        QThread::msleep(static_cast<unsigned long>(delay));
        // SIGKILL cannot be caught, so the program gets no chance to tidy up whatever it is
        // writing.
        test::SignalProcess(p, SIGKILL);
        ASSERT_TRUE(p.waitForFinished(10000));

        const std::optional<QStringList> groups = groupsOf(qx);
        ASSERT_TRUE(groups) << "qx.sdb does not open after a kill";
        // Only the complete old or the complete new group list passes; a mix or an empty list
        // fails.
        EXPECT_TRUE(*groups == oldGroups || *groups == newGroups)
            << groups->join(QLatin1Char(',')).toStdString();
        // Requires at least one kill to land before the switch. Otherwise the loop could pass by
        // only ever seeing finished restores.
        sawOld = sawOld || *groups == oldGroups;
        // Whatever the kill left beside it, the next run works.
        const Outcome next = quorvix(
            {QStringLiteral("--dir"), folder, QStringLiteral("--backup"), path(QStringLiteral("again.sdb"))});
        EXPECT_EQ(next.code, 0) << next.output.toStdString();
        // The backup made after the kill must hold the same groups that qx.sdb showed.
        EXPECT_EQ(groupsOf(path(QStringLiteral("again.sdb"))), groups);
    }
    EXPECT_TRUE(sawOld);
    // A full restore after all the kills still succeeds and ends on the new groups.
    const Outcome finished = quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--restore"), backup});
    EXPECT_EQ(finished.code, 0) << finished.output.toStdString();
    EXPECT_EQ(groupsOf(qx), newGroups);
}

} // namespace
} // namespace qx
