/*
 * These tests cover how rules become rule texts and how rule texts become rules again. Each value
 * travels as GB18030 Base64 inside a block named after its column, which EncodeRuleValue and
 * DecodeRuleValue write and read. ExportRule or BuildRuleText writes a text. SplitRuleTexts cuts a
 * file's text into numbered pieces at marker lines. PrepareRuleImport checks one piece against the
 * table's columns and gives an error or warnings. StoreRuleImports then stores a batch and undoes
 * all of it when any request fails. The fixture gives every test a fresh program folder, and the
 * tests cover secrets, name clashes, version-2 conversion, file encodings and parameter rows.
 */
#include "ruletext/ruletext.h"

#include "core/catalogue.h"
#include "core/datamodule.h"
#include "support/programfolder.h"
#include "support/sandbox.h"
#include "text/codepages.h"

#include <QSqlQuery>

namespace qx {
namespace {

// Rule texts separate their lines with CRLF; the tests split and build texts with it.
const QString kCrLf = QStringLiteral("\r\n");

// A value whose GB18030 form is 57 bytes: its Base64 is exactly one full line.
const QString kFullLine = QStringLiteral("中文") + QString(53, QLatin1Char('x'));
// Characters GBK cannot hold: an emoji and a CJK character of plane 2.
const QString kOutsideGbk = QStringLiteral("表情😀与生僻字𠀀");

// Each test gets a new program folder in its sandbox. The base SetUp runs first so that dir()
// exists before the folder is opened.
class RuleTextTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        test::SandboxedTest::SetUp();
        dm = test::OpenProgramFolder(dir());
    }

    // Adds a group of the given kind and returns its id; the rules made below are put into such
    // groups.
    int group(CatalogueKind kind, const QString& name = QStringLiteral("组"))
    {
        return test::InsertRow(dm->base(), QStringLiteral("glist"),
            {{QStringLiteral("g_name"), name}, {QStringLiteral("g_type"), KindCode(kind)}});
    }
    // Gives -1 when no row comes back, so a failed query never reads as an empty table.
    int count(const QString& table)
    {
        QSqlQuery q(dm->base());
        EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from ") + table));
        return q.next() ? q.value(0).toInt() : -1;
    }
    // Reads all stored columns of one rule; a failed read is reported and yields an empty map.
    QVariantMap row(CatalogueKind kind, int id)
    {
        QVariantMap out;
        EXPECT_TRUE(ReadMemberColumns(*dm, kind, id, out));
        return out;
    }
    PreparedRuleImport prepare(CatalogueKind kind, const QString& text)
    {
        // The 1 is the piece's number. SplitRuleTexts numbers pieces from 1, and error messages
        // name a text by this number.
        return PrepareRuleImport({kind, text, 1}, RuleColumns(*dm, kind));
    }
    // Imports one text as a new rule into `gid`; the stored id, or 0.
    int importNew(CatalogueKind kind, const QString& text, int gid, QString* error = nullptr)
    {
        PreparedRuleImport p = prepare(kind, text);
        // The false asks for a new rule. With true, StoreRuleImports overwrites the rule of the
        // same name, as the name-clash test shows.
        const RuleImportOutcome out = StoreRuleImports(*dm, {{p, gid, false}});
        if (error)
            *error = out.error;
        // 0 when the store failed or stored nothing; callers check with ASSERT_GT.
        return out.ok && !out.stored.isEmpty() ? out.stored.first().id : 0;
    }

    std::unique_ptr<DataModule> dm;
};

// kFullLine is 2 Chinese characters of 2 bytes each plus 53 ASCII bytes, 57 bytes in all. 57 / 3 ×
// 4 = 76 Base64 characters, and the trailing CRLF makes 78. The 200-byte value shows that lines
// are cut at 76 characters.
TEST(RuleValueCoding, Gb18030Base64WithFullLinesAndRoundTrips)
{
    // GBK bytes for GBK characters: an older program reads these texts as they are.
    EXPECT_EQ(EncodeRuleValue(QStringLiteral("中文")), QStringLiteral("1tDOxA=="));
    // An empty value encodes to an empty block.
    EXPECT_EQ(EncodeRuleValue(QString()), QString());
    const QString full = EncodeRuleValue(kFullLine);
    ASSERT_EQ(full.size(), 78);
    EXPECT_TRUE(full.endsWith(kCrLf));
    const QString longer = EncodeRuleValue(QString(200, QLatin1Char('y')));
    EXPECT_EQ(longer.split(kCrLf).first().size(), 76);

    // The round trips include an empty value, characters that need GB18030's four-byte forms,
    // tag-like and quote characters, line breaks and a 1000-character value.
    const QString values[] = {QString(), QStringLiteral("a"), kFullLine, kOutsideGbk,
        QStringLiteral("行一\r\n行二 \"引号\" [括号] <%标记%>"), QString(1000, QChar(0x4E2D))};
    for (const QString& v : values) {
        SCOPED_TRACE(v.left(30).toStdString());
        const auto back = DecodeRuleValue(EncodeRuleValue(v));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, v);
    }
    // Line breaks and stray blanks inside the Base64 do no harm.
    EXPECT_EQ(DecodeRuleValue(QStringLiteral(" QU\r\nJD\tRA== ")).value_or(QStringLiteral("?")),
        QStringLiteral("ABCD"));
}

