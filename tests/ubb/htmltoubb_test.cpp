/*
 * Checks that Convert turns HTML into UBB markup and that DisarmAddresses neutralises script
 * addresses already written in UBB. Each test builds a table of named cases, and runCases or a
 * local loop passes every input through the converter and compares the whole result, tracing the
 * case name so a failure points at its row. The cases fix tag mapping, link and image scheme
 * filtering, block breaks, style translation and entity handling. They also cover how the
 * converter behaves on ten thousand nested levels, multi-megabyte input and markup with over a
 * million unmatched openings.
 */
#include "ubb/htmltoubb.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

using qx::ubb::Convert;

// One conversion check: a label for the failure trace, the HTML input and the exact UBB text
// expected back.
struct Case {
    const char* name;
    const char16_t* html;
    const char16_t* ubb;
};

// Compares as std::u16string rather than QString so that a mismatch prints both values; callers
// pass std::size of their own array as count.
void runCases(const Case* cases, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        // All cases share one EXPECT line, so the scoped name is what tells a failing case apart.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Convert(QString::fromUtf16(c.html)).toStdU16String(), std::u16string(c.ubb));
    }
}

// With no tag present, or with fewer than three characters, nothing is converted at all, and even
// entities stay encoded; the Entities test shows them decoded once a tag is present.
TEST(HtmlToUbb, TextWithoutTagsOrTooShortComesBackUnchanged)
{
    const Case cases[] = {
        {"no tag, entities kept", u"a &amp; b &nbsp; c ", u"a &amp; b &nbsp; c "},
        {"two characters", u"<b", u"<b"},
        {"empty", u"", u""},
    };
    runCases(cases, std::size(cases));
}

// Tag names are matched whole and without regard to case, so bdi is an unknown tag and is removed
// while B converts. When an outer opening has no closing of its own, it is dropped and the inner
// pair still converts. Any attribute on a mapped element, including a handler or a quoted '>',
// leaves no trace.
TEST(HtmlToUbb, InlineElements)
{
    const Case cases[] = {
        {"bold", u"<b>bold</b>", u"[b]bold[/b]"},
        {"upper-case tag names", u"<B>x</B>", u"[b]x[/b]"},
        {"empty bold removed", u"x<b> </b>y", u"xy"},
        {"strong", u"<strong>s</strong>", u"[b]s[/b]"},
        {"italic and em", u"<i>a</i><em>b</em>", u"[i]a[/i][i]b[/i]"},
        {"underline and strike", u"<u>a</u><strike>b</strike>", u"[u]a[/u][s]b[/s]"},
        {"blockquote indents", u"<blockquote>q</blockquote>", u"[indent]q[/indent]"},
        {"nested same element", u"<b>a<b>b</b>c</b>", u"[b]a[b]b[/b]c[/b]"},
        {"attribute with quoted >", u"<b title=\"<b>\">x</b>", u"[b]x[/b]"},
        {"longer name is not the element", u"<bdi>x</bdi>", u"x"},
        // Any HTML whitespace ends a tag name, as in a browser.
        {"tab ends the name", u"<b\tid=1>x</b>", u"[b]x[/b]"},
        {"line break ends the name", u"<p\r\nalign=center>x</p>", u"\r\n[align=center]x[/align]"},
        {"form feed ends the name", u"<span\fstyle='font-weight:bold'>x</span>", u"[b]x[/b]"},
        {"unbalanced: outer skipped, inner kept", u"<b>a<b>b</b>", u"a[b]b[/b]"},
        {"no closing tag", u"<b>no close", u"no close"},
        {"event handler dropped", u"<b onclick=\"go()\">t</b>", u"[b]t[/b]"},
    };
    runCases(cases, std::size(cases));
}

