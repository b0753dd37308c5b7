#pragma once
// The single log sink. Every layer logs through Logger::Log with its own tag; the line
// lands in the current logger's file, or nowhere when none is current.

#include <memory>
#include <string>

namespace Platform {
class WriteTarget;
}

class Logger {
public:
    Logger();
    // Opens the file once for the whole run, through the rule every written file follows
    // (common/platform/WriteTarget.h): a FIFO stays open, so its reader sees one stream
    // instead of an end after every line. With truncate the file is emptied at once and
    // holds a line break; otherwise lines are appended to it.
    Logger(const std::string& path, bool truncate);
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Whether the file was opened: false for what the rule refuses (a device node, a
    // directory, a FIFO without a reader) or what cannot be opened.
    bool IsOpen() const;

    // Appends "[MM/DD/YYYY hh:mm:ss:00] tag - text" and a line break. A line that cannot
    // be written is dropped; logging never stops the program.
    virtual void Write(const std::string& tag, const std::string& text);

    // Makes the given logger current and owns it; the previous one is destroyed.
    // Null turns logging off.
    static void SetCurrent(std::unique_ptr<Logger> logger);
    static void Log(const std::string& tag, const std::string& text);
    // Whether a logger is current: lines that are costly to build (hex dumps of every
    // command) are only built for one.
    static bool IsActive();

private:
    void WriteLine(const std::string& line);

    std::string path_;
    bool truncate_ = false;
    std::unique_ptr<Platform::WriteTarget> file_;
};
