#include "commands/FirmwareImage.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace FirmwareImage {

namespace {

constexpr uint64_t kLargestImageCount = INT32_MAX;

}  // namespace

uint64_t Chunking::UnitCount(uint64_t imageBytes) const
{
    return imageBytes / unitBytes + (imageBytes % unitBytes != 0 ? 1 : 0);
}

uint64_t Chunking::PieceCount(uint64_t imageBytes) const
{
    const uint64_t units = UnitCount(imageBytes);
    return units / unitsPerPiece + (units % unitsPerPiece != 0 ? 1 : 0);
}

Piece Chunking::PieceAt(uint64_t imageBytes, uint64_t index) const
{
    const uint64_t units = UnitCount(imageBytes);
    const uint64_t firstUnit = index * unitsPerPiece;
    Piece piece;
    if (firstUnit >= units) return piece;
    const uint64_t count = std::min<uint64_t>(unitsPerPiece, units - firstUnit);
    piece.imageOffset = firstUnit * unitBytes;
    piece.offsetUnits = static_cast<uint32_t>(firstUnit);
    piece.countUnits = static_cast<uint32_t>(count);
    piece.wireBytes = static_cast<uint32_t>(count * unitBytes);
    piece.imageBytes =
        static_cast<uint32_t>(std::min<uint64_t>(piece.wireBytes, imageBytes - piece.imageOffset));
    return piece;
}

uint64_t Chunking::LargestImage() const
{
    // The last piece may start at the largest offset that begins a piece.
    const uint64_t lastStart = largestOffset / unitsPerPiece * unitsPerPiece;
    const uint64_t bytes = (lastStart + unitsPerPiece) * unitBytes;
    return std::min(bytes, kLargestImageCount);
}

Chunking AtaChunking(bool oneBlockPerCommand)
{
    return {kAtaBlockBytes, oneBlockPerCommand ? 1u : 256u, 0xFFFF};
}

Chunking NvmeChunking() { return {4, 1024, 0xFFFFFFFFull}; }

Chunking ScsiChunking() { return {1, 4096, 0xFFFFFF}; }

int32_t StatusOfImageName(const std::string& text)
{
    static const std::pair<const char*, int32_t> kWords[] = {
        {"NUP", 18},  // the drive already carries current firmware
        {"PPF", 66},  // pre-production firmware
        {"UNS", 67},  // unsupported firmware
        {"ICS", 68},  // contact customer support
        {"DOS", 69},  // needs the separate update tool
        {"CVEN", 103},  // contact the system vendor
    };
    for (const auto& [word, status] : kWords) {
        if (text == word) return status;
    }
    return 0;
}

}  // namespace FirmwareImage
