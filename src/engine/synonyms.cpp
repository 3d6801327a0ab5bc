#include "engine/synonyms.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "net/transfer.h"
#include "tags/rulepatterns.h"
#include "tags/valuetags.h"
#include "text/lines.h"
#include "text/pump.h"
#include "text/random.h"

#include <QStringList>

#include <chrono>
#include <thread>
#include <vector>

namespace qx {

namespace {

constexpr qsizetype kChunkSize = 100000;

inline char16_t fold(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

bool isStopped(const std::atomic<bool>* stop)
{
    return stop && stop->load(std::memory_order_relaxed);
}

int drawBelow(std::mt19937& engine, int n)
{
    if (n <= 1)
        return 0;
    return std::uniform_int_distribution<int>(0, n - 1)(engine);
}

struct SynonymEntry {
    QString find; // folded
    QStringList replacements; // empty: delete
};

QString foldText(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        c = QChar(fold(c.unicode()));
    return out;
}

std::vector<SynonymEntry> parseTable(const QString& table, const QString& separator)
{
    std::vector<SynonymEntry> entries;
    if (separator.isEmpty())
        return entries;
    for (const QString& raw : SplitLines(table)) {
        const QString line = TrimRight(raw);
        if (line.isEmpty() || !line.contains(separator) || line.startsWith(separator))
            continue;
        QStringList parts = line.split(separator, Qt::SkipEmptyParts);
        if (parts.isEmpty())
            continue;
        SynonymEntry entry;
        entry.find = foldText(parts.takeFirst());
        entry.replacements = parts;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A presence filter over the current chunk: which characters and (hashed)
// runs of two, three and four neighbouring characters occur, ASCII letters
// folded. An entry with an absent character or run cannot occur, so the whole
// table is checked in time proportional to its size and only entries that
// may occur cost a scan of the chunk. The filter never says "absent" wrongly:
// after a replacement the runs around the new text are added (stale runs stay,
// which only costs a scan now and then).
class PresenceFilter {
public:
    void rebuild(const QString& text)
    {
        std::fill(m_chars.begin(), m_chars.end(), 0);
        for (auto& bits : m_runs)
            std::fill(bits.begin(), bits.end(), 0);
        add(text, 0, text.size());
    }

    // Adds every character and run that starts in [from, to).
    void add(const QString& text, qsizetype from, qsizetype to)
    {
        const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
        const qsizetype n = text.size();
        from = std::max<qsizetype>(from, 0);
        to = std::min(to, n);
        for (qsizetype i = from; i < to; ++i) {
            std::uint64_t key = fold(p[i]);
            set(m_chars, std::uint32_t(key));
            for (qsizetype k = 1; k < kMaxRun && i + k < n; ++k) {
                key = (key << 16) | fold(p[i + k]);
                set(m_runs[k - 1], runHash(key));
            }
        }
    }

    bool mayContain(const QString& folded) const
    {
        const char16_t* p = reinterpret_cast<const char16_t*>(folded.constData());
        const qsizetype n = folded.size();
        if (n == 0)
            return false;
        for (qsizetype i = 0; i < n; ++i) {
            if (!test(m_chars, p[i]))
                return false;
        }
        // The longest runs the filter knows, at every position of the entry.
        const qsizetype run = std::min<qsizetype>(n, kMaxRun);
        if (run < 2)
            return true;
        const auto& bits = m_runs[run - 2];
        for (qsizetype i = 0; i + run <= n; ++i) {
            std::uint64_t key = 0;
            for (qsizetype k = 0; k < run; ++k)
                key = (key << 16) | p[i + k];
            if (!test(bits, runHash(key)))
                return false;
        }
        return true;
    }

private:
    static constexpr qsizetype kMaxRun = 4;
    static constexpr unsigned kRunBits = 22;
    static std::uint32_t runHash(std::uint64_t key)
    {
        key ^= key >> 29;
        return std::uint32_t((key * 0x9E3779B97F4A7C15ULL) >> (64 - kRunBits));
    }
    static void set(std::vector<std::uint64_t>& bits, std::uint32_t i) { bits[i >> 6] |= 1ULL << (i & 63); }
    static bool test(const std::vector<std::uint64_t>& bits, std::uint32_t i)
    {
        return (bits[i >> 6] >> (i & 63)) & 1ULL;
    }

    std::vector<std::uint64_t> m_chars = std::vector<std::uint64_t>(65536 / 64);
    std::vector<std::uint64_t> m_runs[kMaxRun - 1] = {std::vector<std::uint64_t>((1u << kRunBits) / 64),
        std::vector<std::uint64_t>((1u << kRunBits) / 64), std::vector<std::uint64_t>((1u << kRunBits) / 64)};
};

// Every occurrence of `folded` (left to right, not overlapping, ASCII letters
// without case) replaced; false when there was none. `starts` receives where
// each replacement begins in the new text.
bool replaceAll(QString& text, const QString& folded, const QString& replacement, QList<qsizetype>& starts)
{
    starts.clear();
    const qsizetype n = text.size();
    const qsizetype m = folded.size();
    if (m == 0 || m > n)
        return false;
    const char16_t* t = reinterpret_cast<const char16_t*>(text.constData());
    const char16_t* f = reinterpret_cast<const char16_t*>(folded.constData());
    QString out;
    qsizetype copied = 0;
    bool any = false;
    for (qsizetype i = 0; i + m <= n;) {
        if (fold(t[i]) == f[0]) {
            qsizetype k = 1;
            while (k < m && fold(t[i + k]) == f[k])
                ++k;
            if (k == m) {
                if (!any) {
                    out.reserve(n);
                    any = true;
                }
                out.append(QStringView(t + copied, i - copied));
                starts.append(out.size());
                out.append(replacement);
                i += m;
                copied = i;
                continue;
            }
        }
        ++i;
    }
    if (!any)
        return false;
    out.append(QStringView(t + copied, n - copied));
    text = out;
    return true;
}

} // namespace

QString ReplaceSynonyms(const QString& text, const QString& table, const QString& separator,
    std::mt19937& engine, const std::atomic<bool>* stop)
{
    if (text.isEmpty() || table.isEmpty())
        return text;
    const std::vector<SynonymEntry> entries = parseTable(table, separator);
    if (entries.empty())
        return text;

    QString result;
    result.reserve(text.size());
    PresenceFilter filter;
    for (qsizetype start = 0; start < text.size(); start += kChunkSize) {
        QString chunk = text.mid(start, kChunkSize);
        if (isStopped(stop)) {
            result.append(chunk);
            continue;
        }
        filter.rebuild(chunk);
        QList<qsizetype> starts;
        for (const SynonymEntry& entry : entries) {
            if (isStopped(stop))
                break;
            // The draw is made for every line of three or more parts, found
            // or not, so that a seeded run gives the same choices as a plain
            // line-by-line replacement would.
            QString replacement;
            if (entry.replacements.size() == 1)
                replacement = entry.replacements.first();
            else if (entry.replacements.size() > 1)
                replacement = entry.replacements.at(drawBelow(engine, int(entry.replacements.size())));
            if (!filter.mayContain(entry.find))
                continue;
            if (!replaceAll(chunk, entry.find, replacement, starts))
                continue;
            // Runs that touch the new text or a junction a deletion made.
            for (const qsizetype at : starts)
                filter.add(chunk, at - 3, at + replacement.size() + 1);
        }
        result.append(chunk);
    }
    return result;
}

QString ShuffleParagraphs(
    const QString& text, int level, std::mt19937& engine, const std::atomic<bool>* stop, int* moves)
{
    if (moves)
        *moves = 0;
    if (level <= 0 || text.size() <= 8)
        return text;
    const QString sep = QString::fromUtf16(kContentSeparator);
    QStringList pieces = text.split(sep, Qt::SkipEmptyParts);
    for (QString& piece : pieces) {
        QStringList paragraphs;
        qsizetype start = 0;
        const qsizetype n = piece.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (piece.at(i) != u'<' || i + 1 >= n)
                continue;
            const char16_t c1 = fold(piece.at(i + 1).unicode());
            const bool isP = c1 == u'p';
            const bool isBr = c1 == u'b' && i + 2 < n && fold(piece.at(i + 2).unicode()) == u'r';
            if (!isP && !isBr)
                continue;
            if (i > start)
                paragraphs.append(piece.mid(start, i - start));
            piece[i + 1] = QChar(c1);
            if (isBr)
                piece[i + 2] = QChar(u'r');
            start = i;
        }
        if (start < n)
            paragraphs.append(piece.mid(start));

        const int count = int(paragraphs.size());
        if (count >= 2) {
            const qint64 wanted = qint64(count / 10 + 1) * level;
            const int total = int(std::min<qint64>(wanted, count - 1));
            for (int m = 0; m < total && !isStopped(stop); ++m) {
                const QString moved = paragraphs.takeAt(drawBelow(engine, count));
                paragraphs.insert(drawBelow(engine, count - 1), moved);
                if (moves)
                    ++*moves;
            }
        }
        piece = paragraphs.join(QString());
    }
    return pieces.join(sep);
}

Tsynthread::Tsynthread() = default;

Tsynthread::~Tsynthread()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_quit = true;
        isstop = true;
    }
    m_wake.notify_all();
    if (isRunning())
        wait();
}

void Tsynthread::beginsyn()
{
    {
        // Under the lock: a worker between its check and its wait must not
        // miss the new job.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        done = false;
        isstop = false;
    }
    if (!isRunning())
        start();
    m_wake.notify_all();
}

bool Tsynthread::waitDone(int ms)
{
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    return m_finished.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done.load(); });
}

