/*
 * Tests FormatTime, which replaces every format code in a string with a part of a given date-time,
 * and ExpandTimeMarkers, which replaces each "<[time=...]>" marker with FormatTime of the marker's
 * format. Lower-case codes give Arabic digits, zero-padded when doubled. Upper-case codes give the
 * Chinese numerals shown in the table. W and w give weekday names, and u gives epoch seconds.
 */
#include "support/testutil.h"
#include "tags/timemarkers.h"

#include <gtest/gtest.h>

namespace qx {
namespace {

TEST(FormatTime, CodesInTheirOrder)
{
    const QDateTime sunday(QDate(2017, 3, 5), QTime(8, 7, 9)); // a Sunday
    const QDateTime late(QDate(2013, 11, 30), QTime(23, 40, 59));
    struct Case {
        const char16_t* format;
        QDateTime when;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"yyyy-mm-dd", sunday, u"2017-03-05"},
        {u"y-mm-dd hh:ii:ss", sunday, u"2017-03-05 08:07:09"},
        {u"y年m月d日 h:i:s", sunday, u"2017年3月5日 8:7:9"},
        {u"yy", sunday, u"17"},
        {u"Y年M月D日", sunday, u"二零一七年三月五日"},
        {u"YY", sunday, u"一七"},
        {u"YYYY", late, u"二零一三"},
        {u"M月D日H时I分S秒", late, u"十一月三十日二十三时四十分五十九秒"},
        {u"D", QDateTime(QDate(2017, 3, 10), QTime(0, 0)), u"十"},
        {u"H:I", QDateTime(QDate(2017, 3, 10), QTime(0, 20)), u"零:二十"},
        {u"W w", sunday, u"星期日 Sunday"},
        {u"W w", late, u"星期六 Saturday"},
        {u"dd", sunday, u"05"},
        // Every code is replaced everywhere: "d" and "y" inside a word too.
        {u"today", sunday, u"to5a2017"},
        {u"u", QDateTime(QDate(1970, 1, 2), QTime(0, 0, 1)), u"86401"},
        {u"", sunday, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(S(c.format).toStdString());
        EXPECT_EQ(FormatTime(S(c.format), c.when), S(c.expected));
    }
}

// Local midnight on 2020-01-01 yields 1577836800, the count for that instant in UTC, so "u" reads
// the wall-clock fields as UTC whatever the local zone.
TEST(FormatTime, EpochSecondsIgnoreTheTimeZone)
{
    const QDateTime local(QDate(2020, 1, 1), QTime(0, 0), Qt::LocalTime);
    EXPECT_EQ(FormatTime(S(u"u"), local), S(u"1577836800"));
}

TEST(ExpandTimeMarkers, EveryMarkerByItsFormat)
{
    const QDateTime when(QDate(2021, 7, 4), QTime(12, 0));
    // The marker name is matched ignoring case and its format is trimmed, so "<[TIME= dd ]>" gives
    // "04". Each repeated marker is expanded. Backslashes in a format stay as written.
    EXPECT_EQ(ExpandTimeMarkers(S(u"up/<[time=yyyy/mm/]>x<[TIME= dd ]>/<[time=yyyy/mm/]>"), when),
        S(u"up/2021/07/x04/2021/07/"));
    EXPECT_EQ(ExpandTimeMarkers(S(u"<[time=yyyy\\mmdd\\]>"), when), S(u"2021\\0704\\"));
    EXPECT_EQ(ExpandTimeMarkers(S(u"no marker yyyy"), when), S(u"no marker yyyy"));
    EXPECT_EQ(ExpandTimeMarkers(S(u"<[time=yyyy"), when), S(u"<[time=yyyy")) << "an open marker stays";
}

} // namespace
} // namespace qx
