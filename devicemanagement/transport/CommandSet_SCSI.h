#pragma once
// The SCSI commands (SPC, SBC): each builder fills one command descriptor block, picks
// the data direction and length, and sends it through the device's command path.
//
// Every builder takes the data buffer first and returns the path's status unchanged.
// Multi-byte CDB fields are big-endian; an argument wider than its field keeps only the
// field's low bits.
//
// Data length: a command whose CDB carries a byte length (allocation length, parameter
// list length, byte transfer length) moves that many bytes, but never more than the
// caller's count x SectorSize, which is what the caller's buffer holds. Commands that
// address logical blocks move transfer length x SectorSize. Commands that move no data
// by their CDB (VERIFY without byte check, SYNCHRONIZE CACHE, FORMAT UNIT without
// parameter data) move none.

#include "devicemanagement/transport/CommandSet.h"

namespace DeviceManagement {

class CommandSet_SCSI : public CommandSet {
public:
    CommandSet_SCSI(PropertyList& properties, CommandPath& path);
    ~CommandSet_SCSI() override;

    std::unique_ptr<CommandSet> Clone(PropertyList& properties, CommandPath& path) const override;

    int32_t TestUnitReady(uint8_t* data);
    int32_t RequestSense(uint8_t* data);
    int32_t FormatUnit(uint8_t* data, uint8_t fmtData, uint8_t cmpList, uint8_t fmtpInfoHigh,
                       uint8_t fmtpInfoLow);
    int32_t Read6(uint8_t* data, uint32_t lba, uint8_t transferLength);
    int32_t Inquiry(uint8_t* data, uint8_t evpd, uint8_t pageCode, uint8_t allocationLength,
                    int32_t count);
    int32_t StartStopUnit(uint8_t* data, uint8_t immed, uint8_t powerCondition,
                          uint8_t powerConditionModifier, uint8_t loej, uint8_t start);
    int32_t StartUnit(uint8_t* data);
    int32_t StopUnit(uint8_t* data);
    int32_t SendDiagnostic(uint8_t* data);
    int32_t ReadCapacity10(uint8_t* data);
    int32_t Read10(uint8_t* data, uint32_t lba, uint16_t transferLength, uint8_t rdProtect,
                   uint8_t fua, uint8_t fuaNv);
    int32_t Write10(uint8_t* data, uint32_t lba, uint16_t transferLength, uint8_t fua,
                    uint8_t fuaNv);
    int32_t Verify10(uint8_t* data, uint32_t lba, uint16_t verificationLength, uint8_t count);
    int32_t SynchronizeCache10(uint8_t* data);
    int32_t ReadDefectData10(uint8_t* data, uint8_t reqPList, uint8_t reqGList,
                             uint8_t defectListFormat, uint16_t allocationLength, int32_t count);
    // WRITE BUFFER (10): buffer offset in bytes 3-5, parameter list length in bytes 6-8.
    int32_t WriteBuffer(uint8_t* data, uint8_t bufferId, uint8_t mode, uint32_t bufferOffset,
                        uint32_t length, int32_t count);
    int32_t ReadBuffer(uint8_t* data, uint8_t bufferId, uint8_t mode, uint32_t length,
                       int32_t count);
    int32_t ReadLong10(uint8_t* data, uint32_t lba, uint16_t byteTransferLength, uint8_t corrct,
                       int32_t count);
    int32_t WriteLong10(uint8_t* data, uint32_t lba, uint16_t byteTransferLength, int32_t count);
    int32_t Unmap(uint8_t* data, uint8_t anchor, uint8_t groupNumber,
                  uint16_t parameterListLength, int32_t count);
    int32_t Sanitize(uint8_t* data, uint8_t immed, uint8_t ause, uint16_t serviceAction,
                     uint16_t parameterListLength, int32_t count);
    int32_t LogSense(uint8_t* data, uint8_t ppc, uint8_t sp, uint8_t pageControl,
                     uint16_t pageCode, uint16_t allocationLength, int32_t count);
    int32_t ModeSelect10(uint8_t* data, uint8_t pf, uint8_t sp, uint16_t parameterListLength,
                         int32_t count);
    int32_t ModeSense10(uint8_t* data, uint8_t pageCode, uint8_t pageControl,
                        uint8_t subpageCode, uint8_t dbd, uint16_t allocationLength,
                        int32_t count);
    int32_t Read32(uint8_t* data, uint64_t lba, uint32_t transferLength, uint8_t rdProtect,
                   uint32_t referenceTag, uint16_t applicationTag, uint16_t applicationTagMask);
    int32_t Read16(uint8_t* data, uint64_t lba, uint32_t transferLength, uint8_t rdProtect,
                   uint8_t fua, uint8_t fuaNv);
    // Moves 2 x numberOfBlocks blocks: the verify data followed by the write data.
    int32_t CompareAndWrite(uint8_t* data, uint64_t lba, uint8_t numberOfBlocks, uint8_t fua,
                            uint8_t fuaNv, uint8_t groupNumber);
    int32_t SynchronizeCache16(uint8_t* data);
    int32_t ReadCapacity16(uint8_t* data, uint64_t lba, uint32_t allocationLength, uint8_t pmi,
                           int32_t count);
    int32_t ServiceActionIn16(uint8_t* data, uint64_t lba, uint16_t allocationLength,
                              uint8_t pmi, uint16_t serviceAction, int32_t count);
    int32_t ServiceActionOut16(uint8_t* data, uint64_t lba, uint16_t parameterListLength,
                               uint8_t pmi, uint16_t serviceAction, int32_t count);
    int32_t Read12(uint8_t* data, uint32_t lba, uint32_t transferLength, uint8_t rdProtect,
                   uint8_t fua, uint8_t fuaNv);
    int32_t Write12(uint8_t* data, uint32_t lba, uint32_t transferLength, uint8_t fua,
                    uint8_t fuaNv);
    int32_t ReadDefectData12(uint8_t* data, uint8_t reqPList, uint8_t reqGList,
                             uint8_t defectListFormat, uint32_t allocationLength, int32_t count);

