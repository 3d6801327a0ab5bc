// Page bytes as they arrive: the response headers (field 1, Latin-1) and
// the body (field 2), NUL separated. The body is decoded with charset
// detection, in a given code page, and unpacked.

#include "support.h"

#include "text/pagedecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qx;
    const QList<QByteArray> f = fuzz::Fields(data, size, 2);
    const QString headers = QString::fromLatin1(f[0]);
    const QByteArray& body = f[1];

    // "" only for no bytes.
    if (DecodePage(body, headers).isEmpty() != body.isEmpty())
        __builtin_trap();
    QString how;
    (void)PageCodePage(body, headers, 0, &how);
    (void)CharsetOfHeaders(headers);
    (void)DetectCodePage(body);
    static const int pages[] = {936, 950, 54936, 65001, 1200, 1201, 1252, 932, 949, 20127, 12345};
    const int given = pages[size % std::size(pages)];
    if (DecodePage(body, QString(), given).isEmpty() != body.isEmpty())
        __builtin_trap();

    constexpr qint64 limit = 1024 * 1024;
    bool tooLarge = false;
    const QByteArray inflated = InflateBody(body, limit, &tooLarge);
    if (inflated.size() > limit && inflated != body)
        __builtin_trap();
    const QByteArray gunzipped = GunzipBytes(body, limit, &tooLarge);
    if (gunzipped.size() > limit)
        __builtin_trap();
    return 0;
}
