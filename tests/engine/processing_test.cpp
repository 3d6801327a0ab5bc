/*
 * Checks the article processing steps one at a time: tidy groups, keyword and sensitive-word
 * lists, length rules, link correction, the title item, the other data items and the title
 * translation step. Each test builds a TRDataFile with makeArticle, whose level 0 is the list and
 * level 1 the article page, and items with makeItem. It then calls one processing function and
 * checks the return value, the changed fields and what was written to the panes. The info pane
 * serves as the work record, and the codeview_fx pane shows the order of steps. SetUp resets
 * process-wide state and seeds the random source, so every run sees the same choices.
 */
#include "engine/processing.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "text/random.h"

#include <gtest/gtest.h>

using namespace qx;

namespace {

// Reads everything written so far to one pane of the process-wide Panes(). Tests clear the panes
// first when only one call's output should be seen.
QString paneText(Pane pane)
{
    return Panes().text(pane);
}

// The work record holds `message` (nothing checked for "").
void expectMessage(const char* message)
{
    if (!*message)
        return;
    // A substring check, so the message may sit among other lines written by the same step.
    const QString pane = paneText(Pane::Info);
    EXPECT_TRUE(pane.contains(QString::fromUtf8(message))) << pane.toStdString();
}

TRParaItem makeItem(const QString& name, const QString& value = QString())
{
    TRParaItem item;
    item.title = name;
    item.value = value;
    item.pageindex = 1;
    return item;
}

// An article whose article page (level 1) is `page`, fetched from `address`.
TRDataFile makeArticle(const QString& page = QString(), const QString& address = QString())
{
    TRDataFile file;
    file.have = true;
    // Index 0 is the list level, which holds only its address; index 1 is the article page. No
    // other levels exist, so level 5 has no base address for link correction.
    file.Htmls = QStringList{QString(), page};
    file.HtmlsLink = QStringList{QStringLiteral("http://list.test/"), address};
    // title starts equal to listtitle, so a blank title rule that keeps the list title leaves
    // 列表标题.
    file.listtitle = QStringLiteral("列表标题");
    file.title = file.listtitle;
    // A default title length range of 0 to 200, wide enough for every title these tests build
    // unless a case sets its own.
    file.datapost.Len_t_s = 0;
    file.datapost.Len_t_l = 200;
    return file;
}

class ProcessingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fresh process-wide state for each test, and seed 7 so random choices repeat from run to
        // run.
        ResetProcessWideState();
        SeedRandom(7);
    }
};

// --- tidy groups ---

struct TidyCase {
    const char* name;
    // Everything between <@g@> and <@/g@>: rules separated by <%~%>, each with a find part and a
    // replacement part around <%=%>.
    const char* block; // the group's block; "" for no group
    const char* value;
    const char* expected;
};