TEST(RuleValueCoding, BrokenBase64AndNonTextBytesAreRefused)
{
    // Each case pairs a broken block with a word its reason must contain. The cases cover a length
    // that is not a multiple of 4, data after padding, too much padding and bytes that are not
    // GB18030 text.
    struct Case {
        const char* block;
        const char* why;
    } cases[] = {
        {"QUJDR", "Base64编码不完整"}, {"QQ==QUJD", "填充符"}, {"QQ===", "Base64编码不完整"},
        {"gQ==", "不是有效的文本"}, // a lone GB18030 lead byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        QString why;
        EXPECT_FALSE(DecodeRuleValue(QString::fromLatin1(c.block), &why).has_value());
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.why))) << why.toStdString();
    }
}

// Every column of every kind survives export and import: texts with line
// breaks, quotes, brackets, Chinese and characters outside GBK, integers,
// Booleans, floating point numbers and empty values.
TEST_F(RuleTextTest, EveryColumnOfEveryKindRoundTrips)
{
    for (const CatalogueKind kind : {CatalogueKind::Cj, CatalogueKind::Key, CatalogueKind::Post}) {
        SCOPED_TRACE(KindCode(kind).toStdString());
        const QList<RuleColumn> columns = RuleColumns(*dm, kind);
        // More than 10 columns shows that RuleColumns read the real table and not a short list.
        ASSERT_GT(columns.size(), 10);
        const int from = group(kind, QStringLiteral("来源"));
        const int to = group(kind, QStringLiteral("目标"));
        QVariantMap values{
            {QStringLiteral("name"), QStringLiteral("规则 \"甲\"'s")}, {QStringLiteral("g_id"), from}};
        int n = 0;
        QString emptyColumn;
        QString fullColumn;
        // Fills every column after the first three. The type decides the value: BOOL alternates 0
        // and 1, INT gets 1000 + n, and FLOAT gets 2.5 + n, so n = 4 gives 1004 or 6.5. The first
        // text column stays empty, the second gets kFullLine, and the others get a multi-line
        // value.
        for (const RuleColumn& c : columns.mid(3)) {
            ++n;
            if (c.type.contains(QLatin1String("BOOL"))) {
                values[c.name] = n % 2;
            } else if (c.type.contains(QLatin1String("INT"))) {
                values[c.name] = 1000 + n;
            } else if (c.type.contains(QLatin1String("FLOAT"))) {
                values[c.name] = 2.5 + n;
            } else if (emptyColumn.isEmpty()) {
                emptyColumn = c.name;
                values[c.name] = QString();
            } else if (fullColumn.isEmpty()) {
                fullColumn = c.name;
                values[c.name] = kFullLine;
            } else {
                // Each value holds its own closing tag. Being Base64-encoded, it cannot end the
                // block early.
                values[c.name]
                    = QString(QStringLiteral("%1\r\n第二行 [/%1] \"q\" <@x@>").arg(c.name) + kOutsideGbk);
            }
        }
        // The version-2 conversions must not touch a current text.
        if (kind == CatalogueKind::Post)
            values[QStringLiteral("ymupdir")] = 0;
        const int id = test::InsertRow(dm->base(), MemberTable(kind), values);

        RuleExportOptions options;
        // Secret columns would otherwise come back empty and fail the column-by-column comparison.
        options.withSecrets = true;
        const auto text = ExportRule(*dm, kind, id, options);
        ASSERT_TRUE(text.has_value());
        const QStringList lines = text->split(kCrLf);
        // Checks the marker line, the name comment line, the version line and the lone "#" that
        // ends the header. The [name] block comes right after, and the id column is never
        // exported.
        EXPECT_EQ(lines[0], QStringLiteral("# ") + RuleTextMarker(kind));
        EXPECT_EQ(
            lines[1], QStringLiteral("# ") + RuleKindWord(kind) + QStringLiteral("规则名称：规则 \"甲\"'s"));
        EXPECT_EQ(lines[2], QStringLiteral("# 版本号：3.0.17"));
        EXPECT_EQ(lines[4], QStringLiteral("#"));
        EXPECT_EQ(lines[5], QStringLiteral("[name]"));
        EXPECT_FALSE(text->contains(QStringLiteral("[id]")));
        const QString tag = emptyColumn.toLower();
        // Block tags are lower-case column names. An empty value gives an empty line between its
        // tags.
        EXPECT_TRUE(text->contains(QStringLiteral("[%1]\r\n\r\n[/%1]").arg(tag)));
        // A full Base64 line is followed by an empty line before the closing tag.
        EXPECT_TRUE(text->contains(QStringLiteral("[%1]\r\n").arg(fullColumn.toLower())
            + EncodeRuleValue(kFullLine) + QStringLiteral("\r\n[/%1]").arg(fullColumn.toLower())));
        EXPECT_TRUE(EncodeRuleValue(kFullLine).endsWith(kCrLf));
        EXPECT_TRUE(text->contains(QStringLiteral("[%1]").arg(columns[3].name.toLower())));

        // Importing into a second group while the original still exists forces a new name, the
        // original name with "(1)" added.
        const int copy = importNew(kind, *text, to);
        ASSERT_GT(copy, 0);
        const QVariantMap a = row(kind, id);
        const QVariantMap b = row(kind, copy);
        EXPECT_EQ(b.value(QStringLiteral("name")).toString(), QStringLiteral("规则 \"甲\"'s(1)"));
        EXPECT_EQ(b.value(QStringLiteral("g_id")).toInt(), to);
        for (const RuleColumn& c : columns.mid(3)) {
            SCOPED_TRACE(c.name.toStdString());
            // Floats are compared with a tolerance. Everything else is compared as strings, so an
            // integer and its stored text form compare alike.
            if (c.type.contains(QLatin1String("FLOAT")))
                EXPECT_DOUBLE_EQ(b.value(c.name).toDouble(), a.value(c.name).toDouble());
            else
                EXPECT_EQ(b.value(c.name).toString(), a.value(c.name).toString());
        }
    }
}

