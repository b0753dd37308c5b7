#pragma once
// The Linux SCSI generic driver's side of a simulated /dev/sgN node. It answers the SG_IO
// ioctl the way sg does with a version 3 request header (struct sg_io_hdr from scsi/sg.h):
// it checks the header, hands the command to the simulated target (a subclass), and copies
// data, sense and status back by sg's rules:
//   - interface_id other than 'S': -1 with ENOSYS; no CDB pointer, cmd_len below 6 or
//     above 252: -1 with EMSGSIZE; data length without a data pointer: -1 with EFAULT.
//   - The target sees no data phase when dxfer_len is 0 or the direction is SG_DXFER_NONE,
//     a write for SG_DXFER_TO_DEV and a read for every other direction.
//   - masked_status is the SAM status shifted right by one; sense is copied when the status
//     is CHECK CONDITION or the sense starts with a 70h..7Fh response code: 8 + byte 7
//     bytes, at most mx_sb_len and at most 96 (the kernel's sense buffer), and driver_status
//     then reads DRIVER_SENSE (08h); info gets SG_INFO_CHECK when any status is non-zero.
//   - resid is what the target left unmoved, for targets that report it (libata does not).
// Every request is recorded, and faults can be injected per command (see Fault).

#include "support/FakeSystem.h"
#include "support/SimulatorBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace TestSupport {

// Which way the target saw data move (what the SCSI layer makes of dxfer_direction/len).
enum class DataDirection { None, ToDevice, FromDevice };

// One SG_IO request as it reached the node.
struct ScsiCommandRecord {
    std::size_t index = 0;         // 0-based position among all SG_IO requests to this node
    Bytes cdb;                     // the cmd_len bytes of the command block
    int direction = 0;             // dxfer_direction as sent (-1 NONE, -2 TO_DEV, -3 FROM_DEV, -4 TO_FROM_DEV)
    DataDirection dataDirection = DataDirection::None;
    unsigned dxferLength = 0;      // dxfer_len as sent
    unsigned timeoutMs = 0;        // timeout as sent (0 means sg's default of 60 s)
    unsigned maxSenseLength = 0;   // mx_sb_len as sent
    unsigned flags = 0;            // sg flags as sent
    bool hasSenseBuffer = false;   // sbp was not null
    Bytes dataOut;                 // the bytes the host offered (to-device and to-from-device)
};

// The target's answer before sg copies it back. Filled in by the subclass.
struct ScsiReply {
    std::uint8_t status = 0x00;    // SAM status: 00h GOOD, 02h CHECK CONDITION, 08h BUSY ...
    Bytes sense;                   // the sense buffer as the target built it
    Bytes dataIn;                  // bytes moved to the host; cut to dxfer_len
    bool reportResidual = false;   // resid = dxfer_len - bytes moved (plain SCSI targets)
    std::uint8_t hostStatus = 0x00;
    std::uint8_t driverStatus = 0x00;
};

// A fault for one or more commands. Empty fields change nothing.
struct Fault {
    using Match = std::function<bool(const ScsiCommandRecord&)>;
    Match matches;                 // which commands it hits; empty: any command
    int count = 1;                 // how many matching commands it hits; negative: all from now on

    // --- the device (simulated SATA drive): the ATA command ends at once with these
    //     registers and has no other effect (no data, no state change)
    std::optional<std::uint8_t> ataError;  // STATUS has ERR, ERROR holds this value
    bool deviceFault = false;              // STATUS has DF
    // --- the device (simulated SCSI disk): CHECK CONDITION with this key, ASC, ASCQ
    std::optional<std::array<std::uint8_t, 3>> scsiSense;

    // --- the transport
    int ioctlErrno = 0;                    // the ioctl answers -1 with this errno; nothing runs
    bool timeout = false;                  // no answer: host_status DID_TIME_OUT (03h), no data, no sense
    std::optional<Bytes> replaceSense;     // the host receives exactly these sense bytes
                                           // (an empty vector: none at all, sb_len_wr 0)
    unsigned shortTransferBy = 0;          // that many fewer data-in bytes arrive; resid says so
    std::optional<std::uint8_t> scsiStatus;    // SAM status the host sees instead
    std::optional<std::uint8_t> hostStatus;    // host_status the host sees instead
    std::optional<std::uint8_t> driverStatus;  // driver_status the host sees instead
};

// Matchers for Fault::matches.
Fault::Match OnCommandIndex(std::size_t index);              // the index-th SG_IO request (0-based)
Fault::Match OnOpcode(std::uint8_t opcode);                  // CDB byte 0
// An ATA PASS-THROUGH (12) or (16) CDB carrying this COMMAND (and FEATURE 7:0 when >= 0).
Fault::Match OnAtaCommand(std::uint8_t command, int feature = -1);

class ScsiGenericNode : public SimulatedNode {
public:
    int Ioctl(unsigned long request, void* argument, int* error) override;

    // Every SG_IO request, in order (also those that failed or timed out).
    std::vector<ScsiCommandRecord> commands;
    // Requests other than SG_IO and SG_GET_VERSION_NUM (answered -1 with ENOTTY).
    std::vector<unsigned long> otherRequests;

    void AddFault(Fault fault) { faults_.push_back(std::move(fault)); }
    // After this many SG_IO requests the device answers no more: each later request times
    // out (or, with an errno given, the ioctl fails with it).
    void StopAnsweringAfter(std::size_t requests, int errnoValue = 0);

    const ScsiCommandRecord& LastCommand() const { return commands.back(); }

protected:
    // The target's work. `fault` is the matching fault, if any, for device-level effects.
    virtual void Execute(const ScsiCommandRecord& command, ScsiReply& reply, const Fault* fault) = 0;

private:
    std::vector<Fault> faults_;
    std::optional<std::size_t> answerLimit_;
    int silentErrno_ = 0;
};

// Sense data builders in the two formats of SPC (response codes 70h and 72h), 96 bytes
// long as the kernel's sense buffer is; the additional length (byte 7) tells how many count.
Bytes FixedSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);
Bytes DescriptorSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);
// Adds the sense-key specific field pointer (ILLEGAL REQUEST) in either format, as Linux's
// scsi_set_sense_field_pointer does: fixed bytes 15-17, or a descriptor of type 02h.
void AddFieldPointer(Bytes& sense, std::uint16_t field, std::uint8_t bit, bool inCdb);

}  // namespace TestSupport
