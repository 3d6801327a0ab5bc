/*
 * Tests list-address counters. AdvanceCounter reads a mode,start,end,step,current parameter and
 * rewrites its current item. NextListAddress fills the <%s=…%> and <%l=…%> counters and the time
 * markers of a template, then stores the advanced template. PreviewListAddresses lists the coming
 * addresses without storing anything. ClockedTest fixes the clock, so time markers give the same
 * text on every run.
 */
#include "tags/listcounters.h"

#include "support/testutil.h"
#include "text/clock.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(AdvanceCounter, ValueAndRewrittenParameter)
{
    // The cases cover subLoop forcing loop mode, spaces and empty items dropped, and a mode
    // matched only in lower case (LOOP is stored back as noloop). They also cover clamping, steps
    // of zero or below, and malformed parameters (four or six items, a non-number) giving "". A
    // further case puts the current value near the 64-bit maximum, where an overshoot is stored as
    // the end.
    struct Case {
        const char16_t* parameter;
        bool subLoop;
        const char16_t* value;
        const char16_t* after;
    };
    // In loop mode, reading the end stores the start, while noloop stays at the end. An
    // overshooting step is stored as the end: 98+5 in 001..100 stores 100, and only the next read
    // wraps to 001, padded to the start's three digits. When the end is below the start, the
    // counter counts down, so 10..1 at 2 with step 3 stores 1.
    const Case cases[] = {
        {u"noloop,1,3,1,3", false, u"3", u"noloop,1,3,1,3"},
        {u"loop,1,3,1,3", false, u"3", u"loop,1,3,1,1"},
        {u"loop,001,100,5,98", false, u"098", u"loop,001,100,5,100"},
        {u"loop,001,100,5,100", false, u"100", u"loop,001,100,5,001"},
        {u"noloop,10,1,3,2", false, u"2", u"noloop,10,1,3,1"},
        {u"noloop,10,1,3,10", false, u"10", u"noloop,10,1,3,7"},
        {u"noloop,1,3,1,3", true, u"3", u"loop,1,3,1,1"},
        {u" loop , 1 ,, 9 , 2 , 4 ", false, u"4", u"loop,1,9,2,6"},
        {u"LOOP,1,3,1,3", false, u"3", u"noloop,1,3,1,3"},
        // Out-of-range current values are clamped first.
        {u"noloop,5,9,1,2", false, u"5", u"noloop,5,9,1,6"},
        {u"noloop,5,9,1,20", false, u"9", u"noloop,5,9,1,9"},
        {u"noloop,9,5,1,20", false, u"9", u"noloop,9,5,1,8"},
        {u"loop,4,4,1,1", false, u"4", u"loop,4,4,1,4"},
        // A step of zero or below is still a counter: it stays, or moves back
        // and is held at the start when read again.
        {u"loop,1,3,0,1", false, u"1", u"loop,1,3,0,1"},
        {u"noloop,1,5,-1,3", false, u"3", u"noloop,1,5,-1,2"},
        {u"noloop,1,5,-2,1", false, u"1", u"noloop,1,5,-2,-1"},
        {u"noloop,1,5,-2,-1", false, u"1", u"noloop,1,5,-2,-1"},
        {u"noloop,9,1,-1,5", false, u"5", u"noloop,9,1,-1,6"},
        // Invalid: value "" and the parameter kept.
        {u"loop,1,3,1", false, u"", u"loop,1,3,1"},
        {u"loop,1,3,1,1,1", false, u"", u"loop,1,3,1,1,1"},
        {u"loop,a,3,1,1", false, u"", u"loop,a,3,1,1"},
        {u"loop,1,9223372036854775807,5,9223372036854775806", false, u"9223372036854775806",
            u"loop,1,9223372036854775807,5,9223372036854775807"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.parameter).toStdString());
        QString parameter = S(c.parameter);
        EXPECT_EQ(AdvanceCounter(parameter, c.subLoop), S(c.value));
        EXPECT_EQ(parameter, S(c.after));
    }
}

class ClockedTest : public ::testing::Test {
protected:
    // TearDown restores the clock so later tests see the real one.
    void SetUp() override { SetClock(QDateTime(QDate(2024, 2, 3), QTime(10, 0))); }
    void TearDown() override { ResetClock(); }
};

TEST_F(ClockedTest, CounterItemsMayBeTimeMarkers)
{
    // A day marker as current item takes its value from the clock and is not rewritten. A marker
    // as start is read as a number, and the stored 2000 is clamped up to it before stepping.
    QString parameter = S(u"noloop,1,31,1,<[time=d]>");
    EXPECT_EQ(AdvanceCounter(parameter, false), S(u"3"));
    EXPECT_EQ(parameter, S(u"noloop,1,31,1,<[time=d]>")) << "a time-marker current is not rewritten";

    parameter = S(u"noloop,<[time=yyyy]>,2030,1,2000");
    EXPECT_EQ(AdvanceCounter(parameter, false), S(u"2024"));
    EXPECT_EQ(parameter, S(u"noloop,<[time=yyyy]>,2030,1,2025"));
}