TEST_F(RuleTextTest, SecretsStayHomeUnlessAskedFor)
{
    const int post = group(CatalogueKind::Post);
    const int cjGroup = group(CatalogueKind::Cj);
    const int id = test::InsertRow(dm->base(), QStringLiteral("rule_post"),
        {{QStringLiteral("name"), QStringLiteral("发布")}, {QStringLiteral("g_id"), post},
            {QStringLiteral("FTPuser"), QStringLiteral("ftpuser")},
            {QStringLiteral("FTPpsw"), QStringLiteral("ftp-secret")},
            {QStringLiteral("ftpproxypwd"), QStringLiteral("proxy-secret")},
            {QStringLiteral("postcookies"), QStringLiteral("sid=cookie-secret")},
            {QStringLiteral("userlist"), QStringLiteral("alice=pw-a\r\nbob=pw-b")},
            {QStringLiteral("ppsw"), QStringLiteral("pass")},
            {QStringLiteral("paralistvalue"),
                QStringLiteral(
                    "<@pass@>pw-param<@/pass@>\r\n<@apikey@>key-secret<@/apikey@>\r\n<@cat@>新闻<@/cat@>")},
            {QStringLiteral("configs"), QStringLiteral("{\"secretparas\":[\"apikey\"]}")}});
    const int cj = test::InsertRow(dm->base(), QStringLiteral("rule_c"),
        {{QStringLiteral("name"), QStringLiteral("采集")}, {QStringLiteral("g_id"), cjGroup},
            {QStringLiteral("lgcookies"), QStringLiteral("login=cookie-secret")}});

    // The default options export no secrets.
    const QString postText = *ExportRule(*dm, CatalogueKind::Post, id);
    const QString cjText = *ExportRule(*dm, CatalogueKind::Cj, cj);
    for (const QString& text : {postText, cjText}) {
        QString decoded;
        // Each chunk before a "[/" ends with one block's content, after the last ']' of its
        // opening tag. Invalid chunks decode to nothing, so the search covers every decoded value
        // and not the Base64 text.
        for (const QString& block : text.split(QStringLiteral("[/")))
            decoded
                += DecodeRuleValue(block.mid(block.lastIndexOf(QLatin1Char(']')) + 1)).value_or(QString());
        for (const char* secret :
            {"ftp-secret", "proxy-secret", "cookie-secret", "key-secret", "pw-a", "pw-b", "pw-param"})
            EXPECT_FALSE(decoded.contains(QLatin1String(secret))) << secret;
    }
    // After import the user name survives. Passwords and cookies are empty, the user list keeps
    // its names without passwords, and the parameter list keeps every entry but empties pass and
    // apikey.
    const QVariantMap back = row(CatalogueKind::Post, importNew(CatalogueKind::Post, postText, post));
    EXPECT_EQ(back.value(QStringLiteral("FTPuser")).toString(), QStringLiteral("ftpuser"));
    EXPECT_EQ(back.value(QStringLiteral("FTPpsw")).toString(), QString());
    EXPECT_EQ(back.value(QStringLiteral("postcookies")).toString(), QString());
    EXPECT_EQ(back.value(QStringLiteral("userlist")).toString(), QStringLiteral("alice=\r\nbob="));
    EXPECT_EQ(back.value(QStringLiteral("paralistvalue")).toString(),
        QStringLiteral("<@pass@><@/pass@>\r\n<@apikey@><@/apikey@>\r\n<@cat@>新闻<@/cat@>"));

    RuleExportOptions with;
    with.withSecrets = true;
    // With secrets, the same columns come back whole.
    const QVariantMap full = row(CatalogueKind::Post,
        importNew(CatalogueKind::Post, *ExportRule(*dm, CatalogueKind::Post, id, with), post));
    EXPECT_EQ(full.value(QStringLiteral("FTPpsw")).toString(), QStringLiteral("ftp-secret"));
    EXPECT_EQ(full.value(QStringLiteral("userlist")).toString(), QStringLiteral("alice=pw-a\r\nbob=pw-b"));
}

