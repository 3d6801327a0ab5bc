// The probe-first downloader and ftp:// link downloads.

#include "net/downprobe.h"

#include "netfixture.h"
#include "support/ftpserver.h"

#include <QDir>

namespace qx::test {
namespace {

class DownProbeTest : public NetTest {
protected:
    int probeDownload(
        const QString& path, QString& name, int nameType, int sameMode, QString* address = nullptr)
    {
        QString url = httpUrl(path);
        const int r = DownloadWithProbe(url, QString(), dir() + QStringLiteral("out/"), sameMode, 0, name,
            nameType, true, false, true, QString());
        if (address != nullptr)
            *address = url;
        return r;
    }
    void SetUp() override
    {
        NetTest::SetUp();
        QDir().mkpath(path(QStringLiteral("out")));
    }
};

TEST_F(DownProbeTest, NamesFromTheFinalRepliesHeadersThenDownloads)
{
    QString name = QStringLiteral("x");
    ASSERT_EQ(probeDownload(QStringLiteral("/cd-utf8"), name, 2, 2), DownSaved)
        << LastTransferError().toStdString();
    EXPECT_EQ(name, QStringLiteral("中文.rar"));
    EXPECT_EQ(readFile(QStringLiteral("out/中文.rar")), QByteArray("utf8 named"));

    name = QStringLiteral("rira.exe"); // as the update check asks: name type 0, rename
    ASSERT_EQ(probeDownload(QStringLiteral("/redir/2"), name, 0, 0), DownSaved);
    EXPECT_EQ(readFile(QStringLiteral("out/rira.exe")), QByteArray("<html>end of chain</html>"));
}

TEST_F(DownProbeTest, SkipsAnExistingFileAndHandsBackFtpRedirects)
{
    writeFile(QStringLiteral("out/中文.rar"), "old");
    QString name = QStringLiteral("x");
    EXPECT_EQ(probeDownload(QStringLiteral("/cd-utf8"), name, 2, 1), DownSkipped);
    EXPECT_EQ(readFile(QStringLiteral("out/中文.rar")), QByteArray("old"));

    QString address;
    name = QStringLiteral("f.zip");
    EXPECT_EQ(probeDownload(QStringLiteral("/toftp"), name, 0, 2, &address), DownRedirectFtp);
    EXPECT_EQ(address, QStringLiteral("ftp://127.0.0.1/f.zip"));

    name = QStringLiteral("gone.bin");
    EXPECT_EQ(probeDownload(QStringLiteral("/reset"), name, 0, 2), DownFailed);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/gone.bin"))));
}

TEST_F(DownProbeTest, FtpLinksResumeAndSwitchModeAfterAFailure)
{
    QDir().mkpath(path(QStringLiteral("ftproot/pub")));
    writeFile(QStringLiteral("ftproot/pub/data.zip"), "0123456789abcdef");
    TestFtpServer server(path(QStringLiteral("ftproot")), QStringLiteral("u"), QStringLiteral("p"));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString base = QStringLiteral("ftp://u:p@127.0.0.1:%1/").arg(server.port());
    SharedFtpPassive() = true;

    QString name = QStringLiteral("local");
    ASSERT_TRUE(FetchFtpFile(base + QStringLiteral("pub/data.zip"), dir() + QStringLiteral("out/"), 1, name))
        << LastTransferError().toStdString();
    EXPECT_EQ(name, QStringLiteral("local.zip"));
    EXPECT_EQ(readFile(QStringLiteral("out/local.zip")), QByteArray("0123456789abcdef"));

    // A partial local file is completed from its size on.
    writeFile(QStringLiteral("out/data.zip"), "0123456");
    name = QStringLiteral("ignored");
    ASSERT_TRUE(FetchFtpFile(base + QStringLiteral("pub/data.zip"), dir() + QStringLiteral("out/"), 2, name));
    EXPECT_EQ(readFile(QStringLiteral("out/data.zip")), QByteArray("0123456789abcdef"));
    EXPECT_EQ(server.connections(), 1); // the connection was kept

    name = QStringLiteral("none.zip");
    EXPECT_FALSE(
        FetchFtpFile(base + QStringLiteral("pub/none.zip"), dir() + QStringLiteral("out/"), 0, name));
    EXPECT_FALSE(SharedFtpPassive().load()); // the next attempt is active
    name = QStringLiteral("again.zip");
    EXPECT_TRUE(FetchFtpFile(base + QStringLiteral("pub/data.zip"), dir() + QStringLiteral("out/"), 0, name));
    EXPECT_EQ(readFile(QStringLiteral("out/again.zip")), QByteArray("0123456789abcdef"));
    CloseFtpLinkClient();
    SharedFtpPassive() = true;
}

} // namespace
} // namespace qx::test
