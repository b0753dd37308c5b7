#pragma once
// Small byte helpers for the simulated devices. They are deliberately separate from the
// program's own helpers: a simulator that shared the code under test would agree with it
// even where both are wrong.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

using Bytes = std::vector<std::uint8_t>;

// Readers answer 0 for bytes beyond the end, so a short buffer never reads out of bounds.
inline std::uint64_t GetLe(const Bytes& bytes, std::size_t offset, int width)
{
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        std::size_t at = offset + static_cast<std::size_t>(i);
        value = (value << 8) | (at < bytes.size() ? bytes[at] : 0u);
    }
    return value;
}

inline std::uint64_t GetBe(const Bytes& bytes, std::size_t offset, int width)
{
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        std::size_t at = offset + static_cast<std::size_t>(i);
        value = (value << 8) | (at < bytes.size() ? bytes[at] : 0u);
    }
    return value;
}

// Writers grow the buffer when it is too short.
inline void PutLe(Bytes& bytes, std::size_t offset, int width, std::uint64_t value)
{
    if (bytes.size() < offset + static_cast<std::size_t>(width)) bytes.resize(offset + width);
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline void PutBe(Bytes& bytes, std::size_t offset, int width, std::uint64_t value)
{
    if (bytes.size() < offset + static_cast<std::size_t>(width)) bytes.resize(offset + width);
    for (int i = 0; i < width; ++i) {
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    }
}

// Text padded with blanks (or cut) to exactly `length` bytes, as SCSI and NVMe fields hold it.
inline void PutPaddedText(Bytes& bytes, std::size_t offset, std::size_t length, const std::string& text)
{
    if (bytes.size() < offset + length) bytes.resize(offset + length);
    for (std::size_t i = 0; i < length; ++i) bytes[offset + i] = i < text.size() ? text[i] : ' ';
}

// The ATA data structure checksum: the value that makes the bytes of [first, first + 511) plus
// itself sum to zero modulo 256 (IDENTIFY word 255, SMART data byte 511, log pages).
inline std::uint8_t AtaChecksum(const Bytes& bytes, std::size_t first, std::size_t count)
{
    unsigned sum = 0;
    for (std::size_t i = first; i < first + count && i < bytes.size(); ++i) sum += bytes[i];
    return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

// Sets the last byte of every 512-byte page to that page's checksum.
inline void FixPageChecksums(Bytes& bytes)
{
    for (std::size_t page = 0; page + 512 <= bytes.size(); page += 512) {
        bytes[page + 511] = AtaChecksum(bytes, page, 511);
    }
}

}  // namespace TestSupport
