#pragma once

// One network client: a curl easy handle driven by a multi handle, so that
// a blocking request can keep the user-interface thread's event loop
// running. The client is in the live list while a request is in flight;
// StopAllTransfers() closes every live client, and the routine that owns one
// then sees a failed transfer and finishes normally.
//
// A client given a pool key (usePool) runs on the pool's multi handle for
// that key, which keeps finished connections and TLS sessions, so that the
// next request to the same host with the same key reuses them instead of a
// new TCP and TLS handshake. Requests whose proxy, TLS options or cookie
// binding differ get different keys and so never share a connection. A
// client without a key (the FTP link client, which keeps its own
// connection) has a multi handle of its own.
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

    // The connection pool to run on; "" (the default): a multi of its own.
    void usePool(const QByteArray& key) { m_poolKey = key; }

    void close() { m_closed = true; }
    // A client kept between calls (the FTP link client) is opened again.
    void reopen() { m_closed = false; }
    bool closed() const { return m_closed; }

    static const std::vector<CurlClient*>& liveClients();

private:
    static void collectFinished(CURLM* multi);
    CURL* m_easy = nullptr;
    CURLM* m_multi = nullptr; // own multi, made on first use without a pool key
    QByteArray m_poolKey;
    bool m_closed = false;
    bool m_done = false;
    CURLcode m_result = CURLE_OK;
};

// Closes every kept connection and forgets the TLS sessions (tests start
// from here; the program never needs to). No request may be in flight.
void ResetConnectionPool();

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

// Explicit FTPS on an ftp:// handle when `tls`: AUTH TLS is required for the
// control and the data connections (CURLUSESSL_ALL), TLS 1.2 and up, the
// certificate checked unless `acceptInvalid`, `caFile` as an extra trust
// store. Without `tls` nothing is set.
void ApplyFtpTls(CURL* easy, bool tls, bool acceptInvalid, const QString& caFile);

// Bytes per second below which a transfer counts as stalled.
constexpr long kLowSpeedFloor = 100;

// Connection time-out, the stall rule (a transfer that moves fewer than
// kLowSpeedFloor bytes a second for `readtimeout` seconds fails) and the
// total limit: `remainingMs` when not negative (what is left of a transfer
// that spans several requests), else the settings' total time limit.
void ApplyTimeouts(CURL* easy, const TransferSettings& settings, qint64 remainingMs = -1);

} // namespace qx
