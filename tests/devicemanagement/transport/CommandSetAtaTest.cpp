/*
 * Drives each CommandSet_ATA builder through a CommandPath_ATA_SCSI into a scripted sg node. Each
 * case compares the ATA register image the path records, the pass-through CDB the node receives
 * and the data length. kBuilders gives, for each builder, the expected current and extended
 * register bytes, the flags that BuildAtaPassThroughCdb turns into the expected CDB, and a block
 * count that is scaled by either 512 or the SectorSize property. The fixture registers the node
 * before the path opens it and makes every reply a success unless a test replaces the sense. The
 * remaining tests cover count-0 lengths, a length too large for 32 bits, a missing sector size,
 * IDE mode, a drive error, fixed-format sense for the native maximum address, Clone and a set that
 * has no security commands.
 */
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"
#include "devicemanagement/transport/CommandPath_ATA_SCSI.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "devicemanagement/transport/CommandSet_SCSI.h"
#include "devicemanagement/transport/ScriptedNodes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace DeviceManagement;
using TransportTest::Bytes;
using TransportTest::ScriptedSgNode;
using TransportTest::SuccessDescriptorSense;

namespace {

using Builder = std::function<int32_t(CommandSet_ATA&, uint8_t*)>;

// One row per builder call. current and extended are the eight register bytes expected at image
// offsets 0 and 8. flags and blocks give the expected CDB and data length.
struct BuilderCase {
    const char* name;
    Builder call;
    AtaRegisterBlock current;
    AtaRegisterBlock extended;
    CommandFlags flags;
    uint32_t blocks;
    // Expected data length is blocks × SectorSize when this is set, otherwise blocks × 512. For
    // example, ReadDma of 2 sectors with 4096-byte sectors expects 8192 bytes.
    bool logicalSectors;  // blocks of SectorSize; otherwise 512-byte blocks
};

// Expected extended registers for commands that set none.
constexpr AtaRegisterBlock kZero{};

// Wraps one member call on the set as a Builder, with `b` as the data buffer.
#define CALL(expression) [](CommandSet_ATA& set, uint8_t* b) { return set.expression; }

// Register byte positions follow from the rows: byte 1 holds COUNT, bytes 2 to 4 hold the address
// from the low byte up, byte 5 holds DEVICE and byte 6 the command. For example,
// ReadSectorsExt(0x0102030405, 0x0203) puts 03h and 05 04 03 in the current block, and the higher
// 02h and 02 01 00 in the extended block, with 203h blocks of data.
const BuilderCase kBuilders[] = {
    {"DeviceReset", CALL(DeviceReset(b)), {0, 0, 0, 0, 0, 0x40, 0x08, 0}, kZero, 0x02, 1, false},
    {"StandbyImmediate", CALL(StandbyImmediate(b)), {0, 1, 0, 0, 0, 0x40, 0xE0, 0}, kZero, 0x08, 0, false},
    {"Sleep", CALL(Sleep(b)), {0, 1, 0, 0, 0, 0x40, 0xE6, 0}, kZero, 0x08, 0, false},
    {"Standby", CALL(Standby(b, 7)), {0, 7, 0, 0, 0, 0x40, 0xE2, 0}, kZero, 0x08, 0, false},
    {"CheckPowerMode", CALL(CheckPowerMode(b)), {0, 1, 0, 0, 0, 0x40, 0xE5, 0}, kZero, 0x08, 0, false},
    {"Idle", CALL(Idle(b, 9)), {0, 9, 0, 0, 0, 0x40, 0xE3, 0}, kZero, 0x08, 0, false},
    {"IdleImmediate", CALL(IdleImmediate(b, 0x44)), {0x44, 0, 0, 0, 0, 0x40, 0xE1, 0}, kZero, 0x08, 0, false},
    {"ReadBuffer", CALL(ReadBuffer(b)), {0, 1, 0, 0, 0, 0x40, 0xE4, 0}, kZero, 0x02, 1, false},
    {"WriteBuffer", CALL(WriteBuffer(b)), {0, 1, 0, 0, 0, 0x40, 0xE8, 0}, kZero, 0x04, 1, false},
    {"FlushCache", CALL(FlushCache(b)), {0, 1, 0, 0, 0, 0x40, 0xE7, 0}, kZero, 0x08, 0, false},
    {"FlushCacheExt", CALL(FlushCacheExt(b)), {0, 1, 0, 0, 0, 0x40, 0xEA, 0}, kZero, 0x28, 0, false},
    {"IdentifyDevice", CALL(IdentifyDevice(b)), {0, 1, 0, 0, 0, 0x40, 0xEC, 0}, kZero, 0x02, 1, false},
    // L28 drops address bits 31:28 and puts 27:24 into DEVICE; count 0 moves 256 sectors.
    {"ReadSectors count 0", CALL(ReadSectors(b, 0x0ABCDEF1, 0)), {0, 0, 0xF1, 0xDE, 0xBC, 0x4A, 0x20, 0}, kZero, 0x02, 256, true},
    {"ReadSectors", CALL(ReadSectors(b, 0x12345678, 5)), {0, 5, 0x78, 0x56, 0x34, 0x42, 0x20, 0}, kZero, 0x02, 5, true},
    {"ReadSectorsExt", CALL(ReadSectorsExt(b, 0x0102030405, 0x0203)), {0, 0x03, 0x05, 0x04, 0x03, 0x40, 0x24, 0}, {0, 0x02, 0x02, 0x01, 0, 0, 0, 0}, 0x22, 0x203, true},
    {"ReadVerifySectors", CALL(ReadVerifySectors(b, 0x100, 8)), {0, 8, 0, 1, 0, 0x40, 0x40, 0}, kZero, 0x08, 0, false},
    {"ReadVerifySectorsExt", CALL(ReadVerifySectorsExt(b, 1, 0x100)), {0, 0, 1, 0, 0, 0x40, 0x42, 0}, {0, 1, 0, 0, 0, 0, 0, 0}, 0x28, 0, false},
    {"ReadDma", CALL(ReadDma(b, 0x10, 2)), {0, 2, 0x10, 0, 0, 0x40, 0xC8, 0}, kZero, 0x12, 2, true},
    {"ReadDmaExt", CALL(ReadDmaExt(b, 0x10, 3)), {0, 3, 0x10, 0, 0, 0x40, 0x25, 0}, kZero, 0x32, 3, true},
    {"ReadFpdmaQueued", CALL(ReadFpdmaQueued(b, 0x010000000020ull, 0x0102, 5, 1, 1)), {0x02, 0x28, 0x20, 0, 0, 0xC0, 0x60, 0}, {0x01, 0x80, 0, 0, 0x01, 0, 0, 0}, 0x32, 0x102, true},
    {"ReadMultiple", CALL(ReadMultiple(b, 1, 1)), {0, 1, 1, 0, 0, 0x40, 0xC4, 0}, kZero, 0x02, 1, true},
    {"ReadMultipleExt", CALL(ReadMultipleExt(b, 1, 1)), {0, 1, 1, 0, 0, 0x40, 0x29, 0}, kZero, 0x22, 1, true},
    {"WriteSectors", CALL(WriteSectors(b, 1, 1)), {0, 1, 1, 0, 0, 0x40, 0x30, 0}, kZero, 0x04, 1, true},
    {"WriteSectorsExt", CALL(WriteSectorsExt(b, 1, 1)), {0, 1, 1, 0, 0, 0x40, 0x34, 0}, kZero, 0x24, 1, true},
    {"WriteDma", CALL(WriteDma(b, 1, 1)), {0, 1, 1, 0, 0, 0x40, 0xCA, 0}, kZero, 0x14, 1, true},
    {"WriteDmaExt", CALL(WriteDmaExt(b, 1, 1)), {0, 1, 1, 0, 0, 0x40, 0x35, 0}, kZero, 0x34, 1, true},
    {"WriteFpdmaQueued", CALL(WriteFpdmaQueued(b, 0, 1, 0, 0, 0)), {1, 0, 0, 0, 0, 0x40, 0x61, 0}, kZero, 0x34, 1, true},
    {"WriteMultiple", CALL(WriteMultiple(b, 1, 1)), {0, 1, 1, 0, 0, 0x40, 0xC5, 0}, kZero, 0x04, 1, true},
    {"WriteMultipleExt", CALL(WriteMultipleExt(b, 1, 1)), {0, 1, 1, 0, 0, 0x40, 0x39, 0}, kZero, 0x24, 1, true},
    {"WriteMultipleFuaExt", CALL(WriteMultipleFuaExt(b, 1, 1)), {0, 1, 1, 0, 0, 0x40, 0xCE, 0}, kZero, 0x24, 1, true},
    {"WriteDmaFuaExt", CALL(WriteDmaFuaExt(b, 1, 1)), {0, 1, 1, 0, 0, 0x40, 0x3D, 0}, kZero, 0x34, 1, true},
    // Log address E0h, page 1.
    {"WriteLogExt", CALL(WriteLogExt(b, 0x1E0, 1)), {0, 1, 0xE0, 0x01, 0, 0x40, 0x3F, 0}, kZero, 0x24, 1, false},
    {"WriteLogDmaExt", CALL(WriteLogDmaExt(b, 0x1E0, 1)), {0, 1, 0xE0, 0x01, 0, 0x40, 0x57, 0}, kZero, 0x34, 1, false},
    {"ReadLogExt", CALL(ReadLogExt(b, 0x0304, 2, 0x0102)), {0x02, 2, 0x04, 0x03, 0, 0x40, 0x2F, 0}, {0x01, 0, 0, 0, 0, 0, 0, 0}, 0x22, 2, false},
    {"ReadLogExt count 0", CALL(ReadLogExt(b, 0x30, 0, 0)), {0, 0, 0x30, 0, 0, 0x40, 0x2F, 0}, kZero, 0x22, 0, false},
    {"ReadLogDmaExt", CALL(ReadLogDmaExt(b, 0x0304, 2, 0)), {0, 2, 0x04, 0x03, 0, 0x40, 0x47, 0}, kZero, 0x32, 2, false},
    {"TrustedSend", CALL(TrustedSend(b, 0x01, 0x0001, 2)), {0x01, 0x02, 0x00, 0x01, 0x00, 0x40, 0x5E, 0}, kZero, 0x04, 2, false},
    {"TrustedReceive", CALL(TrustedReceive(b, 0x06, 0xABCD, 0x0203)), {0x06, 0x03, 0x02, 0xCD, 0xAB, 0x40, 0x5C, 0}, kZero, 0x02, 0x203, false},
    {"SecuritySend", CALL(SecuritySend(b, 0x01, 0x0001, 2)), {0x01, 0x02, 0x00, 0x01, 0x00, 0x40, 0x5E, 0}, kZero, 0x04, 2, false},
    {"SecurityReceive", CALL(SecurityReceive(b, 0x01, 0x0001, 1)), {0x01, 0x01, 0x00, 0x01, 0x00, 0x40, 0x5C, 0}, kZero, 0x02, 1, false},
    {"SetMultipleMode", CALL(SetMultipleMode(b, 16)), {0, 16, 0, 0, 0, 0x40, 0xC6, 0}, kZero, 0x08, 0, false},
    {"SmartCommand", CALL(SmartCommand(b, 0xD5, 0xE0, 2, 0x02)), {0xD5, 2, 0xE0, 0x4F, 0xC2, 0x40, 0xB0, 0}, kZero, 0x02, 2, false},
    {"SmartEnableOperations", CALL(SmartEnableOperations(b)), {0xD8, 0, 0, 0x4F, 0xC2, 0x40, 0xB0, 0}, kZero, 0x08, 0, false},
    {"SmartDisableOperations", CALL(SmartDisableOperations(b)), {0xD9, 0, 0, 0x4F, 0xC2, 0x40, 0xB0, 0}, kZero, 0x08, 0, false},
    {"SmartReadData", CALL(SmartReadData(b)), {0xD0, 1, 0, 0x4F, 0xC2, 0x40, 0xB0, 0}, kZero, 0x02, 1, false},
    {"SmartReadThresholds", CALL(SmartReadThresholds(b)), {0xD1, 1, 0, 0x4F, 0xC2, 0x40, 0xB0, 0}, kZero, 0x02, 1, false},
    {"SmartReadLog", CALL(SmartReadLog(b, 0xE1, 1)), {0xD5, 1, 0xE1, 0x4F, 0xC2, 0x40, 0xB0, 0}, kZero, 0x02, 1, false},
    {"SmartWriteLog", CALL(SmartWriteLog(b, 0xE0, 1)), {0xD6, 1, 0xE0, 0x4F, 0xC2, 0x40, 0xB0, 0}, kZero, 0x04, 1, false},
    {"SmartAttributeAutosave", CALL(SmartAttributeAutosave(b, 5)), {0xD2, 5, 0, 0x4F, 0xC2, 0x40, 0xB0, 0}, kZero, 0x08, 0, false},
    {"SmartEnableAttributeAutosave", CALL(SmartEnableAttributeAutosave(b)), {0xD2, 0xF1, 0, 0x4F, 0xC2, 0x40, 0xB0, 0}, kZero, 0x08, 0, false},
    {"SmartDisableAttributeAutosave", CALL(SmartDisableAttributeAutosave(b)), {0xD2, 0, 0, 0x4F, 0xC2, 0x40, 0xB0, 0}, kZero, 0x08, 0, false},
    {"SmartReturnStatus", CALL(SmartReturnStatus(b)), {0xDA, 0, 0, 0x4F, 0xC2, 0x40, 0xB0, 0}, kZero, 0x08, 0, false},
    {"SmartExecuteOfflineImmediate", CALL(SmartExecuteOfflineImmediate(b, 0x81)), {0xD4, 0, 0x81, 0x4F, 0xC2, 0x40, 0xB0, 0}, kZero, 0x08, 0, false},
    {"VendorWriteDma84", CALL(VendorWriteDma84(b, 3)), {0x01, 3, 0, 0, 0, 0x40, 0x84, 0}, kZero, 0x14, 3, true},
    {"DataSetManagement", CALL(DataSetManagement(b, 0x0102)), {0x01, 0x02, 0, 0, 0, 0x40, 0x06, 0}, {0, 0x01, 0, 0, 0, 0, 0, 0}, 0x34, 0x102, false},
    {"VendorReadDma83", CALL(VendorReadDma83(b, 0x01000010, 0)), {0x01, 0, 0x10, 0, 0, 0x41, 0x83, 0}, kZero, 0x12, 256, true},
    {"VendorReadDmaExt82", CALL(VendorReadDmaExt82(b, 0x10, 1)), {0x01, 1, 0x10, 0, 0, 0x40, 0x82, 0}, kZero, 0x32, 1, true},
    {"SetFeatures", CALL(SetFeatures(b, 0x03, 0x46, 0x0F000000)), {0x03, 0x46, 0, 0, 0, 0x4F, 0xEF, 0}, kZero, 0x08, 0, false},
    {"ReadNativeMaxAddress", CALL(ReadNativeMaxAddress(b)), {0, 0, 0, 0, 0, 0x40, 0xF8, 0}, kZero, 0x08, 0, false},
    {"ReadNativeMaxAddressExt", CALL(ReadNativeMaxAddressExt(b)), {0, 0, 0, 0, 0, 0x40, 0x27, 0}, kZero, 0x28, 0, false},
    {"SetMaxAddress", CALL(SetMaxAddress(b, 1, 0x01234567)), {0, 1, 0x67, 0x45, 0x23, 0x41, 0xF9, 0}, kZero, 0x08, 0, false},
    {"SetMaxAddressExt", CALL(SetMaxAddressExt(b, 0x0102, 0x123456789ABCull)), {0, 0x02, 0xBC, 0x9A, 0x78, 0x40, 0x37, 0}, {0, 0x01, 0x56, 0x34, 0x12, 0, 0, 0}, 0x28, 0, false},
    {"WriteUncorrectableExt", CALL(WriteUncorrectableExt(b, 0x55, 1, 2)), {0x55, 1, 2, 0, 0, 0x40, 0x45, 0}, kZero, 0x28, 0, false},
    {"SecuritySetPassword", CALL(SecuritySetPassword(b)), {0, 0, 0, 0, 0, 0x40, 0xF1, 0}, kZero, 0x04, 1, false},
    {"SecurityUnlock", CALL(SecurityUnlock(b)), {0, 0, 0, 0, 0, 0x40, 0xF2, 0}, kZero, 0x04, 1, false},
    {"SecurityDisablePassword", CALL(SecurityDisablePassword(b)), {0, 0, 0, 0, 0, 0x40, 0xF6, 0}, kZero, 0x04, 1, false},
    {"SecurityFreezeLock", CALL(SecurityFreezeLock(b)), {0, 0, 0, 0, 0, 0x40, 0xF5, 0}, kZero, 0x08, 0, false},
    {"SecurityErasePrepare", CALL(SecurityErasePrepare(b)), {0, 0, 0, 0, 0, 0x40, 0xF3, 0}, kZero, 0x08, 0, false},
    {"SecurityEraseUnit", CALL(SecurityEraseUnit(b)), {0, 0, 0, 0, 0, 0x40, 0xF4, 0}, kZero, 0x04, 1, false},
    {"ExecuteDeviceDiagnostic", CALL(ExecuteDeviceDiagnostic(b)), {0, 0, 0, 0, 0, 0x40, 0x90, 0}, kZero, 0x08, 0, false},
    {"InitializeDeviceParameters", CALL(InitializeDeviceParameters(b, 63, 0x0F000000)), {0, 63, 0, 0, 0, 0x4F, 0x91, 0}, kZero, 0x04, 1, false},
    {"Recalibrate", CALL(Recalibrate(b)), {0, 0, 0, 0, 0, 0x40, 0x10, 0}, kZero, 0x08, 0, false},
    {"Seek", CALL(Seek(b, 0x00ABCDEF)), {0, 0, 0xEF, 0xCD, 0xAB, 0x40, 0x70, 0}, kZero, 0x08, 0, false},
    {"DeviceConfigurationRestore", CALL(DeviceConfigurationRestore(b)), {0xC0, 0, 0, 0, 0, 0x40, 0xB1, 0}, kZero, 0x08, 0, false},
    {"DeviceConfigurationFreezeLock", CALL(DeviceConfigurationFreezeLock(b)), {0xC1, 0, 0, 0, 0, 0x40, 0xB1, 0}, kZero, 0x08, 0, false},
    {"DeviceConfigurationIdentify", CALL(DeviceConfigurationIdentify(b)), {0xC2, 0, 0, 0, 0, 0x40, 0xB1, 0}, kZero, 0x02, 1, false},
    {"DeviceConfigurationSet", CALL(DeviceConfigurationSet(b)), {0xC3, 0, 0, 0, 0, 0x40, 0xB1, 0}, kZero, 0x04, 1, false},
    {"DeviceConfigurationIdentifyDma", CALL(DeviceConfigurationIdentifyDma(b)), {0xC4, 0, 0, 0, 0, 0x40, 0xB1, 0}, kZero, 0x12, 1, false},
    {"DeviceConfigurationSetDma", CALL(DeviceConfigurationSetDma(b)), {0xC5, 0, 0, 0, 0, 0x40, 0xB1, 0}, kZero, 0x14, 1, false},
    // Block count 0102h, buffer offset 0A0304h (in blocks).
    {"DownloadMicrocode", CALL(DownloadMicrocode(b, 0x03, 0x0102, 0x000A0304)), {0x03, 0x02, 0x01, 0x04, 0x03, 0x4A, 0x92, 0}, kZero, 0x04, 0x102, false},
    {"Nop", CALL(Nop(b, 0x01)), {0x01, 0, 0, 0, 0, 0x40, 0x00, 0}, kZero, 0x08, 0, false},
    {"SanitizeStatusExt", CALL(SanitizeStatusExt(b, 1)), {0x00, 1, 0, 0, 0, 0x40, 0xB4, 0}, kZero, 0xA8, 0, false},
    {"SanitizeFreezeLockExt", CALL(SanitizeFreezeLockExt(b)), {0x20, 0, 0x6B, 0x4C, 0x72, 0x40, 0xB4, 0}, {0, 0, 0x46, 0, 0, 0, 0, 0}, 0xA8, 0, false},
    {"OverwriteExt", CALL(OverwriteExt(b, 0x11223344, 1, 3, 0)), {0x14, 0x83, 0x44, 0x33, 0x22, 0x40, 0xB4, 0}, {0, 0, 0x11, 0x57, 0x4F, 0, 0, 0}, 0xA8, 0, false},
    {"BlockEraseExt", CALL(BlockEraseExt(b, 1)), {0x12, 0x10, 0x72, 0x45, 0x6B, 0x40, 0xB4, 0}, {0, 0, 0x42, 0, 0, 0, 0, 0}, 0xA8, 0, false},
    {"CryptoScrambleExt", CALL(CryptoScrambleExt(b, 0)), {0x11, 0, 0x70, 0x79, 0x72, 0x40, 0xB4, 0}, {0, 0, 0x43, 0, 0, 0, 0, 0}, 0xA8, 0, false},
    {"RequestSenseDataExt", CALL(RequestSenseDataExt(b)), {0, 0, 0, 0, 0, 0x40, 0x0B, 0}, kZero, 0xA8, 0, false},
    {"SendCommand28 DMA read", CALL(SendCommand28(b, false, true, 1, 2, 3, 4, 5, 0xE0, 0xC8, 0, 0)), {1, 2, 3, 4, 5, 0xE0, 0xC8, 0}, kZero, 0x12, 2, true},
    {"SendCommand28 count 0", CALL(SendCommand28(b, true, false, 0xD6, 0, 0xE0, 0x4F, 0xC2, 0x40, 0xB0, 0, 0)), {0xD6, 0, 0xE0, 0x4F, 0xC2, 0x40, 0xB0, 0}, kZero, 0x04, 256, false},
    {"SendCommand28 given count", CALL(SendCommand28(b, false, false, 0, 1, 0, 0, 0, 0x40, 0xEC, 0, 3)), {0, 1, 0, 0, 0, 0x40, 0xEC, 0}, kZero, 0x02, 3, false},
    {"SendCommand48 in", CALL(SendCommand48(b, 0, false, 0, 0, 0, 0, 0, 0x40, 0x2F, 0, 0, 1, 0, 0, 0, 0)), {0, 0, 0, 0, 0, 0x40, 0x2F, 0}, {0, 1, 0, 0, 0, 0, 0, 0}, 0x22, 256, false},
    {"SendCommand48 no data", CALL(SendCommand48(b, 2, false, 0, 0, 0, 0, 0, 0x40, 0x27, 0, 0, 1, 0, 0, 0, 0)), {0, 0, 0, 0, 0, 0x40, 0x27, 0}, {0, 1, 0, 0, 0, 0, 0, 0}, 0x28, 0, false},
    {"SendCommand48 DMA out", CALL(SendCommand48(b, 1, true, 0, 2, 0, 0, 0, 0x40, 0x35, 0, 0, 0, 0, 0, 0x12, 0)), {0, 2, 0, 0, 0, 0x40, 0x35, 0}, {0, 0, 0, 0, 0x12, 0, 0, 0}, 0x34, 2, true},
};

#undef CALL

// Copies block.size() bytes starting at offset. The tests use 0 for the current registers and 8
// for the extended ones, so the image must hold offset + block.size() bytes.
AtaRegisterBlock Slice(const CommandImage& image, std::size_t offset)
{
    AtaRegisterBlock block{};
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = image[offset + i];
    return block;
}

class AtaSetTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Status 02h (CHECK CONDITION) with the success descriptor sense makes every command
        // complete with its registers returned, until a test replaces the sense.
        node.defaultReply.status = 0x02;
        node.defaultReply.sense = SuccessDescriptorSense();
    }

    // Adds a SectorSize property. The first test calls it once per size and builds a new set after
    // each call.
    void SetSectorSize(uint32_t size)
    {
        properties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, size));
    }

    TestSupport::FakeSystem host;
    ScriptedSgNode node;
    // Members are initialised in declaration order. This comma expression therefore runs AddNode
    // before path's initialiser opens /dev/sg4, and it yields true only to have something to
    // store.
    bool registered = (host.AddNode("/dev/sg4", &node), true);  // before the path opens it
    CommandPath_ATA_SCSI path{"/dev/sg4"};
    PropertyList properties;
};

}  // namespace

