/*
 * Holds each process-wide item as a function-local static, created on first use and reached only
 * through its accessor. ResetProcessWideState overwrites each one in place, so references handed
 * out earlier stay valid.
 */
#include "core/processwide.h"

#include "core/panes.h"
#include "core/restart.h"
#include "core/uiport.h"
#include "text/clock.h"
#include "text/pump.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <limits>

namespace qx {
namespace {

TransferSettings& settingsStore()
{
    static TransferSettings settings;
    return settings;
}

TransferSink*& sinkStore()
{
    static TransferSink* sink = nullptr;
    return sink;
}

} // namespace

TRDATABASE& BaseSettings()
{
    static TRDATABASE base;
    return base;
}

TRdataconfig& ProcessState()
{
    static TRdataconfig config;
    return config;
}

std::atomic<bool>& StopRequest()
{
    static std::atomic<bool> stop{false};
    return stop;
}

bool WaitPumping(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // Loops until the elapsed time reaches `ms`, so a zero or negative `ms` returns at once after
    // only checking the stop flag.
    while (timer.elapsed() < ms) {
        if (StopRequested())
            return false;
        PumpMessages();
        QThread::msleep(1);
    }
    return !StopRequested();
}

TransferSettings TransferSettings::fromBase(const TRDATABASE& base)
{
    TransferSettings s;
    s.userAgent = base.userAgent;
    s.acceptlan = base.acceptlan;
    // A stored read time-out of zero or less falls back to 60 seconds; a negative total is raised
    // to 0, which means the default.
    s.readtimeout = base.readtimeout > 0 ? base.readtimeout : 60;
    s.isproxy = base.isproxy;
    s.proxyURL = base.proxyURL;
    s.proxyport = base.proxyport;
    s.proxyuser = base.proxyuser;
    s.proxypwd = base.proxypwd;
    s.proxyget = base.proxyget;
    s.acceptInvalidCerts = base.allowbadcert;
    s.totaltimeout = std::max(0, base.totaltimeout);
    // maxdownsize counts megabytes and is widened before multiplying, so 4096 gives 4294967296
    // bytes with no int overflow; zero or less keeps the 512 MB default.
    if (base.maxdownsize > 0)
        s.maxDownloadBytes = qint64(base.maxdownsize) * 1024 * 1024;
    return s;
}

int DefaultTotalTimeout(int readtimeout)
{
    // Five read time-outs, held to at least 300 seconds: 30 gives 300, and 90 gives 450.
    const qint64 five = qint64(readtimeout > 0 ? readtimeout : 60) * 5;
    return static_cast<int>(std::clamp<qint64>(five, 300, std::numeric_limits<int>::max()));
}

int TransferSettings::totalTimeoutSeconds() const
{
    return totaltimeout > 0 ? totaltimeout : DefaultTotalTimeout(readtimeout);
}

void SetTransferSettings(const TransferSettings& settings)
{
    settingsStore() = settings;
}

const TransferSettings& CurrentTransferSettings()
{
    return settingsStore();
}

void SetTransferSink(TransferSink* sink)
{
    sinkStore() = sink;
}

TransferSink* CurrentTransferSink()
{
    return sinkStore();
}

TransferState& Transfers()
{
    static TransferState state;
    return state;
}

void ResetProcessWideState()
{
    BaseSettings() = TRDATABASE{};
    ProcessState() = TRdataconfig{};
    StopRequest().store(false);
    SetTransferSettings(TransferSettings{});
    SetTransferSink(nullptr);
    // The atomic members are stored one by one, because TransferState cannot be assigned as a
    // whole.
    TransferState& t = Transfers();
    t.skip = false;
    t.busy = false;
    t.watchdogAbort = false;
    t.idleSeconds = 0;
    t.busySeconds = 0;
    Restart() = {};
    Panes().clear(PaneGroup::All);
    SetUi(nullptr);
    ResetClock();
}

} // namespace qx
