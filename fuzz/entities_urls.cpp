// Entity decoding and address cleaning: a text cut from a page (field 1) and
// the address of the page it came from (field 2), NUL separated.

#include "support.h"

#include "text/entities.h"
#include "text/urlcoding.h"
#include "text/urls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qx;
    const QList<QByteArray> f = fuzz::Fields(data, size, 2);
    const QString text = fuzz::Text(f[0]);
    // An empty second field is replaced by a fixed absolute address, so the resolvers always get a
    // base.
    const QString base = f[1].isEmpty() ? QStringLiteral("http://h.example/a/b.html") : fuzz::Text(f[1]);

    (void)DecodeNumericEntities(text);
    (void)DecodeNamedEntities(text);
    (void)DecodeUnicodeEscapes(text);
    (void)DecodeEscapes(text);
    // Each encoder and decoder runs under both UTF-8 and GBK.
    for (int codePage : {65001, 936}) {
        (void)UrlDecode(text, codePage);
        (void)UrlEncode(text, codePage);
        (void)FormEncode(text, codePage);
        (void)EncodeRequestUrl(text, codePage);
        (void)EncodeQuery(text, codePage);
    }
    (void)PercentDecodeRaw(text);

    const QString clean = CleanUrl(text);
    (void)IsAbsoluteUrl(clean);
    (void)IsDriveAddress(text);
    // LocalPathOf runs only on text that IsLocalAddress accepts.
    if (IsLocalAddress(text))
        (void)LocalPathOf(text);
    (void)UnwrapDownloadLink(text);
    (void)SiteRoot(text);
    (void)SiteDirectory(text);
    (void)StripFragment(text);
    (void)QueryPart(text);
    (void)ResolveReferer(base, text);
    (void)NormalizeUrlPath(text);

    // These two calls edit their string argument, so each gets its own copy, and text stays
    // unchanged for the calls before them.
    QString links = text;
    (void)AbsoluteLinkList(base, QStringLiteral("javascript"), links);
    QString html = text;
    (void)AbsoluteLinksInHtml(base, html, QStringLiteral("href|src"), QString());
    return 0;
}
