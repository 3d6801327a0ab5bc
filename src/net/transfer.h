#pragma once

// What every network transfer does with the shared transfer state. The
// settings, the sink and the flags themselves are process-wide state, owned
// and reset by core/processwide.h.
//
// The HTTP routines, the probe-first downloader and the FTP link download run
// on the user-interface thread; the FTP worker runs on its own thread and only
// touches the idle counter. Every flag here is atomic so that the worker, the
// one-second timer and a signal handler may read or set it safely.
//
// Usage: at start-up (and whenever the base settings are reloaded) call
// SetTransferSettings(TransferSettings::fromBase(base)); the window or the
// headless runner installs a TransferSink to show status text and progress.
// The controller's timer adds one to Transfers().idleSeconds every second and
// calls StopAllTransfers() when it passes `readtimeout` + 5, or when a
// transfer has run longer than its total time limit.

#include "core/processwide.h"
#include "core/records.h"
#include "text/pump.h"

#include <QString>
#include <atomic>

namespace qx {

// Status text and progress to the sink in force (core/processwide.h).
void ReportStatus(const QString& text);
void ReportProgress(int percent);

// Start and end of one transfer: reset the idle and busy counters, set or
// clear busy, clear skip.
void BeginTransfer();
void EndTransfer();
inline void TouchTransfer()
{
    Transfers().idleSeconds.store(0, std::memory_order_relaxed);
}

// True when the running transfer must end: stop or skip requested.
bool TransferCancelled();

// Closes every live HTTP client; their routines see a failed transfer and
// finish normally. User-interface thread only.
void StopAllTransfers();
int LiveTransferCount();

// The message of the last transfer that failed on this thread ("" after a
// success), in the program's words where the program has words for it.
QString LastTransferError();
void SetLastTransferError(const QString& text);

} // namespace qx
