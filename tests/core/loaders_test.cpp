/*
 * Tests the loaders that fill TRDataCj, TRDataKey, TRDataPost, TRDataPlan, TRDATABASE and
 * TRDataFile from database rows, and the chk functions that validate them. Each test inserts rows
 * through small helpers into rule_c, rule_key, rule_post and plan in the base database, or into
 * list in the data database, then runs a loader. The checks cover the values a loader derives:
 * emptied or trimmed URLs, code pages, option lists decoded from comma text, configs and logs JSON
 * with defaults on bad input, synonym lines drawn at random, error codes with their messages, and
 * how chkplan reports through a UI port or the Info pane.
 */
#include "core/datamodule.h"
#include "core/loaders.h"
#include "core/panes.h"
#include "core/postrule.h"
#include "core/schema.h"
#include "core/uiport.h"
#include "support/programfolder.h"
#include "support/sandbox.h"

#include <QFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace qx {
namespace {

// Opens a program folder in the sandbox for each test. The helpers return the id of the row they
// insert.
class LoadersTest : public test::SandboxedTest {
protected:
    void SetUp() override
    {
        test::SandboxedTest::SetUp();
        dm = test::OpenProgramFolder(dir());
    }

    int insert(const QSqlDatabase& db, const QString& table, const QVariantMap& cols)
    {
        return test::InsertRow(db, table, cols);
    }
    int cj(const QVariantMap& cols) { return insert(dm->base(), QStringLiteral("rule_c"), cols); }
    int key(const QVariantMap& cols) { return insert(dm->base(), QStringLiteral("rule_key"), cols); }
    int post(const QVariantMap& cols) { return insert(dm->base(), QStringLiteral("rule_post"), cols); }
    int plan(const QVariantMap& cols) { return insert(dm->base(), QStringLiteral("plan"), cols); }

    // A collection rule that passes its checks: one article page with items.
    QVariantMap goodCj() const
    {
        // A rule that passes chkcj: a list URL, a list title rule with fileid and title markers,
        // and one page holding two items. Each item has its own rule and option list. The first
        // item's option list sets isdown, zlgroup, the split code "|" and cutlen 120; the second
        // sets isglobal.
        return {{"name", "规则"}, {"Urllist", "http://127.0.0.1/list.html"},
            {"RLlisttitle", "<a href=\"<%fileid%>\"><%title%></a>"}, {"pagesname", "文章页"},
            {"pagesitem", "<@文章页@>正文\r\n作者<@/文章页@>"}, {"userparaname", "正文\r\n作者"},
            {"userpararule", "<@正文@><div><%content%></div><@/正文@><@作者@><b><%content%></b><@/作者@>"},
            {"userparaflag",
                "<@正文@>0,-1,0,清理,-1,jpg,0,-1,-1,-1,\"|\",0,120<@/正文@><@作者@>-1,0,0,,0,,0,0<@/"
                "作者@>"}};
    }

