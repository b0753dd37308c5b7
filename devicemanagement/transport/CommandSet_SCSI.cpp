/*
 * Builds SCSI command descriptor blocks in local arrays and sends each one through the base
 * class's SendCommandBytes by way of SendCdb. Builders whose CDB counts logical blocks go through
 * SendBlocks, which turns blocks into bytes with SectorSize and refuses lengths beyond 32 bits.
 * Builders whose CDB holds a byte length pass it through Bounded, which caps it at the caller's
 * count x SectorSize. The raw SendCdb6/10/12/16 entry points copy caller bytes into a CDB, read
 * its transfer-length field with GetBe, and let SendRaw pick the direction and length. The
 * anonymous-namespace helpers write big-endian fields and the shared READ/WRITE byte 1.
 */
#include "devicemanagement/transport/CommandSet_SCSI.h"

#include <algorithm>
#include <cstdint>

namespace DeviceManagement {
namespace {

namespace Flag = CommandFlag;

// Writes the low 16 bits of value big-endian at cdb[at] and cdb[at+1] and drops higher bits, so
// 0x12345 is stored as 0x23, 0x45; the wider writers below are built on it.
void PutBe16(uint8_t* cdb, std::size_t at, uint32_t value)
{
    cdb[at] = static_cast<uint8_t>(value >> 8);
    cdb[at + 1] = static_cast<uint8_t>(value);
}

// Keeps the low 24 bits: cdb[at] takes bits 23:16, then PutBe16 writes bits 15:0, so 0x01020304
// becomes 0x02, 0x03, 0x04.
void PutBe24(uint8_t* cdb, std::size_t at, uint32_t value)
{
    cdb[at] = static_cast<uint8_t>(value >> 16);
    PutBe16(cdb, at + 1, value);
}

// High half first, then low half, so 0x11223344 lands as 0x11, 0x22, 0x33, 0x44.
void PutBe32(uint8_t* cdb, std::size_t at, uint32_t value)
{
    PutBe16(cdb, at, value >> 16);
    PutBe16(cdb, at + 2, value);
}

// Upper 32 bits first, as the 64-bit LBA fields of the 16- and 32-byte CDBs need.
void PutBe64(uint8_t* cdb, std::size_t at, uint64_t value)
{
    PutBe32(cdb, at, static_cast<uint32_t>(value >> 32));
    PutBe32(cdb, at + 4, static_cast<uint32_t>(value));
}

// Reads size bytes from cdb[at] as one big-endian number, e.g. 0x01, 0x02 gives 0x0102; the
// callers below pass 2 or 4.
uint32_t GetBe(const uint8_t* cdb, std::size_t at, std::size_t size)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | cdb[at + i];
    return value;
}

// READ/WRITE byte 1: RDPROTECT in bits 7:5, FUA, FUA_NV.
uint8_t AccessByte(uint8_t protect, uint8_t fua, uint8_t fuaNv)
{
    // protect is masked to three bits and any nonzero fua or fuaNv sets its bit, so protect 3 with
    // fua set gives 0x60 | 0x08 = 0x68.
    return static_cast<uint8_t>((protect & 7) << 5 | (fua ? 0x08 : 0) | (fuaNv ? 0x02 : 0));
}

CommandFlags RawFlags(int32_t direction)
{
    // Direction 1 is data out and 0 is data in; every other value, negative or above 1, means no
    // data, which SendRaw relies on to skip the length.
    return direction == 1 ? Flag::DataOut : direction == 0 ? Flag::DataIn : Flag::NoData;
}

}  // namespace

// Passes KindScsi to the base along with the shared properties and path; this class holds no state
// of its own.
CommandSet_SCSI::CommandSet_SCSI(PropertyList& properties, CommandPath& path)
    : CommandSet(properties, path, KindScsi)
{
}

CommandSet_SCSI::~CommandSet_SCSI() = default;

std::unique_ptr<CommandSet> CommandSet_SCSI::Clone(PropertyList& properties,
                                                   CommandPath& path) const
{
    // Builds a new SCSI command set over the given properties and path, not this object's; since
    // the class has no fields, nothing else carries over.
    return std::make_unique<CommandSet_SCSI>(properties, path);
}