TEST_F(RuleTextTest, NameClashOverwritesOrTakesTheFirstFreeName)
{
    const int g1 = group(CatalogueKind::Key, QStringLiteral("一"));
    const int g2 = group(CatalogueKind::Key, QStringLiteral("二"));
    const int old = test::InsertRow(dm->base(), QStringLiteral("rule_key"),
        {{QStringLiteral("name"), QStringLiteral("甲")}, {QStringLiteral("g_id"), g1},
            {QStringLiteral("key_title"), QStringLiteral("旧")},
            {QStringLiteral("mg_title"), QStringLiteral("留下")}});
    // "甲(1)" is taken, so new copies of "甲" must count on from (2).
    test::InsertRow(dm->base(), QStringLiteral("rule_key"),
        {{QStringLiteral("name"), QStringLiteral("甲(1)")}, {QStringLiteral("g_id"), g1}});
    QVariantMap cols = row(CatalogueKind::Key, old);
    cols[QStringLiteral("key_title")] = QStringLiteral("新");
    cols[QStringLiteral("mg_title")] = QString(); // an empty block leaves the column alone
    const QString text = BuildRuleText(CatalogueKind::Key, RuleColumns(*dm, CatalogueKind::Key), cols);
    const PreparedRuleImport p = prepare(CatalogueKind::Key, text);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();

    // Two new copies in one batch and one overwrite.
    const RuleImportOutcome out = StoreRuleImports(*dm, {{p, g2, false}, {p, g2, false}, {p, g2, true}});
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    ASSERT_EQ(out.stored.size(), 3);
    EXPECT_EQ(out.stored[0].name, QStringLiteral("甲(2)"));
    EXPECT_EQ(out.stored[1].name, QStringLiteral("甲(3)"));
    EXPECT_TRUE(out.stored[2].overwritten);
    // Overwriting keeps the old row and its id, and moves the rule into the request's group, g2.
    EXPECT_EQ(out.stored[2].id, old);
    const QVariantMap now = row(CatalogueKind::Key, old);
    EXPECT_EQ(now.value(QStringLiteral("key_title")).toString(), QStringLiteral("新"));
    EXPECT_EQ(now.value(QStringLiteral("mg_title")).toString(), QStringLiteral("留下"));
    EXPECT_EQ(now.value(QStringLiteral("g_id")).toInt(), g2);
    // The two rows from before plus two new copies; the overwrite adds no row.
    EXPECT_EQ(count(QStringLiteral("rule_key")), 4);
}

