#pragma once

// Keeps the article list's write-ahead log short from a thread of its own.
//
// data.sdb runs in write-ahead-log mode: a commit appends the changed pages to
// data.sdb-wal and syncs that file once, and a checkpoint later copies them
// into data.sdb. SQLite would run that copy (and its sync) inside whichever
// commit crosses the log's threshold, on the user-interface thread that does
// all the writing; with a large article list that is tens of milliseconds
// after every list update. Here the commit only wakes a thread, which waits
// for a quiet moment and runs a passive checkpoint on a connection of its
// own: it never blocks the writer, copies only what no reader still needs,
// and a later checkpoint finishes what it left.
//
// Usage: made by the data module after it opens data.sdb in that mode, and
// destroyed before that connection closes, so that the closing connection is
// the last one and folds the log back into the file.

#include <QString>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

namespace qx {

class WalCheckpointer final {
public:
    // `writer` is the program's connection to `file`; it must outlive this.
    WalCheckpointer(sqlite3* writer, const QString& file);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Log pages that wake the thread (SQLite's own default threshold).
    static constexpr int kWakeFrames = 1000;
    // Log pages at which the writer stops relying on the thread and copies
    // itself: the thread may be kept from finishing by a long reader.
    static constexpr int kWriterFrames = 16 * kWakeFrames;
    // The thread copies once the writer has been quiet this long, or at the
    // latest this long after the first request.
    static constexpr std::chrono::milliseconds kQuiet{250};
    static constexpr std::chrono::milliseconds kMaxDelay{3000};

    // Checkpoints the thread has run; for tests.
    int checkpointsRun() const;

private:
    static int onCommit(void* self, sqlite3* db, const char* schema, int frames);
    void run();

    sqlite3* m_writer;
    sqlite3* m_own = nullptr;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_requested = false;
    bool m_stop = false;
    int m_runs = 0;
};

} // namespace qx
