// The real program, headless, takes an article with pictures from a source
// site through the whole run: its files are downloaded once, marked, sent to
// an FTP server and the post refers to them there. Killed in the middle of
// the upload, the next run neither loses the article nor posts it twice.

#include "collectsite.h"

#include "support/ftpserver.h"
#include "support/targetserver.h"
#include "support/testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <tuple>

namespace qx::test {
namespace {

class FilesEndToEnd : public CollectTest {
protected:
    void SetUp() override
    {
        CollectTest::SetUp();
        QDir().mkpath(path(QStringLiteral("ftp")));
        writeFile(QStringLiteral("mark.png"), fixture(QStringLiteral("image/mark.png")));
        TargetServer::Answer ok;
        ok.text = QStringLiteral("[ok]");
        m_target.setDefault(TargetServer::Post, ok);
        ASSERT_TRUE(m_target.start()) << m_target.error().toStdString();
        ASSERT_TRUE(startSource()) << m_source.error().toStdString();
    }
    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
        m_ftp.reset();
        m_target.stop();
        m_source.stop();
        CollectTest::TearDown();
    }

    // Article N (listed on /list/N.html) shows two pictures in its body and
    // the first again in its summary.
    bool startSource()
    {
        httplib::Server& s = m_source.server();
        using httplib::Request;
        using httplib::Response;
        s.Get(R"(/list/(\d+)\.html)", [](const Request& q, Response& r) {
            const std::string n = q.matches[1];
            r.set_content("<html><ul class=\"list\"><li><a href=\"/art/" + n
                    + ".html\"><img src=\"/t.jpg\">图片文章" + n + "</a><span>s</span></li></ul></html>",
                "text/html; charset=utf-8");
        });
        s.Get(R"(/art/(\d+)\.html)", [this](const Request&, Response& r) {
            const std::string root = m_source.url(QString()).toStdString();
            r.set_content("<html><div id=\"body\"><p>正文开始<img src=\"" + root + "/img/a.jpg\"><img src=\""
                    + root + "/img/b.png\">正文结束</p></div><div id=\"sum\"><img src=\"" + root
                    + "/img/a.jpg\">摘要</div></html>",
                "text/html; charset=utf-8");
        });
        s.Get("/img/a.jpg", [this](const Request&, Response& r) {
            ++m_aServed;
            r.set_content(bytes(fixture(QStringLiteral("image/photo.jpg"))), "image/jpeg");
        });
        s.Get("/img/b.png", [this](const Request&, Response& r) {
            ++m_bServed;
            r.set_content(bytes(fixture(QStringLiteral("image/photo.png"))), "image/png");
        });
        return m_source.start();
    }

    bool startFtp(bool stall)
    {
        TestFtpServer::Behaviour behaviour;
        behaviour.stallUploads = stall;
        m_ftp.reset();
        m_ftp = std::make_unique<TestFtpServer>(
            path(QStringLiteral("ftp")), QStringLiteral("up"), QStringLiteral("pw"), behaviour);
        if (!m_ftp->start()) {
            ADD_FAILURE() << m_ftp->error().toStdString();
            return false;
        }
        QSqlQuery q(dm->base());
        return q.exec(QStringLiteral("update rule_post set FTPport=%1").arg(m_ftp->port()));
    }

    // A plan for article `n` whose files go to the FTP folder `folder`,
    // uploaded before posting or after it.
    int addPlanFor(int n, const QString& folder, bool uploadFirst)
    {
        const int cj = addCollectionRule({{"Urllist", m_source.url(QStringLiteral("/list/%1.html").arg(n))},
            {"down", 1}, {"filetype", "jpg\r\npng"}, {"filedownsign", "src"}, {"pagesname", "文章页"},
            {"pagesitem", "<@文章页@>正文\r\n摘要<@/文章页@>"}, {"pagesrule", ""}, {"pagesurl", ""},
            {"userparaname", "正文\r\n摘要"},
            {"userpararule",
                "<@正文@><div id=\"body\"><%content%></div><@/正文@><@摘要@><div "
                "id=\"sum\"><%content%></div><@/摘要@>"},
            {"userparaflag", "<@正文@>0,-1,0,,0,,0<@/正文@><@摘要@>0,-1,0,,0,,0<@/摘要@>"}});
        const int key
            = addProcessingRule({{"imgmark", 1}, {"imgmarkfilename", path(QStringLiteral("mark.png"))},
                {"imgwz", 9}, {"imgalpha", 153}, {"logow", 1}, {"logoh", 1}});
        const int post = addPublishingRule({{"URLpost", m_target.url(TargetServer::Post)},
            {"ptitle", "title"}, {"pcontent", "body"}, {"paralistvalue", "<@summary@><[摘要]><@/summary@>"},
            {"pfiles", "files"}, {"URLfile", kFiles}, {"FTP", 1}, {"FTPserver", "127.0.0.1"}, {"FTPport", 21},
            {"FTPuser", "up"}, {"FTPpsw", "pw"}, {"FTPpasv", 1}, {"pathfile", folder},
            {"configs", "{\"filesubpath\":\"<[time=yyyymm]>/\"}"}});
        return addPlan(cj, key, post,
            {{"filepath", path(QStringLiteral("down/%1").arg(n))}, {"prename", "p"}, {"plandelay", 0},
                {"postsort", uploadFirst}});
    }

