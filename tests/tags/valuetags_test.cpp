/*
 * Tests the value helpers used when tidying scraped fields: random markers, list filters,
 * empty-value fills, replacement at random positions, references to record fields, and
 * ApplyTidyRule, which picks among them by the rule's find text. Random results are checked by
 * seeding with SeedRandom and collecting the set of outcomes over many draws. TidyRuleTest fixes
 * the clock so time markers give a known year.
 */
#include "tags/valuetags.h"

#include "support/testutil.h"
#include "tags/rulepatterns.h"
#include "tags/tidyrules.h"
#include "text/clock.h"
#include "text/random.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

namespace qx {
namespace {

// Draws `f` often enough that every allowed outcome shows up, checking each.
template <typename F> QSet<QString> outcomes(F f, int draws = 2000)
{
    // A fixed seed keeps the set of outcomes the same from run to run. Two thousand draws far
    // exceed the few outcomes any case allows.
    SeedRandom(12345);
    QSet<QString> seen;
    for (int i = 0; i < draws; ++i)
        seen.insert(f());
    return seen;
}

// A set makes the comparison ignore order and repeats.
QSet<QString> setOf(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

// A reversed range such as "5-1" still gives 1 to 5. List items keep their spaces (" b"). Three
// dash pieces, or ends longer than one letter and not numbers, are taken as literal text. Single
// letters form a range, so "z-a" gives a to z. A range piece inside a list is expanded next to the
// plain items.
TEST(ExpandRandomMarkers, RangesChoicesAndInvalidRanges)
{
    EXPECT_EQ(outcomes([] { return ExpandRandomMarkers(S(u"<%r=5-1%>")); }),
        setOf({S(u"1"), S(u"2"), S(u"3"), S(u"4"), S(u"5")}));
    EXPECT_EQ(
        outcomes([] { return ExpandRandomMarkers(S(u"x<%R= a, b%>y")); }), setOf({S(u"xay"), S(u"x by")}));
    EXPECT_EQ(outcomes([] { return ExpandRandomMarkers(S(u"<%r=abc,9527,中国%>")); }),
        setOf({S(u"abc"), S(u"9527"), S(u"中国")}));
    EXPECT_EQ(outcomes([] { return ExpandRandomMarkers(S(u"<%r=x-y-z%>")); }), setOf({S(u"x-y-z")}));
    EXPECT_EQ(outcomes([] { return ExpandRandomMarkers(S(u"<%r=ab-cd%>")); }), setOf({S(u"ab-cd")}));
    EXPECT_EQ(ExpandRandomMarkers(S(u"open <%r=1-3")), S(u"open <%r=1-3"));

    QSet<QString> letters;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        letters.insert(QString(QChar(c)));
    EXPECT_EQ(outcomes([] { return ExpandRandomMarkers(S(u"<%r=z-a%>")); }), letters);

    QSet<QString> mixed = outcomes([] { return ExpandRandomMarkers(S(u"<%r=1-3,中国%>")); });
    EXPECT_EQ(mixed, setOf({S(u"1"), S(u"2"), S(u"3"), S(u"中国")})) << "a piece first, then its range";
}

// Each of the two identical markers draws on its own, so all nine pairs appear.
TEST(ExpandRandomMarkers, IdenticalMarkersDrawSeparately)
{
    const QSet<QString> pairs = outcomes([] { return ExpandRandomMarkers(S(u"<%r=1-3%><%r=1-3%>")); });
    EXPECT_EQ(pairs.size(), 9);
    for (const QString& p : pairs) {
        ASSERT_EQ(p.size(), 2);
        EXPECT_TRUE(p[0] >= u'1' && p[0] <= u'3' && p[1] >= u'1' && p[1] <= u'3') << p.toStdString();
    }
}

// A value is kept when it equals an item exactly, with case counted, or lies numerically inside a
// range: 2.5 is in 1-10 but 0.5 is not. Otherwise the replacement is returned.
TEST(KeepIfListed, ListItemsRangesAndExactText)
{
    const QString find = S(u"<%eq!=1-10,abc%>");
    for (const char16_t* kept : {u"7", u"1", u"10", u"2.5", u"abc"}) {
        SCOPED_TRACE(S(kept).toStdString());
        EXPECT_EQ(KeepIfListed(S(kept), find, S(u"R")), S(kept));
    }
    for (const char16_t* replaced : {u"11", u"ABC", u"ab", u"0.5"}) {
        SCOPED_TRACE(S(replaced).toStdString());
        EXPECT_EQ(KeepIfListed(S(replaced), find, S(u"R")), S(u"R"));
    }
    EXPECT_EQ(KeepIfListed(S(u"m"), S(u"<%eq!=z-a%>"), S(u"R")), S(u"m"));
    EXPECT_EQ(KeepIfListed(S(u"mm"), S(u"<%eq!=a-z%>"), S(u"R")), S(u"R"));
    EXPECT_EQ(KeepIfListed(S(u"5"), S(u"<%eq!=1-3-9%>"), S(u"R")), S(u"R")) << "three pieces never match";
    EXPECT_EQ(KeepIfListed(S(u" b"), S(u"<%eq!=a, b%>"), S(u"R")), S(u" b")) << "items are not trimmed";
    EXPECT_EQ(KeepIfListed(S(u"x"), S(u"<%eq!= %>"), S(u"R")), S(u"x")) << "an empty list keeps the value";
    EXPECT_EQ(KeepIfListed(S(u"x"), S(u"no marker"), S(u"R")), S(u"x"));
}

// Only a lower-case "<%null%>" or "<%var%>" find returns the replacement as is. A find that is a
// lone itemdata marker returns the replacement with its itemdata markers stripped, ignoring case,
// but only when the replacement holds that same marker. Any other find gives an empty string.
TEST(FillEmptyValue, OnlyNullVarAndLoneItemdata)
{
    struct Case {
        const char16_t* find;
        const char16_t* replacement;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"<%null%>", u"无", u"无"},
        {u"<%var%>", u"无", u"无"},
        {u"<%NULL%>", u"无", u""},
        {u"<%null%>", u"", u""},
        {u"<%itemdata2%>", u"a<%ITEMDATA2%>b<%itemdata1%>", u"ab"},
        {u"<%itemdata2%>", u"a<%itemdata1%>", u""},
        {u"x<%itemdata2%>", u"a<%itemdata2%>", u""},
        {u"abc", u"R", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.find).toStdString());
        EXPECT_EQ(FillEmptyValue(S(c.find), S(c.replacement)), S(c.expected));
    }
}

TEST(ReplaceAtRandom, ReplaceAllWithGroupsAndLiteralDollar)
{
    QString find = PrepareRulePattern(S(u"<%itemdata2%>-<%itemdata1%>"));
    QString replacement = S(u"<%itemdata1%>/<%itemdata2%> costs $5 \\n");
    ConvertItemdataReplace(find, replacement);
    // "$5" comes out literal because ConvertItemdataReplace wrote it as "#$#5", and "\n" stays a
    // backslash and an n.
    EXPECT_EQ(ReplaceAtRandom(S(u"a-b"), AnchorLazyEnds(find), replacement), S(u"b/a costs $5 \\n"));
    EXPECT_EQ(ReplaceAtRandom(S(u"xAx"), S(u"a"), S(u"-")), S(u"x-x"));
    EXPECT_EQ(ReplaceAtRandom(S(u"value"), S(u"(broken"), S(u"-")), QString()) << "replace-all empties";
}

// "<%p=n%>" replaces n matches picked at random, capped at the match count, so 9 gives all 6. A
// non-numeric n counts as 1. A range picks a count inside it, in either order. A range with an
// invalid upper end uses the lower end, and three pieces fall back to 1.
TEST(ReplaceAtRandom, CountsFromThePositionMarker)
{
    const QString value = S(u"a a a a a a");
    auto replacedCount = [](const QString& s) { return s.count(u'B'); };
    struct Case {
        const char16_t* find;
        QSet<int> counts;
    };
    const Case cases[] = {
        {u"<%p=2%>a", {2}},
        {u"<%p= 3 %>a", {3}},
        {u"<%p=x%>a", {1}},
        {u"<%p=9%>a", {6}},
        {u"<%p=2-4%>a", {2, 3, 4}},
        {u"<%p=4-2%>a", {2, 3, 4}},
        {u"<%p=3-x%>a", {3}},
        {u"<%p=1-2-3%>a", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.find).toStdString());
        QSet<int> counts;
        SeedRandom(7);
        for (int i = 0; i < 300; ++i)
            counts.insert(replacedCount(ReplaceAtRandom(value, S(c.find), S(u"B"))));
        EXPECT_EQ(counts, c.counts);
    }
    EXPECT_EQ(ReplaceAtRandom(value, S(u"<%p=x-3%>a"), S(u"B")), value) << "n = 0 keeps the value";
    EXPECT_EQ(ReplaceAtRandom(value, S(u"<%p=2%>(a"), S(u"B")), value) << "random forms keep on bad pattern";
}

