#include "net/curlclient.h"

#include "core/platform.h"
#include "text/pump.h"

#include <algorithm>
#include <mutex>

namespace qx {

namespace {

std::vector<CurlClient*>& liveList()
{
    static std::vector<CurlClient*> list;
    return list;
}

void setText(CURL* easy, CURLoption option, const QString& text)
{
    // curl copies string options, so a temporary is fine.
    curl_easy_setopt(easy, option, text.toUtf8().constData());
}

} // namespace

void EnsureCurlGlobal()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// The main thread's multi handles, one per pool key, each with a share
// handle for TLS sessions (connections and DNS answers live in the multi).
// A handful of keys is all a run uses (collection through the proxy, posts
// direct, maybe a second rule's cookie binding); the least recently used
// idle one goes when there are more.
struct PoolEntry {
    QByteArray key;
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    quint64 lastUse = 0;
    int busy = 0;
};

constexpr std::size_t kMaxPoolKeys = 8;
constexpr long kMaxConnectionsPerKey = 16;

// The pool lives as long as the process, and so do its handles: a static
// vector would be destroyed at exit and drop the only references to them
// (a leak to the leak checker), and freeing them from a static destructor
// would race the TLS library's own exit handlers.
std::vector<PoolEntry>& pool()
{
    static auto* entries = [] {
        auto* v = new std::vector<PoolEntry>;
        v->reserve(kMaxPoolKeys);
        return v;
    }();
    return *entries;
}

void freeEntry(PoolEntry& e)
{
    if (e.multi != nullptr)
        curl_multi_cleanup(e.multi);
    if (e.share != nullptr)
        curl_share_cleanup(e.share);
    e.multi = nullptr;
    e.share = nullptr;
}

PoolEntry* poolEntry(const QByteArray& key)
{
    static quint64 clock = 0;
    auto& entries = pool();
    for (PoolEntry& e : entries) {
        if (e.key == key) {
            e.lastUse = ++clock;
            return &e;
        }
    }
    if (entries.size() >= kMaxPoolKeys) {
        auto oldest = entries.end();
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->busy == 0 && (oldest == entries.end() || it->lastUse < oldest->lastUse))
                oldest = it;
        }
        if (oldest != entries.end()) {
            freeEntry(*oldest);
            entries.erase(oldest);
        }
    }
    PoolEntry e;
    e.key = key;
    e.lastUse = ++clock;
    e.multi = curl_multi_init();
    e.share = curl_share_init();
    if (e.multi == nullptr || e.share == nullptr) {
        freeEntry(e);
        return nullptr;
    }
    curl_multi_setopt(e.multi, CURLMOPT_MAXCONNECTS, kMaxConnectionsPerKey);
    curl_share_setopt(e.share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    entries.push_back(e);
    return &entries.back();
}

} // namespace

void ResetConnectionPool()
{
    auto& entries = pool();
    for (PoolEntry& e : entries)
        freeEntry(e);
    entries.clear();
}

CurlClient::CurlClient()
{
    EnsureCurlGlobal();
    m_easy = curl_easy_init();
}

CurlClient::~CurlClient()
{
    if (m_multi != nullptr)
        curl_multi_cleanup(m_multi);
    if (m_easy != nullptr)
        curl_easy_cleanup(m_easy);
}

const std::vector<CurlClient*>& CurlClient::liveClients()
{
    return liveList();
}

// Hands each finished transfer's result to its client: with a shared multi
// a nested request (an event handled while pumping) may read the message
// that belongs to the request it interrupted.
void CurlClient::collectFinished(CURLM* multi)
{
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        char* owner = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner);
        auto* client = reinterpret_cast<CurlClient*>(owner);
        if (client != nullptr && client->m_easy == msg->easy_handle) {
            client->m_done = true;
            client->m_result = msg->data.result;
        }
    }
}

