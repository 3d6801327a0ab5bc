// The publishing stage against the reference interface script of
// examples/target, run by PHP's built-in server on a free local port.

#include "engine/publish.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "core/processwide.h"
#include "net/transfer.h"
#include "support/phpserver.h"
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QThread>

namespace qx {
namespace {

// Long enough for the script, which refuses secrets under 24 characters.
const QString kSecret = QStringLiteral("t0p-s3cret-0123456789abcdef");

// Fixture for the script tests. SetUp leaves each test with a sandbox, a single transfer attempt
// and a running PHP server. TearDown stops that server before the sandbox's own teardown and drops
// the SQLite connection name that rowsOf registers.
class PhpTargetTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        TransferSettings settings;
        settings.readtimeout = 20;
        SetTransferSettings(settings);
        // With trymax at 1, each refused or unanswered request is asked once, so the error codes
        // the tests expect come from the script's first answer.
        BaseSettings().trymax = 1;

        // The database file lies in the sandbox, outside the document root; the configuration test
        // shows the script refuses one inside the root.
        startSite(
            kSecret, path(QStringLiteral("site.sqlite")), QStringLiteral(QX_SOURCE_DIR "/examples/target"));
    }

    // Starts PHP's server for the script with a secret and a database path
    // ("" leaves either unset) on the given document root.
    void startSite(const QString& secret, const QString& database, const QString& root)
    {
        // The two script variables are added to a copy of this process's environment. An empty
        // argument is inserted as an empty value, not left out.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QX_TARGET_SECRET"), secret);
        env.insert(QStringLiteral("QX_TARGET_DB"), database);
        // start returns an empty string on success and otherwise the reason, which the assertion
        // prints. On failure the assertion returns from startSite alone, before m_port is updated.
        const QString why = m_php.start(root, 0, env);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        m_port = m_php.port();
    }
    void stopSite() { m_php.stop(); }
    void TearDown() override
    {
        // The server stops first, so the PHP process has ended before SandboxedTest::TearDown
        // runs. removeDatabase then drops the connection name that rowsOf may have added.
        stopSite();
        QSqlDatabase::removeDatabase(QStringLiteral("phptarget"));
        SandboxedTest::TearDown();
    }

    QString script(const QString& query) const
    {
        return QStringLiteral("http://127.0.0.1:%1/qx_publish.php?").arg(m_port) + query;
    }

    // Every test uses this article. Its title holds '&' and non-ASCII text. Its body's two '#-0-#'
    // separators leave one piece for the article and two for replies. The key goes in the qxkey
    // body parameter.
    TRDataFile article(const QString& key) const
    {
        TRDataFile f;
        f.have = true;
        f.title = QStringLiteral("参考脚本 & 测试");
        TRDataPost& p = f.datapost;
        p.have = true;
        p.URLchk = script(QStringLiteral("action=check&amp;title=<%title%>"));
        p.URLpost = script(QStringLiteral("action=post"));
        p.URLreply = script(QStringLiteral("action=reply"));
        p.ptitle = QStringLiteral("title");
        p.pcontent = QStringLiteral("content");
        p.replyfield = QStringLiteral("content");
        // 65001 is the UTF-8 code page, so title and body reach the script as UTF-8.
        p.codepage = 65001;
        p.isreply = true;
        f.postparas = {{QStringLiteral("title"), QStringLiteral("r"), f.title},
            {QStringLiteral("content"), QStringLiteral("r"),
                QStringLiteral("正文 <b>one</b>#-0-#第一条回复#-0-#第二条回复")},
            {QStringLiteral("qxkey"), QStringLiteral("r"), key}};
        return f;
    }

    // Rows of the script's database as "a|b|c" lines.
    QStringList rows(const QString& sql) { return rowsOf(path(QStringLiteral("site.sqlite")), sql); }
    // Returns no rows when the file can't be opened or the query fails, so a database the script
    // never wrote reads like an empty table. Callers that rely on this read the result with
    // value(0, default).
    QStringList rowsOf(const QString& file, const QString& sql)
    {
        QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("phptarget"))
            ? QSqlDatabase::database(QStringLiteral("phptarget"))
            : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("phptarget"));
        db.setDatabaseName(file);
        QStringList out;
        if (!db.open())
            return out;
        QSqlQuery q(db);
        if (!q.exec(sql))
            return out;
        while (q.next()) {
            QStringList cols;
            for (int i = 0; i < q.record().count(); ++i)
                cols << q.value(i).toString();
            out << cols.join(QLatin1Char('|'));
        }
        // Closing lets the next call point the same named connection at another file, since
        // setDatabaseName takes effect only when a connection is opened. The configuration test
        // does this with qx_target.sqlite.
        db.close();
        return out;
    }

    test::PhpServer m_php;
    int m_port = 0;
};

