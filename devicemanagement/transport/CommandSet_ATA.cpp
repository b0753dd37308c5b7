#include "devicemanagement/transport/CommandSet_ATA.h"

#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"
#include "devicemanagement/transport/CommandPath_ATA_SCSI.h"

#include <cstdint>

namespace DeviceManagement {
namespace {

using namespace AtaRegister;
namespace Flag = CommandFlag;

constexpr uint32_t kAtaBlockSize = 512;
constexpr uint8_t kLbaMode = 0x40;

// SMART and sanitize signatures.
constexpr uint8_t kSmartLbaMid = 0x4F;
constexpr uint8_t kSmartLbaHigh = 0xC2;

struct Registers {
    AtaRegisterBlock current{};
    AtaRegisterBlock extended{};
};

Registers Begin(uint8_t command)
{
    Registers r;
    r.current[Command] = command;
    r.current[Device] = kLbaMode;
    return r;
}

// 28-bit address: LBA (23:0) in the current block, bits 27:24 in DEVICE; bits 31:28 lost.
void SetLba28(Registers& r, uint32_t address)
{
    r.current[LbaLow] = static_cast<uint8_t>(address);
    r.current[LbaMid] = static_cast<uint8_t>(address >> 8);
    r.current[LbaHigh] = static_cast<uint8_t>(address >> 16);
    r.current[Device] = static_cast<uint8_t>(kLbaMode | ((address >> 24) & 0x0F));
}

// 48-bit address: bits 23:0 in the current block, bits 47:24 in the extended block.
void SetLba48(Registers& r, uint64_t address)
{
    r.current[LbaLow] = static_cast<uint8_t>(address);
    r.current[LbaMid] = static_cast<uint8_t>(address >> 8);
    r.current[LbaHigh] = static_cast<uint8_t>(address >> 16);
    r.extended[LbaLow] = static_cast<uint8_t>(address >> 24);
    r.extended[LbaMid] = static_cast<uint8_t>(address >> 32);
    r.extended[LbaHigh] = static_cast<uint8_t>(address >> 40);
    r.current[Device] = kLbaMode;
}

void SetCount16(Registers& r, uint16_t count)
{
    r.current[Count] = static_cast<uint8_t>(count);
    r.extended[Count] = static_cast<uint8_t>(count >> 8);
}

void SetFeature16(Registers& r, uint16_t feature)
{
    r.current[Feature] = static_cast<uint8_t>(feature);
    r.extended[Feature] = static_cast<uint8_t>(feature >> 8);
}

uint32_t Or256(uint8_t count) { return count == 0 ? 256u : count; }
uint32_t Or65536(uint16_t count) { return count == 0 ? 65536u : count; }

}  // namespace

CommandSet_ATA::CommandSet_ATA(PropertyList& properties, CommandPath& path)
    : CommandSet(properties, path, KindAta)
{
}

CommandSet_ATA::~CommandSet_ATA() = default;

std::unique_ptr<CommandSet> CommandSet_ATA::Clone(PropertyList& properties,
                                                  CommandPath& path) const
{
    return std::make_unique<CommandSet_ATA>(properties, path);
}

bool CommandSet_ATA::MovesLogicalSectors(uint8_t command)
{
    switch (command) {
    case 0x20: case 0x24: case 0x25: case 0x29:             // READ SECTORS / DMA / MULTIPLE
    case 0xC4: case 0xC8:
    case 0x30: case 0x34: case 0x35: case 0x39:             // WRITE SECTORS / DMA / MULTIPLE
    case 0xC5: case 0xCA: case 0xCE: case 0x3D:
    case 0x60: case 0x61:                                   // FPDMA QUEUED
    case 0x82: case 0x83: case 0x84:                        // the maker's media transfers
        return true;
    default:
        return false;
    }
}

int32_t CommandSet_ATA::Send(AtaRegisterBlock& current, AtaRegisterBlock& extended,
                             CommandFlags flags, uint8_t* buffer, uint32_t blocks)
{
    const uint32_t blockSize =
        MovesLogicalSectors(current[Command]) ? SectorSize() : kAtaBlockSize;
    const uint64_t length = static_cast<uint64_t>(blocks) * blockSize;
    // A length the request cannot carry would send the command with a shorter buffer
    // than its registers ask for.
    if (length > UINT32_MAX) return DM_NOT_SUPPORTED;
    return SendCommandBytes(current.data(), 8, extended.data(), 8, flags, buffer,
                            static_cast<uint32_t>(length));
}

int32_t CommandSet_ATA::SecuritySend(uint8_t* buffer, uint8_t protocol,
                                     uint16_t protocolSpecific, uint16_t count)
{
    return TrustedSend(buffer, protocol, protocolSpecific, count);
}

int32_t CommandSet_ATA::SecurityReceive(uint8_t* buffer, uint8_t protocol,
                                        uint16_t protocolSpecific, uint16_t count)
{
    return TrustedReceive(buffer, protocol, protocolSpecific, count);
}

// --- power, cache, identify

int32_t CommandSet_ATA::DeviceReset(uint8_t* buffer)
{
    Registers r = Begin(0x08);
    return Send(r.current, r.extended, Flag::DataIn, buffer, 1);
}

int32_t CommandSet_ATA::StandbyImmediate(uint8_t* buffer)
{
    Registers r = Begin(0xE0);
    r.current[Count] = 1;
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::Sleep(uint8_t* buffer)
{
    Registers r = Begin(0xE6);
    r.current[Count] = 1;
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::Standby(uint8_t* buffer, uint8_t timer)
{
    Registers r = Begin(0xE2);
    r.current[Count] = timer;
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::CheckPowerMode(uint8_t* buffer)
{
    Registers r = Begin(0xE5);
    r.current[Count] = 1;
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::Idle(uint8_t* buffer, uint8_t timer)
{
    Registers r = Begin(0xE3);
    r.current[Count] = timer;
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::IdleImmediate(uint8_t* buffer, uint8_t feature)
{
    Registers r = Begin(0xE1);
    r.current[Feature] = feature;
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::ReadBuffer(uint8_t* buffer)
{
    Registers r = Begin(0xE4);
    r.current[Count] = 1;
    return Send(r.current, r.extended, Flag::DataIn, buffer, 1);
}

int32_t CommandSet_ATA::WriteBuffer(uint8_t* buffer)
{
    Registers r = Begin(0xE8);
    r.current[Count] = 1;
    return Send(r.current, r.extended, Flag::DataOut, buffer, 1);
}

int32_t CommandSet_ATA::FlushCache(uint8_t* buffer)
{
    Registers r = Begin(0xE7);
    r.current[Count] = 1;
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::FlushCacheExt(uint8_t* buffer)
{
    Registers r = Begin(0xEA);
    r.current[Count] = 1;
    return Send(r.current, r.extended, Flag::Ext48 | Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::IdentifyDevice(uint8_t* buffer)
{
    Registers r = Begin(0xEC);
    r.current[Count] = 1;
    return Send(r.current, r.extended, Flag::DataIn, buffer, 1);
}

// --- media access

namespace {

Registers Media28(uint8_t command, uint32_t address, uint8_t count)
{
    Registers r = Begin(command);
    SetLba28(r, address);
    r.current[Count] = count;
    return r;
}

Registers Media48(uint8_t command, uint64_t address, uint16_t count)
{
    Registers r = Begin(command);
    SetLba48(r, address);
    SetCount16(r, count);
    return r;
}

// READ / WRITE FPDMA QUEUED: the sector count goes in FEATURE, the tag in COUNT (7:3),
// the priority in COUNT (15:14) of which only bit 0 of the argument survives (as bit 7),
// and FUA in DEVICE bit 7.
Registers Fpdma(uint8_t command, uint64_t address, uint16_t count, uint8_t tag,
                uint8_t priority, uint8_t fua)
{
    Registers r = Begin(command);
    SetLba48(r, address);
    SetFeature16(r, count);
    r.current[Count] = static_cast<uint8_t>(tag << 3);
    r.extended[Count] = static_cast<uint8_t>(priority << 7);
    r.current[Device] = static_cast<uint8_t>(kLbaMode | ((fua & 1) << 7));
    return r;
}

}  // namespace

int32_t CommandSet_ATA::ReadSectors(uint8_t* buffer, uint32_t address, uint8_t count)
{
    Registers r = Media28(0x20, address, count);
    return Send(r.current, r.extended, Flag::DataIn, buffer, Or256(count));
}

int32_t CommandSet_ATA::ReadSectorsExt(uint8_t* buffer, uint64_t address, uint16_t count)
{
    Registers r = Media48(0x24, address, count);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::DataIn, buffer, Or65536(count));
}

int32_t CommandSet_ATA::ReadVerifySectors(uint8_t* buffer, uint32_t address, uint8_t count)
{
    Registers r = Media28(0x40, address, count);
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::ReadVerifySectorsExt(uint8_t* buffer, uint64_t address, uint16_t count)
{
    Registers r = Media48(0x42, address, count);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::ReadDma(uint8_t* buffer, uint32_t address, uint8_t count)
{
    Registers r = Media28(0xC8, address, count);
    return Send(r.current, r.extended, Flag::Dma | Flag::DataIn, buffer, Or256(count));
}

int32_t CommandSet_ATA::ReadDmaExt(uint8_t* buffer, uint64_t address, uint16_t count)
{
    Registers r = Media48(0x25, address, count);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::Dma | Flag::DataIn, buffer, Or65536(count));
}

int32_t CommandSet_ATA::ReadFpdmaQueued(uint8_t* buffer, uint64_t address, uint16_t count,
                                        uint8_t tag, uint8_t priority, uint8_t fua)
{
    Registers r = Fpdma(0x60, address, count, tag, priority, fua);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::Dma | Flag::DataIn, buffer, Or65536(count));
}

int32_t CommandSet_ATA::ReadMultiple(uint8_t* buffer, uint32_t address, uint8_t count)
{
    Registers r = Media28(0xC4, address, count);
    return Send(r.current, r.extended, Flag::DataIn, buffer, Or256(count));
}

int32_t CommandSet_ATA::ReadMultipleExt(uint8_t* buffer, uint64_t address, uint16_t count)
{
    Registers r = Media48(0x29, address, count);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::DataIn, buffer, Or65536(count));
}

int32_t CommandSet_ATA::WriteSectors(uint8_t* buffer, uint32_t address, uint8_t count)
{
    Registers r = Media28(0x30, address, count);
    return Send(r.current, r.extended, Flag::DataOut, buffer, Or256(count));
}

int32_t CommandSet_ATA::WriteSectorsExt(uint8_t* buffer, uint64_t address, uint16_t count)
{
    Registers r = Media48(0x34, address, count);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::DataOut, buffer, Or65536(count));
}

int32_t CommandSet_ATA::WriteDma(uint8_t* buffer, uint32_t address, uint8_t count)
{
    Registers r = Media28(0xCA, address, count);
    return Send(r.current, r.extended, Flag::Dma | Flag::DataOut, buffer, Or256(count));
}

int32_t CommandSet_ATA::WriteDmaExt(uint8_t* buffer, uint64_t address, uint16_t count)
{
    Registers r = Media48(0x35, address, count);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::Dma | Flag::DataOut, buffer, Or65536(count));
}

int32_t CommandSet_ATA::WriteFpdmaQueued(uint8_t* buffer, uint64_t address, uint16_t count,
                                         uint8_t tag, uint8_t priority, uint8_t fua)
{
    Registers r = Fpdma(0x61, address, count, tag, priority, fua);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::Dma | Flag::DataOut, buffer, Or65536(count));
}

int32_t CommandSet_ATA::WriteMultiple(uint8_t* buffer, uint32_t address, uint8_t count)
{
    Registers r = Media28(0xC5, address, count);
    return Send(r.current, r.extended, Flag::DataOut, buffer, Or256(count));
}

int32_t CommandSet_ATA::WriteMultipleExt(uint8_t* buffer, uint64_t address, uint16_t count)
{
    Registers r = Media48(0x39, address, count);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::DataOut, buffer, Or65536(count));
}

int32_t CommandSet_ATA::WriteMultipleFuaExt(uint8_t* buffer, uint64_t address, uint16_t count)
{
    Registers r = Media48(0xCE, address, count);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::DataOut, buffer, Or65536(count));
}

int32_t CommandSet_ATA::WriteDmaFuaExt(uint8_t* buffer, uint64_t address, uint16_t count)
{
    Registers r = Media48(0x3D, address, count);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::Dma | Flag::DataOut, buffer, Or65536(count));
}

// --- logs and trusted computing

int32_t CommandSet_ATA::WriteLogExt(uint8_t* buffer, uint64_t address, uint16_t count)
{
    Registers r = Media48(0x3F, address, count);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::DataOut, buffer, count);
}

int32_t CommandSet_ATA::WriteLogDmaExt(uint8_t* buffer, uint64_t address, uint16_t count)
{
    Registers r = Media48(0x57, address, count);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::Dma | Flag::DataOut, buffer, count);
}

