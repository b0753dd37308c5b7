#include "devicemanagement/transport/CommandResend.h"

namespace DeviceManagement {
namespace {

constexpr uint16_t kDidBusBusy = 0x02;
constexpr uint16_t kDidSoftError = 0x0B;
constexpr uint16_t kDidImmediateRetry = 0x0C;
constexpr uint16_t kDidRequeue = 0x0D;

constexpr uint8_t kAtaPassThrough12 = 0xA1;
constexpr uint8_t kAtaPassThrough16 = 0x85;

enum class Carrier : uint8_t { Ata, Scsi };

// Further conditions of a rule beyond its codes.
enum class Also : uint8_t {
    Nothing,
    // SMART WRITE LOG: only an SCT command sector to log E0h whose action reads or sets
    // a state (error recovery control, feature control, data table); Write Same and the
    // vendor PHY actions are not repeated, nor a feature control request that sets a
    // feature whose value may start something (the maker's D000h) or one not known here.
    SctStateAction,
};

constexpr int kAny = -1;

struct ResendRule {
    Carrier carrier;
    uint8_t code;  // ATA COMMAND, or SCSI operation code
    int sub;       // ATA FEATURE (7:0), or the SCSI service action; kAny for any
    Also also;
};

// The commands that may be sent again: probes, identification, reads, and settings that
// end the same however often they are applied.
constexpr ResendRule kRepeatable[] = {
    // --- ATA
    {Carrier::Ata, 0x00, kAny, Also::Nothing},  // NOP (the connection probe)
    {Carrier::Ata, 0xEC, kAny, Also::Nothing},  // IDENTIFY DEVICE
    {Carrier::Ata, 0xA1, kAny, Also::Nothing},  // IDENTIFY PACKET DEVICE
    {Carrier::Ata, 0xE5, kAny, Also::Nothing},  // CHECK POWER MODE
    {Carrier::Ata, 0xE4, kAny, Also::Nothing},  // READ BUFFER
    {Carrier::Ata, 0x20, kAny, Also::Nothing},  // READ SECTORS
    {Carrier::Ata, 0x24, kAny, Also::Nothing},  // READ SECTORS EXT
    {Carrier::Ata, 0x25, kAny, Also::Nothing},  // READ DMA EXT
    {Carrier::Ata, 0x29, kAny, Also::Nothing},  // READ MULTIPLE EXT
    {Carrier::Ata, 0x40, kAny, Also::Nothing},  // READ VERIFY SECTORS
    {Carrier::Ata, 0x42, kAny, Also::Nothing},  // READ VERIFY SECTORS EXT
    {Carrier::Ata, 0x60, kAny, Also::Nothing},  // READ FPDMA QUEUED
    {Carrier::Ata, 0xC4, kAny, Also::Nothing},  // READ MULTIPLE
    {Carrier::Ata, 0xC8, kAny, Also::Nothing},  // READ DMA
    {Carrier::Ata, 0x2F, kAny, Also::Nothing},  // READ LOG EXT
    {Carrier::Ata, 0x47, kAny, Also::Nothing},  // READ LOG DMA EXT
    {Carrier::Ata, 0x27, kAny, Also::Nothing},  // READ NATIVE MAX ADDRESS EXT
    {Carrier::Ata, 0xF8, kAny, Also::Nothing},  // READ NATIVE MAX ADDRESS
    // SET FEATURES with the subcommands the program sends, each setting a state; other
    // subcommands (vendor ones among them) may start something and are not repeated.
    {Carrier::Ata, 0xEF, 0x02, Also::Nothing},  // SET FEATURES enable write cache
    {Carrier::Ata, 0xEF, 0x82, Also::Nothing},  // SET FEATURES disable write cache
    {Carrier::Ata, 0xEF, 0x10, Also::Nothing},  // SET FEATURES enable SATA feature
    {Carrier::Ata, 0xEF, 0x90, Also::Nothing},  // SET FEATURES disable SATA feature
    {Carrier::Ata, 0xB0, 0xD0, Also::Nothing},  // SMART READ DATA
    {Carrier::Ata, 0xB0, 0xD1, Also::Nothing},  // SMART READ THRESHOLDS
    {Carrier::Ata, 0xB0, 0xD5, Also::Nothing},  // SMART READ LOG
    {Carrier::Ata, 0xB0, 0xDA, Also::Nothing},  // SMART RETURN STATUS
    {Carrier::Ata, 0xB0, 0xD8, Also::Nothing},  // SMART ENABLE OPERATIONS
    {Carrier::Ata, 0xB0, 0xD9, Also::Nothing},  // SMART DISABLE OPERATIONS
    {Carrier::Ata, 0xB0, 0xD6, Also::SctStateAction},  // SMART WRITE LOG
    // --- SCSI
    {Carrier::Scsi, 0x00, kAny, Also::Nothing},  // TEST UNIT READY
    {Carrier::Scsi, 0x03, kAny, Also::Nothing},  // REQUEST SENSE (the connection probe)
    {Carrier::Scsi, 0x12, kAny, Also::Nothing},  // INQUIRY
    {Carrier::Scsi, 0xA0, kAny, Also::Nothing},  // REPORT LUNS
    {Carrier::Scsi, 0x25, kAny, Also::Nothing},  // READ CAPACITY (10)
    {Carrier::Scsi, 0x9E, 0x10, Also::Nothing},  // READ CAPACITY (16)
    {Carrier::Scsi, 0x1A, kAny, Also::Nothing},  // MODE SENSE (6)
    {Carrier::Scsi, 0x5A, kAny, Also::Nothing},  // MODE SENSE (10)
    {Carrier::Scsi, 0x4D, kAny, Also::Nothing},  // LOG SENSE
    {Carrier::Scsi, 0x08, kAny, Also::Nothing},  // READ (6)
    {Carrier::Scsi, 0x28, kAny, Also::Nothing},  // READ (10)
    {Carrier::Scsi, 0xA8, kAny, Also::Nothing},  // READ (12)
    {Carrier::Scsi, 0x88, kAny, Also::Nothing},  // READ (16)
    {Carrier::Scsi, 0x7F, 0x0009, Also::Nothing},  // READ (32)
    {Carrier::Scsi, 0x2F, kAny, Also::Nothing},  // VERIFY (10)
    {Carrier::Scsi, 0x37, kAny, Also::Nothing},  // READ DEFECT DATA (10)
    {Carrier::Scsi, 0xB7, kAny, Also::Nothing},  // READ DEFECT DATA (12)
    {Carrier::Scsi, 0x3C, kAny, Also::Nothing},  // READ BUFFER
    {Carrier::Scsi, 0x3E, kAny, Also::Nothing},  // READ LONG (10)
};

// SCT action codes that read or set a state.
constexpr uint16_t kSctErrorRecoveryControl = 3;
constexpr uint16_t kSctFeatureControl = 4;
constexpr uint16_t kSctDataTable = 5;
constexpr uint8_t kSctCommandLog = 0xE0;

// SCT Feature Control functions: set a state, or return the state or its option flags.
constexpr uint16_t kSctSetState = 1;
constexpr uint16_t kSctReturnState = 2;
constexpr uint16_t kSctReturnOptions = 3;

// The feature codes whose state is a pure setting, the same however often it is set:
// write cache, write cache reordering, temperature logging interval, and the maker's
// power governor mode, NCQ support and physical sector size. The maker's PLI capacitor
// test interval (D000h) is one only with state 0 (no test now): its other states start a
// test at once. Any other feature code is not known to be harmless to set twice.
struct SctSetting {
    uint16_t feature;
    int state;  // kAny, or the one state that is a pure setting
};
constexpr SctSetting kSctSettings[] = {
    {0x0001, kAny}, {0x0002, kAny}, {0x0003, kAny}, {0xD001, kAny},
    {0xD800, kAny}, {0xD801, kAny}, {0xD000, 0},
};

struct CommandIdentity {
    Carrier carrier = Carrier::Scsi;
    uint8_t code = 0;
    int sub = 0;
    uint8_t logAddress = 0;  // ATA LBA (7:0)
};

CommandIdentity Identify(const uint8_t* cdb, uint8_t cdbLength)
{
    CommandIdentity identity;
    if (cdb[0] == kAtaPassThrough16 && cdbLength >= 16) {
        identity.carrier = Carrier::Ata;
        identity.code = cdb[14];
        identity.sub = cdb[4];
        identity.logAddress = cdb[8];
    } else if (cdb[0] == kAtaPassThrough12 && cdbLength >= 12) {
        identity.carrier = Carrier::Ata;
        identity.code = cdb[9];
        identity.sub = cdb[3];
        identity.logAddress = cdb[5];
    } else {
        identity.code = cdb[0];
        if (cdb[0] == 0x9E && cdbLength >= 2) identity.sub = cdb[1] & 0x1F;
        if (cdb[0] == 0x7F && cdbLength >= 10) identity.sub = cdb[8] << 8 | cdb[9];
    }
    return identity;
}

bool IsSctStateAction(const CommandIdentity& identity, CommandFlags flags, const uint8_t* data,
                      uint32_t dataLength)
{
    if (identity.logAddress != kSctCommandLog || (flags & CommandFlag::DataOut) == 0 ||
        data == nullptr || dataLength < 2)
        return false;
    const auto word = [data](std::size_t n) {
        return static_cast<uint16_t>(data[2 * n] | data[2 * n + 1] << 8);
    };
    const uint16_t action = word(0);
    if (action == kSctErrorRecoveryControl || action == kSctDataTable) return true;
    if (action != kSctFeatureControl || dataLength < 8) return false;
    // Words 1, 2 and 3 of the sector: function, feature code, state.
    const uint16_t function = word(1);
    if (function == kSctReturnState || function == kSctReturnOptions) return true;
    if (function != kSctSetState) return false;
    for (const SctSetting& setting : kSctSettings) {
        if (setting.feature == word(2)) return setting.state == kAny || setting.state == word(3);
    }
    return false;
}

}  // namespace

bool IsTryAgainHostStatus(uint16_t hostStatus)
{
    return hostStatus == kDidBusBusy || hostStatus == kDidSoftError ||
           hostStatus == kDidImmediateRetry || hostStatus == kDidRequeue;
}

bool IsSafeToResend(const uint8_t* cdb, uint8_t cdbLength, CommandFlags flags,
                    const uint8_t* data, uint32_t dataLength)
{
    if (cdb == nullptr || cdbLength == 0) return false;
    const CommandIdentity identity = Identify(cdb, cdbLength);
    for (const ResendRule& rule : kRepeatable) {
        if (rule.carrier != identity.carrier || rule.code != identity.code) continue;
        if (rule.sub != kAny && rule.sub != identity.sub) continue;
        switch (rule.also) {
        case Also::Nothing:
            return true;
        case Also::SctStateAction:
            return IsSctStateAction(identity, flags, data, dataLength);
        }
    }
    return false;
}

}  // namespace DeviceManagement
