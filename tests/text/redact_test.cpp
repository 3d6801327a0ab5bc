#include "text/redact.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(Redact, SecretLookingNames)
{
    struct Case {
        const char* name;
        bool secret;
    };
    const Case cases[] = {
        {"qxkey", true},
        {"QXKEY", true},
        {"key", true},
        {"api_key", true},
        {"key2", true},
        {"password", true},
        {"userpass", true},
        {"pwd", true},
        {"PSW", true},
        {"client_secret", true},
        {"csrf_token", true},
        {"keywords", false},
        {"keyword", false},
        {"title", false},
        {"content", false},
        {"user", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LooksLikeSecretName(QString::fromLatin1(c.name)), c.secret);
    }
    const QStringList extra{QStringLiteral("sitecode"), QStringLiteral("Sig")};
    EXPECT_TRUE(IsSecretName(QStringLiteral("SITECODE"), extra));
    EXPECT_TRUE(IsSecretName(QStringLiteral("sig"), extra));
    EXPECT_FALSE(IsSecretName(QStringLiteral("signature"), extra));
    EXPECT_TRUE(IsSecretName(QStringLiteral("qxkey"), {}));
}

TEST(Redact, UserInformationLeavesAddresses)
{
    struct Case {
        const char16_t* text;
        const char16_t* shown;
    };
    const Case cases[] = {
        {u"执行：采集列表网页 http://bob:s3cret@example.org/list?p=1",
            u"执行：采集列表网页 http://example.org/list?p=1"},
        {u"ftp://up:p@ss@host:21/dir and https://u@h/", u"ftp://host:21/dir and https://h/"},
        {u"HTTP://a:b@h", u"HTTP://h"},
        {u"http://host/path/a@b.png?x=c@d#e@f", u"http://host/path/a@b.png?x=c@d#e@f"},
        {u"mailto:me@example.org", u"mailto:me@example.org"},
        {u"no address at all @ here", u"no address at all @ here"},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(HideUrlCredentials(text).toStdU16String(), std::u16string(c.shown));
    }
}

} // namespace
} // namespace qx
