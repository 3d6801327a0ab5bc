#pragma once

// The collection tests' world: a small web site served from
// tests/fixtures/engine/site by an in-process server on 127.0.0.1, and a
// program folder with a real qx.sdb (made from resources/qxmain.sql) and
// data.sdb, with helpers that add rules and plans to it.
//
// Site routes besides the fixture files under /site/:
//   /site/hang          answers only after a long silence (the read timeout
//                       of the tests is one second)
//   /site/hijack        carries the hijack signature on its first two replies
//   /site/hijacked      always carries it
//   /site/endless/N.html  a page linking to N+1, without end
// "{{ROOT}}" in a fixture becomes the server's "http://127.0.0.1:PORT".

#include "core/datamodule.h"
#include "core/records.h"
#include "engine/collectionstages.h"
#include "engine/controller.h"
#include "engine/workview.h"
#include "support/httpserver.h"
#include "support/quietview.h"
#include "support/sandbox.h"

#include <QVariantMap>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qx::test {

struct CollectSite {
    TestHttpServer http;
    std::atomic<int> hijackServed{0};
    std::atomic<int> hijackedServed{0};
    std::atomic<int> hangServed{0};
    std::atomic<int> endlessServed{0};
    std::atomic<bool> release{false};
    // Bodies posted to /post.php (which answers "[ok]").
    std::mutex postsLock;
    std::vector<std::string> posts;
    QString startError;

    static CollectSite& get(); // started on first use
    QString url(const QString& path) const { return http.url(path); }
};

// A source site that links to files on this machine, for a program folder
// whose file `secret` and folder `folder` must never be read:
//   /list    links the file as file://, FILE:// and &#102;ile:// (the last
//            through "/./", so that it is not the first link again), the folder
//            as file://, and the articles /art and /paged (and /art again
//            under a title full of terminal escape sequences)
//   /art     a page whose sub-page link names the file
//   /paged   a page whose pagination link names the file
// Entries match the default collection rule of CollectTest.
struct HostileSite {
    TestHttpServer http;
    bool start(const QString& secret, const QString& folder);
    QString url(const QString& path) const { return http.url(path); }
};

// A sandboxed program folder with both databases open, the base settings
// loaded, the transfer settings of the tests (no proxy, one-second read
// timeout) and a controller over CollectionStages.
class CollectTest : public SandboxedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    CollectSite& site() { return CollectSite::get(); }
    QString siteUrl(const QString& path) { return site().url(path); }

    // Inserts a row with the given columns into `table` of qx.sdb (or of
    // data.sdb for "list"); returns its id.
    int insertRow(const QString& table, const QVariantMap& columns);
    // A collection rule for the fixture list and article pages, with
    // `overrides` on top of its defaults.
    int addCollectionRule(const QVariantMap& overrides = {});
    int addProcessingRule(const QVariantMap& overrides = {});
    int addPublishingRule(const QVariantMap& overrides = {});
    // The plan goes into the test's plan group unless `overrides` names a `g_id`.
    int addPlan(int rulecj, int rulemg, int rulepost, const QVariantMap& overrides = {});
    // A plan with the three default rules (overrides for the collection rule).
    int addDefaultPlan(const QVariantMap& ruleOverrides = {}, const QVariantMap& planOverrides = {});
    // Sets a base setting column and reloads the base settings.
    void setBase(const QString& column, const QVariant& value);

    // Runs the list stage of `planId` inside an operation bracket.
    void runList(int planId);
    // Runs one article (empty id: the next) inside an operation bracket.
    bool runFile(int planId, const QString& fileid = QString());

    int countRows(const QString& where = QStringLiteral("1=1"));
    QVariantMap row(int id);
    QString infoText() const;

    std::unique_ptr<DataModule> dm;
    test::QuietView view;
    CollectionStages stages;
    std::unique_ptr<WorkController> controller;

private:
    int m_planGroup = 0;
};

} // namespace qx::test