// An href whose scheme is javascript, vbscript or data loses the link and keeps only the trimmed
// text. This holds even when the scheme has a leading blank, a tab inside it or character
// references. An unquoted href value runs to the end of the tag, so target=_blank becomes part of
// the address.
TEST(HtmlToUbb, Links)
{
    const Case cases[] = {
        {"mailto", u"<a href=\"mailto:me@x.org\">me</a>", u"[email=me@x.org]me[/email]"},
        {"javascript keeps text", u"<a href=\"javascript:void(0)\"> go </a>", u"go"},
        {"blank before the scheme", u"<a href=\" javascript:alert(1)\">go</a>", u"go"},
        {"scheme spelt with references", u"<a href=\"java&#115;cript&colon;alert(1)\">go</a>", u"go"},
        {"tab inside the scheme", u"<a href=\"jav\tascript:alert(1)\">go</a>", u"go"},
        {"vbscript", u"<a href='VBScript:msgbox(1)'>go</a>", u"go"},
        {"data", u"<a href='data:text/html,x'>go</a>", u"go"},
        {"https kept", u"<a href='https://x/'>go</a>", u"[url=https://x/]go[/url]"},
        {"url trimmed", u"<a href=\"http://x/\">  link  </a>", u"[url=http://x/]link[/url]"},
        {"unquoted href runs to the end", u"<a href=u target=_blank>l</a>", u"[url=u target=_blank]l[/url]"},
        {"blank link removed", u"a<a href=\"u\"> </a>b", u"ab"},
        {"nested links", u"<a href='u1'>x<a href='u2'>y</a></a>", u"[url=u1]x[url=u2]y[/url][/url]"},
        {"trim reaches through nested results", u"<a href='javascript:;'> <a href=x> y </a> </a>",
            u"[url=x]y[/url]"},
        {"named anchor keeps text", u"<a name=\"top\">Top</a>", u"Top"},
        {"unclosed quote in tag", u"<a href='x>y</a>", u"y"},
    };
    runCases(cases, std::size(cases));
}

// A plain paragraph is wrapped in CRLFs, while an aligned one opens with CRLF and ends with
// [/align]. Heading digits back off to meet the closing tag: h12 closed by h1 gives size 1. Up to
// four digits form the size. When a closing tag repeats all five digits, no heading is found; a
// closing h1234 lets the fifth digit pass as attribute text. Unknown-tag removal runs once, so the
// <> left behind by removing the middle of <<<>>> survives.
TEST(HtmlToUbb, BlocksAndAlignment)
{
    const Case cases[] = {
        {"centred paragraph", u"<p align=\"center\">Hi</p>", u"\r\n[align=center]Hi[/align]"},
        {"plain paragraph ends with a break", u"<p>Hi</p>", u"\r\nHi\r\n"},
        {"div with left align", u"<div align=left>x</div>", u"[align=left]x[/align]"},
        {"div with other align", u"<div align=justify>x</div>", u"x\r\n"},
        {"blank div is a break", u"a<div> </div>b", u"a\r\nb"},
        {"div with em", u"<div>a<em>b</em></div>", u"a[i]b[/i]\r\n"},
        {"span has no break", u"<span>s</span>t", u"st"},
        {"line breaks", u"a<br>b<BR />c", u"a\r\nb\r\nc"},
        {"rule", u"a<hr/>b", u"a[hr]b"},
        {"heading", u"<h2>Title</h2>rest", u"[size=2]Title[/size]\r\nrest"},
        {"heading body is greedy", u"<h1>a</h1>b<h1>c</h1>", u"[size=1]abc[/size]\r\n"},
        {"heading digits give back", u"<h12>a</h1>", u"[size=1]a[/size]\r\n"},
        {"heading of four digits", u"<h1234>a</h1234>", u"[size=1234]a[/size]\r\n"},
        {"fifth heading digit is no number", u"<h12345>a</h12345>", u"a"},
        {"fifth digit falls to the attributes", u"<h12345>a</h1234>", u"[size=1234]a[/size]\r\n"},
        {"lists", u"<ul><li>a</li><li>b</li></ul><ol><li>c</li></ol>",
            u"[list][*]a[*]b[/list][list][*]c[/list]"},
        {"quote block", u"<div class='quote'><blockquote>hi</blockquote></div>", u"[quote]hi[/quote]"},
        {"code block", u"<div class='blockcode'><blockquote>x</blockquote></div>", u"[code]x[/code]"},
        {"removed blocks", u"a<!-- c --><script>x</script><style>s</style><select>o</select>b", u"ab"},
        {"unknown tags removed", u"<section><x-y>t</x-y></section>", u"t"},
        {"tag removal is one pass", u"<<<>>>", u"<<>>"},
    };
    runCases(cases, std::size(cases));
}

