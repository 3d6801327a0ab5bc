/*
 * Tests the helpers that turn scraping rules written with "<%...%>", "<[...]>" and "<@...@>"
 * markers into regular expressions and run them against page text. The preparation step escapes
 * the rule and turns its markers into groups or lazy runs; the matchers then compile and apply
 * that text, and many tests chain both steps the way a caller does. Other tests cover named-block
 * readers, marker checks and marker building. The hostile-input tests feed rules that backtrack
 * without end, and huge pages. They expect an empty result, never a partial one.
 */
#include "support/testutil.h"
#include "tags/rulepatterns.h"
#include "tags/valuetags.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

// One input/expected pair, shared by the table-driven tests below.
struct TextCase {
    const char16_t* input;
    const char16_t* expected;
};

TEST(EscapeRuleText, EscapesTheFourteenSpecialsOnly)
{
    const TextCase cases[] = {
        {u"a.b", u"a\\.b"},
        {u"\\[]^$.|?*+(){}", u"\\\\\\[\\]\\^\\$\\.\\|\\?\\*\\+\\(\\)\\{\\}"},
        {u"<%content%> <[title]> = ! - # @ / ' \"", u"<%content%> <\\[title\\]> = ! - # @ / ' \""},
        {u"\\d", u"\\\\d"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        // Tags any failure with the row's input so the failing table entry can be told apart.
        SCOPED_TRACE(S(c.input).toStdString());
        EXPECT_EQ(EscapeRuleText(S(c.input)), S(c.expected));
    }
}

TEST(EscapeRuleText, WildcardsBecomeGroupsAndDoubledOnesLiterals)
{
    const TextCase cases[] = {
        {u"*.jpg", u"(.*)\\.jpg"},
        {u"a?c", u"a(.)c"},
        {u"a**b", u"a\\*b"},
        {u"a??b", u"a\\?b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.input).toStdString());
        EXPECT_EQ(EscapeRuleText(S(c.input), true), S(c.expected));
    }
    // IsPatternMatch ignores case by default, so "^(.*)\.jpg$" accepts "photo.JPG".
    EXPECT_TRUE(IsPatternMatch(u'^' + EscapeRuleText(S(u"*.jpg"), true) + u'$', S(u"photo.JPG")));
    EXPECT_FALSE(IsPatternMatch(u'^' + EscapeRuleText(S(u"a**b"), true) + u'$', S(u"axb")));
    EXPECT_TRUE(IsPatternMatch(u'^' + EscapeRuleText(S(u"a**b"), true) + u'$', S(u"a*b")));
}

// A run of line-break characters (CR, LF, form feed, vertical tab) becomes one "\s+", so
// "\r\n\r\n" yields a single "\s+". A space or a tab is left as written.
TEST(PrepareRulePattern, LineBreakRunsMatchAnyWhitespace)
{
    EXPECT_EQ(PrepareRulePattern(S(u"<td>\r\n\r\n<%content%>")), S(u"<td>\\s+<%content%>"));
    EXPECT_EQ(PrepareRulePattern(S(u"a\fb\vc \td")), S(u"a\\s+b\\s+c \td"));
    const QString pattern = MakeContentPattern(S(u"<td>\r\n<%content%></td>"));
    // Because "\s+" needs at least one whitespace character, a mix of spaces, a tab and a newline
    // satisfies it, but "<td>x" with nothing between them does not.
    EXPECT_EQ(MatchFirstGroup(pattern, S(u"<td> \t\n  x</td>")), S(u"x"));
    EXPECT_EQ(MatchFirstGroup(pattern, S(u"<td>x</td>")), QString())
        << "a line break needs at least one blank";
}

// Block names are compared ignoring case but as literal text. "a.b" finds "<@A.b@>...<@/a.B@>" but
// not "<@axb@>", so the dot is no wildcard. ReadBlockName gives the first block's name. A missing
// name or a block with no closing tag gives an empty string.
TEST(NamedBlocks, ReadNameAndBlockIgnoringCase)
{
    const QString text = S(u"<@附加信息1@>one\r\ntwo<@/附加信息1@><@A.b@>dot<@/a.B@>");
    EXPECT_EQ(ReadBlockName(text), S(u"附加信息1"));
    EXPECT_EQ(ReadNamedBlock(S(u"附加信息1"), text), S(u"one\r\ntwo"));
    EXPECT_EQ(ReadNamedBlock(S(u"a.b"), text), S(u"dot"));
    EXPECT_EQ(ReadNamedBlock(S(u"axb"), S(u"<@axb@>x<@/axb@>")), S(u"x"));
    EXPECT_EQ(ReadNamedBlock(S(u"a.b"), S(u"<@axb@>x<@/axb@>")), QString()) << "the name is literal text";
    EXPECT_EQ(ReadNamedBlock(S(u"missing"), text), QString());
    EXPECT_EQ(ReadNamedBlock(S(u"x"), S(u"<@x@>unterminated")), QString());
    EXPECT_EQ(ReadBlockName(S(u"no blocks")), QString());
}

// Blocks may be separated by line breaks only. A space between two blocks stops the split after
// the first block. Names are trimmed, a block with an empty name adds nothing, and content keeps
// its inner line breaks, such as "1\r\n".
TEST(NamedBlocks, SplitHandlesLineBreaksBetweenBlocks)
{
    struct Case {
        const char16_t* text;
        QStringList names;
        QStringList contents;
    };
    const Case cases[] = {
        {u"<@a@>1<@/a@><@b@>2<@/b@>", {S(u"a"), S(u"b")}, {S(u"1"), S(u"2")}},
        {u"<@a@>1\r\n<@/a@>\r\n\r\n<@b@>x=y<@/b@>\n<@c@><@/c@>", {S(u"a"), S(u"b"), S(u"c")},
            {S(u"1\r\n"), S(u"x=y"), S(u"")}},
        {u"<@a@>1<@/a@> <@b@>2<@/b@>", {S(u"a")}, {S(u"1")}},
        {u"<@ 整理 @>v<@/ 整理 @>", {S(u"整理")}, {S(u"v")}},
        {u"<@@>v<@/@>", {}, {}},
        {u"plain text", {}, {}},
        {u"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.text).toStdString());
        // Pre-filled so the test shows that both lists are cleared rather than appended to.
        QStringList names{S(u"stale")};
        QStringList contents{S(u"stale")};
        SplitNamedBlocks(S(c.text), names, contents);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(contents, c.contents);
    }
}

TEST(NamedBlocks, TidyBodyWithSeparatorIsReadWholeByName)
{
    // A tidy group's body itself holds "<%~%>" separators; the reader by name
    // must still return it whole.
    const QString text = S(u"<@g@><%~%>a<%=%>b<%~%>c<%=%>d<@/g@>");
    EXPECT_EQ(ReadNamedBlock(S(u"g"), text), S(u"<%~%>a<%=%>b<%~%>c<%=%>d"));
}

// MakeContentPattern turns "<%content%>" in any case into the lazy group "([\s\S]*?)".
// ExpandVarMarker turns each "<%var%>" into a lazy run without a group. MakeNamedPattern
// lower-cases marker names into named groups, numbers a bare "<%itemdata%>" as itemdata1, escapes
// the rule text (the "|" becomes "\|"), and puts "^" first when the rule opens with "<%var%>".
TEST(Patterns, ConversionsWriteTheExpectedPatterns)
{
    EXPECT_EQ(
        MakeContentPattern(S(u"<div class='t'><%CONTENT%></div>")), S(u"<div class='t'>([\\s\\S]*?)</div>"));
    EXPECT_EQ(ExpandVarMarker(S(u"a<%Var%>b<%var%>")), S(u"a[\\s\\S]*?b[\\s\\S]*?"));
    EXPECT_EQ(MakeNamedPattern(S(u"<%var%><a href='<%fileid%>'>")),
        S(u"^[\\s\\S]*?<a href='(?<fileid>[\\s\\S]*?)'>"));
    EXPECT_EQ(MakeNamedPattern(S(u"<p><%fileid%>")), S(u"<p>(?<fileid>[\\s\\S]*?)"));
    EXPECT_EQ(MakeNamedPattern(S(u"<%ItemData%>|<%itemdata9%>")),
        S(u"(?<itemdata1>[\\s\\S]*?)\\|(?<itemdata9>[\\s\\S]*?)"));
    // A lazy run at the start, grouped or not, gets "^". A bare lazy run at the end gets "$". A
    // named group at either end gets no anchor, and text without lazy ends is unchanged.
    const TextCase anchors[] = {
        {u"a[\\s\\S]*?", u"a[\\s\\S]*?$"},
        {u"([\\s\\S]*?)a", u"^([\\s\\S]*?)a"},
        {u"[\\s\\S]*?", u"^[\\s\\S]*?$"},
        {u"(?<x>[\\s\\S]*?)", u"(?<x>[\\s\\S]*?)"},
        {u"abc", u"abc"},
    };
    for (const auto& c : anchors) {
        SCOPED_TRACE(S(c.input).toStdString());
        EXPECT_EQ(AnchorLazyEnds(S(c.input)), S(c.expected));
    }
}

// Tags match ignoring case, and rule text is escaped, so "a.b" needs a real dot and the second
// entry wins. With the anchor flag set, a trailing content group runs to the page end
// ("one<p>two"); without it, the group stays empty. A leading group stops at the first closing
// tag. An empty rule, an empty page, a rule without a group, or no match each give an empty
// string.
TEST(MatchFirstGroup, ContentRulesCutTheValue)
{
    struct Case {
        const char16_t* rule;
        const char16_t* page;
        bool anchor;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"<div class='t'><%content%></div>", u"x<DIV class='t'>body</div></div>", true, u"body"},
        {u"<b>a.b</b><%content%></i>", u"<b>axb</b>no</i><b>a.b</b>yes</i>", true, u"yes"},
        {u"<p><%content%>", u"<p>one<p>two", true, u"one<p>two"},
        {u"<p><%content%>", u"<p>one<p>two", false, u""},
        {u"<%content%></p>", u"one</p>two</p>", true, u"one"},
        {u"<p>no group</p>", u"<p>no group</p>", true, u""},
        {u"<p><%content%></p>", u"", true, u""},
        {u"", u"text", true, u""},
        {u"<h1><%content%></h1>", u"<h2>x</h2>", true, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.rule).toStdString());
        EXPECT_EQ(MatchFirstGroup(MakeContentPattern(S(c.rule)), S(c.page), c.anchor), S(c.expected));
    }
    // An invalid pattern gives an empty string, not an error.
    EXPECT_EQ(MatchFirstGroup(S(u"(unclosed"), S(u"(unclosed")), QString());
}

// The separator goes between consecutive captures and counts empty ones. The captures "", "b" and
// "c" join to "#-0-#b#-0-#c". A whitespace-only page gives empty. So does a pattern that repeats a
// group name, or one with no group at all.
TEST(MatchAllFirstGroups, JoinsCapturesKeepingEmptyOnes)
{
    const QString pattern = MakeContentPattern(S(u"<i><%content%></i>"));
    EXPECT_EQ(MatchAllFirstGroups(pattern, S(u"<i></i><i>b</i> <I>c</I>"), S(u"#-0-#")), S(u"#-0-#b#-0-#c"));
    EXPECT_EQ(MatchAllFirstGroups(pattern, S(u"<i>a</i><i>b</i>"), QString()), S(u"ab"));
    EXPECT_EQ(MatchAllFirstGroups(pattern, S(u"   \r\n"), S(u",")), QString());
    EXPECT_EQ(MatchAllFirstGroups(S(u"(?<a>x)(?<a>y)"), S(u"xy"), S(u",")), QString());
    EXPECT_EQ(MatchAllFirstGroups(S(u"x"), S(u"xx"), S(u",")), QString()) << "no group, no capture";
}

// Each row holds the whole match followed by every group. "3-" fails to match, so two rows result.
// Passing false stops after the first match. An invalid pattern or a page with no match gives an
// empty list.
TEST(MatchAllGroups, RowsHoldWholeMatchAndGroups)
{
    const Tregarray rows = MatchAllGroups(S(u"(\\d)-(\\w)"), S(u"1-a 2-B 3-"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (QStringList{S(u"1-a"), S(u"1"), S(u"a")}));
    EXPECT_EQ(rows[1], (QStringList{S(u"2-B"), S(u"2"), S(u"B")}));
    EXPECT_EQ(MatchAllGroups(S(u"(\\d)"), S(u"12"), false).size(), 1);
    EXPECT_EQ(MatchAllGroups(S(u"\\d"), S(u"12")).size(), 2) << "the whole match counts as a group";
    EXPECT_TRUE(MatchAllGroups(S(u"[unclosed"), S(u"x")).isEmpty());
    EXPECT_TRUE(MatchAllGroups(S(u"(x)"), S(u" ")).isEmpty());
}

// One row per entry, each row holding name/value pairs in marker order, with no pair for
// "<%var%>". The upper-case "<LI>" and "<A HREF>" still match, and the lazy runs step over the
// line break between entries. Passing false keeps only the first row.
TEST(MatchNamedMarkers, ListRuleGivesOneRowPerEntry)
{
    const QString page = S(u"<ul><li><a href=\"/a/1.html\">First</a> <i>x</i></li>\r\n"
                           u"<LI><A HREF=\"/a/2.html\">Second</A></LI></ul>");
    const Tregpara rows
        = MatchNamedMarkers(S(u"<li><a href=\"<%fileid%>\"><%title%></a><%var%></li>"), page, true);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (QList<Tsubpara>{{S(u"fileid"), S(u"/a/1.html")}, {S(u"title"), S(u"First")}}));
    EXPECT_EQ(rows[1], (QList<Tsubpara>{{S(u"fileid"), S(u"/a/2.html")}, {S(u"title"), S(u"Second")}}));
    EXPECT_EQ(MatchNamedMarkers(S(u"<li><a href=\"<%fileid%>\">"), page, false).size(), 1);
}

// Pair names come out lower-cased ("FILEID" gives "fileid"), and a bare "<%itemdata%>" is reported
// as itemdata1.
TEST(MatchNamedMarkers, PairsFollowNameOrderAndRuleSpelling)
{
    const QString page = S(u"<a href='u1' data='v1'>t</a><a href='u2' data='v2'>t</a>");
    const Tregpara rows = MatchNamedMarkers(S(u"<a href='<%FILEID%>' data='<%itemdata2%>'>"), page, true);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1], (QList<Tsubpara>{{S(u"fileid"), S(u"u2")}, {S(u"itemdata2"), S(u"v2")}}));

    const Tregpara generic = MatchNamedMarkers(S(u"data='<%itemdata%>'"), page, false);
    ASSERT_EQ(generic.size(), 1);
    EXPECT_EQ(generic[0], (QList<Tsubpara>{{S(u"itemdata1"), S(u"v1")}}));
}

