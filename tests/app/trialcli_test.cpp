// `quorvix --trial`: the program itself tries one article of a plan against
// a local site and target, and leaves the program folder and the target as
// they were.

#include "runquorvix.h"
#include "support/httpserver.h"
#include "support/programfolder.h"
#include "support/sandbox.h"
#include "support/targetserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace qx {
namespace {

using test::Outcome;
using test::quorvix;

// A target answer with only its text set; every other field keeps its default.
test::TargetServer::Answer answerOf(const QString& text)
{
    test::TargetServer::Answer a;
    a.text = text;
    return a;
}

// Local site, target and program folder for --trial. The site lists articles 9, 2 and 1; only
// article 9's body holds the word the processing rule forbids, so a trial of it is filtered and
// the others pass.
class TrialCommandLine : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        // List items in the order 9, 2, 1, each linking to /a/<n>.html.
        site.server().Get("/list", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("<ul class=\"list\"><li><a href=\"/a/9.html\">第九篇文章</a></li>"
                          "<li><a href=\"/a/2.html\">第二篇文章</a></li>"
                          "<li><a href=\"/a/1.html\">第一篇文章</a></li></ul>",
                "text/html; charset=utf-8");
        });
        // n is the captured number; the body reads "第n篇的正文", with the forbidden word added only
        // when n is 9.
        site.server().Get(R"(/a/(\d+)\.html)", [](const httplib::Request& q, httplib::Response& r) {
            const std::string n = q.matches[1];
            r.set_content("<div id=\"body\">第" + n + "篇的正文" + (n == "9" ? "有禁词" : "") + "</div>",
                "text/html; charset=utf-8");
        });
        ASSERT_TRUE(site.start()) << site.error().toStdString();
        ASSERT_TRUE(target.start()) << target.error().toStdString();
        // Every POST gets "[ok]" unless a test sets another answer.
        target.setDefault(test::TargetServer::Post, answerOf(QStringLiteral("[ok]")));

        m_folder = path(QStringLiteral("prog"));
        auto dm = test::OpenProgramFolder(m_folder);
        const int group
            = test::InsertRow(dm->base(), QStringLiteral("glist"), {{"g_name", "组"}, {"g_type", "plan"}});
        // A collection rule that reads the list block, one link and title per item, and an
        // article-page field 正文 cut from div#body.
        const int cj = test::InsertRow(dm->base(), QStringLiteral("rule_c"),
            {{"name", "采集"}, {"Urllist", site.url(QStringLiteral("/list"))},
                {"RLlist", "<ul class=\"list\"><%content%></ul>"},
                {"RLlisttitle", "<li><a href=\"<%fileid%>\"><%title%></a></li>"}, {"len_t", 2}, {"lentl", 40},
                {"getall", 1}, {"pagesname", "文章页"}, {"pagesitem", "<@文章页@>正文<@/文章页@>"},
                {"userparaname", "正文"},
                {"userpararule", "<@正文@><div id=\"body\"><%content%></div><@/正文@>"},
                {"userparaflag", "<@正文@>0,0,0,,0,,0<@/正文@>"}, {"spfrompage", "文章页"}});
        // mg_content holds the word that only article 9 contains.
        const int key = test::InsertRow(
            dm->base(), QStringLiteral("rule_key"), {{"name", "处理"}, {"mg_content", "禁词"}});
        const int post = test::InsertRow(dm->base(), QStringLiteral("rule_post"),
            {{"name", "发布"}, {"URLpost", target.url(test::TargetServer::Post)}, {"ptitle", "title"},
                {"pcontent", "body"}});
        m_plan = test::InsertRow(dm->base(), QStringLiteral("plan"),
            {{"name", "试运行方案"}, {"g_id", group}, {"rulecj", cj}, {"rulemg", key}, {"rulepost", post},
                {"chkmode", 0}});
        // Both databases are closed before any test hashes the files or starts the child.
        dm->closeBase();
        dm->closeData();
    }
    QByteArray digest(const QString& name) const
    {
        QFile f(QDir(m_folder).filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return "<none>";
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // Arguments for a trial of the fixture's plan in its folder, followed by more.
    QStringList trial(const QStringList& more) const
    {
        return QStringList{
                   QStringLiteral("--dir"), m_folder, QStringLiteral("--trial"), QString::number(m_plan)}
        + more;
    }

    test::TestHttpServer site;
    test::TargetServer target;
    QString m_folder;
    int m_plan = 0;
};

TEST_F(TrialCommandLine, PrintsTheFormAndLeavesTheFolderAndTargetAsTheyWere)
{
    const QByteArray base = digest(QStringLiteral("qx.sdb"));
    const QByteArray data = digest(QStringLiteral("data.sdb"));
    const QStringList before = QDir(m_folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);

    const Outcome o = quorvix(trial({QStringLiteral("--json")}));

    ASSERT_EQ(o.code, 0) << o.out.toStdString() << o.err.toStdString();
    const QJsonObject report = QJsonDocument::fromJson(o.out.toUtf8()).object();
    EXPECT_EQ(report.value("verdict").toString(), QStringLiteral("publish"));
    // The list update inserts from the last entry: a run takes that one first.
    EXPECT_EQ(report.value("article").toObject().value("title").toString(), QStringLiteral("第一篇文章"));
    const QJsonArray fields = report.value("form").toObject().value("fields").toArray();
    // Two form fields, title then body; only the body's name and value are checked.
    ASSERT_EQ(fields.size(), 2) << o.out.toStdString();
    EXPECT_EQ(fields[1].toObject().value("name").toString(), QStringLiteral("body"));
    EXPECT_EQ(fields[1].toObject().value("value").toString(), QStringLiteral("第1篇的正文"));

    EXPECT_EQ(digest(QStringLiteral("qx.sdb")), base);
    EXPECT_EQ(digest(QStringLiteral("data.sdb")), data);
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), before);
    EXPECT_TRUE(target.requests(test::TargetServer::Post).isEmpty());
    EXPECT_TRUE(target.requests(test::TargetServer::Check).isEmpty());
}

