#pragma once
// Sets the process time zone (TZ) for the lifetime of the guard, so local-time output
// does not depend on the machine that runs the tests.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace TestSupport {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone)
    {
        if (const char* previous = std::getenv("TZ")) previous_ = previous;
        ::setenv("TZ", zone.c_str(), 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (previous_) {
            ::setenv("TZ", previous_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

// Seconds since the epoch of a UTC calendar time.
inline std::time_t UtcTime(int year, int month, int day, int hours, int minutes, int seconds)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hours;
    fields.tm_min = minutes;
    fields.tm_sec = seconds;
    return ::timegm(&fields);
}

}  // namespace TestSupport
