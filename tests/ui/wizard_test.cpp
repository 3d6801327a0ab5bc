// The rule wizard against a small news site of the test's own on 127.0.0.1:
// it proposes a list and an article rule, takes the user's correction of the
// link rule, and "确定" stores exactly the rule it showed, which the list
// stage then collects with; "取消" stores nothing; an address that gives no
// list, or no page at all, says why in the window. The collection editor's
// button and the main menu open it, and the new rule comes up in the editor
// with its list tested.

#include "core/loaders.h"
#include "core/processwide.h"
#include "core/records.h"
#include "engine/liststage.h"
#include "extract/extract.h"
#include "net/transfer.h"
#include "shots.h"
#include "support/httpserver.h"
#include "ui/frm_info.h"
#include "ui/frm_pz_cj.h"
#include "ui/frm_wizard.h"
#include "ui/frm_work.h"
#include "ui/menuwindows.h"
#include "ui/modaldriver.h"
#include "ui/ruletestui.h"
#include "uifixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace qx {
namespace {

// The titles of the list, in page order; entries 1, 4, 7 and 10 carry a
// "hot" mark before their link.
const char* const kTitles[] = {"城市更新行动让老旧小区焕发新活力", "多地出台措施支持新能源汽车下乡",
    "今冬首场寒潮来袭 多部门部署防寒保暖", "高校毕业生就业服务月活动全面启动",
    "乡村振兴示范带建设取得阶段性成效", "全国铁路迎来元旦假期客流高峰", "科技创新成果转化按下快进键",
    "文化遗产保护工作交出亮眼答卷", "冰雪旅游升温 北方景区客流明显增长", "社区养老服务中心覆盖率持续提升",
    "新一批国家级绿色工厂名单公布", "海洋生态修复项目顺利通过验收"};
// This must equal the number of entries in kTitles, because title() indexes the array with n − 1
// for n from 1 to kArticles.
constexpr int kArticles = 12;

// With n % 3 == 1, the marked entries are exactly 1, 4, 7 and 10 out of the twelve.
bool isHot(int n)
{
    return n % 3 == 1;
}

// n is 1-based, so title(1) is the first entry of kTitles.
QString title(int n)
{
    return QString::fromUtf8(kTitles[n - 1]);
}

// A sentence only article `n` carries, at the start and at the end of its body.
QString opening(int n)
{
    // Both sentences contain n. A body cut from article 7 can then be checked for article 7's text
    // and not another article's.
    return QStringLiteral("本报讯（记者 王晓%1）").arg(n);
}
QString closing(int n)
{
    return QStringLiteral("第%1篇稿件的结尾段落，编辑：李明。").arg(n);
}

// The page wraps the body in navigation, a breadcrumb, an ad box, share links, a related list and
// a footer. These are the parts the wizard's body rule must leave out.
std::string articlePage(int n)
{
    const QString t = title(n);
    QString body;
    const char* const sentences[] = {
        "记者近日从有关部门获悉，相关工作正在有序推进，各项措施逐步落实到位，群众的获得感明显增强。",
        "据介绍，今年以来当地坚持问题导向，聚焦群众急难愁盼，先后推出一批务实管用的举措，取得了良好效果。",
        "业内专家表示，下一步还需要在机制建设、资金保障和人才培养等方面持续发力，推动工作走深走实。",
        "不少受访群众表示，身边的变化看得见、摸得着，希望这样的好政策能够长期坚持下去。"};
    // The sentence order rotates with n. For n = 5, the paragraphs use sentences 1, 2, 3 and 0,
    // and the closing paragraph uses 0 again.
    body += QStringLiteral("<p>") + opening(n) + QString::fromUtf8(sentences[n % 4])
        + QStringLiteral("</p>\n");
    for (int i = 0; i < 3; ++i)
        body += QStringLiteral("<p>") + QString::fromUtf8(sentences[(n + i + 1) % 4])
            + QStringLiteral("</p>\n");
    // The ad box sits inside the content div, between the paragraphs and the closing one, so it
    // stays within the body's start and end anchors.
    body
        += QStringLiteral("<div class=\"ad-box\"><a href=\"/ad/%1.html\">广告：新春特惠 限时抢购</a></div>\n")
               .arg(n);
    body += QStringLiteral("<p>") + QString::fromUtf8(sentences[(n + 3) % 4]) + closing(n)
        + QStringLiteral("</p>\n");
    QString related;
    for (int k = 1; k <= 3; ++k) {
        // Each article links the three that follow it, wrapping after the last. For n = 1 that is
        // 2, 3 and 4; for n = 12 it is 1, 2 and 3.
        const int other = (n + k - 1) % kArticles + 1;
        related += QStringLiteral("<li><a href=\"/news/2026/12/art_%1.html\">%2</a></li>")
                       .arg(other)
                       .arg(title(other));
    }
    // The title fills every %1 (the title element, og:title and h1). The day, zero-padded to two
    // digits from n, fills %2. body and related then fill %3 and %4.
    const QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%1_晨光新闻网</title>\n"
        "<meta property=\"og:title\" content=\"%1\">\n</head>\n<body>\n"
        "<div class=\"top-nav\"><a href=\"/\">首页</a> <a href=\"/news/list.html\">国内</a> "
        "<a href=\"/world/\">国际</a> <a href=\"/finance/\">财经</a> <a href=\"/sports/\">体育</a></div>\n"
        "<div class=\"main\">\n<div class=\"crumb\">当前位置：<a href=\"/\">首页</a> &gt; "
        "<a href=\"/news/list.html\">国内新闻</a> &gt; 正文</div>\n"
        "<h1 class=\"article-title\">%1</h1>\n"
        "<div class=\"info\"><span class=\"time\">2026-12-%2 08:30</span> "
        "<span class=\"source\">来源：晨光日报</span></div>\n"
        "<div class=\"article-content\" id=\"content\">\n%3</div>\n"
        "<div class=\"share\">分享到：<a href=\"/share/wx\">微信</a> <a href=\"/share/wb\">微博</a></div>\n"
        "<div class=\"related\"><h3>相关阅读</h3><ul>%4</ul></div>\n</div>\n"
        "<div class=\"footer\">版权所有 © 2026 晨光新闻网 <a href=\"/about.html\">关于我们</a> "
        "<a href=\"/contact.html\">联系我们</a></div>\n</body>\n</html>\n")
                             .arg(t)
                             .arg(n, 2, 10, QLatin1Char('0'))
                             .arg(body, related);
    // toStdString encodes UTF-8, which matches the charset the server declares for the content.
    return page.toStdString();
}

