#include "text/pagedecode.h"

#include "text/codepages.h"
#include "text/textprivate.h"
#include "text/textutil.h"

#include <algorithm>
#include <cstring>
#include <uchardet/uchardet.h>
#include <zlib.h>

namespace qx {

using namespace textprivate;

namespace {

enum class Inflated { Done, Damaged, TooLarge };

// windowBits as zlib takes them: 15 zlib, -15 raw deflate, 31 gzip. Output
// grows in steps and stops one byte past `limit`, so a small body that would
// unpack to gigabytes (a decompression bomb) costs no more than the limit.
// `produced` tells whether any output came before the end.
Inflated inflateWith(const QByteArray& in, int windowBits, qint64 limit, QByteArray& out, bool& produced)
{
    out.clear();
    produced = false;
    if (in.isEmpty())
        return Inflated::Damaged;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, windowBits) != Z_OK)
        return Inflated::Damaged;
    const qint64 cap = std::max<qint64>(limit, 0) + 1;
    QByteArray buf;
    buf.resize(
        static_cast<qsizetype>(std::min<qint64>(std::max<qint64>(qint64(in.size()) * 4, 16 * 1024), cap)));
    qsizetype offset = 0;
    int rc = Z_OK;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    qsizetype inLeft = in.size();
    while (true) {
        if (zs.avail_in == 0 && inLeft > 0) {
            const uInt chunk = uInt(qMin<qsizetype>(inLeft, 1 << 30));
            zs.avail_in = chunk;
            inLeft -= chunk;
        }
        if (offset == buf.size()) {
            if (buf.size() >= cap)
                break;
            buf.resize(static_cast<qsizetype>(std::min<qint64>(qint64(buf.size()) * 2, cap)));
        }
        zs.next_out = reinterpret_cast<Bytef*>(buf.data() + offset);
        zs.avail_out = uInt(qMin<qsizetype>(buf.size() - offset, 1 << 30));
        const uInt before = zs.avail_out;
        rc = inflate(&zs, Z_NO_FLUSH);
        offset += before - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inLeft == 0)
            break; // truncated input
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            break;
    }
    inflateEnd(&zs);
    produced = offset > 0;
    if (offset > limit)
        return Inflated::TooLarge;
    if (rc != Z_STREAM_END)
        return Inflated::Damaged;
    buf.truncate(offset);
    out = buf;
    return Inflated::Done;
}

// Charset declared by a <meta ...> or <?xml ...?> tag. The tags are searched
// in the raw bytes (each byte as one character): both patterns are ASCII and
// every code page that pages come in keeps ASCII as it is, so this finds what
// a decoded search would find without decoding the page twice. Each tag is
// matched alone, from its "<" to its first ">".
QString declaredCharset(const QByteArray& bytes, const char* opener, const char16_t* pattern)
{
    const qsizetype openLen = qsizetype(std::strlen(opener));
    const char* data = bytes.constData();
    const qsizetype n = bytes.size();
    const QRegularExpression& rx = cachedRegex(pattern);
    const char* p = data;
    const char* end = data + n;
    while (p < end) {
        p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        if (end - p > openLen && qstrnicmp(p + 1, opener, openLen) == 0) {
            const char* close = static_cast<const char*>(std::memchr(p + 1, '>', size_t(end - p - 1)));
            const char* tagEnd = close ? close + 1 : end;
            const QString tag = QString::fromLatin1(p, tagEnd - p);
            const QRegularExpressionMatch m = rx.match(
                tag, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
            if (m.hasMatch()) {
                const QString cs = TrimControl(m.captured(1)).toLower();
                if (!cs.isEmpty())
                    return cs;
            }
        }
        ++p;
    }
    return QString();
}

int bomCodePage(const QByteArray& b)
{
    if (b.size() >= 3 && uchar(b[0]) == 0xEF && uchar(b[1]) == 0xBB && uchar(b[2]) == 0xBF)
        return 65001;
    if (b.size() >= 2 && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xFE)
        return 1200;
    if (b.size() >= 2 && uchar(b[0]) == 0xFE && uchar(b[1]) == 0xFF)
        return 1201;
    return 0;
}

// Names the detector gives that the charset table lacks.
int detectorCodePage(const QString& name)
{
    const int cp = CodePageOfCharset(name);
    if (cp != 0)
        return cp;
    static const struct {
        const char* name;
        int codePage;
    } extra[] = {
        {"utf-16le", 1200},
        {"utf-32le", 12000},
        {"utf-32be", 12001},
        {"uhc", 949},
        {"iso-2022-cn", 50227},
        {"ibm855", 855},
        {"ibm866", 866},
        {"mac-cyrillic", 10007},
        {"tis-620", 874},
        {"iso-8859-11", 874},
    };
    for (const auto& row : extra) {
        if (name == QLatin1String(row.name))
            return row.codePage;
    }
    return 0;
}

} // namespace

