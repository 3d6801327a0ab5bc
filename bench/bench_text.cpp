// Page decoding against a bare ICU conversion of the same bytes.
// Prints "ratio <name> <measured> goal <goal>" lines.

#include "text/codepages.h"
#include "text/pagedecode.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unicode/ucnv.h>

namespace {

// Builds at least 1 MiB of code page 936 bytes. withMeta adds a charset meta declaration; without
// it, the decoder has to detect the code page.
QByteArray gbkPage(bool withMeta)
{
    QString body;
    const QString para
        = QString::fromUtf8("<p>今天的天气很好，我们一起去公园散步。市政府发布了新的交通管理规定，"
                            "请市民注意出行安全。Some ASCII text 123 in between.</p>\n");
    QString head = QStringLiteral("<html><head>");
    if (withMeta)
        head += QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">");
    head += QString::fromUtf8("<title>新闻中心</title></head><body>\n");
    QByteArray bytes = qx::TextToBytes(head, 936);
    const QByteArray paraBytes = qx::TextToBytes(para, 936);
    // Whole paragraphs are appended, so the size ends just past 1 MiB.
    while (bytes.size() < 1024 * 1024)
        bytes += paraBytes;
    bytes += "</body></html>\n";
    return bytes;
}

// Best of several runs, in microseconds.
double bestOf(int runs, const std::function<void()>& f)
{
    double best = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, double(t.nsecsElapsed()) / 1000.0);
    }
    return best;
}

// The volatile sink keeps each result in use, so the timed conversions are not optimised away.
volatile qsizetype sink = 0;

} // namespace

int main()
{
    // The system code page is set to UTF-8 (65001), so the page without a declaration is not GBK
    // by default.
    qx::SetSystemCodePage(65001);
    const QByteArray withMeta = gbkPage(true);
    const QByteArray noDecl = gbkPage(false);
    const int runs = 15;

    // The baseline opens and closes the converter on every run. Its buffer holds one unit per
    // input byte plus one, since a GBK byte never yields more than one UTF-16 unit.
    const double icu = bestOf(runs, [&] {
        UErrorCode err = U_ZERO_ERROR;
        UConverter* cnv = ucnv_open("windows-936-2000", &err);
        QString out(withMeta.size() + 1, Qt::Uninitialized);
        const int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
            withMeta.constData(), int32_t(withMeta.size()), &err);
        ucnv_close(cnv);
        // An error count below zero is clamped to an empty result.
        out.truncate(std::max(n, 0));
        sink = sink + out.size();
    });
    const double meta = bestOf(runs, [&] { sink = sink + qx::DecodePage(withMeta).size(); });
    const double detect = bestOf(runs, [&] { sink = sink + qx::DecodePage(noDecl).size(); });

    QString how;
    // how receives a description of how the code page was chosen, for the summary line.
    qx::PageCodePage(noDecl, QString(), 0, &how);
    std::printf("# 1 MB GBK page: icu %.0f us, meta %.0f us, detected (%s) %.0f us\n", icu, meta,
        qPrintable(how), detect);
    std::printf("ratio decode_meta_vs_icu %.2f goal 1.5\n", meta / icu);
    std::printf("ratio decode_detect_vs_icu %.2f goal 3.0\n", detect / icu);
    return 0;
}
