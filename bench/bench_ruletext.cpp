// Splitting a rule text into its pieces, at two sizes. A text of many marker
// lines with one stray marker makes the splitter look at every marker; the
// cost per marker line must not grow with their number.
// Prints "ratio <name> <measured> goal <goal>" lines.

#include "ruletext/ruletext.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QString markerText(int lines)
{
    QString text;
    text.reserve(qsizetype(lines) * 24);
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("# QX采集规则文本\nname=x\n");
    text += QStringLiteral("stray QX发布规则文本\n");
    return text;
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

volatile qsizetype sink = 0;

} // namespace

int main()
{
    const int small = 10000;
    const int big = 100000;
    const QString smallText = markerText(small);
    const QString bigText = markerText(big);
    const double smallUs = bestOf(5, [&] { sink = sink + qx::SplitRuleTexts(smallText).error.size(); });
    const double bigUs = bestOf(3, [&] { sink = sink + qx::SplitRuleTexts(bigText).error.size(); });
    std::printf(
        "# split with a stray marker: %d lines %.0f us, %d lines %.0f us\n", small, smallUs, big, bigUs);
    std::printf(
        "ratio ruletext_split_per_marker_100k_vs_10k %.2f goal 1.5\n", (bigUs / big) / (smallUs / small));
    return 0;
}