// Every builder funnels through here. The path's sense data lands in a zeroed local 32-byte buffer
// that is dropped on return, so callers see only the status.
int32_t CommandSet_SCSI::SendCdb(uint8_t* cdb, uint8_t length, CommandFlags flags,
                                 uint8_t* data, uint32_t dataLength)
{
    uint8_t sense[32] = {};
    return SendCommandBytes(cdb, length, sense, sizeof sense, flags, data, dataLength);
}

// Caps a CDB byte length at what the caller's buffer holds. With SectorSize 512, Bounded(4096, 2)
// gives min(4096, 1024) = 1024. A count of 0 or below gives 0 bytes, so the command goes out with
// no data moved. The 64-bit product keeps count x SectorSize from wrapping.
uint32_t CommandSet_SCSI::Bounded(uint32_t cdbLength, int32_t count) const
{
    const uint64_t buffer = count > 0 ? static_cast<uint64_t>(count) * SectorSize() : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(cdbLength, buffer));
}

// With SectorSize 512, 0xFFFFFFFF blocks is far beyond UINT32_MAX bytes, so DM_NOT_SUPPORTED is
// returned and nothing is sent; 0 blocks sends with a zero length.
int32_t CommandSet_SCSI::SendBlocks(uint8_t* cdb, uint8_t length, CommandFlags flags,
                                    uint8_t* data, uint64_t blocks)
{
    const uint64_t bytes = blocks * SectorSize();
    if (bytes > UINT32_MAX) return DM_NOT_SUPPORTED;
    return SendCdb(cdb, length, flags, data, static_cast<uint32_t>(bytes));
}

int32_t CommandSet_SCSI::TestUnitReady(uint8_t* data)
{
    uint8_t cdb[6] = {0x00};
    return SendCdb(cdb, sizeof cdb, Flag::NoData, data, 0);
}

int32_t CommandSet_SCSI::RequestSense(uint8_t* data)
{
    // The allocation length is 255 in byte 4, and it is capped by one sector, so a 512-byte sector
    // lets all 255 bytes through.
    uint8_t cdb[6] = {0x03, 0, 0, 0, 0xFF, 0};
    return SendCdb(cdb, sizeof cdb, Flag::DataIn, data, Bounded(0xFF, 1));
}

int32_t CommandSet_SCSI::FormatUnit(uint8_t* data, uint8_t fmtData, uint8_t cmpList,
                                    uint8_t fmtpInfoHigh, uint8_t fmtpInfoLow)
{
    uint8_t cdb[6] = {0x04};
    // Byte 1: FMTPINFO high 0x80, low 0x40, FMTDATA 0x10, CMPLST 0x08; any nonzero argument sets
    // its bit.
    cdb[1] = static_cast<uint8_t>((fmtpInfoHigh ? 0x80 : 0) | (fmtpInfoLow ? 0x40 : 0) |
                                  (fmtData ? 0x10 : 0) | (cmpList ? 0x08 : 0));
    // Parameter data follows only when FMTDATA says so.
    if (!fmtData) return SendCdb(cdb, sizeof cdb, Flag::NoData, data, 0);
    // With FMTDATA set, exactly one sector of parameter data is sent from data.
    return SendBlocks(cdb, sizeof cdb, Flag::DataOut, data, 1);
}

int32_t CommandSet_SCSI::Read6(uint8_t* data, uint32_t lba, uint8_t transferLength)
{
    uint8_t cdb[6] = {0x08};
    // READ(6) carries a 21-bit LBA: bits 20:16 go in byte 1 and PutBe16 writes bits 15:0, so
    // 0x123456 becomes 0x12, 0x34, 0x56, and bits above 20 are dropped.
    cdb[1] = static_cast<uint8_t>((lba >> 16) & 0x1F);
    PutBe16(cdb, 2, lba);
    cdb[4] = transferLength;
    // A transferLength of 0 moves no data here.
    return SendBlocks(cdb, sizeof cdb, Flag::DataIn, data, transferLength);
}