TEST_F(RuleTextTest, VersionTwoTextsAreConverted)
{
    struct Case {
        const char* file;
        CatalogueKind kind;
        QVariantMap expected;
    } cases[] = {
        {"v2-cj-charset-utf8.txt", CatalogueKind::Cj,
            {{QStringLiteral("name"), QStringLiteral("旧版采集")}, {QStringLiteral("charset"), 65001},
                {QStringLiteral("getall"), 1}, {QStringLiteral("lentl"), 120},
                {QStringLiteral("Urllist"), QStringLiteral("http://example.invalid/list_[1-3].html")}}},
        {"v2-key-unchanged.txt", CatalogueKind::Key,
            {{QStringLiteral("name"), QStringLiteral("旧版中间")},
                {QStringLiteral("key_title"), QStringLiteral("新闻")}, {QStringLiteral("usenum"), 2},
                {QStringLiteral("imgmark"), 0}, {QStringLiteral("logow"), 1.5}}},
        {"v2-post-codepage8.txt", CatalogueKind::Post,
            {{QStringLiteral("codepage"), 65001}, {QStringLiteral("transmod"), 3},
                {QStringLiteral("TransLang"), QStringLiteral("{\"slang\":\"zh-CN\",\"dlang\":\"zh-TW\"}")},
                {QStringLiteral("configs"), QStringLiteral("{\"filesubpath\":\"<[time=yyyy/mm/dd/]>\"}")},
                {QStringLiteral("ymupdir"), 0}}},
        {"v2-post-transmod1-lang6.txt", CatalogueKind::Post,
            {{QStringLiteral("codepage"), 936}, {QStringLiteral("transmod"), 1},
                {QStringLiteral("TransLang"), QStringLiteral("{\"slang\":\"zh-CN\",\"dlang\":\"ja\"}")},
                {QStringLiteral("configs"), QStringLiteral("{\"filesubpath\":\"<[time=yyyymm/dd/]>\"}")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each fixture file is read as bytes, decoded and split like an imported file, and holds
        // exactly one text.
        const RuleTextSplit split = SplitRuleTexts(
            RuleTextFromFileBytes(test::fixture(QStringLiteral("ruletext/") + QLatin1String(c.file))));
        ASSERT_EQ(split.pieces.size(), 1) << split.error.toStdString();
        EXPECT_EQ(split.pieces[0].kind, c.kind);
        const PreparedRuleImport p = PrepareRuleImport(split.pieces[0], RuleColumns(*dm, c.kind));
        ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
        // PrepareRuleImport marks the text as version 2, so the conversions apply.
        EXPECT_TRUE(p.version2);
        const int id = importNew(c.kind, split.pieces[0].text, group(c.kind));
        ASSERT_GT(id, 0);
        const QVariantMap stored = row(c.kind, id);
        // Values are compared as strings, so numbers such as 65001 or 1.5 match however they were
        // stored.
        for (auto it = c.expected.cbegin(); it != c.expected.cend(); ++it)
            EXPECT_EQ(stored.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
    }
}

// The old translation switch T and language code L, for old code pages other than 8 and 9.
TEST_F(RuleTextTest, VersionTwoTranslationTable)
{
    const QString none = QStringLiteral("{\"slang\":\"\",\"dlang\":\"\"}");
    auto pair = [](const char* s, const char* d) {
        return QStringLiteral("{\"slang\":\"%1\",\"dlang\":\"%2\"}").arg(QLatin1String(s), QLatin1String(d));
    };
    struct Case {
        const char* codepage;
        const char* T;
        const char* L;
        int codepageNow;
        int transmodNow;
        QString langNow;
    } cases[] = {
        {"1", "0", "1", 65001, 0, pair("zh-CN", "en")}, {"2", "1", "2", 950, 1, pair("en", "zh-CN")},
        {"3", "0", "3", 936, 0, pair("en", "zh-TW")}, {"4", "1", "5", 65001, 1, none},
        {"7", "0", "7", 65001, 0, pair("ja", "zh-CN")}, {"10", "0", "x", 0, 0, none},
        {"0", "2", "1", 936, 3, pair("zh-CN", "zh-TW")},
        {"0", "-1", "2", 936, 3, pair("zh-TW", "zh-CN")}, // negative counts as large
        {"0", "5", "3", 936, 3, none},
        {"9", "1", "1", 65001, 3, pair("zh-TW", "zh-CN")}, // the text's own switch is ignored
    };
    const int g = group(CatalogueKind::Post);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codepage) + "/" + c.T + "/" + c.L);
        // Names r1, r2 and so on never clash, so no "(1)" is added. The short values have no
        // trailing CRLF, so each closing tag follows the Base64 on the same line. The version line
        // in the header makes the conversions apply.
        const QString text = QStringLiteral("# QX发布规则文本\r\n# 版本号：2.0\r\n#\r\n[name]\r\n")
            + EncodeRuleValue(QStringLiteral("r%1").arg(++n)) + QStringLiteral("[/name]\r\n[codepage]\r\n")
            + EncodeRuleValue(QLatin1String(c.codepage)) + QStringLiteral("[/codepage]\r\n[TRANSMOD]\r\n")
            + EncodeRuleValue(QLatin1String(c.T)) + QStringLiteral("[/TRANSMOD]\r\n[translang]\r\n")
            + EncodeRuleValue(QLatin1String(c.L)) + QStringLiteral("[/translang]");
        const int id = importNew(CatalogueKind::Post, text, g);
        ASSERT_GT(id, 0);
        const QVariantMap r = row(CatalogueKind::Post, id);
        EXPECT_EQ(r.value(QStringLiteral("codepage")).toInt(), c.codepageNow);
        EXPECT_EQ(r.value(QStringLiteral("transmod")).toInt(), c.transmodNow);
        EXPECT_EQ(r.value(QStringLiteral("TransLang")).toString(), c.langNow);
    }
}

TEST_F(RuleTextTest, HostileTextsAreRefusedWholeWithAClearMessage)
{
    const int g = group(CatalogueKind::Cj);
    const QString head = QStringLiteral("# QX采集规则文本\r\n# 采集规则名称：x\r\n#\r\n");
    const QString goodName
        = QStringLiteral("[name]\r\n") + EncodeRuleValue(QStringLiteral("好")) + QStringLiteral("[/name]");
    // 10 bytes over the field limit: the whole text must be refused, not cut short.
    const QString huge = QStringLiteral("\r\n[urllist]\r\n")
        + EncodeRuleValue(QString(kMaxRuleFieldBytes + 10, QLatin1Char('h'))) + QStringLiteral("[/urllist]");
    struct Case {
        const char* what;
        QString text;
        const char* message;
    } cases[] = {
        {"truncated block", head + goodName + QStringLiteral("\r\n[urllist]\r\naHR0cDovL2"),
            "[urllist]段没有结束标记"},
        {"bad base64", head + goodName + QStringLiteral("\r\n[urllist]\r\nQUJDR\r\n[/urllist]"),
            "[urllist]段Base64编码不完整"},
        {"forbidden name",
            head + QStringLiteral("[name]\r\n") + EncodeRuleValue(QStringLiteral("a/b"))
                + QStringLiteral("[/name]"),
            "名称不能含有“< > [ ] = / @ %”等符号"},
        {"empty name", head + QStringLiteral("[name]\r\n\r\n[/name]"), "无效的规则文本"},
        {"huge field", head + goodName + huge, "[urllist]段超过4 MB"},
        {"integer column",
            head + goodName + QStringLiteral("\r\n[lentl]\r\n") + EncodeRuleValue(QStringLiteral("many"))
                + QStringLiteral("[/lentl]"),
            "[lentl]段的值“many”不是整数"},
    };
    const QString good = head + goodName;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A valid text comes first in every batch. PrepareRuleImport flags only the second one,
        // StoreRuleImports names it as text 2, and the valid first text must not be stored either.
        const RuleTextSplit split = SplitRuleTexts(good + QStringLiteral("\r\n") + c.text);
        ASSERT_TRUE(split.error.isEmpty()) << split.error.toStdString();
        ASSERT_EQ(split.pieces.size(), 2);
        QList<RuleImportRequest> batch;
        for (const RuleTextPiece& piece : split.pieces)
            batch.append({PrepareRuleImport(piece, RuleColumns(*dm, piece.kind)), g, false});
        EXPECT_TRUE(batch[0].prepared.error.isEmpty());
        EXPECT_TRUE(batch[1].prepared.error.startsWith(QString::fromUtf8(c.message)))
            << batch[1].prepared.error.toStdString();
        const RuleImportOutcome out = StoreRuleImports(*dm, batch);
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(out.error.startsWith(QStringLiteral("第2段规则文本"))) << out.error.toStdString();
        EXPECT_EQ(count(QStringLiteral("rule_c")), 0);
    }

    // A failure while storing takes back what the batch stored before it.
    const PreparedRuleImport p = prepare(CatalogueKind::Cj, good);
    const int keyGroup = group(CatalogueKind::Key);
    // The second request puts a collection rule into a group of another kind, which the store
    // rejects. The first rule, already stored, is taken back.
    const RuleImportOutcome out = StoreRuleImports(*dm, {{p, g, false}, {p, keyGroup, false}});
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.error.contains(QStringLiteral("目标分组不存在")));
    EXPECT_EQ(count(QStringLiteral("rule_c")), 0);

    // A group made for an import without one goes back with the rest.
    const int groups = count(QStringLiteral("glist"));
    const PreparedRuleImport post = prepare(CatalogueKind::Post,
        QStringLiteral("# QX发布规则文本\r\n[name]\r\n") + EncodeRuleValue(QStringLiteral("发"))
            + QStringLiteral("\r\n[/name]"));
    ASSERT_TRUE(post.error.isEmpty());
    // With group 0 the store makes a group for the rule. A failure later in the batch removes that
    // group too, while the same request alone keeps it, adding exactly one group.
    EXPECT_FALSE(StoreRuleImports(*dm, {{post, 0, false}, {post, keyGroup, false}}).ok);
    EXPECT_EQ(count(QStringLiteral("glist")), groups);
    EXPECT_EQ(count(QStringLiteral("rule_post")), 0);
    const RuleImportOutcome alone = StoreRuleImports(*dm, {{post, 0, false}});
    ASSERT_TRUE(alone.ok);
    EXPECT_EQ(count(QStringLiteral("glist")), groups + 1);
}

