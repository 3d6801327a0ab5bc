/*
 * Turns text into percent-escaped bytes in a chosen code page, for address paths and for
 * form-style query pieces, and turns escaped text back; code page 0 is read as 65001 throughout.
 * UrlEncode escapes a byte set suited to paths, while the form helpers keep a small set of
 * characters and send a space as "+". EncodeRequestUrl splits an address at its first "?", encodes
 * the head with UrlEncode and hands the query to EncodeQuery. Both leave any part that already
 * holds escapes or "+" as written, judged by whether UrlDecode changes it.
 */
#include "text/urlcoding.h"

#include "text/codepages.h"
#include "text/textprivate.h"
#include "text/textutil.h"

#include <cstring>

namespace qx {

using namespace textprivate;

namespace {

// Upper-case digits, indexed by a nibble.
const char kHex[] = "0123456789ABCDEF";

// Writes one byte as "%" plus its high then its low nibble: 0xE4 becomes "%E4".
void appendEscape(QString& out, uchar b)
{
    out.append(QLatin1Char('%'));
    out.append(QLatin1Char(kHex[b >> 4]));
    out.append(QLatin1Char(kHex[b & 15]));
}

bool inAddressEscapeSet(uchar b)
{
    if (b < 0x21 || b > 0x7F)
        return true;
    // A zero byte is caught by the first test already; the b != 0 test keeps strchr from matching
    // the string's terminating NUL.
    return std::strchr("\"#%*+<>[\\]^`{|}", b) != nullptr && b != 0;
}

bool inFormKeepSet(uchar b)
{
    // Letters, digits and the listed marks pass through; every other byte, "=" and "&" included,
    // is escaped.
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')
        || std::strchr("!$'()*-.@_", b) != nullptr;
}

QString formEncodeBytes(const QByteArray& bytes)
{
    QString out;
    // Each byte can grow to at most three characters ("%HH").
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const uchar b = uchar(ch);
        // A zero byte must not reach inFormKeepSet, where strchr would match the terminator; it
        // goes out as "%00".
        if (b == ' ')
            out.append(QLatin1Char('+'));
        else if (b != 0 && inFormKeepSet(b))
            out.append(QLatin1Char(char(b)));
        else
            appendEscape(out, b);
    }
    return out;
}

// A character the code page cannot hold becomes the code page's substitute
// "?" (sent as "%3F"). Callers that must not lose a character, the posted
// parameters and the text sent for translation, test the text strictly
// first and report their encoding message instead of sending it.
QString formEncode(const QString& text, int codePage, bool* ok)
{
    const int cp = codePage == 0 ? 65001 : codePage;
    QString s = text;
    // Under code page 936 a no-break space (U+00A0) is sent as a plain space, so it comes out as
    // "+".
    if (cp == 936)
        s.replace(QChar(0xA0), QLatin1Char(' '));
    return formEncodeBytes(TextToBytes(s, cp, false, ok));
}

QString encodeFormPiece(const QString& text, int codePage)
{
    bool ok = false;
    QString out = formEncode(text, codePage, &ok);
    // When the requested code page cannot hold the text, the piece is encoded in the system code
    // page instead; ok is overwritten there and not read again.
    if (!ok) {
        out = formEncodeBytes(TextToBytes(text, SystemCodePage(), false, &ok));
    }
    return out;
}

} // namespace

QString UrlEncode(const QString& text, int codePage)
{
    bool ok = false;
    const QByteArray bytes = TextToBytes(text, codePage == 0 ? 65001 : codePage, false, &ok);
    // An unconvertible text gives "" rather than partly encoded output.
    if (!ok)
        return QString();
    QString out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const uchar b = uchar(ch);
        if (inAddressEscapeSet(b))
            appendEscape(out, b);
        else
            out.append(QLatin1Char(char(b)));
    }
    return out;
}

QString FormEncode(const QString& text, int codePage)
{
    return formEncode(text, codePage, nullptr);
}

