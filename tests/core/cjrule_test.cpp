/*
 * Tests the text helpers behind the collection-rule editor, all run on literal strings with no
 * database. They cover the named blocks `<@name@>…<@/name@>` stored in rule columns, the
 * comma-separated item options read back by the loaders' decoder, and tidy-group links held inside
 * those options. They also cover tidy bodies split by `<%~%>` and `<%=%>`, field and
 * page-structure checks that return a message text (empty when valid), and a JSON config edit.
 * Expected values are exact strings, so any change to separators or field order shows up here.
 */
#include "core/cjrule.h"

#include "core/loaders.h"
#include "tags/rulepatterns.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(CjRuleText, BlocksAreReplacedUnderOldAndNewName)
{
    const QString column = QStringLiteral("<@甲@>1<@/甲@>\r\n<@乙@>2<@/乙@>\r\n<@丙@>3<@/丙@>");
    // Renaming 乙 to 丙 drops both old blocks and appends the new one.
    const QString renamed
        = ReplaceNamedBlock(column, QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("x"));
    // Replacing drops the blocks under both the old and the new name, then appends the new block
    // after a `\r\n`. Here the old "丙" block is gone and the new one sits at the end.
    EXPECT_EQ(renamed, QStringLiteral("<@甲@>1<@/甲@>\r\n<@丙@>x<@/丙@>"));
    EXPECT_EQ(ReadNamedBlock(QStringLiteral("丙"), renamed), QStringLiteral("x"));
    // Removing the first block also removes the line break that followed it.
    EXPECT_EQ(RemoveNamedBlock(renamed, QStringLiteral("甲")), QStringLiteral("<@丙@>x<@/丙@>"));
    // A name that merely contains another is not touched.
    EXPECT_EQ(RemoveNamedBlock(QStringLiteral("<@甲乙@>1<@/甲乙@>"), QStringLiteral("甲")),
        QStringLiteral("<@甲乙@>1<@/甲乙@>"));
    // On an empty column, the new block is appended with no leading separator.
    EXPECT_EQ(ReplaceNamedBlock(QString(), QStringLiteral("a"), QStringLiteral("a"), QString()),
        QStringLiteral("<@a@><@/a@>"));
}

TEST(CjRuleText, ItemOptionsRoundTripThroughTheLoadersDecoder)
{
    TRParaItem in;
    in.isglobal = true;
    in.isurl = true;
    in.zlgroup = QStringLiteral("清理");
    in.extname = QStringLiteral(" jpg ");
    in.istrim = true;
    in.isnonull = true;
    in.splitcode = QStringLiteral("|");
    in.noreferer = true;
    in.cutlen = 120;
    const QString encoded = EncodeItemOptions(in);
    // True fields are written as -1 and false ones as 0. The fourth field (index 3) is the tidy
    // group and the last is `cutlen`; the split code is wrapped in double quotes. `extname` is
    // written trimmed, so " jpg " becomes "jpg".
    EXPECT_EQ(encoded, QStringLiteral("-1,0,-1,清理,0,jpg,0,-1,-1,0,\"|\",-1,120"));
    TRParaItem out;
    DecodeItemOptions(encoded, out);
    EXPECT_TRUE(out.isglobal && out.isurl && out.istrim && out.isnonull && out.noreferer);
    EXPECT_FALSE(out.isdown || out.isfake || out.issp || out.isdecode);
    EXPECT_EQ(out.zlgroup, QStringLiteral("清理"));
    EXPECT_EQ(out.extname, QStringLiteral("jpg"));
    EXPECT_EQ(out.splitcode, QStringLiteral("|"));
    EXPECT_EQ(out.cutlen, 120);
    // No group is written as one blank, which the stages read as no group.
    EXPECT_EQ(EncodeItemOptions(TRParaItem{}).section(QLatin1Char(','), 3, 3), QStringLiteral(" "));
}