int32_t CommandSet_ATA::ReadLogExt(uint8_t* buffer, uint64_t address, uint16_t count,
                                   uint16_t feature)
{
    Registers r = Media48(0x2F, address, count);
    SetFeature16(r, feature);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::DataIn, buffer, count);
}

int32_t CommandSet_ATA::ReadLogDmaExt(uint8_t* buffer, uint64_t address, uint16_t count,
                                      uint16_t feature)
{
    Registers r = Media48(0x47, address, count);
    SetFeature16(r, feature);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::Dma | Flag::DataIn, buffer, count);
}

namespace {

// TRUSTED SEND / RECEIVE: the transfer length (in 512-byte blocks) in COUNT and
// LBA (7:0), the protocol-specific value in LBA (23:8).
Registers Trusted(uint8_t command, uint8_t protocol, uint16_t protocolSpecific, uint16_t length)
{
    Registers r = Begin(command);
    r.current[Feature] = protocol;
    r.current[Count] = static_cast<uint8_t>(length);
    r.current[LbaLow] = static_cast<uint8_t>(length >> 8);
    r.current[LbaMid] = static_cast<uint8_t>(protocolSpecific);
    r.current[LbaHigh] = static_cast<uint8_t>(protocolSpecific >> 8);
    return r;
}

}  // namespace