// The list page surrounds the twelve entries with navigation, pagination and side links. The
// wizard has to pick the repeating entries out of this.
std::string listPage()
{
    QString items;
    // Each entry carries the optional hot mark, the article link with target="_blank", its title
    // and a date whose day is n.
    for (int n = 1; n <= kArticles; ++n)
        items += QStringLiteral("<li>%1<a href=\"/news/2026/12/art_%2.html\" target=\"_blank\">%3</a>"
                                "<span class=\"date\">2026-12-%4</span></li>\n")
                     .arg(isHot(n) ? QStringLiteral("<em class=\"hot\">热</em>") : QString())
                     .arg(n)
                     .arg(title(n))
                     .arg(n, 2, 10, QLatin1Char('0'));
    // The pagination links point at list_2 and list_3. The proposed next-page address is expected
    // to be built from them.
    const QString page = QStringLiteral(
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>国内新闻_晨光新闻网</title>\n"
        "</head>\n<body>\n"
        "<div class=\"top-nav\"><a href=\"/\">首页</a> <a href=\"/news/list.html\">国内</a> "
        "<a href=\"/world/\">国际</a> <a href=\"/finance/\">财经</a> <a href=\"/sports/\">体育</a></div>\n"
        "<div class=\"main\">\n<h2>国内新闻</h2>\n<ul class=\"news-list\">\n%1</ul>\n"
        "<div class=\"pages\"><span>1</span> <a href=\"/news/list_2.html\">2</a> "
        "<a href=\"/news/list_3.html\">3</a> <a href=\"/news/list_2.html\">下一页</a></div>\n</div>\n"
        "<div class=\"side\"><h3>热点</h3><a href=\"/topic/1.html\">专题</a></div>\n"
        "<div class=\"footer\">版权所有 © 2026 晨光新闻网 <a href=\"/about.html\">关于我们</a></div>\n"
        "</body>\n</html>\n")
                             .arg(items);
    // The page is returned as UTF-8 bytes, the same encoding as the article pages.
    return page.toStdString();
}

