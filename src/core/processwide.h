#pragma once

// The process-wide state of the program, all in one list, and its one reset.
//
// Everything else is a value loaded per use or an object with one owner (the
// controller, the windows, the data module). What lives for the whole run and
// is reached from everywhere is this, and nothing more:
//
//   BaseSettings()      the base settings row of qx.sdb (loaded by loadbase)
//   ProcessState()      the process state: configuration, lock, run counters
//   StopRequest()       the stop request every operation clears and sets
//   transfer settings   SetTransferSettings / CurrentTransferSettings
//   transfer sink       SetTransferSink / CurrentTransferSink (status, progress)
//   Transfers()         the flags and counters of the transfer in flight
//   Restart()           an armed restart (core/restart.h)
//   Panes()             the message panes (core/panes.h)
//   Ui()                message boxes, questions, status bar (core/uiport.h)
//   Now()               the settable clock (text/clock.h)
//
// This module owns them; the start-up path (engine/workstart.h) fills them,
// and ResetProcessWideState() puts every one back as a fresh process has it,
// which is what each test starts from. All of it belongs to the user-interface
// thread, except the atomics (the stop request and Transfers()), which the FTP
// worker, the one-second timer and a signal handler may also touch.

#include "core/records.h"

#include <QString>

#include <atomic>

namespace qx {

// --- settings ---------------------------------------------------------------

TRDATABASE& BaseSettings();
TRdataconfig& ProcessState();

// --- the stop request -------------------------------------------------------

// Every operation clears it when it begins and sets it when it ends; stages
// and waits test it between steps. Setting it only flips a flag, so it is safe
// from re-entrant message handlers and from signal handlers.
std::atomic<bool>& StopRequest();
inline bool StopRequested()
{
    return StopRequest().load(std::memory_order_relaxed);
}

// Waits `ms` milliseconds while pumping messages (text/pump.h), sleeping 1 ms
// between checks; returns early (false) as soon as a stop has been requested,
// true otherwise.
bool WaitPumping(int ms);

// --- transfers --------------------------------------------------------------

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

// The flags and counters of the transfer in flight.
struct TransferState {
    std::atomic<bool> skip{false}; // abort the current transfer
    std::atomic<bool> busy{false}; // a transfer is under way
    std::atomic<bool> watchdogAbort{false}; // the watchdog closed the clients
    std::atomic<int> idleSeconds{0}; // seconds since the last activity
    std::atomic<int> busySeconds{0}; // seconds since the transfer began
};
TransferState& Transfers();

// --- the reset --------------------------------------------------------------

// Every item of the list above back to its state in a fresh process: empty
// settings, no stop requested, default transfer settings, no sink, idle
// transfer flags, no restart armed, empty panes, no user-interface port, the
// real clock. Tests call it before each test (the sandboxed fixture does).
void ResetProcessWideState();

} // namespace qx