TEST(RuleTextSplitting, MarkersStartTextsAndNothingElse)
{
    const QString cj = QStringLiteral("# QX采集规则文本\r\n[name]\r\nYQ==\r\n[/name]");
    // The marker is matched without regard to case: "qx" starts a text just like "QX".
    const QString post = QStringLiteral("# qx发布规则文本\r\n[name]\r\nYg==\r\n[/name]");
    const RuleTextSplit two = SplitRuleTexts(
        QStringLiteral("\r\n") + cj + QStringLiteral("\r\n\r\n") + post + QStringLiteral("\r\n"));
    ASSERT_TRUE(two.error.isEmpty()) << two.error.toStdString();
    ASSERT_EQ(two.pieces.size(), 2);
    EXPECT_EQ(two.pieces[0].kind, CatalogueKind::Cj);
    EXPECT_EQ(two.pieces[0].text, cj);
    EXPECT_EQ(two.pieces[1].kind, CatalogueKind::Post);
    EXPECT_EQ(two.pieces[1].number, 2);

    // Text with no marker at all gives no pieces and no error.
    EXPECT_TRUE(SplitRuleTexts(QStringLiteral("随便的文字")).pieces.isEmpty());
    EXPECT_TRUE(SplitRuleTexts(QStringLiteral("随便的文字")).error.isEmpty());
    // A marker inside a line, not at its start, refuses the whole file. The error gives the line
    // number, here 5.
    const RuleTextSplit inLine = SplitRuleTexts(cj + QStringLiteral("\r\n备注 QX中间规则文本"));
    EXPECT_EQ(inLine.error, QStringLiteral("标记“QX中间规则文本”不在规则文本的第一行（第5行）"));
    EXPECT_TRUE(inLine.pieces.isEmpty());
    // Text before the first marker is refused too.
    EXPECT_FALSE(SplitRuleTexts(QStringLiteral("前言\r\n") + cj).error.isEmpty());
    // A rule may be named after a marker: its name line is no marker line.
    const RuleTextSplit named = SplitRuleTexts(QStringLiteral(
        "# QX采集规则文本\r\n# 采集规则名称：QX中间规则文本\r\n#\r\n[name]\r\nYQ==\r\n[/name]"));
    EXPECT_TRUE(named.error.isEmpty()) << named.error.toStdString();
    EXPECT_EQ(named.pieces.size(), 1);
}

