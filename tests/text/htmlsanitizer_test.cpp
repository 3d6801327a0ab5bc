/*
 * Tests SanitizeHtml and IsAllowedUrl on a fixture of classic XSS vectors, exact expected outputs,
 * stray-bracket tricks, style filtering and address schemes. Safety is judged twice: by the local
 * danger() scan, which is written apart from the sanitiser's parser, and by fuzz::HtmlDanger from
 * the oracle header. Most checks also require a second SanitizeHtml pass to change nothing, since
 * a change would mean the first output reparses into something new.
 */
#include "text/htmlsanitizer.h"

#include "htmloracle.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace qx {
namespace {

QStringList xssVectors()
{
    // QX_FIXTURES_DIR must expand to a string literal, since it is joined to the path by
    // adjacent-literal concatenation. A file that cannot be opened gives an empty list, which the
    // size check in the test then reports.
    QFile f(QStringLiteral(QX_FIXTURES_DIR "/text/xss-vectors.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // One vector per line with blank lines skipped, so a vector cannot itself span lines.
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines;
}

// What a browser could still run or load from the cleaned text, judged
// independently of the sanitiser's own parser: forbidden element names,
// event attributes inside a tag, and script-capable schemes once references
// are decoded and blanks removed. Empty when nothing is found.
QString danger(const QString& html)
{
    // Optional blanks and a slash after < catch opening and closing tags alike, and \b keeps a
    // longer name such as formal from matching form.
    static const QRegularExpression element(
        QStringLiteral(
            "<\\s*/?\\s*(script|style|iframe|frame|frameset|object|embed|applet|form|input|button|base|"
            "meta|link|svg|math|body|textarea|title|noscript|template|plaintext)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    // An on... attribute counts only after a blank, slash or quote inside an open tag. So
    // <img/onerror=x> is caught, but text such as x onion=1 with no open tag before it is not.
    static const QRegularExpression handler(
        QStringLiteral("<[a-z][^>]*[\\s/\"']on[a-z]+\\s*="), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression srcset(
        QStringLiteral("<[a-z][^>]*\\ssrcset\\s*="), QRegularExpression::CaseInsensitiveOption);
    if (const auto m = element.match(html); m.hasMatch())
        return QStringLiteral("element ") + m.captured(0);
    if (const auto m = handler.match(html); m.hasMatch())
        return QStringLiteral("handler ") + m.captured(0);
    if (srcset.match(html).hasMatch())
        return QStringLiteral("srcset");
    // Any backslash in a style value counts, since a CSS escape could spell a property or function
    // the later scan would not see.
    static const QRegularExpression escapedStyle(
        QStringLiteral("style\\s*=\\s*[\"']?[^\"'>]*\\\\"), QRegularExpression::CaseInsensitiveOption);
    if (escapedStyle.match(html).hasMatch())
        return QStringLiteral("escaped style");
    // References as lenient browsers read them: any number of digits, ";"
    // optional.
    static const QRegularExpression numeric(
        QStringLiteral("&#(x[0-9a-f]+|[0-9]+);?"), QRegularExpression::CaseInsensitiveOption);
    QString decoded;
    qsizetype last = 0;
    for (auto it = numeric.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // Text between references is copied as it is, and last then moves past the matched
        // reference.
        decoded += QStringView(html).mid(last, m.capturedStart() - last);
        const QString digits = m.captured(1);
        bool ok = false;
        const uint code = digits.startsWith(QLatin1Char('x'), Qt::CaseInsensitive)
            ? digits.mid(1).toUInt(&ok, 16)
            : digits.toUInt(&ok, 10);
        // Only values from 1 to U+D7FF are decoded, each into one UTF-16 unit; for example &#106
        // gives j. Zero, surrogates, larger values and overflowing digits become ?.
        decoded += ok && code > 0 && code < 0xD800 ? QString(QChar(char16_t(code))) : QStringLiteral("?");
        last = m.capturedEnd();
    }
    decoded += QStringView(html).mid(last);
    // &colon; is the one named reference decoded, as it can stand in for the scheme separator.
    decoded.replace(QStringLiteral("&colon;"), QStringLiteral(":"), Qt::CaseInsensitive);
    QString flat;
    // Dropping every character up to U+0020 and lowercasing undoes splits such as jav\tascript and
    // mixed case before the scheme search.
    for (const QChar c : decoded) {
        if (c.unicode() > 0x20)
            flat.append(c.toLower());
    }
    // These match anywhere in the flattened text, inside tags or between them.
    for (const char* bad : {"javascript:", "vbscript:", "data:", "expression(", "behavior:"}) {
        if (flat.contains(QLatin1String(bad)))
            return QLatin1String(bad);
    }
    return {};
}

TEST(HtmlSanitizer, ClassicXssVectorsLeaveNothingThatRuns)
{
    const QStringList vectors = xssVectors();
    // Requiring at least 50 vectors keeps an empty or cut-short fixture from passing with nothing
    // checked.
    ASSERT_GE(vectors.size(), 50) << "fixture missing";
    for (const QString& vector : vectors) {
        SCOPED_TRACE(vector.toStdString());
        // The check must see the danger in the raw vector, or it proves nothing.
        EXPECT_FALSE(danger(vector).isEmpty());
        const QString clean = SanitizeHtml(vector);
        EXPECT_EQ(danger(clean).toStdString(), "") << clean.toStdString();
        EXPECT_EQ(fuzz::HtmlDanger(clean).toStdString(), "") << clean.toStdString();
        // A second pass finds nothing more: the output parses as it was read.
        EXPECT_EQ(SanitizeHtml(clean).toStdString(), clean.toStdString());
    }
}

TEST(HtmlSanitizer, ExactResults)
{
    struct Case {
        const char* name;
        const char16_t* html;
        const char16_t* clean;
    };
    // Tags whose attributes all survive are copied unchanged, unquoted title=t included. A tag
    // that loses anything is rebuilt with double-quoted values and " written as &quot;, and a
    // target attribute brings rel="noopener noreferrer" in place of any given rel.
    const Case cases[] = {
        {"article markup untouched",
            u"<p align=\"center\">Text <b>bold</b> <a href=\"http://x.org/a?b=1&amp;c=2\" "
            u"title=t>link</a>"
            u"<br/><img src='/a.jpg' width=120 height=\"80\" alt=\"pic\" style=\"border:0\"></p>"
            u"<table border=1><tr><td colspan=\"2\"><font color=red>c</font></td></tr></table>"
            u"<ul><li><a href=\"mailto:me@x.org\">me</a></li></ul><div "
            u"style=\"background:url(http://x.org/b.png)\">"
            u"d</div>",
            u"<p align=\"center\">Text <b>bold</b> <a href=\"http://x.org/a?b=1&amp;c=2\" "
            u"title=t>link</a>"
            u"<br/><img src='/a.jpg' width=120 height=\"80\" alt=\"pic\" style=\"border:0\"></p>"
            u"<table border=1><tr><td colspan=\"2\"><font color=red>c</font></td></tr></table>"
            u"<ul><li><a href=\"mailto:me@x.org\">me</a></li></ul><div "
            u"style=\"background:url(http://x.org/b.png)\">"
            u"d</div>"},
        {"text without a tag", u"1 > 2 & &lt;script&gt;", u"1 > 2 & &lt;script&gt;"},
        {"brackets outside kept tags become references", u"1 < 2 & <b>&lt;b&gt;</b> > 0",
            u"1 &lt; 2 & <b>&lt;b&gt;</b> &gt; 0"},
        {"bad address dropped, rest kept", u"<a href=\"javascript:alert(1)\" title='t'>x</a>",
            u"<a title=\"t\">x</a>"},
        {"handler dropped", u"<p onclick=\"go()\" align=center>a</p>", u"<p align=\"center\">a</p>"},
        {"self-closing kept", u"<img src=x onerror=alert(1) />", u"<img src=\"x\" />"},
        {"script with its content", u"a<script>b</script>c", u"ac"},
        {"unclosed script takes the rest", u"a<script>b", u"a"},
        {"form tags go, their text stays", u"<form action=x>text<input name=q></form>", u"text"},
        {"unknown element, text kept", u"<marquee loop=1>hi</marquee>", u"hi"},
        {"comment removed", u"x<!-- <b> -->y<!-->z", u"xyz"},
        {"end tag attributes dropped", u"<b>x</b onclick=1>", u"<b>x</b>"},
        {"tag never closed", u"a<b c=\"d", u"a&lt;b c=\"d"},
        {"stray brackets are text", u"a <3 and </> b", u"a &lt;3 and  b"},
        {"target gets noopener, rel goes", u"<a href=\"/x\" rel=opener target=_blank>x</a>",
            u"<a href=\"/x\" target=\"_blank\" rel=\"noopener noreferrer\">x</a>"},
        {"an empty value takes nothing after it", u"<a href=/ target=>x</a>",
            u"<a href=\"/\" target=\"\" rel=\"noopener noreferrer\">x</a>"},
        {"a value after blanks is a value", u"<b title= onclick=1>y</b>", u"<b title= onclick=1>y</b>"},
        {"rewritten values keep their quotes", u"<b title='a\"b' onclick=1 lang=en>x</b>",
            u"<b title=\"a&quot;b\" lang=\"en\">x</b>"},
        {"rel without target goes", u"<a href=/x rel=\"opener\">x</a>", u"<a href=\"/x\">x</a>"},
        {"harmless style kept", u"<p style=\"color: red; margin:0\">x</p>",
            u"<p style=\"color: red; margin:0\">x</p>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Results are compared as exact UTF-16 strings, so every quote, blank and reference must
        // match.
        EXPECT_EQ(SanitizeHtml(QString::fromUtf16(c.html)).toStdU16String(), std::u16string(c.clean));
    }
}

// A "<" in front of a construct the sanitiser removes must not meet the text
// behind it: each of these became a working tag when the "<" stayed bare.
TEST(HtmlSanitizer, StrayBracketsNeverRebuildATag)
{
    const char16_t* const vectors[] = {
        u"<<x>img src=x onerror=alert(1)>",
        u"<<!---->svg onload=alert(1)>",
        u"<</x>img src=x onerror=alert(1)>",
        u"<<?x>img src=x onerror=alert(1)>",
        u"<<!x>img src=x onerror=alert(1)>",
        u"<<script>x</script>img src=x onerror=alert(1)>",
        u"<<iframe src=x></iframe>img src=x onerror=alert(1)>",
        u"<<x>a href=\"javascript:alert(1)\">x</a>",
        u"<<<x>x>img src=x onerror=alert(1)>",
        u"<</>img src=x onerror=alert(1)>",
        u"<<b>img src=x onerror=alert(1)>",
        u"<<!--x-->script>alert(1)</script>",
    };
    for (const char16_t* v : vectors) {
        const QString vector = QString::fromUtf16(v);
        SCOPED_TRACE(vector.toStdString());
        // Each result must pass the oracle, contain no literal <img and survive a second pass
        // unchanged, so the escaped < stays text when reparsed.
        const QString clean = SanitizeHtml(vector);
        EXPECT_EQ(fuzz::HtmlDanger(clean).toStdString(), "") << clean.toStdString();
        EXPECT_FALSE(clean.contains(QStringLiteral("<img"))) << clean.toStdString();
        EXPECT_EQ(SanitizeHtml(clean).toStdString(), clean.toStdString());
    }
}

// Styles that lift an element over the site's page or hide it go; the
// others stay.
TEST(HtmlSanitizer, StylesThatPositionOrHideAreDropped)
{
    struct Case {
        const char16_t* style;
        bool kept;
    };
    const Case cases[] = {
        {u"position:fixed;top:0;left:0;width:100%;height:100%", false},
        {u"POSITION : absolute", false},
        {u"color:red; z-index: 9999", false},
        {u"display:none", false},
        {u"display: NONE !important", false},
        {u"visibility:hidden", false},
        {u"position/**/:fixed", false},
        {u"posi&#116;ion:fixed", false},
        {u"display:block;color:red", true},
        {u"visibility:visible", true},
        {u"width:100px;text-align:center", true},
    };
    for (const Case& c : cases) {
        // The style goes into a double-quoted attribute unescaped, so none of these values may
        // hold a double quote.
        const QString html = QStringLiteral("<div style=\"%1\">x</div>").arg(QString::fromUtf16(c.style));
        SCOPED_TRACE(html.toStdString());
        // A rejected declaration removes the whole style attribute, so looking for style= is
        // enough; comment and reference tricks inside the property name are still caught.
        EXPECT_EQ(SanitizeHtml(html).contains(QStringLiteral("style=")), c.kept)
            << SanitizeHtml(html).toStdString();
    }
}

TEST(HtmlSanitizer, AddressSchemes)
{
    struct Case {
        const char16_t* address;
        bool allowed;
    };
    const Case cases[] = {
        {u"http://x.org/", true},
        {u"HTTPS://x.org/", true},
        {u"ftp://x.org/f", true},
        {u"mailto:me@x.org", true},
        {u"/images/a.png", true},
        {u"page.html?t=a:b", true},
        {u"#top", true},
        {u"", true},
        {u"javascript:alert(1)", false},
        {u"  JaVaScRiPt:alert(1)", false},
        {u"java&#115;cript:alert(1)", false},
        {u"&#106avascript:alert(1)", false},
        {u"&#x6A;avascript:alert(1)", false},
        {u"jav\tascript:alert(1)", false},
        {u"jav&#x0A;ascript:alert(1)", false},
        {u"javascript&colon;alert(1)", false},
        {u"\x01javascript:alert(1)", false},
        {u"vbscript:msgbox(1)", false},
        {u"data:image/png;base64,AAAA", false},
        {u"file:///etc/passwd", false},
    };
    for (const Case& c : cases) {
        const QString a = QString::fromUtf16(c.address);
        SCOPED_TRACE(a.toStdString());
        // Relative addresses, fragments and the empty string pass. The rejected cases show that
        // references with or without ;, tabs, an encoded newline, &colon; and a leading control
        // character are undone before the scheme is read. They also show that data: and file: are
        // refused as well as script schemes.
        EXPECT_EQ(IsAllowedUrl(a), c.allowed);
    }
}

} // namespace
} // namespace qx
