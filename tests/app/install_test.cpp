// cmake --install: the program, the launcher that gives each user a program
// folder, the desktop entry, the icons rendered from the one SVG, and
// AppStream metadata that validates.

#include "qx_version.h"
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <utility>

namespace qx {
namespace {

const QString kBuildDir = QStringLiteral(QX_PROGRAM_DIR "/..");
const QString kId = QStringLiteral("io.quorvix.Quorvix3");

int run(const QString& program, const QStringList& args, QByteArray* output = nullptr,
    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(120000))
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Width and height from a PNG's header; 0x0 when it is not a PNG.
std::pair<quint32, quint32> pngSize(const QByteArray& bytes)
{
    if (bytes.size() < 24 || !bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.mid(12, 4) != "IHDR")
        return {0, 0};
    return std::pair<quint32, quint32>(
        qFromBigEndian<quint32>(bytes.constData() + 16), qFromBigEndian<quint32>(bytes.constData() + 20));
}

class InstallTest : public test::SandboxedTest { };

TEST_F(InstallTest, InstallTreeHasTheDesktopIntegrationAndALauncherThatMakesAUserFolder)
{
    const QString prefix = path(QStringLiteral("usr"));
    QByteArray out;
    ASSERT_EQ(run(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), kBuildDir, QStringLiteral("--prefix"), prefix}, &out),
        0)
        << out.toStdString();

    const QString share = prefix + QStringLiteral("/share/");
    const QString desktop = QString::fromUtf8(
        readFile(QStringLiteral("usr/share/applications/") + kId + QStringLiteral(".desktop")));
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nExec=quorvix\n")));
    EXPECT_TRUE(desktop.contains(QStringLiteral("\nIcon=") + kId + QLatin1Char('\n')));
    EXPECT_TRUE(
        QFile::exists(share + QStringLiteral("icons/hicolor/scalable/apps/") + kId + QStringLiteral(".svg")));
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE(size);
        const QByteArray png = readFile(
            QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/").arg(size) + kId + QStringLiteral(".png"));
        EXPECT_EQ(pngSize(png), std::make_pair(quint32(size), quint32(size)));
    }

    const QString appstream = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
    ASSERT_FALSE(appstream.isEmpty()) << "appstreamcli is missing: run scripts/setup";
    const QString metainfo = share + QStringLiteral("metainfo/") + kId + QStringLiteral(".metainfo.xml");
    EXPECT_TRUE(QString::fromUtf8(
        readFile(QStringLiteral("usr/share/metainfo/") + kId + QStringLiteral(".metainfo.xml")))
                    .contains(QStringLiteral("version=\"" QX_VERSION "\"")));
    EXPECT_EQ(run(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo}, &out), 0)
        << out.toStdString();

    // The user unit for servers runs the installed launcher.
    const QString unit
        = QString::fromUtf8(readFile(QStringLiteral("usr/lib/systemd/user/quorvix-headless.service")));
    EXPECT_TRUE(unit.contains(
        QStringLiteral("\nExecStart=") + prefix + QStringLiteral("/bin/quorvix --headless --quiet /auto\n")))
        << unit.toStdString();
    EXPECT_TRUE(unit.contains(QStringLiteral("\nRestart=on-failure\n")));

    // The launcher: --version straight through, and a first headless run
    // that makes the user's folder from the template, with the demo.
    const QString launcher = prefix + QStringLiteral("/bin/quorvix");
    EXPECT_EQ(run(launcher, {QStringLiteral("--version")}, &out), 0);
    EXPECT_TRUE(out.startsWith("quorvix ")) << out.toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("home-data")));
    EXPECT_EQ(run(launcher,
                  {QStringLiteral("--headless"), QStringLiteral("--once"), QStringLiteral("--plans"),
                      QStringLiteral("999")},
                  &out, env),
        2)
        << out.toStdString();
    const QString folder = path(QStringLiteral("home-data/quorvix"));
    for (const char* file : {"qx.sdb", "qxmain.sql", "welcome.html", "help.html", "help/main-after-demo.png",
             "rira", "demo/site/index.html", "demo/target/qx_publish.php"})
        EXPECT_TRUE(QFile::exists(folder + QLatin1Char('/') + QLatin1String(file))) << file;
    EXPECT_TRUE(out.contains("已建立演示方案")) << out.toStdString();
}

// The user unit runs confined: it may write only the program folder, and
// systemd itself accepts every line of it (an unknown or misspelt setting is
// only a warning to systemd, so any output fails the test).
TEST_F(InstallTest, TheUserUnitIsConfinedAndSystemdAcceptsIt)
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is missing (Debian package systemd): run scripts/setup";
    const QString prefix = path(QStringLiteral("usr"));
    QByteArray out;
    ASSERT_EQ(run(QStringLiteral("cmake"),
                  {QStringLiteral("--install"), kBuildDir, QStringLiteral("--prefix"), prefix}, &out),
        0)
        << out.toStdString();
    const QString file = prefix + QStringLiteral("/lib/systemd/user/quorvix-headless.service");
    const QStringList lines
        = QString::fromUtf8(readFile(QStringLiteral("usr/lib/systemd/user/quorvix-headless.service")))
              .split(QLatin1Char('\n'));
    for (const char* line : {"NoNewPrivileges=yes", "PrivateUsers=yes", "PrivateTmp=yes",
             "ProtectSystem=strict", "ProtectHome=read-only", "ReadWritePaths=%h/.local/share/quorvix %t",
             "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX"})
        EXPECT_TRUE(lines.contains(QLatin1String(line))) << line;
    EXPECT_TRUE(lines.contains(
        QStringLiteral("ExecStart=") + prefix + QStringLiteral("/bin/quorvix --headless --quiet /auto")));

    // A user manager's view of the unit needs a runtime folder of its own.
    QDir().mkpath(path(QStringLiteral("runtime")));
    QFile::setPermissions(
        path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    EXPECT_EQ(run(analyze, {QStringLiteral("--user"), QStringLiteral("verify"), file}, &out, env), 0)
        << out.toStdString();
    EXPECT_TRUE(out.trimmed().isEmpty()) << out.toStdString();
}

} // namespace
} // namespace qx
