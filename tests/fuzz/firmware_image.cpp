// The names an image-name function answers with, and the cutting of images of any size
// into the pieces each firmware sender sends.
//
// Input: the image size (4 bytes, little-endian, taken whole: sizes beyond what a sender
// can address are checked to be refused), then the image-name text.
//
// Every piece of an image that a sender accepts must follow the one before it without a
// gap or an overlap, carry whole units with its image bytes first and zeros only after
// the image's last byte, and have an offset that its command's field holds.

#include "commands/FirmwareImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition)
{
    if (!condition) std::abort();
}

void CheckChunking(const FirmwareImage::Chunking& chunking, uint64_t size)
{
    const uint64_t largest = chunking.LargestImage();
    Require(largest <= INT32_MAX);
    // The largest image is tight: one more byte needs an offset the field cannot hold,
    // unless the signed 32-bit image size is what limits it.
    if (largest < INT32_MAX) {
        const uint64_t pieces = chunking.PieceCount(largest + 1);
        Require((pieces - 1) * chunking.unitsPerPiece > chunking.largestOffset);
    }
    if (size == 0 || size > largest) return;

    const uint64_t pieces = chunking.PieceCount(size);
    Require(pieces >= 1);
    uint64_t next = 0;
    for (uint64_t index = 0; index < pieces; ++index) {
        const FirmwareImage::Piece piece = chunking.PieceAt(size, index);
        const bool last = index + 1 == pieces;
        Require(piece.imageOffset == next);
        Require(piece.offsetUnits <= chunking.largestOffset);
        Require(static_cast<uint64_t>(piece.offsetUnits) * chunking.unitBytes == piece.imageOffset);
        Require(piece.countUnits >= 1 && piece.countUnits <= chunking.unitsPerPiece);
        Require(static_cast<uint64_t>(piece.wireBytes) == static_cast<uint64_t>(piece.countUnits) * chunking.unitBytes);
        Require(piece.imageBytes >= 1 && piece.imageBytes <= piece.wireBytes);
        Require(piece.imageOffset + piece.imageBytes <= size);
        if (!last) {
            Require(piece.countUnits == chunking.unitsPerPiece);
            Require(piece.imageBytes == piece.wireBytes);
        } else {
            Require(piece.imageOffset + piece.imageBytes == size);
            Require(piece.wireBytes - piece.imageBytes < chunking.unitBytes);
        }
        next = piece.imageOffset + piece.imageBytes;
    }
    Require(next == size);
    // Nothing lies beyond the last piece.
    Require(chunking.PieceAt(size, pieces).countUnits == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 4) return 0;
    const uint64_t imageSize = static_cast<uint64_t>(data[0]) | static_cast<uint64_t>(data[1]) << 8 |
                               static_cast<uint64_t>(data[2]) << 16 | static_cast<uint64_t>(data[3]) << 24;
    const std::string name(reinterpret_cast<const char*>(data + 4), size - 4);

    const int32_t status = FirmwareImage::StatusOfImageName(name);
    const bool word = name == "NUP" || name == "PPF" || name == "UNS" || name == "ICS" ||
                      name == "DOS" || name == "CVEN";
    Require(word == (status != 0));
    Require(status == 0 || status == 18 || status == 66 || status == 67 || status == 68 ||
            status == 69 || status == 103);

    CheckChunking(FirmwareImage::AtaChunking(false), imageSize);
    CheckChunking(FirmwareImage::AtaChunking(true), imageSize);
    CheckChunking(FirmwareImage::NvmeChunking(), imageSize);
    CheckChunking(FirmwareImage::ScsiChunking(), imageSize);
    return 0;
}
