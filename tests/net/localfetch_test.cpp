// Local addresses read files and folders instead of the network.

#include "net/httpclient.h"

#include "netfixture.h"

namespace qx::test {
namespace {

class LocalFetchTest : public SandboxedTest { };

TEST_F(LocalFetchTest, ReadsFilesGzipFilesAndFolderListings)
{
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

    ASSERT_TRUE(FetchLocal(path(QStringLiteral("data/")), text, 0));
    EXPECT_TRUE(text.contains(QStringLiteral("[File]\r\nName:  a.html\r\nPath:  ")
        + path(QStringLiteral("data/a.html")) + QStringLiteral("\r\nSize:  ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Name:  b.html.gz")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("1.\r\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("2.\r\n")));

    ASSERT_TRUE(FetchLocal(path(QStringLiteral("data/*.gz")), text, 0));
    EXPECT_TRUE(text.contains(QStringLiteral("Name:  b.html.gz")));
    EXPECT_FALSE(text.contains(QStringLiteral("a.html")));

    EXPECT_FALSE(FetchLocal(path(QStringLiteral("missing/")), text, 0));
}

} // namespace
} // namespace qx::test
