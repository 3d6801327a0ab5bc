/*
 * Serves the check, post and reply paths of a small HTTP server, recording every request and
 * answering from per-endpoint queues that the test fills. The constructor routes both GET and POST
 * of each path to handle(). handle() parses the fields, then appends the record and picks an
 * answer under one mutex, so the test thread and the server thread share the queues and records. A
 * hang answer waits on a condition variable until releaseHangs() or the limit. stop() releases
 * hangs before stopping the server, so the server is not left holding a request.
 */
#include "support/targetserver.h"

#include <QStringDecoder>

#include <chrono>

namespace qx::test {

namespace {

// Indexed by Endpoint, whose values 0 to 2 follow this order.
const char* const kPaths[] = {"/check", "/post", "/reply"};

// How long a hang holds a request at most, so that a test that forgets to
// release it still ends.
constexpr auto kHangLimit = std::chrono::seconds(30);

QByteArray percentDecode(const std::string& text)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(text.size()));
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out.append(' ');
        } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.append(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace

QString TargetServer::Received::field(const QString& name) const
{
    for (const auto& f : fields) {
        if (f.first == name)
            return f.second;
    }
    return QString();
}

bool TargetServer::Received::has(const QString& name) const
{
    return count(name) > 0;
}

int TargetServer::Received::count(const QString& name) const
{
    int n = 0;
    for (const auto& f : fields)
        n += f.first == name ? 1 : 0;
    return n;
}

TargetServer::TargetServer(const QByteArray& charset)
    : m_charset(charset)
{
    for (int e = Check; e <= Reply; ++e) {
        const auto endpoint = static_cast<Endpoint>(e);
        auto handler = [this, endpoint](
                           const httplib::Request& rq, httplib::Response& rs) { handle(endpoint, rq, rs); };
        m_http.server().Post(kPaths[e], handler);
        m_http.server().Get(kPaths[e], handler);
    }
}

TargetServer::~TargetServer()
{
    stop();
}

bool TargetServer::start()
{
    return m_http.start();
}

void TargetServer::stop()
{
    releaseHangs();
    m_http.stop();
}

QString TargetServer::url(Endpoint endpoint) const
{
    return m_http.url(QString::fromLatin1(kPaths[endpoint]));
}

void TargetServer::answer(Endpoint endpoint, const QString& text)
{
    Answer a;
    a.text = text;
    answer(endpoint, a);
}

void TargetServer::answer(Endpoint endpoint, const Answer& next)
{
    std::lock_guard lock(m_mutex);
    m_queue[endpoint].push_back(next);
}

void TargetServer::setDefault(Endpoint endpoint, const Answer& answer)
{
    std::lock_guard lock(m_mutex);
    m_default[endpoint] = answer;
}

void TargetServer::releaseHangs()
{
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
    }
    m_release.notify_all();
}

QList<TargetServer::Received> TargetServer::requests(Endpoint endpoint) const
{
    std::lock_guard lock(m_mutex);
    return m_received[endpoint];
}

QString TargetServer::decode(const std::string& percentEncoded) const
{
    // Percent-decoding yields bytes first, and the whole run is then read in the site's charset. A
    // multi-byte character spread over several %XX escapes therefore comes back whole.
    QStringDecoder decoder(m_charset.constData());
    return decoder(percentDecode(percentEncoded));
}

void TargetServer::handle(Endpoint endpoint, const httplib::Request& request, httplib::Response& response)
{
    Received got;
    got.rawBody = QByteArray::fromStdString(request.body);
    got.cookie = QString::fromStdString(request.get_header_value("Cookie"));
    got.referer = QString::fromStdString(request.get_header_value("Referer"));
    const std::string target = request.target;
    const std::size_t q = target.find('?');
    auto addFields = [&](const std::string& text) {
        std::size_t start = 0;
        // Using <= lets the loop reach the piece after a trailing &, which is empty and skipped,
        // as are pieces between &&. A piece without = becomes a field with an empty value.
        while (start <= text.size()) {
            std::size_t end = text.find('&', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string piece = text.substr(start, end - start);
            if (!piece.empty()) {
                const std::size_t eq = piece.find('=');
                got.fields.append({decode(piece.substr(0, eq)),
                    eq == std::string::npos ? QString() : decode(piece.substr(eq + 1))});
            }
            start = end + 1;
        }
    };
    if (q != std::string::npos) {
        got.query = decode(target.substr(q + 1));
        addFields(target.substr(q + 1));
    }
    // Body fields are appended after the query fields, so field() returns the query's value when
    // both carry the same name.
    addFields(request.body);

    Answer a;
    {
        std::unique_lock lock(m_mutex);
        m_received[endpoint].append(got);
        if (!m_queue[endpoint].empty()) {
            a = m_queue[endpoint].front();
            m_queue[endpoint].pop_front();
        } else {
            a = m_default[endpoint];
        }
        // wait_for releases the mutex while it blocks, so other requests and the test thread go on
        // meanwhile. m_released is cleared first, so an earlier releaseHangs() does not free this
        // hang. After the wait, the hang's own text and status are still sent.
        if (a.hang) {
            m_released = false;
            m_release.wait_for(lock, kHangLimit, [this] { return m_released; });
        }
    }
    response.status = a.status;
    if (!a.setCookie.isEmpty())
        response.set_header("Set-Cookie", a.setCookie.toStdString());
    QStringEncoder encoder(m_charset.constData());
    const QByteArray body = encoder(a.text);
    response.set_content(body.toStdString(), "text/html; charset=" + m_charset.toStdString());
}

} // namespace qx::test
