#pragma once
// The ATA commands: each builder fills the current and extended register blocks and
// sends them through the device's command path (normally ATA PASS-THROUGH).
//
// Every builder takes the data buffer first (passed on even when nothing moves) and
// returns the path's status unchanged: 0, DM_ATA_ERROR, DM_SCSI_NOT_ACCEPTED or a
// negative transport result. The returned registers are in the path's Received image.
//
// Data length: commands that move logical sectors (the read, write and queued families)
// move count x SectorSize bytes; every other command moves 512-byte blocks, as the ATA
// standard defines them and as the pass-through command block asks for, also on drives
// with larger sectors. Where a count of 0 stands for the largest count (256 or 65536),
// the COUNT register still carries 0.

#include "devicemanagement/transport/CommandSet.h"

namespace DeviceManagement {

class CommandSet_ATA : public CommandSet {
public:
    CommandSet_ATA(PropertyList& properties, CommandPath& path);
    ~CommandSet_ATA() override;

    std::unique_ptr<CommandSet> Clone(PropertyList& properties, CommandPath& path) const override;
    // TRUSTED SEND / TRUSTED RECEIVE.
    int32_t SecuritySend(uint8_t* buffer, uint8_t protocol, uint16_t protocolSpecific,
                         uint16_t count) override;
    int32_t SecurityReceive(uint8_t* buffer, uint8_t protocol, uint16_t protocolSpecific,
                            uint16_t count) override;

    // Whether a command moves logical sectors of the drive (rather than 512-byte blocks).
    static bool MovesLogicalSectors(uint8_t command);

    int32_t DeviceReset(uint8_t* buffer);
    int32_t StandbyImmediate(uint8_t* buffer);
    int32_t Sleep(uint8_t* buffer);
    int32_t Standby(uint8_t* buffer, uint8_t timer);
    int32_t CheckPowerMode(uint8_t* buffer);
    int32_t Idle(uint8_t* buffer, uint8_t timer);
    int32_t IdleImmediate(uint8_t* buffer, uint8_t feature);
    int32_t ReadBuffer(uint8_t* buffer);
    int32_t WriteBuffer(uint8_t* buffer);
    int32_t FlushCache(uint8_t* buffer);
    int32_t FlushCacheExt(uint8_t* buffer);
    int32_t IdentifyDevice(uint8_t* buffer);

    int32_t ReadSectors(uint8_t* buffer, uint32_t address, uint8_t count);
    int32_t ReadSectorsExt(uint8_t* buffer, uint64_t address, uint16_t count);
    int32_t ReadVerifySectors(uint8_t* buffer, uint32_t address, uint8_t count);
    int32_t ReadVerifySectorsExt(uint8_t* buffer, uint64_t address, uint16_t count);
    int32_t ReadDma(uint8_t* buffer, uint32_t address, uint8_t count);
    int32_t ReadDmaExt(uint8_t* buffer, uint64_t address, uint16_t count);
    int32_t ReadFpdmaQueued(uint8_t* buffer, uint64_t address, uint16_t count, uint8_t tag,
                            uint8_t priority, uint8_t fua);
    int32_t ReadMultiple(uint8_t* buffer, uint32_t address, uint8_t count);
    int32_t ReadMultipleExt(uint8_t* buffer, uint64_t address, uint16_t count);
    int32_t WriteSectors(uint8_t* buffer, uint32_t address, uint8_t count);
    int32_t WriteSectorsExt(uint8_t* buffer, uint64_t address, uint16_t count);
    int32_t WriteDma(uint8_t* buffer, uint32_t address, uint8_t count);
    int32_t WriteDmaExt(uint8_t* buffer, uint64_t address, uint16_t count);
    int32_t WriteFpdmaQueued(uint8_t* buffer, uint64_t address, uint16_t count, uint8_t tag,
                             uint8_t priority, uint8_t fua);
    int32_t WriteMultiple(uint8_t* buffer, uint32_t address, uint8_t count);
    int32_t WriteMultipleExt(uint8_t* buffer, uint64_t address, uint16_t count);
    int32_t WriteMultipleFuaExt(uint8_t* buffer, uint64_t address, uint16_t count);
    int32_t WriteDmaFuaExt(uint8_t* buffer, uint64_t address, uint16_t count);

    // Log builders: the address is the 48-bit LBA field (log address in bits 7:0, page
    // number in bits 15:8 and 39:32); the count is in log pages.
    int32_t WriteLogExt(uint8_t* buffer, uint64_t address, uint16_t count);
    int32_t WriteLogDmaExt(uint8_t* buffer, uint64_t address, uint16_t count);
    int32_t ReadLogExt(uint8_t* buffer, uint64_t address, uint16_t count, uint16_t feature);
    int32_t ReadLogDmaExt(uint8_t* buffer, uint64_t address, uint16_t count, uint16_t feature);

    int32_t TrustedSend(uint8_t* buffer, uint8_t protocol, uint16_t protocolSpecific,
                        uint16_t length);
    int32_t TrustedReceive(uint8_t* buffer, uint8_t protocol, uint16_t protocolSpecific,
                           uint16_t length);

    int32_t SetMultipleMode(uint8_t* buffer, uint8_t count);