int32_t CommandSet_SCSI::Inquiry(uint8_t* data, uint8_t evpd, uint8_t pageCode,
                                 uint8_t allocationLength, int32_t count)
{
    uint8_t cdb[6] = {0x12};
    cdb[1] = evpd & 1;
    cdb[2] = pageCode;
    cdb[4] = allocationLength;
    return SendCdb(cdb, sizeof cdb, Flag::DataIn, data, Bounded(allocationLength, count));
}

int32_t CommandSet_SCSI::StartStopUnit(uint8_t* data, uint8_t immed, uint8_t powerCondition,
                                       uint8_t powerConditionModifier, uint8_t loej,
                                       uint8_t start)
{
    uint8_t cdb[6] = {0x1B};
    cdb[1] = immed & 1;
    cdb[3] = powerConditionModifier & 0x0F;
    // Byte 4 holds the power condition in bits 7:4, LOEJ in bit 1 and START in bit 0; StartUnit
    // and StopUnit differ only in START.
    cdb[4] = static_cast<uint8_t>((powerCondition & 0x0F) << 4 | (loej & 1) << 1 | (start & 1));
    return SendCdb(cdb, sizeof cdb, Flag::NoData, data, 0);
}

int32_t CommandSet_SCSI::StartUnit(uint8_t* data) { return StartStopUnit(data, 0, 0, 0, 0, 1); }

int32_t CommandSet_SCSI::StopUnit(uint8_t* data) { return StartStopUnit(data, 0, 0, 0, 0, 0); }

int32_t CommandSet_SCSI::SendDiagnostic(uint8_t* data)
{
    uint8_t cdb[6] = {0x1D, 0x04};  // SELFTEST
    return SendCdb(cdb, sizeof cdb, Flag::NoData, data, 0);
}

int32_t CommandSet_SCSI::ReadCapacity10(uint8_t* data)
{
    constexpr uint32_t kCapacityDataLength = 8;
    uint8_t cdb[10] = {0x25};
    // The CDB has no length field; the fixed 8-byte reply is still capped at one sector, which
    // changes nothing unless SectorSize is under 8.
    return SendCdb(cdb, sizeof cdb, Flag::DataIn, data, Bounded(kCapacityDataLength, 1));
}

int32_t CommandSet_SCSI::Read10(uint8_t* data, uint32_t lba, uint16_t transferLength,
                                uint8_t rdProtect, uint8_t fua, uint8_t fuaNv)
{
    uint8_t cdb[10] = {0x28};
    cdb[1] = AccessByte(rdProtect, fua, fuaNv);
    PutBe32(cdb, 2, lba);
    PutBe16(cdb, 7, transferLength);
    // The 16-bit block count allows at most 65535 x SectorSize bytes, which stays within 32 bits
    // for sectors up to 65536 bytes.
    return SendBlocks(cdb, sizeof cdb, Flag::DataIn, data, transferLength);
}

int32_t CommandSet_SCSI::Write10(uint8_t* data, uint32_t lba, uint16_t transferLength,
                                 uint8_t fua, uint8_t fuaNv)
{
    uint8_t cdb[10] = {0x2A};
    cdb[1] = AccessByte(0, fua, fuaNv);
    PutBe32(cdb, 2, lba);
    PutBe16(cdb, 7, transferLength);
    return SendBlocks(cdb, sizeof cdb, Flag::DataOut, data, transferLength);
}

int32_t CommandSet_SCSI::Verify10(uint8_t* data, uint32_t lba, uint16_t verificationLength,
                                  uint8_t)
{
    // BYTCHK 0: the device verifies the medium on its own; no data moves.
    uint8_t cdb[10] = {0x2F};
    PutBe32(cdb, 2, lba);
    PutBe16(cdb, 7, verificationLength);
    return SendCdb(cdb, sizeof cdb, Flag::NoData, data, 0);
}

int32_t CommandSet_SCSI::SynchronizeCache10(uint8_t* data)
{
    uint8_t cdb[10] = {0x35};
    return SendCdb(cdb, sizeof cdb, Flag::NoData, data, 0);
}

