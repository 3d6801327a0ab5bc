/*
 * Tests the synonym step. ReplaceSynonyms applies a table line by line to chunks of 100000
 * characters with a caller-given engine. ShuffleParagraphs reorders paragraphs within each value.
 * SynonymReplace runs that work on a worker thread and can give up on a timeout or a stop request.
 * referenceReplace is the slow form that the fast form must match draw for draw. TearDown waits
 * for a given-up job to finish, because the next test hands the same worker a new one.
 */
#include "engine/synonyms.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "net/transfer.h"
#include "text/random.h"

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qx;

namespace {

// The replacement written the plain way: every table line scans the whole
// chunk. The fast form must give the same text for the same engine.
QString referenceReplace(const QString& text, const QString& table, const QString& sep, std::mt19937& engine)
{
    QStringList chunks;
    // Chunks are cut at every 100000 characters, so an entry spanning a cut is never matched.
    for (qsizetype i = 0; i < text.size(); i += 100000)
        chunks.append(text.mid(i, 100000));
    const QStringList lines = table.split(QStringLiteral("\n"));
    for (QString& chunk : chunks) {
        for (QString line : lines) {
            // Trailing characters up to 0x20 are removed, including spaces, tabs and the CR of
            // CRLF tables.
            while (!line.isEmpty() && line.back().unicode() <= 0x20)
                line.chop(1);
            if (line.isEmpty() || !line.contains(sep) || line.startsWith(sep))
                continue;
            // SkipEmptyParts turns "a==b" into [a, b], so it replaces a with b.
            const QStringList parts = line.split(sep, Qt::SkipEmptyParts);
            QString replacement;
            // One part gives an empty replacement, which deletes. Two parts give a fixed
            // replacement. More parts give one uniform draw among parts[1..] per line per chunk.
            // The engine is drawn only in that last case, so the fast form must draw in the same
            // order to match.
            if (parts.size() == 2)
                replacement = parts[1];
            else if (parts.size() > 2)
                replacement = parts[1 + std::uniform_int_distribution<int>(0, int(parts.size()) - 2)(engine)];
            // Qt's case folding equals ASCII folding on the ASCII test data.
            chunk.replace(parts[0], replacement, Qt::CaseInsensitive);
        }
    }
    return chunks.join(QString());
}

class SynonymTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The read timeout is set to 60 so that only the timeout test gives up early.
        ResetProcessWideState();
        BaseSettings().readtimeout = 60;
    }
    void TearDown() override
    {
        StopRequest() = false;
        BaseSettings().readtimeout = 60;
        // Let a job given up on finish before the next test hands over one.
        for (int i = 0; i < 3000 && !SynonymThread().done.load(); ++i)
            WaitPumping(5);
    }
};

