/*
 * Parses the text with Gumbo into the tree an HTML5 browser would build, then walks that tree and
 * stops at the first finding, which it returns as a short reason. The check runs in layers.
 * HtmlDanger visits each element or template node. elementDanger checks the tag, then each
 * attribute. allowedAddress normalises an address the way a browser does before judging its
 * scheme, and styleDanger strips comments and blanks from a style before matching declarations.
 * The helpers keep no state between calls.
 */
#include "htmloracle.h"

#include <gumbo.h>

#include <QByteArray>
#include <QStringList>

#include <vector>

namespace qx::fuzz {

namespace {

// Only A–Z are folded, so any non-ASCII letter stays as it is; HTML and CSS names are matched
// case-insensitively over ASCII alone.
QString lowerAscii(QString s)
{
    for (QChar& c : s) {
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    }
    return s;
}

// The address as a browser's URL parser takes it: leading and trailing C0
// controls and blanks cut, tabs and line breaks anywhere removed.
QString browserAddress(const QString& value)
{
    // Every code unit up to 0x20 counts as a blank here, so C0 controls and spaces are both
    // trimmed; e.g. " \tjava\nscript:x" becomes "javascript:x".
    qsizetype from = 0;
    qsizetype to = value.size();
    while (from < to && value.at(from).unicode() <= 0x20)
        ++from;
    while (to > from && value.at(to - 1).unicode() <= 0x20)
        --to;
    QString out;
    for (qsizetype i = from; i < to; ++i) {
        const char16_t u = value.at(i).unicode();
        if (u != '\t' && u != '\n' && u != '\r')
            out.append(QChar(u));
    }
    return out;
}

// A scheme is letters, digits, "+", "-", "." after a first letter, ended by
// ":". Anything else before the first ":" makes the address relative.
bool allowedAddress(const QString& raw)
{
    const QString a = browserAddress(raw);
    const qsizetype colon = a.indexOf(QLatin1Char(':'));
    // No colon, or a colon first, leaves no scheme, so the address is relative and allowed.
    if (colon <= 0)
        return true;
    for (qsizetype i = 0; i < colon; ++i) {
        const QChar c = a.at(i);
        const bool letter = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        const bool other = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')
            || c == QLatin1Char('-') || c == QLatin1Char('.');
        // The first character must be a letter and later ones may also be digits, "+", "-" or ".";
        // e.g. "1a:b" or "a/b:c" fail this and count as relative.
        if (!letter && !(i > 0 && other))
            return true;
    }
    const QString scheme = lowerAscii(a.left(colon));
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("ftp") || scheme == QLatin1String("mailto");
}

QString styleDanger(const QString& style)
{
    // Any backslash fails at once, because CSS escapes can spell a keyword that the plain-text
    // searches below would miss.
    if (style.contains(QLatin1Char('\\')))
        return QStringLiteral("CSS escape");
    // Comments go first: "position/**/:fixed" is a declaration.
    QString text = style;
    for (qsizetype at = text.indexOf(QStringLiteral("/*")); at >= 0;
         at = text.indexOf(QStringLiteral("/*"), at)) {
        const qsizetype end = text.indexOf(QStringLiteral("*/"), at + 2);
        text.remove(at, end < 0 ? text.size() - at : end + 2 - at);
    }
    QString flat;
    for (const QChar c : text) {
        // Dropping blanks joins split words, so "position : fixed" becomes "position:fixed" and
        // "java script:" becomes "javascript:".
        if (c.unicode() > 0x20) // CSS blanks are ASCII only
            flat.append(c);
    }
    flat = lowerAscii(flat);
    for (const char* bad :
        {"expression", "behavior", "-moz-binding", "javascript:", "vbscript:", "@import"}) {
        if (flat.contains(QLatin1String(bad)))
            return QLatin1String(bad);
    }
    // A declaration without a colon is skipped; position and z-index are flagged whatever their
    // value.
    for (const QString& declaration : flat.split(QLatin1Char(';'))) {
        const qsizetype colon = declaration.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const QString property = declaration.left(colon);
        const QString value = declaration.mid(colon + 1);
        if (property == QLatin1String("position") || property == QLatin1String("z-index"))
            return property;
        // A prefix test lets values such as "none!important" match as well.
        if (property == QLatin1String("display") && value.startsWith(QLatin1String("none")))
            return QStringLiteral("display:none");
        if ((property == QLatin1String("visibility") || property == QLatin1String("content-visibility"))
            && (value.startsWith(QLatin1String("hidden")) || value.startsWith(QLatin1String("collapse"))))
            return property + QStringLiteral(":") + value;
    }
    return {};
}

const char* const kForbiddenElements[] = {"script", "style", "iframe", "frame", "frameset", "object", "embed",
    "applet", "form", "input", "button", "select", "textarea", "base", "meta", "link", "noscript", "template",
    "title", "xmp", "plaintext", "noembed", "noframes", "svg", "math", "isindex", "keygen"};

const char* const kAddressAttributes[] = {"href", "src", "action", "formaction", "xlink:href", "background",
    "poster", "data", "codebase", "cite", "longdesc", "ping", "dynsrc", "lowsrc"};

QString elementDanger(const GumboElement& e)
{
    const QString tag = QString::fromUtf8(gumbo_normalized_tagname(e.tag));
    // Any element outside the HTML namespace is flagged by its namespace alone, before the tag
    // list is consulted.
    if (e.tag_namespace != GUMBO_NAMESPACE_HTML)
        return QStringLiteral("foreign element ") + tag;
    for (const char* bad : kForbiddenElements) {
        if (tag == QLatin1String(bad))
            return QStringLiteral("element ") + tag;
    }
    bool target = false;
    bool noopener = false;
    for (unsigned i = 0; i < e.attributes.length; ++i) {
        const auto* attr = static_cast<const GumboAttribute*>(e.attributes.data[i]);
        // Values arrive already decoded by Gumbo, so character references in addresses are
        // resolved before the scheme test.
        const QString name = lowerAscii(QString::fromUtf8(attr->name));
        const QString value = QString::fromUtf8(attr->value);
        const QString where = QStringLiteral("<") + tag + QStringLiteral(" ") + name + QStringLiteral("=\"")
            + value + QStringLiteral("\">");
        if (name.startsWith(QLatin1String("on")))
            return QStringLiteral("handler ") + where;
        for (const char* address : kAddressAttributes) {
            if (name == QLatin1String(address) && !allowedAddress(value))
                return QStringLiteral("address ") + where;
        }
        if (name == QLatin1String("srcset")) {
            // Candidates are separated by commas; each starts with its address.
            for (const QString& candidate : value.split(QLatin1Char(','))) {
                // Each candidate is trimmed and cut at its first space, which drops the width or
                // density descriptor.
                const QString address = candidate.trimmed().section(QLatin1Char(' '), 0, 0);
                if (!allowedAddress(address))
                    return QStringLiteral("srcset ") + where;
            }
        }
        if (name == QLatin1String("style")) {
            if (const QString why = styleDanger(value); !why.isEmpty())
                return QStringLiteral("style (") + why + QStringLiteral(") ") + where;
        }
        if (name == QLatin1String("target"))
            target = true;
        if (name == QLatin1String("rel")) {
            const QStringList words = lowerAscii(value).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.contains(QLatin1String("opener")))
                return QStringLiteral("rel opener ") + where;
            // The target check waits until every attribute has been read, so target and rel may
            // come in either order.
            noopener = words.contains(QLatin1String("noopener"));
        }
    }
    if (target && !noopener)
        return QStringLiteral("target without noopener on ") + tag;
    return {};
}

} // namespace

// Gumbo takes UTF-8 bytes, so the text is converted first.
QString HtmlDanger(const QString& html)
{
    const QByteArray utf8 = html.toUtf8();
    GumboOutput* output
        = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), size_t(utf8.size()));
    QString found;
    // An explicit stack replaces recursion, so deep nesting uses heap memory rather than call
    // depth. Children are pushed in order, so the last child is visited first; this only changes
    // which finding is reported when there are several.
    std::vector<const GumboNode*> stack{output->document};
    while (!stack.empty() && found.isEmpty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            // Template nodes are reported by their kind alone, without an attribute check.
            found = node->type == GUMBO_NODE_TEMPLATE ? QStringLiteral("template")
                                                      : elementDanger(node->v.element);
            children = &node->v.element.children;
        }
        if (children != nullptr) {
            for (unsigned i = 0; i < children->length; ++i)
                stack.push_back(static_cast<const GumboNode*>(children->data[i]));
        }
    }
    // found is an independent QString, so the Gumbo output can be freed before returning.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return found;
}

} // namespace qx::fuzz