int32_t CommandSet_SCSI::ReadDefectData10(uint8_t* data, uint8_t reqPList, uint8_t reqGList,
                                          uint8_t defectListFormat, uint16_t allocationLength,
                                          int32_t count)
{
    uint8_t cdb[10] = {0x37};
    // Byte 2: REQ_PLIST 0x10, REQ_GLIST 0x08, list format in bits 2:0.
    cdb[2] = static_cast<uint8_t>((reqPList ? 0x10 : 0) | (reqGList ? 0x08 : 0) |
                                  (defectListFormat & 7));
    PutBe16(cdb, 7, allocationLength);
    return SendCdb(cdb, sizeof cdb, Flag::DataIn, data, Bounded(allocationLength, count));
}

int32_t CommandSet_SCSI::WriteBuffer(uint8_t* data, uint8_t bufferId, uint8_t mode,
                                     uint32_t bufferOffset, uint32_t length, int32_t count)
{
    uint8_t cdb[10] = {0x3B};
    cdb[1] = mode;
    cdb[2] = bufferId;
    // The offset and the length each keep only their low 24 bits.
    PutBe24(cdb, 3, bufferOffset);
    PutBe24(cdb, 6, length);
    // The length is masked to 24 bits before bounding so the byte count matches the CDB field:
    // 0x01000010 is written and sent as 0x10 bytes at most.
    return SendCdb(cdb, sizeof cdb, Flag::DataOut, data, Bounded(length & 0xFFFFFF, count));
}

int32_t CommandSet_SCSI::ReadBuffer(uint8_t* data, uint8_t bufferId, uint8_t mode,
                                    uint32_t length, int32_t count)
{
    uint8_t cdb[10] = {0x3C};
    cdb[1] = mode;
    cdb[2] = bufferId;
    // No offset field is written here, so bytes 3-5 stay zero.
    PutBe24(cdb, 6, length);
    return SendCdb(cdb, sizeof cdb, Flag::DataIn, data, Bounded(length & 0xFFFFFF, count));
}

int32_t CommandSet_SCSI::ReadLong10(uint8_t* data, uint32_t lba, uint16_t byteTransferLength,
                                    uint8_t corrct, int32_t count)
{
    uint8_t cdb[10] = {0x3E};
    // CORRCT is bit 1 of byte 1.
    cdb[1] = corrct ? 0x02 : 0;
    PutBe32(cdb, 2, lba);
    PutBe16(cdb, 7, byteTransferLength);
    return SendCdb(cdb, sizeof cdb, Flag::DataIn, data, Bounded(byteTransferLength, count));
}

int32_t CommandSet_SCSI::WriteLong10(uint8_t* data, uint32_t lba, uint16_t byteTransferLength,
                                     int32_t count)
{
    uint8_t cdb[10] = {0x3F};
    PutBe32(cdb, 2, lba);
    PutBe16(cdb, 7, byteTransferLength);
    return SendCdb(cdb, sizeof cdb, Flag::DataOut, data, Bounded(byteTransferLength, count));
}

int32_t CommandSet_SCSI::Unmap(uint8_t* data, uint8_t anchor, uint8_t groupNumber,
                               uint16_t parameterListLength, int32_t count)
{
    uint8_t cdb[10] = {0x42};
    // ANCHOR is bit 0 of byte 1; the group number keeps bits 4:0 in byte 6.
    cdb[1] = anchor & 1;
    cdb[6] = groupNumber & 0x1F;
    PutBe16(cdb, 7, parameterListLength);
    return SendCdb(cdb, sizeof cdb, Flag::DataOut, data, Bounded(parameterListLength, count));
}

int32_t CommandSet_SCSI::Sanitize(uint8_t* data, uint8_t immed, uint8_t ause,
                                  uint16_t serviceAction, uint16_t parameterListLength,
                                  int32_t count)
{
    uint8_t cdb[10] = {0x48};
    // Byte 1: IMMED 0x80, AUSE 0x20, service action in bits 4:0, so serviceAction 0x21 is written
    // as 0x01.
    cdb[1] = static_cast<uint8_t>((immed ? 0x80 : 0) | (ause ? 0x20 : 0) | (serviceAction & 0x1F));
    PutBe16(cdb, 7, parameterListLength);
    return SendCdb(cdb, sizeof cdb, Flag::DataOut, data, Bounded(parameterListLength, count));
}