TEST(CjRuleText, TidyGroupLinksFollowARenameAndCommasAreRefused)
{
    const QString flags = QStringLiteral("<@正文@>0,-1,0,清理,-1,,0,-1,-1,-1,\"\",0,0<@/正文@>\r\n"
                                         "<@标题@>0,0,0,其他,0,,0,0,0,0,\"\",0,0<@/标题@>\r\n"
                                         "<@作者@>-1,0,0,清理,0,,0,0,0,0,\"|\",0,9<@/作者@>");
    const QStringList items = {QStringLiteral("标题"), QStringLiteral("正文"), QStringLiteral("作者")};
    QStringList moved;
    // Only items whose group is exactly "清理" are relinked. `moved` lists them in the order of
    // `items`, so "标题", whose group is "其他", is skipped. Every other option field in a relinked
    // item is kept.
    const QString renamed
        = RelinkTidyGroup(flags, items, QStringLiteral("清理"), QStringLiteral("清洗"), &moved);
    EXPECT_EQ(moved, (QStringList{QStringLiteral("正文"), QStringLiteral("作者")}));
    auto options = [](const QString& column, const char* item) {
        TRParaItem out;
        DecodeItemOptions(ReadNamedBlock(QString::fromUtf8(item), column), out);
        return out;
    };
    EXPECT_EQ(options(renamed, "正文").zlgroup, QStringLiteral("清洗"));
    EXPECT_TRUE(options(renamed, "正文").isdown);
    EXPECT_EQ(options(renamed, "作者").zlgroup, QStringLiteral("清洗"));
    EXPECT_EQ(options(renamed, "作者").splitcode, QStringLiteral("|"));
    EXPECT_EQ(options(renamed, "作者").cutlen, 9);
    EXPECT_EQ(options(renamed, "标题").zlgroup, QStringLiteral("其他"));
    // An empty new name unlinks the items and leaves a blank group. The moved list is optional and
    // is not passed here.
    const QString unlinked = RelinkTidyGroup(renamed, items, QStringLiteral("清洗"), QString());
    EXPECT_EQ(options(unlinked, "正文").zlgroup.trimmed(), QString());
    EXPECT_EQ(options(unlinked, "标题").zlgroup, QStringLiteral("其他"));

    EXPECT_TRUE(CheckSplitcode(QStringLiteral("|")).isEmpty());
    // A comma is refused because the options are comma-separated. Tidy group names also refuse
    // block markers, but spaces and angle brackets such as `<a>` are allowed.
    EXPECT_FALSE(CheckSplitcode(QStringLiteral("a,b")).isEmpty());
    for (const char* bad : {"a,b", "<@a", "a@>", "<@a@>"})
        EXPECT_FALSE(CheckTidyGroupName(QString::fromUtf8(bad)).isEmpty()) << bad;
    EXPECT_TRUE(CheckTidyGroupName(QStringLiteral("清理 <a>")).isEmpty());
}

TEST(CjRuleText, TidyBodiesKeepOrderDropRepeatsAndSurviveExchange)
{
    const QList<TidyPair> pairs = {{QStringLiteral("<a<%var%>>"), QString()},
        {QStringLiteral("x\r\ny"), QStringLiteral("z")}, {QStringLiteral("<a<%var%>>"), QString()}};
    const QString body = BuildTidyBody(pairs);
    // Each pair becomes `<%~%>find<%=%>replace`, and one final `<%~%>` closes the body. The third
    // pair repeats the first find and is dropped.
    EXPECT_EQ(body, QStringLiteral("<%~%><a<%var%>><%=%><%~%>x\r\ny<%=%>z<%~%>"));
    EXPECT_EQ(ParseTidyBody(body), pairs.mid(0, 2));
    // A segment without `<%=%>` is skipped. The split happens at the first `<%=%>`, so later ones
    // stay in the replacement.
    EXPECT_EQ(ParseTidyBody(QStringLiteral("<%~%>no pair<%~%>a<%=%>b<%=%>c<%~%>")),
        (QList<TidyPair>{{QStringLiteral("a"), QStringLiteral("b<%=%>c")}}));
    const QString text = TidyBodyToText(body);
    // Converting to text adds `\r\n` after each `<%~%>` and before each following one. Converting
    // back must strip exactly these, because the find "x\r\ny" keeps its own line break through
    // the round trip.
    EXPECT_EQ(text, QStringLiteral("<%~%>\r\n<a<%var%>><%=%>\r\n<%~%>\r\nx\r\ny<%=%>z\r\n<%~%>"));
    EXPECT_EQ(ParseTidyBody(TidyTextToBody(text)), pairs.mid(0, 2));
}

TEST(CjRuleText, PresetsAddTheirFindTexts)
{
    EXPECT_EQ(TidyPresetRows(QStringLiteral("默认整理规则")).size(), 16);
    EXPECT_EQ(TidyPresetRows(QStringLiteral("过滤表格标记")),
        (QStringList{QStringLiteral("<t<%var%>>"), QStringLiteral("</t<%var%>>")}));
    EXPECT_EQ(TidyPresetRows(QStringLiteral("过滤事件脚本")),
        QStringList{QStringLiteral(" on<%var%>=\"<%var%>\"")});
    // Every listed preset name must give at least one row.
    for (const QString& name : TidyPresetNames())
        EXPECT_FALSE(TidyPresetRows(name).isEmpty()) << qPrintable(name);
}

