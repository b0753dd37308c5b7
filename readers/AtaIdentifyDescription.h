#pragma once
// The description of the 256 words of ATA IDENTIFY DEVICE data: one "~"-separated line
// per field (word or word range, description, value) and one per bit field below it
// (empty offset, "    Bit h:l - name", value), 403 lines without a final line break.

#include "common/ByteFields.h"

#include <cstddef>
#include <string>

// IDENTIFY DEVICE returns one 512-byte block.
inline constexpr std::size_t kAtaIdentifyBytes = 512;

// The texts that identification stored for the drive; the description shows them
// instead of the raw words 10-19, 23-26 and 27-46.
struct AtaIdentifyStrings {
    std::string serialNumber;
    std::string firmware;
    std::string modelNumber;
};

// Reads only the first 512 bytes of the data; a word that the span does not hold reads
// as 0 (the reader refuses short answers before it describes them).
std::string DescribeAtaIdentify(ByteSpan data, const AtaIdentifyStrings& strings);
