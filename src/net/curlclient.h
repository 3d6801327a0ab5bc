#pragma once

// One network client: a curl easy handle driven by its own multi handle, so
// that a blocking request can keep the user-interface thread's event loop
// running. The client is in the live list while a request is in flight;
// StopAllTransfers() closes every live client, and the routine that owns one
// then sees a failed transfer and finishes normally.
//
// User-interface thread only (the FTP worker uses plain easy handles).

#include "net/transfer.h"

#include <QByteArray>
#include <QString>
#include <curl/curl.h>
#include <vector>

namespace qx {

// curl_global_init once per process, before any thread uses curl.
void EnsureCurlGlobal();

class CurlClient {
public:
    CurlClient();
    ~CurlClient();
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    CURL* easy() const { return m_easy; }

    // Runs the request set on easy() to its end, pumping messages between
    // turns; a close(), stop or skip ends it with CURLE_ABORTED_BY_CALLBACK.
    CURLcode perform();

    void close() { m_closed = true; }
    // A client kept between calls (the FTP link client) is opened again.
    void reopen() { m_closed = false; }
    bool closed() const { return m_closed; }

    static const std::vector<CurlClient*>& liveClients();

private:
    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr;
    bool m_closed = false;
};

// Clears the proxy and sets the one the settings ask for. Environment
// variables never choose a proxy unless the mode is ProxyMode::System.
void ApplyProxySettings(CURL* easy, bool useProxy);
void ApplyProxySettings(CURL* easy, bool useProxy, const TransferSettings& settings);

// The proxy of ProxyMode::System: the http_proxy / HTTP_PROXY environment read
// as "host:port" (a scheme and credentials in it are dropped); "" when it
// names no usable proxy.
QString SystemProxyAddress();

// Certificate checks and protocol range for a TLS request.
void ApplyTlsSettings(CURL* easy, const TransferSettings& settings, bool allowInvalid);

// Bytes per second below which a transfer counts as stalled.
constexpr long kLowSpeedFloor = 100;

// Connection time-out, the stall rule (a transfer that moves fewer than
// kLowSpeedFloor bytes a second for `readtimeout` seconds fails) and the
// total limit: `remainingMs` when not negative (what is left of a transfer
// that spans several requests), else the settings' total time limit.
void ApplyTimeouts(CURL* easy, const TransferSettings& settings, qint64 remainingMs = -1);

} // namespace qx
