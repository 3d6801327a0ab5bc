#include "text/htmlsanitizer.h"

#include <QSet>
#include <QStringList>

#include <array>

namespace qx {

namespace {

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The blanks that end a tag name or an attribute in a browser's tokenizer.
bool isHtmlSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f';
}

QString asciiLower(QStringView s)
{
    QString out = s.toString();
    for (QChar& c : out) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    }
    return out;
}

void appendCodePoint(QString& out, quint32 code)
{
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code > 0xFFFF) {
        const char32_t c = code;
        out.append(QString::fromUcs4(&c, 1));
    } else {
        out.append(QChar(char16_t(code)));
    }
}

// Character references as a browser reads them inside an attribute: numeric
// ones with or without ";" and with any number of leading zeros, and the
// names that can spell out an address's punctuation. Unknown names stay.
QString decodeReferences(const QString& s)
{
    if (!s.contains(QLatin1Char('&')))
        return s;
    static const std::array<std::pair<const char*, char16_t>, 12> names = {{
        {"colon", ':'},
        {"tab", '\t'},
        {"newline", '\n'},
        {"amp", '&'},
        {"lt", '<'},
        {"gt", '>'},
        {"quot", '"'},
        {"apos", '\''},
        {"sol", '/'},
        {"quest", '?'},
        {"num", '#'},
        {"nbsp", ' '},
    }};
    QString out;
    out.reserve(s.size());
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = s.at(i);
        if (c != QLatin1Char('&') || i + 1 >= n) {
            out.append(c);
            ++i;
            continue;
        }
        if (s.at(i + 1) == QLatin1Char('#')) {
            qsizetype p = i + 2;
            const bool hex = p < n && (s.at(p) == QLatin1Char('x') || s.at(p) == QLatin1Char('X'));
            if (hex)
                ++p;
            const qsizetype digitsFrom = p;
            quint32 code = 0;
            while (p < n && (hex ? hexValue(s.at(p)) >= 0 : isAsciiDigit(s.at(p)))) {
                code = qMin<quint32>(code * (hex ? 16 : 10) + quint32(hexValue(s.at(p))), 0x110000);
                ++p;
            }
            if (p > digitsFrom) {
                appendCodePoint(out, code);
                if (p < n && s.at(p) == QLatin1Char(';'))
                    ++p;
                i = p;
                continue;
            }
        } else {
            qsizetype p = i + 1;
            while (p < n && p - i <= 10 && (isAsciiLetter(s.at(p)) || isAsciiDigit(s.at(p))))
                ++p;
            if (p < n && s.at(p) == QLatin1Char(';')) {
                const QString name = asciiLower(QStringView(s).mid(i + 1, p - i - 1));
                bool found = false;
                for (const auto& [key, value] : names) {
                    if (name == QLatin1String(key)) {
                        out.append(QChar(value));
                        found = true;
                        break;
                    }
                }
                if (found) {
                    i = p + 1;
                    continue;
                }
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}

// The address as a browser resolves it: references decoded, leading and
// trailing blanks and control characters cut, tabs and line breaks inside
// dropped.
QString normalisedAddress(const QString& address)
{
    const QString decoded = decodeReferences(address);
    qsizetype from = 0;
    qsizetype to = decoded.size();
    while (from < to && decoded.at(from).unicode() <= 0x20)
        ++from;
    while (to > from && decoded.at(to - 1).unicode() <= 0x20)
        --to;
    QString out;
    out.reserve(to - from);
    for (qsizetype i = from; i < to; ++i) {
        const char16_t u = decoded.at(i).unicode();
        if (u != '\t' && u != '\n' && u != '\r')
            out.append(QChar(u));
    }
    return out;
}

// --- Elements and attributes ------------------------------------------------

const QSet<QString>& keptElements()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char* name :
            {"a", "abbr", "acronym", "address", "article", "aside", "audio", "b", "bdi", "bdo", "big",
                "blockquote", "br", "caption", "center", "cite", "code", "col", "colgroup", "dd", "del",
                "details", "dfn", "div", "dl", "dt", "em", "figcaption", "figure", "font", "footer", "h1",
                "h2", "h3", "h4", "h5", "h6", "header", "hr", "i", "img", "ins", "kbd", "li", "main", "mark",
                "nav", "ol", "p", "picture", "pre", "q", "rp", "rt", "ruby", "s", "samp", "section", "small",
                "source", "span", "strike", "strong", "sub", "summary", "sup", "table", "tbody", "td",
                "tfoot", "th", "thead", "time", "tr", "track", "tt", "u", "ul", "var", "video", "wbr"})
            s.insert(QLatin1String(name));
        return s;
    }();
    return set;
}