QString CharsetOfHeaders(const QString& headers)
{
    if (headers.isEmpty())
        return QString();
    // Header lines end with CR LF; a header text that lost its line ends (a
    // single line handed over by itself) is accepted too.
    const QRegularExpression& rx
        = cachedRegex(u"Content-Type:.*?charset\\s*?=\\s*[\"']?([\\w-]+?)[\"']?\\s*(?:\\r|\\n|;|$)");
    const QRegularExpressionMatch m = rx.match(headers);
    return m.hasMatch() ? TrimControl(m.captured(1)).toLower() : QString();
}

int DetectCodePage(const QByteArray& bytes)
{
    // A handful of non-ASCII bytes is too little for the detector to be
    // right (two GBK bytes come back as Cyrillic), so it is not asked.
    constexpr int kMinHighBytes = 16;
    int high = 0;
    for (char c : bytes) {
        if (uchar(c) >= 0x80 && ++high >= kMinHighBytes)
            break;
    }
    if (high < kMinHighBytes)
        return 0;
    uchardet_t ud = uchardet_new();
    if (!ud)
        return 0;
    int cp = 0;
    if (uchardet_handle_data(ud, bytes.constData(), size_t(bytes.size())) == 0) {
        uchardet_data_end(ud);
        const char* name = uchardet_get_charset(ud);
        // An empty answer is the detector saying it is not sure; "ASCII"
        // reads the same in every code page we would fall back to.
        if (name && *name) {
            const QString lower = QString::fromLatin1(name).toLower();
            if (lower != QLatin1String("ascii"))
                cp = detectorCodePage(lower);
        }
    }
    uchardet_delete(ud);
    return cp;
}

int PageCodePage(const QByteArray& bytes, const QString& headers, int codePage, QString* how)
{
    auto say = [how](const char* what) {
        if (how)
            *how = QString::fromLatin1(what);
    };
    if (codePage != 0) {
        say("given");
        return codePage;
    }
    if (bomCodePage(bytes) != 0) {
        say("bom");
        return 0;
    }
    int cp = CodePageOfCharset(CharsetOfHeaders(headers));
    if (cp != 0) {
        say("header");
        return cp;
    }
    QString cs
        = declaredCharset(bytes, "meta ", u"<meta [^>]*?charset *?=(?:\"|'| )*?([\\w-]+?)(?:\"|'| |/>|>)");
    if (cs.isEmpty())
        cs = declaredCharset(
            bytes, "?xml ", u"<\\?xml [^>]*?encoding *?=(?:\"|'| )*?([\\w-]+?)(?:\"|'| |/>|>)");
    cp = CodePageOfCharset(cs);
    if (cp != 0) {
        say("meta");
        return cp;
    }
    cp = DetectCodePage(bytes);
    if (cp != 0 && CodePageAvailable(cp)) {
        say("detected");
        return cp;
    }
    say("system");
    return 0;
}

QString DecodePage(const QByteArray& bytes, const QString& headers, int codePage)
{
    if (bytes.isEmpty())
        return QString();
    int cp = PageCodePage(bytes, headers, codePage);
    if (cp == 0)
        cp = bomCodePage(bytes); // the mark stays in the text as U+FEFF
    bool ok = false;
    QString text = BytesToText(bytes, cp == 0 ? SystemCodePage() : cp, &ok);
    if (ok && !text.isEmpty())
        return text;
    text = BytesToText(bytes, SystemCodePage(), &ok);
    if (ok && !text.isEmpty())
        return text;
    // A system code page without a converter: the page still reads as text.
    return QString::fromLatin1(bytes);
}

QByteArray GunzipBytes(const QByteArray& data, qint64 limit, bool* tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    QByteArray out;
    bool produced = false;
    if (data.size() < 2 || uchar(data[0]) != 0x1F || uchar(data[1]) != 0x8B)
        return QByteArray();
    const Inflated r = inflateWith(data, 31, limit, out, produced);
    if (r == Inflated::TooLarge && tooLarge)
        *tooLarge = true;
    return r == Inflated::Done ? out : QByteArray();
}

QByteArray InflateBody(const QByteArray& body, qint64 limit, bool* tooLarge)
{
    if (tooLarge)
        *tooLarge = false;
    QByteArray out;
    bool produced = false;
    // A zlib stream; else raw deflate data sent without the zlib header (a
    // 78 01, 78 9C or 78 DA header in front would only say the same thing);
    // else gzip. A later form is tried only when the earlier one gave
    // nothing at all: a stream that unpacked part way was the right form.
    const int forms[] = {15, -15, 31};
    for (const int bits : forms) {
        if (bits == 31 && (body.size() < 2 || uchar(body[0]) != 0x1F || uchar(body[1]) != 0x8B))
            break;
        const Inflated r = inflateWith(body, bits, limit, out, produced);
        if (r == Inflated::Done)
            return out;
        if (r == Inflated::TooLarge) {
            if (tooLarge)
                *tooLarge = true;
            return body;
        }
        if (produced)
            break;
    }
    return body;
}

} // namespace qx