int32_t CommandSet_ATA::TrustedSend(uint8_t* buffer, uint8_t protocol, uint16_t protocolSpecific,
                                    uint16_t length)
{
    Registers r = Trusted(0x5E, protocol, protocolSpecific, length);
    return Send(r.current, r.extended, Flag::DataOut, buffer, length);
}

int32_t CommandSet_ATA::TrustedReceive(uint8_t* buffer, uint8_t protocol,
                                       uint16_t protocolSpecific, uint16_t length)
{
    Registers r = Trusted(0x5C, protocol, protocolSpecific, length);
    return Send(r.current, r.extended, Flag::DataIn, buffer, length);
}

int32_t CommandSet_ATA::SetMultipleMode(uint8_t* buffer, uint8_t count)
{
    Registers r = Begin(0xC6);
    r.current[Count] = count;
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

// --- SMART

int32_t CommandSet_ATA::SmartCommand(uint8_t* buffer, uint8_t subcommand, uint8_t lbaLow,
                                     uint8_t count, CommandFlags flags)
{
    Registers r = Begin(0xB0);
    r.current[Feature] = subcommand;
    r.current[Count] = count;
    r.current[LbaLow] = lbaLow;
    r.current[LbaMid] = kSmartLbaMid;
    r.current[LbaHigh] = kSmartLbaHigh;
    return Send(r.current, r.extended, flags, buffer, count);
}

int32_t CommandSet_ATA::SmartEnableOperations(uint8_t* buffer)
{
    return SmartCommand(buffer, 0xD8, 0, 0, Flag::NoData);
}

int32_t CommandSet_ATA::SmartDisableOperations(uint8_t* buffer)
{
    return SmartCommand(buffer, 0xD9, 0, 0, Flag::NoData);
}

int32_t CommandSet_ATA::SmartReadData(uint8_t* buffer)
{
    return SmartCommand(buffer, 0xD0, 0, 1, Flag::DataIn);
}

int32_t CommandSet_ATA::SmartReadThresholds(uint8_t* buffer)
{
    return SmartCommand(buffer, 0xD1, 0, 1, Flag::DataIn);
}

int32_t CommandSet_ATA::SmartReadLog(uint8_t* buffer, uint8_t logAddress, uint8_t count)
{
    return SmartCommand(buffer, 0xD5, logAddress, count, Flag::DataIn);
}

int32_t CommandSet_ATA::SmartWriteLog(uint8_t* buffer, uint8_t logAddress, uint8_t count)
{
    return SmartCommand(buffer, 0xD6, logAddress, count, Flag::DataOut);
}

int32_t CommandSet_ATA::SmartAttributeAutosave(uint8_t* buffer, uint8_t value)
{
    // COUNT carries the setting, not a transfer length.
    Registers r = Begin(0xB0);
    r.current[Feature] = 0xD2;
    r.current[Count] = value;
    r.current[LbaMid] = kSmartLbaMid;
    r.current[LbaHigh] = kSmartLbaHigh;
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::SmartEnableAttributeAutosave(uint8_t* buffer)
{
    return SmartAttributeAutosave(buffer, 0xF1);
}

int32_t CommandSet_ATA::SmartDisableAttributeAutosave(uint8_t* buffer)
{
    return SmartAttributeAutosave(buffer, 0x00);
}

int32_t CommandSet_ATA::SmartReturnStatus(uint8_t* buffer)
{
    return SmartCommand(buffer, 0xDA, 0, 0, Flag::NoData);
}

int32_t CommandSet_ATA::SmartExecuteOfflineImmediate(uint8_t* buffer, uint8_t subcommand)
{
    return SmartCommand(buffer, 0xD4, subcommand, 0, Flag::NoData);
}

// --- the maker's transfers and TRIM

int32_t CommandSet_ATA::VendorWriteDma84(uint8_t* buffer, uint8_t count)
{
    Registers r = Begin(0x84);
    r.current[Feature] = 0x01;
    r.current[Count] = count;
    return Send(r.current, r.extended, Flag::Dma | Flag::DataOut, buffer, count);
}

int32_t CommandSet_ATA::DataSetManagement(uint8_t* buffer, uint16_t count)
{
    Registers r = Begin(0x06);
    r.current[Feature] = 0x01;  // TRIM
    SetCount16(r, count);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::Dma | Flag::DataOut, buffer, count);
}

int32_t CommandSet_ATA::VendorReadDma83(uint8_t* buffer, uint32_t address, uint8_t count)
{
    Registers r = Media28(0x83, address, count);
    r.current[Feature] = 0x01;
    return Send(r.current, r.extended, Flag::Dma | Flag::DataIn, buffer, Or256(count));
}

int32_t CommandSet_ATA::VendorReadDmaExt82(uint8_t* buffer, uint64_t address, uint16_t count)
{
    Registers r = Media48(0x82, address, count);
    r.current[Feature] = 0x01;
    return Send(r.current, r.extended, Flag::Ext48 | Flag::Dma | Flag::DataIn, buffer, Or65536(count));
}

// --- features and maximum address

int32_t CommandSet_ATA::SetFeatures(uint8_t* buffer, uint8_t subcommand, uint8_t count,
                                    uint32_t address)
{
    Registers r = Media28(0xEF, address, count);
    r.current[Feature] = subcommand;
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::ReadNativeMaxAddress(uint8_t* buffer)
{
    Registers r = Begin(0xF8);
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::ReadNativeMaxAddressExt(uint8_t* buffer)
{
    Registers r = Begin(0x27);
    const int32_t result = Send(r.current, r.extended, Flag::Ext48 | Flag::NoData, buffer, 0);
    // The returned address is the whole answer. Fixed-format sense loses its upper bytes
    // when they are not zero, and the extended block then still holds the zeros sent:
    // taking that as the native maximum would cut the address to its low 24 bits.
    const auto* ataPath = dynamic_cast<const CommandPath_ATA_SCSI*>(&GetCommandPath());
    if (result == DM_NO_ERRORS && ataPath != nullptr && ataPath->UpperRegistersLost()) {
        ataPath->Log("Native maximum address came back without its upper bytes.");
        return DM_SCSI_NOT_ACCEPTED;
    }
    return result;
}

int32_t CommandSet_ATA::SetMaxAddress(uint8_t* buffer, uint8_t count, uint32_t address)
{
    Registers r = Media28(0xF9, address, count);
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::SetMaxAddressExt(uint8_t* buffer, uint16_t count, uint64_t address)
{
    Registers r = Media48(0x37, address, count);
    return Send(r.current, r.extended, Flag::Ext48 | Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::WriteUncorrectableExt(uint8_t* buffer, uint8_t feature, uint16_t count,
                                              uint64_t address)
{
    Registers r = Media48(0x45, address, count);
    r.current[Feature] = feature;
    return Send(r.current, r.extended, Flag::Ext48 | Flag::NoData, buffer, 0);
}

// --- security

int32_t CommandSet_ATA::SecuritySetPassword(uint8_t* buffer)
{
    Registers r = Begin(0xF1);
    return Send(r.current, r.extended, Flag::DataOut, buffer, 1);
}

int32_t CommandSet_ATA::SecurityUnlock(uint8_t* buffer)
{
    Registers r = Begin(0xF2);
    return Send(r.current, r.extended, Flag::DataOut, buffer, 1);
}

int32_t CommandSet_ATA::SecurityDisablePassword(uint8_t* buffer)
{
    Registers r = Begin(0xF6);
    return Send(r.current, r.extended, Flag::DataOut, buffer, 1);
}

int32_t CommandSet_ATA::SecurityFreezeLock(uint8_t* buffer)
{
    Registers r = Begin(0xF5);
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::SecurityErasePrepare(uint8_t* buffer)
{
    // A no-data command on every controller: libata refuses a data phase the command
    // does not have, so a data-in form would never reach the drive.
    Registers r = Begin(0xF3);
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::SecurityEraseUnit(uint8_t* buffer)
{
    Registers r = Begin(0xF4);
    return Send(r.current, r.extended, Flag::DataOut, buffer, 1);
}

// --- legacy device commands

int32_t CommandSet_ATA::ExecuteDeviceDiagnostic(uint8_t* buffer)
{
    Registers r = Begin(0x90);
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::InitializeDeviceParameters(uint8_t* buffer, uint8_t sectorsPerTrack,
                                                   uint32_t value)
{
    Registers r = Begin(0x91);
    r.current[Count] = sectorsPerTrack;
    r.current[Device] = static_cast<uint8_t>(kLbaMode | ((value >> 24) & 0x0F));
    return Send(r.current, r.extended, Flag::DataOut, buffer, 1);
}

int32_t CommandSet_ATA::Recalibrate(uint8_t* buffer)
{
    Registers r = Begin(0x10);
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::Seek(uint8_t* buffer, uint32_t address)
{
    Registers r = Begin(0x70);
    SetLba28(r, address);
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

// --- device configuration overlay

namespace {

Registers Configuration(uint8_t subcommand)
{
    Registers r = Begin(0xB1);
    r.current[Feature] = subcommand;
    return r;
}

}  // namespace

int32_t CommandSet_ATA::DeviceConfigurationRestore(uint8_t* buffer)
{
    Registers r = Configuration(0xC0);
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::DeviceConfigurationFreezeLock(uint8_t* buffer)
{
    Registers r = Configuration(0xC1);
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

int32_t CommandSet_ATA::DeviceConfigurationIdentify(uint8_t* buffer)
{
    Registers r = Configuration(0xC2);
    return Send(r.current, r.extended, Flag::DataIn, buffer, 1);
}

int32_t CommandSet_ATA::DeviceConfigurationSet(uint8_t* buffer)
{
    Registers r = Configuration(0xC3);
    return Send(r.current, r.extended, Flag::DataOut, buffer, 1);
}

int32_t CommandSet_ATA::DeviceConfigurationIdentifyDma(uint8_t* buffer)
{
    Registers r = Configuration(0xC4);
    return Send(r.current, r.extended, Flag::Dma | Flag::DataIn, buffer, 1);
}

int32_t CommandSet_ATA::DeviceConfigurationSetDma(uint8_t* buffer)
{
    Registers r = Configuration(0xC5);
    return Send(r.current, r.extended, Flag::Dma | Flag::DataOut, buffer, 1);
}

// --- microcode, NOP

int32_t CommandSet_ATA::DownloadMicrocode(uint8_t* buffer, uint8_t subcommand,
                                          uint16_t blockCount, uint32_t bufferOffset)
{
    Registers r = Begin(0x92);
    r.current[Feature] = subcommand;
    r.current[Count] = static_cast<uint8_t>(blockCount);
    r.current[LbaLow] = static_cast<uint8_t>(blockCount >> 8);
    r.current[LbaMid] = static_cast<uint8_t>(bufferOffset);
    r.current[LbaHigh] = static_cast<uint8_t>(bufferOffset >> 8);
    r.current[Device] = static_cast<uint8_t>(kLbaMode | ((bufferOffset >> 16) & 0x0F));
    return Send(r.current, r.extended, Flag::DataOut, buffer, blockCount);
}

int32_t CommandSet_ATA::Nop(uint8_t* buffer, uint8_t subcommand)
{
    Registers r = Begin(0x00);
    r.current[Feature] = subcommand;
    return Send(r.current, r.extended, Flag::NoData, buffer, 0);
}

// --- sanitize

namespace {

constexpr CommandFlags kSanitizeFlags = Flag::Diagnostic | Flag::Ext48 | Flag::NoData;

Registers Sanitize(uint8_t subcommand, uint32_t lbaLow32)
{
    Registers r = Begin(0xB4);
    r.current[Feature] = subcommand;
    r.current[LbaLow] = static_cast<uint8_t>(lbaLow32);
    r.current[LbaMid] = static_cast<uint8_t>(lbaLow32 >> 8);
    r.current[LbaHigh] = static_cast<uint8_t>(lbaLow32 >> 16);
    r.extended[LbaLow] = static_cast<uint8_t>(lbaLow32 >> 24);
    return r;
}

}  // namespace

int32_t CommandSet_ATA::SanitizeStatusExt(uint8_t* buffer, uint8_t count)
{
    Registers r = Sanitize(0x00, 0);
    r.current[Count] = count;
    return Send(r.current, r.extended, kSanitizeFlags, buffer, 0);
}

int32_t CommandSet_ATA::SanitizeFreezeLockExt(uint8_t* buffer)
{
    Registers r = Sanitize(0x20, 0x46724C6B);  // "FrLk"
    return Send(r.current, r.extended, kSanitizeFlags, buffer, 0);
}

int32_t CommandSet_ATA::OverwriteExt(uint8_t* buffer, uint32_t pattern, uint8_t invert,
                                     uint8_t passCount, uint8_t failureMode)
{
    Registers r = Sanitize(0x14, pattern);
    r.current[Count] = static_cast<uint8_t>((passCount & 0x0F) + invert * 0x80 + failureMode * 0x10);
    r.extended[LbaMid] = 0x57;  // LBA (47:32) = "OW"
    r.extended[LbaHigh] = 0x4F;
    return Send(r.current, r.extended, kSanitizeFlags, buffer, 0);
}

int32_t CommandSet_ATA::BlockEraseExt(uint8_t* buffer, uint8_t failureMode)
{
    Registers r = Sanitize(0x12, 0x426B4572);  // "BkEr"
    r.current[Count] = static_cast<uint8_t>(failureMode * 0x10);
    return Send(r.current, r.extended, kSanitizeFlags, buffer, 0);
}

int32_t CommandSet_ATA::CryptoScrambleExt(uint8_t* buffer, uint8_t failureMode)
{
    Registers r = Sanitize(0x11, 0x43727970);  // "Cryp"
    r.current[Count] = static_cast<uint8_t>(failureMode * 0x10);
    return Send(r.current, r.extended, kSanitizeFlags, buffer, 0);
}

int32_t CommandSet_ATA::RequestSenseDataExt(uint8_t* buffer)
{
    Registers r = Begin(0x0B);
    return Send(r.current, r.extended, kSanitizeFlags, buffer, 0);
}

// --- generic

int32_t CommandSet_ATA::SendCommand28(uint8_t* buffer, bool write, bool dma, uint8_t feature,
                                      uint8_t count, uint8_t lbaLow, uint8_t lbaMid,
                                      uint8_t lbaHigh, uint8_t device, uint8_t command,
                                      uint8_t control, uint32_t sectorCount)
{
    Registers r;
    r.current = {feature, count, lbaLow, lbaMid, lbaHigh, device, command, control};
    CommandFlags flags = write ? Flag::DataOut : Flag::DataIn;
    if (dma) flags |= Flag::Dma;
    const uint32_t blocks = sectorCount != 0 ? sectorCount : Or256(count);
    return Send(r.current, r.extended, flags, buffer, blocks);
}

int32_t CommandSet_ATA::SendCommand48(uint8_t* buffer, int32_t direction, bool dma,
                                      uint8_t feature, uint8_t count, uint8_t lbaLow,
                                      uint8_t lbaMid, uint8_t lbaHigh, uint8_t device,
                                      uint8_t command, uint8_t control, uint8_t featureHigh,
                                      uint8_t countHigh, uint8_t lba31to24, uint8_t lba39to32,
                                      uint8_t lba47to40, uint32_t sectorCount)
{
    Registers r;
    r.current = {feature, count, lbaLow, lbaMid, lbaHigh, device, command, control};
    r.extended = {featureHigh, countHigh, lba31to24, lba39to32, lba47to40, 0, 0, 0};
    CommandFlags flags = Flag::Ext48;
    flags |= direction == 0 ? Flag::DataIn : direction == 1 ? Flag::DataOut : Flag::NoData;
    if (dma) flags |= Flag::Dma;
    // A no-data command moves nothing, whatever its COUNT says.
    const bool moves = direction == 0 || direction == 1;
    const uint32_t blocks =
        !moves ? 0u
               : sectorCount != 0 ? sectorCount
                                  : Or65536(static_cast<uint16_t>(countHigh << 8 | count));
    return Send(r.current, r.extended, flags, buffer, blocks);
}

}  // namespace DeviceManagement
