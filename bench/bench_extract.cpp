// The article body the rule proposals publish (the block their anchors cut,
// less what their tidy rules take out), against the body a person cut
// from the same real pages (../shared/fixtures/article-extraction beside the
// source tree: gzipped pages and their true text). Both texts are split into
// word tokens, compared as multisets of 4-token shingles; each page's true
// positives, false positives and false negatives are normalised by their sum,
// precision and recall averaged over the pages, and F1 taken of the two
// averages. Prints "score body_f1 <f1> goal 0.97", the means and the pages
// per second. The fixture is half of a public set; the other half is held
// back, so only signals that hold for pages in general may raise the score.

#include "extract/extract.h"
#include "text/pagedecode.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>

namespace {

QString fixtureDir()
{
    // The source tree's parent holds shared/ (the repository sits beside it).
    const QString fromSource = QStringLiteral(QX_SOURCE_DIR "/../shared/fixtures/article-extraction");
    if (QFileInfo::exists(fromSource + QStringLiteral("/ground-truth.json")))
        return fromSource;
    return {};
}

QHash<QString, int> shingles(const QString& text)
{
    static const QRegularExpression word(
        QStringLiteral("\\w+"), QRegularExpression::UseUnicodePropertiesOption);
    QStringList tokens;
    for (auto it = word.globalMatch(text); it.hasNext();)
        tokens << it.next().captured(0);
    QHash<QString, int> out;
    for (qsizetype i = 0; i + 4 <= tokens.size(); ++i)
        ++out[tokens.mid(i, 4).join(u' ')];
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const QString dir = fixtureDir();
    if (dir.isEmpty()) {
        std::printf("bench_extract: no fixture at ../shared/fixtures/article-extraction beside the source "
                    "tree; skipped\n");
        return 0;
    }
    const bool verbose = argc > 1 && qstrcmp(argv[1], "-v") == 0;
    QFile truthFile(dir + QStringLiteral("/ground-truth.json"));
    if (!truthFile.open(QIODevice::ReadOnly)) {
        std::printf("bench_extract: cannot read %s\n", qUtf8Printable(truthFile.fileName()));
        return 1;
    }
    const QJsonObject truth = QJsonDocument::fromJson(truthFile.readAll()).object();
    double sumPrecision = 0;
    double sumRecall = 0;
    int pages = 0;
    int failed = 0;
    qint64 elapsedNs = 0;
    for (auto it = truth.constBegin(); it != truth.constEnd(); ++it) {
        const QJsonObject entry = it.value().toObject();
        QFile page(dir + QStringLiteral("/html/") + it.key() + QStringLiteral(".html.gz"));
        if (!page.open(QIODevice::ReadOnly))
            continue;
        const QString html = qx::DecodePage(qx::GunzipBytes(page.readAll()));
        QElapsedTimer timer;
        timer.start();
        const qx::extract::ArticleProposal proposal
            = qx::extract::ProposeArticle(html, entry.value(QStringLiteral("url")).toString());
        elapsedNs += timer.nsecsElapsed();
        const QHash<QString, int> want = shingles(entry.value(QStringLiteral("articleBody")).toString());
        const QHash<QString, int> got = shingles(proposal.ok ? proposal.tidiedText : QString());
        double tp = 0;
        double fp = 0;
        double fn = 0;
        for (auto g = got.constBegin(); g != got.constEnd(); ++g) {
            const int w = want.value(g.key());
            tp += std::min(w, g.value());
            fp += std::max(0, g.value() - w);
        }
        for (auto w = want.constBegin(); w != want.constEnd(); ++w)
            fn += std::max(0, w.value() - got.value(w.key()));
        const double sum = tp + fp + fn;
        double precision = 0;
        double recall = 0;
        if (sum == 0) {
            precision = recall = 1; // nothing to find and nothing found
        } else {
            tp /= sum;
            fp /= sum;
            fn /= sum;
            precision = tp + fp > 0 ? tp / (tp + fp) : 0;
            recall = tp + fn > 0 ? tp / (tp + fn) : 0;
        }
        if (!proposal.ok)
            ++failed;
        if (verbose)
            std::printf("%s p=%.3f r=%.3f %s\n", qUtf8Printable(it.key()), precision, recall,
                proposal.ok ? "" : qUtf8Printable(proposal.reason));
        sumPrecision += precision;
        sumRecall += recall;
        ++pages;
    }
    if (pages == 0) {
        std::printf("bench_extract: the fixture holds no pages\n");
        return 1;
    }
    const double precision = sumPrecision / pages;
    const double recall = sumRecall / pages;
    const double f1 = precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
    std::printf("pages %d (no proposal: %d)\n", pages, failed);
    std::printf("mean precision %.4f\n", precision);
    std::printf("mean recall %.4f\n", recall);
    std::printf("pages per second %.1f\n", elapsedNs > 0 ? pages / (elapsedNs / 1e9) : 0.0);
    std::printf("score body_f1 %.4f goal 0.97\n", f1);
    return 0;
}
