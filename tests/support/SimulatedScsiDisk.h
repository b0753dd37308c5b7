#pragma once
// A SAS (or any plain SCSI) disk behind the Linux SCSI generic driver, answering as SPC-5 and
// SBC-4 describe and as a real SAS disk or scsi_debug does:
//   - ATA PASS-THROUGH (12) A1h and (16) 85h are not SCSI commands for it: CHECK CONDITION,
//     ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE (20h/00h) by default, or INVALID FIELD
//     IN CDB (24h/00h) as some disks answer (passThroughRefusal).
//   - INQUIRY (standard, VPD 00h, 80h, 83h, B0h, B1h), REQUEST SENSE (sense data as data-in,
//     fixed or, with DESC, descriptor format), TEST UNIT READY, READ CAPACITY (10)/(16),
//     MODE SENSE/SELECT (6)/(10) (caching 08h: WCE; control 0Ah: D_SENSE), LOG SENSE (00h,
//     0Dh temperature, 10h self-test results, 2Fh informational exceptions and any page the
//     test sets), SEND DIAGNOSTIC, WRITE BUFFER, READ BUFFER (descriptor), FORMAT UNIT,
//     START STOP UNIT, SYNCHRONIZE CACHE, READ/WRITE, REPORT LUNS.
//   - Everything else: ILLEGAL REQUEST 20h/00h. Errors use fixed-format sense unless D_SENSE.
// Data-in is cut to the allocation length and resid reports what was not moved.

#include "support/ScsiGenericNode.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace TestSupport {

class SimulatedScsiDisk : public ScsiGenericNode {
public:
    // An 800 GB SAS SSD with 512-byte blocks.
    SimulatedScsiDisk();

    std::string vendor = "SIMSAS";          // INQUIRY bytes 8-15
    std::string product = "SIMULATED SAS SSD";  // bytes 16-31
    std::string revision = "S100";          // bytes 32-35
    std::string serial = "SIMSAS000000001"; // VPD 80h
    std::string vendorSpecific;             // standard INQUIRY bytes 36-55 (vendor specific;
                                            // some disks put their serial number there)
    std::uint64_t naa = 0x5000C50012345678ull;  // VPD 83h designator
    std::uint64_t blocks = 1562824368ull;
    std::uint32_t blockLength = 512;
    std::uint8_t physicalExponent = 3;      // logical blocks per physical block: 2^n
    std::uint16_t rotationRate = 1;         // VPD B1h: 1 = non-rotating

    enum class PassThroughRefusal { InvalidOpcode, InvalidField };
    PassThroughRefusal passThroughRefusal = PassThroughRefusal::InvalidOpcode;
    bool descriptorSense = false;           // D_SENSE
    bool writeCacheEnabled = true;          // WCE
    bool stopped = false;                   // START STOP UNIT; TEST UNIT READY then answers NOT READY

    std::map<std::uint8_t, Bytes> logPages; // LOG SENSE pages (with their 4-byte header) by code
    std::int8_t temperature = 33;           // log page 0Dh

    struct BufferWrite {
        std::uint8_t mode = 0;
        std::uint8_t bufferId = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t transferBytes = 0;    // the data-out phase the host offered (dxfer_len)
        Bytes data;
    };
    std::vector<BufferWrite> bufferWrites;  // every WRITE BUFFER the disk took
    // Download microcode with offsets (mode 07h): each piece lands at its buffer offset (gaps
    // read as zero); a piece that would end beyond bufferCapacity is refused (INVALID FIELD
    // IN CDB). The pieces build the image.
    Bytes microcodeImage;
    std::set<std::uint8_t> writeBufferModes = {0x02, 0x05, 0x07, 0x0D, 0x0E, 0x0F};
    std::uint32_t bufferCapacity = 0x100000;   // READ BUFFER descriptor

    struct Diagnostic {
        std::uint8_t selfTestCode = 0;
        bool selfTest = false;
        bool pageFormat = false;
        Bytes parameters;
    };
    std::vector<Diagnostic> diagnostics;
    std::uint8_t selfTestResult = 0;        // result a self-test ends with (log page 10h)
    std::uint16_t powerOnHours = 1000;
    struct SelfTestResult {
        std::uint8_t code = 0;
        std::uint8_t result = 0;
        std::uint16_t hours = 0;
    };
    std::vector<SelfTestResult> selfTestResults;  // oldest first

    struct FormatRequest {
        std::uint8_t flags = 0;             // CDB byte 1
        Bytes parameters;
    };
    std::vector<FormatRequest> formatRequests;
    std::vector<bool> startStops;           // START bit of every START STOP UNIT

protected:
    void Execute(const ScsiCommandRecord& command, ScsiReply& reply, const Fault* fault) override;

private:
    void Fail(ScsiReply& reply, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) const;
    void InvalidField(ScsiReply& reply, std::uint16_t field, std::uint8_t bit = 0xFF) const;
    void Inquiry(const Bytes& cdb, ScsiReply& reply) const;
    void ModeSense(const Bytes& cdb, ScsiReply& reply) const;
    void ModeSelect(const ScsiCommandRecord& command, ScsiReply& reply);
    void LogSense(const Bytes& cdb, ScsiReply& reply) const;
    void SendDiagnostic(const ScsiCommandRecord& command, ScsiReply& reply);
    void WriteBuffer(const ScsiCommandRecord& command, ScsiReply& reply);
};

}  // namespace TestSupport
