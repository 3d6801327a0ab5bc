// A collection rule assembled from the proposals of a list page and an
// article page: stored as an imported text is, read back by the loader, and
// passed by the checks every run makes.

#include "ruletext/proposedrule.h"

#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/records.h"
#include "support/programfolder.h"
#include "support/sandbox.h"
#include "support/testutil.h"
#include "text/pagedecode.h"

#include <QFile>

namespace qx::test {
namespace {

QString demoPage(const QString& name)
{
    QFile f(QStringLiteral(QX_SOURCE_DIR "/resources/demo/site/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return DecodePage(f.readAll());
}

class ProposedRuleTest : public SandboxedTest { };

TEST_F(ProposedRuleTest, StoredProposalLoadsAndPassesTheRuleChecks)
{
    const QString base = QStringLiteral("http://demo.test/");
    const extract::ListProposal list
        = extract::ProposeList(demoPage(QStringLiteral("index.html")), base + "index.html");
    ASSERT_TRUE(list.ok) << list.reason.toStdString();
    // The paginated article as a sample: its pagination is the site's.
    const extract::ArticleProposal article
        = extract::ProposeArticle(demoPage(QStringLiteral("article-01.html")), base + "article-01.html",
            {{demoPage(QStringLiteral("article-03.html")), base + "article-03.html"}});
    ASSERT_TRUE(article.ok) << article.reason.toStdString();

    std::unique_ptr<DataModule> dm = OpenProgramFolder(path(QStringLiteral("prog")));
    const QVariantMap row = ProposedRuleRow(Q("向导：演示站"), base + "index.html", list, article);
    QString error;
    const auto id = StoreProposedRule(*dm, row, 0, &error);
    ASSERT_TRUE(id.has_value()) << error.toStdString();

    TRDataCj cj;
    loadcj(*dm, *id, cj);
    ASSERT_TRUE(cj.have) << cj.errmsg.toStdString();
    EXPECT_EQ(cj.name, Q("向导：演示站"));
    EXPECT_EQ(cj.Urllist, base + "index.html");
    EXPECT_EQ(cj.RLlist, list.areaRule);
    EXPECT_EQ(cj.RLlisttitle, list.linkRule);
    EXPECT_EQ(cj.userparaname, Q("标题\r\n正文"));
    EXPECT_EQ(cj.subpageflag, 1);
    EXPECT_EQ(cj.spfrompage, Q("文章页"));
    EXPECT_EQ(cj.RLpage, article.pagination.areaRule);
    EXPECT_GE(cj.subpagemax, 2);
    EXPECT_EQ(chkcj(cj, Q("方案")), 0) << cj.errmsg.toStdString();

    // The same proposal again takes the first free name.
    const auto again = StoreProposedRule(*dm, row, 0, &error);
    ASSERT_TRUE(again.has_value()) << error.toStdString();
    TRDataCj copy;
    loadcj(*dm, *again, copy);
    EXPECT_EQ(copy.name, Q("向导：演示站(1)"));

    // Its export text is what --import reads.
    const auto text = ProposedRuleText(*dm, row);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->startsWith(Q("# QX采集规则文本"))) << text->left(40).toStdString();
}

} // namespace
} // namespace qx::test
