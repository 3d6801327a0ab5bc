// Local addresses read files and folders instead of the network.

#include "net/httpclient.h"

#include "netfixture.h"

#include <QFile>
#include <sys/stat.h>

namespace qx::test {
namespace {

// Uses only the sandbox folder, not the test servers.
class LocalFetchTest : public SandboxedTest { };

TEST_F(LocalFetchTest, ReadsFilesGzipFilesAndFolderListings)
{
    // Both files declare UTF-8, and the .gz file is stored packed but must come back unpacked as
    // text.
    writeFile(QStringLiteral("data/a.html"), QStringLiteral("<meta charset=utf-8>本地页面").toUtf8());
    writeFile(
        QStringLiteral("data/b.html.gz"), Gzip(QStringLiteral("<meta charset=utf-8>压缩页面").toUtf8()));
    QString text;
    QString cookies;
    QString address = path(QStringLiteral("data/a.html"));
    ASSERT_TRUE(
        FetchAddress(address, text, cookies, false, false, 0, false, false, false, QString(), QString()));
    EXPECT_TRUE(text.contains(QStringLiteral("本地页面")));

    address = QStringLiteral("file://") + path(QStringLiteral("data/b.html.gz"));
    ASSERT_TRUE(
        FetchAddress(address, text, cookies, false, false, 0, false, false, false, QString(), QString()));
    EXPECT_TRUE(text.contains(QStringLiteral("压缩页面")));

    // A folder listing numbers its entries "1.", "2." and gives each one Name, Path and Size lines
    // separated by CRLF. A mask path lists only the names that match.
    ASSERT_TRUE(FetchLocal(path(QStringLiteral("data/")), text, 0));
    EXPECT_TRUE(text.contains(QStringLiteral("[File]\r\nName:  a.html\r\nPath:  ")
        + path(QStringLiteral("data/a.html")) + QStringLiteral("\r\nSize:  ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Name:  b.html.gz")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("1.\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("2.\r\n")));

    ASSERT_TRUE(FetchLocal(path(QStringLiteral("data/*.gz")), text, 0));
    EXPECT_TRUE(text.contains(QStringLiteral("Name:  b.html.gz")));
    EXPECT_FALSE(text.contains(QStringLiteral("a.html")));

    // A missing folder or mask folder is an empty listing, not a failure.
    for (const char* missing : {"missing/", "missing", "missing/*.html"}) {
        SCOPED_TRACE(missing);
        // text is preset so the test can see that an empty listing clears it and does not leave
        // old content.
        text = QStringLiteral("stale");
        EXPECT_TRUE(FetchLocal(path(QString::fromLatin1(missing)), text, 0));
        EXPECT_TRUE(text.isEmpty());
    }
}

// Only regular files within the reply limit are read: system trees, devices
// and FIFOs are refused wherever a link points, and a refused read never
// hangs.
TEST_F(LocalFetchTest, ReadsRegularFilesOnly)
{
    // A FIFO and two links into /proc stand for things that are not regular files. Opening a FIFO
    // for reading blocks while no writer exists, so refusing it before reading keeps the test from
    // hanging.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/environ"), path(QStringLiteral("env.html"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self"), path(QStringLiteral("procdir"))));
    const QString refused[] = {
        QStringLiteral("/proc/self/environ"),
        QStringLiteral("file:///proc/self/status"),
        QStringLiteral("/sys/kernel/"),
        QStringLiteral("/proc/*"),
        QStringLiteral("/dev/zero"),
        QStringLiteral("/dev/"),
        path(QStringLiteral("fifo")),
        path(QStringLiteral("env.html")),
        path(QStringLiteral("procdir/")),
        path(QStringLiteral("procdir/status")),
    };
    for (const QString& address : refused) {
        SCOPED_TRACE(address.toStdString());
        // On refusal text must stay exactly as it was.
        QString text = QStringLiteral("unchanged");
        EXPECT_FALSE(FetchLocal(address, text, 0));
        EXPECT_EQ(text, QStringLiteral("unchanged"));
    }
}

TEST_F(LocalFetchTest, FilesAreHeldToTheReplyLimit)
{
    // The limit is 64 KB. Exactly 65536 bytes are read, one byte more fails, and a gzip file that
    // unpacks to 1 MB fails however small it is on disk. Default settings are put back at the end.
    TransferSettings s;
    s.maxReplyBytes = 64 * 1024;
    SetTransferSettings(s);
    writeFile(QStringLiteral("fits.html"), QByteArray(64 * 1024, 'a'));
    writeFile(QStringLiteral("big.html"), QByteArray(64 * 1024 + 1, 'a'));
    writeFile(QStringLiteral("bomb.html.gz"), Gzip(QByteArray(1024 * 1024, 'a')));
    QString text;
    EXPECT_TRUE(FetchLocal(path(QStringLiteral("fits.html")), text, 0));
    EXPECT_EQ(text.size(), 64 * 1024);
    EXPECT_FALSE(FetchLocal(path(QStringLiteral("big.html")), text, 0));
    EXPECT_FALSE(FetchLocal(path(QStringLiteral("bomb.html.gz")), text, 0));
    SetTransferSettings(TransferSettings());
}

} // namespace
} // namespace qx::test
