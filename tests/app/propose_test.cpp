// The rule proposals end to end, as a server user meets them: --propose on a
// site's list page, --import of the text it writes, a plan around the new
// rule and a headless run that publishes every article of the list to a
// local target; and --extract showing the body the collection stage cuts.
// Three layouts: a Chinese news site in GBK with nested blocks and a
// paginated article, a forum whose posts sit in table cells, and the demo site.

#include "core/commandline.h"
#include "support/httpserver.h"
#include "support/programfolder.h"
#include "support/sandbox.h"
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrlQuery>

#include <zlib.h>

#include <mutex>
#include <vector>

namespace qx {
namespace {

// Path of the built program under test, fixed at compile time through QX_PROGRAM_DIR; every
// end-to-end test in this file starts that binary as a child process and reads only its exit code
// and its two output streams.
const QString kQuorvix = QStringLiteral(QX_PROGRAM_DIR "/quorvix");

// Outcome of one child run. code stays -1 when the program did not start within 5 s or did not end
// within 120 s, and becomes -2 when it crashed, so neither case can pass for a real exit code such
// as 0 or 2.
struct Finished {
    int code = -1;
    QString out;
    QString err;
};

// Runs the program once with args and blocks until it ends. The display variables are removed so
// the child finds no window system, and the two proxy variables are removed so a proxy configured
// on the test machine is not handed to the child while it talks to the local servers.
Finished quorvix(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "HTTP_PROXY"})
        env.remove(QString::fromLatin1(name));
    p.setProcessEnvironment(env);
    p.start(kQuorvix, args);
    Finished r;
    // On either timeout r is returned untouched: code -1 with empty out and err, so the assertion
    // message shows nothing from the child.
    if (!p.waitForStarted(5000) || !p.waitForFinished(120000))
        return r;
    // exitCode() only means something after a normal exit, hence the separate -2 for a crash.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// A site served from one folder at the root of its own server.
class FolderSite {
public:
    // Registers one GET handler that matches every path and resolves it under m_root. A path
    // containing ".." or naming a file that cannot be opened gets a 404 with a small HTML page.
    // Found files are sent byte for byte as text/html with no charset, so the GBK fixture reaches
    // the program unconverted.
    explicit FolderSite(const QString& root)
        : m_root(root)
    {
        m_http.server().Get(R"(/.*)", [this](const httplib::Request& q, httplib::Response& r) {
            // Drops the leading slash: "/news/list.html" becomes "news/list.html", a path relative
            // to m_root.
            const QString relative = QString::fromStdString(q.path).mid(1);
            QFile f(QDir(m_root).filePath(relative));
            if (relative.contains(QStringLiteral("..")) || !f.open(QIODevice::ReadOnly)) {
                r.status = 404;
                r.set_content("<html>missing</html>", "text/html");
                return;
            }
            r.set_content(bytes(f.readAll()), "text/html");
        });
    }
    // False when the server could not start; every test asserts on it before running the program.
    bool start() { return m_http.start(); }
    QString url(const QString& path) const { return m_http.url(path); }

private:
    QString m_root;
    test::TestHttpServer m_http;
};

// The target: every post's form fields.
class Target {
public:
    // Records each POST to /post.php as a (title, body) pair. '+' is turned into a space before
    // parsing because QUrlQuery does not read '+' as a space; a literal plus arrives as %2B and so
    // survives. The values are then taken fully encoded and percent-decoded as UTF-8, so Chinese
    // titles come out as text.
    Target()
    {
        m_http.server().Post("/post.php", [this](const httplib::Request& q, httplib::Response& r) {
            QByteArray body = QByteArray::fromStdString(q.body);
            body.replace('+', ' ');
            QUrlQuery form(QString::fromUtf8(body));
            // m_lock guards m_posts between this handler and posts() and count(), which the test
            // thread calls.
            const std::lock_guard<std::mutex> lock(m_lock);
            m_posts.push_back({QUrl::fromPercentEncoding(
                                   form.queryItemValue(QStringLiteral("title"), QUrl::FullyEncoded).toUtf8()),
                QUrl::fromPercentEncoding(
                    form.queryItemValue(QStringLiteral("body"), QUrl::FullyEncoded).toUtf8())});
            r.set_content("[ok]", "text/html");
        });
    }
    bool start() { return m_http.start(); }
    QString url() const { return m_http.url(QStringLiteral("/post.php")); }
    // Keyed by title, so a second post with an already seen title replaces the first; that is why
    // the test also compares count().
    QMap<QString, QString> posts()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        QMap<QString, QString> out;
        for (const auto& [title, body] : m_posts)
            out.insert(title, body);
        return out;
    }
    // Counts every post, duplicates included, unlike the map from posts().
    size_t count()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_posts.size();
    }

