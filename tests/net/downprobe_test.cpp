// ftp:// link downloads.

#include "net/downprobe.h"

#include "netfixture.h"
#include "support/ftpserver.h"
#include "support/proxyservers.h"

#include <QDir>

namespace qx::test {
namespace {

class DownProbeTest : public NetTest {
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        QDir().mkpath(path(QStringLiteral("out")));
    }
};

TEST_F(DownProbeTest, FtpLinksResumeAndSwitchModeAfterAFailure)
{
    QDir().mkpath(path(QStringLiteral("ftproot/pub")));
    writeFile(QStringLiteral("ftproot/pub/data.zip"), "0123456789abcdef");
    TestFtpServer server(path(QStringLiteral("ftproot")), QStringLiteral("u"), QStringLiteral("p"));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString base = QStringLiteral("ftp://u:p@127.0.0.1:%1/").arg(server.port());
    SharedFtpPassive() = true;

    struct Sink final : TransferSink {
        void transferStatus(const QString& text) override { statuses << text; }
        void transferProgress(int percent) override { percents.push_back(percent); }
        std::vector<int> percents;
        QStringList statuses;
    } sink;
    SetTransferSink(&sink);
    QString name = QStringLiteral("local");
    ASSERT_TRUE(FetchFtpFile(base + QStringLiteral("pub/data.zip"), dir() + QStringLiteral("out/"), 1, name))
        << LastTransferError().toStdString();
    SetTransferSink(nullptr);
    // The states of the link's connection, from the look-up to ready.
    ASSERT_FALSE(sink.statuses.isEmpty());
    EXPECT_EQ(sink.statuses.first(), QStringLiteral("解析域名"));
    EXPECT_EQ(sink.statuses.last(), QStringLiteral("就绪"));
    for (const char* state : {"连接成功", "等待响应", "PASV就绪"})
        EXPECT_TRUE(sink.statuses.contains(QString::fromUtf8(state)))
            << state << ": " << sink.statuses.join(u'|').toStdString();
    EXPECT_FALSE(sink.statuses.contains(QStringLiteral("正在关闭连接")));
    // The progress bar reaches 100 and is reset afterwards.
    ASSERT_GE(sink.percents.size(), 2u);
    EXPECT_EQ(sink.percents[sink.percents.size() - 2], 100);
    EXPECT_EQ(sink.percents.back(), 0);
    EXPECT_EQ(name, QStringLiteral("local.zip"));
    EXPECT_EQ(readFile(QStringLiteral("out/local.zip")), QByteArray("0123456789abcdef"));

    // A partial local file is completed from its size on.
    writeFile(QStringLiteral("out/data.zip"), "0123456");
    name = QStringLiteral("ignored");
    ASSERT_TRUE(FetchFtpFile(base + QStringLiteral("pub/data.zip"), dir() + QStringLiteral("out/"), 2, name));
    EXPECT_EQ(readFile(QStringLiteral("out/data.zip")), QByteArray("0123456789abcdef"));
    EXPECT_EQ(server.connections(), 1); // the connection was kept

    name = QStringLiteral("none.zip");
    sink.statuses.clear();
    SetTransferSink(&sink);
    EXPECT_FALSE(
        FetchFtpFile(base + QStringLiteral("pub/none.zip"), dir() + QStringLiteral("out/"), 0, name));
    SetTransferSink(nullptr);
    // A failed retrieval closes the connection.
    EXPECT_EQ(sink.statuses.mid(sink.statuses.size() - 2),
        (QStringList{QStringLiteral("正在关闭连接"), QStringLiteral("就绪")}));
    EXPECT_FALSE(SharedFtpPassive().load()); // the next attempt is active
    name = QStringLiteral("again.zip");
    EXPECT_TRUE(FetchFtpFile(base + QStringLiteral("pub/data.zip"), dir() + QStringLiteral("out/"), 0, name));
    EXPECT_EQ(readFile(QStringLiteral("out/again.zip")), QByteArray("0123456789abcdef"));
    CloseFtpLinkClient();
    SharedFtpPassive() = true;
}

TEST_F(DownProbeTest, FtpLinksThatCannotGetInLeaveNothingAndSwitchMode)
{
    QDir().mkpath(path(QStringLiteral("ftproot/pub")));
    writeFile(QStringLiteral("ftproot/pub/x.zip"), "zip");
    TestFtpServer server(path(QStringLiteral("ftproot")), QStringLiteral("u"), QStringLiteral("p"));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString cases[] = {
        QStringLiteral("ftp://u:p@127.0.0.1:%1/pub/x.zip").arg(FreeLocalPort()), // nobody listens
        QStringLiteral("ftp://u:wrong@127.0.0.1:%1/pub/x.zip").arg(server.port()), // login refused
        QStringLiteral("ftp://u@127.0.0.1/pub/x.zip"), // no host to connect to
    };
    for (const QString& address : cases) {
        SCOPED_TRACE(address.toStdString());
        const bool passive = SharedFtpPassive().load();
        QString name = QStringLiteral("asked");
        EXPECT_FALSE(FetchFtpFile(address, dir() + QStringLiteral("out/"), 2, name));
        EXPECT_EQ(name, QStringLiteral("asked"));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("out/x.zip"))));
        EXPECT_NE(SharedFtpPassive().load(), passive);
    }
    CloseFtpLinkClient();
    SharedFtpPassive() = true;
}

TEST_F(DownProbeTest, FtpLinksUseOnlyTheSettingsOwnProxy)
{
    QDir().mkpath(path(QStringLiteral("ftproot")));
    writeFile(QStringLiteral("ftproot/p.bin"), "payload");
    TestFtpServer server(path(QStringLiteral("ftproot")), QStringLiteral("u"), QStringLiteral("p"));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString address = QStringLiteral("ftp://u:p@127.0.0.1:%1/p.bin").arg(server.port());
    // A proxy address where nothing listens: a link sent there fails.
    const int dead = FreeLocalPort();
    const QByteArray deadUrl = "http://127.0.0.1:" + QByteArray::number(dead);
    const char* vars[] = {"http_proxy", "HTTP_PROXY", "ftp_proxy", "all_proxy"};
    QList<QByteArray> saved;
    for (const char* v : vars) {
        saved.append(qgetenv(v));
        qputenv(v, deadUrl);
    }
    struct Case {
        ProxyMode mode;
        bool ok;
    } cases[] = {
        {ProxyMode::None, true},
        {ProxyMode::System, true}, // the system's proxy is an HTTP one: direct
        {ProxyMode::Http, false}, // the settings' own proxy is used
        {ProxyMode::Socks5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        TransferSettings s = CurrentTransferSettings();
        s.isproxy = static_cast<int>(c.mode);
        s.proxyURL = QStringLiteral("127.0.0.1");
        s.proxyport = dead;
        SetTransferSettings(s);
        QFile::remove(path(QStringLiteral("out/p.bin")));
        QString name = QStringLiteral("p.bin");
        EXPECT_EQ(FetchFtpFile(address, dir() + QStringLiteral("out/"), 0, name), c.ok)
            << LastTransferError().toStdString();
        EXPECT_EQ(readFile(QStringLiteral("out/p.bin")), c.ok ? QByteArray("payload") : QByteArray());
        CloseFtpLinkClient();
    }
    for (int i = 0; i < int(std::size(vars)); ++i) {
        if (saved[i].isEmpty())
            qunsetenv(vars[i]);
        else
            qputenv(vars[i], saved[i]);
    }
    SharedFtpPassive() = true;
}

} // namespace
} // namespace qx::test