// Any single match position can be the one replaced.
TEST(ReplaceAtRandom, EveryMatchCanBeChosen)
{
    const QSet<QString> seen = outcomes([] { return ReplaceAtRandom(S(u"aaaa"), S(u"<%p=1%>a"), S(u"b")); });
    EXPECT_EQ(seen, setOf({S(u"baaa"), S(u"abaa"), S(u"aaba"), S(u"aaab")}));
}

// With nothing after the position marker, the replacement is inserted into gaps. The test builds
// every pair of allowed gaps to show that no insertion lands inside a tag or between the digits.
TEST(ReplaceAtRandom, InsertionsNeverLandInsideTagsOrNumbers)
{
    const QSet<QString> seen
        = outcomes([] { return ReplaceAtRandom(S(u"<p>12345</p>"), S(u"<%p=2%>"), S(u"X")); });
    // Allowed gaps: the start, after <p>, before </p>, the end (gaps may repeat).
    const QStringList gaps = {S(u""), S(u"<p>"), S(u"<p>12345"), S(u"<p>12345</p>")};
    QSet<QString> allowed;
    for (qsizetype i = 0; i < gaps.size(); ++i) {
        for (qsizetype j = i; j < gaps.size(); ++j) {
            QString s = S(u"<p>12345</p>");
            s.insert(gaps[j].size(), u'X');
            s.insert(gaps[i].size(), u'X');
            allowed.insert(s);
        }
    }
    EXPECT_EQ(seen, allowed);
}