// Elements whose content goes with them: it is script, style, a nested
// document, or form controls whose text means nothing outside the form.
const QSet<QString>& droppedWithContent()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char* name :
            {"script", "style", "iframe", "frameset", "object", "applet", "noscript", "noembed", "noframes",
                "template", "svg", "math", "select", "textarea", "button", "title", "xmp", "plaintext"})
            s.insert(QLatin1String(name));
        return s;
    }();
    return set;
}

const QSet<QString>& keptAttributes()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char* name : {"align", "alt", "bgcolor", "border", "cellpadding", "cellspacing", "class",
                 "clear", "color", "cols", "colspan", "controls", "datetime", "default", "dir", "face",
                 "frame", "headers", "height", "hspace", "kind", "label", "lang", "loop", "muted", "noshade",
                 "nowrap", "open", "preload", "reversed", "rows", "rowspan", "rules", "scope", "size", "span",
                 "srclang", "start", "summary", "target", "title", "type", "valign", "vspace", "width"})
            s.insert(QLatin1String(name));
        return s;
    }();
    return set;
}

// Attributes that hold an address: kept only when IsAllowedUrl accepts it.
const QSet<QString>& addressAttributes()
{
    static const QSet<QString> set = [] {
        QSet<QString> s;
        for (const char* name : {"href", "src", "background", "cite", "longdesc", "poster"})
            s.insert(QLatin1String(name));
        return s;
    }();
    return set;
}

// A declaration that lifts the element out of the flow (over the site's own
// page: a full-window overlay, a fake login box) or hides it.
bool positionsOrHides(QStringView declaration)
{
    const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    const QStringView property = declaration.left(colon);
    const QStringView value = declaration.mid(colon + 1);
    if (property == u"position" || property == u"z-index")
        return true;
    if (property == u"display")
        return value.startsWith(u"none");
    if (property == u"visibility" || property == u"content-visibility")
        return value.startsWith(u"hidden") || value.startsWith(u"collapse");
    return false;
}

// A style attribute stays unless it can run script (old IE expressions and
// bindings), pull in other style sheets, load an address IsAllowedUrl
// refuses, or position or hide the element. CSS escapes and comments could
// hide any of these, so a backslash or a "/*" drops it too.
bool isSafeStyle(const QString& raw)
{
    const QString decoded = decodeReferences(raw);
    if (decoded.contains(QLatin1Char('\\')) || decoded.contains(QStringLiteral("/*")))
        return false;
    QString compact;
    compact.reserve(decoded.size());
    for (const QChar c : decoded) {
        if (c.unicode() > 0x20)
            compact.append(c);
    }
    compact = asciiLower(compact);
    for (const char* bad : {"expression", "behavior", "binding", "@import", "javascript:", "vbscript:"}) {
        if (compact.contains(QLatin1String(bad)))
            return false;
    }
    qsizetype at = 0;
    while ((at = compact.indexOf(QStringLiteral("url("), at)) >= 0) {
        at += 4;
        const qsizetype end = compact.indexOf(QLatin1Char(')'), at);
        QString target = compact.mid(at, end < 0 ? -1 : end - at);
        if (target.size() >= 2 && (target.front() == QLatin1Char('"') || target.front() == QLatin1Char('\''))
            && target.back() == target.front())
            target = target.mid(1, target.size() - 2);
        if (!IsAllowedUrl(target))
            return false;
        if (end < 0)
            break;
        at = end + 1;
    }
    for (const QStringView declaration : QStringView(compact).split(QLatin1Char(';'))) {
        if (positionsOrHides(declaration))
            return false;
    }
    return true;
}

// One attribute as written in a start tag.
struct Attribute {
    QString name; // lower case
    QString value; // raw (references not decoded)
    bool hasValue = false; // an "=" follows the name
};

// A start or end tag read the way an HTML5 tokenizer reads it.
struct Tag {
    bool ok = false; // a ">" ends it
    bool end = false;
    bool selfClosing = false;
    QString name; // lower case
    QStringView nameText;
    std::vector<Attribute> attributes;
    qsizetype next = 0; // index after the ">"
};

