/*
 * Handles the shared transfer bookkeeping. Status and progress go to the installed sink, and
 * Begin/EndTransfer reset the counters around each transfer. The last error message is kept per
 * thread, so one thread's failure never overwrites another's.
 */
#include "net/transfer.h"

#include "net/curlclient.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace qx {

namespace {

QString& lastErrorStore()
{
    // thread_local gives each thread its own message, starting empty.
    thread_local QString text;
    return text;
}

} // namespace

void ReportStatus(const QString& text)
{
    if (TransferSink* s = CurrentTransferSink())
        s->transferStatus(text);
}

void ReportProgress(int percent)
{
    // Clamped so a sink only sees 0 to 100; for example, 130 arrives as 100 and -5 as 0.
    if (TransferSink* s = CurrentTransferSink())
        s->transferProgress(std::clamp(percent, 0, 100));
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
