#pragma once
// A stand-in for the RAID controller's storage management library, built as a shared
// object so that the program's real loader (dlopen, dlsym) opens it. It answers the
// library's entry function from a small simulated controller: the request block's
// layout, the list and map replies, and the pass-through packet with the sense data at
// its offset, behind which sit simulated SATA, SAS and silent drives.
//
// Tests drive it through the control functions below, found with dlsym on the same
// loaded object (see tests/support/StorelibStandinControl.h).

#include <cstdint>

extern "C" {

// The library's entry.
int32_t ProcessLibCommand(void* request);

// What a physical drive answers to pass-through packets.
enum StandinDriveKind : int32_t {
    StandinSata = 0,    // ATA PASS-THROUGH answered as a SAT layer does, plus SCSI basics
    StandinSas = 1,     // SCSI only: ATA PASS-THROUGH is refused with ILLEGAL REQUEST
    StandinSilent = 2,  // the library answers every pass-through with a failure
};

void StandinReset(void);
void StandinAddController(uint32_t controllerId);
void StandinAddDrive(uint32_t controllerId, uint16_t deviceId, uint8_t typeByte, int32_t kind,
                     const char* model, const char* serial, const char* firmware);
void StandinAddLogicalDrive(uint32_t controllerId, uint8_t targetId, uint32_t osDriveNumber);
void StandinAddMember(uint32_t controllerId, uint8_t targetId, uint16_t deviceId);

// Fault injection: answer a request with a failure; write a count into a reply
// regardless of its room; report a pass-through data length other than what moved.
void StandinFailRequest(uint8_t type, uint8_t command);
void StandinOverrideCount(uint8_t type, uint8_t command, uint32_t count);
void StandinOverrideDataLength(uint32_t length);

// What was asked of it.
int32_t StandinRequestCount(uint8_t type, uint8_t command);
int32_t StandinIsInitialised(void);
// The last request block of that type and command (40 bytes), 0 when none was seen.
int32_t StandinLastRequest(uint8_t type, uint8_t command, uint8_t* block);
// The last pass-through packet as it arrived (head and data), up to size bytes;
// returns the packet's full length.
uint32_t StandinLastPacket(uint8_t* buffer, uint32_t size);
}