TEST_F(ProcessingTest, TidyGroupMarkersAndOrder)
{
    // 'a' becomes b by the first rule and then c by the second, since each rule works on the
    // result of the one before. With <a><%itemdata1%></a>, each match binds its own inner text, so
    // two anchors give [x][y]. The lazy var in <b><%var%></b> removes each bold pair by itself,
    // keeping the k between them.
    const TidyCase cases[] = {
        {"plain replace, letter case ignored", "a<%=%>b", "aAa", "bbb"},
        {"rules apply in order on the result", "a<%=%>b<%~%>b<%=%>c", "a", "c"},
        {"piece without separator ignored", "junk<%~%>a<%=%>z", "a", "z"},
        {"empty find fills an empty value", "<%=%>filled", "", "filled"},
        {"empty find leaves a value alone", "<%=%>filled", "kept", "kept"},
        {"null marker leaves a value alone", "<%null%><%=%>x", "kept", "kept"},
        {"eq list that matches keeps the value", "<%eq!=a,b%><%=%>other", "b", "b"},
        {"eq list that misses replaces the value", "<%eq!=a,b%><%=%>other", "c", "other"},
        {"crlf marker matches a run of breaks", "x<%crlf%>y<%=%>x y", "x\r\n\n\ry", "x y"},
        {"blank marker matches blanks and ideographic spaces", "x<%blank%>y<%=%>xy", "x \t\u3000 y", "xy"},
        {"var marker is lazy", "<b><%var%></b><%=%>", "<b>1</b>k<b>2</b>", "k"},
        {"itemdata reused in the replacement", "<a><%itemdata1%></a><%=%>[<%itemdata1%>]", "<a>x</a><a>y</a>",
            "[x][y]"},
        {"br in the block is a line break", "a<%br%>b<%=%>c", "a\r\nb", "c"},
        {"real line break in the block", "a\r\nb<%=%>c<%br%>d", "a b", "c\r\nd"},
        {"leftover markers are removed", "x<%=%><%junk%>y", "x", "y"},
    };
    for (const TidyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString groups
            = QStringLiteral("<@g@>") + QString::fromUtf8(c.block) + QStringLiteral("<@/g@>");
        TRDataFile record = makeArticle();
        // The overload with a record and the one without must agree, since no case uses a list
        // reference.
        EXPECT_EQ(ApplyTidyGroup(groups, QString::fromUtf8(c.value), QStringLiteral("g"), record),
            QString::fromUtf8(c.expected));
        EXPECT_EQ(ApplyTidyGroup(groups, QString::fromUtf8(c.value), QStringLiteral("g")),
            QString::fromUtf8(c.expected));
    }
}

// Rule text is escaped before it becomes a pattern; only a random character
// range can still put a bare "(" or ")" into it. Such a rule empties the value.
TEST_F(ProcessingTest, TidyRuleThatIsNoValidPatternEmptiesTheValue)
{
    const QString groups = QStringLiteral("<@g@>a<%r='-/%><%=%>z<@/g@>");
    bool emptied = false;
    // Which characters the range gives depends on the seed. Over 40 seeds, at least one must
    // produce an invalid pattern and so an empty result.
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        SeedRandom(seed);
        const QString out = ApplyTidyGroup(groups, QStringLiteral("a(b"), QStringLiteral("g"));
        emptied = emptied || out.isEmpty();
    }
    EXPECT_TRUE(emptied);
}

