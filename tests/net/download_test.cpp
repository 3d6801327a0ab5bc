// Downloads into files: naming by the reply, same-name modes, redirects to
// ftp://, failures that must not leave a file under the final name.

#include "net/httpclient.h"

#include "netfixture.h"

#include <QDir>
#include <QFile>

namespace qx::test {
namespace {

class DownloadTest : public NetTest {
protected:
    int download(const QString& path, QString& name, int nameType, int sameMode = 2,
        QString* address = nullptr, int codePage = 0)
    {
        QString url = httpUrl(path);
        const int result = DownloadFile(
            url, QString(), dir(), false, sameMode, codePage, name, nameType, false, false, false, QString());
        if (address != nullptr)
            *address = url;
        return result;
    }
    QStringList files() const { return QDir(dir()).entryList(QDir::Files, QDir::Name); }
};

TEST_F(DownloadTest, NamesTheFileByNameType)
{
    struct Case {
        const char* path;
        const char* asked;
        int nameType;
        int codePage;
        const char* saved;
        const char* content;
    } cases[] = {
        {"/image", "pic", 0, 0, "pic", "\xFF\xD8\xFF\xE0 jpeg data"},
        {"/image", "pic", 1, 0, "pic.jpg", nullptr}, // no server extension: sniffed
        {"/typed", "doc", 1, 0, "doc.pdf", "%PDF-1.4 x"}, // from the content type
        {"/cd-utf8", "x", 2, 0, "中文.rar", "utf8 named"},
        {"/cd-gbk", "x", 2, 936, "中文.txt", "gbk named"},
        {"/cd-utf8", "keep.zip", 3, 0, "中文.zip", nullptr},
        // No server name at all: the asked name with the type's extension,
        // never a bare (hidden) ".jpg".
        {"/files/?id=5", "pic", 2, 0, "pic.jpg", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " type " + std::to_string(c.nameType));
        QString name = QString::fromUtf8(c.asked);
        ASSERT_EQ(download(QString::fromLatin1(c.path), name, c.nameType, 2, nullptr, c.codePage), DownSaved)
            << LastTransferError().toStdString();
        EXPECT_EQ(name, QString::fromUtf8(c.saved));
        EXPECT_TRUE(QFile::exists(path(name)));
        if (c.content != nullptr) {
            EXPECT_EQ(readFile(name), QByteArray(c.content));
        }
        EXPECT_FALSE(QFile::exists(path(QString::fromUtf8(c.asked) + QStringLiteral("._tmp"))));
        QFile::remove(path(name));
    }
}

TEST_F(DownloadTest, SameNameModes)
{
    writeFile(QStringLiteral("pic.jpg"), "old");
    QString name = QStringLiteral("pic");
    EXPECT_EQ(download(QStringLiteral("/image"), name, 1, 1), DownSkipped); // skip
    EXPECT_EQ(readFile(QStringLiteral("pic.jpg")), QByteArray("old"));
    EXPECT_EQ(files(), QStringList{QStringLiteral("pic.jpg")});

    name = QStringLiteral("pic");
    EXPECT_EQ(download(QStringLiteral("/image"), name, 1, 0), DownSaved); // rename, never overwrite
    EXPECT_NE(name, QStringLiteral("pic.jpg"));
    EXPECT_EQ(readFile(QStringLiteral("pic.jpg")), QByteArray("old"));
    EXPECT_EQ(readFile(name).left(3), QByteArray("\xFF\xD8\xFF"));

    name = QStringLiteral("pic");
    EXPECT_EQ(download(QStringLiteral("/image"), name, 1, 2), DownSaved); // overwrite
    EXPECT_EQ(name, QStringLiteral("pic.jpg"));
    EXPECT_EQ(readFile(QStringLiteral("pic.jpg")).left(3), QByteArray("\xFF\xD8\xFF"));
}

TEST_F(DownloadTest, RedirectToFtpHandsTheAddressBack)
{
    QString name = QStringLiteral("f.zip");
    QString address;
    EXPECT_EQ(download(QStringLiteral("/toftp"), name, 0, 2, &address), DownRedirectFtp);
    EXPECT_EQ(address, QStringLiteral("ftp://127.0.0.1/f.zip"));
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(DownloadTest, FailuresLeaveNoFileUnderTheFinalName)
{
    struct Case {
        const char* path;
        bool tmpLeft;
    } cases[] = {
        {"/reset", true}, // the temporary file stays for the next attempt
        {"/notfound", true},
        {"/r416", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QString name = QStringLiteral("part.bin");
        EXPECT_EQ(download(QString::fromLatin1(c.path), name, 0), DownFailed);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("part.bin"))));
        EXPECT_EQ(QFile::exists(path(QStringLiteral("part.bin._tmp"))), c.tmpLeft);
    }
    EXPECT_EQ(LiveTransferCount(), 0);
}

TEST_F(DownloadTest, PostDownloadReports405)
{
    QString url = httpUrl(QStringLiteral("/only-get"));
    QString name = QStringLiteral("x.bin");
    EXPECT_EQ(DownloadFileByPost(url, QString(), dir(), false, 2, 0, name, 0, false, false, false, QString(),
                  QStringLiteral("a=1")),
        DownPostRefused);
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(download(QStringLiteral("/only-get"), name, 0), DownSaved);
    EXPECT_EQ(readFile(QStringLiteral("x.bin")), QByteArray("got by GET"));
}

TEST_F(DownloadTest, SendsTheCookieTextAsItIs)
{
    QString url = httpUrl(QStringLiteral("/headers"));
    QString name = QStringLiteral("h.txt");
    ASSERT_EQ(DownloadFile(url, QString(), dir(), false, 2, 0, name, 0, false, true, false,
                  QStringLiteral("a=1; b=2")),
        DownSaved);
    EXPECT_TRUE(readFile(name).contains("Cookie=[a=1; b=2]"));
    EXPECT_FALSE(readFile(name).contains("Cache-Control=[no-cache]")); // caching allowed
}

} // namespace
} // namespace qx::test