// Only single-quoted style attributes are read, and rules come out in the converter's fixed
// nesting order, not the order written. Colour is taken only as the first rule. rgb(255,0,0)
// becomes #FF0000, two upper-case hex digits per channel.
TEST(HtmlToUbb, Styles)
{
    const Case cases[] = {
        {"rgb colour in single quotes", u"<span style='color:rgb(255,0,0)'>red</span>",
            u"[color=#FF0000]red[/color]"},
        {"double-quoted style is dropped", u"<span style=\"color:red\">red</span>", u"red"},
        {"several rules in table order",
            u"<span style='font-weight:bold;text-align:center;font-size:12px'>t</span>",
            u"[align=center][size=12px][b]t[/b][/size][/align]"},
        {"colour only at the start", u"<span style='font-style:italic;color:red'>t</span>", u"[i]t[/i]"},
        {"font attributes", u"<font face=\"Arial\" size=\"3\" color=\"#f00\">t</font>",
            u"[font=Arial][size=3][color=#f00]t[/color][/size][/font]"},
        {"a font value ends at any whitespace", u"<font face=Arial\nsize=3\tcolor=red>t</font>",
            u"[font=Arial][size=3][color=red]t[/color][/size][/font]"},
        {"font attributes and style", u"<font color=red style='font-weight:bold'>t</font>",
            u"[color=red][b]t[/b][/color]"},
        {"div style inside align", u"<div align='right' style='text-decoration:underline'>t</div>",
            u"[align=right][u]t[/u][/align]"},
    };
    runCases(cases, std::size(cases));
}

// A table given a bgcolor but no width gets 98%, and a width read from style loses its percent
// sign. A cell's parameter is colspan,rowspan,width, with 1 filled in for a missing span and a
// width of 100% dropped. A zero image width drops the size pair. An image with no src, or with a
// script or data src, vanishes. An unterminated <img src= stays literal between two converted
// copies of the same tag.
TEST(HtmlToUbb, TablesAndImages)
{
    const Case cases[] = {
        {"table width and colour", u"<table width=\"600\" bgcolor=\"#ffcc00\"><tr><td>x</td></tr></table>",
            u"[table=600,#ffcc00][tr][td]x[/td][/tr][/table]"},
        {"background only", u"<table bgcolor=red><tr><td>x</td></tr></table>",
            u"[table=98%,red][tr][td]x[/td][/tr][/table]"},
        {"width from style", u"<table style='width: 80%'></table>", u"[table=80][/table]"},
        {"plain table", u"<table border=1></table>", u"[table][/table]"},
        {"row colour", u"<tr bgcolor=\"#eee\"><th>h</th></tr>", u"[tr=#eee][td]h[/td][/tr]"},
        {"aligned cell", u"<td align=\"center\"> x </td>", u"[td][align=center]x[/align][/td]"},
        {"cell spans and width", u"<td colspan=\"2\" width=\"50%\">x</td>", u"[td=2,1,50%]x[/td]"},
        {"full width cell", u"<td width=\"100%\">x</td>", u"[td]x[/td]"},
        {"row span", u"<td rowspan=3>x</td>", u"[td=1,3]x[/td]"},
        {"image with size", u"<img src=\"a.jpg\" width=\"120\" height=\"80\">", u"[img=120,80]a.jpg[/img]"},
        {"image size from style", u"<img src='p.png' style='width: 10px; height: 20px'>",
            u"[img=10,20]p.png[/img]"},
        {"image with zero width", u"<img src=a.png width=0 height=5>", u"[img]a.png[/img]"},
        {"image without source", u"x<img alt=src>y", u"xy"},
        {"script image source removed", u"x<img src='javascript:alert(1)'>y", u"xy"},
        {"data image source removed", u"x<img src=\"data:image/png;base64,AAAA\">y", u"xy"},
        {"same image twice", u"<img src=a.png>-<img src=a.png>", u"[img]a.png[/img]-[img]a.png[/img]"},
        {"tail of a tag that matched before", u"<img src=b.png><img src=<img src=b.png>",
            u"[img]b.png[/img]<img src=[img]b.png[/img]"},
    };
    runCases(cases, std::size(cases));
}

