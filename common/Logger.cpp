#include "common/Logger.h"

#include "common/Markup.h"
#include "common/TimeStamp.h"
#include "common/platform/WriteTarget.h"

#include <sstream>

namespace {

// Process-wide and unguarded: the program is single-threaded.
std::unique_ptr<Logger>& Current()
{
    static std::unique_ptr<Logger> current;
    return current;
}

}  // namespace

Logger::Logger() = default;

Logger::Logger(const std::string& path, bool truncate)
    : path_(path),
      truncate_(truncate),
      file_(std::make_unique<Platform::WriteTarget>(path, !truncate))
{
    if (truncate_) WriteLine("");
}

Logger::~Logger() = default;

bool Logger::IsOpen() const { return file_ != nullptr && file_->IsOpen(); }

void Logger::Write(const std::string& tag, const std::string& text)
{
    WriteLine("[" + GetTimestamp(0) + "] " + tag + " - " + text);
}

void Logger::WriteLine(const std::string& line)
{
    if (!IsOpen()) return;
    // One write a line, unbuffered, so the file is complete whenever the run ends.
    std::ostringstream plain;
    WriteMarkup(plain, line) << '\n';
    file_->Write(plain.str());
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