TEST_F(AtaSetTest, EachBuilderSendsItsRegistersFlagsAndLength)
{
    for (uint32_t sectorSize : {512u, 4096u}) {
        SetSectorSize(sectorSize);
        CommandSet_ATA set(properties, path);
        for (const BuilderCase& c : kBuilders) {
            SCOPED_TRACE(testing::Message() << c.name << " with " << sectorSize << "-byte sectors");
            // The buffer is exactly the expected length. A builder that asked for more would have
            // the node see a different dataLength.
            const uint32_t expectedLength = c.blocks * (c.logicalSectors ? sectorSize : 512u);
            Bytes buffer(expectedLength);
            node.requests.clear();
            EXPECT_EQ(c.call(set, buffer.data()), 0);
            // Each builder must send exactly one request, with no probe or retry alongside it.
            ASSERT_EQ(node.requests.size(), 1u);

            const CommandImage& sent = path.GetSentImage();
            EXPECT_EQ(Slice(sent, 0), c.current);
            EXPECT_EQ(Slice(sent, 8), c.extended);

            // Only the first cdb.length bytes are compared, so 12-byte and 16-byte blocks are both
            // checked at their real size.
            const AtaPassThroughCdb cdb = BuildAtaPassThroughCdb(c.current, c.extended, c.flags);
            EXPECT_EQ(node.requests[0].cdb, Bytes(cdb.bytes.begin(), cdb.bytes.begin() + cdb.length));
            EXPECT_EQ(node.requests[0].dataLength, expectedLength);
        }
    }
}

