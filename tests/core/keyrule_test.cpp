/*
 * Tests the key-rule helpers. It covers reading and writing the imgwzrandom flag inside a configs
 * JSON text, tidying line lists, and the range MarkPosition keeps. It also writes and reads the
 * word table by system code page and byte-order mark, and saves a rule_key row's columns so that
 * loadkey reads the same values back. Each test runs in its own sandbox folder. The file fixture
 * puts the code page back afterwards, and the row fixture opens a program folder for every test.
 */
#include "core/keyrule.h"

#include "core/datamodule.h"
#include "core/loaders.h"
#include "support/programfolder.h"
#include "support/sandbox.h"
#include "text/codepages.h"
#include "text/lines.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(KeyRuleConfigs, ImgwzrandomIsReadAndSetKeepingOtherKeys)
{
    struct Case {
        const char* configs;
        bool read;
    };
    // Only a JSON object whose imgwzrandom member is the boolean true reads as true. Empty text,
    // plain text, an array, the string "true" and the number 1 all read false.
    const Case cases[] = {
        {"", false},
        {"plain text", false},
        {"[true]", false},
        {"{\"imgwzrandom\":true}", true},
        {"{\"imgwzrandom\":false}", false},
        // The processing stage only honours a JSON true; the editor shows what it will do.
        {"{\"imgwzrandom\":\"true\"}", false},
        {"{\"imgwzrandom\":1}", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConfigsImgwzrandom(QString::fromUtf8(c.configs)), c.read) << c.configs;

    // Setting the flag on an existing object replaces only that member, so "other" keeps its value
    // 5 while imgwzrandom turns from false to true.
    const QJsonObject kept = QJsonDocument::fromJson(
        ConfigsWithImgwzrandom(QStringLiteral("{\"other\":5,\"imgwzrandom\":false}"), true).toUtf8())
                                 .object();
    EXPECT_EQ(kept.value(QStringLiteral("other")).toInt(), 5);
    EXPECT_TRUE(kept.value(QStringLiteral("imgwzrandom")).toBool());
    // Input that is not a JSON object (plain text, empty text, an array) is thrown away whole. The
    // result is a compact object holding only the one key, for either flag value.
    for (const char* junk : {"plain text", "", "[1,2]"}) {
        const QString out = ConfigsWithImgwzrandom(QString::fromUtf8(junk), false);
        EXPECT_EQ(out, QStringLiteral("{\"imgwzrandom\":false}")) << junk;
        EXPECT_EQ(
            ConfigsWithImgwzrandom(QString::fromUtf8(junk), true), QStringLiteral("{\"imgwzrandom\":true}"));
    }
}

// TidyLineList trims each line, drops lines that are empty or all whitespace, and joins the rest
// with CRLF. In the first case five input lines become three, and a trailing line break leaves no
// empty line behind.
TEST(KeyRuleText, LineListsLoseBlankLinesAndOuterSpaces)
{
    EXPECT_EQ(
        TidyLineList(QStringLiteral("  甲 \r\n\r\n   \r\n乙\n\t丙\t\n")), QStringLiteral("甲\r\n乙\r\n丙"));
    EXPECT_EQ(TidyLineList(QStringLiteral(" \r\n \r\n")), QString());
    // Inner spaces are part of the word.
    EXPECT_EQ(TidyLineList(QStringLiteral("a b")), QStringLiteral("a b"));
    // These cases show 1 and 9 passing through unchanged, while 0, 10 and -1 all come back as 5.
    EXPECT_EQ(MarkPosition(0), 5);
    EXPECT_EQ(MarkPosition(10), 5);
    EXPECT_EQ(MarkPosition(-1), 5);
    EXPECT_EQ(MarkPosition(1), 1);
    EXPECT_EQ(MarkPosition(9), 9);
}

// Puts the system code page back to 0 after each test, undoing the 936 that the test below sets.
class KeyRuleFileTest : public test::SandboxedTest {
protected:
    void TearDown() override { SetSystemCodePage(0); }
};

TEST_F(KeyRuleFileTest, WordTableIsWrittenInTheSystemCodePageAndReadBackByItsMark)
{
    // With 936 set, WriteWordTable must produce exactly the bytes TextToBytes gives for that code
    // page.
    SetSystemCodePage(936);
    const QString table = QStringLiteral("美丽=漂亮=好看\r\n电脑=计算机\r\n删除=");
    ASSERT_TRUE(WriteWordTable(path(QStringLiteral("伪原创词表.txt")), table));
    const QByteArray bytes = readFile(QStringLiteral("伪原创词表.txt"));
    EXPECT_EQ(bytes, TextToBytes(table, 936)); // GBK bytes, no byte-order mark
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    QString back;
    ASSERT_TRUE(ReadWordTable(path(QStringLiteral("伪原创词表.txt")), back));
    EXPECT_EQ(back, table);

    // A byte-order mark wins over the system code page.
    struct Marked {
        const char* name;
        QByteArray bytes;
    };
    const QString text = QStringLiteral("旧词=新词");
    // Little-endian UTF-16 made by copying the QString's own UTF-16 units after an FF FE mark.
    QByteArray le("\xFF\xFE", 2);
    le.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    // Big-endian UTF-16 built one unit at a time, high byte first, after an FE FF mark.
    QByteArray be("\xFE\xFF", 2);
    for (const QChar ch : text) {
        be.append(char(ch.unicode() >> 8));
        be.append(char(ch.unicode() & 0xFF));
    }
    const Marked marked[] = {
        {"utf8.txt", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"utf16le.txt", le},
        {"utf16be.txt", be},
    };
    // The system code page is still 936 here, so getting the same text back from all three files
    // shows the mark decides the decoding.
    for (const Marked& m : marked) {
        writeFile(QString::fromLatin1(m.name), m.bytes);
        QString read;
        ASSERT_TRUE(ReadWordTable(path(QString::fromLatin1(m.name)), read));
        EXPECT_EQ(read, text) << m.name;
    }
    // The output starts non-empty, so the check below shows that a failed read clears it.
    QString none = QStringLiteral("x");
    EXPECT_FALSE(ReadWordTable(path(QStringLiteral("missing.txt")), none));
    EXPECT_TRUE(none.isEmpty());
    // A path inside folders that do not exist makes the write return false.
    EXPECT_FALSE(WriteWordTable(path(QStringLiteral("no/such/folder/x.txt")), table));
}

// Opens a program folder in the sandbox for each test and releases the data module in TearDown.
class KeyRuleRowTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        dm = test::OpenProgramFolder(dir());
    }
    void TearDown() override { dm.reset(); }
    std::unique_ptr<DataModule> dm;
};

