#include "core/walcheckpoint.h"

#include "core/datamodule.h"

#include <sqlite3.h>

namespace qx {

WalCheckpointer::WalCheckpointer(sqlite3* writer, const QString& file)
    : m_writer(writer)
{
    const QByteArray path = file.toUtf8();
    // A connection finds the log on its first read; until then a checkpoint
    // on it does nothing.
    if (sqlite3_open_v2(path.constData(), &m_own, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || !HardenSqlite(m_own)
        || sqlite3_exec(m_own, "select count(*) from sqlite_master", nullptr, nullptr, nullptr)
            != SQLITE_OK) {
        sqlite3_close(m_own);
        m_own = nullptr;
        // Without a connection of our own the writer checkpoints as usual.
        sqlite3_wal_autocheckpoint(m_writer, kWakeFrames);
        return;
    }
    // The hook replaces SQLite's automatic checkpoint on the writer.
    sqlite3_wal_hook(m_writer, &WalCheckpointer::onCommit, this);
    m_thread = std::thread([this] { run(); });
}

WalCheckpointer::~WalCheckpointer()
{
    if (m_own == nullptr)
        return;
    sqlite3_wal_hook(m_writer, nullptr, nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    sqlite3_close(m_own);
    sqlite3_wal_autocheckpoint(m_writer, kWakeFrames);
}

int WalCheckpointer::checkpointsRun() const
{
    std::lock_guard lock(m_mutex);
    return m_runs;
}

int WalCheckpointer::onCommit(void* self, sqlite3* db, const char* schema, int frames)
{
    auto* me = static_cast<WalCheckpointer*>(self);
    if (frames >= kWriterFrames) {
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    } else if (frames >= kWakeFrames) {
        {
            std::lock_guard lock(me->m_mutex);
            me->m_requested = true;
        }
        me->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_requested || m_stop; });
        // Past the threshold every commit asks again, so a request is also a
        // sign that the writer is busy: wait for a quiet moment (the program
        // spends most of its time waiting on the network), but not for long.
        const auto first = std::chrono::steady_clock::now();
        while (!m_stop) {
            m_requested = false;
            if (!m_wake.wait_for(lock, kQuiet, [this] { return m_requested || m_stop; }))
                break;
            if (std::chrono::steady_clock::now() - first >= kMaxDelay)
                break;
        }
        if (m_stop)
            return;
        m_requested = false;
        lock.unlock();
        // Busy (another checkpoint running) or failed: the next commit past
        // the threshold asks again.
        sqlite3_wal_checkpoint_v2(m_own, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
        ++m_runs;
    }
}

} // namespace qx