TEST_F(SynonymTest, TableForms)
{
    struct Case {
        const char* name;
        const char* table;
        const char* sep;
        const char* text;
        const char* expected;
    };
    // "a deletion can join a later match": deleting "-" turns "a-b" into "ab", which the next line
    // turns into "z". For "separator is case-sensitive", "aXb" holds no "x", so the line is
    // ignored.
    const Case cases[] = {
        {"one part deletes", "bad=", "=", "a bad bAD day", "a   day"},
        {"two parts replace, ASCII case ignored", "Cat=dog", "=", "cat CAT cAt", "dog dog dog"},
        {"non-ASCII letters do not fold", "Ä=x", "=", "ä Ä", "ä x"},
        {"empty parts are dropped", "a==b", "=", "a", "b"},
        {"line without separator ignored", "ab\nx=y", "=", "ab x", "ab y"},
        {"line beginning with separator ignored", "=a=b\na=c", "=", "a", "c"},
        {"right end trimmed", "a=b  \t", "=", "a", "b"},
        {"lines in order see earlier results", "a=b\nb=c", "=", "a", "c"},
        {"a replacement can create a later match", "ab=x\nxc=y", "=", "abc", "y"},
        {"a deletion can join a later match", "-=\nab=z", "=", "a-b", "z"},
        {"separator of several characters", "big->large", "->", "big", "large"},
        {"separator is case-sensitive", "aXb", "x", "a", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 engine(1);
        EXPECT_EQ(ReplaceSynonyms(QString::fromUtf8(c.text), QString::fromUtf8(c.table),
                      QString::fromUtf8(c.sep), engine),
            QString::fromUtf8(c.expected));
    }
}

TEST_F(SynonymTest, SeveralPartsDrawOneChoicePerLineAndChunk)
{
    QString text;
    for (int i = 0; i < 50; ++i)
        text += QStringLiteral("w ");
    std::mt19937 engine(3);
    // One draw per line per chunk, so all 50 w's in the single chunk become the same letter.
    const QString out = ReplaceSynonyms(text, QStringLiteral("w=a=b=c"), QStringLiteral("="), engine);
    const QChar first = out.at(0);
    EXPECT_TRUE(first == u'a' || first == u'b' || first == u'c');
    EXPECT_EQ(out, QString(text).replace(QLatin1Char('w'), first));

    // Across chunks each chunk draws its own choice: with 40 chunks, not all alike.
    QString longText;
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("w") + QString(99999, QChar(u'.'));
    const QString longOut = ReplaceSynonyms(longText, QStringLiteral("w=a=b=c"), QStringLiteral("="), engine);
    QSet<QChar> seen;
    for (int i = 0; i < 40; ++i)
        seen.insert(longOut.at(i * 100000));
    EXPECT_GT(seen.size(), 1);
}

TEST_F(SynonymTest, MatchesThePlainLineByLineReplacement)
{
    std::mt19937 gen(11);
    const QString alphabet = QStringLiteral("abcdeAB ");
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        QString text;
        // Round 0 spans three chunks (250000 characters); the other rounds fit in one chunk.
        const int length = round == 0 ? 250000 : 2000;
        for (int i = 0; i < length; ++i)
            text += alphabet.at(int(gen() % alphabet.size()));
        QString table;
        for (int line = 0; line < 30; ++line) {
            // One to four parts per line. The '=' after the first part makes a one-part line a
            // deletion. Table letters come from the first five alphabet characters only.
            const int parts = int(gen() % 4) + 1;
            for (int p = 0; p < parts; ++p) {
                const int len = int(gen() % 3) + 1;
                for (int k = 0; k < len; ++k)
                    table += alphabet.at(int(gen() % 5));
                if (p == 0 || p + 1 < parts)
                    table += QLatin1Char('=');
            }
            table += QLatin1Char('\n');
        }
        // Both engines get the same seed, so both forms must take the same draws.
        std::mt19937 a(round);
        std::mt19937 b(round);
        EXPECT_EQ(ReplaceSynonyms(text, table, QStringLiteral("="), a),
            referenceReplace(text, table, QStringLiteral("="), b));
    }
}

TEST_F(SynonymTest, EntryAcrossAChunkBoundaryIsNotReplaced)
{
    // The first "ab" spans indexes 99999 and 100000, across the cut, and stays. The second lies
    // wholly in chunk 2 and becomes X.
    const QString text = QString(99999, QChar(u'.')) + QStringLiteral("ab") + QStringLiteral("ab");
    std::mt19937 engine(1);
    const QString out = ReplaceSynonyms(text, QStringLiteral("ab=X"), QStringLiteral("="), engine);
    EXPECT_EQ(out.mid(99999), QStringLiteral("abX"));
}

TEST_F(SynonymTest, ShuffleBoundsAndParagraphs)
{
    struct Case {
        int paragraphs;
        int level;
        int moves;
    };
    // Each case gives the paragraph count, the level and the moves expected for engine seed 5. A
    // single paragraph never moves.
    const Case cases[] = {{25, 1, 3}, {2, 1, 1}, {2, 5, 1}, {1, 3, 0}, {9, 2, 2}, {10, 2, 4}, {30, 100, 29}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paragraphs);
        QStringList paragraphs;
        for (int i = 0; i < c.paragraphs; ++i)
            paragraphs.append(QStringLiteral("<P>para%1").arg(i, 3, 10, QChar(u'0')));
        const QString text = paragraphs.join(QString());
        std::mt19937 engine(5);
        int moves = -1;
        const QString out = ShuffleParagraphs(text, c.level, engine, nullptr, &moves);
        EXPECT_EQ(moves, c.moves);
        // Same paragraphs, written with a lower-case mark.
        QStringList got = out.split(QStringLiteral("<p>"), Qt::SkipEmptyParts);
        QStringList want = text.split(QStringLiteral("<P>"), Qt::SkipEmptyParts);
        got.sort();
        want.sort();
        EXPECT_EQ(got, want);
        EXPECT_FALSE(out.contains(QStringLiteral("<P")));
    }
}

TEST_F(SynonymTest, ShuffleKeepsValuesApartAndSplitsAtBreaks)
{
    // "#-0-#" separates values, and paragraphs move only within a value. <BR> and <br/> also split
    // paragraphs, with <BR> written as <br>.
    const QString text = QStringLiteral("lead<BR>one<br/>two<p>three#-0-##-0-#x<p>y");
    std::mt19937 engine(9);
    int moves = 0;
    const QString out = ShuffleParagraphs(text, 1, engine, nullptr, &moves);
    const QStringList values = out.split(QStringLiteral("#-0-#"));
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].size(), QStringLiteral("lead<br>one<br/>two<p>three").size());
    for (const char* part : {"lead", "<br>one", "<br/>two", "<p>three"})
        EXPECT_TRUE(values[0].contains(QString::fromUtf8(part))) << part;
    EXPECT_TRUE(values[1] == u"x<p>y" || values[1] == u"<p>yx");
    EXPECT_EQ(moves, 2); // one in each value
    // Short texts are left alone.
    EXPECT_EQ(ShuffleParagraphs(QStringLiteral("<P>a<P>b"), 3, engine), QStringLiteral("<P>a<P>b"));
}