TEST_F(KeyRuleRowTest, SavedColumnsAreWhatTheLoaderReadsAndTheCatalogueColumnsStay)
{
    // The row starts with a name and g_id 3, so that later checks can show SaveKeyColumns leaves
    // those two columns as they were.
    const int id = test::InsertRow(dm->base(), QStringLiteral("rule_key"), {{"name", "规则"}, {"g_id", 3}});
    QVariantMap cols;
    ASSERT_TRUE(ReadKeyColumns(*dm, id, cols));
    EXPECT_EQ(cols.value(QStringLiteral("name")).toString(), QStringLiteral("规则"));
    // The new name and g_id 99 are expected not to be stored: loadkey still reads the old name,
    // and ReadKeyColumns still reads g_id 3 afterwards. The quote in mg_content must come back
    // unchanged.
    cols[QStringLiteral("name")] = QStringLiteral("改名'; drop table rule_key; --");
    cols[QStringLiteral("g_id")] = 99;
    cols[QStringLiteral("key_title")] = QStringLiteral("甲\r\n乙");
    cols[QStringLiteral("mg_content")] = QStringLiteral("坏'词");
    cols[QStringLiteral("synword")] = QStringLiteral("a=b\r\nc=d");
    cols[QStringLiteral("usenum")] = 1;
    cols[QStringLiteral("wordsplit")] = QStringLiteral("|");
    cols[QStringLiteral("imgmark")] = true;
    cols[QStringLiteral("imgwz")] = 7;
    cols[QStringLiteral("imgalpha")] = 120;
    cols[QStringLiteral("logow")] = 2.5;
    cols[QStringLiteral("logoh")] = 0.1;
    // Built from an empty configs text, this gives an object with imgwzrandom true, which loadkey
    // must expose as k.imgwzrandom.
    cols[QStringLiteral("configs")] = ConfigsWithImgwzrandom(QString(), true);
    ASSERT_TRUE(SaveKeyColumns(*dm, id, cols));

    TRDataKey k;
    loadkey(*dm, id, k);
    ASSERT_TRUE(k.have) << qPrintable(k.errmsg);
    EXPECT_EQ(k.name, QStringLiteral("规则"));
    EXPECT_EQ(k.key_title, QStringLiteral("甲\r\n乙"));
    EXPECT_EQ(k.mg_content, QStringLiteral("坏'词"));
    EXPECT_EQ(k.usenum, 1);
    EXPECT_EQ(SplitLines(k.synword).size(), 1); // one entry drawn per article
    EXPECT_EQ(k.wordsplit, QStringLiteral("|"));
    EXPECT_TRUE(k.imgmark);
    EXPECT_EQ(k.imgwz, 7);
    EXPECT_EQ(k.imgalpha, 120);
    EXPECT_FLOAT_EQ(k.logow, 2.5f);
    EXPECT_FLOAT_EQ(k.logoh, 0.1f);
    EXPECT_TRUE(k.imgwzrandom);
    QVariantMap again;
    ASSERT_TRUE(ReadKeyColumns(*dm, id, again));
    EXPECT_EQ(again.value(QStringLiteral("g_id")).toInt(), 3);

    // An id with no row makes the read return false and leaves the map empty.
    QVariantMap missing;
    EXPECT_FALSE(ReadKeyColumns(*dm, id + 100, missing));
    EXPECT_TRUE(missing.isEmpty());
}

} // namespace
} // namespace qx