void Tsynthread::run()
{
    while (!m_quit.load()) {
        {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            m_wake.wait(lock, [this] { return m_quit.load() || !done.load(); });
        }
        if (m_quit.load())
            break;
        if (done.load())
            continue;
        processJob();
    }
}

void Tsynthread::processJob()
{
    {
        std::lock_guard<std::mutex> lock(m_critical);
        try {
            const QString text = job.sourcetxt;
            std::mt19937 engine(seed);
            QString result = text;
            if (!text.isEmpty() && !job.synwords.isEmpty())
                result = ReplaceSynonyms(result, job.synwords, job.wordsplit, engine, &isstop);
            if (job.psortlevel > 0)
                result = ShuffleParagraphs(result, job.psortlevel, engine, &isstop);
            job.sourcetxt = result;
        } catch (...) {
            // The job ends; the record keeps the unprocessed text.
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        done.store(true);
    }
    m_finished.notify_all();
}

Tsynthread& SynonymThread()
{
    static Tsynthread thread;
    return thread;
}

QString SynonymReplace(
    const QString& value, const QString& synwords, const QString& wordsplit, int psortlevel)
{
    if (IsBlank(value))
        return value;
    if (synwords.isEmpty() && psortlevel <= 0)
        return value;

    const int limit = BaseSettings().readtimeout > 0 ? BaseSettings().readtimeout : 60;
    TransferState& watchdog = Transfers();
    Tsynthread& worker = SynonymThread();

    // A job given up on earlier may still be finishing its current step.
    BeginTransfer();
    // The worker wakes the wait when it finishes; the slice only bounds how
    // long the window and the watchdog go without a turn.
    constexpr int kSliceMs = 10;
    while (!worker.waitDone(kSliceMs) && watchdog.idleSeconds.load() <= limit)
        PumpMessages();
    if (!worker.done.load()) {
        WritePane(Pane::Info, QStringLiteral("警告：伪原创超时"), PaneColor::Purple);
        EndTransfer();
        return value;
    }

    BeginTransfer();
    watchdog.watchdogAbort = false;
    worker.job.sourcetxt = value;
    worker.job.synwords = synwords;
    worker.job.psortlevel = psortlevel;
    worker.job.wordsplit = wordsplit.isEmpty() ? QStringLiteral("=") : wordsplit;
    worker.seed = static_cast<std::uint32_t>(RandomEngine()());
    worker.beginsyn();

    while (!worker.waitDone(kSliceMs)) {
        PumpMessages();
        const bool stopped = StopRequested();
        if (watchdog.idleSeconds.load() > limit || stopped) {
            worker.isstop = true;
            while (!worker.waitDone(kSliceMs) && watchdog.idleSeconds.load() <= limit)
                PumpMessages();
            WritePane(Pane::Info,
                stopped ? QStringLiteral("警告：运行中止") : QStringLiteral("警告：伪原创超时"),
                PaneColor::Purple);
            break;
        }
    }

    QString result = value;
    if (worker.done.load()) {
        result = worker.job.sourcetxt;
        worker.job.sourcetxt.clear();
        worker.job.synwords.clear();
    }
    EndTransfer();
    return result;
}

} // namespace qx