    // Raw CDBs. Direction 1 data out, 0 data in, anything else no data (and no data
    // length). A count of 0 is replaced by the CDB's own transfer-length field.
    int32_t SendCdb6(uint8_t* data, uint8_t byte0, uint8_t byte1High3, uint8_t byte1Low5,
                     uint8_t byte2, uint8_t byte3, uint8_t byte4, uint8_t byte5,
                     int32_t direction, int32_t count);
    int32_t SendCdb10(uint8_t* data, uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                      uint8_t byte4, uint8_t byte5, uint8_t byte6, uint8_t byte7, uint8_t byte8,
                      uint8_t byte9, int32_t direction, int32_t count);
    int32_t SendCdb12(uint8_t* data, uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                      uint8_t byte4, uint8_t byte5, uint8_t byte6, uint8_t byte7, uint8_t byte8,
                      uint8_t byte9, uint8_t byte10, uint8_t byte11, int32_t direction,
                      int32_t count);
    int32_t SendCdb16(uint8_t* data, uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3,
                      uint8_t byte4, uint8_t byte5, uint8_t byte6, uint8_t byte7, uint8_t byte8,
                      uint8_t byte9, uint8_t byte10, uint8_t byte11, uint8_t byte12,
                      uint8_t byte13, uint8_t byte14, uint8_t byte15, int32_t direction,
                      int32_t count);

private:
    int32_t SendCdb(uint8_t* cdb, uint8_t length, CommandFlags flags, uint8_t* data,
                    uint32_t dataLength);
    // A CDB byte length, never more than count x SectorSize.
    uint32_t Bounded(uint32_t cdbLength, int32_t count) const;
    // blocks x SectorSize bytes; a length beyond 32 bits is refused (nothing sent).
    int32_t SendBlocks(uint8_t* cdb, uint8_t length, CommandFlags flags, uint8_t* data,
                       uint64_t blocks);
    int32_t SendRaw(uint8_t* cdb, uint8_t length, uint32_t fieldLength, int32_t direction,
                    int32_t count, uint8_t* data);
};

}  // namespace DeviceManagement
