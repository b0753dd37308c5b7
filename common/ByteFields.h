#pragma once
// Little-endian fields of a buffer that a device filled. Decoders hand in a span of
// what the device actually returned; a field that does not lie wholly inside it reads
// as 0, so a short answer can never make a decoder read past its data.

#include <cstddef>
#include <cstdint>
#include <span>

using ByteSpan = std::span<const uint8_t>;

// Whether `width` bytes from `offset` lie inside the span (overflow-safe).
inline bool HasBytes(ByteSpan bytes, std::size_t offset, std::size_t width)
{
    return offset <= bytes.size() && width <= bytes.size() - offset;
}

// An unsigned little-endian field of 1 to 8 bytes; 0 when it is not all there.
inline uint64_t GetLe(ByteSpan bytes, std::size_t offset, std::size_t width)
{
    if (width == 0 || width > 8 || !HasBytes(bytes, offset, width)) {
        return 0;
    }
    uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<uint64_t>(bytes[offset + i]) << (8 * i);
    }
    return value;
}

inline uint8_t GetByte(ByteSpan bytes, std::size_t offset)
{
    return static_cast<uint8_t>(GetLe(bytes, offset, 1));
}

inline uint16_t GetLe16(ByteSpan bytes, std::size_t offset)
{
    return static_cast<uint16_t>(GetLe(bytes, offset, 2));
}

inline uint32_t GetLe32(ByteSpan bytes, std::size_t offset)
{
    return static_cast<uint32_t>(GetLe(bytes, offset, 4));
}

inline uint64_t GetLe48(ByteSpan bytes, std::size_t offset) { return GetLe(bytes, offset, 6); }

inline uint64_t GetLe64(ByteSpan bytes, std::size_t offset) { return GetLe(bytes, offset, 8); }