TEST_F(RuleTextTest, ImportWarnsAboutLocalListAddressesAndCookies)
{
    QVariantMap cols{{QStringLiteral("name"), QStringLiteral("本机")},
        {QStringLiteral("Urllist"),
            QStringLiteral("http://ok.invalid/\r\nfile:///etc/passwd\r\n/home/u/x.html")},
        {QStringLiteral("lgcookies"), QStringLiteral("sid=1")}};
    // The cookie warning needs the cookie in the text, and a default export leaves cookies out;
    // these options keep it.
    const PreparedRuleImport p = prepare(CatalogueKind::Cj,
        BuildRuleText(CatalogueKind::Cj, RuleColumns(*dm, CatalogueKind::Cj), cols, {true, {}}));
    ASSERT_TRUE(p.error.isEmpty());
    ASSERT_EQ(p.warnings.size(), 2);
    // One warning lists every local entry, joined with a full-width comma. The http entry is not a
    // local address.
    EXPECT_EQ(p.warnings[0],
        QStringLiteral("警告：规则“本机”的列表网址指向本机文件：file:///etc/passwd，/home/u/x.html"));
    EXPECT_TRUE(p.warnings[1].contains(QStringLiteral("Cookie")));
    cols.remove(QStringLiteral("lgcookies"));
    // A file of the program folder is a local address too.
    cols[QStringLiteral("Urllist")] = QStringLiteral("<%programdir%>qx.sdb");
    const PreparedRuleImport inFolder = prepare(
        CatalogueKind::Cj, BuildRuleText(CatalogueKind::Cj, RuleColumns(*dm, CatalogueKind::Cj), cols));
    EXPECT_EQ(inFolder.warnings,
        QStringList{QStringLiteral("警告：规则“本机”的列表网址指向本机文件：<%programdir%>qx.sdb")});
    // A remote address with a numbered range raises no warning.
    cols[QStringLiteral("Urllist")] = QStringLiteral("https://ok.invalid/<[1-9]>.html");
    EXPECT_TRUE(prepare(
        CatalogueKind::Cj, BuildRuleText(CatalogueKind::Cj, RuleColumns(*dm, CatalogueKind::Cj), cols))
                    .warnings.isEmpty());
}