// A page of prose with a single link: nothing repeats that could be a list.
const char* const kNoList = "<html><head><meta charset=\"utf-8\"><title>关于我们</title></head><body>"
                            "<h1>关于我们</h1><p>晨光新闻网创办于二〇〇八年，是一家综合性新闻网站。</p>"
                            "<p>联系电话见页面底部。</p><a href=\"/\">返回首页</a></body></html>";

// The site's handlers run on the server's threads, so the flags they share with the test thread
// are atomics.
struct NewsSite {
    test::TestHttpServer http;
    // release ends the held page's wait early.
    std::atomic<bool> release{false};
    // heldServed counts requests that reached the held page's handler.
    std::atomic<int> heldServed{0};
    NewsSite()
    {
        auto& s = http.server();
        s.Get("/news/list.html", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(listPage(), "text/html; charset=utf-8");
        });
        s.Get(R"(/news/2026/12/art_(\d+)\.html)", [](const httplib::Request& q, httplib::Response& r) {
            // matches[1] is the digit group of the route pattern. Numbers outside 1..kArticles
            // answer 404.
            const int n = std::stoi(q.matches[1].str());
            if (n < 1 || n > kArticles) {
                r.status = 404;
                return;
            }
            r.set_content(articlePage(n), "text/html; charset=utf-8");
        });
        // Answers once released, or after three seconds: well within the
        // tests' read timeout, so that only a stop can end the fetch without
        // the page.
        s.Get("/held/list.html", [this](const httplib::Request&, httplib::Response& r) {
            // The count rises as soon as the request arrives, before the wait, so the test can
            // tell that the fetch is in flight.
            ++heldServed;
            // At most 300 waits of 10 ms, three seconds in all, unless release is set first.
            for (int i = 0; i < 300 && !release.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            r.set_content(listPage(), "text/html; charset=utf-8");
        });
        s.Get("/about.html", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(kNoList, "text/html; charset=utf-8");
        });
    }
};

// One server serves the whole test program. It is built and started on first use only, and each
// later call repeats the check of that single start result.
NewsSite& site()
{
    static NewsSite s;
    static const bool started = s.http.start();
    EXPECT_TRUE(started) << s.http.error().toStdString();
    return s;
}

// Addresses are built on the running server's own host and port.
QString url(const QString& path)
{
    return site().http.url(path);
}

// An address that matches the numbered article route, e.g. articleUrl(4) ends in art_4.html.
QString articleUrl(int n)
{
    return url(QStringLiteral("/news/2026/12/art_%1.html").arg(n));
}