TEST(ReplaceAtRandom, InsertionKeepsLinksWholeAndExpandsEachCopy)
{
    const QString value = S(u"ab<a href='x'>c d</a>e");
    SeedRandom(3);
    QSet<QString> inserts;
    for (int i = 0; i < 400; ++i) {
        // Each of the three copies expands its own "<%r=...%>", and "$1#$#" comes out as a single
        // "$", which is what the stripping pattern below removes.
        const QString out = ReplaceAtRandom(value, S(u"<%p=3%>"), S(u"[<%r=1-9%>$1#$#]"));
        QString stripped = out;
        stripped.remove(QRegularExpression(QStringLiteral("\\[\\d\\$\\]")));
        // After the inserts are removed, the value must be unchanged, so the link markup stayed
        // whole.
        ASSERT_EQ(stripped, value) << out.toStdString();
        EXPECT_EQ(out.count(u'['), 3);
        for (const QRegularExpressionMatch& m :
            QRegularExpression(QStringLiteral("\\[(\\d)")).globalMatch(out))
            inserts.insert(m.captured(1));
    }
    EXPECT_EQ(inserts.size(), 9) << "each insertion draws its own random value";
    EXPECT_EQ(ReplaceAtRandom(S(u"<b></b>"), S(u"<%p=2%>"), S(u"X")), S(u"<b></b>"))
        << "no visible character, no insertion";
}