TEST_F(AtaSetTest, LargestCountsMoveTheirFullLength)
{
    SetSectorSize(512);
    CommandSet_ATA set(properties, path);
    // The COUNT registers carry 0, the data phase the largest count. No buffer is needed
    // for the test: the node moves no data.
    set.ReadSectorsExt(nullptr, 0x123456789ABCull, 0);
    EXPECT_EQ(node.requests.back().cdb,
              (Bytes{0x85, 0x09, 0x2E, 0x00, 0x00, 0x00, 0x00, 0x56, 0xBC, 0x34, 0x9A, 0x12, 0x78,
                     0x40, 0x24, 0x00}));
    EXPECT_EQ(node.requests.back().dataLength, 65536u * 512u);
    set.ReadDmaExt(nullptr, 0, 0);
    EXPECT_EQ(node.requests.back().dataLength, 65536u * 512u);
}

TEST_F(AtaSetTest, LengthBeyondThirtyTwoBitsIsRefused)
{
    SetSectorSize(65536);
    CommandSet_ATA set(properties, path);
    // 65536 sectors × 65536 bytes is 2^32, one more than 32 bits can hold. The builder refuses
    // with DM_NOT_SUPPORTED before anything is sent.
    EXPECT_EQ(set.ReadSectorsExt(nullptr, 0, 0), DM_NOT_SUPPORTED);
    EXPECT_TRUE(node.requests.empty());
}