// What an edit box shows of a rule field.
QString shown(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

class WizardTest : public test::ProgramFolderTest {
protected:
    void SetUp() override
    {
        ProgramFolderTest::SetUp();
        // The server is started before any transfer is made.
        site();
        TransferSettings t;
        // The read timeout is set above the held page's three-second wait, so only a stop can end
        // that fetch without the page.
        t.readtimeout = 10;
        t.noProxy = QStringLiteral("*");
        SetTransferSettings(t);
        // The process-wide stop flag is cleared so a stop left from an earlier test cannot end
        // this test's fetches.
        StopRequest().store(false);
        // The single cj group the wizard is expected to offer.
        gid = group(QStringLiteral("新闻站点"), QStringLiteral("cj"));
    }
    void TearDown() override
    {
        // Every queued modal driver must have been used by the test. They are cleared anyway so
        // none can run in the next test.
        EXPECT_FALSE(HasQueuedModalDrivers());
        ClearModalDrivers();
        CloseRuleTestWindows();
        ProgramFolderTest::TearDown();
    }

    template <class T> static T* w(QWidget* window, const char* name)
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Returns −1 when the query yields no row, so a broken query is not mistaken for an empty
    // table.
    int ruleCount() const
    {
        QSqlQuery q(dm->base());
        EXPECT_TRUE(q.exec(QStringLiteral("select count(*) from rule_c")));
        return q.next() ? q.value(0).toInt() : -1;
    }
    // Maps each column name of the row with that id to its value. An unknown id gives an empty
    // map.
    QVariantMap storedRow(int id) const
    {
        QSqlQuery q(dm->base());
        EXPECT_TRUE(q.prepare(QStringLiteral("select * from rule_c where id = ?")));
        q.addBindValue(id);
        EXPECT_TRUE(q.exec());
        QVariantMap row;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                row.insert(q.record().fieldName(i), q.value(i));
        return row;
    }
    static QString status(QWidget* wizard) { return w<QLabel>(wizard, "L_status")->text(); }
    // A missing cell counts as an empty string, so the list always has one element per table row.
    static QStringList column(QWidget* wizard, int col)
    {
        QStringList out;
        auto* table = w<QTableWidget>(wizard, "TW_links");
        for (int r = 0; r < table->rowCount(); ++r)
            out << (table->item(r, col) ? table->item(r, col)->text() : QString());
        return out;
    }
    // An empty article address leaves the choice of article to the wizard. The check expects the
    // click to return only once the analysis has finished.
    static void analyse(TFrm_wizard& wizard, const QString& list, const QString& article = {})
    {
        w<QLineEdit>(&wizard, "E_listurl")->setText(list);
        w<QLineEdit>(&wizard, "E_articleurl")->setText(article);
        w<QPushButton>(&wizard, "Btn_analyse")->click();
        EXPECT_FALSE(wizard.busy());
    }
    // The text the article view highlights as the body.
    static QString highlighted(QWidget* wizard)
    {
        const auto marks = w<QPlainTextEdit>(wizard, "M_page")->extraSelections();
        return marks.isEmpty() ? QString() : marks.first().cursor.selectedText();
    }
    // Returns the first visible information window among the top-level widgets, or null when none
    // is shown.
    static TFrm_info* info()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* i = qobject_cast<TFrm_info*>(widget); i && i->isVisible())
                return i;
        return nullptr;
    }

    int gid = 0;
};

