#include "text/codepages.h"
#include "text/pagedecode.h"

#include "support/sandbox.h"
#include "support/testutil.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace qx {
namespace {

using test::fixture;

class PageDecode : public ::testing::Test {
protected:
    // Every case here assumes a UTF-8 system code page unless it sets another.
    void SetUp() override { SetSystemCodePage(65001); }
    void TearDown() override { SetSystemCodePage(0); }
};

TEST_F(PageDecode, ChoosesTheCharsetInOrder)
{
    const QByteArray gbkMeta = fixture(QStringLiteral("text/gbk-meta-only.html"));
    const QByteArray bomPage = fixture(QStringLiteral("text/utf8-bom-gbk-meta.html"));
    const QByteArray xmlBig5 = fixture(QStringLiteral("text/big5-xml-decl.xml"));
    const QByteArray noDecl = fixture(QStringLiteral("text/gbk-no-declaration.html"));
    const QByteArray utf8Meta = QByteArray("<meta http-equiv=Content-Type content='text/html; charset=utf-8'>"
                                           "\xE4\xB8\xAD");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString headers;
        int given;
        int codePage;
        const char* how;
    } cases[] = {
        {"meta gb2312", gbkMeta, QString(), 0, 20936, "meta"},
        {"meta utf-8", utf8Meta, QString(), 0, 65001, "meta"},
        {"meta charset without quotes", QByteArray("<META charset=GBK>"), QString(), 0, 936, "meta"},
        {"xml declaration", xmlBig5, QString(), 0, 950, "meta"},
        {"header beats meta", gbkMeta, Q("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=GBK\r\n\r\n"),
            0, 936, "header"},
        {"quoted header charset", gbkMeta, Q("Content-Type: text/html; charset=\"gb18030\"\r\n"), 0, 54936,
            "header"},
        {"header charset before a parameter", gbkMeta, Q("Content-Type: text/html; charset=gbk; x=y\r\n"), 0,
            936, "header"},
        {"header charset at the end of a lone line", gbkMeta, Q("Content-Type: text/html; charset = big5"), 0,
            950, "header"},
        {"unknown header charset falls to meta", gbkMeta, Q("Content-Type: text/html; charset=klingon\r\n"),
            0, 20936, "meta"},
        {"given code page wins", bomPage, Q("Content-Type: text/html; charset=utf-8\r\n"), 950, 950, "given"},
        {"BOM beats meta", bomPage, QString(), 0, 0, "bom"},
        {"detected", noDecl, QString(), 0, 54936, "detected"},
        {"nothing to go on", QByteArray("plain ascii"), QString(), 0, 0, "system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString how;
        EXPECT_EQ(PageCodePage(c.bytes, c.headers, c.given, &how), c.codePage);
        EXPECT_EQ(how, Q(c.how));
    }
}

TEST_F(PageDecode, DecodesText)
{
    EXPECT_TRUE(DecodePage(fixture(QStringLiteral("text/gbk-meta-only.html")))
                    .contains(Q("采集文章的正文：简体中文。")));
    const QString bom = DecodePage(fixture(QStringLiteral("text/utf8-bom-gbk-meta.html")));
    EXPECT_TRUE(bom.startsWith(QChar(0xFEFF)));
    EXPECT_TRUE(bom.contains(Q("中文 UTF-8 正文")));
    EXPECT_TRUE(DecodePage(fixture(QStringLiteral("text/big5-xml-decl.xml"))).contains(Q("繁體中文")));
    EXPECT_TRUE(DecodePage(fixture(QStringLiteral("text/gbk-no-declaration.html")))
                    .contains(Q("市政府发布了新的交通管理规定")));

    const QByteArray utf16le = QByteArray::fromHex("FFFE2D4E8765");
    EXPECT_EQ(DecodePage(utf16le), QString(QChar(0xFEFF)) + Q("中文"));
    const QByteArray utf16be = QByteArray::fromHex("FEFF4E2D6587");
    EXPECT_EQ(DecodePage(utf16be), QString(QChar(0xFEFF)) + Q("中文"));

    SetSystemCodePage(936);
    EXPECT_EQ(DecodePage(QByteArray("\xD6\xD0")), Q("中")); // too short to detect: system code page
}

TEST_F(PageDecode, BadInputStillGivesText)
{
    EXPECT_EQ(DecodePage(QByteArray()), QString());
    // A declared charset that does not exist, a code page without a converter.
    EXPECT_EQ(DecodePage(QByteArray("<meta charset=klingon>ok")), Q("<meta charset=klingon>ok"));
    EXPECT_EQ(DecodePage(QByteArray("abc"), QString(), 31337), Q("abc"));
    // Truncated multi-byte sequences.
    EXPECT_EQ(DecodePage(QByteArray("<meta charset=gbk>\xD6"), QString()), Q("<meta charset=gbk>\uFFFD"));
    // Binary data.
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919) & 0xFF));
    EXPECT_FALSE(DecodePage(binary).isEmpty());
    // A large page with its declaration at the end.
    QByteArray big(20 * 1024 * 1024, 'a');
    big.append("<meta charset=\"gbk\">\xD6\xD0");
    const QString text = DecodePage(big);
    EXPECT_EQ(text.size(), big.size() - 1);
    EXPECT_TRUE(text.endsWith(Q("中")));
}