    std::unique_ptr<DataModule> dm;
};

// Each case inserts a rule_c row with only the listed columns, loads it, and hands the result to
// its check.
TEST_F(LoadersTest, CollectionRuleDerivedValues)
{
    struct Case {
        const char* name;
        QVariantMap cols;
        std::function<void(const TRDataCj&)> check;
    };
    const Case cases[] = {
        {"URL fields of only http:// in any case are empty",
            {{"Urllist", "  HTTP:// \r\n"}, {"Urlfile", "http://"}, {"URLpage", "Http://"},
                {"URLlogin", "HTTP://"}},
            [](const TRDataCj& r) {
                EXPECT_EQ(r.Urllist, QString());
                EXPECT_EQ(r.Urlfile, QString());
                EXPECT_EQ(r.URLpage, QString());
                EXPECT_EQ(r.URLlogin, QString());
            }},
        {"login URL is not trimmed", {{"URLlogin", " http:// "}},
            [](const TRDataCj& r) { EXPECT_EQ(r.URLlogin, QStringLiteral(" http:// ")); }},
        {"user code page that is not a number", {{"charset", 1}, {"usercodepage", "abc"}},
            [](const TRDataCj& r) { EXPECT_EQ(r.codepage, 0); }},
        {"user code page", {{"charset", 1}, {"usercodepage", "950"}},
            [](const TRDataCj& r) { EXPECT_EQ(r.codepage, 950); }},
        {"charset is the code page", {{"charset", 65001}, {"usercodepage", "950"}},
            [](const TRDataCj& r) { EXPECT_EQ(r.codepage, 65001); }},
        {"attribute lists joined with |, file signs escaped",
            {{"urlattr", " src\r\nhref "}, {"filedownsign", "data-src\r\nfile.url"}, {"getnum", -4}},
            [](const TRDataCj& r) {
                // Lines are trimmed and joined with |, the dot in filedownsign gets a backslash
                // before it, and a getnum of -4 is raised to 0.
                EXPECT_EQ(r.urlattr, QStringLiteral("src|href"));
                EXPECT_EQ(r.filedownsign, QStringLiteral("data-src|file\\.url"));
                EXPECT_EQ(r.getnum, 0);
            }},
        {"null everywhere", {{"name", QVariant()}, {"getnum", QVariant()}, {"configs", QVariant()}},
            [](const TRDataCj& r) {
                // NULL columns load as 0, false and empty text. syncookies is true only in the
                // case where configs is an object whose syncookies is the boolean true.
                EXPECT_EQ(r.getnum, 0);
                EXPECT_FALSE(r.syncookies);
                EXPECT_EQ(r.name, QString());
            }},
        {"syncookies from configs", {{"configs", "{\"syncookies\": true}"}},
            [](const TRDataCj& r) { EXPECT_TRUE(r.syncookies); }},
        {"configs of the wrong kind", {{"configs", "[true]"}},
            [](const TRDataCj& r) { EXPECT_FALSE(r.syncookies); }},
        {"syncookies not a boolean", {{"configs", "{\"syncookies\": \"yes\"}"}},
            [](const TRDataCj& r) { EXPECT_FALSE(r.syncookies); }},
        {"patterns untrimmed without istrimrule", {{"RLlist", "  <ul>\r\n"}},
            [](const TRDataCj& r) { EXPECT_EQ(r.RLlist, QStringLiteral("  <ul>\r\n")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRDataCj rule;
        loadcj(*dm, cj(c.cols), rule);
        ASSERT_TRUE(rule.have) << rule.errmsg.toStdString();
        c.check(rule);
    }

    // istrimrule is switched on only after the cases, which therefore all ran without trimming.
    // Once it is on, pattern fields lose their outer spaces, tabs and line breaks.
    BaseSettings().istrimrule = true;
    TRDataCj rule;
    loadcj(*dm, cj({{"RLlist", "  <ul>\r\n"}, {"RLpageurl", "\t<a>"}}), rule);
    EXPECT_EQ(rule.RLlist, QStringLiteral("<ul>"));
    EXPECT_EQ(rule.RLpageurl, QStringLiteral("<a>"));
}

// Each table holds one row, so 99, 0 and -1 fail because no row has that id, not because the table
// is empty. Each loader sets its own not-found message.
TEST_F(LoadersTest, IdsWithoutARowAreNotFound)
{
    cj({});
    key({});
    post({});
    plan({});
    for (const int id : {99, 0, -1}) {
        SCOPED_TRACE(id);
        TRDataCj c;
        loadcj(*dm, id, c);
        EXPECT_FALSE(c.have);
        EXPECT_EQ(c.errmsg, QStringLiteral("未找到该采集规则"));
        TRDataKey k;
        loadkey(*dm, id, k);
        EXPECT_EQ(k.errmsg, QStringLiteral("未找到该中间规则"));
        TRDataPost p;
        loadpost(*dm, id, p);
        EXPECT_EQ(p.errmsg, QStringLiteral("未找到该发布规则"));
        TRDataPlan pl;
        loadplan(*dm, id, pl);
        EXPECT_EQ(pl.errmsg, QStringLiteral("未找到该方案"));
    }
}

TEST_F(LoadersTest, ItemOptionLists)
{
    // Positions in the comma list, as the cases show: 0 isglobal, 1 isdown, 2 isurl, 3 zlgroup, 4
    // isfake, 5 extname, 6 issp, 7 istrim, 8 isnonull, 9 isdecode, 10 splitcode, 11 noreferer and
    // 12 cutlen.
    struct Case {
        const char* options;
        bool isglobal, isdown, isurl, isfake, issp, istrim, isnonull, isdecode, noreferer;
        const char* zlgroup;
        const char* extname;
        const char* splitcode;
        int cutlen;
    } cases[] = {
        {"-1,-1,-1", false, false, false, false, false, false, false, false, false, "", "", "", 0},
        {"-1,0,True,组", true, false, true, false, false, false, false, false, false, "组", "", "", 0},
        // Exactly 8 values: options 0-6 only; trim and not-null need more than 8.
        {"-1,-1,-1,g,-1,png,-1,-1", true, true, true, true, true, false, false, false, false, "g", "png", "",
            0},
        {"0,0,0,,0,,0,-1,-1", false, false, false, false, false, true, true, false, false, "", "", "", 0},
        {"0,0,0,,0,,0,0,0,-1,0", false, false, false, false, false, false, false, true, false, "", "", "", 0},
        {"0,0,0,,0,,0,0,0,0,-1", false, false, false, false, false, false, false, false, false, "", "", "",
            0},
        {"0,0,0,,0,,0,0,0,0,\"0\"", false, false, false, false, false, false, false, false, false, "", "", "",
            0},
        {"0,0,0,,0,,0,0,0,0,\"<br>\",true,15", false, false, false, false, false, false, false, false, true,
            "", "", "<br>", 15},
        {"0,0,0,,0,,0,0,0,0,,0,x", false, false, false, false, false, false, false, false, false, "", "", "",
            0},
        {"7,TRUE,false,,-2", true, true, false, true, false, false, false, false, false, "", "", "", 0},
    };
    // Three values set nothing, while four do. A flag is true for -1, for other non-zero numbers
    // such as 7 or -2, and for True in any case. A quoted split code keeps its text, but a quoted
    // "0" or an unquoted -1 gives empty text. A cutlen that is not a number gives 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        TRParaItem item;
        DecodeItemOptions(QString::fromUtf8(c.options), item);
        EXPECT_EQ(item.isglobal, c.isglobal);
        EXPECT_EQ(item.isdown, c.isdown);
        EXPECT_EQ(item.isurl, c.isurl);
        EXPECT_EQ(item.isfake, c.isfake);
        EXPECT_EQ(item.issp, c.issp);
        EXPECT_EQ(item.istrim, c.istrim);
        EXPECT_EQ(item.isnonull, c.isnonull);
        EXPECT_EQ(item.isdecode, c.isdecode);
        EXPECT_EQ(item.noreferer, c.noreferer);
        EXPECT_EQ(item.zlgroup, QString::fromUtf8(c.zlgroup));
        EXPECT_EQ(item.extname, QString::fromUtf8(c.extname));
        EXPECT_EQ(item.splitcode, QString::fromUtf8(c.splitcode));
        EXPECT_EQ(item.cutlen, c.cutlen);
    }
}

TEST_F(LoadersTest, ProcessingRuleSynonymTableReduction)
{
    QStringList table;
    for (int i = 0; i < 10; ++i)
        table << QStringLiteral("词%1=替%1").arg(i);
    const QString text = table.join(QStringLiteral("\r\n")) + QStringLiteral("  \r\n");

    // With usenum 0, 10 or 11, all ten lines are kept in order and the trailing blank line is
    // dropped. A wordsplit of " " loads as "=", while "|" later stays "|".
    for (int usenum : {0, 10, 11}) {
        SCOPED_TRACE(usenum);
        TRDataKey rule;
        loadkey(*dm, key({{"synword", text}, {"usenum", usenum}, {"wordsplit", " "}}), rule);
        ASSERT_TRUE(rule.have);
        EXPECT_EQ(rule.synword, table.join(QStringLiteral("\r\n")))
            << "all lines, in order, trailing blanks gone";
        EXPECT_EQ(rule.wordsplit, QStringLiteral("="));
    }

    // usenum 3 draws three different lines on each load. One given line is left out of a single
    // draw with chance 7 in 10, so it is missed by all 200 draws with chance 0.7 to the power 200,
    // far too small to fail the test.
    const int id = key({{"synword", text}, {"usenum", 3}, {"wordsplit", "|"}});
    QSet<QString> seen;
    for (int round = 0; round < 200; ++round) {
        TRDataKey rule;
        loadkey(*dm, id, rule);
        const QStringList picked = rule.synword.split(QStringLiteral("\r\n"));
        ASSERT_EQ(picked.size(), 3);
        EXPECT_EQ(QSet<QString>(picked.cbegin(), picked.cend()).size(), 3) << "drawn without replacement";
        for (const QString& line : picked) {
            EXPECT_TRUE(table.contains(line));
            seen.insert(line);
        }
        EXPECT_EQ(rule.wordsplit, QStringLiteral("|"));
    }
    EXPECT_EQ(seen.size(), 10) << "every line can be drawn";
}

TEST_F(LoadersTest, PublishingRuleDerivedValues)
{
    TRDataPost p;
    loadpost(*dm,
        post({{"Len_t_s", 5}, {"Len_t_l", -80}, {"Len_c_s", 0}, {"len_c_l", -5000}, {"URLchk", " http:// "},
            {"pcontent", " body "}, {"TransLang", "{\"slang\":\"zh-CN\",\"dlang\":\"en\"}"},
            {"TransParas", "title\r\nbody"}, {"FTPport", QVariant()}, {"ftpproxyport", QVariant()},
            {"codepage", 1}, {"usercodepage", "936"}, {"postreferer", "http://x/"}, {"ymupdir", 3}}),
        p);
    ASSERT_TRUE(p.have);
    EXPECT_EQ(p.Len_t_s, 5);
    // Negative length limits lose their sign: -80 loads as 80 and -5000 as 5000.
    EXPECT_EQ(p.Len_t_l, 80);
    EXPECT_EQ(p.Len_c_l, 5000);
    EXPECT_EQ(p.URLchk, QString());
    EXPECT_EQ(p.replyfield, QStringLiteral("body")) << "reply field defaults to the content parameter";
    // prlyno is "replyno" when the row does not set it.
    EXPECT_EQ(p.prlyno, QStringLiteral("replyno"));
    EXPECT_EQ(p.TransLang_s, QStringLiteral("zh-CN"));
    EXPECT_EQ(p.TransLang_d, QStringLiteral("en"));
    // The parameter lines are joined with commas and wrapped in them, so "title" and "body" become
    // ",title,body,".
    EXPECT_EQ(p.TransParas, QStringLiteral(",title,body,"));
    // NULL ports default to 21 for FTP and 80 for the FTP proxy.
    EXPECT_EQ(p.FTPport, 21);
    EXPECT_EQ(p.ftpproxyport, 80);
    // With code page 1, charsetcp keeps the 1 and codepage takes usercodepage, here 936.
    EXPECT_EQ(p.charsetcp, 1);
    EXPECT_EQ(p.codepage, 936);
    EXPECT_EQ(p.postreferer, QString()) << "only read for simulated posts";
    EXPECT_EQ(p.filesubpath, QStringLiteral("<[time=yyyy/mm/dd/]>"));

    // A length that is not a number loads as 0. A stored 1 is not kept: Len_t_l and len_c_l load
    // as 200 and 5000, and Len_c_s as 0. JSON that does not parse leaves both language fields
    // empty. With isloginpost -1, postreferer is read and trimmed, and a filesubpath in configs
    // wins over ymupdir.
    TRDataPost q;
    loadpost(*dm,
        post({{"Len_t_s", "ten"}, {"Len_t_l", 1}, {"Len_c_s", 1}, {"len_c_l", 1}, {"TransLang", "not json"},
            {"isloginpost", -1}, {"postreferer", " http://r/ "},
            {"configs", "{\"filesubpath\":\"up/<[time=yyyy]>/\",\"syncookies\":true}"}, {"ymupdir", 3}}),
        q);
    EXPECT_EQ(q.Len_t_s, 0);
    EXPECT_EQ(q.Len_t_l, 200);
    EXPECT_EQ(q.Len_c_s, 0);
    EXPECT_EQ(q.Len_c_l, 5000);
    EXPECT_EQ(q.TransLang_s, QString());
    EXPECT_EQ(q.TransLang_d, QString());
    EXPECT_EQ(q.postreferer, QStringLiteral("http://r/"));
    EXPECT_EQ(q.filesubpath, QStringLiteral("up/<[time=yyyy]>/"));
    EXPECT_TRUE(q.syncookies);
}

TEST_F(LoadersTest, PublishingRuleSecretNamesAndSanitiserSwitch)
{
    struct Case {
        const char* name;
        QVariant configs;
        QStringList secretparas;
        bool cleanhtml;
    };
    // cleanhtml stays on unless the key holds false, 0, "0" or "False"; empty text counts as on.
    // secretparas may be an array, with each name trimmed and empty ones dropped, or a text split
    // at commas, semicolons and line breaks.
    const Case cases[] = {
        {"no configs: sanitiser on", QVariant(), {}, true},
        {"not JSON: sanitiser on", QStringLiteral("oops"), {}, true},
        {"key missing: sanitiser on", QStringLiteral("{\"syncookies\":true}"), {}, true},
        {"empty text, as the editors seed keys", QStringLiteral("{\"cleanhtml\":\"\"}"), {}, true},
        {"false", QStringLiteral("{\"cleanhtml\":false}"), {}, false},
        {"zero text", QStringLiteral("{\"cleanhtml\":\"0\"}"), {}, false},
        {"False text", QStringLiteral("{\"cleanhtml\":\"False\"}"), {}, false},
        {"zero number", QStringLiteral("{\"cleanhtml\":0}"), {}, false},
        {"true", QStringLiteral("{\"cleanhtml\":true}"), {}, true},
        {"names as an array", QStringLiteral("{\"secretparas\":[\" sitecode \",\"\",\"sig\"]}"),
            {QStringLiteral("sitecode"), QStringLiteral("sig")}, true},
        {"names as a text", QStringLiteral("{\"secretparas\":\"sitecode, sig;\\r\\nhash\"}"),
            {QStringLiteral("sitecode"), QStringLiteral("sig"), QStringLiteral("hash")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRDataPost p;
        loadpost(*dm, post({{"configs", c.configs}}), p);
        ASSERT_TRUE(p.have);
        EXPECT_EQ(p.secretparas, c.secretparas);
        EXPECT_EQ(p.cleanhtml, c.cleanhtml);
    }
}

TEST_F(LoadersTest, PublishingRuleFtpTlsIsOnOnlyWhenSaidSo)
{
    const struct {
        const char* name;
        QVariant configs;
        bool ftptls;
    } cases[] = {
        {"no configs", QVariant(), false},
        {"key missing", QStringLiteral("{\"cleanhtml\":true}"), false},
        {"empty text", QStringLiteral("{\"ftptls\":\"\"}"), false},
        {"false", QStringLiteral("{\"ftptls\":false}"), false},
        {"zero", QStringLiteral("{\"ftptls\":0}"), false},
        {"true", QStringLiteral("{\"ftptls\":true}"), true},
        {"True text", QStringLiteral("{\"ftptls\":\"True\"}"), true},
        {"one", QStringLiteral("{\"ftptls\":1}"), true},
    };
    // Unlike cleanhtml, ftptls is off unless the key holds true, the text "True" or 1; empty text,
    // false and 0 keep it off.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRDataPost p;
        loadpost(*dm, post({{"configs", c.configs}}), p);
        ASSERT_TRUE(p.have);
        EXPECT_EQ(p.ftptls, c.ftptls);
        // The editor shows what the upload will do.
        EXPECT_EQ(ReadPostConfigs(c.configs.toString(), 0).ftptls, c.ftptls);
    }
}

TEST_F(LoadersTest, PlanArticleTimeBudget)
{
    const struct {
        const char* name;
        QVariant configs;
        int seconds;
    } cases[] = {
        {"no configs: ten minutes", QVariant(), 600},
        {"key missing", QStringLiteral("{\"nosaveclist\":true}"), 600},
        {"set", QStringLiteral("{\"articletimeout\":45}"), 45},
        {"as text", QStringLiteral("{\"articletimeout\":\"90\"}"), 90},
        {"none", QStringLiteral("{\"articletimeout\":0}"), 0},
        {"negative: the default", QStringLiteral("{\"articletimeout\":-5}"), 600},
    };
    // articletimeout is 600 seconds when configs is missing or the key is absent. A number given
    // as text is read, 0 is kept, and a negative value falls back to 600.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TRDataPlan pl;
        loadplan(*dm, plan({{"configs", c.configs}}), pl);
        ASSERT_TRUE(pl.have);
        EXPECT_EQ(pl.articletimeout, c.seconds);
    }
}

TEST_F(LoadersTest, PlanDefaultsLogsAndSubdirectories)
{
    // Empty logs leaves logging off, with the program folder's log folder, maxsize 100 and cycle
    // 2. Configs that are not JSON are ignored, and ymdir 2 chooses the default filesubpath. NULL
    // plandelay, chkmode and samefile load as 30, 0 and 1, and the name is trimmed.
    TRDataPlan a;
    loadplan(*dm,
        plan({{"name", " 方案 "}, {"logs", ""}, {"ymdir", 2}, {"configs", "oops"}, {"plandelay", QVariant()},
            {"chkmode", QVariant()}, {"samefile", QVariant()}, {"autotime", QVariant()}}),
        a);
    ASSERT_TRUE(a.have);
    EXPECT_EQ(a.name, QStringLiteral("方案"));
    EXPECT_FALSE(a.log_use);
    EXPECT_EQ(a.log_path, dir() + QStringLiteral("log"));
    EXPECT_EQ(a.log_maxsize, 100);
    EXPECT_EQ(a.log_cycle, 2);
    EXPECT_EQ(a.filesubpath, QStringLiteral("<[time=yyyymm\\dd\\]>"));
    EXPECT_EQ(a.plandelay, 30);
    EXPECT_EQ(a.chkmode, 0);
    EXPECT_EQ(a.samefile, 1);
    EXPECT_EQ(a.autotime, QString());

    TRDataPlan b;
    // Numbers written as text, such as type "1" and maxsize "500", are read. An empty path falls
    // back to the program folder's log folder. autotime keeps the trimmed text between its
    // markers.
    loadplan(*dm,
        plan({{"logs",
                  "{\"use\":true,\"type\":\"1\",\"path\":\"\",\"maxsize\":\"500\",\"cycle\":3,"
                  "\"data_info\":true,\"data_post\":false,\"data_result\":true,\"currfile\":\"a.log\"}"},
            {"configs", "{\"filesubpath\":\"<[time=yyyy]>\\\\\",\"nosaveclist\":true}"}, {"ymdir", 2},
            {"autotime", "<@autotime@> 08:00;18:00;,2,3,4,5,6, <@/autotime@>"}}),
        b);
    EXPECT_TRUE(b.log_use);
    EXPECT_EQ(b.log_type, 1);
    EXPECT_EQ(b.log_path, dir() + QStringLiteral("log"));
    EXPECT_EQ(b.log_maxsize, 500);
    EXPECT_EQ(b.log_cycle, 3);
    EXPECT_TRUE(b.log_datainfo);
    EXPECT_FALSE(b.log_datapost);
    EXPECT_TRUE(b.log_dataresult);
    EXPECT_EQ(b.log_currfile, QStringLiteral("a.log"));
    EXPECT_EQ(b.filesubpath, QStringLiteral("<[time=yyyy]>\\"));
    EXPECT_TRUE(b.nosaveclist);
    EXPECT_EQ(b.autotime, QStringLiteral("08:00;18:00;,2,3,4,5,6,"));

    // Wrong types and a huge document fall back to the defaults.
    const QString huge
        = QStringLiteral("{\"use\":[") + QString(2000000, QLatin1Char('1')) + QStringLiteral("]}");
    for (const QString& logs : {QStringLiteral("{\"use\":\"yes\",\"maxsize\":[1],\"cycle\":{}}"), huge,
             QStringLiteral("[1,2]"), QStringLiteral("{\"maxsize\": 1e300}")}) {
        TRDataPlan c;
        loadplan(*dm, plan({{"logs", logs}}), c);
        ASSERT_TRUE(c.have);
        EXPECT_FALSE(c.log_use);
        EXPECT_EQ(c.log_maxsize, 100);
        EXPECT_EQ(c.log_cycle, 2);
    }
}

TEST_F(LoadersTest, BaseSettings)
{
    QSqlQuery q(dm->base());
    ASSERT_TRUE(
        q.exec(QStringLiteral("update base set trymax=NULL, transrule='', readtimeout=NULL, lockpwd=' '")));
    plan({{"istime", 1}});
    plan({{"istime", 0}});
    plan({{"istime", "True"}});
    TRDATABASE base;
    loadbase(*dm, base);
    ASSERT_TRUE(base.have);
    // A NULL trymax loads as 2, and later a stored 3 loads as 4. A NULL readtimeout loads as 60,
    // and an empty transrule takes the default.
    EXPECT_EQ(base.trymax, 2);
    EXPECT_EQ(base.readtimeout, 60);
    EXPECT_EQ(base.transrule, TRDATABASE::defaultTransrule());
    // The three plans get ids 1, 2 and 3. Those stored with istime 1 and "True" make ",1,3,"; the
    // plan with istime 0 is left out.
    EXPECT_EQ(base.autoplan, QStringLiteral(","));
    EXPECT_EQ(base.allautoplan, QStringLiteral(",1,3,"));
    TRdataconfig config;
    initconfig(*dm, base, config);
    EXPECT_FALSE(config.islock) << "a blank password is no lock";
    EXPECT_EQ(config.inipathname, dir() + QStringLiteral("Quorvix.ini"));

    ASSERT_TRUE(q.exec(QStringLiteral("update base set trymax=3, lockpwd='x'")));
    loadbase(*dm, base);
    // A password of "x" locks, where a single space did not.
    EXPECT_EQ(base.trymax, 4);
    initconfig(*dm, base, config);
    EXPECT_TRUE(config.islock);

    // With no base row, loadbase reports have as false.
    ASSERT_TRUE(q.exec(QStringLiteral("delete from base")));
    loadbase(*dm, base);
    EXPECT_FALSE(base.have);
}

// chkcj codes seen here: 0 passes, 1 means no rule was loaded, 2 no list URL, 3 no list rule, 4 no
// pages, and 5 a page with no items or no next-level rule. The message for code 5 gives the page's
// layer counted from 1.
TEST_F(LoadersTest, ChecksAndTheirMessages)
{
    struct Case {
        const char* name;
        QVariantMap cj;
        int code;
        const char* message;
    };
    QVariantMap twoPages = goodCj();
    twoPages["pagesname"] = "列表页\r\n文章页";
    twoPages["pagesrule"] = "<@列表页@><a href=\"<%fileid%>\"><@/列表页@>\r\n<@文章页@><a class=\"more\" "
                            "href=\"<%fileid%>\"><@/文章页@>";
    QVariantMap noItems = twoPages;
    noItems["pagesitem"] = "";
    // Empty Urllist together with broken pages still gives 5, so the page check comes before the
    // list URL check.
    QVariantMap brokenNoUrl = noItems;
    brokenNoUrl["Urllist"] = "";
    // The list page's next-level address has no fileid marker, so page 1 is reported as having
    // neither items nor a next-level rule.
    QVariantMap badUrl = twoPages;
    badUrl["pagesurl"] = "<@列表页@>http://x/a.html<@/列表页@>";
    QVariantMap noList = goodCj();
    noList["Urllist"] = " http:// ";
    QVariantMap noRule = goodCj();
    noRule["RLlisttitle"] = "";
    QVariantMap noPages = goodCj();
    noPages["pagesname"] = "";
    // Both pages hold items but no pagesrule leads from the first page on, so layer 1 lacks a
    // next-level rule.
    QVariantMap middleNoNext = goodCj();
    middleNoNext["pagesname"] = "文章页\r\n下一页";
    middleNoNext["pagesitem"] = "<@文章页@>正文<@/文章页@><@下一页@>作者<@/下一页@>";
    QVariantMap nothing = goodCj();
    nothing["pagesitem"] = "";
    const Case cases[] = {
        {"good", goodCj(), 0, ""},
        {"two pages, first only leads on", twoPages, 0, ""},
        {"two pages, no items at the end", noItems, 5, "第2层采集页无下属数据项"},
        {"broken pages win over the list URL", brokenNoUrl, 5, "第2层采集页无下属数据项"},
        {"next-level address without fileid", badUrl, 5, "第1层采集页无下属数据项无下级页面规则"},
        {"no list URL", noList, 2, "采集规则（规则）的“列表网址”未填，请修改！"},
        {"no list rule", noRule, 3, "采集规则（规则）的“列表分析规则”未填，请修改！"},
        {"no pages", noPages, 4, "采集规则（规则）的采集页面未设置，请修改！"},
        {"middle page without next rule", middleNoNext, 5, "第1层采集页无下级页面规则"},
        {"a page with nothing", nothing, 5, "第1层采集页无下属数据项无下级页面规则"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRDataCj rule;
        loadcj(*dm, cj(c.cj), rule);
        // The second argument appears only in the message for a missing rule. The other messages
        // name the rule itself.
        EXPECT_EQ(chkcj(rule, QStringLiteral("P")), c.code);
        if (c.code > 0) {
            EXPECT_EQ(rule.errmsg, QString::fromUtf8(c.message));
        }
    }
    // A rule that was never loaded has have false and returns 1.
    TRDataCj missing;
    EXPECT_EQ(chkcj(missing, QStringLiteral("方案甲")), 1);
    EXPECT_EQ(missing.errmsg, QStringLiteral("未找到方案 方案甲 所选择的采集规则！"));

    TRDataKey k;
    EXPECT_EQ(chkkey(k, QStringLiteral("甲")), 1);
    EXPECT_EQ(k.errmsg, QStringLiteral("未找到方案 甲 所选择的中间规则！"));

    // chkpost gives 2 when URLpost is only the prefix, 3 without ptitle, and 4 when isreply is -1
    // without a reply URL.
    struct PostCase {
        QVariantMap cols;
        int code;
        const char* message;
    } posts[] = {
        {{{"name", "发"}, {"URLpost", "http://t/p"}, {"ptitle", "title"}}, 0, ""},
        {{{"name", "发"}, {"URLpost", "http://"}, {"ptitle", "title"}}, 2,
            "发布规则（发）的“发布网址”未设置，请修改！"},
        {{{"name", "发"}, {"URLpost", "http://t/p"}}, 3, "发布规则（发）的“标题参数名”未设置，请修改！"},
        {{{"name", "发"}, {"URLpost", "http://t/p"}, {"ptitle", "t"}, {"isreply", -1}}, 4,
            "发布规则（发）的“回复网址”未设置，请修改！"},
    };
    for (const PostCase& c : posts) {
        SCOPED_TRACE(c.message);
        TRDataPost p;
        loadpost(*dm, post(c.cols), p);
        EXPECT_EQ(chkpost(p, QStringLiteral("x")), c.code);
        if (c.code > 0) {
            EXPECT_EQ(p.errmsg, QString::fromUtf8(c.message));
        }
    }
    TRDataPost p;
    EXPECT_EQ(chkpost(p, QStringLiteral("乙")), 1);
    EXPECT_EQ(p.errmsg, QStringLiteral("未找到方案 乙 所选择的发布规则！"));

    // A missing middle rule and a missing publishing rule both give 3; only the message tells them
    // apart.
    struct PlanCase {
        QVariantMap cols;
        int code;
        const char* message;
    } plans[] = {
        {{{"name", "甲"}, {"rulecj", 1}, {"rulemg", 1}, {"rulepost", 1}}, 0, ""},
        {{{"name", "甲"}, {"rulemg", 1}, {"rulepost", 1}}, 2, "方案（甲）的“采集规则”未设置，请修改！"},
        {{{"name", "甲"}, {"rulecj", 1}, {"rulepost", 1}}, 3, "方案（甲）的“中间规则”未设置，请修改！"},
        {{{"name", "甲"}, {"rulecj", 1}, {"rulemg", 1}}, 3, "方案（甲）的“发布规则”未设置，请修改！"},
    };
    for (const PlanCase& c : plans) {
        SCOPED_TRACE(c.message);
        TRDataPlan pl;
        loadplan(*dm, plan(c.cols), pl);
        EXPECT_EQ(chkplandata(pl), c.code);
        if (c.code > 0) {
            EXPECT_EQ(pl.errmsg, QString::fromUtf8(c.message));
        }
    }
    // Plan 999 has no row, so the message shows an empty name between the brackets.
    TRDataPlan none;
    loadplan(*dm, 999, none);
    EXPECT_EQ(chkplandata(none), 1);
    EXPECT_EQ(none.errmsg, QStringLiteral("未找到选中的方案（）！"));
}

// Collects every message shown, answers no to every question, and ignores status and progress.
class RecordingPort final : public UiPort {
public:
    void showMessage(const QString& text) override { messages << text; }
    bool ask(const QString&) override { return false; }
    void setStatus(int, const QString&) override { }
    void setProgress(qint64, qint64) override { }
    QStringList messages;
};

TEST_F(LoadersTest, ChkplanReportsTheFirstFailureByMode)
{
    const int c = cj(goodCj());
    const int k = key({});
    const int good = post({{"URLpost", "http://t/p"}, {"ptitle", "title"}});
    const int bad = post({{"name", "发"}, {"ptitle", "title"}});
    const int runnable = plan({{"name", "好"}, {"rulecj", c}, {"rulemg", k}, {"rulepost", good}});
    const int broken = plan({{"name", "坏"}, {"rulecj", c}, {"rulemg", k}, {"rulepost", bad}});

    RecordingPort port;
    // SetUi returns the port it replaces, which is put back at the end of the test.
    UiPort* previous = SetUi(&port);
    EXPECT_TRUE(chkplan(*dm, runnable, 0));
    EXPECT_FALSE(chkplan(*dm, broken, 0));
    EXPECT_EQ(port.messages, QStringList{QStringLiteral("发布规则（发）的“发布网址”未设置，请修改！")});

    // The panes are cleared so that back() is the line this chkplan call writes.
    Panes().clear(PaneGroup::All);
    EXPECT_FALSE(chkplan(*dm, broken, 1));
    EXPECT_EQ(port.messages.size(), 1) << "mode 1 writes to the work record instead";
    EXPECT_EQ(Panes().lines(Pane::Info).back().text,
        QStringLiteral("警告：发布规则（发）的“发布网址”未设置，请修改！"));
    EXPECT_EQ(Panes().lines(Pane::Info).back().color, PaneColor::Purple);
    SetUi(previous);
}

TEST_F(LoadersTest, ArticleWithItemsAndPublishingParameters)
{
    // Two pages, where the list page's rule leads to the article page, and spfrompage names the
    // article page.
    QVariantMap rule = goodCj();
    rule["pagesname"] = "列表页\r\n文章页";
    rule["pagesrule"] = "<@列表页@><a href=\"<%fileid%>\"><@/列表页@>";
    rule["spfrompage"] = "文章页";
    const int c = cj(rule);
    const int k = key({});
    const int p = post({{"URLpost", "http://t/p"}, {"ptitle", "title"}, {"pcontent", "body"}, {"psurl", ""},
        {"paralistvalue", "<@author@><[作者]><@/author@><@ @>x<@/ @><@body@><@/body@>"}});
    const int pl = plan({{"name", "方案"}, {"rulecj", c}, {"rulemg", k}, {"rulepost", p}});
    // The links carry spaces around them, and posttime is NULL. loadfile must trim the links,
    // still give a valid posttime, and keep errflag 3.
    const int article = insert(dm->data(), QStringLiteral("list"),
        {{"planid", pl}, {"cid", c}, {"listlink", " http://s/list.html "}, {"title", "标题一"},
            {"link", "http://s/a.html "}, {"paras", QVariant()}, {"posttime", QVariant()}, {"errflag", 3}});

    TRDataPlan plan;
    TRDataFile file;
    loadfile(*dm, article, plan, file);
    ASSERT_TRUE(file.have) << file.errmsg.toStdString();
    EXPECT_EQ(plan.name, QStringLiteral("方案"));
    EXPECT_EQ(file.listlink, QStringLiteral("http://s/list.html"));
    EXPECT_EQ(file.link, QStringLiteral("http://s/a.html"));
    EXPECT_EQ(file.listtitle, QStringLiteral("标题一"));
    EXPECT_EQ(StoredCode(file.errflag), 3);
    EXPECT_TRUE(file.posttime.isValid());
    // Htmls has three entries, and the first link is the list link.
    EXPECT_EQ(file.subpageindex, 2);
    ASSERT_EQ(file.Htmls.size(), 3);
    EXPECT_EQ(file.HtmlsLink[0], QStringLiteral("http://s/list.html"));

    QStringList names;
    for (const TRParaItem& item : file.userparas)
        names << item.title;
    // The rule's two items come first, followed by three items loadfile adds. The third item sits
    // on no page, so its pageindex is 0.
    EXPECT_EQ(names, (QStringList{"正文", "作者", "标题", "缩略图", "文章网址"}));
    const TRParaItem& body = file.userparas[0];
    // The item's rule is the text between its markers. pageindex 2 is the article page, second in
    // pagesname.
    EXPECT_EQ(body.rule, QStringLiteral("<div><%content%></div>"));
    EXPECT_EQ(body.pageindex, 2);
    EXPECT_TRUE(body.isdown);
    EXPECT_EQ(body.zlgroup, QStringLiteral("清理"));
    EXPECT_EQ(body.splitcode, QStringLiteral("|"));
    EXPECT_EQ(body.cutlen, 120);
    EXPECT_TRUE(file.userparas[1].isglobal);
    EXPECT_EQ(file.userparas[2].pageindex, 0) << "an item on no page";

    QStringList params;
    for (const TRpostpara& para : file.postparas)
        params << para.name + QLatin1Char('=') + para.rule;
    // The entry with a blank name is dropped. body's empty value becomes the marker of its content
    // item, and ptitle adds title.
    EXPECT_EQ(params, (QStringList{"author=<[作者]>", "body=<[正文]>", "title=<[标题]>"}));

    TRDataFile gone;
    for (const int id : {12345, 0}) {
        loadfile(*dm, id, plan, gone);
        EXPECT_FALSE(gone.have);
        EXPECT_EQ(gone.errmsg, QStringLiteral("未找到该文章"));
    }

    // The row's plan does not exist, so loadfile fails with the plan not-found message and an
    // empty name.
    const int orphan = insert(dm->data(), QStringLiteral("list"), {{"planid", 777}});
    loadfile(*dm, orphan, plan, gone);
    EXPECT_FALSE(gone.have);
    EXPECT_EQ(gone.errmsg, QStringLiteral("未找到选中的方案（）！"));
}

} // namespace
} // namespace qx