TEST_F(ProcessingTest, TidyGroupNamesThatSelectNothingLeaveTheValue)
{
    // Only g has a rule. blank's block holds nothing but blanks and line breaks.
    const QString groups = QStringLiteral("<@g@>a<%=%>b<@/g@><@blank@>  \r\n <@/blank@>");
    // An empty name, blanks, an unknown name, a group without a rule and a regex character all
    // select nothing, so 'a' comes back unchanged instead of becoming b.
    for (const QString& name : {QString(), QStringLiteral("  "), QStringLiteral("missing"),
             QStringLiteral("blank"), QStringLiteral("(")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(ApplyTidyGroup(groups, QStringLiteral("a"), name), QStringLiteral("a"));
    }
}

TEST_F(ProcessingTest, OnlyTheRecordFormExpandsListReferences)
{
    const QString groups = QStringLiteral("<@g@>x<%=%>[<[标题]>]<@/g@>");
    TRDataFile record = makeArticle();
    EXPECT_EQ(ApplyTidyGroup(groups, QStringLiteral("x"), QStringLiteral("g"), record),
        QStringLiteral("[列表标题]"));
    // Without a record there is nothing to look up, so the reference becomes empty and only the
    // brackets remain.
    EXPECT_EQ(ApplyTidyGroup(groups, QStringLiteral("x"), QStringLiteral("g")), QStringLiteral("[]"));
}

// --- filters ---

TEST_F(ProcessingTest, KeywordAndSensitiveWordLists)
{
    struct Case {
        const char* name;
        const char* list;
        const char* value;
        bool keyword; // KeywordTest
        bool sensitive; // SensitiveWordTest
        const char* word;
    };
    // An empty or blank-only list passes KeywordTest and finds no sensitive word. Lines are
    // searched as written: ' ab' is not in 'xab' but is in 'x ab'. With the list zz, b, a and the
    // value 'a b', b is reported because it is listed before a, though a comes first in the value.
    // Only ASCII letters fold case.
    const Case cases[] = {
        {"empty list", "", "anything", true, false, ""},
        {"blank lines only", " \r\n\t\r\n", "anything", true, false, ""},
        {"found after a blank line", "\r\n  \r\nnews", "big news", true, true, "news"},
        {"ASCII letters fold", "NeWs", "big news", true, true, "NeWs"},
        {"other letters do not fold", "Ä", "ä", false, false, ""},
        {"untrimmed line searched as written", " ab", "xab", false, false, ""},
        {"untrimmed line found with its blank", " ab", "x ab", true, true, " ab"},
        {"first listed line is reported", "zz\nb\na", "a b", true, true, "b"},
        {"nothing found", "x\ny", "abc", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString list = QString::fromUtf8(c.list);
        const QString value = QString::fromUtf8(c.value);
        EXPECT_EQ(KeywordTest(list, value), c.keyword);
        QString word;
        EXPECT_EQ(SensitiveWordTest(list, value, &word), c.sensitive);
        EXPECT_EQ(word, QString::fromUtf8(c.word));
    }
}

// --- length rules ---

TEST_F(ProcessingTest, LengthRulesWithAndWithoutCut)
{
    struct Case {
        const char* name;
        QString value;
        int minLen;
        int maxLen;
        bool iscut;
        bool ok;
        QString after;
        const char* message;
    };
    const QString twoHundred(200, QChar(u'字'));
    // The check counts the trimmed length, so '  a  ' counts 1, below a minimum of 2. A blank
    // value gets its own message even with a minimum of 0. With iscut, a too-long value is cut to
    // maxLen (200 characters to 80) and passes. A too-short one still fails, with a message naming
    // only the lower limit. The value changes only through the cut.
    const Case cases[] = {
        {"inside the range", QStringLiteral("abcd"), 2, 5, false, true, QStringLiteral("abcd"), ""},
        {"at both limits", QStringLiteral("abcde"), 5, 5, false, true, QStringLiteral("abcde"), ""},
        {"too long without cut", QStringLiteral("abcdef"), 2, 5, false, false, QStringLiteral("abcdef"),
            "错误：标题的字数大于或小于发布设置"},
        {"too short counts the trimmed length", QStringLiteral("  a  "), 2, 5, false, false,
            QStringLiteral("  a  "), "错误：标题的字数大于或小于发布设置"},
        {"blank value", QStringLiteral("   "), 0, 5, false, false, QStringLiteral("   "), "错误：标题无内容"},
        {"too long with cut is cut", twoHundred, 1, 80, true, true, twoHundred.left(80), ""},
        {"too short with cut", QStringLiteral("a"), 2, 80, true, false, QStringLiteral("a"),
            "错误：标题的字数小于发布设置"},
        {"blank with cut", QString(), 0, 80, true, false, QString(), "错误：标题无内容"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so the empty-pane check sees only this call's output.
        ClearPanes(PaneGroup::All);
        QString value = c.value;
        EXPECT_EQ(CheckLengthRule(QStringLiteral("标题"), value, c.minLen, c.maxLen, c.iscut), c.ok);
        EXPECT_EQ(value, c.after);
        if (*c.message) {
            expectMessage(c.message);
        } else {
            EXPECT_TRUE(paneText(Pane::Info).isEmpty()) << paneText(Pane::Info).toStdString();
        }
    }
}

// --- link correction ---

TEST_F(ProcessingTest, LinkCorrectionInBothModes)
{
    TRDataFile file = makeArticle(QString(), QStringLiteral("http://site.test/dir/page.html"));
    // HTML mode corrects only these attributes; once they are cleared, the HTML is returned
    // unchanged.
    file.datacj.urlattr = QStringLiteral("href|src");
    // Links containing this text are left as they are, as keep.me/c.gif shows in list mode.
    file.datacj.ljxzlw = QStringLiteral("keep.me");

    // HTML mode: a.jpg resolves against the page's directory, and /b against the site root.
    EXPECT_EQ(CorrectLinks(file, QStringLiteral("<img src=\"a.jpg\"><a href=\"/b\">x</a>"), 1, false),
        QStringLiteral("<img src=\"http://site.test/dir/a.jpg\"><a href=\"http://site.test/b\">x</a>"));
    // List mode: each #-0-# piece is a link by itself, corrected the same way.
    EXPECT_EQ(CorrectLinks(file, QStringLiteral("a.jpg#-0-#/b.png#-0-#keep.me/c.gif"), 1, true),
        QStringLiteral("http://site.test/dir/a.jpg#-0-#http://site.test/b.png#-0-#keep.me/c.gif"));
    // No base address at that level: the list keeps its line breaks.
    EXPECT_EQ(
        CorrectLinks(file, QStringLiteral("a.jpg#-0-#b.jpg"), 5, true), QStringLiteral("a.jpg\r\nb.jpg"));
    file.datacj.urlattr.clear();
    EXPECT_EQ(
        CorrectLinks(file, QStringLiteral("<a href=\"x\">"), 1, false), QStringLiteral("<a href=\"x\">"));
}

// --- title item ---

TEST_F(ProcessingTest, TitleRunsDecodeTidyDecodeCorrectSpinInThatOrder)
{
    TRDataFile file = makeArticle(QStringLiteral("<h1>&#65;B&lt;a href=&quot;/p&quot;&gt;</h1>"),
        QStringLiteral("http://site.test/dir/"));
    TRParaItem title = makeItem(QStringLiteral("标题"));
    title.rule = QStringLiteral("<h1><%content%></h1>");
    title.isdecode = true;
    title.isfake = true;
    title.zlgroup = QStringLiteral("g");
    // Matches only after the first decode; its replacement is decoded by the second.
    file.datacj.zhengliitem = QStringLiteral("<@g@>AB<%=%>&#89;<@/g@>");
    file.datacj.urlattr = QStringLiteral("href");
    // Matches only the corrected link.
    file.datakey.synword = QStringLiteral("http://site.test/p=ok");
    file.userparas = {title};

    ASSERT_EQ(ProcessTitleItem(file), kItemAccepted) << paneText(Pane::Info).toStdString();
    EXPECT_EQ(file.title, QStringLiteral("Y<a href=\"ok\">"));
    // An accepted title also replaces listtitle.
    EXPECT_EQ(file.listtitle, file.title);
    const QString fx = paneText(Pane::codeview_fx);
    // The codeview_fx lines show the order: tidy, then correct, then spin.
    EXPECT_LT(fx.indexOf(QStringLiteral(">>标题数据项整理值：")),
        fx.indexOf(QStringLiteral(">>标题数据项修正值：")));
    EXPECT_LT(fx.indexOf(QStringLiteral(">>标题数据项修正值：")),
        fx.indexOf(QStringLiteral(">>标题数据项伪原创值：")));
}

TEST_F(ProcessingTest, TitleResults)
{
    struct Case {
        const char* name;
        const char* rule;
        const char* keywords;
        const char* sensitive;
        bool istrim;
        int cutlen;
        bool iscut;
        int minLen;
        int maxLen;
        int result;
        const char* title; // after success
        const char* message; // in the work record
    };
    // The page is '<t> one #-0-#  two </t>'. istrim trims each #-0-# piece and joins the pieces
    // without the separator, giving onetwo; cutlen 4 then gives onet. A blank rule keeps the list
    // title. A rule without a content marker becomes the title with its markers removed. A rule
    // that matches nothing is rejected as empty. A missing keyword gives kItemRejected and a
    // sensitive word gives kItemRejectedByFilter.
    const Case cases[] = {
        {"list title when the rule is blank", "  ", "", "", false, 0, false, 0, 200, kItemAccepted,
            "列表标题", "状态：沿用列表标题"},
        {"fixed rule without markers", "fixed<%x%>title", "", "", false, 0, false, 0, 200, kItemAccepted,
            "fixedtitle", "状态：更新文章标题"},
        {"no keyword gives 1", "<t><%content%></t>", "zzz", "", false, 0, false, 0, 200, kItemRejected, "",
            "状态：标题无关键词"},
        {"sensitive word gives 2", "<t><%content%></t>", "", "one", false, 0, false, 0, 200,
            kItemRejectedByFilter, "", "状态：标题有敏感词 “one”"},
        {"trim joins pieces and removes separators", "<t><%content%></t>", "", "", true, 0, false, 0, 200,
            kItemAccepted, "onetwo", ""},
        {"cut after separators removed", "<t><%content%></t>", "", "", true, 4, false, 0, 200, kItemAccepted,
            "onet", ""},
        {"too long without iscut", "<t><%content%></t>", "", "", true, 0, false, 0, 5, kItemRejected, "",
            "错误：标题字数大于或小于发布设置"},
        {"too long with iscut passes", "<t><%content%></t>", "", "", true, 0, true, 0, 5, kItemAccepted,
            "onetwo", ""},
        {"empty match", "<x><%content%></x>", "", "", false, 0, false, 0, 200, kItemRejected, "",
            "错误：标题无内容"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPanes(PaneGroup::All);
        TRDataFile file = makeArticle(QStringLiteral("<t> one #-0-#  two </t>"));
        TRParaItem title = makeItem(QStringLiteral("标题"));
        title.rule = QString::fromUtf8(c.rule);
        title.istrim = c.istrim;
        title.cutlen = c.cutlen;
        file.userparas = {title};
        file.datakey.key_title = QString::fromUtf8(c.keywords);
        file.datakey.mg_title = QString::fromUtf8(c.sensitive);
        file.datapost.iscut = c.iscut;
        file.datapost.Len_t_s = c.minLen;
        file.datapost.Len_t_l = c.maxLen;
        EXPECT_EQ(ProcessTitleItem(file), c.result);
        if (c.result == kItemAccepted) {
            EXPECT_EQ(file.title, QString::fromUtf8(c.title));
        }
        expectMessage(c.message);
    }
}

TEST_F(ProcessingTest, MissingTitleItemIsRejected)
{
    TRDataFile file = makeArticle();
    // Only a 正文 item, so ProcessTitleItem finds no 标题 item to process.
    file.userparas = {makeItem(QStringLiteral("正文"))};
    EXPECT_EQ(ProcessTitleItem(file), kItemRejected);
    EXPECT_TRUE(paneText(Pane::Info).contains(QStringLiteral("错误：缺少标题数据项")));
}

// --- data items ---

TEST_F(ProcessingTest, DataItemResults)
{
    struct Case {
        const char* name;
        QString body;
        bool isnonull;
        bool istrim;
        int cutlen;
        const char* keywords;
        const char* sensitive;
        int result;
        QString after;
        const char* message;
    };
    const Case cases[] = {
        {"pagination marks removed", QStringLiteral("a#-^-#b"), false, false, 0, "", "", kItemAccepted,
            QStringLiteral("ab"), "状态：数据项分析完成"},
        {"empty item that must not be empty", QString(), true, false, 0, "", "", kItemRejected, QString(),
            "错误：有不允许空值的数据项 [正文] 整理结果为空"},
        {"blank pieces trimmed away, then empty", QStringLiteral("  #-0-#\u3000"), true, true, 0, "", "",
            kItemRejected, QString(), "错误：有不允许空值的数据项 [正文] 整理结果为空"},
        {"trim of three pieces with a blank middle", QStringLiteral(" a #-0-#   #-0-#\u3000b "), false, true,
            0, "", "", kItemAccepted, QStringLiteral("a#-0-#b"), ""},
        {"cut to 10 of 30", QString(30, QChar(u'x')), false, false, 10, "", "", kItemAccepted,
            QString(10, QChar(u'x')), ""},
        {"body without keyword gives 2", QStringLiteral("plain text"), false, false, 0, "news", "",
            kItemRejectedByFilter, QString(), "状态：正文数据项无关键词"},
        {"body with a sensitive word gives 2", QStringLiteral("bad text"), false, false, 0, "", "BAD",
            kItemRejectedByFilter, QString(), "状态：正文数据项有敏感词 “BAD”"},
        {"filters run before the cut", QStringLiteral("0123456789 news"), false, false, 5, "news", "",
            kItemAccepted, QStringLiteral("01234"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPanes(PaneGroup::All);
        TRDataFile file = makeArticle();
        TRParaItem body = makeItem(QStringLiteral("正文"), c.body);
        body.isnonull = c.isnonull;
        body.istrim = c.istrim;
        body.cutlen = c.cutlen;
        // The title item comes first, so userparas[1] is the body in every case.
        file.userparas = {makeItem(QStringLiteral("标题"), QStringLiteral("t#-^-#")), body};
        file.datakey.key_content = QString::fromUtf8(c.keywords);
        file.datakey.mg_content = QString::fromUtf8(c.sensitive);
        EXPECT_EQ(ProcessDataItems(file), c.result);
        if (c.result == kItemAccepted) {
            EXPECT_EQ(file.userparas[1].value, c.after);
            EXPECT_EQ(file.userparas[0].value, QStringLiteral("t"));
        }
        expectMessage(c.message);
    }
}

TEST_F(ProcessingTest, DataItemsCorrectLinksAndStoreThumbnailAndAddress)
{
    TRDataFile file = makeArticle(QString(), QStringLiteral("http://site.test/a/page.html"));
    // Only src is corrected in HTML, which covers the body's img.
    file.datacj.urlattr = QStringLiteral("src");
    TRParaItem thumb = makeItem(QStringLiteral("缩略图"), QStringLiteral("t.jpg"));
    thumb.isurl = true;
    TRParaItem link = makeItem(QStringLiteral("文章网址"), QStringLiteral("/x.html"));
    link.isurl = true;
    TRParaItem files = makeItem(QStringLiteral("图片"), QStringLiteral("1.png#-0-#2.png"));
    files.isurl = true;
    TRParaItem body = makeItem(QStringLiteral("正文"), QStringLiteral("<img src=\"i.png\">"));
    file.userparas = {thumb, link, files, body};

    ASSERT_EQ(ProcessDataItems(file), kItemAccepted);
    // The thumbnail and address items are corrected against the article address and copied to
    // litpic and link. The image list is corrected piece by piece.
    EXPECT_EQ(file.litpic, QStringLiteral("http://site.test/a/t.jpg"));
    EXPECT_EQ(file.link, QStringLiteral("http://site.test/x.html"));
    EXPECT_EQ(
        file.userparas[2].value, QStringLiteral("http://site.test/a/1.png#-0-#http://site.test/a/2.png"));
    EXPECT_EQ(file.userparas[3].value, QStringLiteral("<img src=\"http://site.test/a/i.png\">"));
}

TEST_F(ProcessingTest, DataItemsStopOnRequest)
{
    TRDataFile file = makeArticle();
    file.userparas = {makeItem(QStringLiteral("正文"), QStringLiteral("x"))};
    // StopRequest returns a reference to the process-wide stop flag. Set before the call, it makes
    // ProcessDataItems reject even a valid item. It is reset afterwards so later code does not see
    // it.
    StopRequest() = true;
    EXPECT_EQ(ProcessDataItems(file), kItemRejected);
    StopRequest() = false;
}

TEST_F(ProcessingTest, FiveMegabyteBodyGoesThroughThePipeline)
{
    // Built from blocks of one link paragraph and 200 text paragraphs until it reaches 5 * 1024 *
    // 1024 characters. This makes the link, tidy, spin and trim steps run on a body far over the
    // 100,000-character chunk size.
    QString big;
    big.reserve(5 * 1024 * 1024);
    const QString paragraph = QStringLiteral("<p>Alpha beta gamma delta epsilon zeta eta theta.</p>\r\n");
    while (big.size() < 5 * 1024 * 1024) {
        big += QStringLiteral("<p><a href=\"/l\">link</a></p>\r\n");
        for (int i = 0; i < 200; ++i)
            big += paragraph;
    }
    TRDataFile file = makeArticle(QString(), QStringLiteral("http://site.test/"));
    file.datacj.urlattr = QStringLiteral("href");
    file.datacj.zhengliitem = QStringLiteral("<@g@>gamma<%=%>delta<@/g@>");
    file.datakey.synword = QStringLiteral("beta=BETA");
    TRParaItem body = makeItem(QStringLiteral("正文"), big);
    body.zlgroup = QStringLiteral("g");
    body.isfake = true;
    body.istrim = true;
    file.userparas = {body};
    // Every step runs: gamma is tidied to delta, the href is corrected, beta is spun to BETA and
    // the pieces are trimmed.
    ASSERT_EQ(ProcessDataItems(file), kItemAccepted);
    const QString& out = file.userparas[0].value;
    EXPECT_FALSE(out.contains(QStringLiteral("gamma")));
    // Only a word across a boundary of the 100,000-character chunks is left.
    for (qsizetype at = out.indexOf(QStringLiteral("beta")); at >= 0;
         at = out.indexOf(QStringLiteral("beta"), at + 1))
        EXPECT_NE(at / 100000, (at + 3) / 100000) << at;
    // The first block shows every step applied together.
    EXPECT_TRUE(out.startsWith(
        QStringLiteral("<p><a href=\"http://site.test/l\">link</a></p>\r\n<p>Alpha BETA delta")))
        << out.left(100).toStdString();
}

// --- title translation step (local platform; the services are in translation_test) ---

TEST_F(ProcessingTest, TitleTranslationStepLengthRules)
{
    struct Case {
        const char* name;
        const char* title;
        const char* paras;
        bool iscut;
        int minLen;
        int maxLen;
        bool ok;
        const char* message;
    };
    // TransParas lists the items to translate: ',标题,' names the title and ',内容,' does not. A
    // listed title is checked after translation, failing when over 3 characters without iscut and
    // passing with it. An unlisted title skips the check unless iscut is set, so 'ab' with iscut
    // still fails a minimum of 3. A blank title fails with its own message.
    const Case cases[] = {
        {"not listed: no translation, no check", "abcdef", ",内容,", false, 0, 3, true, ""},
        {"listed and too long", "abcdef", ",标题,", false, 0, 3, false,
            "错误：翻译后的标题字数大于或小于发布设置"},
        {"listed, too long, iscut", "abcdef", ",标题,", true, 0, 3, true, ""},
        {"iscut and too short", "ab", ",内容,", true, 3, 10, false, "错误：标题字数小于发布设置"},
        {"blank title never passes", "", ",内容,", true, 0, 10, false, "错误：标题无内容"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPanes(PaneGroup::All);
        TRDataFile file = makeArticle();
        file.title = QString::fromUtf8(c.title);
        file.datapost.ptitle = QStringLiteral("标题");
        file.datapost.TransParas = QString::fromUtf8(c.paras);
        file.datapost.TransLang_s = QStringLiteral("zh-CN");
        file.datapost.TransLang_d = QStringLiteral("zh-TW");
        file.datapost.transmod = 3;
        file.datapost.iscut = c.iscut;
        file.datapost.Len_t_s = c.minLen;
        file.datapost.Len_t_l = c.maxLen;
        EXPECT_EQ(TranslateTitleAndCheck(file), c.ok);
        // errflag is stored as 0 on success, and every failing case here expects code 3.
        EXPECT_EQ(StoredCode(file.errflag), c.ok ? 0 : 3);
        expectMessage(c.message);
    }
}

} // namespace