TEST_F(AtaSetTest, WithoutSectorSizeOnlyMediaTransfersLoseTheirLength)
{
    // No SectorSize property is set. IDENTIFY still moves its fixed 512 bytes, while a media read
    // such as ReadDma gets length 0.
    CommandSet_ATA set(properties, path);
    Bytes buffer(512);
    set.IdentifyDevice(buffer.data());
    EXPECT_EQ(node.requests.back().dataLength, 512u);
    set.ReadDma(buffer.data(), 0, 1);
    EXPECT_EQ(node.requests.back().dataLength, 0u);
}

TEST_F(AtaSetTest, ErasePrepareMovesNoDataBehindAnIdeControllerEither)
{
    // libata refuses a PIO data-in phase for a command that has none.
    SetSectorSize(512);
    // IDE mode is on, yet the buffer passed in must not create a data phase.
    properties.Add(std::make_unique<DeviceProperty>(Properties::ControllerIDEMode, true));
    CommandSet_ATA set(properties, path);
    Bytes buffer(512);
    EXPECT_EQ(set.SecurityErasePrepare(buffer.data()), 0);
    EXPECT_EQ(node.requests.back().cdb[1], 0x06);  // non-data
    EXPECT_EQ(node.requests.back().dataLength, 0u);
}

TEST_F(AtaSetTest, DriveErrorsComeBackUnchanged)
{
    SetSectorSize(512);
    CommandSet_ATA set(properties, path);
    // Fixed-format sense, which is decoded into DM_ATA_ERROR. The received image text lists
    // decimal register values joined by '~', so 04h shows as 4, 40h as 64 and 51h as 81.
    node.defaultReply.sense = {0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x04,
                               0x51, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(set.SetFeatures(nullptr, 0x02, 0, 0), DM_ATA_ERROR);
    EXPECT_EQ(path.GetReceivedImageText().substr(0, 17), "4~0~0~0~0~64~81~0");
}

TEST_F(AtaSetTest, NativeMaxAddressWithoutItsUpperBytesIsNoAnswer)
{
    SetSectorSize(512);
    CommandSet_ATA set(properties, path);
    // A completed READ NATIVE MAX ADDRESS EXT answered in fixed format (kernels that honour
    // D_SENSE for CK_COND, bridges): INFORMATION holds ERROR, STATUS, DEVICE, COUNT; byte 8
    // EXTEND and LBA (47:24) not zero; bytes 9-11 LBA (23:0), 9E12AFh of the native
    // maximum 3B9E12AFh.
    Bytes fixedSuccess{0xF0, 0x00, 0x01, 0x00, 0x50, 0x40, 0x00, 0x0A, 0xA0,
                       0xAF, 0x12, 0x9E, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x00};
    node.defaultReply.sense = fixedSuccess;
    // With byte 8 at A0h, the upper address bytes are not available, so the read is refused and
    // the path marks them as lost.
    EXPECT_EQ(set.ReadNativeMaxAddressExt(nullptr), DM_SCSI_NOT_ACCEPTED);
    EXPECT_EQ(node.requests.back().cdb,
              (Bytes{0x85, 0x07, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x27, 0x00}));
    EXPECT_TRUE(path.UpperRegistersLost());

    // Upper bytes zero (a drive of 3B12B0h sectors): the fixed format says all there is.
    fixedSuccess[8] = 0x80;
    fixedSuccess[11] = 0x3B;
    node.defaultReply.sense = fixedSuccess;
    EXPECT_EQ(set.ReadNativeMaxAddressExt(nullptr), 0);
    // With byte 8 at 80h and byte 11 at 3Bh, the address bytes read as AFh, 12h, 3Bh (175, 18,
    // 59), that is 3B12AFh, the last sector of a 3B12B0h-sector drive.
    EXPECT_EQ(path.GetReceivedImageText().substr(0, 32), "0~0~175~18~59~64~80~0~0~0~0~0~0~");

    // Other commands keep their result; only the address read depends on those bytes.
    fixedSuccess[8] = 0xA0;
    node.defaultReply.sense = fixedSuccess;
    // Even with byte 8 at A0h again, SetMaxAddressExt still succeeds. 3B9E12AFh puts bits 31:24
    // (3Bh) in CDB byte 7 and bits 7:0 (AFh) in byte 8.
    EXPECT_EQ(set.SetMaxAddressExt(nullptr, 1, 0x3B9E12AFull), 0);
    EXPECT_EQ(node.requests.back().cdb[7], 0x3B);  // LBA (31:24) on the wire
    EXPECT_EQ(node.requests.back().cdb[8], 0xAF);

    // Descriptor sense carries every register, so the lost flag clears again.
    node.defaultReply.sense = SuccessDescriptorSense();
    EXPECT_EQ(set.ReadNativeMaxAddressExt(nullptr), 0);
    EXPECT_FALSE(path.UpperRegistersLost());
}

TEST_F(AtaSetTest, CloneBindsToTheOtherDevice)
{
    SetSectorSize(512);
    CommandSet_ATA set(properties, path);
    ScriptedSgNode otherNode;
    // The other node copies the success reply, so the clone's command completes.
    otherNode.defaultReply = node.defaultReply;
    host.AddNode("/dev/sg5", &otherNode);
    CommandPath_ATA_SCSI otherPath("/dev/sg5");
    PropertyList otherProperties;
    otherProperties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, uint32_t{4096}));

    // The copy must use otherPath and otherProperties. Its one-sector ReadDma therefore moves the
    // other device's 4096 bytes and leaves the first node untouched.
    std::unique_ptr<CommandSet> copy = set.Clone(otherProperties, otherPath);
    EXPECT_EQ(copy->GetKind(), CommandSet::KindAta);
    Bytes buffer(4096);
    static_cast<CommandSet_ATA&>(*copy).ReadDma(buffer.data(), 0, 1);
    EXPECT_TRUE(node.requests.empty());
    ASSERT_EQ(otherNode.requests.size(), 1u);
    EXPECT_EQ(otherNode.requests[0].dataLength, 4096u);
}

TEST_F(AtaSetTest, SetsWithoutSecurityRefuseIt)
{
    SetSectorSize(512);
    // A SCSI command set over the same path answers both security calls with DM_NO_SECURITY and
    // sends nothing to the node.
    CommandSet_SCSI scsi(properties, path);
    EXPECT_EQ(scsi.SecuritySend(nullptr, 1, 1, 1), DM_NO_SECURITY);
    EXPECT_EQ(scsi.SecurityReceive(nullptr, 1, 1, 1), DM_NO_SECURITY);
    EXPECT_TRUE(node.requests.empty());
}
