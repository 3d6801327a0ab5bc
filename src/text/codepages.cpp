/*
 * Maps charset names to Windows code page numbers, and code page numbers to ICU converter names,
 * through two static tables. It also converts between bytes and QString with ICU. Code page 0
 * means the process-wide system code page, an atomic setting that falls back to 936 or 65001 by
 * locale. Each conversion opens its own Converter, which closes the ICU handle on scope exit, so
 * calls share no converter state. UTF-8 (only non-strict when encoding) and, when decoding, 28591
 * take a Qt path instead. CodePageAvailable caches, per resolved code page, whether a converter
 * opens.
 */
#include "text/codepages.h"

#include "text/textprivate.h"
#include "text/textutil.h"

#include <QHash>
#include <QLocale>

#include <QMutex>

#include <atomic>
#include <limits>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

namespace qx {

namespace {

// The name is lower-case and compared exactly with the trimmed, lower-cased key in
// CodePageOfCharset.
struct CharsetRow {
    const char* name;
    int codePage;
};

// Charset names as pages and servers write them; the first equal row wins.
// "gb2312" is 20936, not 936, and is kept that way on purpose.
const CharsetRow kCharsets[] = {
    {"utf8", 65001},
    {"utf-8", 65001},
    {"gb18030", 54936},
    {"gbk", 936},
    {"gb2312", 20936},
    {"hz-gb-2312", 52936},
    {"x-cp50227", 50227},
    {"big5", 950},
    {"windows-874", 874},
    {"shift_jis", 932},
    {"iso-2022-jp", 50222},
    {"euc-jp", 20932},
    {"ks_c_5601", 949},
    {"x-cp20949", 20949},
    {"iso-2022-kr", 50225},
    {"euc-kr", 51949},
    {"johab", 1361},
    {"cp866", 866},
    {"windows-1251", 1251},
    {"koi8-r", 20866},
    {"koi8-u", 21866},
    {"iso-8859-5", 28595},
    {"windows-1252", 1252},
    {"iso-8859-1", 28591},
    {"windows-1250", 1250},
    {"iso-8859-2", 28592},
    {"iso-8859-3", 28593},
    {"iso-8859-15", 28605},
    {"windows-1257", 1257},
    {"iso-8859-4", 28594},
    {"asmo-708", 708},
    {"dos-720", 720},
    {"windows-1256", 1256},
    {"iso-8859-6", 28596},
    {"ibm869", 869},
    {"windows-1253", 1253},
    {"iso-8859-7", 28597},
    {"dos-862", 862},
    {"windows-1255", 1255},
    {"iso-8859-8", 28598},
    {"iso-8859-8-i", 38598},
    {"windows-1254", 1254},
    {"iso-8859-9", 28599},
    {"iso-8859-13", 28603},
    {"windows-1258", 1258},
    {"macintosh", 10000},
    {"x-mac-japanese", 10001},
    {"x-mac-chinesetrad", 10002},
    {"x-mac-korean", 10003},
    {"x-mac-arabic", 10004},
    {"x-mac-hebrew", 10005},
    {"x-mac-greek", 10006},
    {"x-mac-cyrillic", 10007},
    {"x-mac-chinesesimp", 10008},
    {"x-mac-romanian", 10010},
    {"x-mac-ukrainian", 10017},
    {"x-mac-thai", 10021},
    {"x-mac-ce", 10029},
    {"x-mac-icelandic", 10079},
    {"x-mac-turkish", 10081},
    {"x-mac-croatian", 10082},
    {"x-ia5", 20105},
    {"x-ia5-german", 20106},
    {"x-ia5-swedish", 20107},
    {"x-ia5-norwegian", 20108},
    {"us-ascii", 20127},
    {"x-cp20261", 20261},
    {"x-cp20269", 20269},
    {"x-iscii-de", 57002},
    {"x-iscii-be", 57003},
    {"x-iscii-ta", 57004},
    {"x-iscii-te", 57005},
    {"x-iscii-as", 57006},
    {"x-iscii-or", 57007},
    {"x-iscii-ka", 57008},
    {"x-iscii-ma", 57009},
    {"x-iscii-gu", 57010},
    {"x-iscii-pa", 57011},
    {"utf-7", 65000},
    {"utf-16", 1200},
    {"utf-16be", 1201},
};
static_assert(std::size(kCharsets) == 81);

// Lookup goes by code page, so several rows may share an ICU name (50220 to 50222 all open
// ISO-2022-JP). A code page returned by CodePageOfCharset but absent here, such as 10001 or 20105,
// gets no converter.
struct IcuRow {
    int codePage;
    const char* icuName;
};

// Windows code page -> ICU converter. The Windows variants (windows-936-2000
// and friends) are chosen where ICU has them, since pages declared "gbk" or
// "big5" are written with the Windows tables.
const IcuRow kIcuNames[] = {
    {65001, "UTF-8"},
    {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},
    {12000, "UTF-32LE"},
    {12001, "UTF-32BE"},
    {65000, "UTF-7"},
    {936, "windows-936-2000"},
    {54936, "GB18030"},
    {20936, "GB2312"},
    {52936, "HZ"},
    {50227, "ISO-2022-CN"},
    {950, "windows-950-2000"},
    {932, "windows-932"},
    {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"},
    {50222, "ISO-2022-JP"},
    {20932, "EUC-JP"},
    {51932, "EUC-JP"},
    {949, "windows-949-2000"},
    {20949, "windows-949-2000"},
    {50225, "ISO-2022-KR"},
    {51949, "EUC-KR"},
    {1361, "johab"},
    {874, "windows-874-2000"},
    {437, "ibm-437"},
    {850, "ibm-850"},
    {852, "ibm-852"},
    {855, "ibm-855"},
    {857, "ibm-857"},
    {860, "ibm-860"},
    {861, "ibm-861"},
    {862, "ibm-862"},
    {863, "ibm-863"},
    {864, "ibm-864"},
    {865, "ibm-865"},
    {866, "ibm-866"},
    {869, "ibm-869"},
    {720, "ibm-720"},
    {708, "ISO-8859-6"},
    {1250, "windows-1250"},
    {1251, "windows-1251"},
    {1252, "windows-1252"},
    {1253, "windows-1253"},
    {1254, "windows-1254"},
    {1255, "windows-1255"},
    {1256, "windows-1256"},
    {1257, "windows-1257"},
    {1258, "windows-1258"},
    {20866, "KOI8-R"},
    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {38598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
    {20127, "US-ASCII"},
    {10000, "macintosh"},
    {10004, "x-mac-arabic"},
    {10006, "x-mac-greek"},
    {10007, "x-mac-cyrillic"},
    {10029, "x-mac-centraleurroman"},
    {10081, "x-mac-turkish"},
    {57002, "ISCII,version=0"},
    {57003, "ISCII,version=1"},
    {57004, "ISCII,version=5"},
    {57005, "ISCII,version=6"},
    {57006, "ISCII,version=1"},
    {57007, "ISCII,version=4"},
    {57008, "ISCII,version=7"},
    {57009, "ISCII,version=8"},
    {57010, "ISCII,version=3"},
    {57011, "ISCII,version=2"},
};

int defaultSystemCodePage()
{
    return QLocale::system().language() == QLocale::Chinese ? 936 : 65001;
}

std::atomic<int>& systemCodePageSetting()
{
    // 0 means "not set", so SystemCodePage re-reads the locale on every call until a code page is
    // stored.
    static std::atomic<int> value{0};
    return value;
}

// An open ICU converter, closed on scope exit.
class Converter {
public:
    // An unknown code page or a failed open leaves m_cnv null; every caller checks get() before
    // use.
    explicit Converter(int codePage)
    {
        const QByteArray name = IcuNameOfCodePage(codePage);
        if (name.isEmpty())
            return;
        UErrorCode err = U_ZERO_ERROR;
        m_cnv = ucnv_open(name.constData(), &err);
        // A handle returned together with an error code is closed at once, so only a usable
        // converter is ever kept.
        if (U_FAILURE(err)) {
            if (m_cnv)
                ucnv_close(m_cnv);
            m_cnv = nullptr;
        }
    }
    ~Converter()
    {
        if (m_cnv)
            ucnv_close(m_cnv);
    }
    // Copying is deleted so that each handle is closed exactly once, by the destructor.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    UConverter* get() const { return m_cnv; }

private:
    UConverter* m_cnv = nullptr;
};

int resolve(int codePage)
{
    // Every public conversion resolves 0 first, so 0 behaves exactly like the current system code
    // page.
    return codePage == 0 ? SystemCodePage() : codePage;
}

} // namespace

int SystemCodePage()
{
    // The setting is read without a lock; a stored 0 (never set, or reset) falls back to the
    // locale default.
    const int v = systemCodePageSetting().load(std::memory_order_relaxed);
    return v != 0 ? v : defaultSystemCodePage();
}

void SetSystemCodePage(int codePage)
{
    // A negative value is stored as 0, which restores the default.
    systemCodePageSetting().store(codePage < 0 ? 0 : codePage, std::memory_order_relaxed);
}

int CodePageOfCharset(const QString& name)
{
    // Example: "UTF-8" lower-cases to "utf-8" and matches the row giving 65001. The scan is linear
    // and returns the first equal row.
    const QString key = TrimControl(name).toLower();
    if (key.isEmpty())
        return 0;
    for (const CharsetRow& row : kCharsets) {
        if (key == QLatin1String(row.name))
            return row.codePage;
    }
    return 0;
}

QByteArray IcuNameOfCodePage(int codePage)
{
    // The scan is linear and the first matching row wins; 0 or an unknown number gives an empty
    // name, which Converter treats as no converter.
    for (const IcuRow& row : kIcuNames) {
        if (row.codePage == codePage)
            return QByteArray(row.icuName);
    }
    return QByteArray();
}

bool CodePageAvailable(int codePage)
{
    // The cache is keyed by the resolved code page. After SetSystemCodePage, a query for 0
    // therefore looks up a different entry.
    static QHash<int, bool> known;
    static QBasicMutex mutex;
    const int cp = resolve(codePage);
    {
        QMutexLocker lock(&mutex);
        auto it = known.constFind(cp);
        if (it != known.constEnd())
            return *it;
    }
    // The converter is opened outside the lock so that ICU loading does not block other lookups.
    // Two threads may probe the same page, and the second insert overwrites with the same result.
    const bool ok = Converter(cp).get() != nullptr;
    QMutexLocker lock(&mutex);
    known.insert(cp, ok);
    return ok;
}

QString BytesToText(const QByteArray& bytes, int codePage, bool* ok)
{
    const int cp = resolve(codePage);
    if (ok)
        *ok = true;
    if (bytes.isEmpty())
        return QString();
    if (cp == 65001) {
        // QString::fromUtf8 drops a byte-order mark; pages keep it as U+FEFF.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            return QChar(0xFEFF) + QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
        return QString::fromUtf8(bytes);
    }
    // Latin-1 maps each byte to the code point of the same value, so no ICU converter is needed.
    if (cp == 28591)
        return QString::fromLatin1(bytes);
    Converter cnv(cp);
    // The cap keeps the output size bytes*2+2 within int32_t: 1073741821 bytes give 2147483644
    // units, just below the int32_t maximum.
    if (!cnv.get() || bytes.size() > std::numeric_limits<int32_t>::max() / 2 - 2) {
        if (ok)
            *ok = false;
        return QString();
    }
    // Every converter here yields at most two UTF-16 units per byte.
    QString out(bytes.size() * 2 + 2, Qt::Uninitialized);
    UErrorCode err = U_ZERO_ERROR;
    // With the default callback, invalid input becomes U+FFFD rather than an error. A buffer that
    // is too small is reported as a failure below, not truncated silently.
    const int32_t n = ucnv_toUChars(cnv.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
        bytes.constData(), int32_t(bytes.size()), &err);
    if (U_FAILURE(err) || n < 0) {
        if (ok)
            *ok = false;
        return QString();
    }
    // The output was allocated at its upper bound, so it is cut to the n units ICU wrote.
    out.truncate(n);
    return out;
}

QByteArray TextToBytes(const QString& text, int codePage, bool strict, bool* ok)
{
    const int cp = resolve(codePage);
    if (ok)
        *ok = true;
    if (text.isEmpty())
        return QByteArray();
    // Strict UTF-8 goes through ICU so that the stop callback can reject text the encoder cannot
    // represent.
    if (cp == 65001 && !strict)
        return text.toUtf8();
    Converter cnv(cp);
    if (!cnv.get()) {
        if (ok)
            *ok = false;
        return QByteArray();
    }
    UErrorCode err = U_ZERO_ERROR;
    // In strict mode the stop callback turns an unmappable character into an error; otherwise the
    // substitute is set to "?".
    if (strict)
        ucnv_setFromUCallBack(cnv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    else
        ucnv_setSubstChars(cnv.get(), "?", 1, &err); // some converters default to 0x1A
    // The code is cleared again because ICU functions do nothing when handed an error code that is
    // already set, and either setter above may have set it.
    err = U_ZERO_ERROR;
    // Each UTF-16 unit needs at most the converter's maximum character size in bytes, plus 16
    // spare bytes. Example: 10 units with a maximum of 4 give 56 bytes.
    const qsizetype cap = text.size() * ucnv_getMaxCharSize(cnv.get()) + 16;
    if (cap > std::numeric_limits<int32_t>::max()) {
        if (ok)
            *ok = false;
        return QByteArray();
    }
    QByteArray out(cap, Qt::Uninitialized);
    const int32_t n = ucnv_fromUChars(cnv.get(), out.data(), int32_t(out.size()),
        reinterpret_cast<const UChar*>(text.constData()), int32_t(text.size()), &err);
    if (U_FAILURE(err) || n < 0) {
        if (ok)
            *ok = false;
        return QByteArray();
    }
    out.truncate(n);
    return out;
}

bool BytesValidIn(const QByteArray& bytes, int codePage)
{
    const int cp = resolve(codePage);
    // Empty input counts as valid in any code page, even one without a converter.
    if (bytes.isEmpty())
        return true;
    Converter cnv(cp);
    // Unlike BytesToText, UTF-8 and Latin-1 also go through ICU here, so the same stop-callback
    // check applies to them.
    if (!cnv.get() || bytes.size() > std::numeric_limits<int32_t>::max() / 2 - 2)
        return false;
    UErrorCode err = U_ZERO_ERROR;
    // The stop callback makes an invalid or unmappable byte sequence set an error instead of
    // producing U+FFFD. The decoded text is discarded, and only the error code is returned.
    ucnv_setToUCallBack(cnv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    err = U_ZERO_ERROR;
    QString out(bytes.size() * 2 + 2, Qt::Uninitialized);
    ucnv_toUChars(cnv.get(), reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), bytes.constData(),
        int32_t(bytes.size()), &err);
    return U_SUCCESS(err);
}

} // namespace qx