// The leading "<%var%>" anchors the rule at "^", so only the first link is found. A trailing named
// group gets no "$" and captures an empty string. A name used twice, counting itemdata and
// itemdata1 as the same name, gives no rows.
TEST(MatchNamedMarkers, AnchoringAndFaultyRules)
{
    const QString page = S(u"<p>x<a href='1'>a</a><a href='2'>b</a>");
    const Tregpara once = MatchNamedMarkers(S(u"<%var%><a href='<%fileid%>'>"), page, true);
    ASSERT_EQ(once.size(), 1) << "a leading variable anchors the rule to the start";
    EXPECT_EQ(once[0][0].value, S(u"1"));

    const Tregpara unanchored = MatchNamedMarkers(S(u"<p><%fileid%>"), page, true);
    ASSERT_EQ(unanchored.size(), 1);
    EXPECT_EQ(unanchored[0][0], (Tsubpara{S(u"fileid"), QString()}));

    EXPECT_TRUE(MatchNamedMarkers(S(u"<a href='<%title%>'><%title%></a>"), page, true).isEmpty());
    EXPECT_TRUE(MatchNamedMarkers(S(u"<%itemdata%><%itemdata1%>"), page, true).isEmpty());
    EXPECT_TRUE(MatchNamedMarkers(S(u"<a href='x'>"), page, true).isEmpty()) << "no group, no row";
    EXPECT_TRUE(MatchNamedMarkers(QString(), page, true).isEmpty());
    EXPECT_TRUE(MatchNamedMarkers(S(u"<a href='<%fileid%>'>"), S(u" \t"), true).isEmpty());
}

