// The rule health tables of data.sdb and the verdicts drawn from the last ten
// articles, on a real article list file.

#include "core/datamodule.h"
#include "core/planhealth.h"
#include "support/sandbox.h"
#include "text/clock.h"

#include <QSqlQuery>

namespace qx {
namespace {

class PlanHealthTables : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        SandboxedTest::SetUp();
        dm = std::make_unique<DataModule>(dir());
    }
    void TearDown() override
    {
        dm.reset();
        SandboxedTest::TearDown();
    }
    void article(int plan, ArticleOutcome outcome, bool empty)
    {
        ArticleCounts c;
        c.outcome = outcome;
        c.emptyBodyOrTitle = empty;
        ASSERT_TRUE(RecordArticle(dm->data(), plan, c));
    }
    std::unique_ptr<DataModule> dm;
};

TEST_F(PlanHealthTables, AnOlderArticleListGainsTheTablesWhenItOpens)
{
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        old.setDatabaseName(path(QStringLiteral("data.sdb")));
        ASSERT_TRUE(old.open());
        ASSERT_TRUE(DataModule::execScript(old, DataModule::articleSection(QString())));
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    ASSERT_TRUE(dm->openData());
    ListTurnCounts counts;
    counts.pagesFetched = 1;
    counts.links = 3;
    EXPECT_TRUE(RecordListTurn(dm->data(), 4, counts));
    EXPECT_EQ(ComputePlanHealth(dm->data(), 4, 7, Now()).state, HealthState::Healthy);
}

TEST_F(PlanHealthTables, TheLastTenArticlesDecide)
{
    ASSERT_TRUE(dm->openData());
    struct Case {
        const char* name;
        const char* outcomes; // p published, f failed, x filtered; upper case: empty body or title
        HealthState state;
        const char* hint;
    } cases[] = {
        {"nine failures are not yet ten", "fffffffff", HealthState::Healthy, ""},
        {"ten failures", "ffffffffff", HealthState::Unhealthy, "全部处理失败"},
        {"a filtered one among them", "fffffxffff", HealthState::Healthy, ""},
        {"only the last ten count", "pffffffffff", HealthState::Unhealthy, "全部处理失败"},
        {"ten empty, some published", "FFPFFFFXFF", HealthState::Unhealthy, "正文或标题全部为空"},
        {"one good among empty ones", "FFFFFFFFFp", HealthState::Healthy, ""},
    };
    int plan = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++plan;
        for (const char* o = c.outcomes; *o != 0; ++o) {
            const char lower = static_cast<char>(QChar::toLower(char16_t(*o)));
            const ArticleOutcome outcome = lower == 'p' ? ArticleOutcome::Published
                : lower == 'x'                          ? ArticleOutcome::Filtered
                                                        : ArticleOutcome::Failed;
            article(plan, outcome, lower != *o);
        }
        const PlanHealth h = ComputePlanHealth(dm->data(), plan, 7, Now());
        EXPECT_EQ(h.state, c.state);
        EXPECT_TRUE(h.hint.contains(QString::fromUtf8(c.hint))) << h.hint.toStdString();
    }
}

} // namespace
} // namespace qx
