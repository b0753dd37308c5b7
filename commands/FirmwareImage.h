#pragma once
// How a firmware image is cut into the pieces a drive takes, and what the names that an
// image-name function may answer with mean. Pure arithmetic, shared by the senders and
// their tests.
//
// Every sender counts its image in units (ATA: 512-byte blocks, NVMe: dwords, SCSI:
// bytes), sends at most a fixed number of units per command and gives each piece's
// offset in units. The last piece is zero-padded to whole units. An image is only sent
// when every piece's offset fits the command's offset field: a field that wraps would
// write the end of the image over its start.

#include <cstdint>
#include <string>

namespace FirmwareImage {

struct Piece {
    uint64_t imageOffset = 0;  // first image byte of the piece
    uint32_t imageBytes = 0;   // bytes taken from the image
    uint32_t wireBytes = 0;    // bytes of the data phase: whole units, the rest zero
    uint32_t offsetUnits = 0;  // the command's offset field
    uint32_t countUnits = 0;   // units of the piece
};

struct Chunking {
    uint32_t unitBytes = 1;
    uint32_t unitsPerPiece = 1;
    uint64_t largestOffset = 0;  // the largest value the offset field holds

    uint64_t UnitCount(uint64_t imageBytes) const;
    uint64_t PieceCount(uint64_t imageBytes) const;
    // Piece `index` of an image of that many bytes; index below PieceCount.
    Piece PieceAt(uint64_t imageBytes, uint64_t index) const;
    // The largest image whose every piece the offset field can address, and whose size
    // fits the signed 32-bit count an image travels with.
    uint64_t LargestImage() const;
};

// DOWNLOAD MICROCODE counts 512-byte blocks whatever the drive's sector size; its buffer
// offset is 16 bits (LBA 23:8). 256 blocks a command, or 1 behind an IDE-mode controller.
inline constexpr uint32_t kAtaBlockBytes = 512;
Chunking AtaChunking(bool oneBlockPerCommand);
// Firmware Image Download: 1024 dwords a command, a 32-bit dword offset.
Chunking NvmeChunking();
// WRITE BUFFER (10) mode 07h: 4096 bytes a command, a 24-bit byte offset.
Chunking ScsiChunking();

// The status that a word from an image-name function stands for: 18 "NUP", 66 "PPF",
// 67 "UNS", 68 "ICS", 69 "DOS", 103 "CVEN" (exact, case-sensitive); 0 for any other text,
// which names an image.
int32_t StatusOfImageName(const std::string& text);

}  // namespace FirmwareImage
