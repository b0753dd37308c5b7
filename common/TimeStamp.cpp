/*
 * Reads local wall-clock time through the platform system seam into a DateTime record and formats
 * it as zero-padded text, in a log form or a file-name form. GetTimestamp and the Get...Now
 * helpers each build a fresh record, so every call reads the clock again. Stopwatch reads the
 * real-time clock directly through std::chrono rather than through the seam, so a test that fixes
 * Now() leaves stopwatch readings unchanged.
 */
#include "common/TimeStamp.h"

#include "common/Strings.h"
#include "common/platform/System.h"

#include <chrono>
#include <ctime>

DateTime::DateTime()
{
    const std::time_t now = Platform::System().Now();
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return;  // leaves every field 0
    day = local.tm_mday;
    // tm_mon counts from 0 and tm_year from 1900, so tm_mon 0 gives month 1 and tm_year 100 gives
    // year 2000.
    month = local.tm_mon + 1;
    year = local.tm_year + 1900;
    seconds = local.tm_sec;
    minutes = local.tm_min;
    hours = local.tm_hour;
}

namespace {

std::string Field(int32_t value, int32_t width)
{
    // Fields are never negative when they come from the clock; a hand-made record
    // with a negative field shows 0 rather than a 20-digit wrap-around.
    return ToZeroPaddedString(value < 0 ? 0u : static_cast<uint64_t>(value), width);
}

}  // namespace

std::string FormatDateTime(const DateTime& dateTime, int32_t form)
{
    // Only form 1 selects the file-name separators; 0, which GetTimestamp() passes, and every
    // other value give the log separators.
    const bool fileName = form == 1;
    const char* dateSeparator = fileName ? "-" : "/";
    const char* middle = fileName ? "_" : " ";
    const char* timeSeparator = fileName ? "-" : ":";
    return Field(dateTime.month, 2) + dateSeparator + Field(dateTime.day, 2) + dateSeparator +
           Field(dateTime.year, 4) + middle + Field(dateTime.hours, 2) + timeSeparator +
           Field(dateTime.minutes, 2) + timeSeparator + Field(dateTime.seconds, 2) +
           timeSeparator + Field(dateTime.milliseconds, 2);
}

std::string GetTimestamp(int32_t form) { return FormatDateTime(DateTime(), form); }

std::string GetTimestamp() { return GetTimestamp(0); }

int32_t GetSecondsNow() { return DateTime().seconds; }

int32_t GetMillisecondsNow() { return DateTime().milliseconds; }

namespace {

struct ClockReading {
    int64_t seconds;
    int64_t nanoseconds;
};

ClockReading ReadRealTimeClock()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    // The clock count is split into whole seconds and the nanosecond remainder, which always has
    // the same sign as the whole part.
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - whole);
    return {static_cast<int64_t>(whole.count()), static_cast<int64_t>(rest.count())};
}

double AsSeconds(const ClockReading& reading)
{
    return static_cast<double>(reading.seconds) + static_cast<double>(reading.nanoseconds) / 1e9;
}

}  // namespace

void Stopwatch::Start(double startOffset)
{
    offset = startOffset;
    start = startOffset + AsSeconds(ReadRealTimeClock());
}

double Stopwatch::ElapsedSeconds() const { return offset + AsSeconds(ReadRealTimeClock()) - start; }

uint64_t Stopwatch::ElapsedMicroseconds() const
{
    const ClockReading now = ReadRealTimeClock();
    const double nowMicroseconds =
        static_cast<double>(now.seconds * 1000000 + now.nanoseconds / 1000);
    // Start keeps its values in seconds, so scaling them by 1e6 puts them in the same unit as the
    // integer microsecond reading of the clock.
    const double elapsed = offset * 1e6 + nowMicroseconds - start * 1e6;
    // The wall clock can be set back while the watch runs; a negative interval would not
    // convert to an unsigned count, so it reads as none.
    if (!(elapsed > 0.0)) return 0;
    // This literal rounds to 2^64 as a double, and converting a double at or above that to
    // uint64_t is undefined behaviour, so such values are clamped to the largest count.
    if (elapsed >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(elapsed);
}
