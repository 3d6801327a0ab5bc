/*
 * Classifies addresses as local files or web addresses, cleans addresses cut from pages, and
 * resolves relative links against the address a page came from. SiteRoot and SiteDirectory derive
 * a base's root and folder; absolutize joins a link to the root when it starts with "/" and to the
 * folder otherwise, and NormalizeUrlPath then collapses "./" and "../" segments. AbsoluteLinkList
 * applies that to a newline-separated list and AbsoluteLinksInHtml to attribute values matched in
 * markup, both skipping absolute, drive and excluded links. NormalizeUrlPath and the HTML walk
 * call PumpMessages while they work.
 */
#include "text/urls.h"

#include "text/codepages.h"
#include "text/entities.h"
#include "text/lines.h"
#include "text/pump.h"
#include "text/textprivate.h"
#include "text/textutil.h"
#include "text/urlcoding.h"

namespace qx {

using namespace textprivate;

namespace {

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// "X:/" or "X:\" followed by anything but another separator.
bool isDriveForm(const QString& s)
{
    return s.size() >= 3 && isAsciiLetter(s.at(0)) && s.at(1) == QLatin1Char(':')
        && (s.at(2) == QLatin1Char('/') || s.at(2) == QLatin1Char('\\'))
        && (s.size() == 3 || (s.at(3) != QLatin1Char('/') && s.at(3) != QLatin1Char('\\')));
}

bool isPosixAbsolute(const QString& s)
{
    // A leading "//" is not taken as a local path.
    return s.startsWith(QLatin1Char('/')) && !s.startsWith(QStringLiteral("//"));
}

bool isFileUrl(const QString& s)
{
    return s.startsWith(QStringLiteral("file://"), Qt::CaseInsensitive);
}

// A base address that names a file on this machine by a POSIX path.
bool isPosixLocalBase(const QString& cleaned)
{
    return isPosixAbsolute(cleaned) || cleaned.startsWith(QStringLiteral("file:///"), Qt::CaseInsensitive);
}

QStringList nonBlankLines(const QString& text)
{
    QStringList out;
    for (const QString& line : SplitLines(text)) {
        if (!TrimControl(line).isEmpty())
            out.append(line);
    }
    return out;
}

bool containsAnyLine(const QString& text, const QStringList& lines)
{
    for (const QString& line : lines) {
        // Substring test in any letter case; an empty list excludes nothing.
        if (IndexOfNoCase(text, line) >= 0)
            return true;
    }
    return false;
}

QString withScheme(const QString& address)
{
    return IsAbsoluteUrl(address) ? address : QStringLiteral("http://") + address;
}

QString absolutize(const QString& value, const QString& root, const QString& dir)
{
    return NormalizeUrlPath(value.startsWith(QLatin1Char('/')) ? root + value : dir + value);
}

} // namespace

bool IsAbsoluteUrl(const QString& address)
{
    qsizetype i = 0;
    while (i < address.size() && address.at(i).unicode() < 128 && address.at(i).isLetterOrNumber())
        ++i;
    return i > 0 && QStringView(address).mid(i).startsWith(QLatin1String("://"));
}

bool IsDriveAddress(const QString& address)
{
    // Stricter than isDriveForm: forward slash only and at least one character after it, so "F:/"
    // alone and "F:\a" fail.
    return address.size() >= 4 && isAsciiLetter(address.at(0)) && address.at(1) == QLatin1Char(':')
        && address.at(2) == QLatin1Char('/') && address.at(3) != QLatin1Char('/');
}

bool IsLocalAddress(const QString& address)
{
    return isDriveForm(address) || isFileUrl(address) || isPosixAbsolute(address);
}

QString LocalPathOf(const QString& address)
{
    if (isDriveForm(address) || isPosixAbsolute(address))
        return address;
    if (!isFileUrl(address))
        return QString();
    QString rest = address.mid(7);
    if (rest.startsWith(QStringLiteral("localhost/"), Qt::CaseInsensitive))
        rest = rest.mid(9);
    if (!rest.startsWith(QLatin1Char('/')))
        return QString(); // file://otherhost/... is not on this machine
    // Escapes in the path are read as UTF-8.
    const QString path = UrlDecode(rest, 65001);
    // "file:///F:/x" names a drive path.
    if (path.size() >= 3 && isAsciiLetter(path.at(1)) && path.at(2) == QLatin1Char(':'))
        return path.mid(1);
    return path;
}

QString CleanUrl(const QString& address)
{
    if (FullTrim(address).isEmpty())
        return QString();
    // References are decoded first so that characters written as references also go through the
    // steps below.
    QString s = DecodeNumericEntities(address);
    s.replace(QStringLiteral("\\/"), QStringLiteral("/"));
    s.replace(QStringLiteral("/\\"), QStringLiteral("/"));
    const qsizetype lf = s.indexOf(QLatin1Char('\n'));
    if (lf >= 0)
        s.truncate(lf);
    s.remove(QLatin1Char('\r'));
    const qsizetype q = s.indexOf(QLatin1Char('?'));
    QString first = q >= 0 ? s.left(q + 1) : s;
    const QString rest = q >= 0 ? s.mid(q + 1) : QString();
    // Backslashes after the "?" belong to the query and are kept.
    first.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (first.startsWith(QStringLiteral("file://localhost"))) {
        // "file://localhost/F:/x" -> "F:/x"; "file://localhost/home/x" keeps its
        // leading "/" so that it stays an absolute path.
        const QString after = first.mid(17);
        first = (after.size() >= 2 && isAsciiLetter(after.at(0)) && after.at(1) == QLatin1Char(':'))
            ? after
            : first.mid(16);
    }
    return first + rest;
}

QString UnwrapDownloadLink(const QString& address)
{
    const QString lower = address.left(12).toLower();
    QString prefix;
    if (lower.startsWith(QStringLiteral("thunder://")))
        prefix = QStringLiteral("thunder://");
    else if (lower.startsWith(QStringLiteral("flashget://")))
        prefix = QStringLiteral("flashget://");
    else if (lower.startsWith(QStringLiteral("qqdl://")))
        prefix = QStringLiteral("qqdl://");
    else
        return address;
    QString payload = address;
    payload.remove(prefix, Qt::CaseInsensitive);
    payload = TrimControl(payload);
    while (payload.endsWith(QLatin1Char('/')))
        payload.chop(1);
    // FlashGet links carry "&name" after the data.
    const qsizetype amp = payload.indexOf(QLatin1Char('&'));
    if (amp >= 0)
        payload.truncate(amp);
    // Any character outside Base64 stops decoding, and the address comes back unchanged.
    const auto decoded
        = QByteArray::fromBase64Encoding(payload.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return address;
    const QString text = BytesToText(*decoded, SystemCodePage());
    if (prefix == QLatin1String("qqdl://"))
        return text;
    // Thunder and FlashGet payloads wrap the address in markers; a payload without them gives "".
    const QRegularExpression& rx = prefix == QLatin1String("thunder://")
        ? cachedRegex(u"^AA([\\s\\S]*?)ZZ$")
        : cachedRegex(u"^\\[FLASHGET\\]([\\s\\S]*?)\\[FLASHGET\\]");
    const QRegularExpressionMatch m = rx.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

QString SiteRoot(const QString& address)
{
    const QString cleaned = CleanUrl(address);
    // A drive address "F:/a/b" gives "F:".
    if (IsDriveAddress(cleaned))
        return cleaned.left(2);
    if (isPosixLocalBase(cleaned))
        return QStringLiteral("file://");
    const QString s = withScheme(address);
    const QRegularExpressionMatch m = cachedRegex(u"([a-zA-Z0-9]+:\\/\\/[^/]+)").match(s);
    return m.hasMatch() ? TrimControl(m.captured(1)) : QString();
}

QString SiteDirectory(const QString& address)
{
    const QString cleaned = CleanUrl(address);
    QString s;
    if (IsDriveAddress(cleaned) || isPosixAbsolute(cleaned))
        s = cleaned;
    else
        s = withScheme(address);
    const qsizetype slash = s.lastIndexOf(QLatin1Char('/'));
    // A bare site ("http://host") has its directory at the root, not at the
    // "//" of its scheme.
    const qsizetype scheme = s.indexOf(QStringLiteral("://"));
    if (scheme >= 0 && slash <= scheme + 2)
        return s + QLatin1Char('/');
    return s.left(slash + 1);
}

QString StripFragment(const QString& address)
{
    const qsizetype i = address.indexOf(QLatin1Char('#'));
    return i >= 0 ? address.left(i) : address;
}

QString QueryPart(const QString& address)
{
    const qsizetype i = address.indexOf(QLatin1Char('?'));
    return i >= 0 ? address.mid(i + 1) : QString();
}

QString ResolveReferer(const QString& pageAddress, const QString& referer)
{
    if (referer.isEmpty())
        return pageAddress;
    if (referer.startsWith(QLatin1Char('/')))
        return SiteRoot(pageAddress) + referer;
    if (!IsAbsoluteUrl(referer))
        return SiteDirectory(pageAddress) + referer;
    return referer;
}

QString NormalizeUrlPath(const QString& address)
{
    // The query is split off first, so dots in it are never touched.
    const qsizetype q = address.indexOf(QLatin1Char('?'));
    const QString query = q >= 0 ? address.mid(q) : QString();
    QString r = q >= 0 ? address.left(q) : address;
    r.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString prefix;
    const qsizetype sep = r.indexOf(QStringLiteral("://"));
    if (sep >= 0) {
        prefix = r.left(sep + 3);
        r = r.mid(sep + 3);
    }
    const qsizetype a = r.indexOf(QLatin1Char('/'));
    // Each pass removes one dot segment.
    while (r.contains(QStringLiteral("/."))) {
        if (r.indexOf(QStringLiteral("/./")) == a) {
            r.remove(a + 1, 2);
        } else if (r.indexOf(QStringLiteral("/../")) == a) {
            // An address cannot climb above its root.
            r.remove(a + 1, 3);
        } else {
            const qsizetype i = r.indexOf(QStringLiteral("/."));
            if (QStringView(r).mid(i, 3) == QLatin1String("/./")) {
                r.remove(i + 1, 2);
            } else if (QStringView(r).mid(i, 4) == QLatin1String("/../")) {
                // Drops the segment before "/../": in "h/a/b/../c", i is 5 and j is 3, so r
                // becomes "h/a" + "/c" = "h/a/c".
                const qsizetype j = i > 0 ? r.lastIndexOf(QLatin1Char('/'), i - 1) : -1;
                // A "/../" with no earlier "/" just loses its "../".
                if (j < 0) {
                    r.remove(i + 1, 3);
                } else {
                    r = r.left(j) + r.mid(i + 3);
                }
            } else {
                // A "/." that starts anything else, such as "/.git" or a final "/.", ends the loop
                // and leaves the rest as it is.
                break;
            }
        }
        PumpMessages();
    }
    return prefix + r + query;
}

bool AbsoluteLinkList(const QString& base, const QString& exclusions, QString& links)
{
    if (TrimControl(base).isEmpty() || TrimControl(links).isEmpty())
        return false;
    const QString root = SiteRoot(base);
    if (root.isEmpty())
        return false;
    const QString dir = SiteDirectory(base);
    const QStringList excluded = nonBlankLines(exclusions);
    QStringList lines = links.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        line.remove(QLatin1Char('\r'));
        line = TrimControl(line);
        // Local POSIX lines ("/x") are not skipped; they are joined to the root like any other "/"
        // link.
        if (line.isEmpty() || IsAbsoluteUrl(line) || isDriveForm(line) || containsAnyLine(line, excluded))
            continue;
        line = absolutize(line, root, dir);
    }
    // Blank lines stay as empty entries between separators; only the two ends are trimmed.
    QString joined = TrimControl(lines.join(QStringLiteral("\r\n")));
    joined.replace(QStringLiteral("\r\n"), QStringLiteral("#-0-#"));
    links = joined;
    // True once the base has a root, even when no line changed.
    return true;
}

bool AbsoluteLinksInHtml(
    const QString& base, QString& html, const QString& urlAttributes, const QString& exclusions)
{
    if (urlAttributes.isEmpty() || TrimControl(base).isEmpty() || TrimControl(html).isEmpty())
        return false;
    const QString root = SiteRoot(base);
    if (root.isEmpty())
        return false;
    // The attribute names go into the pattern unescaped, as an alternation; group 1 is the value,
    // ending at a quote or ">".
    const QRegularExpression rx(QStringLiteral("(?:") + urlAttributes
            + QStringLiteral(")\\s*=\\s*(?:\"|')?([^>\"']+)(?:\"|'| |/>|>)?"),
        QRegularExpression::CaseInsensitiveOption);
    // A bad alternation gives false with html unchanged.
    if (!rx.isValid())
        return false;
    const QString dir = SiteDirectory(base);
    const QStringList excluded = nonBlankLines(exclusions);
    // One pass: each link is rewritten where it stands. (Replacing every
    // occurrence of each match across the whole page in turn gives the same
    // page, since every occurrence of a match is itself a match, but costs
    // the page's length once per link.)
    QString out;
    // Absolute links are longer than the relative ones they replace, so an eighth extra is
    // reserved.
    out.reserve(html.size() + html.size() / 8);
    qsizetype copied = 0;
    int seen = 0;
    for (auto it = rx.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Lets waiting messages run once every 256 matches.
        if (++seen % 256 == 0)
            PumpMessages();
        const QString raw = m.captured(1);
        const QString v = TrimControl(raw);
        // A blank value is a link to the page's own folder, and is written so.
        if (IsAbsoluteUrl(v) || IsDriveAddress(CleanUrl(v)) || containsAnyLine(v, excluded))
            continue;
        // The value is cleaned before joining, so references and "\/" in it are resolved; skipped
        // values stay in the copied text as written.
        const QString target = absolutize(CleanUrl(v), root, dir);
        // Copies the text since the last rewritten value, then puts the new value in place of the
        // whole capture, the white space trimmed from it included.
        out += QStringView(html).mid(copied, m.capturedStart(1) - copied);
        out += target;
        copied = m.capturedEnd(1);
    }
    // The tail after the last rewritten value; with no rewrites html comes back as it was, and the
    // result is still true.
    out += QStringView(html).mid(copied);
    html = out;
    return true;
}

} // namespace qx