TEST_F(WizardTest, ProposesTakesTheCorrectedLinkRuleAndStoresWhatItShowed)
{
    // A group of another kind is not offered.
    group(QStringLiteral("方案组"), QStringLiteral("plan"));
    TFrm_wizard wizard(*dm);
    wizard.show();
    auto* groups = w<QComboBox>(&wizard, "CB_group");
    // Only groups of type cj are offered, so the plan group added above leaves just one entry.
    ASSERT_EQ(groups->count(), 1);
    EXPECT_EQ(groups->currentData().toInt(), gid);

    analyse(wizard, url(QStringLiteral("/news/list.html")));
    EXPECT_FALSE(status(&wizard).contains(QStringLiteral("无法"))) << status(&wizard).toStdString();
    // The list: the first ten entries, as the list stage cuts them.
    QStringList titles;
    QStringList links;
    for (int n = 1; n <= 10; ++n) {
        titles << title(n);
        links << articleUrl(n);
    }
    EXPECT_EQ(column(&wizard, 0), titles);
    EXPECT_EQ(column(&wizard, 1), links);
    // The proposed next-page address is expected to be derived from the list_N pagination links.
    EXPECT_TRUE(w<QLineEdit>(&wizard, "E_listpage")->text().contains(QStringLiteral("list_")));
    w<QTabWidget>(&wizard, "PC_steps")->setCurrentIndex(0);
    test::SaveShot(&wizard, QStringLiteral("wizard-1-list"));

    // The article: the first of the list, its body highlighted in the page's text.
    w<QTabWidget>(&wizard, "PC_steps")->setCurrentIndex(1);
    EXPECT_EQ(w<QLineEdit>(&wizard, "E_title")->text(), title(1));
    EXPECT_TRUE(w<QLineEdit>(&wizard, "E_time")->text().contains(QStringLiteral("2026-12-01")));
    EXPECT_TRUE(w<QLineEdit>(&wizard, "E_source")->text().contains(QStringLiteral("晨光日报")));
    const QString body = highlighted(&wizard);
    EXPECT_TRUE(body.contains(opening(1))) << body.toStdString();
    EXPECT_TRUE(body.contains(closing(1))) << body.toStdString();
    EXPECT_FALSE(body.contains(QStringLiteral("版权所有")));
    EXPECT_FALSE(body.contains(QStringLiteral("当前位置")));
    test::SaveShot(&wizard, QStringLiteral("wizard-2-article"));

    // The user wants only the entries marked hot.
    w<QTabWidget>(&wizard, "PC_steps")->setCurrentIndex(0);
    // The rule requires the hot mark right before the link, so only entries 1, 4, 7 and 10 can
    // match.
    const QString linkRule
        = QStringLiteral("<em class=\"hot\">热</em><a href=\"<%fileid%>\" target=\"_blank\"><%title%></a>");
    w<QPlainTextEdit>(&wizard, "M_RLlisttitle")->setPlainText(linkRule);
    w<QPushButton>(&wizard, "Btn_retestlist")->click();
    QStringList hot;
    QStringList hotLinks;
    // All twelve entries are scanned. Entry 10 is hot and lies within the first ten, so the
    // corrected table shows 1, 4, 7 and 10.
    for (int n = 1; n <= kArticles; ++n)
        if (isHot(n)) {
            hot << title(n);
            hotLinks << articleUrl(n);
        }
    EXPECT_EQ(column(&wizard, 0), hot);
    test::SaveShot(&wizard, QStringLiteral("wizard-3-corrected"));

    // A body end that no longer matches shows that nothing is cut.
    auto* bodyEnd = w<QPlainTextEdit>(&wizard, "M_bodyend");
    const QString proposedEnd = bodyEnd->toPlainText();
    // A marker that the page does not contain leaves nothing to highlight. The info label then
    // says that the body cannot be cut.
    bodyEnd->setPlainText(QStringLiteral("<div class=\"no-such-box\">"));
    w<QPushButton>(&wizard, "Btn_retestarticle")->click();
    EXPECT_TRUE(highlighted(&wizard).isEmpty());
    EXPECT_TRUE(w<QLabel>(&wizard, "L_articleinfo")->text().contains(QStringLiteral("截不到")));
    // The proposed end is restored and retested before saving, so the stored rule's body rule is
    // expected to end with it.
    bodyEnd->setPlainText(proposedEnd);
    w<QPushButton>(&wizard, "Btn_retestarticle")->click();
    EXPECT_TRUE(highlighted(&wizard).contains(closing(1)));

    // Nothing is stored before "确定"; then exactly one rule, as shown.
    const QString areaShown = w<QPlainTextEdit>(&wizard, "M_RLlist")->toPlainText();
    const QString titleShown = w<QLineEdit>(&wizard, "E_titlerule")->text();
    const QString startShown = w<QPlainTextEdit>(&wizard, "M_bodystart")->toPlainText();
    const QString name = w<QLineEdit>(&wizard, "E_name")->text();
    EXPECT_EQ(ruleCount(), 0);
    w<QPushButton>(&wizard, "Btn_ok")->click();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    ASSERT_GT(wizard.storedRuleId(), 0);
    EXPECT_EQ(ruleCount(), 1);
    const QVariantMap row = storedRow(wizard.storedRuleId());
    EXPECT_EQ(row.value("name").toString(), name);
    EXPECT_EQ(row.value("g_id").toInt(), gid);
    EXPECT_EQ(row.value("RLlisttitle").toString(), linkRule);
    EXPECT_EQ(shown(row.value("RLlist").toString()), areaShown);
    // Only the first line is checked, because Urllist may hold further lines after the list
    // address.
    EXPECT_EQ(shown(row.value("Urllist").toString()).split(QLatin1Char('\n')).first(),
        url(QStringLiteral("/news/list.html")));
    const QString rules = shown(row.value("userpararule").toString());
    // The title rule is stored between 标题 markers. The body rule is the start anchor, the content
    // marker and the end anchor, between 正文 markers.
    EXPECT_TRUE(rules.contains(QStringLiteral("<@标题@>") + titleShown + QStringLiteral("<@/标题@>")))
        << rules.toStdString();
    EXPECT_TRUE(rules.contains(QStringLiteral("<@正文@>") + startShown + QStringLiteral("<%content%>")
        + proposedEnd + QStringLiteral("<@/正文@>")))
        << rules.toStdString();

    // The stored rule collects through the list stage: the hot entries only.
    TRDataCj rule;
    loadcj(*dm, wizard.storedRuleId(), rule);
    // loadcj sets have and fills errmsg when the rule cannot be loaded. The message is printed if
    // this fails.
    ASSERT_TRUE(rule.have) << rule.errmsg.toStdString();
    const QString listUrl = url(QStringLiteral("/news/list.html"));
    QString page;
    ASSERT_EQ(FetchListPage(rule, listUrl, page), FetchOutcome::Ok);
    // The area is cut first and the entries from it. The empty TRDataKey applies no processing
    // rule. With the corrected link rule the result is the four hot entries, in page order.
    const ListEntries entries = CutListEntries(rule, TRDataKey(), CutListArea(rule, page), listUrl);
    EXPECT_EQ(entries.titles, hot);
    EXPECT_EQ(entries.links, hotLinks);
    // Its body anchors cut another article's body too.
    const QString other = extract::CutWithRule(
        startShown + QStringLiteral("<%content%>") + proposedEnd, QString::fromStdString(articlePage(7)));
    EXPECT_TRUE(other.contains(opening(7)));
    EXPECT_TRUE(other.contains(closing(7)));
    EXPECT_FALSE(other.contains(QStringLiteral("相关阅读")));
}

