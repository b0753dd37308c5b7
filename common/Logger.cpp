#include "common/Logger.h"

#include "common/FileStream.h"
#include "common/TimeStamp.h"

namespace {

// Process-wide and unguarded: the program is single-threaded.
std::unique_ptr<Logger>& Current()
{
    static std::unique_ptr<Logger> current;
    return current;
}

}  // namespace

Logger::Logger() = default;

Logger::Logger(const std::string& path, bool truncate) : path_(path), truncate_(truncate)
{
    if (truncate_) FileStream::WriteFile(path_, "", false);
}

Logger::~Logger() = default;

void Logger::Write(const std::string& tag, const std::string& text)
{
    // Each line opens, appends and closes, so the file is complete whenever the run ends.
    FileStream::WriteFile(path_, "[" + GetTimestamp(0) + "] " + tag + " - " + text, true);
}

void Logger::SetCurrent(std::unique_ptr<Logger> logger)
{
    std::unique_ptr<Logger>& current = Current();
    if (logger != nullptr && logger.get() == current.get()) {
        // Already current and already owned: keep the one owner.
        (void)logger.release();
        return;
    }
    current = std::move(logger);
}

void Logger::Log(const std::string& tag, const std::string& text)
{
    if (Logger* current = Current().get()) current->Write(tag, text);
}

bool Logger::IsActive() { return Current() != nullptr; }
