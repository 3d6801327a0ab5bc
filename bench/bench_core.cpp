// Writing to the work-record pane model: the cost per line must not grow as
// the pane fills and trims, and must stay near that of a plain list that
// drops its head.

#include "core/panes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <deque>

namespace {

constexpr int kLines = 200000;
constexpr int kWindow = 10000;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList texts;
    for (int i = 0; i < 1000; ++i)
        texts << QStringLiteral("状态：第%1篇文章已发布，用时 %2 秒").arg(i).arg(i % 17);

    double first = 0;
    double last = 0;
    const auto modelRound = [&] {
        qx::PaneModel panes;
        QElapsedTimer t;
        double firstNs = 0;
        double lastNs = 0;
        t.start();
        for (int i = 0; i < kLines; ++i) {
            if (i == kWindow)
                firstNs = double(t.nsecsElapsed()) / kWindow;
            if (i == kLines - kWindow)
                t.restart();
            panes.write(qx::Pane::Info, texts[i % texts.size()], qx::PaneColor::Black);
            if (i % 5000 == 0)
                panes.takeInfoBuffer(); // as the run log does after each entry
        }
        lastNs = double(t.nsecsElapsed()) / kWindow;
        first = firstNs;
        last = lastNs;
        return lastNs;
    };

    const auto plainRound = [&] {
        std::deque<qx::PaneLine> lines;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kLines; ++i) {
            lines.push_back({texts[i % texts.size()], qx::PaneColor::Black});
            if (lines.size() > 1000)
                lines.pop_front();
        }
        return double(t.nsecsElapsed()) / kLines;
    };
    // The two take turns, so that a busy spell of the machine weighs on both.
    double model = 1e18;
    double plain = 1e18;
    for (int r = 0; r < 7; ++r) {
        model = std::min(model, modelRound());
        plain = std::min(plain, plainRound());
    }

    std::printf("pane first %.1f ns/line, last %.1f ns/line, plain list %.1f ns/line\n", first, last, plain);
    std::printf("ratio pane_last_vs_first %.2f goal 1.2\n", last / first);
    std::printf("ratio pane_vs_plain_list %.2f goal 2.0\n", model / plain);
    return 0;
}
