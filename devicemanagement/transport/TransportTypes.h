#pragma once
// Shared vocabulary of the command paths and command sets: status codes, the command
// flag byte, the path type names and the ATA register block.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace DeviceManagement {

// Status codes of the device layer. One code space with the rest of the program;
// negative values are operating-system failures passed through unchanged, and the
// NVMe path passes positive NVMe statuses through as they come from the driver.
inline constexpr int32_t DM_NO_ERRORS = 0;
inline constexpr int32_t DM_OPEN_FAILED = 4;
inline constexpr int32_t DM_PARTITIONS_PRESENT = 13;
inline constexpr int32_t DM_NO_PARTITION = 14;
inline constexpr int32_t DM_NOT_SUPPORTED = 21;
inline constexpr int32_t DM_ATA_ERROR = 130;          // returned STATUS had BSY, DF or ERR
inline constexpr int32_t DM_SCSI_NOT_ACCEPTED = 131;  // SCSI status, sense or transport failure
inline constexpr int32_t DM_CLOSE_FAILED = 135;
inline constexpr int32_t DM_NVME_BLOCK_SIZE = 141;    // NVMe block of a length the path does not know
inline constexpr int32_t DM_NO_SECURITY = 251;

// One byte describing an ATA or SCSI command's data phase and protocol. The NVMe
// builders put their own direction code (0 none, 1 to controller, 2 from controller)
// into the same byte; the NVMe path ignores it.
using CommandFlags = uint8_t;

namespace CommandFlag {
inline constexpr CommandFlags DataIn = 0x02;
inline constexpr CommandFlags DataOut = 0x04;
inline constexpr CommandFlags NoData = 0x08;
inline constexpr CommandFlags Dma = 0x10;
inline constexpr CommandFlags Ext48 = 0x20;
inline constexpr CommandFlags Diagnostic = 0x80;
}  // namespace CommandFlag

// Type names of the command paths; the command-set factory and the callers compare a
// path's type with these. Constant data, so usable from any static initialiser.
namespace PathType {
inline constexpr std::string_view None = "None";
inline constexpr std::string_view Ata = "ATA";
inline constexpr std::string_view Nvme = "NVMe";
inline constexpr std::string_view Scsi = "SCSI";
inline constexpr std::string_view Smart = "SMART";
}  // namespace PathType

// Eight ATA task-file bytes. Every ATA command uses two: the current block and the
// extended (previous, "HOB") block. The same positions carry the returned registers.
using AtaRegisterBlock = std::array<uint8_t, 8>;

namespace AtaRegister {
inline constexpr std::size_t Feature = 0;  // sent
inline constexpr std::size_t Error = 0;    // returned
inline constexpr std::size_t Count = 1;
inline constexpr std::size_t LbaLow = 2;
inline constexpr std::size_t LbaMid = 3;
inline constexpr std::size_t LbaHigh = 4;
inline constexpr std::size_t Device = 5;
inline constexpr std::size_t Command = 6;  // sent
inline constexpr std::size_t Status = 6;   // returned
inline constexpr std::size_t Control = 7;
}  // namespace AtaRegister

// ATA STATUS bits.
namespace AtaStatus {
inline constexpr uint8_t Busy = 0x80;
inline constexpr uint8_t DeviceReady = 0x40;
inline constexpr uint8_t DeviceFault = 0x20;
inline constexpr uint8_t DataRequest = 0x08;
inline constexpr uint8_t Error = 0x01;
}  // namespace AtaStatus

// Size of the images every path keeps of the last command.
inline constexpr std::size_t kImageSize = 64;
using CommandImage = std::array<uint8_t, kImageSize>;

}  // namespace DeviceManagement
