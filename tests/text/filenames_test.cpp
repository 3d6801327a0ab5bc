/*
 * Tests how download file names are derived from paths, URLs and response headers, along with the
 * content-type and magic-byte extension lookups. Reserved characters are percent-escaped rather
 * than stripped. Content-Disposition values are decoded with their own charset or the Content-Type
 * charset, and every name built from hostile input must pass expectSafe.
 */
#include "support/testutil.h"
#include "text/codepages.h"
#include "text/contenttypes.h"
#include "text/filenames.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

// A name is safe when joining it to a folder cannot leave that folder.
void expectSafe(const QString& name)
{
    // The dot names are checked separately because they hold no forbidden character yet still name
    // the folder or its parent.
    EXPECT_NE(name, Q("."));
    EXPECT_NE(name, Q(".."));
    for (QChar c : name) {
        EXPECT_FALSE(
            c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20)
            << name.toStdString();
    }
    // The limit is in UTF-8 bytes, not characters, since file systems commonly cap a name at 255
    // bytes.
    EXPECT_LE(name.toUtf8().size(), 255);
}

TEST(FileNames, NameRoutines)
{
    EXPECT_EQ(SafeFileName(Q("a?b:c.jpg")), Q("a%3Fb%3Ac.jpg"));
    EXPECT_EQ(SafeFileName(Q("\"*/<>\\|中")), Q("%22%2A%2F%3C%3E%5C%7C中"));
    // A bare .. is escaped to %2E%2E, while ..a stays because it cannot name the parent.
    EXPECT_EQ(SafeFileName(Q("..")), Q("%2E%2E"));
    EXPECT_EQ(SafeFileName(Q("..a")), Q("..a"));
    EXPECT_EQ(ExtensionOf(Q("x/y.tar.gz")), Q(".gz"));
    // Only the last path component is searched, so a dot in a folder name gives no extension; a
    // found extension is escaped too.
    EXPECT_EQ(ExtensionOf(Q("x.y/z")), QString());
    EXPECT_EQ(ExtensionOf(Q("a.j?g")), Q(".j%3Fg"));
    EXPECT_EQ(FileNameOf(Q("C:\\dir\\a.txt")), Q("a.txt"));
    EXPECT_EQ(FileNameOf(Q("http://h/d/")), QString());
    EXPECT_EQ(StripExtension(Q(" a.b.c ")), Q("a.b"));
    // The query is ignored even when it holds a dotted name, and the extension is lowercased.
    EXPECT_EQ(ExtensionFromUrl(Q("http://h/A.JPG?x=1.png")), Q(".jpg"));
    EXPECT_EQ(FileNameFromUrl(Q("/img/%E4%B8%AD.jpg?x=1")), Q("中.jpg"));
    EXPECT_EQ(FileNameFromUrl(Q("   ")), QString());
}