TEST_F(SynonymTest, WorkerResultEqualsTheSeededReplacement)
{
    const QString table = QStringLiteral("fast=quick=rapid=swift\nslow=");
    const QString text = QStringLiteral("a fast car, not slow, is FAST");
    // After SeedRandom(42), one draw from RandomEngine seeds the expected engine. SynonymReplace
    // at level 0 must give the same text from the same seed.
    SeedRandom(42);
    std::mt19937 expectedEngine(static_cast<std::uint32_t>(RandomEngine()()));
    const QString expected = ReplaceSynonyms(text, table, QStringLiteral("="), expectedEngine);
    SeedRandom(42);
    EXPECT_EQ(SynonymReplace(text, table, QStringLiteral("="), 0), expected);
    // The transfer busy flag is cleared when the call returns.
    EXPECT_FALSE(Transfers().busy.load());
    // Blank values and an empty job come back untouched.
    EXPECT_EQ(SynonymReplace(QStringLiteral("  "), table, QStringLiteral("="), 2), QStringLiteral("  "));
    EXPECT_EQ(SynonymReplace(text, QString(), QStringLiteral("="), 0), text);
}

TEST_F(SynonymTest, EmptyTableWithLevelOnlyShuffles)
{
    const QString text = QStringLiteral("<p>one<p>two<p>three<p>four");
    const QString out = SynonymReplace(text, QString(), QStringLiteral("="), 1);
    EXPECT_EQ(out.size(), text.size());
    for (const QString& part :
        {QStringLiteral("<p>one"), QStringLiteral("<p>two"), QStringLiteral("<p>four")})
        EXPECT_TRUE(out.contains(part));
}

TEST_F(SynonymTest, TableOfAHundredThousandLines)
{
    QString table;
    for (int i = 0; i < 100000; ++i)
        table += QStringLiteral("word%1=w%1\r\n").arg(i);
    table += QStringLiteral("target=hit");
    const QString out
        = SynonymReplace(QStringLiteral("a target word99999 here"), table, QStringLiteral("="), 0);
    EXPECT_EQ(out, QStringLiteral("a hit w99999 here"));
}

// A job of a million paragraphs at a high level runs far longer than the
// tests wait; only the stop handshake ends it.
QString longJob()
{
    // One million "<p>x" paragraphs make 4 million characters.
    QString text;
    text.reserve(5 * 1000000);
    for (int i = 0; i < 1000000; ++i)
        text += QStringLiteral("<p>x");
    return text;
}

TEST_F(SynonymTest, TimeOutGivesUpWithTheUnprocessedValue)
{
    BaseSettings().readtimeout = 1;
    // Stands in for the main window's one-second tick.
    QTimer tick;
    // The tick adds one idle second every 100 ms, so the 1-second timeout arrives after a few
    // ticks.
    QObject::connect(&tick, &QTimer::timeout, [] { Transfers().idleSeconds.fetch_add(1); });
    tick.start(100);
    const QString text = longJob();
    const QString out = SynonymReplace(text, QString(), QStringLiteral("="), 1000);
    // The record's text at that moment: unprocessed, or shuffled when the
    // worker stored its result just before the wait ended.
    EXPECT_EQ(out.size(), text.size());
    EXPECT_TRUE(Panes().text(Pane::Info).contains(QStringLiteral("警告：伪原创超时")));
    EXPECT_FALSE(Transfers().busy.load());
}

TEST_F(SynonymTest, StopRequestEndsALongJob)
{
    QTimer::singleShot(200, [] { StopRequest() = true; });
    const QString text = longJob();
    const QString out = SynonymReplace(text, QStringLiteral("x=y"), QStringLiteral("="), 1000);
    EXPECT_TRUE(Panes().text(Pane::Info).contains(QStringLiteral("警告：运行中止")));
    // Whatever the record held when the wait ended: the text, or its
    // partly processed form; never something of another length.
    EXPECT_EQ(out.size(), text.size());
    // Cleared before the next call; while it stays set, that call would also be stopped.
    StopRequest() = false;
    // The worker is usable again afterwards.
    EXPECT_EQ(SynonymReplace(QStringLiteral("a x"), QStringLiteral("x=y"), QStringLiteral("="), 0),
        QStringLiteral("a y"));
}

} // namespace
