#include "common/FileStream.h"

#include "common/Markup.h"
#include "common/platform/WriteTarget.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>
#include <sstream>
#include <system_error>

namespace {

constexpr uint64_t kPieceBytes = 512;
constexpr std::streamsize kTextPieceBytes = 1024;

enum class FileKind { Missing, Regular, Other };

// Looked at before any open: opening a FIFO for reading waits for a writer, and a
// directory or device reports a size (or none) that has nothing to do with its content.
FileKind KindOf(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || status.type() == std::filesystem::file_type::not_found) {
        return FileKind::Missing;
    }
    return status.type() == std::filesystem::file_type::regular ? FileKind::Regular
                                                                : FileKind::Other;
}

}  // namespace

FileStream::FileStream(const std::string& path) : path_(path) {}

FileStream::~FileStream() { Close(); }

bool FileStream::Open(bool read, bool binary, bool append)
{
    Close();
    read_ = read;
    binary_ = binary;
    append_ = append;
    if (!read) {
        // Text and binary mode write the same bytes here; what matters is what the name
        // leads to, which the write rule looks at before anything is opened.
        writer_ = std::make_unique<Platform::WriteTarget>(path_, append);
        return writer_->IsOpen();
    }
    std::ios::openmode mode = std::ios::in;
    if (binary) mode |= std::ios::binary;
    stream_.clear();
    stream_.open(path_, mode);
    return stream_.is_open();
}

bool FileStream::Open(bool read, bool binary) { return Open(read, binary, false); }

bool FileStream::IsOpen() const { return stream_.is_open() || (writer_ && writer_->IsOpen()); }

void FileStream::Close()
{
    if (stream_.is_open()) stream_.close();
    stream_.clear();
    writer_.reset();
}

bool FileStream::Reopen() { return Open(read_, binary_, append_); }

bool FileStream::ReopenAs(bool binary, bool append) { return Open(read_, binary, append); }

bool FileStream::GetSize(uint64_t& size)
{
    if (KindOf(path_) != FileKind::Regular) return false;
    // Measured on a separate read handle, so an unreadable file fails as it would on reading.
    std::ifstream measure(path_, std::ios::in | std::ios::binary);
    if (!measure.is_open()) return false;
    measure.seekg(0, std::ios::end);
    const std::streamoff end = measure.tellg();
    if (!measure || end < 0) return false;
    size = static_cast<uint64_t>(end);
    return true;
}

bool FileStream::IsEmptyOrMissing()
{
    uint64_t size = 0;
    return !GetSize(size) || size == 0;
}

std::unique_ptr<uint8_t[]> FileStream::Read(uint64_t count)
{
    if (!binary_ && !ReopenAs(true, append_)) return nullptr;
    if (!stream_.is_open() || count > kMaxReadBytes) return nullptr;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[count]);
    if (!data) return nullptr;
    for (uint64_t done = 0; done < count;) {
        const uint64_t piece = std::min(kPieceBytes, count - done);
        stream_.read(reinterpret_cast<char*>(data.get() + done),
                     static_cast<std::streamsize>(piece));
        if (!stream_) return nullptr;
        done += piece;
    }
    return data;
}

std::unique_ptr<uint8_t[]> FileStream::Read(uint64_t count, bool rewind)
{
    if (rewind && !Reopen()) return nullptr;
    return Read(count);
}

std::unique_ptr<uint8_t[]> FileStream::ReadAll(uint64_t& size)
{
    uint64_t fileSize = 0;
    std::unique_ptr<uint8_t[]> data;
    if (GetSize(fileSize) && fileSize <= kMaxReadBytes) data = Read(fileSize);
    size = data ? fileSize : 0;
    return data;
}

std::string FileStream::ReadText()
{
    if (binary_ && !ReopenAs(false, append_)) return "";
    std::string text;
    char piece[kTextPieceBytes];
    while (stream_.is_open() && !stream_.eof()) {
        stream_.read(piece, kTextPieceBytes);
        text.append(piece, static_cast<std::size_t>(stream_.gcount()));
        if (!stream_) break;
    }
    return text;
}

bool FileStream::Write(const uint8_t* data, uint64_t count, bool append)
{
    if (!(binary_ && append_ == append) && !ReopenAs(true, append)) return false;
    // Opened for reading, nothing can be written. Unbuffered, so a full disk shows up as a
    // failed write, not as silent loss at close.
    if (!writer_ || !writer_->IsOpen() || count > SIZE_MAX) return false;
    return count == 0 || writer_->Write(data, static_cast<std::size_t>(count));
}

bool FileStream::Write(const uint8_t* data, uint64_t count) { return Write(data, count, false); }

bool FileStream::WriteText(const std::string& text, bool append, bool newline)
{
    if (!(!binary_ && append_ == append) && !ReopenAs(false, append)) return false;
    if (!writer_ || !writer_->IsOpen()) return false;
    std::ostringstream plain;
    WriteMarkup(plain, text);
    if (append && newline) plain << '\n';
    return writer_->Write(plain.str());
}

bool FileStream::WriteText(const std::string& text) { return WriteText(text, true, true); }

bool FileStream::WriteFile(const std::string& path, const std::string& text, bool append)
{
    Platform::WriteTarget file(path, append);
    if (!file.IsOpen()) return false;
    // One write of the whole text, so a reader of a pipe never sees half of it.
    std::ostringstream plain;
    WriteMarkup(plain, text) << '\n';
    return file.Write(plain.str());
}

bool FileStream::WriteFile(const std::string& path, const std::string& text)
{
    return WriteFile(path, text, false);
}

bool FileStream::WriteBinaryFile(const std::string& path, const uint8_t* data, uint64_t count,
                                 bool append)
{
    Platform::WriteTarget file(path, append);
    return file.IsOpen() && count <= SIZE_MAX && file.Write(data, static_cast<std::size_t>(count));
}

std::string FileStream::ReadTextFile(const std::string& path)
{
    FileStream file(path);
    if (!file.Open(true, false)) return "";
    return file.ReadText();
}

std::unique_ptr<uint8_t[]> FileStream::ReadBinaryFile(const std::string& path, uint64_t& size)
{
    switch (KindOf(path)) {
    case FileKind::Missing:
        return nullptr;
    case FileKind::Other:
        size = 0;
        return nullptr;
    case FileKind::Regular:
        break;
    }
    FileStream file(path);
    if (!file.Open(true, true)) return nullptr;
    return file.ReadAll(size);
}

bool FileStream::IsEmptyFile(const std::string& path)
{
    FileStream file(path);
    return file.IsEmptyOrMissing();
}

bool FileStream::FileSize(const std::string& path, uint64_t& size)
{
    FileStream file(path);
    return file.GetSize(size);
}
