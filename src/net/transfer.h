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
// calls StopAllTransfers() when it passes `readtimeout` + 5, or when a
// transfer has run longer than its total time limit.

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
    // Seconds one transfer (all its redirects) may take in all; 0 takes
    // DefaultTotalTimeout(readtimeout). A server that sends a byte now and
    // then must not hold the run forever.
    int totaltimeout = 0;
    int isproxy = 0; // a ProxyMode value
    QString proxyURL;
    int proxyport = 0;
    QString proxyuser;
    QString proxypwd;
    bool proxyget = false; // the proxy is for collecting only: posts go direct
    // Accept certificates that fail verification on source sites. Off by
    // default; the update download never honours it.
    bool acceptInvalidCerts = false;
    // Largest reply body kept in memory (pages, posts), after unpacking;
    // local pages are held to it too.
    qint64 maxReplyBytes = 64LL * 1024 * 1024;
    // Largest file a download may write (after unpacking); 0: no limit.
    qint64 maxDownloadBytes = kDefaultMaxDownloadBytes;
    // Extra certificate authorities (PEM file); empty uses the system store.
    QString caFile;
    // Hosts that bypass the proxy (curl's no-proxy list); empty: none.
    QString noProxy;

    static constexpr qint64 kDefaultMaxDownloadBytes = 512LL * 1024 * 1024;

    static TransferSettings fromBase(const TRDATABASE& base);
    // The total time limit in force, in seconds.
    int totalTimeoutSeconds() const;
};

// The total time limit when none is set: five read time-outs, at least five
// minutes.
int DefaultTotalTimeout(int readtimeout);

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
    std::atomic<bool> skip{false}; // abort the current transfer
    std::atomic<bool> busy{false}; // a transfer is under way
    std::atomic<bool> watchdogAbort{false}; // the watchdog closed the clients
    std::atomic<int> idleSeconds{0}; // seconds since the last activity
    std::atomic<int> busySeconds{0}; // seconds since the transfer began
};
TransferState& Transfers();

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
