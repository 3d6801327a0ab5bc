// The system proxy as the environment names it, and where the lock of one
// running copy per program folder lives.

#include "core/platform.h"
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace qx {
namespace {

TEST(SystemProxyTest, ReadsTheHttpEntryOfTheEnvironment)
{
    struct Case {
        const char* env;
        const char* host;
        int port;
        const char* user;
        const char* password;
    } cases[] = {
        {"", "", 0, "", ""},
        {"http://127.0.0.1:3128/", "127.0.0.1", 3128, "", ""},
        {"http://us%40er:p%3Aw@proxy.local:8080", "proxy.local", 8080, "us@er", "p:w"},
        {"https=secure:1 http=plain:2", "plain", 2, "", ""},
        {"proxy.local", "", 0, "", ""}, // no port: no proxy
        {"proxy.local:abc", "proxy.local", 0, "", ""},
    };
    const QByteArray saved = qgetenv("http_proxy");
    const QByteArray savedUpper = qgetenv("HTTP_PROXY");
    qunsetenv("HTTP_PROXY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        qputenv("http_proxy", c.env);
        const SystemProxySetting s = SystemProxy();
        EXPECT_EQ(s.host, QString::fromLatin1(c.host));
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.user, QString::fromLatin1(c.user));
        EXPECT_EQ(s.password, QString::fromLatin1(c.password));
    }
    if (saved.isEmpty())
        qunsetenv("http_proxy");
    else
        qputenv("http_proxy", saved);
    if (!savedUpper.isEmpty())
        qputenv("HTTP_PROXY", savedUpper);
}

} // namespace
} // namespace qx

namespace qx {
namespace {

class InstanceLockPlaceTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        saved = qgetenv("XDG_RUNTIME_DIR");
        hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
        QDir().mkpath(path(QStringLiteral("prog")));
        QDir().mkpath(path(QStringLiteral("run")));
        QFile::setPermissions(
            path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", saved);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        SandboxedTest::TearDown();
    }
    QByteArray saved;
    bool hadRuntime = false;
};

// Where the lock lives decides who can hold it: a folder anyone may write to
// lets anyone keep the program from starting.
TEST_F(InstanceLockPlaceTest, TheLockLivesInThePrivateRuntimeFolderOrTheProgramFolder)
{
    const QString prog = QFileInfo(path(QStringLiteral("prog"))).canonicalFilePath();
    const QString run = QFileInfo(path(QStringLiteral("run"))).canonicalFilePath();
    QDir().mkpath(path(QStringLiteral("open")));
    ::chmod(QFile::encodeName(path(QStringLiteral("open"))).constData(), 01777);
    const struct {
        const char* what;
        std::optional<QString> runtime; // nothing: unset
        QString folder; // where the lock file must be
    } cases[] = {
        {"a private runtime folder", run, run},
        {"no runtime folder", std::nullopt, prog},
        {"a relative runtime folder", QStringLiteral("run"), prog},
        {"a runtime folder others can write to", path(QStringLiteral("open")), prog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.runtime)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*c.runtime));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        const QString file = InstanceLock::lockFileFor(path(QStringLiteral("prog")));
        EXPECT_EQ(QFileInfo(file).absolutePath(), c.folder);
        InstanceLock lock;
        ASSERT_TRUE(lock.acquire(path(QStringLiteral("prog"))));
        EXPECT_TRUE(QFileInfo::exists(file));
        EXPECT_EQ(QFileInfo(file).permissions() & (QFile::WriteGroup | QFile::WriteOther), 0);
    }
}

TEST_F(InstanceLockPlaceTest, OneFolderByAnyOfItsNamesIsOneLockAndNeighboursAreNot)
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path(QStringLiteral("run"))));
    QDir().mkpath(path(QStringLiteral("a/bc")));
    QDir().mkpath(path(QStringLiteral("ab/c")));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("prog")), path(QStringLiteral("alias"))));
    InstanceLock first;
    ASSERT_TRUE(first.acquire(path(QStringLiteral("prog"))));
    for (const QString& other : {path(QStringLiteral("alias")), path(QStringLiteral("prog/")),
             path(QStringLiteral("a/../prog")), path(QStringLiteral("alias/."))}) {
        SCOPED_TRACE(other.toStdString());
        InstanceLock second;
        EXPECT_FALSE(second.acquire(other));
    }
    // Folders whose paths differ only in where a slash stands are not one.
    InstanceLock abc;
    ASSERT_TRUE(abc.acquire(path(QStringLiteral("a/bc"))));
    InstanceLock abc2;
    EXPECT_TRUE(abc2.acquire(path(QStringLiteral("ab/c"))));
}

} // namespace
} // namespace qx