int32_t CommandSet_SCSI::LogSense(uint8_t* data, uint8_t ppc, uint8_t sp, uint8_t pageControl,
                                  uint16_t pageCode, uint16_t allocationLength, int32_t count)
{
    uint8_t cdb[10] = {0x4D};
    cdb[1] = static_cast<uint8_t>((ppc ? 0x02 : 0) | (sp ? 0x01 : 0));
    // Page control takes bits 7:6 and the page code bits 5:0; pageCode is 16 bits wide, but only
    // its low six reach the CDB, so 0x41 becomes 0x01.
    cdb[2] = static_cast<uint8_t>((pageControl & 3) << 6 | (pageCode & 0x3F));
    PutBe16(cdb, 7, allocationLength);
    return SendCdb(cdb, sizeof cdb, Flag::DataIn, data, Bounded(allocationLength, count));
}

int32_t CommandSet_SCSI::ModeSelect10(uint8_t* data, uint8_t pf, uint8_t sp,
                                      uint16_t parameterListLength, int32_t count)
{
    uint8_t cdb[10] = {0x55};
    cdb[1] = static_cast<uint8_t>((pf ? 0x10 : 0) | (sp ? 0x01 : 0));
    PutBe16(cdb, 7, parameterListLength);
    return SendCdb(cdb, sizeof cdb, Flag::DataOut, data, Bounded(parameterListLength, count));
}

int32_t CommandSet_SCSI::ModeSense10(uint8_t* data, uint8_t pageCode, uint8_t pageControl,
                                     uint8_t subpageCode, uint8_t dbd, uint16_t allocationLength,
                                     int32_t count)
{
    uint8_t cdb[10] = {0x5A};
    cdb[1] = dbd ? 0x08 : 0;
    cdb[2] = static_cast<uint8_t>((pageControl & 3) << 6 | (pageCode & 0x3F));
    cdb[3] = subpageCode;
    PutBe16(cdb, 7, allocationLength);
    return SendCdb(cdb, sizeof cdb, Flag::DataIn, data, Bounded(allocationLength, count));
}

int32_t CommandSet_SCSI::Read32(uint8_t* data, uint64_t lba, uint32_t transferLength,
                                uint8_t rdProtect, uint32_t referenceTag, uint16_t applicationTag,
                                uint16_t applicationTagMask)
{
    uint8_t cdb[32] = {0x7F};
    cdb[7] = 0x18;  // additional CDB length
    // Byte 7 counts the bytes after the first eight (0x18 = 24, giving 32 in all), and bytes 8-9
    // hold the service action that selects this read under opcode 0x7F.
    PutBe16(cdb, 8, 0x0009);
    cdb[10] = static_cast<uint8_t>((rdProtect & 7) << 5);
    PutBe64(cdb, 12, lba);
    PutBe32(cdb, 20, referenceTag);
    PutBe16(cdb, 24, applicationTag);
    PutBe16(cdb, 26, applicationTagMask);
    PutBe32(cdb, 28, transferLength);
    // The block count is 32 bits, so a large count can exceed 32 bits of bytes and is refused by
    // SendBlocks.
    return SendBlocks(cdb, sizeof cdb, Flag::DataIn, data, transferLength);
}

int32_t CommandSet_SCSI::Read16(uint8_t* data, uint64_t lba, uint32_t transferLength,
                                uint8_t rdProtect, uint8_t fua, uint8_t fuaNv)
{
    uint8_t cdb[16] = {0x88};
    cdb[1] = AccessByte(rdProtect, fua, fuaNv);
    PutBe64(cdb, 2, lba);
    PutBe32(cdb, 10, transferLength);
    return SendBlocks(cdb, sizeof cdb, Flag::DataIn, data, transferLength);
}

int32_t CommandSet_SCSI::CompareAndWrite(uint8_t* data, uint64_t lba, uint8_t numberOfBlocks,
                                         uint8_t fua, uint8_t fuaNv, uint8_t groupNumber)
{
    uint8_t cdb[16] = {0x89};
    cdb[1] = AccessByte(0, fua, fuaNv);
    PutBe64(cdb, 2, lba);
    cdb[13] = numberOfBlocks;
    cdb[14] = groupNumber & 0x1F;
    // With numberOfBlocks 4 and SectorSize 512, this moves 8 x 512 = 4096 bytes.
    return SendBlocks(cdb, sizeof cdb, Flag::DataOut, data, 2u * numberOfBlocks);
}

