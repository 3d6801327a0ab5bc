// The publishing stage against the reference interface script of
// examples/target, run by PHP's built-in server on a free local port.

#include "engine/publish.h"

#include "core/loaders.h"
#include "core/panes.h"
#include "net/transfer.h"
#include "support/sandbox.h"
#include "text/pump.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qx {
namespace {

const QString kSecret = QStringLiteral("t0p-s3cret");

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

bool accepts(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

class PhpTargetTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        TransferSettings settings;
        settings.readtimeout = 20;
        SetTransferSettings(settings);
        BaseSettings() = TRDATABASE();
        BaseSettings().trymax = 1;
        StopRequest() = false;

        const QString php = QStandardPaths::findExecutable(QStringLiteral("php"));
        ASSERT_FALSE(php.isEmpty()) << "php-cli is missing: run scripts/setup";
        m_port = freePort();
        ASSERT_GT(m_port, 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QX_TARGET_SECRET"), kSecret);
        env.insert(QStringLiteral("QX_TARGET_DB"), path(QStringLiteral("site.sqlite")));
        m_php.setProcessEnvironment(env);
        m_php.setProcessChannelMode(QProcess::MergedChannels);
        m_php.start(php,
            {QStringLiteral("-S"), QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("-t"),
                QStringLiteral(QX_SOURCE_DIR "/examples/target")});
        ASSERT_TRUE(m_php.waitForStarted(5000));
        for (int i = 0; i < 500 && !accepts(m_port); ++i)
            QThread::msleep(10);
        ASSERT_TRUE(accepts(m_port)) << m_php.readAll().toStdString();
    }
    void TearDown() override
    {
        m_php.terminate();
        if (!m_php.waitForFinished(3000)) {
            m_php.kill();
            m_php.waitForFinished(3000);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("phptarget"));
        BaseSettings() = TRDATABASE();
        SetTransferSettings(TransferSettings());
    }

    QString script(const QString& query) const
    {
        return QStringLiteral("http://127.0.0.1:%1/qx_publish.php?").arg(m_port) + query;
    }

    TRDataFile article(const QString& key) const
    {
        TRDataFile f;
        f.have = true;
        f.title = QStringLiteral("参考脚本 & 测试");
        TRDataPost& p = f.datapost;
        p.have = true;
        p.URLchk
            = script(QStringLiteral("action=check&amp;qxkey=") + key + QStringLiteral("&title=<%title%>"));
        p.URLpost = script(QStringLiteral("action=post"));
        p.URLreply = script(QStringLiteral("action=reply"));
        p.ptitle = QStringLiteral("title");
        p.pcontent = QStringLiteral("content");
        p.replyfield = QStringLiteral("content");
        p.codepage = 65001;
        p.isreply = true;
        f.postparas = {{QStringLiteral("title"), QStringLiteral("r"), f.title},
            {QStringLiteral("content"), QStringLiteral("r"),
                QStringLiteral("正文 <b>one</b>#-0-#第一条回复#-0-#第二条回复")},
            {QStringLiteral("qxkey"), QStringLiteral("r"), key}};
        return f;
    }

    // Rows of the script's database as "a|b|c" lines.
    QStringList rows(const QString& sql)
    {
        QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("phptarget"))
            ? QSqlDatabase::database(QStringLiteral("phptarget"))
            : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("phptarget"));
        db.setDatabaseName(path(QStringLiteral("site.sqlite")));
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
        db.close();
        return out;
    }

    QProcess m_php;
    int m_port = 0;
};

TEST_F(PhpTargetTest, ArticleArrivesOnceWithRepliesInOrderThenIsADuplicate)
{
    TRDataFile f = article(kSecret);
    ASSERT_TRUE(CheckDuplicate(f)) << Panes().text(Pane::Info).toStdString();
    ASSERT_TRUE(PostArticleWithReplies(f)) << Panes().text(Pane::Info).toStdString();

    EXPECT_EQ(rows(QStringLiteral("select title, content from articles")),
        QStringList{f.title + QStringLiteral("|正文 <b>one</b>")});
    EXPECT_EQ(rows(QStringLiteral("select article_id, replyno, content from replies order by id")),
        (QStringList{QStringLiteral("1|1|第一条回复"), QStringLiteral("1|2|第二条回复")}));

    TRDataFile again = article(kSecret);
    EXPECT_FALSE(CheckDuplicate(again));
    EXPECT_EQ(again.errflag, 1);

    // Posting without replies accepts the script's "[reply]" answer.
    TRDataFile other = article(kSecret);
    other.title = QStringLiteral("另一篇");
    other.postparas[0].value = other.title;
    ASSERT_TRUE(CheckDuplicate(other));
    ASSERT_TRUE(PostArticle(other));
    EXPECT_EQ(rows(QStringLiteral("select count(*) from articles")), QStringList{QStringLiteral("2")});
}

TEST_F(PhpTargetTest, RequestsWithoutTheSecretAreRefused)
{
    for (const QString& key : {QString(), QStringLiteral("guess")}) {
        SCOPED_TRACE(key.toStdString());
        TRDataFile f = article(key);
        EXPECT_FALSE(CheckDuplicate(f));
        EXPECT_EQ(f.errflag, 4);
        EXPECT_FALSE(PostArticle(f));
        EXPECT_EQ(f.errflag, 9);
        EXPECT_FALSE(PostArticleWithReplies(f));
        EXPECT_EQ(f.errflag, 10);
    }
    EXPECT_TRUE(rows(QStringLiteral("select count(*) from articles")).value(0, QStringLiteral("0"))
        == QStringLiteral("0"));
}

} // namespace
} // namespace qx
