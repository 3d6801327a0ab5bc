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

CurlClient::CurlClient()
{
    EnsureCurlGlobal();
    m_easy = curl_easy_init();
    m_multi = curl_multi_init();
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

CURLcode CurlClient::perform()
{
    if (m_easy == nullptr || m_multi == nullptr)
        return CURLE_FAILED_INIT;
    if (m_closed || TransferCancelled())
        return CURLE_ABORTED_BY_CALLBACK;
    if (curl_multi_add_handle(m_multi, m_easy) != CURLM_OK)
        return CURLE_FAILED_INIT;
    // Live while a request is in flight: that is when a close has an effect.
    liveList().push_back(this);
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(m_multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        if (running == 0) {
            int left = 0;
            result = CURLE_GOT_NOTHING;
            while (CURLMsg* msg = curl_multi_info_read(m_multi, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == m_easy)
                    result = msg->data.result;
            }
            break;
        }
        // A stop, skip or close acts at once instead of waiting for curl's
        // own time-out: that is what keeps the stop button responsive.
        if (m_closed || TransferCancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Never sleep past a deadline of curl's own (a connect attempt on
        // the next address, a retry): the 10 ms cap is only there so that
        // the event loop and the stop flags get their turn.
        long waitMs = 10;
        long curlMs = -1;
        if (curl_multi_timeout(m_multi, &curlMs) == CURLM_OK && curlMs >= 0 && curlMs < waitMs)
            waitMs = curlMs;
        curl_multi_poll(m_multi, nullptr, 0, static_cast<int>(waitMs), nullptr);
        PumpMessages();
        if (m_closed || TransferCancelled()) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
    }
    curl_multi_remove_handle(m_multi, m_easy);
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
