#pragma once

// Synonym replacement and paragraph shuffling ("伪原创") on a worker thread.
//
// The pipeline hands one job at a time to the worker through the shared
// record TRsynword and waits, pumping messages, until the worker sets `done`,
// the network time-out (the base `readtimeout`, counted by the watchdog
// seconds of the controller's tick) passes, or a stop is requested; then it
// asks the job to stop (`isstop`) and takes whatever the record holds.
//
// Handover: the user-interface thread writes the record only while the
// worker is idle (`done` true) and reads it only after `done`; when it gives
// up waiting it keeps its own copy of the unprocessed value, which is what the
// record still holds then (the worker stores its result at the very end).
// The worker holds its mutex from reading the job until it has stored the
// result. `done` and `isstop` are atomics; a new job wakes the worker and a
// finished one wakes the waiting user-interface thread (waitDone), so
// neither side sleeps past the moment the other has finished.
//
// The worker never touches the user-interface thread's random engine: each
// job carries a seed drawn from it on the user-interface thread.

#include "core/records.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>

namespace qx {

// The table form of the replacement on one text, usable on any thread.
// Chunks of 100,000 characters; per chunk, the table lines in order: a line
// is trimmed at its right end and skipped when it is empty, lacks the
// separator or begins with it; its parts (empty ones dropped) mean: one part
// delete it, two replace the first by the second, more replace the first by
// one of the others drawn once per line and chunk. ASCII letters match
// without regard to case. Stops early (returning what is done, the rest of
// the text unprocessed) when `stop` becomes true.
QString ReplaceSynonyms(const QString& text, const QString& table, const QString& separator,
    std::mt19937& engine, const std::atomic<bool>* stop = nullptr);

// Paragraph shuffling: within each "#-0-#" piece, paragraphs start at every
// "<p" and "<br"; (n / 10 + 1) × level moves, at most n − 1, each putting a
// random paragraph back at a random place other than the end. `moves`, when
// given, receives the number of moves made.
QString ShuffleParagraphs(const QString& text, int level, std::mt19937& engine,
    const std::atomic<bool>* stop = nullptr, int* moves = nullptr);

// The worker thread. One instance for the program (SynonymThread()).
class Tsynthread final : public QThread {
public:
    Tsynthread();
    ~Tsynthread() override;
    Tsynthread(const Tsynthread&) = delete;
    Tsynthread& operator=(const Tsynthread&) = delete;

    std::atomic<bool> done{true};
    std::atomic<bool> isstop{false};

    // The shared job record: written by the user-interface thread only while
    // `done` is true.
    TRsynword job;
    // Seed of the job's random engine, drawn on the user-interface thread.
    std::uint32_t seed = 0;

    // Clears `done` and `isstop`, starts the thread on first use and wakes it.
    void beginsyn();

    // Waits at most `ms` milliseconds for `done`; the worker wakes the
    // waiter the moment it finishes a job. True when done.
    bool waitDone(int ms);

protected:
    void run() override;

private:
    void processJob();

    std::mutex m_critical;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::atomic<bool> m_quit{false};
};

Tsynthread& SynonymThread();

// Synonym replacement of one value on the worker (the pipeline's entry):
// returns the value unchanged when it is blank or when the table is empty
// and `psortlevel` is 0. Writes "警告：运行中止" or "警告：伪原创超时" when it
// gives up waiting; the result is then the value the record holds.
QString SynonymReplace(
    const QString& value, const QString& synwords, const QString& wordsplit, int psortlevel);

} // namespace qx
