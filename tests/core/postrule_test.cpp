#include "core/postrule.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(PostRuleText, ParameterBlocksKeepOrderAndValuesAsEntered)
{
    const QList<PostParam> params = {{QStringLiteral("typeid"), QStringLiteral(" 3 ")},
        {QStringLiteral("body"), QStringLiteral("<[正文]>\r\n第二行\r\n")},
        {QStringLiteral("tag"), QString()}};
    EXPECT_EQ(PostParamNames(params), QStringLiteral("typeid\r\nbody\r\ntag"));
    const QString blocks = PostParamValues(params);
    EXPECT_EQ(blocks,
        QStringLiteral(
            "<@typeid@> 3 <@/typeid@>\r\n<@body@><[正文]>\r\n第二行\r\n<@/body@>\r\n<@tag@><@/tag@>"));
    EXPECT_EQ(ParsePostParams(blocks), params);
    EXPECT_TRUE(ParsePostParams(QString()).isEmpty());
}

TEST(PostRuleText, GridRowsAreRefusedWithTheirRow)
{
    const PostFixedNames fixed{QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("user"),
        QStringLiteral("pass"), QStringLiteral("files"), QStringLiteral("src")};
    struct Case {
        QList<PostParam> rows;
        int row;
        int column;
        const char* message;
    };
    const Case cases[] = {
        {{{"a", "1"}, {"", "2"}}, 2, 0, "发布项参数名不能为空，请修改第2项"},
        {{{"user", "x"}}, 1, 0, "用户参数不能在此设置，请修改第1项"},
        {{{"a", "1"}, {"b", "2"}, {"pass", "x"}}, 3, 0, "密码参数不能在此设置，请修改第3项"},
        {{{"files", "x"}}, 1, 0, "文件列表参数不能在此设置，请修改第1项"},
        {{{"title", ""}}, 1, 1, "参数标题的取值不能为空，请修改第1项"},
        {{{"a", "1"}, {"body", ""}}, 2, 1, "参数正文的取值不能为空，请修改第2项"},
        {{{"src", ""}}, 1, 1, "参数文章网址的取值不能为空，请修改第1项"},
        {{{"title", "<[标题]>"}, {"other", ""}}, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const GridFault f = CheckPostParams(c.rows, fixed);
        EXPECT_EQ(f.row, c.row) << c.message;
        EXPECT_EQ(f.column, c.column) << c.message;
        EXPECT_EQ(f.message, QString::fromUtf8(c.message));
    }
    // Empty fixed names forbid nothing.
    EXPECT_EQ(CheckPostParams({{QStringLiteral("x"), QString()}}, PostFixedNames{}).row, 0);
}

TEST(PostRuleText, NameCharacters)
{
    for (const char* bad : {"a<b", "a>b", "a=b", "a/b", "a@b", "a%b", "a'b"})
        EXPECT_TRUE(HasForbiddenParamFieldChar(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(HasForbiddenParamFieldChar(QStringLiteral("post_title[]")));
    for (const char* bad : {"a%", "<a", "a>", "a=1", "a/b", "a\\b", "a'", "a,b"})
        EXPECT_TRUE(HasForbiddenGridNameChar(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(HasForbiddenGridNameChar(QStringLiteral("cat[]@x")));
}

TEST(PostRuleText, ConfigsKeepOtherKeysAndFallBackToTheOldSubfolderColumn)
{
    // A column without a JSON object takes the sub-folder from `ymupdir`.
    const char* const legacy[]
        = {"", "<[time=yyyy/mm/]>", "<[time=yyyymm/dd/]>", "<[time=yyyy/mm/dd/]>", "<[time=yyyy/mmdd/]>", ""};
    for (int y = 0; y < 6; ++y) {
        const PostConfigs c = ReadPostConfigs(QStringLiteral("not json"), y);
        EXPECT_EQ(c.filesubpath, QString::fromUtf8(legacy[y])) << y;
        EXPECT_TRUE(c.cleanhtml);
        EXPECT_FALSE(c.syncookies);
    }
    PostConfigs v;
    v.filesubpath = QStringLiteral("  <[time=yyyy/]>  ");
    v.syncookies = true;
    v.secretparas = {QStringLiteral("token"), QStringLiteral(" ")};
    v.cleanhtml = false;
    const QString written = WritePostConfigs(QStringLiteral("{\"other\":5,\"syncookies\":false}"), v);
    const QJsonObject o = QJsonDocument::fromJson(written.toUtf8()).object();
    EXPECT_EQ(o.value(QStringLiteral("other")).toInt(), 5);
    EXPECT_EQ(o.value(QStringLiteral("filesubpath")).toString(), QStringLiteral("<[time=yyyy/]>"));
    const PostConfigs back = ReadPostConfigs(written, 3);
    EXPECT_EQ(back.filesubpath, QStringLiteral("<[time=yyyy/]>"));
    EXPECT_TRUE(back.syncookies);
    EXPECT_EQ(back.secretparas, QStringList{QStringLiteral("token")});
    EXPECT_FALSE(back.cleanhtml);
    // A column that is no object starts from the two keys every rule had.
    const QJsonObject fresh
        = QJsonDocument::fromJson(WritePostConfigs(QStringLiteral("[1]"), PostConfigs{}).toUtf8()).object();
    EXPECT_EQ(fresh.keys(),
        (QStringList{QStringLiteral("cleanhtml"), QStringLiteral("filesubpath"),
            QStringLiteral("secretparas"), QStringLiteral("syncookies")}));
    EXPECT_TRUE(fresh.value(QStringLiteral("cleanhtml")).toBool());
}

TEST(PostRuleText, LanguagesOfEachPlatform)
{
    const auto codes = [](int mod, bool target) {
        QStringList out;
        for (const Language& l : TranslationLanguages(mod, target))
            out << l.code;
        return out;
    };
    const QStringList gs = codes(0, false);
    const QStringList gt = codes(0, true);
    EXPECT_EQ(gs.size(), 80);
    EXPECT_EQ(gt.size(), 81);
    EXPECT_EQ(gs.first(), QStringLiteral("zh-CN"));
    EXPECT_EQ(gs.mid(1), gt.mid(0, 79));
    EXPECT_EQ(gt.mid(79), (QStringList{QStringLiteral("zh-CN"), QStringLiteral("zh-TW")}));
    EXPECT_EQ(gs.mid(1, 3), (QStringList{QStringLiteral("en"), QStringLiteral("sq"), QStringLiteral("ar")}));
    EXPECT_EQ(gs.last(), QStringLiteral("vi"));
    EXPECT_EQ(codes(1, false).join(QLatin1Char(',')), QStringLiteral("zh-CN,en,ja,kr,fr,ru,sp"));
    EXPECT_EQ(codes(1, true).join(QLatin1Char(',')), QStringLiteral("en,ja,kr,fr,ru,sp,zh-CN"));
    EXPECT_EQ(codes(3, false).join(QLatin1Char(',')), QStringLiteral("zh-CN,zh-TW"));
    EXPECT_EQ(codes(3, true).join(QLatin1Char(',')), QStringLiteral("zh-TW,zh-CN"));
    EXPECT_TRUE(codes(2, false).isEmpty());
    EXPECT_EQ(TransLangJson(QStringLiteral("zh-CN"), QString()),
        QStringLiteral("{\"dlang\":\"\",\"slang\":\"zh-CN\"}"));
}

TEST(PostRuleText, PortsServersAndParameterLines)
{
    struct Case {
        const char* text;
        std::optional<int> port;
    };
    const Case cases[] = {{"", 21}, {" 2121 ", 2121}, {"1", 1}, {"65535", 65535}, {"0", std::nullopt},
        {"65536", std::nullopt}, {"x", std::nullopt}, {"-5", std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(ParsePort(QString::fromLatin1(c.text), 21), c.port) << c.text;
    EXPECT_EQ(StripFtpSchemes(QStringLiteral("FTP://host ftp://http://x")), QStringLiteral("host x"));
    EXPECT_EQ(CleanTransParas(QStringLiteral(" title \r\n\r\n  \nbody")), QStringLiteral("title\r\nbody"));
}

} // namespace
} // namespace qx