private:
    test::TestHttpServer m_http;
    std::mutex m_lock;
    std::vector<std::pair<QString, QString>> m_posts;
};

// Text a reader would see, for comparisons that ignore markup and layout: every <...> run is
// removed, whitespace is collapsed, then the remaining spaces are dropped. "<p>入冬 以来</p>\n"
// becomes "入冬以来". Entities such as &nbsp; are left as they are.
QString visible(QString html)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    return html.remove(tags).simplified().remove(u' ');
}

// Packs bytes as a gzip stream in a single deflate call. The buffer is sized by deflateBound,
// which is enough for one Z_FINISH call to return Z_STREAM_END, and is then cut to total_out.
QByteArray gzipped(const QByteArray& bytes)
{
    z_stream z{};
    // 15 window bits + 16: a gzip header and trailer.
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound is asked only after deflateInit2, since the bound depends on the stream's
    // settings.
    QByteArray out(int(deflateBound(&z, uLong(bytes.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.truncate(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// One layout under test: where its files live, which page the proposal starts from, and what the
// published bodies must and must not hold.
struct SiteCase {
    const char* name;
    QString root;
    // Path of the list page, relative to the site root, handed to --propose.
    QString list;
    // Title -> sentences its published body must hold.
    QMap<QString, QStringList> articles;
    QStringList nowhere; // furniture no body may hold
    QString extractPage; // a page without links in its body, for --extract
};

class ProposeCommand : public test::SandboxedTest { };

// For each layout, in a folder of its own: propose a rule from the list page, import it, bind it
// into a plan with a processing rule and a posting rule aimed at Target, run the plan once
// headless, then compare every posted body with the expected sentences and with the furniture
// strings.
TEST_F(ProposeCommand, ProposedRulesPublishEveryArticleOfThreeLayouts)
{
    const QString fixtures = test::fixturePath(QStringLiteral("extract"));
    // For the demo site most articles list no sentences; for those only a non-empty body without
    // furniture strings is required.
    const SiteCase cases[] = {
        {"news site, GBK, a paginated article", fixtures + QStringLiteral("/news-gbk"),
            QStringLiteral("/news/list.html"),
            {{Q("城市更新让老街区焕发新活力"),
                 {Q("城市更新行动在多个老街区展开"), Q("增设养老服务站"), Q("也有新面貌。")}},
                {Q("冬季农产品供应充足价格平稳"), {Q("入冬以来"), Q("保障居民的菜篮子。")}},
                {Q("青少年科技创新大赛落下帷幕"), {Q("第十届青少年科技创新大赛"), Q("投身科技创新。")}}},
            {Q("网友评论"), Q("热点排行"), Q("版权所有"), Q("分享到"), Q("相关阅读"), Q("冬季特卖")},
            QStringLiteral("/news/2026/1201/1002.html")},
        {"forum, posts in table cells", fixtures + QStringLiteral("/forum-utf8"),
            QStringLiteral("/bbs/forum-12-1.html"),
            {{Q("新手求助：家里的绿萝叶子发黄怎么办"), {Q("家里养了一盆绿萝"), Q("需要换盆吗？")}},
                {Q("分享：周末带孩子去郊外露营的经验"), {Q("上周末带孩子去郊外露营"), Q("全部带走。")}},
                {Q("讨论：旧手机回收到底值不值得"), {Q("家里攒了好几部旧手机"), Q("大家觉得呢？")}}},
            {Q("顶一下"), Q("签名"), Q("积分"), Q("Powered")}, QStringLiteral("/bbs/thread-103-1-1.html")},
        {"the demo site", QStringLiteral(QX_SOURCE_DIR "/resources/demo/site"), QStringLiteral("/index.html"),
            {{Q("演示文章一：欢迎使用 Quorvix3"), {}}, {Q("演示文章二：采集规则做什么"), {}},
                {Q("演示文章三：分页的文章"), {Q("这篇文章有两页。"), Q("这是分页文章的第二页")}},
                {Q("演示文章四：处理规则做什么"), {}}, {Q("演示文章五：带图片的文章"), {}},
                {Q("演示文章六：发布规则做什么"), {}}, {Q("演示文章七：方案把规则绑在一起"), {}},
                {Q("演示文章八：文章列表防止重复"), {}}, {Q("演示文章九：无窗口模式"), {}},
                {Q("演示文章十：下一步"), {}}},
            {Q("返回列表"), Q("这一页不应被采集"), Q("广告：本段在示例站上")},
            QStringLiteral("/article-02.html")},
    };
    // Servers, folder and database handle are made anew for each case and go away at the end of
    // the iteration, so no case sees another's posts or rows.
    for (const SiteCase& c : cases) {
        SCOPED_TRACE(c.name);
        FolderSite site(c.root);
        Target target;
        ASSERT_TRUE(site.start());
        ASSERT_TRUE(target.start());
        // Folder name is the case name up to its first comma with spaces turned into dashes: "news
        // site, GBK, …" gives "news-site", and "the demo site" gives "the-demo-site".
        const QString folder = path(QString::fromLatin1(c.name).section(u',', 0, 0).replace(u' ', u'-'));
        std::unique_ptr<DataModule> dm = test::OpenProgramFolder(folder);
        const QString ruleFile = folder + QStringLiteral("/proposed.txt");

        const Finished proposed = quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--propose"),
            site.url(c.list), QStringLiteral("--out"), ruleFile});
        ASSERT_EQ(proposed.code, 0) << proposed.err.toStdString();
        const Finished imported
            = quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--import"), ruleFile});
        ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
        // --import must print one line of three tab-separated fields. The first is expected to be
        // "cj", and the second is taken below as the imported collection rule's id.
        const QStringList fields = imported.out.trimmed().split(u'\t');
        ASSERT_EQ(fields.size(), 3) << imported.out.toStdString();
        EXPECT_EQ(fields[0], QStringLiteral("cj"));

        const int keyRule = test::InsertRow(dm->base(), QStringLiteral("rule_key"),
            {{QStringLiteral("name"), QStringLiteral("处理")}, {QStringLiteral("mg_title"), Q("广告")}});
        // The posting rule names its title and body fields "title" and "body", the two names
        // Target reads from each form.
        const int postRule = test::InsertRow(dm->base(), QStringLiteral("rule_post"),
            {{QStringLiteral("name"), QStringLiteral("发布")}, {QStringLiteral("URLpost"), target.url()},
                {QStringLiteral("ptitle"), QStringLiteral("title")},
                {QStringLiteral("pcontent"), QStringLiteral("body")}});
        const int group = test::InsertRow(dm->base(), QStringLiteral("glist"),
            {{QStringLiteral("g_name"), QStringLiteral("方案")},
                {QStringLiteral("g_type"), QStringLiteral("plan")}});
        // fields[1].toInt() links the imported rule into the plan; text that is not a number would
        // give 0.
        const int plan = test::InsertRow(dm->base(), QStringLiteral("plan"),
            {{QStringLiteral("name"), QStringLiteral("向导方案")}, {QStringLiteral("g_id"), group},
                {QStringLiteral("rulecj"), fields[1].toInt()}, {QStringLiteral("rulemg"), keyRule},
                {QStringLiteral("rulepost"), postRule}, {QStringLiteral("chkmode"), 0},
                {QStringLiteral("plandelay"), 0}});

        const Finished ran = quorvix(
            {QStringLiteral("--headless"), QStringLiteral("--dir"), folder, QStringLiteral("--once"),
                QStringLiteral("--quiet"), QStringLiteral("--plans"), QString::number(plan)});
        EXPECT_EQ(ran.code, 0) << ran.out.toStdString() << ran.err.toStdString();
        const QMap<QString, QString> posts = target.posts();
        // The count and the key list are both checked, because a title posted twice shows up only
        // in the count.
        EXPECT_EQ(target.count(), size_t(c.articles.size())) << ran.out.toStdString();
        // QMap keys come out sorted, so this compares the two sets of titles whatever order the
        // posts arrived in.
        EXPECT_EQ(posts.keys(), c.articles.keys());
        for (auto it = c.articles.constBegin(); it != c.articles.constEnd(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            // A title that was never posted gives an empty string, which fails the next check.
            const QString body = visible(posts.value(it.key()));
            EXPECT_FALSE(body.isEmpty());
            for (const QString& s : it.value())
                EXPECT_TRUE(body.contains(visible(s))) << s.toStdString() << "\n" << body.toStdString();
            for (const QString& s : c.nowhere)
                EXPECT_FALSE(body.contains(s)) << s.toStdString();
        }

        // --extract shows the body the collection stage cut from the same page.
        const Finished shown = quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--extract"),
            site.url(c.extractPage), QStringLiteral("--json")});
        ASSERT_EQ(shown.code, 0) << shown.err.toStdString();
        // Output that is not JSON gives an empty object, and each missing key is then reported by
        // name.
        const QJsonObject json = QJsonDocument::fromJson(shown.out.toUtf8()).object();
        for (const char* key : {"title", "body_html", "body_text", "start_anchor", "end_anchor"})
            EXPECT_TRUE(json.contains(QLatin1String(key))) << key;
        const QString title = json.value(QStringLiteral("title")).toString();
        // The extracted page's title must be one of the titles posted by the run, which ties
        // --extract to the collection stage.
        ASSERT_TRUE(posts.contains(title)) << title.toStdString();
        EXPECT_EQ(visible(posts.value(title)), visible(json.value(QStringLiteral("body_html")).toString()));
        dm.reset();
    }
}

TEST_F(ProposeCommand, ExtractReadsGzippedFilesAndUnusablePagesSayWhy)
{
    const QString folder = path(QStringLiteral("prog"));
    test::MakeProgramFolder(folder);
    writeFile(
        QStringLiteral("links.html"), QByteArray("<html><body><p>nothing to read here</p></body></html>"));
    const Finished list = quorvix(
        {QStringLiteral("--dir"), folder, QStringLiteral("--propose"), path(QStringLiteral("links.html"))});
    // The list page has no group of links to build a rule from; stdout must stay empty, so no
    // partial rule text is printed.
    EXPECT_EQ(list.code, 2);
    EXPECT_TRUE(list.err.contains(Q("无法生成规则：网页中找不到成组的文章链接"))) << list.err.toStdString();
    EXPECT_TRUE(list.out.isEmpty());

    QByteArray deep;
    // 3000 opening <div> tags with no closing ones, nested around a single word.
    for (int i = 0; i < 3000; ++i)
        deep += "<div>";
    writeFile(QStringLiteral("deep.html"), "<html><body>" + deep + "text</body></html>");
    const Finished nested = quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--extract"),
        path(QStringLiteral("deep.html")), QStringLiteral("--json")});
    EXPECT_EQ(nested.code, 2);
    EXPECT_TRUE(nested.err.contains(Q("嵌套过深"))) << nested.err.toStdString();

    // A gzipped page on disk is read unpacked.
    writeFile(QStringLiteral("thread.html.gz"),
        gzipped(test::fixture(QStringLiteral("extract/forum-utf8/bbs/thread-101-1-1.html"))));
    const Finished packed = quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--extract"),
        path(QStringLiteral("thread.html.gz")), QStringLiteral("--json")});
    ASSERT_EQ(packed.code, 0) << packed.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(packed.out.toUtf8()).object();
    EXPECT_EQ(json.value(QStringLiteral("title")).toString(), Q("新手求助：家里的绿萝叶子发黄怎么办"));
    EXPECT_TRUE(json.value(QStringLiteral("body_text")).toString().contains(Q("家里养了一盆绿萝")));

    const Finished missing = quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--extract"),
        path(QStringLiteral("absent.html")), QStringLiteral("--json")});
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.contains(Q("无法读取网页"))) << missing.err.toStdString();

    // --extract speaks JSON only; --article needs --propose.
    EXPECT_EQ(quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--extract"),
                          path(QStringLiteral("deep.html"))})
                  .code,
        2);
    EXPECT_EQ(quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--article"),
                          path(QStringLiteral("deep.html"))})
                  .code,
        2);
}

