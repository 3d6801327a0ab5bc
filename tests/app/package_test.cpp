// The Debian package: cpack builds it from the build tree, and its unpacked
// tree (dpkg -x, no installation) starts, makes a user's program folder and
// publishes the demo to the reference target under PHP's built-in server.

#include "qx_version.h"
#include "support/phpserver.h"
#include "support/proxyservers.h"
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace qx {
namespace {

const QString kBuildDir = QStringLiteral(QX_PROGRAM_DIR "/..");

int run(const QString& program, const QStringList& args, QByteArray* output,
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(300000))
        return -1;
    *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The first value of a query on an SQLite file; an empty string on failure.
QString scalar(const QString& file, const QString& sql)
{
    QString value;
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("package_probe"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                value = q.value(0).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("package_probe"));
    return value;
}

class PackageTest : public test::SandboxedTest { };

TEST_F(PackageTest, UnpackedPackageStartsAndPublishesTheDemo)
{
    QByteArray out;
    const QString debs = path(QStringLiteral("debs"));
    ASSERT_EQ(run(QStringLiteral("cpack"),
                  {QStringLiteral("--config"), kBuildDir + QStringLiteral("/CPackConfig.cmake"),
                      QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), debs},
                  &out),
        0)
        << out.toStdString();
    const QStringList built
        = QDir(debs).entryList({QStringLiteral("quorvix_" QX_VERSION "-1_*.deb")}, QDir::Files);
    ASSERT_EQ(built.size(), 1) << QDir(debs).entryList().join(QLatin1Char(' ')).toStdString();
    const QString deb = debs + QLatin1Char('/') + built.first();

    // The control data: runtime libraries found from the binaries, plus the
    // plugins no linker sees.
    ASSERT_EQ(
        run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")}, &out), 0);
    for (const char* dependency :
        {"libqt6widgets6", "libcurl4", "libsqlite3-0", "libqt6sql6-sqlite", "opencc"})
        EXPECT_TRUE(out.contains(dependency)) << dependency << ": " << out.toStdString();

    const QString root = path(QStringLiteral("root"));
    ASSERT_EQ(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root}, &out), 0)
        << out.toStdString();
    for (const char* file : {"usr/bin/quorvix", "usr/lib/quorvix/quorvix",
             "usr/lib/quorvix/libquorvix-window.so", "usr/lib/quorvix/rira", "usr/lib/quorvix/installed-copy",
             "usr/lib/quorvix/template/qx.sdb", "usr/lib/systemd/user/quorvix-headless.service",
             "usr/share/applications/io.quorvix.Quorvix3.desktop", "usr/share/doc/quorvix/copyright",
             "usr/share/doc/quorvix/changelog.Debian.gz", "usr/share/man/man1/quorvix.1.gz"})
        EXPECT_TRUE(QFile::exists(root + QLatin1Char('/') + QLatin1String(file))) << file;
    const QString unit
        = QString::fromUtf8(readFile(QStringLiteral("root/usr/lib/systemd/user/quorvix-headless.service")));
    EXPECT_TRUE(unit.contains(QStringLiteral("\nExecStart=/usr/bin/quorvix --headless --quiet /auto\n")))
        << unit.toStdString();

    const QString launcher = root + QStringLiteral("/usr/bin/quorvix");
    ASSERT_EQ(run(launcher, {QStringLiteral("--version")}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.startsWith("quorvix " QX_VERSION)) << out.toStdString();

    // A first run makes the user's folder with the demo in it (a plan that
    // does not exist only makes it end early).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "HTTP_PROXY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    EXPECT_EQ(run(launcher,
                  {QStringLiteral("--headless"), QStringLiteral("--once"), QStringLiteral("--plans"),
                      QStringLiteral("999")},
                  &out, env),
        2)
        << out.toStdString();
    const QString folder = path(QStringLiteral("data/quorvix"));
    const QString qx = folder + QStringLiteral("/qx.sdb");
    ASSERT_EQ(scalar(qx, QStringLiteral("select count(*) from plan")), QStringLiteral("1"))
        << out.toStdString();

    // The demo target's fixed port may be taken here: the rule is pointed at
    // a free one, as a user would edit it.
    const int port = test::FreeLocalPort();
    ASSERT_GT(port, 0);
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("package_writer"));
        db.setDatabaseName(qx);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("update rule_post set URLpost=replace(URLpost, ':18765/', ':%1/'), "
                                          "URLchk=replace(URLchk, ':18765/', ':%1/')")
                               .arg(port)));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("package_writer"));
    test::PhpServer php;
    const QString why = php.start(folder + QStringLiteral("/demo/target"), port);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();

    const QString plan = scalar(qx, QStringLiteral("select id from plan"));
    EXPECT_EQ(run(launcher,
                  {QStringLiteral("--headless"), QStringLiteral("--once"), QStringLiteral("--plans"), plan},
                  &out, env),
        0)
        << out.toStdString();
    EXPECT_EQ(scalar(folder + QStringLiteral("/demo/qx_target.sqlite"),
                  QStringLiteral("select count(*) from articles")),
        QStringLiteral("10"))
        << out.toStdString();
}

} // namespace
} // namespace qx
