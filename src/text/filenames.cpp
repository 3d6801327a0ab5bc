#include "text/filenames.h"

#include "text/codepages.h"
#include "text/pagedecode.h"
#include "text/textprivate.h"
#include "text/textutil.h"
#include "text/urlcoding.h"

namespace qx {

using namespace textprivate;

namespace {

bool unsafeChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x20 || u == 0x7F)
        return true;
    switch (u) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
        return true;
    default:
        return false;
    }
}

QString escapeUnsafe(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (unsafeChar(c)) {
            const char16_t u = c.unicode();
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[(u >> 4) & 15]));
            out.append(QLatin1Char(hex[u & 15]));
        } else {
            out.append(c);
        }
    }
    return out;
}

qsizetype lastSeparator(const QString& s)
{
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            return i;
    }
    return -1;
}

QString withoutQuery(const QString& address)
{
    // "\?.*": the query up to the end of its line.
    const qsizetype q = address.indexOf(QLatin1Char('?'));
    if (q < 0)
        return address;
    qsizetype e = q;
    while (e < address.size() && address.at(e) != QLatin1Char('\n') && address.at(e) != QLatin1Char('\r')
        && address.at(e) != QChar(0x2028) && address.at(e) != QChar(0x2029) && address.at(e) != QChar(0x85))
        ++e;
    return address.left(q) + address.mid(e);
}

QString firstGroup(const QString& text, const char16_t* pattern)
{
    const QRegularExpressionMatch m = cachedRegex(pattern).match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// A header name whose bytes arrived as characters, one per byte. The bytes
// are recovered from the system code page (or Latin-1, when the caller read
// the header that way) and read in the declared charset; the result is
// used only when the bytes were valid there and survive the round trip.
QString reinterpretRaw(const QString& name, int codePage)
{
    // One character per byte (Latin-1, the way HTTP header bytes are handed
    // over unread) is tried first: bytes that are valid in the charset are
    // what the server sent.
    bool high = false;
    bool byteChars = true;
    for (QChar c : name) {
        if (c.unicode() > 0xFF)
            byteChars = false;
        else if (c.unicode() >= 0x80)
            high = true;
    }
    if (byteChars && high) {
        const QByteArray bytes = name.toLatin1();
        if (BytesValidIn(bytes, codePage))
            return BytesToText(bytes, codePage);
    }
    // Header text read in a legacy system code page: take the bytes back
    // from it. With a UTF-8 system code page the text is already what it says.
    if (SystemCodePage() == 65001)
        return name;
    bool ok = false;
    const QByteArray sysBytes = TextToBytes(name, SystemCodePage(), true, &ok);
    if (ok && BytesValidIn(sysBytes, codePage)) {
        const QString decoded = BytesToText(sysBytes, codePage);
        bool backOk = false;
        const QByteArray again = TextToBytes(decoded, codePage, true, &backOk);
        if (backOk && BytesToText(again, SystemCodePage()) == name)
            return decoded;
    }
    return name;
}

} // namespace

QString SafeFileName(const QString& text)
{
    QString out = escapeUnsafe(text);
    // "." and ".." would name the folder itself or its parent.
    if (!out.isEmpty() && out.count(QLatin1Char('.')) == out.size())
        out.replace(QLatin1Char('.'), QStringLiteral("%2E"));
    // File systems refuse names over 255 bytes; keep the extension and cut
    // the stem, whole characters only.
    constexpr qsizetype kMaxBytes = 240;
    if (out.toUtf8().size() > kMaxBytes) {
        QString ext
            = out.mid(out.lastIndexOf(QLatin1Char('.')) < 0 ? out.size() : out.lastIndexOf(QLatin1Char('.')));
        if (ext.size() > 16)
            ext.clear();
        QString stem = out.left(out.size() - ext.size());
        while (!stem.isEmpty() && (stem + ext).toUtf8().size() > kMaxBytes) {
            stem.chop(1);
            if (!stem.isEmpty() && stem.back().isHighSurrogate())
                stem.chop(1);
        }
        out = stem + ext;
    }
    return out;
}

QString ExtensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || lastSeparator(name) > dot)
        return QString();
    return escapeUnsafe(name.mid(dot));
}

QString FileNameOf(const QString& path)
{
    const QString name = path.mid(lastSeparator(path) + 1);
    return name.isEmpty() ? name : SafeFileName(name);
}

QString StripExtension(const QString& name)
{
    const QString t = TrimControl(name);
    const qsizetype dot = t.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? t.left(dot) : t;
}

QString ExtensionFromUrl(const QString& address)
{
    if (TrimControl(address).isEmpty())
        return QString();
    return ExtensionOf(withoutQuery(address)).toLower();
}

QString FileNameFromUrl(const QString& address)
{
    if (TrimControl(address).isEmpty())
        return QString();
    const QString name = FileNameOf(withoutQuery(address));
    return SafeFileName(UrlDecode(name, 65001));
}

QString FileNameFromHeaders(const QString& headers)
{
    if (TrimControl(headers).isEmpty())
        return QString();
    QString name = firstGroup(headers, u"filename *= *\"([^\\n\\r]+)\"");
    if (name.isEmpty())
        name = firstGroup(headers, u"filename *= *'([^\\n\\r]+)'");
    if (name.isEmpty())
        name = TrimControl(firstGroup(headers, u"filename *= *([^\\n\\r;]+)"));
    if (name.isEmpty())
        name = TrimControl(firstGroup(headers, u"filename\\*=[\"']?[\\w-]+?''([^\\n\\r]+)[\"']?"));
    if (name.isEmpty())
        return QString();

    QString charset = TrimControl(firstGroup(headers, u"filename\\*=[\"']?([\\w-]+?)''")).toLower();
    if (charset.isEmpty())
        charset = CharsetOfHeaders(headers);
    int codePage = CodePageOfCharset(charset);
    if (codePage == 0 || !CodePageAvailable(codePage))
        codePage = 65001;

    if (PercentDecodeRaw(name) != name)
        name = UrlDecode(name, codePage);
    else
        name = reinterpretRaw(name, codePage);
    return SafeFileName(name);
}

QString FileNameFromResponse(const QString& headers, const QString& address)
{
    const QString name = FileNameFromHeaders(headers);
    return name.isEmpty() ? FileNameFromUrl(address) : name;
}

} // namespace qx
