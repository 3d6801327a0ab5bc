#pragma once

// A stand-in for a target site's publishing interface script, for tests of
// the publishing stage. It answers check, post and reply requests on
// 127.0.0.1 and records exactly what arrived: every form field of the query
// and of the body, percent-decoded and read in the charset the site expects
// ("GBK" for a GBK site), plus the Cookie and Referer headers.
//
//   qx::test::TargetServer site("GBK");
//   ASSERT_TRUE(site.start()) << site.error();
//   site.answer(TargetServer::Post, "[reply]tid=7[/reply]");
//   ... run the stage against site.url(TargetServer::Post) ...
//   EXPECT_EQ(site.requests(TargetServer::Post).at(0).field("title"), "标题");
//
// Each endpoint answers from a queue of answers set by the test, then from
// its default answer. An answer is a text (markers, garbage or nothing), a
// Set-Cookie line to send with it, or a hang that holds the request until
// releaseHangs(), stop() or the hang's own limit.
//
// Thread contract: the server runs on its own thread; the test thread sets
// answers before the request that uses them and reads the record after it.

#include "support/httpserver.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>

namespace qx::test {

class TargetServer {
public:
    enum Endpoint { Check = 0, Post = 1, Reply = 2 };

    struct Answer {
        QString text;
        QByteArray setCookie; // "name=value", sent as Set-Cookie when not empty
        bool hang = false; // hold the request instead of answering
        int status = 200;
    };

    struct Received {
        QString query; // the decoded query of the address
        QByteArray rawBody;
        QList<QPair<QString, QString>> fields; // query fields first, then body fields, in order
        QString cookie;
        QString referer;
        // The value of the first field with this name ("" when absent).
        QString field(const QString& name) const;
        bool has(const QString& name) const;
        int count(const QString& name) const;
    };

    explicit TargetServer(const QByteArray& charset = "UTF-8");
    ~TargetServer();
    TargetServer(const TargetServer&) = delete;
    TargetServer& operator=(const TargetServer&) = delete;

    bool start();
    void stop();
    QString error() const { return m_http.error(); }
    // "/check", "/post" or "/reply" on this server.
    QString url(Endpoint endpoint) const;

    void answer(Endpoint endpoint, const QString& text);
    void answer(Endpoint endpoint, const Answer& next);
    void setDefault(Endpoint endpoint, const Answer& answer);
    void releaseHangs();

    QList<Received> requests(Endpoint endpoint) const;

private:
    void handle(Endpoint endpoint, const httplib::Request& request, httplib::Response& response);
    QString decode(const std::string& percentEncoded) const;

    TestHttpServer m_http;
    QByteArray m_charset;
    mutable std::mutex m_mutex;
    std::condition_variable m_release;
    bool m_released = false;
    std::deque<Answer> m_queue[3];
    Answer m_default[3];
    QList<Received> m_received[3];
};

} // namespace qx::test