// Case is ignored unless the third argument is false. An invalid or blank pattern, or empty text,
// gives false.
TEST(IsPatternMatch, CaseFlagAndBadInput)
{
    EXPECT_TRUE(IsPatternMatch(S(u"abc"), S(u"xABCx")));
    EXPECT_FALSE(IsPatternMatch(S(u"abc"), S(u"xABCx"), false));
    EXPECT_FALSE(IsPatternMatch(S(u"(abc"), S(u"(abc")));
    EXPECT_FALSE(IsPatternMatch(S(u"  "), S(u"x")));
    EXPECT_FALSE(IsPatternMatch(S(u"x"), S(u"")));
    EXPECT_TRUE(IsPatternMatch(S(u"a\\sb"), S(u"a\u000bb"))) << "VT is ASCII whitespace";
    EXPECT_FALSE(IsPatternMatch(S(u"a\\sb"), S(u"a\u3000b"))) << "\\s keeps its ASCII meaning";
}

// With keepDollars, "$1" refers to the group; without it, the replacement is literal. Backslash
// sequences stay literal either way. The all flag set to false replaces only the first match.
// Marker-like text in the pattern is plain regex text here. An invalid pattern or blank text gives
// an empty string, not the input.
TEST(ReplacePattern, ReplacementIsLiteralUnlessDollarsAreKept)
{
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        const char16_t* replacement;
        bool keepDollars;
        bool ignoreCase;
        bool all;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"a1b2", u"(\\d)", u"<$1>", true, true, true, u"a<1>b<2>"},
        {u"a1b2", u"(\\d)", u"<$1>", false, true, true, u"a<$1>b<$1>"},
        {u"a1b2", u"(\\d)", u"\\1\\n", true, true, true, u"a\\1\\nb\\1\\n"},
        {u"a1b2", u"(\\d)", u"x", true, true, false, u"axb2"},
        {u"AbA", u"a", u"-", false, false, true, u"AbA"},
        {u"AbA", u"a", u"-", false, true, true, u"-b-"},
        {u"<b>x</b>", u"<%[\\s\\S]*?%>", u"", false, true, true, u"<b>x</b>"},
        {u"a<%var%>b<[t]>c", u"<\\[[\\s\\S]*?\\]>", u"", false, true, true, u"a<%var%>bc"},
        {u"abc", u"(abc", u"x", false, true, true, u""},
        {u" ", u"x", u"y", false, true, true, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.pattern).toStdString() + " on " + S(c.text).toStdString());
        EXPECT_EQ(
            ReplacePattern(S(c.text), S(c.pattern), S(c.replacement), c.keepDollars, c.ignoreCase, c.all),
            S(c.expected));
    }
}

