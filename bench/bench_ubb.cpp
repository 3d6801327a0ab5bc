// Times the HTML to UBB converter on a large article and on hostile markup
// against one plain regular-expression pass over the same text (removing
// every tag), measured in the same run.

#include "ubb/htmltoubb.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace {

// Returns the fastest of `runs` runs (three by default), in milliseconds.
template <typename Fn> double bestMs(Fn&& fn, int runs = 3)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// The baseline copies the text and removes every "<...>" run that holds no inner "<" or ">", in a
// single regular-expression pass.
double baselineMs(const QString& html)
{
    static const QRegularExpression tag(
        QStringLiteral("<[^<>]*>"), QRegularExpression::CaseInsensitiveOption);
    return bestMs([&] {
        QString s = html;
        s.replace(tag, QString());
        // Reading the size keeps the result in use, so the replace is not optimised away.
        if (s.size() < 0)
            std::puts("");
    });
}

void report(const char* name, const QString& html, double goal)
{
    qsizetype sink = 0;
    const double convert = bestMs([&] { sink += qx::ubb::Convert(html).size(); });
    // A floor of 0.001 ms keeps the ratio finite if the baseline measures as zero.
    const double base = std::max(baselineMs(html), 0.001);
    std::printf("ratio %s %.2f goal %.0f\n", name, convert / base, goal);
    std::fprintf(stderr, "%s: convert %.1f ms, baseline %.1f ms, %lld chars out\n", name, convert, base,
        static_cast<long long>(sink));
}

} // namespace

int main()
{
    const QString block = QStringLiteral(
        "<p style='text-align:center'>Para <b>bold</b> <a href='u'>link</a> <font color=red>red</font>"
        "<img src='i.png' width=1 height=2></p><table width=600><tr><td align=center>c</td></tr></table>"
        "<div><span style='font-weight:bold'>s</span><br></div><!-- note --><script>x()</script>\r\n");
    // Whole blocks are repeated up to about 5 Mi characters.
    report("convert_article_5mb_vs_tag_strip", block.repeated(5 * 1024 * 1024 / block.size()), 15);
    // 10000 nested levels of b, a and div around a single "x".
    report("convert_nested_10000_vs_tag_strip",
        QStringLiteral("<b><a href=u><div>").repeated(10000) + QStringLiteral("x")
            + QStringLiteral("</div></a></b>").repeated(10000),
        10);
    // 17 is the length of the repeated unclosed fragment, so the input is about 5 Mi characters.
    report("convert_unclosed_5mb_vs_tag_strip",
        QStringLiteral("<style><td<h1><b>").repeated(5 * 1024 * 1024 / 17), 10);
    return 0;
}