TEST_F(WizardTest, CancelStoresNothing)
{
    const int before = ruleCount();
    TFrm_wizard wizard(*dm);
    wizard.show();
    // Article 5 is given explicitly, and the title shown must be its title rather than the first
    // entry's.
    analyse(wizard, url(QStringLiteral("/news/list.html")), articleUrl(5));
    EXPECT_EQ(w<QLineEdit>(&wizard, "E_title")->text(), title(5)) << "the article given is the one shown";
    // "确定" is enabled, so the cancel is tested with a storable rule on hand.
    ASSERT_TRUE(w<QPushButton>(&wizard, "Btn_ok")->isEnabled());
    w<QPushButton>(&wizard, "Btn_cancel")->click();
    EXPECT_EQ(wizard.result(), QDialog::Rejected);
    EXPECT_EQ(wizard.storedRuleId(), 0);
    EXPECT_EQ(ruleCount(), before);
}

TEST_F(WizardTest, AnAddressWithoutAListSaysWhy)
{
    // A port that was just given up: nothing listens there.
    QString closed;
    {
        // The server stops when this scope ends, and only its address is kept. A fetch from that
        // address finds nothing listening.
        test::TestHttpServer gone;
        ASSERT_TRUE(gone.start());
        closed = gone.url(QStringLiteral("/news/list.html"));
    }
    const struct {
        const char* what;
        QString address;
        QString reason;
    } cases[] = {
        {"prose only", url(QStringLiteral("/about.html")), QString::fromUtf16(extract::kCouldNotPropose)},
        {"no server", closed, QStringLiteral("无法读取列表页：")},
        {"empty address", QString(), QStringLiteral("请填写列表网址")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TFrm_wizard wizard(*dm);
        wizard.show();
        // Each case starts from a fresh window, so one case's status or table cannot carry over
        // into the next.
        analyse(wizard, c.address);
        EXPECT_TRUE(status(&wizard).startsWith(c.reason)) << status(&wizard).toStdString();
        EXPECT_EQ(w<QTableWidget>(&wizard, "TW_links")->rowCount(), 0);
        EXPECT_FALSE(w<QPushButton>(&wizard, "Btn_ok")->isEnabled());
        // The other two reasons start with different text, so at most the prose case can get the
        // screenshot.
        if (c.reason.startsWith(u"无法生成"))
            test::SaveShot(&wizard, QStringLiteral("wizard-4-no-list"));
    }
    EXPECT_EQ(ruleCount(), 0);
}

TEST_F(WizardTest, StopAndCloseEndAFetchThatHangs)
{
    // "停止" or "取消" pressed while the list page is still on its way.
    for (const char* button : {"Btn_stop", "Btn_cancel"}) {
        SCOPED_TRACE(button);
        // The held page will wait in its handler until released or until its three seconds run
        // out.
        site().release = false;
        // The timer presses the button only when the wizard is busy and the server has received a
        // new request, so the press falls during the fetch.
        const int served = site().heldServed;
        TFrm_wizard wizard(*dm);
        wizard.show();
        QTimer press;
        press.setInterval(10);
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (!wizard.busy() || site().heldServed == served)
                return;
            press.stop();
            w<QPushButton>(&wizard, button)->click();
        });
        press.start();
        // The press timer fires inside this call, while the wizard is waiting for the held page.
        analyse(wizard, url(QStringLiteral("/held/list.html")));
        // Releasing lets the handler answer at once, so the server does not stay blocked for the
        // rest of its wait.
        site().release = true;
        EXPECT_FALSE(press.isActive()) << "the button was pressed during the fetch";
        EXPECT_EQ(w<QTableWidget>(&wizard, "TW_links")->rowCount(), 0);
        EXPECT_EQ(wizard.storedRuleId(), 0);
        // Exactly one request per button means the wizard made no further attempt after the press.
        EXPECT_EQ(site().heldServed, served + 1) << "no attempt after the stop";
        if (QLatin1String(button) == QLatin1String("Btn_stop")) {
            EXPECT_EQ(status(&wizard), QStringLiteral("已停止。"));
            EXPECT_TRUE(wizard.isVisible());
            EXPECT_TRUE(w<QPushButton>(&wizard, "Btn_analyse")->isEnabled());
        } else {
            // The window went once the fetch had returned.
            EXPECT_FALSE(wizard.isVisible());
            EXPECT_EQ(wizard.result(), QDialog::Rejected);
        }
    }
    EXPECT_FALSE(StopRequested()) << "nothing after the wizard starts stopped";
    EXPECT_EQ(ruleCount(), 0);
}