TEST_F(PhpTargetTest, ArticleArrivesOnceWithRepliesInOrderThenIsADuplicate)
{
    TRDataFile f = article(kSecret);
    ASSERT_TRUE(CheckDuplicate(f)) << Panes().text(Pane::Info).toStdString();
    ASSERT_TRUE(PostArticleWithReplies(f)) << Panes().text(Pane::Info).toStdString();

    // The article row keeps only the body's first piece; the separators and the reply pieces are
    // not part of it.
    EXPECT_EQ(rows(QStringLiteral("select title, content from articles")),
        QStringList{f.title + QStringLiteral("|正文 <b>one</b>")});
    // Both replies belong to article 1, with replyno counting from 1 in the order they were sent.
    EXPECT_EQ(rows(QStringLiteral("select article_id, replyno, content from replies order by id")),
        (QStringList{QStringLiteral("1|1|第一条回复"), QStringLiteral("1|2|第二条回复")}));

    // A fresh article with the same title: the check now reports it as existing, and errflag
    // stores code 1.
    TRDataFile again = article(kSecret);
    EXPECT_FALSE(CheckDuplicate(again));
    EXPECT_EQ(StoredCode(again.errflag), 1);

    // Posting without replies accepts the script's "[reply]" answer.
    TRDataFile other = article(kSecret);
    other.title = QStringLiteral("另一篇");
    // postparas[0] is the title parameter. The check reads f.title while the post sends the
    // parameter, so both are changed.
    other.postparas[0].value = other.title;
    ASSERT_TRUE(CheckDuplicate(other));
    ASSERT_TRUE(PostArticle(other));
    // Two rows: the duplicate was never posted, and the new title was.
    EXPECT_EQ(rows(QStringLiteral("select count(*) from articles")), QStringList{QStringLiteral("2")});
}

TEST_F(PhpTargetTest, PostsAndRepliesNeedTheSecretInTheBody)
{
    // Missing, wrong, or only in the address, where logs would keep it.
    struct Case {
        const char* name;
        QString bodyKey;
        QString addressKey;
    };
    const Case cases[] = {
        {"missing", QString(), QString()},
        {"wrong", QStringLiteral("guess-guess-guess-guess-guess"), QString()},
        {"address only", QString(), kSecret},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearPanes(PaneGroup::All);
        // With a null bodyKey, the qxkey parameter is still listed but holds an empty value.
        TRDataFile f = article(c.bodyKey);
        if (!c.addressKey.isEmpty()) {
            // The key follows the addresses' existing query, so the script sees it in the query
            // string and not in the body.
            f.datapost.URLpost += QStringLiteral("&qxkey=") + c.addressKey;
            f.datapost.URLreply += QStringLiteral("&qxkey=") + c.addressKey;
        }
        // The check needs no key: it only tells whether the title exists.
        EXPECT_TRUE(CheckDuplicate(f)) << Panes().text(Pane::Info).toStdString();
        // A refused plain post stores code 9, a refused post with replies code 10. The pane check
        // below reads the answer to the last of these calls.
        EXPECT_FALSE(PostArticle(f));
        EXPECT_EQ(StoredCode(f.errflag), 9);
        EXPECT_FALSE(PostArticleWithReplies(f));
        EXPECT_EQ(StoredCode(f.errflag), 10);
        EXPECT_TRUE(Panes().text(Pane::codeview_result).contains(QStringLiteral("refused")));
    }
    // No case stored an article. value(0, "0") reads a database the script never created as zero
    // too.
    EXPECT_EQ(rows(QStringLiteral("select count(*) from articles")).value(0, QStringLiteral("0")),
        QStringLiteral("0"));
}

TEST_F(PhpTargetTest, WeakSecretsAndADatabaseInTheWebRootAreNotConfigured)
{
    // A document root of the test's own holding a copy of the script, so that
    // a database inside it can be named without touching the source tree.
    const QString root = path(QStringLiteral("www"));
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QX_SOURCE_DIR "/examples/target/qx_publish.php"),
        root + QStringLiteral("/qx_publish.php")));
    // This file lies in the sandbox beside www, not under it.
    const QString outside = path(QStringLiteral("site.sqlite"));
    struct Case {
        const char* name;
        QString secret;
        QString database;
    };
    const Case cases[] = {
        {"no secret", QString(), outside},
        {"placeholder of the example", QStringLiteral("change-me-to-a-long-random-text"), outside},
        {"23 characters", kSecret.left(23), outside},
        {"database inside the web root", kSecret, root + QStringLiteral("/site.sqlite")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startSite(c.secret, c.database, root);
        // The body key equals the secret the server was started with, so any refusal comes from
        // the script's configuration and not from a key mismatch.
        TRDataFile f = article(c.secret);
        ClearPanes(PaneGroup::All);
        // Code 4 is what the check stores when its answer is not a valid yes or no, as in the
        // check tests of publish_test.
        EXPECT_FALSE(CheckDuplicate(f));
        EXPECT_EQ(StoredCode(f.errflag), 4);
        EXPECT_FALSE(PostArticle(f));
        EXPECT_TRUE(Panes().text(Pane::codeview_result).contains(QStringLiteral("not configured")));
        // Even the last case, which names a database inside the root, leaves no file there.
        EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/site.sqlite")));
    }

    // A 24-character secret works, and with no database named the script
    // keeps its file in the folder above the document root.
    const QString secret = kSecret.left(24);
    // A null database passes an empty QX_TARGET_DB. 24 characters is one more than the refused
    // 23-character case.
    startSite(secret, QString(), root);
    TRDataFile f = article(secret);
    ASSERT_TRUE(CheckDuplicate(f)) << Panes().text(Pane::codeview_result).toStdString();
    ASSERT_TRUE(PostArticle(f)) << Panes().text(Pane::codeview_result).toStdString();
    // root is the sandbox's www folder, so the folder above it is the sandbox itself, where path()
    // resolves qx_target.sqlite.
    EXPECT_EQ(rowsOf(path(QStringLiteral("qx_target.sqlite")), QStringLiteral("select title from articles")),
        QStringList{f.title});
    // Only the copied script remains in the root: neither the default database nor any other file
    // was written there.
    EXPECT_EQ(QDir(root).entryList(QDir::Files), QStringList{QStringLiteral("qx_publish.php")});
}

} // namespace
} // namespace qx
