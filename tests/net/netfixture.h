#pragma once

// Servers shared by the network tests: one HTTP and one HTTPS server on
// 127.0.0.1 with endpoints that misbehave on purpose. Started once per test
// program; a server that cannot start fails the tests that need it.

#include "net/transfer.h"
#include "support/httpserver.h"
#include "support/sandbox.h"
#include "support/testca.h"

#include <QTemporaryDir>
#include <atomic>
#include <memory>

namespace qx::test {

struct NetServers {
    QTemporaryDir caDir;
    std::unique_ptr<TestCa> ca;
    TestHttpServer http;
    std::unique_ptr<TestHttpServer> https;
    std::atomic<bool> releaseStall{false};
    std::atomic<int> stallsServed{0};
    QString startError;

    static NetServers& get(); // started on first use
};

// Runs each test in a sandbox with the test servers' settings: no proxy,
// the test CA trusted, nothing left of a stop request.
class NetTest : public SandboxedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    NetServers& servers() { return NetServers::get(); }
    QString httpUrl(const QString& path) { return servers().http.url(path); }
    // The same server under another host name: another site to the client.
    QString otherHostUrl(const QString& path)
    {
        return QStringLiteral("http://localhost:%1").arg(servers().http.port()) + path;
    }
};

QByteArray RawDeflate(const QByteArray& data);
QByteArray Gzip(const QByteArray& data);

} // namespace qx::test