// Each itemdata marker on the find side becomes an unnamed lazy group, numbered by its position
// there. Matching markers in the replacement become "$n", ignoring case. In
// "<%itemdata2%>-<%itemdata1%>", itemdata2 is group 1 and itemdata1 is group 2, so
// "<%itemdata1%>/<%ITEMDATA2%>" becomes "$2/$1", and a literal "$" is written "#$#".
TEST(ConvertItemdataReplace, MarkersBecomeGroupsInOrderOfAppearance)
{
    QString find = S(u"<%itemdata2%>-<%itemdata1%>");
    QString replacement = S(u"<%itemdata1%>/<%ITEMDATA2%> costs $5");
    ConvertItemdataReplace(find, replacement);
    EXPECT_EQ(find, S(u"([\\s\\S]*?)-([\\s\\S]*?)"));
    EXPECT_EQ(replacement, S(u"$2/$1 costs #$#5"));

    find = S(u"<%itemdata%>=<%itemdata3%>");
    replacement = S(u"<%itemdata3%><%itemdata%><%itemdata7%>");
    ConvertItemdataReplace(find, replacement);
    EXPECT_EQ(find, S(u"([\\s\\S]*?)=([\\s\\S]*?)"));
    // A bare "<%itemdata%>" counts as itemdata1 here.
    EXPECT_EQ(replacement, S(u"$2$1<%itemdata7%>")) << "a marker missing from the find side stays";

    // With no marker on the find side, the replacement's markers are deleted and its "$1" is left
    // untouched.
    find = S(u"plain");
    replacement = S(u"a<%itemdata1%>b<%ItemData%>c $1");
    ConvertItemdataReplace(find, replacement);
    EXPECT_EQ(find, S(u"plain"));
    EXPECT_EQ(replacement, S(u"abc $1"));
}

