#pragma once
// Reading SCSI sense data: the sense key of a failed command, and the ATA registers
// that an ATA PASS-THROUGH command returns inside its sense data.
//
// Linux returns the ATA registers in three layouts, depending on kernel version and on
// the D_SENSE bit of the control mode page, and the layout cannot be told from the
// kernel version, only from the bytes:
//   - descriptor format (72h/73h): the ATA Status Return descriptor (09h). Always used
//     for a successful command with CK_COND, and for failures when D_SENSE is set.
//   - fixed format in the SAT layout (70h/71h, VALID set or INFORMATION non-zero):
//     ERROR, STATUS, DEVICE, COUNT in bytes 3-6, EXTEND in byte 8 bit 7, LBA (7:0),
//     (15:8), (23:16) in bytes 9-11.
//   - fixed format in the older kernels' layout (70h/71h, VALID clear, bytes 3-6 zero,
//     byte 9 an ATA status): ERROR, STATUS, DEVICE, COUNT in bytes 8-11, EXTEND in byte
//     16 bit 7, LBA (7:0) in byte 17, LBA (15:8) and (23:16) in bytes 18 and 19 (which
//     the kernel does not write in its 18-byte sense).
// Anything else (a kernel refusal such as ILLEGAL REQUEST, no sense at all) carries no
// registers. Only the bytes the driver wrote are read.

#include "devicemanagement/transport/TransportTypes.h"

#include <cstdint>

namespace DeviceManagement {

enum class AtaSenseLayout {
    None = 0,     // no registers could be read; the blocks are unchanged
    Descriptor,   // ATA Status Return descriptor
    FixedSat,     // fixed format, SAT layout
    FixedLegacy,  // fixed format, older kernels' layout
};

// Writes the returned registers into the two blocks (ERROR, COUNT, LBA, DEVICE, STATUS
// at their sent positions, CONTROL cleared; the extended block only when the sense says
// EXTEND and carries the upper bytes). Registers the sense does not carry keep the
// values that were sent. Returns the layout it found, None when it read nothing.
AtaSenseLayout ParseAtaReturnDescriptor(const uint8_t* sense, uint32_t senseLength,
                                        AtaRegisterBlock& current, AtaRegisterBlock& extended);

// Whether fixed-format sense of the given layout says that a 48-bit result's upper COUNT
// or LBA bytes were not zero. The fixed formats carry only that flag (EXTEND with
// COUNT_UPPER_NONZERO or LBA_UPPER_NONZERO), not the bytes themselves, so those returned
// registers are lost. False for the descriptor format, which carries them.
bool AtaUpperRegistersLost(AtaSenseLayout layout, const uint8_t* sense, uint32_t senseLength);

// The sense key, additional sense code and qualifier of fixed or descriptor sense data.
struct SenseSummary {
    bool present = false;  // false: no recognisable sense data in the bytes given
    uint8_t responseCode = 0;
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
};
SenseSummary SummarizeSense(const uint8_t* sense, uint32_t senseLength);

// SCSI sense keys the transport tells apart.
namespace SenseKey {
inline constexpr uint8_t NoSense = 0x00;
inline constexpr uint8_t RecoveredError = 0x01;
inline constexpr uint8_t IllegalRequest = 0x05;
inline constexpr uint8_t AbortedCommand = 0x0B;
}  // namespace SenseKey

}  // namespace DeviceManagement