CURLcode CurlClient::perform()
{
    if (m_easy == nullptr)
        return CURLE_FAILED_INIT;
    if (m_closed || TransferCancelled())
        return CURLE_ABORTED_BY_CALLBACK;
    PoolEntry* entry = nullptr;
    CURLM* multi = nullptr;
    if (m_poolKey.isEmpty()) {
        if (m_multi == nullptr)
            m_multi = curl_multi_init();
        multi = m_multi;
    } else {
        entry = poolEntry(m_poolKey);
        multi = entry != nullptr ? entry->multi : nullptr;
    }
    if (multi == nullptr)
        return CURLE_FAILED_INIT;
    curl_easy_setopt(m_easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(this));
    curl_easy_setopt(m_easy, CURLOPT_SHARE, entry != nullptr ? entry->share : nullptr);
    m_done = false;
    m_result = CURLE_GOT_NOTHING;
    if (curl_multi_add_handle(multi, m_easy) != CURLM_OK) {
        curl_easy_setopt(m_easy, CURLOPT_SHARE, nullptr);
        return CURLE_FAILED_INIT;
    }
    if (entry != nullptr)
        ++entry->busy;
    // Live while a request is in flight: that is when a close has an effect.
    liveList().push_back(this);
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        collectFinished(multi);
        if (m_done) {
            result = m_result;
            break;
        }
        // A stop, skip or close acts at once instead of waiting for curl's
        // own time-out: that is what keeps the stop button responsive.
        // Removing an unfinished transfer closes its connection, so nothing
        // half-read is ever handed to the next request.
        if (m_closed || TransferCancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Never sleep past a deadline of curl's own (a connect attempt on
        // the next address, a retry): the 10 ms cap is only there so that
        // the event loop and the stop flags get their turn.
        long waitMs = 10;
        long curlMs = -1;
        if (curl_multi_timeout(multi, &curlMs) == CURLM_OK && curlMs >= 0 && curlMs < waitMs)
            waitMs = curlMs;
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
        PumpMessages();
        if (m_done) {
            result = m_result;
            break;
        }
        if (m_closed || TransferCancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
    }
    curl_multi_remove_handle(multi, m_easy);
    curl_easy_setopt(m_easy, CURLOPT_SHARE, nullptr);
    curl_easy_setopt(m_easy, CURLOPT_PRIVATE, nullptr);
    // The pool may have been reset by a nested call; look the entry up again.
    if (entry != nullptr) {
        for (PoolEntry& e : pool()) {
            if (e.multi == multi)
                --e.busy;
        }
    }
    auto& list = liveList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    return result;
}

QString SystemProxyAddress()
{
    // A port above 0 names a proxy; credentials in the environment are not
    // sent (the system proxy is used as the system names it).
    const SystemProxySetting sys = SystemProxy();
    if (sys.port <= 0 || sys.host.isEmpty())
        return QString();
    return sys.host + QLatin1Char(':') + QString::number(sys.port);
}

void ApplyProxySettings(CURL* easy, bool useProxy)
{
    ApplyProxySettings(easy, useProxy, CurrentTransferSettings());
}

void ApplyProxySettings(CURL* easy, bool useProxy, const TransferSettings& s)
{
    // An explicit empty proxy keeps http_proxy and its kin from choosing a
    // route the settings did not ask for.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    setText(easy, CURLOPT_NOPROXY, s.noProxy);
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, nullptr);
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, nullptr);
    if (!useProxy)
        return;
    const QString hostPort = s.proxyURL.trimmed() + QLatin1Char(':') + QString::number(s.proxyport);
    switch (s.isproxy) {
    case static_cast<int>(ProxyMode::Http):
        setText(easy, CURLOPT_PROXY, QStringLiteral("http://") + hostPort);
        break;
    case static_cast<int>(ProxyMode::Socks5):
    case 3:
        setText(easy, CURLOPT_PROXY, QStringLiteral("socks5h://") + hostPort);
        break;
    case static_cast<int>(ProxyMode::System): {
        const QString sys = SystemProxyAddress();
        if (!sys.isEmpty())
            setText(easy, CURLOPT_PROXY, QStringLiteral("http://") + sys);
        return;
    }
    default:
        return;
    }
    if (!s.proxyuser.trimmed().isEmpty()) {
        setText(easy, CURLOPT_PROXYUSERNAME, s.proxyuser);
        setText(easy, CURLOPT_PROXYPASSWORD, s.proxypwd);
    }
}

void ApplyTlsSettings(CURL* easy, const TransferSettings& s, bool allowInvalid)
{
    // TLS 1.2 and up only: everything older is broken or deprecated.
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    const bool verify = !(allowInvalid && s.acceptInvalidCerts);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
    if (!s.caFile.isEmpty())
        setText(easy, CURLOPT_CAINFO, s.caFile);
}

void ApplyFtpTls(CURL* easy, bool tls, bool acceptInvalid, const QString& caFile)
{
    if (!tls)
        return;
    curl_easy_setopt(easy, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    TransferSettings s;
    s.acceptInvalidCerts = acceptInvalid;
    s.caFile = caFile;
    ApplyTlsSettings(easy, s, true);
}

void ApplyTimeouts(CURL* easy, const TransferSettings& s, qint64 remainingMs)
{
    const long seconds = s.readtimeout > 0 ? s.readtimeout : 60;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, seconds);
    // Silence (or a trickle below the floor) for `readtimeout` seconds ends
    // the transfer; a large file on a live connection goes on, but only
    // within the total limit.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedFloor);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds);
    const qint64 total = remainingMs >= 0 ? remainingMs : qint64(s.totalTimeoutSeconds()) * 1000;
    // 0 would mean "no limit" to curl: a spent budget still gets a moment.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<qint64>(total, 1)));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
}

} // namespace qx