TEST_F(WizardTest, TheEditorsButtonShowsTheNewRuleAndTestsItsList)
{
    // The editor shows a rule of its own first, which passes its checks.
    BaseSettings().reccj = insert(dm->base(), QStringLiteral("rule_c"),
        {{"name", "旧规则"}, {"g_id", gid}, {"urlattr", "href\r\nsrc"},
            {"Urllist", "http://127.0.0.1/list.html"},
            {"RLlisttitle", "<a href=\"<%fileid%>\"><%title%></a>"}, {"pagesname", "文章页"},
            {"pagesitem", "<@文章页@>正文<@/文章页@>"}, {"userparaname", "正文"},
            {"userpararule", "<@正文@><div><%content%></div><@/正文@>"},
            {"userparaflag", "<@正文@>0,-1,0,,-1,jpg,0,-1,-1,-1,\"|\",0,120<@/正文@>"}});
    QPointer<TFrm_pz_cj> editor = TFrm_pz_cj::create(*dm, nullptr);
    ASSERT_NE(editor, nullptr);
    editor->show();
    int stored = 0;
    // The queued driver acts on the modal dialog in place of a user. It records the stored id, and
    // its return value is the dialog's result.
    QueueModalDriver([&stored](QDialog& d) {
        auto& wizard = dynamic_cast<TFrm_wizard&>(d);
        analyse(wizard, url(QStringLiteral("/news/list.html")));
        w<QPushButton>(&wizard, "Btn_ok")->click();
        stored = wizard.storedRuleId();
        return wizard.result();
    });
    // The click returns once the modal wizard has ended, so stored is set by then.
    w<QPushButton>(editor, "Btn_wizard")->click();
    ASSERT_GT(stored, 0);
    EXPECT_EQ(editor->currentRuleId(), stored);
    // The list test ran on it: the information window lists the entries.
    ASSERT_NE(info(), nullptr);
    // The information window includes the twelfth entry's address, although the wizard's table
    // shows only ten entries.
    EXPECT_TRUE(info()->text().contains(title(1)));
    EXPECT_TRUE(info()->text().contains(articleUrl(12)));
    test::SaveShot(editor, QStringLiteral("wizard-5-editor"));
    // The rule-test windows are closed before the editor is deleted.
    CloseRuleTestWindows();
    delete editor.data();
}