    // SMART: FEATURE = subcommand, LBA (15:8) 4Fh, LBA (23:16) C2h.
    int32_t SmartCommand(uint8_t* buffer, uint8_t subcommand, uint8_t lbaLow, uint8_t count,
                         CommandFlags flags);
    int32_t SmartEnableOperations(uint8_t* buffer);
    int32_t SmartDisableOperations(uint8_t* buffer);
    int32_t SmartReadData(uint8_t* buffer);
    int32_t SmartReadThresholds(uint8_t* buffer);
    int32_t SmartReadLog(uint8_t* buffer, uint8_t logAddress, uint8_t count);
    int32_t SmartWriteLog(uint8_t* buffer, uint8_t logAddress, uint8_t count);
    int32_t SmartAttributeAutosave(uint8_t* buffer, uint8_t value);
    int32_t SmartEnableAttributeAutosave(uint8_t* buffer);
    int32_t SmartDisableAttributeAutosave(uint8_t* buffer);
    int32_t SmartReturnStatus(uint8_t* buffer);
    int32_t SmartExecuteOfflineImmediate(uint8_t* buffer, uint8_t subcommand);

    int32_t VendorWriteDma84(uint8_t* buffer, uint8_t count);
    int32_t DataSetManagement(uint8_t* buffer, uint16_t count);
    int32_t VendorReadDma83(uint8_t* buffer, uint32_t address, uint8_t count);
    int32_t VendorReadDmaExt82(uint8_t* buffer, uint64_t address, uint16_t count);

    int32_t SetFeatures(uint8_t* buffer, uint8_t subcommand, uint8_t count, uint32_t address);
    int32_t ReadNativeMaxAddress(uint8_t* buffer);
    int32_t ReadNativeMaxAddressExt(uint8_t* buffer);
    int32_t SetMaxAddress(uint8_t* buffer, uint8_t count, uint32_t address);
    int32_t SetMaxAddressExt(uint8_t* buffer, uint16_t count, uint64_t address);
    int32_t WriteUncorrectableExt(uint8_t* buffer, uint8_t feature, uint16_t count,
                                  uint64_t address);

    int32_t SecuritySetPassword(uint8_t* buffer);
    int32_t SecurityUnlock(uint8_t* buffer);
    int32_t SecurityDisablePassword(uint8_t* buffer);
    int32_t SecurityFreezeLock(uint8_t* buffer);
    // No data, whatever the controller's mode.
    int32_t SecurityErasePrepare(uint8_t* buffer);
    int32_t SecurityEraseUnit(uint8_t* buffer);

    int32_t ExecuteDeviceDiagnostic(uint8_t* buffer);
    int32_t InitializeDeviceParameters(uint8_t* buffer, uint8_t sectorsPerTrack, uint32_t value);
    int32_t Recalibrate(uint8_t* buffer);
    int32_t Seek(uint8_t* buffer, uint32_t address);

    int32_t DeviceConfigurationRestore(uint8_t* buffer);
    int32_t DeviceConfigurationFreezeLock(uint8_t* buffer);
    int32_t DeviceConfigurationIdentify(uint8_t* buffer);
    int32_t DeviceConfigurationSet(uint8_t* buffer);
    int32_t DeviceConfigurationIdentifyDma(uint8_t* buffer);
    int32_t DeviceConfigurationSetDma(uint8_t* buffer);

    // DOWNLOAD MICROCODE: block count in COUNT and LBA (7:0), buffer offset (in blocks)
    // in LBA (23:8) and DEVICE bits 3:0.
    int32_t DownloadMicrocode(uint8_t* buffer, uint8_t subcommand, uint16_t blockCount,
                              uint32_t bufferOffset);
    int32_t Nop(uint8_t* buffer, uint8_t subcommand);

    int32_t SanitizeStatusExt(uint8_t* buffer, uint8_t count);
    int32_t SanitizeFreezeLockExt(uint8_t* buffer);
    int32_t OverwriteExt(uint8_t* buffer, uint32_t pattern, uint8_t invert, uint8_t passCount,
                         uint8_t failureMode);
    int32_t BlockEraseExt(uint8_t* buffer, uint8_t failureMode);
    int32_t CryptoScrambleExt(uint8_t* buffer, uint8_t failureMode);
    int32_t RequestSenseDataExt(uint8_t* buffer);

    // Any 28-bit command: the eight current-block bytes as given; data in, or out when
    // write is set, DMA when dma is set. Blocks: sectorCount, else COUNT, else 256.
    int32_t SendCommand28(uint8_t* buffer, bool write, bool dma, uint8_t feature, uint8_t count,
                          uint8_t lbaLow, uint8_t lbaMid, uint8_t lbaHigh, uint8_t device,
                          uint8_t command, uint8_t control, uint32_t sectorCount);
    // Any 48-bit command: direction 0 data in, 1 data out, anything else no data.
    // Blocks: sectorCount, else the 16-bit COUNT, else 65536.
    int32_t SendCommand48(uint8_t* buffer, int32_t direction, bool dma, uint8_t feature,
                          uint8_t count, uint8_t lbaLow, uint8_t lbaMid, uint8_t lbaHigh,
                          uint8_t device, uint8_t command, uint8_t control,
                          uint8_t featureHigh, uint8_t countHigh, uint8_t lba31to24,
                          uint8_t lba39to32, uint8_t lba47to40, uint32_t sectorCount);

private:
    // Sends the blocks with a data length of `blocks` blocks of the command's size.
    int32_t Send(AtaRegisterBlock& current, AtaRegisterBlock& extended, CommandFlags flags,
                 uint8_t* buffer, uint32_t blocks);
};

}  // namespace DeviceManagement
