#pragma once
// Which commands the SCSI generic path sends again on its own when the host gave them
// back undone ("try again"). The kernel does that for a request of its own, but never for
// a pass-through request: when the error handler is busy with another process's command,
// ours comes back with DID_SOFT_ERROR and the like although the drive may never have
// seen it. Sending a read or a setting again is harmless; sending an erase, a write, a
// firmware piece, a maximum-address or security change, or a self-test start again is
// not (the first may have reached the drive), so those fail as they came back.
//
// What may be sent again is decided here, from the command itself, and nowhere else.

#include "devicemanagement/transport/TransportTypes.h"

#include <cstdint>

namespace DeviceManagement {

// How often a command that may be sent again is sent again at most, and the pause before
// each time, in seconds.
inline constexpr int kTryAgainResends = 3;
inline constexpr int kTryAgainPauseSeconds = 1;

// The host statuses (sg_io_hdr host_status) that mean "not done, try again": bus busy
// (02h), soft error (0Bh), immediate retry (0Ch), requeue (0Dh).
bool IsTryAgainHostStatus(uint16_t hostStatus);

// Whether the command block may be sent again unasked. ATA PASS-THROUGH (12) and (16)
// are judged by the ATA command they carry (COMMAND, FEATURE, and for SMART WRITE LOG
// the log address and the SCT action code at the head of the data sent); any other CDB
// by its SCSI operation code. Anything not known to be harmless to repeat is not.
bool IsSafeToResend(const uint8_t* cdb, uint8_t cdbLength, CommandFlags flags,
                    const uint8_t* data, uint32_t dataLength);

}  // namespace DeviceManagement
