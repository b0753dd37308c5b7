#pragma once
// Local date and time for log lines and generated file names, and a small stopwatch.

#include <cstdint>
#include <string>

// The current local date and time, read once when the record is made. The clock comes
// from the system seam, so tests can fix it.
struct DateTime {
    DateTime();

    int32_t day = 0;           // 1-31
    int32_t month = 0;         // 1-12
    int32_t year = 0;          // full year
    int32_t milliseconds = 0;  // the clock has whole seconds only: always 0
    int32_t seconds = 0;       // 0-60
    int32_t minutes = 0;       // 0-59
    int32_t hours = 0;         // 0-23
};

// Form 1 suits file names: "MM-DD-YYYY_hh-mm-ss-00".
// Any other form is the log form: "MM/DD/YYYY hh:mm:ss:00".
std::string FormatDateTime(const DateTime& dateTime, int32_t form);

std::string GetTimestamp(int32_t form);
std::string GetTimestamp();  // log form

int32_t GetSecondsNow();
int32_t GetMillisecondsNow();

// Measures real (wall-clock) time from Start.
struct Stopwatch {
    double offset = 0.0;  // seconds
    double start = 0.0;   // seconds of the real-time clock, plus the offset

    void Start(double startOffset);
    double ElapsedSeconds() const;
    uint64_t ElapsedMicroseconds() const;
};
