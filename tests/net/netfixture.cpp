/*
 * Runs one shared HTTP server and, when a test certificate authority can be made, one HTTPS
 * server. Both answer the same routes, some well behaved and some hostile: redirect loops, stalls,
 * cut connections, slow drips and compression bombs. NetServers::get builds them once on first use
 * and keeps them for the whole process; the stall and drip handlers write stallsServed and read
 * releaseStall on that object. NetTest::SetUp fails the test if any server failed to start, then
 * installs fresh transfer settings that trust the test CA and clears releaseStall; TearDown sets
 * it again so stall and drip handlers still running finish.
 */
#include "netfixture.h"

#include "core/processwide.h"

#include <QThread>
#include <zlib.h>

namespace qx::test {

namespace {

// windowBits selects zlib's framing: -15 is raw deflate, 15 adds the zlib header and 31 (15 + 16)
// writes gzip. The buffer is sized from deflateBound plus slack, so one deflate call with Z_FINISH
// can complete the stream, and it is then cut to total_out. If the stream cannot be set up, the
// result is an empty array.
QByteArray zlibPack(const QByteArray& data, int windowBits)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(data.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(static_cast<qsizetype>(z.total_out));
    deflateEnd(&z);
    return out;
}

// Copies with an explicit length so embedded zero bytes, as in packed data, are kept.
std::string str(const QByteArray& b)
{
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// self is captured by reference in the stall and drip handlers, so it must outlive the server;
// NetServers::get never frees it.
void addRoutes(httplib::Server& s, NetServers& self)
{
    using httplib::Request;
    using httplib::Response;
    s.Get("/page", [](const Request&, Response& r) {
        r.set_content(
            str(QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>你好 page</body></html>")
                    .toUtf8()),
            "text/html");
    });
    s.Get("/notfound", [](const Request&, Response& r) {
        r.status = 404;
        r.set_content("<html>missing page</html>", "text/html");
    });
    // Each hop lowers n by one, so /redir/3 goes to /redir/2, then /redir/1, then /redir/0: three
    // 302s before the page.
    s.Get(R"(/redir/(\d+))", [](const Request& q, Response& r) {
        const int n = std::stoi(q.matches[1]);
        if (n == 0) {
            r.set_content("<html>end of chain</html>", "text/html");
            return;
        }
        r.status = 302;
        r.set_header("Location", "/redir/" + std::to_string(n - 1));
    });
    s.Get("/loop", [](const Request&, Response& r) {
        r.status = 302;
        r.set_header("Location", "/loop");
    });
    s.Get("/toftp", [](const Request&, Response& r) {
        r.status = 302;
        r.set_header("Location", "ftp://127.0.0.1/f.zip");
    });
    s.Get("/deflate", [](const Request&, Response& r) {
        r.set_header("Content-Encoding", "deflate");
        r.set_content(str(zlibPack("<html>inflated body</html>", -15)), "text/html; charset=utf-8");
    });
    s.Get("/gzip", [](const Request& q, Response& r) {
        // The server packs text replies itself when the client accepts gzip.
        const bool asked = q.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
        r.set_content(std::string("<html>packed body asked=") + (asked ? "yes" : "no") + "</html>",
            "text/html; charset=utf-8");
    });
    // Shared by GET and POST. It echoes the method, then each listed header as name=[value], with
    // empty brackets when the header is absent; the tests match on that form.
    const auto headers = [](const Request& q, Response& r) {
        std::string out = q.method + "\n";
        for (const char* h : {"Cookie", "Cache-Control", "Accept-Language", "Referer", "User-Agent", "Via"})
            out += std::string(h) + "=[" + q.get_header_value(h) + "]\n";
        r.set_content(out, "text/plain");
    };
    s.Get("/headers", headers);
    s.Post("/headers", headers);
    s.Get("/accepts", [](const Request& q, Response& r) {
        // Not a text type: the server sends it as it is.
        r.set_content(q.get_header_value("Accept-Encoding"), "application/octet-stream");
    });
    s.Get("/setcookie", [](const Request& q, Response& r) {
        r.set_header("Set-Cookie", "sid=abc; Path=/");
        r.set_content("got[" + q.get_header_value("Cookie") + "]", "text/plain");
    });
    // The first call writes the 16 bytes of "<html>first part". The next call waits up to 15 s in
    // 10 ms steps, leaving early when releaseStall is set or the client can no longer be written
    // to, and then ends the body.
    s.Get("/stall", [&self](const Request&, Response& r) {
        ++self.stallsServed;
        r.set_chunked_content_provider("text/html", [&self](size_t offset, httplib::DataSink& sink) {
            if (offset == 0) {
                sink.write("<html>first part", 16);
                return true;
            }
            for (int i = 0; i < 1500 && !self.releaseStall.load() && sink.is_writable(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            sink.done();
            return true;
        });
    });
    s.Get("/reset", [](const Request&, Response& r) {
        r.set_content_provider(
            100000, "application/octet-stream", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0)
                    return false; // the connection closes with the body half sent
                const std::string part(4000, 'x');
                sink.write(part.data(), part.size());
                return true;
            });
    });
    // Declares 3 MB (3145728 bytes) and fills each requested length with 'h', at most 64 KB a
    // write, so the body matches the declared size.
    s.Get("/huge", [](const Request&, Response& r) {
        r.set_content_provider(
            3 * 1024 * 1024, "text/html", [](size_t offset, size_t length, httplib::DataSink& sink) {
                const std::string chunk(std::min<size_t>(length, 65536), 'h');
                sink.write(chunk.data(), chunk.size());
                (void)offset;
                return true;
            });
    });
    s.Get("/cd-gbk", [](const Request&, Response& r) {
        // "中文.txt" in GBK, raw bytes in the header as many servers send it.
        r.set_header("Content-Disposition", "attachment; filename=\"\xD6\xD0\xCE\xC4.txt\"");
        r.set_content("gbk named", "application/octet-stream");
    });
    s.Get("/cd-utf8", [](const Request&, Response& r) {
        r.set_header("Content-Disposition", "attachment; filename*=UTF-8''%E4%B8%AD%E6%96%87.rar");
        r.set_content("utf8 named", "application/octet-stream");
    });
    s.Get("/image", [](const Request&, Response& r) {
        r.set_content(std::string("\xFF\xD8\xFF\xE0 jpeg data", 14), "application/octet-stream");
    });
    s.Get("/files/", [](const Request&, Response& r) {
        r.set_content(std::string("\xFF\xD8\xFF\xE0 jpeg data", 14), "image/jpeg");
    });
    s.Get("/typed", [](const Request&, Response& r) { r.set_content("%PDF-1.4 x", "application/pdf"); });
    s.Get("/r416", [](const Request&, Response& r) {
        r.status = 416;
        r.set_content("range not satisfiable", "text/plain");
    });
    // Echoes the content type and the raw body in the form the post tests compare against.
    s.Post("/echo", [](const Request& q, Response& r) {
        r.set_content("type[" + q.get_header_value("Content-Type") + "] body[" + q.body + "]", "text/plain");
    });
    // 200 with no body: what a simulated form post often answers.
    s.Post("/empty", [](const Request&, Response& r) { r.set_content("", "text/html"); });
    s.Post("/only-get", [](const Request&, Response& r) {
        r.status = 405;
        r.set_content("method not allowed", "text/plain");
    });
    s.Get("/only-get",
        [](const Request&, Response& r) { r.set_content("got by GET", "application/octet-stream"); });

    // Hostile replies.
    s.Get("/goto", [](const Request& q, Response& r) {
        r.status = 302;
        r.set_header("Location", q.get_param_value("u"));
    });
    // Sets a Secure cookie before redirecting, so a later hop over plain http shows whether it was
    // sent.
    s.Get("/secure-then", [](const Request& q, Response& r) {
        r.set_header("Set-Cookie", "tls=1; Secure");
        r.status = 302;
        r.set_header("Location", q.get_param_value("u"));
    });
    s.Post("/post-to", [](const Request& q, Response& r) {
        r.status = 307; // the body goes along
        r.set_header("Location", q.get_param_value("u"));
    });
    // The reply comes after a pause long enough for the client to show that
    // it waits for it.
    s.Get("/slow", [](const Request&, Response& r) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        r.set_content("slow reply", "application/octet-stream");
    });
    // One slice every 100 ms for up to a minute: /drip/N sends N bytes a
    // slice, so N = 1 is below the stall floor and N = 100 above it.
    s.Get(R"(/drip/(\d+))", [&self](const Request& q, Response& r) {
        // Writes slice bytes every 100 ms, up to 600 times, which is one minute. It stops early on
        // release, on a client that is gone or on a failed write.
        const size_t slice = std::stoul(q.matches[1]);
        r.set_chunked_content_provider("text/html", [&self, slice](size_t, httplib::DataSink& sink) {
            const std::string part(slice, 'd');
            for (int i = 0; i < 600 && !self.releaseStall.load() && sink.is_writable(); ++i) {
                if (!sink.write(part.data(), part.size()))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            sink.done();
            return true;
        });
    });
    // 8 MB of zeros packed into a few kilobytes, however the client asked.
    s.Get(R"(/bomb/(gzip|deflate))", [](const Request& q, Response& r) {
        // The packed forms are built once, on the first request, and kept in statics. gz uses gzip
        // framing and zl the zlib header, matching the Content-Encoding sent.
        static const QByteArray zeros(8 * 1024 * 1024, '\0');
        static const QByteArray gz = zlibPack(zeros, 31);
        static const QByteArray zl = zlibPack(zeros, 15);
        const bool gzip = q.matches[1] == "gzip";
        r.set_header("Content-Encoding", gzip ? "gzip" : "deflate");
        // Not a text type: the server would pack it a second time.
        r.set_content(str(gzip ? gz : zl), "application/octet-stream");
    });
}

} // namespace

QByteArray RawDeflate(const QByteArray& data)
{
    return zlibPack(data, -15);
}
QByteArray Gzip(const QByteArray& data)
{
    return zlibPack(data, 31);
}

NetServers& NetServers::get()
{
    // The static initializer starts the servers once, on first use, and the object is never
    // destroyed. A failed HTTP start is recorded but the CA and HTTPS steps still run. If the CA
    // cannot be made, https stays null and the error is returned with it.
    static NetServers* servers = [] {
        auto* s = new NetServers;
        addRoutes(s->http.server(), *s);
        if (!s->http.start())
            s->startError = QStringLiteral("HTTP: ") + s->http.error();
        s->ca = std::make_unique<TestCa>(s->caDir.path());
        if (!s->ca->ok()) {
            s->startError += QStringLiteral(" CA: ") + s->ca->error();
            return s;
        }
        s->https = std::make_unique<TestHttpServer>(s->ca->certFile(), s->ca->keyFile());
        addRoutes(s->https->server(), *s);
        if (!s->https->start())
            s->startError += QStringLiteral(" HTTPS: ") + s->https->error();
        return s;
    }();
    return *servers;
}

// Fresh settings replace whatever an earlier test changed; the drip test overrides the read
// time-out of 20. releaseStall is cleared so the stall and drip routes hold their connections
// during this test.
void NetTest::SetUp()
{
    SandboxedTest::SetUp();
    NetServers& s = servers();
    ASSERT_TRUE(s.startError.isEmpty()) << s.startError.toStdString();
    TransferSettings settings;
    settings.userAgent = QStringLiteral("QuorvixTest/1.0");
    settings.acceptlan = QStringLiteral("zh-CN");
    settings.readtimeout = 20;
    settings.caFile = s.ca->caFile();
    SetTransferSettings(settings);
    s.releaseStall = false;
}

// Sets releaseStall before the sandbox teardown so any stall or drip handler still running ends
// its loop.
void NetTest::TearDown()
{
    servers().releaseStall = true;
    SandboxedTest::TearDown();
}

} // namespace qx::test