TEST(CjRuleText, FieldChecks)
{
    struct Case {
        const char* what;
        QString (*check)(const QString&, QString&);
        QString text;
        QString message;
        QString tidied;
    };
    const auto downsign = [](const QString& t, QString& o) { return CheckFiledownsign(t, true, o); };
    // Each check returns its message and writes the tidied text to `out`. Tidying trims each line
    // and drops blank ones. On failure `out` still holds the tidied text, or stays empty when
    // nothing remains.
    const Case cases[] = {
        {"attributes tidied", CheckUrlattr, QStringLiteral(" href \r\n\r\nsrc"), QString(),
            QStringLiteral("href\r\nsrc")},
        {"no attribute", CheckUrlattr, QStringLiteral(" \r\n"),
            QStringLiteral("HTMl网址标记属性名需要至少一个"), {}},
        {"attribute with dash", CheckUrlattr, QStringLiteral("data-src"),
            QStringLiteral("属性名只能由英文字母、数字和下划线组成"), QStringLiteral("data-src")},
        {"extensions tidied", CheckFiletype, QStringLiteral("jpg\r\n gif \r\n"), QString(),
            QStringLiteral("jpg\r\ngif")},
        {"extension with dot", CheckFiletype, QStringLiteral(".jpg"), FiletypeCharsText(),
            QStringLiteral(".jpg")},
        {"extension with backtick", CheckFiletype, QStringLiteral("jp`g"), FiletypeCharsText(),
            QStringLiteral("jp`g")},
        {"file attribute needed", downsign, QString(),
            QStringLiteral("启用下载时，HTMl文件标记属性名需要至少一个"), {}},
        {"file attribute with blank", downsign, QStringLiteral("data src"),
            QStringLiteral("属性名不能有空格"), QStringLiteral("data src")},
        {"file attribute with ideographic blank", downsign, QStringLiteral("data\u3000src"),
            QStringLiteral("属性名不能有空格"), QStringLiteral("data\u3000src")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString out;
        EXPECT_EQ(c.check(c.text, out), c.message);
        EXPECT_EQ(out, c.tidied);
    }
    QString out;
    // With downloading disabled, an empty file attribute is accepted.
    EXPECT_EQ(CheckFiledownsign(QString(), false, out), QString());
    EXPECT_TRUE(FiletypeCharsText().contains(QStringLiteral("= [ ]  @ % . ' `")));
    EXPECT_EQ(FirstLineOnly(QStringLiteral("  a b \r\nsecond")), QStringLiteral("a b"));
    EXPECT_TRUE(HasForbiddenNameChar(QStringLiteral("a'b")));
    EXPECT_FALSE(HasForbiddenNameChar(QStringLiteral("作者(1)")));
    EXPECT_TRUE(HasForbiddenExtChar(QStringLiteral("jp.g")));
    EXPECT_FALSE(HasForbiddenExtChar(QStringLiteral("jpg")));
    // The first free number is used, not the next after the highest: 1 and 3 are taken, so 2 is
    // returned.
    EXPECT_EQ(
        FirstFreeNumbered(QStringLiteral("新页面"), {QStringLiteral("新页面1"), QStringLiteral("新页面3")}),
        QStringLiteral("新页面2"));
}

TEST(CjRuleText, PageStructure)
{
    const QString next = QStringLiteral("<a href=\"<%fileid%>\">");
    struct Case {
        const char* what;
        QString names, items, rules, urls, message;
    };
    // Names list one level per line, and items, rules and urls hold one block per level. Every
    // level but the last needs a next-page rule, and the last level needs items. A single level
    // lacking both gets both messages joined, and an empty level list gives the exception message.
    const Case cases[] = {
        {"items and next, then items", QStringLiteral("一\r\n二"),
            QStringLiteral("<@一@>正文<@/一@><@二@>作者<@/二@>"),
            QStringLiteral("<@一@>") + next + QStringLiteral("<@/一@>"), QString(), QString()},
        {"first level without next rule", QStringLiteral("一\r\n二"),
            QStringLiteral("<@一@>正文<@/一@><@二@>作者<@/二@>"), QString(), QString(),
            QStringLiteral("第1层采集页无下级页面规则")},
        {"last level without items", QStringLiteral("一\r\n二"), QStringLiteral("<@一@>正文<@/一@>"),
            QStringLiteral("<@一@>") + next + QStringLiteral("<@/一@><@二@>") + next
                + QStringLiteral("<@/二@>"),
            QString(), QStringLiteral("第2层采集页无下属数据项")},
        {"template without fileid", QStringLiteral("一\r\n二"),
            QStringLiteral("<@一@>正文<@/一@><@二@>作者<@/二@>"),
            QStringLiteral("<@一@>") + next + QStringLiteral("<@/一@>"),
            QStringLiteral("<@一@>http://x/<@/一@>"), QStringLiteral("第1层采集页无下级页面规则")},
        {"neither", QStringLiteral("一"), QString(), QString(), QString(),
            QStringLiteral("第1层采集页无下属数据项无下级页面规则")},
        {"no page", QString(), QString(), QString(), QString(), QStringLiteral("检查采集页设置过程出现异常")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckPageStructure(c.names, c.items, c.rules, c.urls), c.message);
    }
}

TEST(CjRuleText, ConfigsKeepOtherKeys)
{
    // The `syncookies` key is added while existing keys are kept. Text that is not JSON, or is
    // empty, starts from an empty object.
    EXPECT_EQ(ConfigsWithSyncookies(QStringLiteral("{\"a\":1}"), true),
        QStringLiteral("{\"a\":1,\"syncookies\":true}"));
    EXPECT_EQ(
        ConfigsWithSyncookies(QStringLiteral("not json"), false), QStringLiteral("{\"syncookies\":false}"));
    EXPECT_EQ(ConfigsWithSyncookies(QString(), true), QStringLiteral("{\"syncookies\":true}"));
}

} // namespace
} // namespace qx