Tag readTag(const QString& s, qsizetype at)
{
    Tag tag;
    const qsizetype n = s.size();
    qsizetype p = at + 1;
    if (p < n && s.at(p) == QLatin1Char('/')) {
        tag.end = true;
        ++p;
    }
    const qsizetype nameFrom = p;
    while (p < n && !isHtmlSpace(s.at(p)) && s.at(p) != QLatin1Char('/') && s.at(p) != QLatin1Char('>'))
        ++p;
    tag.nameText = QStringView(s).mid(nameFrom, p - nameFrom);
    tag.name = asciiLower(tag.nameText);
    while (p < n) {
        const QChar c = s.at(p);
        if (c == QLatin1Char('>')) {
            tag.ok = true;
            tag.next = p + 1;
            return tag;
        }
        if (isHtmlSpace(c)) {
            ++p;
            continue;
        }
        if (c == QLatin1Char('/')) {
            tag.selfClosing = p + 1 < n && s.at(p + 1) == QLatin1Char('>');
            ++p;
            continue;
        }
        tag.selfClosing = false;
        // Attribute name: a leading "=" belongs to it; quotes and "<" too.
        const qsizetype attrFrom = p;
        ++p;
        while (p < n && !isHtmlSpace(s.at(p)) && s.at(p) != QLatin1Char('/') && s.at(p) != QLatin1Char('>')
            && s.at(p) != QLatin1Char('='))
            ++p;
        Attribute attr;
        attr.name = asciiLower(QStringView(s).mid(attrFrom, p - attrFrom));
        qsizetype q = p;
        while (q < n && isHtmlSpace(s.at(q)))
            ++q;
        if (q < n && s.at(q) == QLatin1Char('=')) {
            attr.hasValue = true;
            ++q;
            while (q < n && isHtmlSpace(s.at(q)))
                ++q;
            if (q < n && (s.at(q) == QLatin1Char('"') || s.at(q) == QLatin1Char('\''))) {
                const qsizetype close = s.indexOf(s.at(q), q + 1);
                if (close < 0)
                    return tag; // never closed: not a tag
                attr.value = s.mid(q + 1, close - q - 1);
                p = close + 1;
            } else {
                const qsizetype valueFrom = q;
                while (q < n && !isHtmlSpace(s.at(q)) && s.at(q) != QLatin1Char('>'))
                    ++q;
                attr.value = s.mid(valueFrom, q - valueFrom);
                p = q;
            }
        }
        tag.attributes.push_back(std::move(attr));
    }
    return tag;
}

// "rel" goes: "opener" would hand the site's window to the linked page.
// A kept "target" gets this one instead, for browsers that do not imply it.
const QString kSafeRel = QStringLiteral("rel=\"noopener noreferrer\"");

bool keepAttribute(const Attribute& attr)
{
    if (keptAttributes().contains(attr.name))
        return true;
    if (addressAttributes().contains(attr.name))
        return IsAllowedUrl(attr.value);
    if (attr.name == QLatin1String("style"))
        return isSafeStyle(attr.value);
    return false;
}

// Index after the end tag "</name" that closes a dropped element, or -1.
qsizetype afterClosing(const QString& s, qsizetype from, const QString& name)
{
    const QString opener = QStringLiteral("</") + name;
    const qsizetype n = s.size();
    qsizetype at = from;
    while ((at = s.indexOf(opener, at, Qt::CaseInsensitive)) >= 0) {
        const qsizetype p = at + opener.size();
        if (p >= n)
            return -1;
        if (isHtmlSpace(s.at(p)) || s.at(p) == QLatin1Char('/') || s.at(p) == QLatin1Char('>')) {
            const qsizetype close = s.indexOf(QLatin1Char('>'), p);
            return close < 0 ? -1 : close + 1;
        }
        at = p;
    }
    return -1;
}

} // namespace

bool IsAllowedUrl(const QString& address)
{
    const QString a = normalisedAddress(address);
    qsizetype i = 0;
    while (i < a.size() && a.at(i) != QLatin1Char(':') && a.at(i) != QLatin1Char('/')
        && a.at(i) != QLatin1Char('?') && a.at(i) != QLatin1Char('#'))
        ++i;
    if (i == a.size() || a.at(i) != QLatin1Char(':'))
        return true; // no scheme: relative to the page
    const QString scheme = asciiLower(QStringView(a).left(i));
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("ftp") || scheme == QLatin1String("mailto");
}