QString PercentDecodeRaw(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // Needs two hex digits after "%": "%41" gives "A", while "%zz" or a "%4" at the end is
        // copied as written. Each escape becomes one character 0-255, not a decoded code point.
        if (c == QLatin1Char('%') && i + 2 < n && isHexDigit(text.at(i + 1)) && isHexDigit(text.at(i + 2))) {
            out.append(QChar(char16_t(hexValue(text.at(i + 1)) * 16 + hexValue(text.at(i + 2)))));
            i += 2;
        } else if (c == QLatin1Char('+')) {
            out.append(QLatin1Char(' '));
        } else {
            out.append(c);
        }
    }
    return out;
}

QString UrlDecode(const QString& text, int codePage)
{
    const QString raw = PercentDecodeRaw(text);
    // Unchanged raw text means no escape and no "+" was present, so the input comes back with no
    // code-page round trip.
    if (raw == text)
        return text;
    const int cp = codePage == 0 ? 65001 : codePage;
    // Escapes give bytes; characters written as they are (a Chinese name in
    // an otherwise escaped address) are taken in the code page they would
    // have been sent in, so that they survive the decoding.
    QByteArray bytes;
    bytes.reserve(text.size());
    const qsizetype n = text.size();
    QString literal;
    // Converts the pending run of literal characters to bytes in cp, keeping it in order with the
    // escape bytes around it.
    auto flushLiteral = [&] {
        if (!literal.isEmpty()) {
            bytes.append(TextToBytes(literal, cp, false));
            literal.clear();
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%') && i + 2 < n && isHexDigit(text.at(i + 1)) && isHexDigit(text.at(i + 2))) {
            flushLiteral();
            bytes.append(char(hexValue(text.at(i + 1)) * 16 + hexValue(text.at(i + 2))));
            i += 2;
        } else if (c == QLatin1Char('+')) {
            flushLiteral();
            bytes.append(' ');
        } else {
            literal.append(c);
        }
    }
    flushLiteral();
    // Bytes not valid in cp fall back to the byte-per-character result; "%E4%B8%AD" in 65001 gives
    // bytes E4 B8 AD and then one character.
    if (!BytesValidIn(bytes, cp))
        return raw;
    QString decoded = BytesToText(bytes, cp);
    // An empty conversion result is retried in the system code page.
    if (decoded.isEmpty())
        decoded = BytesToText(bytes, SystemCodePage());
    return decoded;
}

QString EncodeRequestUrl(const QString& address, int codePage)
{
    if (FullTrim(address).isEmpty())
        return QString();
    const qsizetype q = address.indexOf(QLatin1Char('?'));
    // The head keeps the "?", which UrlEncode does not escape.
    QString head = q >= 0 ? address.left(q + 1) : address;
    const QString query = q >= 0 ? address.mid(q + 1) : QString();
    // Only a head that decodes to itself, holding no escape or "+", is encoded; an already escaped
    // path is sent as given.
    if (UrlDecode(head, 65001) == head)
        head = UrlEncode(head, 65001);
    return head + EncodeQuery(query, codePage);
}

QString EncodeQuery(const QString& query, int codePage)
{
    QString q = query;
    // Turning "&amp;" into "&" and then every "&" into "&amp;" makes both spellings separators;
    // SkipEmptyParts drops the empty pieces of "a=1&&b=2".
    q.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    q.replace(QStringLiteral("&"), QStringLiteral("&amp;"));
    const QStringList pieces = q.split(QStringLiteral("&amp;"), Qt::SkipEmptyParts);
    QStringList out;
    for (const QString& piece : pieces) {
        // Only the first "=" splits a piece; a later "=" belongs to the value and is escaped as
        // "%3D".
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq >= 0) {
            const QString name = piece.left(eq);
            const QString value = piece.mid(eq + 1);
            // A piece whose name or value already holds escapes or "+" is kept whole, so "q=a%20b"
            // is not escaped twice, while "q=a b" becomes "q=a+b".
            if (UrlDecode(name, codePage) != name || UrlDecode(value, codePage) != value)
                out.append(piece);
            else
                out.append(
                    encodeFormPiece(name, codePage) + QLatin1Char('=') + encodeFormPiece(value, codePage));
        } else {
            out.append(UrlDecode(piece, codePage) != piece ? piece : encodeFormPiece(piece, codePage));
        }
    }
    // Pieces are rejoined with a plain "&", so "&amp;" separators in the input come out as "&".
    return out.join(QLatin1Char('&'));
}

} // namespace qx
