// The program folder marker of list addresses.

#include "core/processwide.h"
#include "core/programaddress.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(ProgramAddressTest, TheMarkerBecomesTheFolderAndStaysInside)
{
    struct Case {
        const char* address;
        const char* dir;
        const char* expected;
    } cases[] = {
        {"<%programdir%>demo/site/index.html", "/opt/qx/", "/opt/qx/demo/site/index.html"},
        {"<%PROGRAMDIR%>/demo/a.html", "/opt/qx", "/opt/qx/demo/a.html"},
        {" <%programdir%>demo\\site\\*.html", "/opt/qx/", "/opt/qx/demo/site/*.html"},
        {"<%programdir%>../secret", "/opt/qx/", ""},
        {"<%programdir%>demo/../../secret", "/opt/qx/", ""},
        {"<%programdir%>&#46;&#46;/secret", "/opt/qx/", ""},
        {"<%programdir%>demo/a.html", "", ""},
        // Anywhere but at the start it is no marker.
        {"http://h.test/<%programdir%>x", "/opt/qx/", "http://h.test/<%programdir%>x"},
        {"/srv/site/index.html", "/opt/qx/", "/srv/site/index.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(ResolveProgramDir(QString::fromUtf8(c.address), QString::fromUtf8(c.dir)),
            QString::fromUtf8(c.expected));
    }
}

TEST(ProgramAddressTest, ListAddressesUseTheRunningProgramsFolder)
{
    ResetProcessWideState();
    EXPECT_EQ(ResolveListAddress(QStringLiteral("<%programdir%>a.html")), QString());
    ProcessState().programdir = QStringLiteral("/home/u/qx/");
    EXPECT_EQ(
        ResolveListAddress(QStringLiteral("<%programdir%>a.html")), QStringLiteral("/home/u/qx/a.html"));
    ResetProcessWideState();
}

} // namespace
} // namespace qx