    void startProgram(int plan)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "HTTP_PROXY",
                 "ftp_proxy", "all_proxy"})
            env.remove(QString::fromLatin1(name));
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::MergedChannels);
        m_program.start(QStringLiteral(QX_PROGRAM_DIR "/quorvix"),
            {QStringLiteral("--headless"), QStringLiteral("--dir"), dir(), QStringLiteral("--once"),
                QStringLiteral("--plans"), QString::number(plan)});
        ASSERT_TRUE(m_program.waitForStarted(5000));
    }

    // Runs one turn of `plan` to its end; returns what the program printed.
    std::string runProgram(int plan)
    {
        startProgram(plan);
        EXPECT_TRUE(m_program.waitForFinished(120000));
        const std::string out = QString::fromUtf8(m_program.readAll()).toStdString();
        EXPECT_EQ(m_program.exitStatus(), QProcess::NormalExit) << out;
        EXPECT_EQ(m_program.exitCode(), 0) << out;
        return out;
    }

    // Files under `folder` of the FTP root, relative to it.
    QStringList remoteFiles(const QString& folder) const
    {
        QStringList out;
        const QString root = path(QStringLiteral("ftp/")) + folder + QLatin1Char('/');
        QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next().mid(root.size());
        out.sort();
        return out;
    }

    // The one row of `plan`: actionflag, postflag, errflag.
    std::tuple<bool, bool, int> flagsOf(int plan)
    {
        QSqlQuery q(dm->data());
        EXPECT_TRUE(q.exec(
            QStringLiteral("select actionflag, postflag, errflag from list where planid=%1").arg(plan)));
        if (!q.next())
            return {false, false, -1};
        return {q.value(0).toBool(), q.value(1).toBool(), q.value(2).toInt()};
    }

    // The fields of every post, decoded.
    QList<TargetServer::Received> posts() const { return m_target.requests(TargetServer::Post); }

    static QString yyyymm(const QDateTime& t) { return t.toString(QStringLiteral("yyyyMM")); }

    // The names the program gave the article's pictures in the plan's
    // download folder; generated names end with their number.
    QStringList localFiles(int n) const
    {
        return QDir(path(QStringLiteral("down/%1").arg(n))).entryList(QDir::Files, QDir::Name);
    }

    // The post's body, summary and files refer to the two pictures `names`
    // under the remote address, in the month's sub-folder, and no longer to
    // the source site. Returns the remote paths ("sub/name") below the
    // upload folder.
    QStringList expectRemoteAddresses(const TargetServer::Received& post, const QStringList& names)
    {
        const std::string all = [&] {
            QString text;
            for (const auto& f : post.fields)
                text += f.first + QLatin1Char('=') + f.second + QLatin1Char('\n');
            return text.toStdString();
        }();
        EXPECT_EQ(names.size(), 2) << names.join(u' ').toStdString();
        if (names.size() != 2 || !names[0].endsWith(QLatin1String(".jpg"))
            || !names[1].endsWith(QLatin1String(".png"))) {
            ADD_FAILURE() << "downloaded: " << names.join(u' ').toStdString();
            return {};
        }
        // The sub-folder is the month of the run (which may have just turned).
        QString sub = m_month;
        if (!post.field(QStringLiteral("files")).contains(kFiles + QLatin1Char('/') + sub + QLatin1Char('/')))
            sub = yyyymm(QDateTime::currentDateTime());
        const QStringList remote{sub + QLatin1Char('/') + names[0], sub + QLatin1Char('/') + names[1]};
        const QString a = kFiles + QLatin1Char('/') + remote[0];
        const QString b = kFiles + QLatin1Char('/') + remote[1];
        EXPECT_TRUE(
            post.field(QStringLiteral("body"))
                .contains(QStringLiteral("正文开始<img src=\"%1\"><img src=\"%2\">正文结束").arg(a, b)))
            << all;
        EXPECT_EQ(post.field(QStringLiteral("summary")), QStringLiteral("<img src=\"%1\">摘要").arg(a))
            << all;
        EXPECT_EQ(post.field(QStringLiteral("files")), a + QLatin1Char(',') + b) << all;
        const QString source = m_source.url(QString());
        for (const auto& f : post.fields)
            EXPECT_FALSE(f.second.contains(source)) << f.first.toStdString() << ": " << all;
        return remote;
    }

    static inline const QString kFiles = QStringLiteral("http://127.0.0.1:9/files");

    TestHttpServer m_source;
    TargetServer m_target;
    std::unique_ptr<TestFtpServer> m_ftp;
    QProcess m_program;
    std::atomic<int> m_aServed{0};
    std::atomic<int> m_bServed{0};
    const QString m_month = yyyymm(QDateTime::currentDateTime());
};