TEST(ReplaceAtRandom, ReplacementHoldingPlaceholderTextStaysAsWritten)
{
    SeedRandom(1);
    for (int i = 0; i < 50; ++i) {
        // The replacement "<1>" must appear once, exactly as written, with the rest of the value
        // untouched.
        const QString out = ReplaceAtRandom(S(u"x<i>y"), S(u"<%p=1%>"), S(u"<1>"));
        QString back = out;
        back.remove(back.indexOf(S(u"<1>")), 3);
        EXPECT_EQ(back, S(u"x<i>y")) << out.toStdString();
    }
}

// The record has fixed list fields, named blocks 1 and 3 only, and three user items. One item has
// a blank title and can never be referred to. One has a padded title and two pages split by
// "#-0-#". The "Body" item has text before "#-^-#" that page indexing skips.
TRDataFile sampleRecord()
{
    TRDataFile r;
    r.listlink = S(u"http://h/list.html");
    r.link = S(u"http://h/a/1.html");
    r.listtitle = S(u"列表标题");
    r.litpic = S(u"http://h/1.jpg");
    r.listparas = S(u"<@附加信息1@>one<@/附加信息1@>\r\n<@附加信息3@>three<@/附加信息3@>");
    TRParaItem a;
    a.title = S(u" 附件 ");
    a.value = S(u"a#-0-#b");
    TRParaItem b;
    b.title = S(u"Body");
    b.value = S(u"x#-^-#p1#-0-#p2");
    TRParaItem empty;
    empty.title = S(u"  ");
    empty.value = S(u"never");
    r.userparas = {empty, a, b};
    return r;
}

// Titles are trimmed and matched ignoring case. The page index picks a part split by "#-0-#", and
// an index past the last part gives empty. An unknown name is left as written.
TEST(ExpandDataReferences, PageIndexPicksAmongSeparators)
{
    const TRDataFile r = sampleRecord();
    struct Case {
        const char16_t* text;
        int page;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"[<[附件]>]", 0, u"[a]"},
        {u"[<[附件]>]", 1, u"[b]"},
        {u"[<[附件]>]", 2, u"[]"},
        {u"<[body]>|<[BODY]>", 0, u"p1|p1"},
        {u"<[Body]>", 1, u"p2"},
        {u"<[missing]> <[附件]>", 0, u"<[missing]> a"},
        {u"no reference", 0, u"no reference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.text).toStdString());
        EXPECT_EQ(ExpandDataReferences(r, S(c.text), c.page), S(c.expected));
    }
}

// The "zl" kind fills the fixed fields and the named blocks, with the missing block 2 becoming
// empty. The "para" kind inserts the user items' raw values, separators included. Any other kind
// leaves the text alone.
TEST(ExpandListReferences, FixedFieldsAndItemValues)
{
    const TRDataFile r = sampleRecord();
    QString text
        = S(u"<[列表网址]> <[文章网址]> <[标题]> <[缩略图]> <[附加信息1]>/<[附加信息2]>/<[附加信息3]>");
    ExpandListReferences(r, text, S(u"zl"));
    EXPECT_EQ(text, S(u"http://h/list.html http://h/a/1.html 列表标题 http://h/1.jpg one//three"));

    text = S(u"<[附件]>|<[body]>");
    ExpandListReferences(r, text, S(u"para"));
    EXPECT_EQ(text, S(u"a#-0-#b|x#-^-#p1#-0-#p2"));

    text = S(u"<[附件]>");
    ExpandListReferences(r, text, S(u"other"));
    EXPECT_EQ(text, S(u"<[附件]>"));
    EXPECT_EQ(RemoveSeparators(S(u"x#-^-#p1#-0-#p2")), S(u"xp1p2"));
}