int32_t CommandSet_SCSI::SynchronizeCache16(uint8_t* data)
{
    uint8_t cdb[16] = {0x91};
    return SendCdb(cdb, sizeof cdb, Flag::NoData, data, 0);
}

int32_t CommandSet_SCSI::ReadCapacity16(uint8_t* data, uint64_t lba, uint32_t allocationLength,
                                        uint8_t pmi, int32_t count)
{
    // Opcode 0x9E is shared with ServiceActionIn16. Here byte 1 is fixed at 0x10 and a 32-bit
    // allocation length sits in bytes 10-13, while ServiceActionIn16 takes the service action from
    // the caller and a 16-bit length in bytes 12-13.
    uint8_t cdb[16] = {0x9E, 0x10};
    PutBe64(cdb, 2, lba);
    PutBe32(cdb, 10, allocationLength);
    cdb[14] = pmi ? 0x01 : 0;
    return SendCdb(cdb, sizeof cdb, Flag::DataIn, data, Bounded(allocationLength, count));
}

int32_t CommandSet_SCSI::ServiceActionIn16(uint8_t* data, uint64_t lba, uint16_t allocationLength,
                                           uint8_t pmi, uint16_t serviceAction, int32_t count)
{
    uint8_t cdb[16] = {0x9E};
    cdb[1] = serviceAction & 0x1F;
    PutBe64(cdb, 2, lba);
    PutBe16(cdb, 12, allocationLength);
    cdb[14] = pmi ? 0x01 : 0;
    return SendCdb(cdb, sizeof cdb, Flag::DataIn, data, Bounded(allocationLength, count));
}

int32_t CommandSet_SCSI::ServiceActionOut16(uint8_t* data, uint64_t lba,
                                            uint16_t parameterListLength, uint8_t pmi,
                                            uint16_t serviceAction, int32_t count)
{
    // Data-out counterpart of ServiceActionIn16 under opcode 0x9F, with the same byte layout.
    uint8_t cdb[16] = {0x9F};
    cdb[1] = serviceAction & 0x1F;
    PutBe64(cdb, 2, lba);
    PutBe16(cdb, 12, parameterListLength);
    cdb[14] = pmi ? 0x01 : 0;
    return SendCdb(cdb, sizeof cdb, Flag::DataOut, data, Bounded(parameterListLength, count));
}

int32_t CommandSet_SCSI::Read12(uint8_t* data, uint32_t lba, uint32_t transferLength,
                                uint8_t rdProtect, uint8_t fua, uint8_t fuaNv)
{
    uint8_t cdb[12] = {0xA8};
    cdb[1] = AccessByte(rdProtect, fua, fuaNv);
    PutBe32(cdb, 2, lba);
    PutBe32(cdb, 6, transferLength);
    return SendBlocks(cdb, sizeof cdb, Flag::DataIn, data, transferLength);
}

int32_t CommandSet_SCSI::Write12(uint8_t* data, uint32_t lba, uint32_t transferLength,
                                 uint8_t fua, uint8_t fuaNv)
{
    uint8_t cdb[12] = {0xAA};
    cdb[1] = AccessByte(0, fua, fuaNv);
    PutBe32(cdb, 2, lba);
    PutBe32(cdb, 6, transferLength);
    return SendBlocks(cdb, sizeof cdb, Flag::DataOut, data, transferLength);
}

int32_t CommandSet_SCSI::ReadDefectData12(uint8_t* data, uint8_t reqPList, uint8_t reqGList,
                                          uint8_t defectListFormat, uint32_t allocationLength,
                                          int32_t count)
{
    uint8_t cdb[12] = {0xB7};
    // The list-request bits and format go in byte 1 here, not byte 2 as in ReadDefectData10, and
    // the allocation length fills bytes 6-9.
    cdb[1] = static_cast<uint8_t>((reqPList ? 0x10 : 0) | (reqGList ? 0x08 : 0) |
                                  (defectListFormat & 7));
    PutBe32(cdb, 6, allocationLength);
    return SendCdb(cdb, sizeof cdb, Flag::DataIn, data, Bounded(allocationLength, count));
}