// A source site is hostile: its list may name files of this machine, which
// the proposal must not read, as the collection stages do not.
TEST_F(ProposeCommand, ARemoteListNeverMakesItReadLocalFiles)
{
    const QString folder = path(QStringLiteral("prog"));
    test::MakeProgramFolder(folder);
    // The secret page has a title and five long paragraphs so that it would pass for an article if
    // it were ever read; any of its text in the output then shows it was.
    QByteArray secret
        = "<html><head><title>SECRET-TITLE</title></head><body><h1>SECRET-TITLE</h1><div class=\"c\">";
    for (int i = 0; i < 5; ++i)
        secret
            += "<p>The private paragraph number " + QByteArray::number(i) + ", long enough to be a body.</p>";
    secret += "</div></body></html>";
    writeFile(QStringLiteral("secret.html"), secret);
    QByteArray list = "<html><body><ul class=\"list\">";
    // Three spellings of a file: link to secret.html, one with a character reference inside the
    // scheme, each an item of the list.
    for (const char* form : {"file://", "FILE://", "&#102;ile://"})
        list += "<li><a href=\"" + QByteArray(form) + path(QStringLiteral("secret.html")).toUtf8()
            + "\">A local file named as an article</a></li>";
    list += "</ul></body></html>";
    // The site serves only the "site" subfolder, so secret.html lies outside it and could be
    // reached only through one of the file: links.
    writeFile(QStringLiteral("site/list.html"), list);
    FolderSite site(path(QStringLiteral("site")));
    ASSERT_TRUE(site.start());

    const Finished r = quorvix({QStringLiteral("--dir"), folder, QStringLiteral("--propose"),
        site.url(QStringLiteral("/list.html")), QStringLiteral("--out"), path(QStringLiteral("rule.txt"))});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(Q("没有可以访问的http或https文章网址"))) << r.err.toStdString();
    EXPECT_FALSE(QString(r.out + r.err).contains(QStringLiteral("SECRET")));
    // A refused proposal must not leave a rule file behind.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("rule.txt"))));
}

