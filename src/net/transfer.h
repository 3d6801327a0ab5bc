#pragma once

// Settings and shared state of every network transfer.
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
// calls StopAllTransfers() when it passes `readtimeout` + 5.

#include "core/records.h"
#include "text/pump.h"

#include <QString>
#include <atomic>

namespace qx {

// How the HTTP routines reach the network.
enum class ProxyMode : int {
    None = 0,
    Http = 1,
    Socks5 = 2, // 3 is read as SOCKS5 too
    System = 4, // the http_proxy / HTTP_PROXY environment
};

struct TransferSettings {
    QString userAgent;
    QString acceptlan;
    int readtimeout = 60; // seconds of silence before a transfer gives up
    int isproxy = 0; // a ProxyMode value
    QString proxyURL;
    int proxyport = 0;
    QString proxyuser;
    QString proxypwd;
    bool proxyget = false; // posting goes through the proxy too
    // Accept certificates that fail verification on source sites. Off by
    // default; the update download never honours it.
    bool acceptInvalidCerts = false;
    // Largest reply body kept in memory (pages, posts); downloads stream to
    // their file and are not limited.
    qint64 maxReplyBytes = 64LL * 1024 * 1024;
    // Extra certificate authorities (PEM file); empty uses the system store.
    QString caFile;
    // Hosts that bypass the proxy (curl's no-proxy list); empty: none.
    QString noProxy;

    static TransferSettings fromBase(const TRDATABASE& base);
};

void SetTransferSettings(const TransferSettings& settings);
const TransferSettings& CurrentTransferSettings();

// Where transfers report what they do: the first panel of the status bar and
// the progress bar (0-100). Called on the user-interface thread only.
class TransferSink {
public:
    virtual ~TransferSink() = default;
    virtual void transferStatus(const QString& text) = 0;
    virtual void transferProgress(int percent) = 0;
};

// The sink stays owned by the caller; nullptr reports nowhere.
void SetTransferSink(TransferSink* sink);
TransferSink* CurrentTransferSink();
void ReportStatus(const QString& text);
void ReportProgress(int percent);

// The shared transfer state. The stop request is qx::StopRequest() of
// text/pump.h; these are the flags that belong to transfers alone.
struct TransferState {
    std::atomic<bool> skip{ false }; // abort the current transfer
    std::atomic<bool> busy{ false }; // a transfer is under way
    std::atomic<bool> watchdogAbort{ false }; // the watchdog closed the clients
    std::atomic<int> idleSeconds{ 0 }; // seconds since the last activity
};
TransferState& Transfers();

// Start and end of one transfer: reset the idle counter, set or clear busy,
// clear skip.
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