TEST(ExpandListReferences, ValuesAreNeverExpandedAgain)
{
    // A filled-in value that itself holds a reference is left literal, while the real reference
    // later in the text is still filled.
    TRDataFile r = sampleRecord();
    r.listtitle = S(u"<[缩略图]>");
    r.userparas[1].value = S(u"<[Body]>");
    QString text = S(u"<[标题]> <[缩略图]>");
    ExpandListReferences(r, text, S(u"zl"));
    EXPECT_EQ(text, S(u"<[缩略图]> http://h/1.jpg"));
    text = S(u"<[附件]>|<[body]>");
    ExpandListReferences(r, text, S(u"para"));
    EXPECT_EQ(text, S(u"<[Body]>|x#-^-#p1#-0-#p2"));
    EXPECT_EQ(ExpandDataReferences(r, S(u"<[附件]>/<[body]>"), 0), S(u"<[Body]>/p1"));
}

class TidyRuleTest : public ::testing::Test {
protected:
    // Fixes the clock so "<[time=yyyy]>" gives 2024. TearDown restores the clock so other tests
    // see the real time.
    void SetUp() override { SetClock(QDateTime(QDate(2024, 2, 3), QTime(10, 0))); }
    void TearDown() override { ResetClock(); }
    TRDataFile record = sampleRecord();
};

TEST_F(TidyRuleTest, RulesAppliedByKind)
{
    struct Case {
        const char16_t* value;
        const char16_t* find;
        const char16_t* replacement;
        const char16_t* expected;
    };
    // An empty find fills only an empty value, here from a reference. An eq filter's replacement
    // loses unknown markers ("R<%x%>" gives "R"). A plain find is literal ("a.b" misses "a_b").
    // "<%crlf%>" takes a run of line breaks, and "<%blank%>" takes spaces, tabs and U+3000. "(" is
    // literal.
    const Case cases[] = {
        {u"", u"<%null%>", u"无", u"无"},
        {u"有", u"<%null%>", u"无", u"有"},
        {u"", u"", u"<[标题]>", u"列表标题"},
        {u"有", u"", u"无", u"有"},
        {u"5", u"<%eq!=1-10%>", u"R", u"5"},
        {u"50", u"<%eq!=1-10%>", u"R<%x%>", u"R"},
        {u"a.b a_b", u"a.b", u"[<[time=yyyy]>]", u"[2024] a_b"},
        {u"x\r\n\r\ny", u"<%crlf%>", u"|", u"x|y"},
        {u"x \t\u3000y", u"x<%blank%>y", u"-", u"-"},
        {u"<p>title: 列表标题!</p>", u"<[标题]>", u"T", u"<p>title: T!</p>"},
        {u"price 12 USD", u"price <%itemdata%> <%itemdata2%>", u"<%itemdata2%> $<%itemdata1%>", u"USD $12"},
        {u"<b>keep</b> drop", u"<%var%></b>", u"", u" drop"},
        {u"a(b", u"(", u"x", u"axb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.find).toStdString() + " on " + S(c.value).toStdString());
        EXPECT_EQ(ApplyTidyRule(S(c.value), S(c.find), S(c.replacement), &record), S(c.expected));
    }
}

// The list title inserted for "<[标题]>" is escaped, so any markers or regex syntax inside it match
// only that exact text.
TEST_F(TidyRuleTest, ListValuesInAFindAreLiteralText)
{
    struct Case {
        const char16_t* title;
        const char16_t* value;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"a<%var%>b", u"aXb|a<%var%>b", u"aXb|Z"},
        {u"<%r=x,y%>", u"x|y|<%r=x,y%>", u"x|y|Z"},
        {u"(<%itemdata1%>)", u"(1)|(<%itemdata1%>)", u"(1)|Z"},
        {u"<%crlf%>", u"a\r\nb|<%crlf%>", u"a\r\nb|Z"},
        {u"a.b", u"axb|a.b", u"axb|Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.title).toStdString());
        record.listtitle = S(c.title);
        EXPECT_EQ(ApplyTidyRule(S(c.value), S(u"<[标题]>"), S(u"Z"), &record), S(c.expected));
    }
    // The rule's own markers around a reference keep their meaning.
    record.listtitle = S(u"标题");
    EXPECT_EQ(
        ApplyTidyRule(S(u"<b>标题</b> 标题"), S(u"<%var%><[标题]></b>"), S(u"T"), &record), S(u"T 标题"));
}

} // namespace
} // namespace qx