TEST(ProposeArguments, ProposeAndExtractOptionsAreReadOrRefused)
{
    const QString exe = QStringLiteral("quorvix");
    const CommandLine p = ParseCommandLine(
        {exe, QStringLiteral("--propose"), QStringLiteral("http://a/list"), QStringLiteral("--article"),
            QStringLiteral("http://a/1.html"), QStringLiteral("--out"), QStringLiteral("r.txt")},
        QStringLiteral("/tmp"));
    EXPECT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_EQ(p.proposeList, QStringLiteral("http://a/list"));
    EXPECT_EQ(p.proposeArticle, QStringLiteral("http://a/1.html"));
    // The --out given with --propose is read into exportOut.
    EXPECT_EQ(p.exportOut, QStringLiteral("r.txt"));
    const CommandLine e = ParseCommandLine(
        {exe, QStringLiteral("--extract"), QStringLiteral("a.html.gz"), QStringLiteral("--json")},
        QStringLiteral("/tmp"));
    EXPECT_TRUE(e.error.isEmpty()) << e.error.toStdString();
    EXPECT_EQ(e.extractAddress, QStringLiteral("a.html.gz"));
    EXPECT_TRUE(e.json);
    // Refused: --propose without an address, --extract without --json, --article without
    // --propose, --extract with --out, --extract together with --propose, and --propose with
    // --with-secrets.
    const QStringList refused[] = {
        {exe, QStringLiteral("--propose")},
        {exe, QStringLiteral("--extract"), QStringLiteral("a.html")},
        {exe, QStringLiteral("--article"), QStringLiteral("a.html")},
        {exe, QStringLiteral("--extract"), QStringLiteral("a.html"), QStringLiteral("--json"),
            QStringLiteral("--out"), QStringLiteral("x")},
        {exe, QStringLiteral("--extract"), QStringLiteral("a"), QStringLiteral("--json"),
            QStringLiteral("--propose"), QStringLiteral("b")},
        {exe, QStringLiteral("--propose"), QStringLiteral("a"), QStringLiteral("--with-secrets")},
    };
    for (const QStringList& args : refused)
        EXPECT_FALSE(ParseCommandLine(args, QStringLiteral("/tmp")).error.isEmpty())
            << args.join(QLatin1Char(' ')).toStdString();
}

} // namespace
} // namespace qx