// &amp;lt; ends up as <, so entities are decoded in sequence with &amp; before &lt;, not in a
// single pass. Blank entities such as &shy; become spaces inside the text and are trimmed at the
// ends.
TEST(HtmlToUbb, Entities)
{
    const Case cases[] = {
        {"blank entities trimmed at the ends", u"&nbsp;<b>x</b>&#160;", u"[b]x[/b]"},
        {"blank entities inside", u"<b>a&shy;b&#32;c</b>", u"[b]a b c[/b]"},
        {"decoded in order", u"<i>&lt;b&gt; &amp;lt;</i>", u"[i]<b> <[/i]"},
    };
    runCases(cases, std::size(cases));
}

// Builds long inputs from a UTF-16 piece; times is a qsizetype so the million-fold cases below
// fit.
QString repeated(const char16_t* piece, qsizetype times)
{
    return QString::fromUtf16(piece).repeated(times);
}

// Every opening must pair with its own closing at ten thousand levels. A div adds nothing on
// opening and a CRLF on each closing. Results are compared with == so that a failure does not
// print strings of this size.
TEST(HtmlToUbb, DeepNestingIsConverted)
{
    constexpr int kDepth = 10000;
    const struct {
        const char* name;
        const char16_t* open;
        const char16_t* close;
        const char16_t* ubbOpen;
        const char16_t* ubbClose;
    } cases[] = {
        {"bold", u"<b>", u"</b>", u"[b]", u"[/b]"},
        {"links", u"<a href=u>", u"</a>", u"[url=u]", u"[/url]"},
        {"fonts", u"<font color=red>", u"</font>", u"[color=red]", u"[/color]"},
        {"divs", u"<div>", u"</div>", u"", u"\r\n"},
        {"spans", u"<span style='font-style:italic'>", u"</span>", u"[i]", u"[/i]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = repeated(c.open, kDepth) + QStringLiteral("x") + repeated(c.close, kDepth);
        const QString want = repeated(c.ubbOpen, kDepth) + QStringLiteral("x") + repeated(c.ubbClose, kDepth);
        EXPECT_TRUE(Convert(html) == want);
    }
}

TEST(HtmlToUbb, LargeArticleConvertsPieceByPiece)
{
    const QString block
        = QStringLiteral("<p>Para <b>bold</b> <a href='u'>l</a> <img src='i.png' width=1 height=2></p>");
    const QString want = QStringLiteral("\r\nPara [b]bold[/b] [url=u]l[/url] [img=1,2]i.png[/img]\r\n");
    // Whole blocks only: the 5 MiB budget divided by the block length, rounded down, so each copy
    // converts to exactly one copy of want.
    const qsizetype times = 5 * 1024 * 1024 / block.size();
    EXPECT_TRUE(Convert(block.repeated(times)) == want.repeated(times));

    // One block spanning megabytes still fits the patterns' match limit.
    const QString big(5 * 1024 * 1024, QLatin1Char('<'));
    EXPECT_TRUE(Convert(QStringLiteral("<script>") + big + QStringLiteral("</script>after"))
        == QStringLiteral("after"));
    EXPECT_TRUE(Convert(QStringLiteral("a<!--") + big + QStringLiteral("-->b")) == QStringLiteral("ab"));

    // Every image different: each is its own distinct tag text.
    QString html;
    QString expected;
    // 300000 images with different sources, so no two tags share the same text.
    for (int i = 0; i < 300000; ++i) {
        html += QStringLiteral("<img src=%1>").arg(i);
        expected += QStringLiteral("[img]%1[/img]").arg(i);
    }
    EXPECT_TRUE(Convert(html) == expected);
}

// Inputs with huge counts of openings that lack closings, or closings that lack openings, must
// still produce the exact result listed. For the named anchor, one '>' ends the tag and 999999
// remain as text. For the open quote, the unclosed opening stays literal and each later <b>x</b>
// keeps only its x.
TEST(HtmlToUbb, HostileMarkupEndsWithSaneResult)
{
    const struct {
        const char* name;
        QString html;
        QString ubb;
    } cases[] = {
        {"unclosed style blocks", repeated(u"<style>", 700000) + QStringLiteral("tail"),
            QStringLiteral("tail")},
        {"unclosed headings", repeated(u"<h1>", 1000000) + QStringLiteral("</h2>"), QString()},
        {"openings without closings", repeated(u"<b>", 1500000), QString()},
        {"openings that use up one closing", repeated(u"<b>", 1000000) + QStringLiteral("</b>"), QString()},
        {"cells without >", repeated(u"<td", 1500000), repeated(u"<td", 1500000)},
        {"cells in one long tag", repeated(u"<td", 1000000) + QStringLiteral("></td>"),
            QStringLiteral("[td][/td]")},
        {"named anchor without closing", QStringLiteral("<a name=x ") + QString(1000000, QLatin1Char('>')),
            QString(999999, QLatin1Char('>'))},
        {"open quote", QStringLiteral("<b title='") + repeated(u"<b>x</b>", 500000),
            QStringLiteral("<b title='") + QString(500000, QLatin1Char('x'))},
        // The first heading's body runs to the last "</h1>"; the last "<h2>"
        // then finds its own closing tag.
        {"headings numbered apart", repeated(u"<h1>a</h1><h2>b</h2>", 200000),
            QStringLiteral("[size=1]") + repeated(u"ab", 199999)
                + QStringLiteral("a[/size]\r\n[size=2]b[/size]\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString got = Convert(c.html);
        // On failure only the first 80 characters are printed, since results can run to megabytes.
        EXPECT_TRUE(got == c.ubb) << got.left(80).toStdString();
    }
}

// Address tags in UBB text (from the page's own text, or joined by a later
// deletion) are checked as links: a script address is replaced or removed,
// and the brackets stay where they were.
TEST(HtmlToUbb, ScriptAddressesInUbbAreDisarmed)
{
    // A UBB input and the text DisarmAddresses must return for it.
    struct Disarm {
        const char16_t* ubb;
        const char16_t* disarmed;
    };
    // Safe addresses pass untouched. A script address in an option becomes # and one in a tag body
    // is emptied, whatever the case of the tag or the spacing and quoting around the option. Text
    // outside url, img, email and flash tags is left alone, as is an url tag with no closing. Only
    // the first matching tag is rewritten, and the surrounding brackets stay put.
    const Disarm cases[] = {
        {u"[url=http://h/a]x[/url] [img]/a.png[/img] [email]me@h.org[/email]",
            u"[url=http://h/a]x[/url] [img]/a.png[/img] [email]me@h.org[/email]"},
        {u"[url=javascript:alert(1)]x[/url]", u"[url=#]x[/url]"},
        {u"[URL = ' JavaScript&#58;alert(1)']x[/URL]", u"[URL=#]x[/URL]"},
        {u"[url]javascript:alert(1)[/url]", u"[url][/url]"},
        {u"[img=10,20]vbscript:x[/img]", u"[img=10,20][/img]"},
        {u"[img]data:image/svg+xml,x[/img]", u"[img][/img]"},
        {u"[flash]java\tscript:x[/flash]", u"[flash][/flash]"},
        {u"[email=javascript:alert(1)]x[/email]", u"[email=#]x[/email]"},
        {u"[url=[url=javascript:x]]y[/url]", u"[url=#]]y[/url]"},
        {u"[b]javascript:alert(1)[/b] [url]a: b", u"[b]javascript:alert(1)[/b] [url]a: b"},
        {u"[[url=javascript:x]url=javascript:alert(1)]y[/url]", u"[[url=#]url=javascript:alert(1)]y[/url]"},
    };
    for (const Disarm& c : cases) {
        const QString ubb = QString::fromUtf16(c.ubb);
        SCOPED_TRACE(ubb.toStdString());
        const QString out = qx::ubb::DisarmAddresses(ubb);
        EXPECT_EQ(out.toStdU16String(), std::u16string(c.disarmed));
        // Disarming must be idempotent: running it again on its own output changes nothing.
        EXPECT_EQ(qx::ubb::DisarmAddresses(out), out);
    }
}

} // namespace
