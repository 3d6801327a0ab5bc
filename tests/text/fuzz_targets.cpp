// One entry point for fuzzing the routines that take outside input: page
// bytes, cut-out text and addresses. Built into the test program (a bounded
// run in FuzzTargets.*); the libFuzzer programs live in fuzz/.

#include "text/entities.h"
#include "text/filenames.h"
#include "text/pagedecode.h"
#include "text/urlcoding.h"
#include "text/urls.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace qx;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const QString headers = QString::fromLatin1(bytes.left(256));

    (void)DecodePage(bytes, headers, 0);
    (void)DecodePage(bytes, QString(), 936);
    (void)InflateBody(bytes);
    (void)DecodeNumericEntities(text);
    (void)DecodeEscapes(text);
    (void)CleanUrl(text);
    (void)UnwrapDownloadLink(QStringLiteral("thunder://") + text);
    (void)SiteRoot(text);
    (void)SiteDirectory(text);
    (void)NormalizeUrlPath(text);
    (void)UrlDecode(text, 936);
    (void)EncodeRequestUrl(text, 936);
    const QString name = FileNameFromHeaders(text);
    const QString urlName = FileNameFromUrl(text);
    QString links = text;
    (void)AbsoluteLinkList(QStringLiteral("http://h/p/q.html"), QString(), links);
    QString html = text;
    (void)AbsoluteLinksInHtml(
        QStringLiteral("http://h/p/q.html"), html, QStringLiteral("href|src"), QString());
    // A derived name that could leave its folder is a finding.
    for (const QString& n : {name, urlName}) {
        if (n == QLatin1String(".") || n == QLatin1String("..") || n.contains(QLatin1Char('/'))
            || n.contains(QLatin1Char('\\')))
            __builtin_trap();
    }
    return 0;
}
