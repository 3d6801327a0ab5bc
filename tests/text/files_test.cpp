/*
 * Tests the local file helpers inside a sandbox folder: recursive folder creation, wildcard
 * deletion, copying, sizes, and reading a version by running the program. The script helper makes
 * executable shell scripts, so FileVersionOf can be tried against programs that print a version,
 * print none, or hang.
 */
#include "text/files.h"

#include "support/sandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace qx {
namespace {

class Files : public test::SandboxedTest {
protected:
    // setPermissions replaces all permission bits, leaving the script readable, writable and
    // executable by its owner only.
    QString script(const QString& name, const QByteArray& body)
    {
        writeFile(name, "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path(name);
    }
};

TEST_F(Files, EnsureFolderAndDeleteMatching)
{
    EXPECT_TRUE(EnsureFolder(path(QStringLiteral("a/b/c"))));
    EXPECT_TRUE(EnsureFolder(path(QStringLiteral("a/b/c"))));
    EXPECT_FALSE(EnsureFolder(QString()));
    writeFile(QStringLiteral("f/file"), "x");
    // A path that passes through a regular file cannot be created, so this fails instead of
    // reporting success.
    EXPECT_FALSE(EnsureFolder(path(QStringLiteral("f/file/sub"))));

    writeFile(QStringLiteral("d/1.tmp"), "x");
    writeFile(QStringLiteral("d/2.tmp"), "x");
    writeFile(QStringLiteral("d/keep.txt"), "x");
    QDir().mkpath(path(QStringLiteral("d/folder.tmp")));
    const QString before = QDir::currentPath();
    // Only regular files count, so folder.tmp survives and the result is 2; the working directory
    // must be unchanged afterwards.
    EXPECT_EQ(DeleteMatchingFiles(path(QStringLiteral("d/*.tmp"))), 2);
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("d/keep.txt"))));
    EXPECT_TRUE(QDir(path(QStringLiteral("d/folder.tmp"))).exists());
    EXPECT_EQ(DeleteMatchingFiles(path(QStringLiteral("missing/*.tmp"))), 0);
}

TEST_F(Files, CopyAndSize)
{
    writeFile(QStringLiteral("src.bin"), QByteArray(100000, 'z'));
    writeFile(QStringLiteral("empty"), QByteArray());
    writeFile(QStringLiteral("old"), "old content that is longer");
    EXPECT_TRUE(CopyLocalFile(path(QStringLiteral("src.bin")), path(QStringLiteral("old"))));
    EXPECT_EQ(readFile(QStringLiteral("old")), QByteArray(100000, 'z'));
    // An empty source is treated as a failure and leaves no target file.
    EXPECT_FALSE(CopyLocalFile(path(QStringLiteral("empty")), path(QStringLiteral("t1"))));
    EXPECT_FALSE(CopyLocalFile(path(QStringLiteral("missing")), path(QStringLiteral("t2"))));
    EXPECT_FALSE(CopyLocalFile(path(QStringLiteral("src.bin")), path(QStringLiteral("no/such/dir/t3"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("t1"))));

    EXPECT_EQ(FileSizeOf(path(QStringLiteral("src.bin"))), 100000);
    EXPECT_EQ(FileSizeOf(path(QStringLiteral("empty"))), 0);
    EXPECT_EQ(FileSizeOf(path(QStringLiteral("missing"))), -1);
    // -1 covers both a missing path and a folder; 0 is kept for a real empty file.
    EXPECT_EQ(FileSizeOf(dir()), -1);
}

TEST_F(Files, FileVersionOfAsksTheProgram)
{
    EXPECT_EQ(FileVersionOf(script(QStringLiteral("rira"), "echo 'rira 3.0.13'")), QStringLiteral("3.0.13"));
    EXPECT_EQ(FileVersionOf(script(QStringLiteral("nover"), "echo 'no version here'")), QString());
    writeFile(QStringLiteral("plain"), "rira 3.0.13");
    EXPECT_EQ(FileVersionOf(path(QStringLiteral("plain"))), QString());
    EXPECT_EQ(FileVersionOf(path(QStringLiteral("missing"))), QString());

    QElapsedTimer t;
    t.start();
    // The hanging script must be abandoned after the timeout given as the second argument; the 5
    // second bound shows the 30 second sleep was not waited out.
    EXPECT_EQ(FileVersionOf(script(QStringLiteral("hang"), "sleep 30"), 300), QString());
    EXPECT_LT(t.elapsed(), 5000);
}

} // namespace
} // namespace qx
