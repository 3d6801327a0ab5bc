/*
 * Gives each SandboxedTest its own temporary folder with file helpers relative to it, and resets
 * the process-wide state at both ends of every test. The fixture helpers read files under the
 * fixtures folder fixed at build time.
 */
#include "support/sandbox.h"

#include "core/processwide.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qx::test {

void SandboxedTest::SetUp()
{
    ResetProcessWideState();
    ASSERT_TRUE(m_dir.isValid()) << "cannot create a temporary folder";
}

void SandboxedTest::TearDown()
{
    ResetProcessWideState();
}

QString SandboxedTest::dir() const
{
    return m_dir.path() + QLatin1Char('/');
}

QString SandboxedTest::path(const QString& relative) const
{
    return dir() + relative;
}

void SandboxedTest::writeFile(const QString& relative, const QByteArray& bytes) const
{
    const QString full = path(relative);
    // Missing parent folders are made first, so a path like a/b/c.txt can be written into a fresh
    // sandbox.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
    f.write(bytes);
}

QByteArray SandboxedTest::readFile(const QString& relative) const
{
    QFile f(path(relative));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString fixturePath(const QString& relative)
{
    return QStringLiteral(QX_FIXTURES_DIR "/") + relative;
}

QByteArray fixture(const QString& relative)
{
    QFile f(fixturePath(relative));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "missing fixture " << relative.toStdString();
    return f.readAll();
}

} // namespace qx::test