int32_t CommandSet_SCSI::SendRaw(uint8_t* cdb, uint8_t length, uint32_t fieldLength,
                                 int32_t direction, int32_t count, uint8_t* data)
{
    const CommandFlags flags = RawFlags(direction);
    // A no-data direction ignores both count and fieldLength.
    if (flags == Flag::NoData) return SendCdb(cdb, length, flags, data, 0);
    // A positive count is a block count. A count of 0 falls back to the CDB's transfer-length
    // field, also read as blocks, and a negative count becomes 0 blocks. For example, a READ(10)
    // CDB with bytes 7-8 = 0x0008 and count 0 moves 8 x SectorSize bytes.
    const uint64_t blocks = count != 0 ? static_cast<uint64_t>(std::max(count, 0)) : fieldLength;
    return SendBlocks(cdb, length, flags, data, blocks);
}

int32_t CommandSet_SCSI::SendCdb6(uint8_t* data, uint8_t byte0, uint8_t byte1High3,
                                  uint8_t byte1Low5, uint8_t byte2, uint8_t byte3, uint8_t byte4,
                                  uint8_t byte5, int32_t direction, int32_t count)
{
    // byte1High3 fills bits 7:5 and byte1Low5 bits 4:0, so 1 and 0x02 give 0x22.
    uint8_t cdb[6] = {byte0, static_cast<uint8_t>((byte1High3 & 7) << 5 | (byte1Low5 & 0x1F)),
                      byte2, byte3, byte4, byte5};
    // Byte 4 stands in as the transfer length when count is 0.
    return SendRaw(cdb, sizeof cdb, cdb[4], direction, count, data);
}

int32_t CommandSet_SCSI::SendCdb10(uint8_t* data, uint8_t byte0, uint8_t byte1, uint8_t byte2,
                                   uint8_t byte3, uint8_t byte4, uint8_t byte5, uint8_t byte6,
                                   uint8_t byte7, uint8_t byte8, uint8_t byte9, int32_t direction,
                                   int32_t count)
{
    uint8_t cdb[10] = {byte0, byte1, byte2, byte3, byte4, byte5, byte6, byte7, byte8, byte9};
    // Bytes 7-8 are read as the transfer length.
    return SendRaw(cdb, sizeof cdb, GetBe(cdb, 7, 2), direction, count, data);
}

int32_t CommandSet_SCSI::SendCdb12(uint8_t* data, uint8_t byte0, uint8_t byte1, uint8_t byte2,
                                   uint8_t byte3, uint8_t byte4, uint8_t byte5, uint8_t byte6,
                                   uint8_t byte7, uint8_t byte8, uint8_t byte9, uint8_t byte10,
                                   uint8_t byte11, int32_t direction, int32_t count)
{
    uint8_t cdb[12] = {byte0, byte1, byte2, byte3, byte4,  byte5,
                       byte6, byte7, byte8, byte9, byte10, byte11};
    // Bytes 6-9 are read as the transfer length.
    return SendRaw(cdb, sizeof cdb, GetBe(cdb, 6, 4), direction, count, data);
}

int32_t CommandSet_SCSI::SendCdb16(uint8_t* data, uint8_t byte0, uint8_t byte1, uint8_t byte2,
                                   uint8_t byte3, uint8_t byte4, uint8_t byte5, uint8_t byte6,
                                   uint8_t byte7, uint8_t byte8, uint8_t byte9, uint8_t byte10,
                                   uint8_t byte11, uint8_t byte12, uint8_t byte13, uint8_t byte14,
                                   uint8_t byte15, int32_t direction, int32_t count)
{
    uint8_t cdb[16] = {byte0, byte1, byte2,  byte3,  byte4,  byte5,  byte6,  byte7,
                       byte8, byte9, byte10, byte11, byte12, byte13, byte14, byte15};
    // Bytes 10-13 are read as the transfer length.
    return SendRaw(cdb, sizeof cdb, GetBe(cdb, 10, 4), direction, count, data);
}

}  // namespace DeviceManagement