QString SanitizeHtml(const QString& html)
{
    if (!html.contains(QLatin1Char('<')))
        return html;
    const qsizetype n = html.size();
    QString out;
    out.reserve(n + n / 8);
    // Text between tags. A ">" in it is written as a reference, so that the
    // only brackets left in the result are those of the kept tags.
    const auto appendText = [&out](QStringView text) {
        for (const QChar c : text) {
            if (c == QLatin1Char('>'))
                out.append(QStringLiteral("&gt;"));
            else
                out.append(c);
        }
    };
    // Every "<" that opens no kept tag is written as "&lt;": a bare one
    // would join whatever follows the construct removed after it ("<<x>img
    // ...>" would become "<img ...>").
    const QString lt = QStringLiteral("&lt;");
    qsizetype i = 0;
    while (i < n) {
        const qsizetype at = html.indexOf(QLatin1Char('<'), i);
        if (at < 0) {
            appendText(QStringView(html).mid(i));
            break;
        }
        appendText(QStringView(html).mid(i, at - i));
        i = at;
        const QChar next = at + 1 < n ? html.at(at + 1) : QChar();
        if (next == QLatin1Char('!') || next == QLatin1Char('?')) {
            // Comments (conditional ones can hold markup for old browsers),
            // doctype and processing instructions all go.
            if (QStringView(html).mid(at, 4) == u"<!--") {
                qsizetype end = html.indexOf(QStringLiteral("-->"), at + 4);
                const qsizetype bang = html.indexOf(QStringLiteral("--!>"), at + 4);
                qsizetype endLength = 3;
                if (bang >= 0 && (end < 0 || bang < end)) {
                    end = bang;
                    endLength = 4;
                }
                if (QStringView(html).mid(at, 5) == u"<!-->")
                    i = at + 5;
                else if (QStringView(html).mid(at, 6) == u"<!--->")
                    i = at + 6;
                else
                    i = end < 0 ? n : end + endLength;
            } else {
                const qsizetype gt = html.indexOf(QLatin1Char('>'), at + 2);
                i = gt < 0 ? n : gt + 1;
            }
            continue;
        }
        const bool endTag = next == QLatin1Char('/');
        if (!(isAsciiLetter(next) || (endTag && at + 2 < n && isAsciiLetter(html.at(at + 2))))) {
            if (endTag && at + 2 < n && html.at(at + 2) != QLatin1Char('>')) {
                // "</" and no letter: a bogus comment up to ">".
                const qsizetype gt = html.indexOf(QLatin1Char('>'), at + 2);
                i = gt < 0 ? n : gt + 1;
            } else if (endTag && at + 2 < n) {
                i = at + 3; // "</>" is ignored
            } else {
                out.append(lt); // text, as browsers read it
                i = at + 1;
            }
            continue;
        }
        const Tag tag = readTag(html, at);
        if (!tag.ok) {
            out.append(lt);
            i = at + 1;
            continue;
        }
        i = tag.next;
        if (tag.end) {
            if (keptElements().contains(tag.name)) {
                if (tag.attributes.empty() && !tag.selfClosing)
                    out.append(QStringView(html).mid(at, tag.next - at));
                else
                    out.append(QStringLiteral("</") + tag.nameText + QLatin1Char('>'));
            }
            continue;
        }
        if (droppedWithContent().contains(tag.name)) {
            // Only foreign elements honour "/>"; "<script/>" still opens a script.
            const bool foreign = tag.name == QLatin1String("svg") || tag.name == QLatin1String("math");
            if (!(tag.selfClosing && foreign)) {
                const qsizetype after = afterClosing(html, tag.next, tag.name);
                i = after < 0 ? n : after;
            }
            continue;
        }
        if (!keptElements().contains(tag.name))
            continue;
        bool changed = false;
        bool target = false;
        for (const Attribute& attr : tag.attributes) {
            changed = changed || !keepAttribute(attr);
            target = target || attr.name == QLatin1String("target");
        }
        if (!changed && !target) {
            out.append(QStringView(html).mid(at, tag.next - at));
            continue;
        }
        out.append(QLatin1Char('<'));
        out.append(tag.nameText);
        // Written anew, each value in double quotes: as written, an empty
        // unquoted value ("target=") would take the next attribute as its
        // value.
        for (const Attribute& attr : tag.attributes) {
            if (!keepAttribute(attr))
                continue;
            out.append(QLatin1Char(' '));
            out.append(attr.name);
            if (attr.hasValue) {
                out.append(QStringLiteral("=\""));
                out.append(QString(attr.value).replace(QLatin1Char('"'), QStringLiteral("&quot;")));
                out.append(QLatin1Char('"'));
            }
        }
        if (target) {
            out.append(QLatin1Char(' '));
            out.append(kSafeRel);
        }
        out.append(tag.selfClosing ? QStringLiteral(" />") : QStringLiteral(">"));
    }
    return out;
}

} // namespace qx
