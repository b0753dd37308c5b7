/*
 * Tests the timestamp helpers against a fake clock and a scoped time zone. GetTimestamp is checked
 * in its log and file-name forms, local-time conversion is checked through both GetTimestamp and
 * DateTime, FormatDateTime is checked for zero filling, and Stopwatch is checked for staying in
 * bounds whatever its start offset.
 */
#include "common/TimeStamp.h"

#include "support/FakeSystem.h"
#include "support/ScopedTimeZone.h"

#include <gtest/gtest.h>

using TestSupport::UtcTime;

namespace {

// One fake clock value with the two strings it must format to.
struct StampCase {
    std::time_t now;
    const char* logForm;
    const char* fileNameForm;
};

TEST(TimeStamp, BothFormsOfTheFixedClock)
{
    TestSupport::ScopedTimeZone utc("UTC");
    TestSupport::FakeSystem host;
    const StampCase cases[] = {
        {UtcTime(2015, 1, 5, 7, 8, 9), "01/05/2015 07:08:09:00", "01-05-2015_07-08-09-00"},
        {UtcTime(1999, 12, 31, 23, 59, 59), "12/31/1999 23:59:59:00", "12-31-1999_23-59-59-00"},
        {UtcTime(2024, 2, 29, 0, 0, 0), "02/29/2024 00:00:00:00", "02-29-2024_00-00-00-00"},
    };
    for (const StampCase& c : cases) {
        SCOPED_TRACE(c.logForm);
        host.SetNow(c.now);
        // The trailing "00" is the milliseconds field, zero because UtcTime sets the fake clock in
        // whole seconds.
        EXPECT_EQ(GetTimestamp(), c.logForm);
        EXPECT_EQ(GetTimestamp(0), c.logForm);
        EXPECT_EQ(GetTimestamp(7), c.logForm);  // any form but 1 is the log form
        EXPECT_EQ(GetTimestamp(1), c.fileNameForm);
    }
}

TEST(TimeStamp, UsesLocalTimeNotUtc)
{
    // POSIX TZ: "QRV-2" is two hours east of UTC, so the local date has already turned.
    TestSupport::ScopedTimeZone eastOfUtc("QRV-2");
    TestSupport::FakeSystem host;
    host.SetNow(UtcTime(2015, 1, 5, 23, 30, 0));
    // 23:30 UTC plus two hours gives 01:30 on the 6th, so both the day and the hour move.
    EXPECT_EQ(GetTimestamp(0), "01/06/2015 01:30:00:00");

    // A default-constructed DateTime reads the same fake clock in the same local zone.
    DateTime now;
    EXPECT_EQ(now.day, 6);
    EXPECT_EQ(now.month, 1);
    EXPECT_EQ(now.year, 2015);
    EXPECT_EQ(now.hours, 1);
    EXPECT_EQ(now.minutes, 30);
    EXPECT_EQ(now.seconds, 0);
    EXPECT_EQ(now.milliseconds, 0);
}

TEST(TimeStamp, SecondsAndMillisecondsNow)
{
    TestSupport::ScopedTimeZone utc("UTC");
    TestSupport::FakeSystem host;
    host.SetNow(UtcTime(2015, 1, 5, 7, 8, 42));
    EXPECT_EQ(GetSecondsNow(), 42);
    EXPECT_EQ(GetMillisecondsNow(), 0);
}

TEST(TimeStamp, FieldsAreZeroFilledToTheirWidth)
{
    TestSupport::FakeSystem host;
    DateTime record;
    record.month = 3;
    record.day = 7;
    // A three-digit year is padded to four digits, giving "0987".
    record.year = 987;
    record.hours = 4;
    record.minutes = 0;
    record.seconds = 60;  // a leap second is a valid seconds field
    record.milliseconds = 0;
    EXPECT_EQ(FormatDateTime(record, 0), "03/07/0987 04:00:60:00");
    EXPECT_EQ(FormatDateTime(record, 1), "03-07-0987_04-00-60-00");
}

TEST(Stopwatch, MeasuresFromStartWhateverTheOffset)
{
    // A negative offset is included, and for every offset elapsed time must stay between 0 and 5
    // seconds.
    for (double offset : {0.0, 1000.0, -5.0}) {
        SCOPED_TRACE(offset);
        Stopwatch watch;
        watch.Start(offset);
        const double seconds = watch.ElapsedSeconds();
        const uint64_t microseconds = watch.ElapsedMicroseconds();
        EXPECT_GE(seconds, 0.0);
        EXPECT_LT(seconds, 5.0);
        EXPECT_LT(microseconds, 5000000u);
    }
}

}  // namespace