TEST(FileNames, FromHeaders)
{
    struct Case {
        const char* headers;
        const char* name;
    } cases[] = {
        {"Content-Disposition: attachment; filename='a b.zip'\r\n", "a b.zip"},
        {"Content-Disposition: attachment; filename=\"q.zip\"\r\n", "q.zip"},
        {"Content-Disposition: attachment; filename = bare.txt ; size=1\r\n", "bare.txt"},
        {"Content-Disposition: attachment; filename*=UTF-8''%E4%B8%AD.txt\r\n", "中.txt"},
        {"Content-Disposition: attachment; filename=%D6%D0.txt\r\nContent-Type: text/plain; charset=gbk\r\n",
            "中.txt"},
        {"Content-Disposition: attachment; filename*=gbk''%D6%D0.txt\r\n", "中.txt"},
        {"Content-Type: text/html\r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        // Quotes of either kind and blanks around = are accepted, and a later parameter ends a
        // bare value. A plain escaped filename is decoded with the Content-Type charset.
        EXPECT_EQ(FileNameFromHeaders(Q(c.headers)), Q(c.name));
    }
}

TEST(FileNames, RawHeaderBytesInTheDeclaredCharset)
{
    // GBK bytes D6 D0 that arrived one character per byte.
    const QString latin = Q("Content-Disposition: attachment; filename=\"") + QString::fromLatin1("\xD6\xD0")
        + Q(".txt\"\r\nContent-Type: text/plain; charset=gbk\r\n");
    // Each character below U+0100 is taken as a byte and decoded with the declared charset,
    // turning two characters into one.
    EXPECT_EQ(FileNameFromHeaders(latin), Q("中.txt"));
    // Already readable text stays as it is.
    EXPECT_EQ(FileNameFromHeaders(Q("Content-Disposition: attachment; filename=\"中.txt\"\r\n"
                                    "Content-Type: text/plain; charset=gbk\r\n")),
        Q("中.txt"));
}

TEST(FileNames, HostileNamesStayInTheFolder)
{
    const char* headers[] = {
        "Content-Disposition: attachment; filename=\"../../etc/passwd\"\r\n",
        "Content-Disposition: attachment; filename=\"..\"\r\n",
        "Content-Disposition: attachment; filename=/etc/cron.d/x\r\n",
        "Content-Disposition: attachment; filename=\"C:\\Windows\\x.dll\"\r\n",
        "Content-Disposition: attachment; filename*=UTF-8''..%2F..%2Fx\r\n",
        "Content-Disposition: attachment; filename*=UTF-8''%2E%2E\r\n",
        "Content-Disposition: attachment; filename=\"a%00b%0A.txt\"\r\n",
        "Content-Disposition: attachment; filename=\"a\x01\x1f.txt\"\r\n",
    };
    for (const char* h : headers) {
        SCOPED_TRACE(h);
        const QString name = FileNameFromHeaders(Q(h));
        // Unsafe parts are escaped rather than dropped, so every hostile header still yields a
        // non-empty name.
        EXPECT_FALSE(name.isEmpty());
        expectSafe(name);
    }
    const QString longName
        = Q("Content-Disposition: attachment; filename=\"") + QString(5000, QChar(0x4E2D)) + Q(".jpg\"\r\n");
    const QString cut = FileNameFromHeaders(longName);
    expectSafe(cut);
    EXPECT_TRUE(cut.endsWith(Q(".jpg")));
    // Encoded dots, slashes and NUL must stay harmless after the URL is percent-decoded.
    for (const char* url : {"http://h/..", "http://h/%2e%2e", "http://h/a%2F..%2F..%2Fb", "http://h/x%00y"}) {
        SCOPED_TRACE(url);
        expectSafe(FileNameFromUrl(Q(url)));
    }
    EXPECT_EQ(
        FileNameFromResponse(Q("Content-Type: image/png\r\n"), Q("http://h/p/%E4%B8%AD.png")), Q("中.png"));
}

TEST(ContentTypes, Extensions)
{
    // Matching ignores case and any parameters after the semicolon; octet-stream and a missing
    // header give no extension.
    EXPECT_EQ(ExtensionFromContentType(Q("Content-Type: image/JPEG; charset=x\r\n")), Q(".jpg"));
    EXPECT_EQ(ExtensionFromContentType(Q("content-type:application/rtf\r\n")), Q(".rtf"));
    EXPECT_EQ(ExtensionFromContentType(Q("Content-Type: application/octet-stream\r\n")), QString());
    EXPECT_EQ(ExtensionFromContentType(Q("X: y\r\n")), QString());

    struct Case {
        QByteArray bytes;
        const char* ext;
    } cases[] = {
        {QByteArray("\x89PNG\r\n"), ".png"},
        {QByteArray("\xFF\xD8\xFF\xE0"), ".jpg"},
        {QByteArray("\xFF\xD8\xFF"), ".jpg"},
        {QByteArray("BM"), ".bmp"},
        {QByteArray("GIF89a"), ".gif"},
        {QByteArray("II*\0", 4), ".tiff"},
        {QByteArray("MM\0*", 4), ".tiff"},
        {QByteArray("Rar!\x1a"), ".rar"},
        {QByteArray("8BPS"), ".psd"},
        {QByteArray("\x0A\x05\x01\x08"), ".pcx"},
        {QByteArray("\x89PN"), ""},
        {QByteArray("GIF"), ""},
        {QByteArray(), ""},
        {QByteArray("%PDF"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        // A signature must be present in full: a shorter prefix, empty data or an unlisted format
        // gives an empty extension.
        EXPECT_EQ(SniffExtension(c.bytes), Q(c.ext));
    }
}

} // namespace
} // namespace qx