// Rows with no fault give zero positions and an empty message, so an X of zero means nothing was
// found. "a<%null%>" shows that Y may stay zero while X is set. In these rows only kind 3 fills
// Msg: it reports loop markers repeated regardless of letter case ("l" and "L"), while "s" and "l"
// together pass. Kind 7 reports nothing.
TEST(CheckMarkerUse, FindsTheFirstFault)
{
    struct Case {
        const char16_t* text;
        int kind;
        int x;
        int y;
        const char16_t* msg;
    };
    const Case cases[] = {
        {u"<%var%><%content%>", 0, 6, 4, u""},
        {u"<a><%content%></a>", 0, 0, 0, u""},
        {u"ab<%var<%content%>", 0, 3, 7, u""},
        {u"ab%>cd%>", 0, 3, 6, u""},
        {u"x<%var%><%var%>", 1, 2, 14, u""},
        {u"<%itemdata3%><%itemdata5%>", 1, 1, 26, u""},
        {u"a<%var%><%itemdata2%>", 1, 2, 20, u""},
        {u"<%itemdata2%><%VAR%>", 1, 1, 20, u""},
        {u" <%eq!=1,2%> ", 1, 0, 0, u""},
        {u"x<%eq!=1,2%>", 1, 2, 11, u""},
        {u"<%null%>", 1, 0, 0, u""},
        {u"a<%null%>", 1, 2, 0, u""},
        {u"<[a<[b]>", 2, 1, 5, u""},
        {u"<[a]>b]>", 2, 4, 5, u""},
        {u"<[a]><[b]>", 2, 0, 0, u""},
        {u"<%var%><%content%>", 2, 0, 0, u""},
        {u"p<%l=loop,1,3,1,1%>-<%L=loop,1,2,1,1%>", 3, 2, 18, u"，不能重复使用子循环"},
        {u"p<%s=loop,1,3,1,1%>-<%l=loop,1,2,1,1%>", 3, 0, 0, u""},
        {u"<%var%><%content%>", 7, 0, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.text).toStdString() + " kind " + std::to_string(c.kind));
        const TPosMsg r = CheckMarkerUse(S(c.text), c.kind);
        EXPECT_EQ(r.X, c.x);
        EXPECT_EQ(r.Y, c.y);
        EXPECT_EQ(r.Msg, S(c.msg));
    }
}