TEST_F(WizardTest, TheMainMenuOpensItAndThenTheEditor)
{
    test::NoStages stages;
    auto program = test::StartProgram(*dm, stages);
    TFrm_work main(*dm, Panes(), *program);
    // The menu windows are registered before openWindow, which is expected to succeed for the
    // wizard command.
    RegisterMenuWindows(main, *dm);
    ASSERT_TRUE(main.openWindow(WindowCommand::RuleWizard));
    auto* wizard = main.findChild<TFrm_wizard*>();
    ASSERT_NE(wizard, nullptr);
    int stored = 0;
    // The signal gives the stored id. main is the receiver context, so the connection ends when
    // main goes.
    QObject::connect(wizard, &TFrm_wizard::ruleStored, &main, [&stored](int id) { stored = id; });
    analyse(*wizard, url(QStringLiteral("/news/list.html")));
    w<QPushButton>(wizard, "Btn_ok")->click();
    ASSERT_GT(stored, 0);
    // The events are run once, so the editor, which opens after the wizard has gone, exists before
    // the search.
    QApplication::processEvents(); // the editor opens once the wizard has gone
    TFrm_pz_cj* editor = nullptr;
    // The last visible editor found among main's children is the one checked.
    for (auto* e : main.findChildren<TFrm_pz_cj*>())
        if (e->isVisible())
            editor = e;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(ruleCount(), 1);
    EXPECT_EQ(editor->currentRuleId(), stored);
    ASSERT_NE(info(), nullptr);
    // Entry 10 must appear in the information window shown for the new rule's list test.
    EXPECT_TRUE(info()->text().contains(title(10)));
    CloseRuleTestWindows();
    // The editor is closed by rejecting it after the rule-test windows are gone.
    editor->reject();
}

} // namespace
} // namespace qx