TEST_F(ClockedTest, StepCountersAdvanceOncePerSubLoopCycle)
{
    // s advances only when l wraps from 3 to 1, so each s value pairs with a full l cycle. s is
    // noloop and at its end, so it stays 2. The uppercase L is stored back as l.
    QString tmpl = S(u"http://h/<[time=yyyy]>/p<%s=noloop,1,2,1,1%>-<%L=loop,1,3,1,1%>.html");
    QStringList got;
    for (int i = 0; i < 8; ++i)
        got << NextListAddress(tmpl);
    EXPECT_EQ(got,
        (QStringList{S(u"http://h/2024/p1-1.html"), S(u"http://h/2024/p1-2.html"),
            S(u"http://h/2024/p1-3.html"), S(u"http://h/2024/p2-1.html"), S(u"http://h/2024/p2-2.html"),
            S(u"http://h/2024/p2-3.html"), S(u"http://h/2024/p2-1.html"), S(u"http://h/2024/p2-2.html")}));
    EXPECT_EQ(tmpl, S(u"http://h/<[time=yyyy]>/p<%s=noloop,1,2,1,2%>-<%l=loop,1,3,1,3%>.html"));
}

TEST_F(ClockedTest, NextListAddressCases)
{
    struct Case {
        const char16_t* tmpl;
        const char16_t* address;
        const char16_t* after;
    };
    // An invalid s counter vanishes from the address, while a four-item l counter empties the
    // whole address. <%l=bad%> is kept as literal text.
    const Case cases[] = {
        {u"http://h/list.html", u"http://h/list.html", u"http://h/list.html"},
        {u"http://h/<[time=mm]>.html", u"http://h/02.html", u"http://h/<[time=mm]>.html"},
        {u"a<%s=loop,1,3,1,3%>b<%S=noloop,10,1,5,10%>", u"a3b10",
            u"a<%s=loop,1,3,1,1%>b<%s=noloop,10,1,5,5%>"},
        {u"p<%s=loop,1,3,1%>.html", u"p.html", u"p<%s=loop,1,3,1%>.html"},
        {u"p<%s=loop,1,3,0,2%>.html", u"p2.html", u"p<%s=loop,1,3,0,2%>.html"},
        {u"p<%l=loop,1,2,1,2%>", u"p2", u"p<%l=loop,1,2,1,1%>"},
        {u"p<%l=loop,1,2,1%>", u"", u"p<%l=loop,1,2,1%>"},
        {u"p<%s=loop,1,2,1,1%><%l=bad%>", u"p1<%l=bad%>", u"p<%s=loop,1,2,1,2%><%l=bad%>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.tmpl).toStdString());
        QString tmpl = S(c.tmpl);
        EXPECT_EQ(NextListAddress(tmpl), S(c.address));
        EXPECT_EQ(tmpl, S(c.after));
    }
}

TEST_F(ClockedTest, PreviewRunsFromCurrentValuesWithoutStoring)
{
    // Preview starts from the stored current values. A noloop outer s ends the list at its end,
    // and a noloop inner l restarts each outer pass from its stored current value 2, not from its
    // start 1.
    EXPECT_EQ(PreviewListAddresses(S(u"p<%s=noloop,1,2,1,1%>-<%l=loop,1,3,1,2%>"), 50),
        S(u"p1-2\r\np1-3\r\np2-1\r\np2-2\r\np2-3\r\n"));
    EXPECT_EQ(PreviewListAddresses(S(u"p<%s=noloop,1,2,1,1%>-<%l=noloop,1,3,1,2%>"), 50),
        S(u"p1-2\r\np1-3\r\np2-2\r\np2-3\r\n"));
    EXPECT_EQ(PreviewListAddresses(S(u"p<%s=noloop,01,10,4,1%>"), 50), S(u"p01\r\np05\r\np09\r\np10\r\n"));
    EXPECT_EQ(PreviewListAddresses(S(u"<%s=loop,1,3,1,2%>/<%s=loop,7,8,1,8%>"), 50), S(u"2/8\r\n3/7\r\n"));
    EXPECT_EQ(PreviewListAddresses(S(u"<%l=loop,3,1,1,2%>"), 50), S(u"2\r\n1\r\n"));
    EXPECT_EQ(PreviewListAddresses(S(u"p<%s=noloop,1,1000000,1,1%>"), 3), S(u"p1\r\np2\r\np3\r\n"));
    EXPECT_EQ(PreviewListAddresses(S(u"h/<[time=yyyy]>"), 50), S(u"h/2024\r\n"));
    EXPECT_EQ(PreviewListAddresses(S(u"p<%l=x%>"), 50), QString());
    // Steps of zero or below: the lines the list stage would fetch, up to the maximum.
    EXPECT_EQ(PreviewListAddresses(S(u"p<%s=noloop,1,3,0,2%>"), 3), S(u"p2\r\np2\r\np2\r\n"));
    EXPECT_EQ(PreviewListAddresses(S(u"p<%s=noloop,1,3,-1,2%>"), 4), S(u"p2\r\np1\r\np1\r\np1\r\n"));
    EXPECT_EQ(PreviewListAddresses(S(u"p<%l=loop,1,3,0,2%>"), 3), S(u"p2\r\np2\r\np2\r\n"));
}

} // namespace
} // namespace qx
