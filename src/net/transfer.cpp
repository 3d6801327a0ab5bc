#include "net/transfer.h"

#include "net/curlclient.h"

#include <algorithm>
#include <limits>
#include <vector>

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

QString& lastErrorStore()
{
    thread_local QString text;
    return text;
}

} // namespace

TransferSettings TransferSettings::fromBase(const TRDATABASE& base)
{
    TransferSettings s;
    s.userAgent = base.userAgent;
    s.acceptlan = base.acceptlan;
    s.readtimeout = base.readtimeout > 0 ? base.readtimeout : 60;
    s.isproxy = base.isproxy;
    s.proxyURL = base.proxyURL;
    s.proxyport = base.proxyport;
    s.proxyuser = base.proxyuser;
    s.proxypwd = base.proxypwd;
    s.proxyget = base.proxyget;
    s.acceptInvalidCerts = base.allowbadcert;
    s.totaltimeout = std::max(0, base.totaltimeout);
    if (base.maxdownsize > 0)
        s.maxDownloadBytes = qint64(base.maxdownsize) * 1024 * 1024;
    return s;
}

int DefaultTotalTimeout(int readtimeout)
{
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

void ReportStatus(const QString& text)
{
    if (TransferSink* s = sinkStore())
        s->transferStatus(text);
}

void ReportProgress(int percent)
{
    if (TransferSink* s = sinkStore())
        s->transferProgress(std::clamp(percent, 0, 100));
}

TransferState& Transfers()
{
    static TransferState state;
    return state;
}

void BeginTransfer()
{
    TransferState& t = Transfers();
    t.idleSeconds = 0;
    t.busySeconds = 0;
    t.busy = true;
    t.skip = false;
}

void EndTransfer()
{
    TransferState& t = Transfers();
    t.idleSeconds = 0;
    t.busySeconds = 0;
    t.busy = false;
    t.skip = false;
}

bool TransferCancelled()
{
    return StopRequested() || Transfers().skip.load(std::memory_order_relaxed);
}

void StopAllTransfers()
{
    // From the end, as clients register in the order they start.
    const std::vector<CurlClient*> live = CurlClient::liveClients();
    for (auto it = live.rbegin(); it != live.rend(); ++it)
        (*it)->close();
}

int LiveTransferCount()
{
    return static_cast<int>(CurlClient::liveClients().size());
}

QString LastTransferError()
{
    return lastErrorStore();
}
void SetLastTransferError(const QString& text)
{
    lastErrorStore() = text;
}

} // namespace qx