TEST(RuleTextFiles, ByteOrderMarksChooseTheEncodingElseUtf8OrGb18030)
{
    const QString text = QStringLiteral("# QX采集规则文本 ") + kOutsideGbk;
    // Code pages 1200 and 1201 are UTF-16 little-endian and big-endian. The FF FE and FE FF marks
    // choose between them, and EF BB BF marks UTF-8.
    const QByteArray utf16le = QByteArray("\xFF\xFE") + TextToBytes(text, 1200);
    const QByteArray utf16be = QByteArray("\xFE\xFF") + TextToBytes(text, 1201);
    EXPECT_EQ(RuleTextFromFileBytes(QByteArray("\xEF\xBB\xBF") + text.toUtf8()), text);
    EXPECT_EQ(RuleTextFromFileBytes(utf16le), text);
    EXPECT_EQ(RuleTextFromFileBytes(utf16be), text);
    // Without a mark, valid UTF-8 is read as UTF-8.
    EXPECT_EQ(RuleTextFromFileBytes(text.toUtf8()), text);
    EXPECT_EQ(RuleTextFromFileBytes(RuleTextFileBytes(text)), text);
    const QString gbkOnly = QStringLiteral("# QX发布规则文本 中文");
    // Text that GBK can hold is written as code page 936 bytes, and reading those bytes back gives
    // the same text.
    EXPECT_EQ(RuleTextFileBytes(gbkOnly), TextToBytes(gbkOnly, 936));
    EXPECT_EQ(RuleTextFromFileBytes(TextToBytes(gbkOnly, 936)), gbkOnly);
}

TEST(ParamValueText, RowsTravelWithLineBreaksAndNamelessLinesAreDropped)
{
    const QList<ParamRow> rows{{QStringLiteral("cat"), QStringLiteral("新闻")},
        {QStringLiteral("body"), QStringLiteral("行一\r\n行二=等号")}, {QStringLiteral("empty"), QString()}};
    const QString text = ParamRowsToText(rows);
    // Each row becomes name=value, and rows are separated by a "<%~%>" line. A value may therefore
    // hold line breaks and '=' signs and still stay one row.
    EXPECT_EQ(text, QStringLiteral("cat=新闻\r\n<%~%>\r\nbody=行一\r\n行二=等号\r\n<%~%>\r\nempty="));
    EXPECT_EQ(ParamTextToRows(text), rows);
    // Only the first '=' separates name from value. Lines without '=' and lines with an empty name
    // are dropped, and a plain "\n" line end is accepted.
    EXPECT_EQ(ParamTextToRows(QStringLiteral("a=1\r\n没有等号\r\n=无名\r\nb=x=y\n")),
        (QList<ParamRow>{
            {QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("x=y")}}));
}

} // namespace
} // namespace qx