// Exit codes: 4 when the article would be filtered, with the reason on stderr; 2 for an unknown
// plan id and for --url without --trial; 1 when data.sdb is missing, with the file not recreated
// and nothing posted.
TEST_F(TrialCommandLine, ExitCodesSayWhetherAndWhyNot)
{
    const Outcome filtered = quorvix(trial({QStringLiteral("--url"), site.url(QStringLiteral("/a/9.html"))}));
    EXPECT_EQ(filtered.code, 4) << filtered.out.toStdString();
    EXPECT_TRUE(filtered.err.contains(QStringLiteral("正文数据项有敏感词 “禁词”")))
        << filtered.err.toStdString();
    EXPECT_TRUE(filtered.out.contains(QStringLiteral("结果：文章不会被发布"))) << filtered.out.toStdString();

    const Outcome noPlan
        = quorvix({QStringLiteral("--dir"), m_folder, QStringLiteral("--trial"), QStringLiteral("999")});
    EXPECT_EQ(noPlan.code, 2) << noPlan.out.toStdString();

    const Outcome usage
        = quorvix({QStringLiteral("--dir"), m_folder, QStringLiteral("--url"), QStringLiteral("x")});
    EXPECT_EQ(usage.code, 2);
    EXPECT_TRUE(usage.err.contains(QStringLiteral("--url"))) << usage.err.toStdString();

    // Removing data.sdb checks that a trial does not make a fresh, empty data file.
    QFile::remove(QDir(m_folder).filePath(QStringLiteral("data.sdb")));
    const Outcome noData = quorvix(trial({}));
    EXPECT_EQ(noData.code, 1);
    EXPECT_FALSE(QFile::exists(QDir(m_folder).filePath(QStringLiteral("data.sdb"))));
    EXPECT_TRUE(target.requests(test::TargetServer::Post).isEmpty());
}

} // namespace
} // namespace qx
