#pragma once
// Every file the program reads or writes (tables, saved SMART data, binary logs, firmware
// images) goes through FileStream; the log keeps its one file open through the same write
// rule (common/platform/WriteTarget.h). Every open for writing, static or not, goes
// through that rule. The static operations open, act and close in one call; none of them
// throws or prints: failures are false, "" or null.

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace Platform {
class WriteTarget;
}

class FileStream {
public:
    // Whole-file and single reads refuse to allocate more than this. The files the program
    // reads (firmware images, saved tables) are megabytes at most.
    static constexpr uint64_t kMaxReadBytes = uint64_t{1} << 30;

    explicit FileStream(const std::string& path);  // opens nothing
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens for reading or writing (writing appends, or creates/empties the file), in
    // binary or text mode. Writing opens only what the write rule admits. The flags are
    // recorded whatever the outcome.
    bool Open(bool read, bool binary, bool append);
    bool Open(bool read, bool binary);
    bool IsOpen() const;
    void Close();
    bool Reopen();  // Close, then Open with the recorded flags

    // The byte count of the file at the path. False, leaving size alone, when the path
    // cannot be opened for reading or is not a regular file (a directory, pipe or device
    // has no meaningful size).
    bool GetSize(uint64_t& size);
    bool IsEmptyOrMissing();

    // Reads count bytes from the current position (from the start with rewind). Null when
    // the stream cannot supply them all or count is beyond kMaxReadBytes.
    std::unique_ptr<uint8_t[]> Read(uint64_t count);
    std::unique_ptr<uint8_t[]> Read(uint64_t count, bool rewind);
    // Reads as many bytes as the file holds. Null with size 0 when the file is not a
    // regular file, is too large, or cannot be read whole; an empty file gives an empty
    // array and size 0.
    std::unique_ptr<uint8_t[]> ReadAll(uint64_t& size);
    std::string ReadText();

    bool Write(const uint8_t* data, uint64_t count, bool append);
    bool Write(const uint8_t* data, uint64_t count);
    // Colour markup is dropped on the way. With append and newline, a line break follows.
    bool WriteText(const std::string& text, bool append, bool newline);
    bool WriteText(const std::string& text);  // append, with a line break

    // The text and one line break, appended or replacing what the file held. Only what
    // the write rule admits is opened (common/platform/WriteTarget.h): a device node, a
    // directory or a FIFO without a reader gives false with nothing written.
    static bool WriteFile(const std::string& path, const std::string& text, bool append);
    static bool WriteFile(const std::string& path, const std::string& text);
    static bool WriteBinaryFile(const std::string& path, const uint8_t* data, uint64_t count,
                                bool append);
    // The whole file, or "" when it cannot be opened.
    static std::string ReadTextFile(const std::string& path);
    // The whole file. Null when it is missing (size left alone) or cannot be read whole
    // (size 0).
    static std::unique_ptr<uint8_t[]> ReadBinaryFile(const std::string& path, uint64_t& size);
    static bool IsEmptyFile(const std::string& path);
    static bool FileSize(const std::string& path, uint64_t& size);

    // A property tree as an XML file and back (common/XmlText.h; defined in XmlText.cpp).
    // Reading is false, the tree left as it was, when the file is missing or empty or
    // does not hold readable XML.
    static bool ReadXmlFile(const std::string& path, boost::property_tree::ptree& tree);
    static bool WriteXmlFile(const std::string& path, const boost::property_tree::ptree& tree);

private:
    bool ReopenAs(bool binary, bool append);

    std::string path_;
    std::fstream stream_;                          // reading
    std::unique_ptr<Platform::WriteTarget> writer_;  // writing
    bool binary_ = false;
    bool append_ = false;
    bool read_ = false;
};
