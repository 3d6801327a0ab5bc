// Synonym replacement on a 100 KB body with a table of 100 entries and one of
// 10,000 entries (mostly words that do not occur in the body, as in real
// tables), beside the plain line-by-line replacement that scans the body once
// per entry; and paragraph shuffling on a body of 1,000 paragraphs.

#include "engine/synonyms.h"
#include "tags/rulepatterns.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace qx;

namespace {

// A word of `length` characters drawn from the first `alphabet` CJK ideographs.
QString word(std::mt19937& gen, int length, int alphabet)
{
    QString w;
    for (int i = 0; i < length; ++i)
        w += QChar(char16_t(0x4E00 + gen() % unsigned(alphabet)));
    return w;
}

// Median of `runs` timings in milliseconds.
template <typename F> double timeMs(int runs, F&& f)
{
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        f();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QString plainReplace(const QString& text, const QString& table, const QString& sep)
{
    QString out = text;
    for (const QString& line : table.split(QStringLiteral("\n"))) {
        const QStringList parts = line.split(sep, Qt::SkipEmptyParts);
        if (parts.size() == 2)
            out = ReplaceText(out, parts[0], parts[1], true);
    }
    return out;
}

} // namespace

int main()
{
    std::mt19937 gen(2024);
    // The body: 100 KB (50,000 characters) of short words and punctuation.
    QString body;
    QStringList vocabulary;
    for (int i = 0; i < 400; ++i)
        vocabulary.append(word(gen, 2 + int(gen() % 2), 1500));
    while (body.size() * 2 < 100 * 1024) {
        body += vocabulary.at(int(gen() % vocabulary.size()));
        body += (gen() % 8 == 0) ? QStringLiteral("。") : QStringLiteral("，");
    }

    // Ten entries of each table occur in the body; the rest are words of two to
    // four characters from a wider set of characters, which mostly do not (a
    // few of the short ones do, by chance).
    auto table = [&](int entries) {
        QString t;
        std::mt19937 g(7);
        for (int i = 0; i < entries; ++i) {
            const QString find = i < 10 ? vocabulary.at(i * 37) : word(g, 2 + int(g() % 3), 4000);
            t += find + QStringLiteral("=") + word(g, 2, 4000) + QStringLiteral("\n");
        }
        return t;
    };
    const QString small = table(100);
    const QString large = table(10000);
    const QString sep = QStringLiteral("=");

    std::mt19937 engine(1);
    const double fast100 = timeMs(7, [&] { ReplaceSynonyms(body, small, sep, engine); });
    const double fast10k = timeMs(7, [&] { ReplaceSynonyms(body, large, sep, engine); });
    const double plain100 = timeMs(3, [&] { plainReplace(body, small, sep); });
    const double plain10k = timeMs(3, [&] { plainReplace(body, large, sep); });

    std::printf("time synonyms_100_ms %.3f\n", fast100);
    std::printf("time synonyms_10k_ms %.3f\n", fast10k);
    std::printf("time plain_synonyms_100_ms %.3f\n", plain100);
    std::printf("time plain_synonyms_10k_ms %.3f\n", plain10k);
    std::printf("ratio synonyms_10k_vs_100 %.2f goal 10\n", fast10k / fast100);
    std::printf("ratio synonyms_10k_vs_plain_loop %.3f goal 1\n", fast10k / plain10k);

    QString paragraphs;
    for (int i = 0; i < 1000; ++i)
        paragraphs += QStringLiteral("<p>") + word(gen, 40, 1500) + QStringLiteral("</p>");
    const double shuffle = timeMs(7, [&] { ShuffleParagraphs(paragraphs, 5, engine); });
    std::printf("time shuffle_1000_paragraphs_ms %.3f\n", shuffle);
    return 0;
}