TEST_F(FilesEndToEnd, PicturesAreDownloadedOnceMarkedUploadedAndPostedUnderTheirRemoteAddresses)
{
    const int plan = addPlanFor(1, QStringLiteral("www/up"), true);
    ASSERT_TRUE(startFtp(false));
    const std::string out = runProgram(plan);

    EXPECT_EQ(flagsOf(plan), std::make_tuple(true, true, 0)) << out;
    EXPECT_EQ(m_aServed.load(), 1);
    EXPECT_EQ(m_bServed.load(), 1);
    const QList<TargetServer::Received> sent = posts();
    ASSERT_EQ(sent.size(), 1) << out;
    const QStringList names = localFiles(1);
    const QStringList remote = expectRemoteAddresses(sent[0], names);
    ASSERT_EQ(remoteFiles(QStringLiteral("www/up")), remote) << out;

    // What arrived is the marked picture: another image of the same size.
    const char* sources[] = {"image/photo.jpg", "image/photo.png"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(remote[i].toStdString());
        const QByteArray arrived = readFile(QStringLiteral("ftp/www/up/") + remote[i]);
        EXPECT_EQ(arrived, readFile(QStringLiteral("down/1/") + names[i]));
        const QImage image = QImage::fromData(arrived);
        const QImage original = QImage::fromData(fixture(QString::fromLatin1(sources[i])));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), original.size());
        EXPECT_NE(
            image.convertToFormat(QImage::Format_RGB32), original.convertToFormat(QImage::Format_RGB32));
    }
}

// SIGKILL while the FTP server holds the upload, then a run against a
// working server: one post over both runs, and a row that says so.
TEST_F(FilesEndToEnd, KilledDuringTheUploadTheNextRunNeitherLosesNorRepostsTheArticle)
{
    const struct {
        const char* name;
        bool uploadFirst;
    } orders[] = {{"upload first", true}, {"post first", false}};
    int n = 0;
    for (const auto& order : orders) {
        SCOPED_TRACE(order.name);
        ++n;
        const QString folder = QStringLiteral("site%1").arg(n);
        const int plan = addPlanFor(n, folder, order.uploadFirst);
        const qsizetype postsBefore = posts().size();
        ASSERT_TRUE(startFtp(true));
        startProgram(plan);
        QElapsedTimer t;
        t.start();
        // The server has opened the first file: the upload is under way.
        while (remoteFiles(folder).isEmpty() && m_program.state() == QProcess::Running && t.elapsed() < 60000)
            QThread::msleep(20);
        ASSERT_FALSE(remoteFiles(folder).isEmpty()) << m_program.readAll().toStdString();
        ASSERT_EQ(m_program.state(), QProcess::Running);
        EXPECT_EQ(posts().size() - postsBefore, order.uploadFirst ? 0 : 1);
        m_program.kill();
        ASSERT_TRUE(m_program.waitForFinished(10000));
        const std::string killedOut = m_program.readAll().toStdString();

        ASSERT_TRUE(startFtp(false));
        const std::string out = killedOut + "\n----\n" + runProgram(plan);

        const QList<TargetServer::Received> sent = posts().mid(postsBefore);
        ASSERT_EQ(sent.size(), 1) << out;
        const QStringList names = localFiles(n);
        const QStringList remote = expectRemoteAddresses(sent[0], names);
        if (order.uploadFirst) {
            // Taken again as a whole: the files arrived before the one post.
            EXPECT_EQ(flagsOf(plan), std::make_tuple(true, true, 0)) << out;
            ASSERT_EQ(remoteFiles(folder), remote) << out;
            for (int i = 0; i < 2; ++i) {
                EXPECT_EQ(readFile(QStringLiteral("ftp/") + folder + QLatin1Char('/') + remote[i]),
                    readFile(QStringLiteral("down/%1/").arg(n) + names[i]))
                    << remote[i].toStdString();
            }
        } else {
            // On the site already: marked published with a failed upload,
            // so that no run takes it again.
            EXPECT_EQ(flagsOf(plan), std::make_tuple(true, true, 8)) << out;
        }
    }
}

} // namespace
} // namespace qx::test
