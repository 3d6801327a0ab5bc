#include "text/passivetypes.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(PassiveTypes, ExtensionsAreJudgedWithoutCaseOrDot)
{
    struct Case {
        const char16_t* extension;
        bool passive;
    };
    const Case cases[] = {
        {u"jpg", true},
        {u".JPG", true},
        {u"png", true},
        {u"zip", true},
        {u"pdf", true},
        {u"mp4", true},
        {u"", false},
        {u".", false},
        {u"php", false},
        {u"PHTML", false},
        {u"svg", false},
        {u"html", false},
        {u"shtml", false},
        {u"htaccess", false},
        {u"exe", false},
        {u"swf", false},
        {u"js", false},
        {u"jpg ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPassiveExtension(QStringView(c.extension)), c.passive)
            << QString::fromUtf16(c.extension).toStdString();
}

TEST(PassiveTypes, NamesAreRefusedWhenAServerMightRunThem)
{
    struct Case {
        const char16_t* name;
        bool passive;
    };
    const Case cases[] = {
        {u"a.jpg", true},
        {u"中文图片.PNG", true},
        {u"2024.01.photo.jpg", true},
        {u"a.tar.gz", true},
        {u"a.php", false},
        {u".htaccess", false},
        {u".user.ini", false},
        {u".jpg", false},
        {u"x.php.jpg", false},
        {u"x.PhTmL.png", false},
        {u"x.php .jpg", false},
        {u"a.svg", false},
        {u"../x.jpg", false},
        {u"dir\\x.jpg", false},
        {u"c:x.jpg", false},
        {u"noext", false},
        {u"", false},
        {u"a\nb.jpg", false},
        {u"x.html.avif", false},
        {u"x.HTM.jpg", false},
        {u"x.xhtml.png", false},
        {u"x.svg.png", false},
        {u"x.svgz.gif", false},
        {u"x.xml.jpg", false},
        {u"x.xht.jpg", false},
        {u"x.phps.jpg", false},
        {u"x.php-s.jpg", false},
        {u"x.asp;.jpg", false},
        {u"x;.jpg", false},
        {u"photo.2024.jpg", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPassiveFileName(QStringView(c.name)), c.passive)
            << QString::fromUtf16(c.name).toStdString();
}

TEST(PassiveTypes, DisarmingKeepsTheLastExtensionAndNeutralisesInnerOnes)
{
    EXPECT_EQ(DisarmInnerExtensions(QStringLiteral("x.php.jpg")), QStringLiteral("x_php.jpg"));
    EXPECT_EQ(DisarmInnerExtensions(QStringLiteral("x.tar.php5.gz")), QStringLiteral("x.tar_php5.gz"));
    EXPECT_EQ(
        DisarmInnerExtensions(QStringLiteral("2024.01.photo.jpg")), QStringLiteral("2024.01.photo.jpg"));
    EXPECT_EQ(DisarmInnerExtensions(QStringLiteral("a.php")), QStringLiteral("a.php"));
    EXPECT_TRUE(IsPassiveFileName(DisarmInnerExtensions(QStringLiteral("x.php.jpg"))));
    struct Case {
        const char16_t* name;
        const char16_t* disarmed;
    };
    const Case cases[] = {
        {u"x.html.avif", u"x_html.avif"},
        {u"x.SVG.png", u"x_SVG.png"},
        {u"a.b.xml.htm.jpg", u"a.b_xml_htm.jpg"},
        {u"x.phpx.gif", u"x_phpx.gif"},
        {u"x.asp;.jpg", u"x.asp_.jpg"},
        {u"a;b.jpg", u"a_b.jpg"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        SCOPED_TRACE(name.toStdString());
        const QString disarmed = DisarmInnerExtensions(name);
        EXPECT_EQ(disarmed, QString::fromUtf16(c.disarmed));
        EXPECT_TRUE(IsPassiveFileName(disarmed));
    }
    EXPECT_FALSE(IsPassiveFileName(DisarmInnerExtensions(QStringLiteral("a.php"))));
}

} // namespace
} // namespace qx