// The parameter is trimmed and wrapped according to the kind. An unknown kind gives empty, and so
// does a blank parameter. The expected strings carry spaces for readability, which remove(u' ')
// strips before comparing.
TEST(MakeMarker, KindsAndEmptyParameter)
{
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"data", u"<[ 标题 ]>"},
        {u"time", u"<[time= 标题 ]>"},
        {u"noeq", u"<%eq!= 标题 %>"},
        {u"random", u"<%r= 标题 %>"},
        {u"randompos", u"<%p= 标题 %>"},
        {u"step", u"<%s= 标题 %>"},
        {u"steploop", u"<%l= 标题 %>"},
        {u"other", u""},
    };
    for (const auto& [kind, expected] : cases) {
        SCOPED_TRACE(S(kind).toStdString());
        EXPECT_EQ(MakeMarker(S(u"  标题\t"), S(kind)), S(expected).remove(u' '));
    }
    EXPECT_EQ(MakeMarker(S(u"  "), S(u"data")), QString());
}

// Hostile rules and pages: each must end quickly with the empty result.
TEST(HostileInput, CatastrophicRuleGivesEmptyResult)
{
    // Twenty thousand "<li>abcde" entries against twelve lazy runs followed by "<never>", which
    // never occurs, so the engine backtracks across the page. The match limit that CompileRule
    // puts in front of kept patterns stops it, and every helper returns its empty result.
    QString page;
    page.reserve(200'000);
    for (int i = 0; i < 20'000; ++i)
        page += QStringLiteral("<li>abcde");
    QString rule;
    for (int i = 0; i < 12; ++i)
        rule += QStringLiteral("<li><%var%>");
    rule += QStringLiteral("<never>");
    EXPECT_TRUE(MatchNamedMarkers(rule + QStringLiteral("<%fileid%>"), page, true).isEmpty());
    EXPECT_EQ(MatchFirstGroup(MakeContentPattern(rule + QStringLiteral("<%content%></x>")), page), QString());
    EXPECT_EQ(
        MatchAllFirstGroups(MakeContentPattern(rule + QStringLiteral("<%content%></x>")), page, S(u",")),
        QString());
    EXPECT_FALSE(IsPatternMatch(ExpandVarMarker(PrepareRulePattern(rule)), page));
}

// Two entries match, then a stretch where every match call runs into the
// limit: the answer is unknown, so the whole result is the empty one, not the
// entries found before the failure.
TEST(HostileInput, FailurePartWayEmptiesTheWholeResult)
{
    // The first two entries match quickly; the failures start in the filler after them.
    QString page = S(u"<li>x<b>1</b>\n<li>y<b>2</b>\n");
    for (int i = 0; i < 20'000; ++i)
        page += QStringLiteral("<li>abcde");
    QString rule = S(u"<li>");
    for (int i = 0; i < 12; ++i)
        rule += QStringLiteral("<%var%>");
    const QString named = rule + S(u"<b><%fileid%></b>");
    const QString content = MakeContentPattern(rule + S(u"<b><%content%></b>"));

    EXPECT_TRUE(MatchNamedMarkers(named, page, true).isEmpty());
    EXPECT_TRUE(MatchAllGroups(content, page, true).isEmpty());
    EXPECT_EQ(MatchAllFirstGroups(content, page, S(u",")), QString());
    EXPECT_EQ(ReplacePattern(page, content, S(u"X"), false, true, true), QString());
    // Without a position marker ReplaceAtRandom replaces every match and empties the result on
    // failure. With "<%p=...%>" it returns the page unchanged instead.
    EXPECT_EQ(ReplaceAtRandom(page, content, S(u"X")), QString()) << "replace-all form";
    EXPECT_EQ(ReplaceAtRandom(page, S(u"<%p=1%>") + content, S(u"X")), page) << "random form";

    // Asked for the first match only, the failure further on is never reached.
    const Tregpara first = MatchNamedMarkers(named, page, false);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0][0].value, S(u"1"));
    EXPECT_EQ(MatchAllGroups(content, page, false).value(0).value(1), S(u"1"));
    EXPECT_EQ(MatchFirstGroup(content, page), S(u"1"));
    // Only the first entry, from "<li>" through "</b>", is replaced.
    EXPECT_TRUE(ReplacePattern(page, content, S(u"X"), false, true, false).startsWith(S(u"X\n<li>y<b>2")));
}

TEST(HostileInput, VariablesInARowAgainstALongPageEndEmpty)
{
    // "c" and "b" occur, so the library's required-character shortcut does not
    // end the search early; "bc" never does.
    const QString page = QStringLiteral("cb") + QString(300'000, u'a') + QStringLiteral("b");
    QString rule;
    for (int i = 0; i < 20; ++i)
        rule += QStringLiteral("<%var%>");
    EXPECT_TRUE(MatchNamedMarkers(rule + QStringLiteral("<%fileid%>bc"), page, true).isEmpty());
    EXPECT_EQ(MatchFirstGroup(
                  MakeContentPattern(QStringLiteral("a") + rule + QStringLiteral("<%content%>bc")), page),
        QString());
}

// 2000 entries of about 540 characters each pass one million characters. The limit must still let
// an ordinary list rule find every row.
TEST(HostileInput, MatchLimitStillAllowsAMegabyteListPage)
{
    QString page;
    for (int i = 0; i < 2000; ++i) {
        page += QStringLiteral("<li><a href=\"/n/%1.html\">Title %1</a><span>d</span></li>\r\n").arg(i);
        page += QString(480, u'x');
    }
    ASSERT_GE(page.size(), 1'000'000);
    const Tregpara rows
        = MatchNamedMarkers(S(u"<li><a href=\"<%fileid%>\"><%title%></a><%var%></li>"), page, true);
    ASSERT_EQ(rows.size(), 2000);
    EXPECT_EQ(rows[1999][1].value, S(u"Title 1999"));
    // A rule that begins with a variable spans the whole page in one match.
    const Tregpara spanning = MatchNamedMarkers(S(u"<%var%>href=\"/n/1999.html\"><%title%></a>"), page, true);
    ASSERT_EQ(spanning.size(), 1);
    EXPECT_EQ(spanning[0][0].value, S(u"Title 1999"));
}

TEST(HostileInput, LargePageAndBrokenMarkers)
{
    // A 5 MiB run of "x" before "<b>end</b>". The group after a leading "<%content%>" captures
    // everything before the first "</b>": the x's plus "<b>end", six more characters.
    QString page(5 * 1024 * 1024, u'x');
    page += QStringLiteral("<b>end</b>");
    EXPECT_EQ(MatchFirstGroup(MakeContentPattern(S(u"<b><%content%></b>")), page), S(u"end"));
    EXPECT_EQ(MatchFirstGroup(MakeContentPattern(S(u"<%content%></b>")), page).size(), 5 * 1024 * 1024 + 6);
    // A marker with no closing "%>" yields no rows.
    EXPECT_TRUE(MatchNamedMarkers(S(u"<a href=\"<%fileid%"), S(u"<a href=\"x\">"), true).isEmpty());
    // An unclosed "<%var" is not reported under kind 0, while an unclosed "<%eq!=1" is reported
    // under kind 1.
    EXPECT_EQ(CheckMarkerUse(S(u"<%var"), 0).X, 0);
    EXPECT_EQ(CheckMarkerUse(S(u"<%eq!=1"), 1).X, 1);
}

} // namespace
} // namespace qx