QByteArray zlibWrap(const QByteArray& data, int windowBits)
{
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&zs, uLong(data.size()))) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.truncate(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

TEST(InflateBody, FormsOfDeflate)
{
    const QByteArray plain = fixture(QStringLiteral("text/deflate-plain.txt"));
    EXPECT_EQ(InflateBody(fixture(QStringLiteral("text/deflate-zlib.bin"))), plain);
    EXPECT_EQ(InflateBody(fixture(QStringLiteral("text/deflate-raw.bin"))), plain);
    EXPECT_EQ(InflateBody(zlibWrap(plain, 31)), plain); // gzip
    const QByteArray gz = fixture(QStringLiteral("text/page-gzip.html.gz"));
    EXPECT_EQ(GunzipBytes(gz), fixture(QStringLiteral("text/gbk-meta-only.html")));
    EXPECT_EQ(GunzipBytes(plain), QByteArray());
}

TEST(InflateBody, NotDeflateComesBackUnchanged)
{
    const QByteArray zlibBody = fixture(QStringLiteral("text/deflate-zlib.bin"));
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("<html>not compressed</html>"),
        zlibBody.left(zlibBody.size() / 2), // truncated
        QByteArray("\x78\x9C\xFF\xFF\xFF\xFF", 6),
        QByteArray("\x1F\x8B\x08\x00garbage", 11),
    };
    for (const QByteArray& body : cases) {
        SCOPED_TRACE(body.toHex().toStdString());
        EXPECT_EQ(InflateBody(body), body);
    }
}

// Unpacking stops one byte past the limit: a few kilobytes that would
// unpack to megabytes cost no more than the limit and are reported.
TEST(InflateBody, StopsAtTheLimit)
{
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    struct Case {
        int windowBits;
        qint64 limit;
        bool tooLarge;
    } cases[] = {
        {15, 1024 * 1024, true},
        {-15, 1024 * 1024, true},
        {31, 1024 * 1024, true},
        {15, 4 * 1024 * 1024, false}, // exactly the limit is allowed
        {31, 4 * 1024 * 1024 - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowBits) + " " + std::to_string(c.limit));
        const QByteArray packed = zlibWrap(zeros, c.windowBits);
        bool tooLarge = !c.tooLarge;
        const QByteArray out = InflateBody(packed, c.limit, &tooLarge);
        EXPECT_EQ(tooLarge, c.tooLarge);
        EXPECT_EQ(out, c.tooLarge ? packed : zeros);
        if (c.windowBits == 31) {
            EXPECT_EQ(GunzipBytes(packed, c.limit, &tooLarge), c.tooLarge ? QByteArray() : zeros);
            EXPECT_EQ(tooLarge, c.tooLarge);
        }
    }
}

} // namespace
} // namespace qx
