#pragma once
// A SATA drive behind Linux libata, as its SCSI generic node (/dev/sgN) shows it.
//
// The SCSI side answers as libata's SCSI-to-ATA translation does (drivers/ata/libata-scsi.c):
//   - ATA PASS-THROUGH (12) A1h and (16) 85h are decoded field by field (PROTOCOL, EXTEND,
//     MULTIPLE_COUNT, T_DIR, BYT_BLOK, T_LENGTH, CK_COND, the registers) and refused the way
//     the kernel refuses them: unknown protocols (including 8, Execute Device Diagnostic),
//     T_LENGTH 0 with a data transfer, MULTIPLE_COUNT on a non-multiple command, SET FEATURES
//     03h (transfer mode) and the TPM commands 5Ch-5Fh give ILLEGAL REQUEST, INVALID FIELD IN
//     CDB (24h/00h) with a field pointer, format by D_SENSE.
//   - A command that completes without error answers GOOD without sense when CK_COND is 0;
//     with CK_COND 1 it answers CHECK CONDITION with descriptor-format sense whatever D_SENSE
//     says: 72h, RECOVERED ERROR, 00h/1Dh (ATA PASS-THROUGH INFORMATION AVAILABLE) and the ATA
//     Status Return descriptor (09h, 0Ch) at byte 8.
//   - A command that ends with ERR (or a failed transfer) always answers CHECK CONDITION, the
//     key from libata's status/error table (ABORTED COMMAND 00h/00h for a plain abort), in
//     fixed format unless D_SENSE is set. Fixed format comes in the two layouts Linux used
//     (see Kernel). A drive status with DF or DRQ but without ERR gives that sense only when
//     CK_COND asks for sense.
//   - INQUIRY (standard data, VPD 00h, 80h, 83h, 89h, B0h, B1h, B2h), REQUEST SENSE (CHECK
//     CONDITION carrying NO SENSE), READ CAPACITY (10)/(16), TEST UNIT READY, MODE SENSE and
//     MODE SELECT (6)/(10) (caching page 08h: WCE; control page 0Ah: D_SENSE), SYNCHRONIZE
//     CACHE, START STOP UNIT, REPORT LUNS; any other opcode: ILLEGAL REQUEST 20h/00h.
//
// The ATA side is a drive after ACS-4 with the state the program works with: IDENTIFY
// DEVICE, SMART (data, thresholds, return status, enable/disable, off-line immediate and
// self-tests with their logs), SMART and general-purpose logs, SCT command transport (E0h,
// E1h), the security feature set, DOWNLOAD MICROCODE, SET FEATURES, the maximum address
// commands, power modes. Unknown commands are aborted (ERR, ERROR 04h).
//
// Data phases are checked against the request the way an AHCI host sees them: a command that
// moves data needs a buffer in its direction at least as long as what it moves; otherwise the
// command fails (CHECK CONDITION, ABORTED COMMAND 47h/00h, STATUS 58h). A longer buffer is
// fine and keeps its tail untouched; libata reports no residual count.

#include "support/ScsiGenericNode.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

class SimulatedSataDrive : public ScsiGenericNode {
public:
    // A 480 GB SSD with 512-byte sectors, SMART enabled, a few attributes, valid checksums,
    // SCT, security (disabled, not frozen) and DOWNLOAD MICROCODE mode 3 supported.
    SimulatedSataDrive();

    // ===== the kernel between host and drive
    // Fixed-format sense for a failed pass-through command, as the two kernels lay it out:
    //  Linux6_1:  70h, key; ERROR, STATUS, DEVICE, COUNT in bytes 8-11; extend flags in
    //             byte 16 (80h EXTEND, 40h COUNT 15:8 non-zero, 20h LBA 47:24 non-zero);
    //             LBA 7:0 in byte 17 (LBA 15:8 and 23:16 fall beyond the 18 bytes sent).
    //  Linux6_12: F0h (VALID), key; ERROR, STATUS, DEVICE, COUNT in the INFORMATION field
    //             (bytes 3-6); extend flags in byte 8; LBA 7:0, 15:8, 23:16 in bytes 9-11.
    // The default is the newer layout, whose first byte (F0h) also catches readers that test
    // for exactly 70h.
    enum class Kernel { Linux6_1, Linux6_12 };
    Kernel kernel = Kernel::Linux6_12;
    bool descriptorSense = false;      // D_SENSE; MODE SELECT of control page 0Ah sets it too
    bool drqStuckAfterPioIn = false;   // the drive ends PIO data-in with STATUS 58h, ERROR 00h
                                       // after all data arrived (seen on some devices)

    // ===== status values the drive ends commands with
    std::uint8_t goodStatus = 0x50;    // DRDY, DSC
    std::uint8_t abortStatus = 0x51;   // DRDY, DSC, ERR (QEMU and some drives: 41h)

    // ===== what arrived at the drive: every ATA command that passed the kernel's checks
    struct AtaCommand {
        std::size_t scsiIndex = 0;     // index of its SG_IO request in `commands`
        bool sixteenByte = false;      // 85h (true) or A1h
        std::uint8_t protocol = 0;     // PROTOCOL field
        bool extend = false;           // EXTEND (16-byte form only)
        bool ckCond = false, tDirIn = false, byteBlock = false, tType = false;
        std::uint8_t tLength = 0;      // T_LENGTH field
        std::uint16_t feature = 0;     // FEATURE 15:0 (15:8 only with EXTEND)
        std::uint16_t count = 0;       // COUNT 15:0 (15:8 only with EXTEND)
        std::uint64_t lba = 0;         // LBA 47:0 (47:24 only with EXTEND)
        std::uint8_t device = 0;       // DEVICE as the drive got it (DEV bit cleared)
        std::uint8_t command = 0;
        std::uint32_t cdbTransferBytes = 0;  // what T_LENGTH/BYT_BLOK/T_TYPE announce (0: none or unknown)
        std::uint32_t expectedBytes = 0;     // what the ATA command itself moves
        bool transferFailed = false;         // the request's buffer did not fit the command
    };
    std::vector<AtaCommand> ataCommands;

    // ===== IDENTIFY DEVICE
    // Words as the drive holds them. On each read these follow the state fields below:
    // word 79 bit 3 (DIPM), 82 bit 1 and 85 bits 0, 1, 5, 6 (SMART, security, write cache,
    // look-ahead enabled), 92 (master password identifier) and 128 (security status).
    // Capability bits gate commands: 82.0 SMART, 82.10 HPA, 83.0 DOWNLOAD MICROCODE, 83.10
    // 48-bit, 84.1 self-tests, 84.5 GPL, 119.4 microcode mode 3, 119.8 accessible max address,
    // 169.0 TRIM, 206 SCT (bit 0 transport, 2 write same, 3 ERC, 4 features, 5 tables).
    std::array<std::uint16_t, 256> identify{};
    bool fixIdentifyChecksum = true;            // recompute word 255 (A5h and checksum) on each read
    void SetModel(const std::string& text);     // words 27-46
    void SetSerial(const std::string& text);    // words 10-19
    void SetFirmware(const std::string& text);  // words 23-26
    // User-addressable sectors: words 60-61 (capped at 0FFFFFFFh) and 100-103; also the native
    // maximum (nativeMaxLba = sectors - 1).
    void SetCapacity(std::uint64_t sectors);
    // Logical and physical sector sizes in bytes: words 106 and 117-118.
    void SetSectorSizes(std::uint32_t logical, std::uint32_t physical);
    void SetIdentifyBit(int word, int bit, bool on);
    static void PutAtaString(std::array<std::uint16_t, 256>& words, int firstWord, int wordCount,
                             const std::string& text);  // two characters a word, first in the high byte
    Bytes IdentifyData() const;                 // the 512 bytes IDENTIFY DEVICE returns
    std::uint64_t UserSectors() const;          // words 100-103 (or 60-61 without 48-bit)
    std::uint32_t LogicalSectorSize() const;

    // ===== SMART
    struct SmartAttribute {
        std::uint8_t id = 0;
        std::uint16_t flags = 0;
        std::uint8_t value = 100;
        std::uint8_t worst = 100;
        std::uint64_t raw = 0;      // 48 bits
        std::uint8_t threshold = 0;
    };
    std::vector<SmartAttribute> smartAttributes;  // at most 30 are reported, in this order
    void SetSmartAttribute(const SmartAttribute& attribute);  // replaces the same id or appends
    bool smartEnabled = true;
    std::uint16_t smartRevision = 0x0010;
    std::uint8_t offlineCollectionStatus = 0x00;  // byte 362
    std::uint8_t selfTestExecutionStatus = 0x00;  // byte 363: status 7:4, tenths remaining 3:0
    std::uint8_t offlineCapability = 0x7B;        // byte 367
    std::uint16_t smartCapability = 0x0003;       // bytes 368-369
    std::uint8_t shortTestMinutes = 2;            // byte 372
    std::uint16_t extendedTestMinutes = 30;       // byte 373, or FFh and bytes 375-376
    std::uint8_t conveyanceTestMinutes = 5;       // byte 374
    std::map<std::size_t, std::uint8_t> smartDataPatches;  // raw bytes of SMART READ DATA, set last
    bool fixSmartChecksums = true;                // false: data and thresholds keep a wrong byte 511
    std::optional<bool> thresholdExceeded;        // RETURN STATUS; default: an attribute at or below
                                                  // its non-zero threshold
    Bytes SmartData() const;                      // SMART READ DATA image
    Bytes SmartThresholds() const;                // SMART READ THRESHOLDS image

    // ===== self-tests (SMART EXECUTE OFF-LINE IMMEDIATE)
    int selfTestPolls = 0;               // SMART READ DATA commands an off-line self-test stays in
                                         // progress for; 0: it ends at once
    std::uint8_t selfTestOutcome = 0x0;  // execution status a test ends with (0 passed, 7 read failure ...)
    std::uint64_t selfTestFailingLba = 0;
    std::uint16_t powerOnHours = 1000;
    struct SelfTestEntry {
        std::uint8_t subcommand = 0;     // 1 short, 2 extended, 3 conveyance, 4 selective (81h.. captive)
        std::uint8_t status = 0;         // byte as in byte 363
        std::uint16_t hours = 0;
        std::uint64_t failingLba = 0;
    };
    std::vector<SelfTestEntry> selfTestLog;        // oldest first; feeds SMART log 06h and GPL log 07h
    std::vector<std::uint8_t> offlineSubcommands;  // every EXECUTE OFF-LINE IMMEDIATE subcommand
    // Vendor-specific off-line routine 40h of drives with timed-workload attributes: it
    // restarts E2h (media wear), E3h (read percentage) and E4h (workload minutes), which
    // then hold FFFFh until the workload timer has run an hour. Without it, 40h is aborted
    // as any unsupported subcommand is (QEMU's disks do so).
    bool timedWorkloadReset = false;

    // ===== logs. Whole 512-byte pages by address. The directories (00h), the self-test logs
    // (SMART 06h, GPL 07h) and the SCT logs (E0h, E1h) are built by the drive.
    std::map<std::uint8_t, Bytes> smartLogs;  // SMART READ LOG / SMART WRITE LOG
    std::map<std::uint8_t, Bytes> gpLogs;     // READ LOG (DMA) EXT / WRITE LOG (DMA) EXT
    // GPL log 11h (SATA PHY event counters): ids with their values, widths from the id's bits
    // 14:12, a zero id to end, checksum.
    void SetPhyEventCounters(const std::vector<std::pair<std::uint16_t, std::uint64_t>>& counters);
    struct LogWrite {
        bool generalPurpose = false;
        std::uint8_t address = 0;
        std::uint16_t page = 0;
        Bytes data;
    };
    std::vector<LogWrite> logWrites;          // writes to host logs (80h-9Fh), kept in the maps too
    struct LogRead {
        bool generalPurpose = false;
        std::uint8_t address = 0;
        std::uint16_t page = 0;
        std::uint16_t pages = 0;
        std::uint16_t feature = 0;
    };
    std::vector<LogRead> logReads;

    // ===== SCT command transport (logs E0h and E1h, through SMART or GPL log commands)
    struct SctCommand {
        Bytes keyPage;                       // the 512 bytes written to E0h
        std::uint16_t Word(int index) const { return static_cast<std::uint16_t>(GetLe(keyPage, 2 * index, 2)); }
        std::uint16_t action() const { return Word(0); }
        std::uint16_t function() const { return Word(1); }
    };
    struct SctResult {
        std::uint16_t extendedStatus = 0;    // 0: success; else the command is aborted with it
        std::optional<std::uint16_t> value;  // returned in COUNT (7:0) and LBA (7:0)
        Bytes dataForHost;                   // what the next E1h read returns
    };
    std::vector<SctCommand> sctCommands;
    // Answers every SCT command when set; otherwise the built-in Error Recovery Control (3),
    // Feature Control (4), Data Table (5) and Write Same (2) answer, others get 0010h.
    std::function<SctResult(const SctCommand&)> sctHandler;
    std::uint16_t ercReadTimer = 0;          // 100 ms units
    std::uint16_t ercWriteTimer = 0;
    // A Feature Control feature: the state in force and its option flags (bit 0: the state
    // survives a power cycle), the state a power cycle brings back, and the states a set
    // may ask for (others get 000Eh; a read-only feature refuses every set with 000Ch).
    struct SctFeature {
        std::uint16_t state = 0;
        std::uint16_t options = 0;
        std::uint16_t savedState = 0;
        std::uint16_t lowest = 0;
        std::uint16_t highest = 0xFFFF;
        bool readOnly = false;
    };
    // 1 write cache (1-3), 2 write cache reordering (1-2), 3 temperature logging interval
    // (1-65535); the maker's D000h PLI test interval (0-6), D001h power governor mode (0-2),
    // D003h burst and D004h average power (mW, read-only), D800h NCQ support and D801h
    // physical sector size (0-1).
    std::map<std::uint16_t, SctFeature> sctFeatures;
    // Persistent Feature Control sets the drive still keeps (word 241 of the SCT status,
    // bytes 482-483, vendor-specific). Each persistent set uses one; at 0 the new state
    // still applies but is not kept over a power cycle.
    std::uint16_t sctSavesRemaining = 1000;
    // A power cycle as the SCT state sees it: volatile states fall back to the saved ones.
    void PowerCycleSct();
    std::map<std::uint16_t, Bytes> sctTables;         // data tables by id; 2: temperature history
    std::int8_t temperature = 35;                     // SCT status byte 200
    Bytes sctDataFromHost;                            // last data written to E1h
    Bytes SctStatus() const;                          // the SCT status page (log E0h read)
    // Changes the SCT status page after the drive built it, for each read of log E0h: a
    // drive whose status says something the standard does not lead a host to expect.
    std::function<void(Bytes& page)> editSctStatus;

    // SCT Write Same (action 2, function 0001h or 0101h: the pattern in the command sector)
    // runs in the background: each read of the SCT status moves it on, and while it runs
    // the status shows device state 5, extended status FFFFh and the next LBA to write at
    // bytes 40-47. A count of 0 writes to the end of the user area.
    struct WriteSameJob {
        std::uint64_t lba = 0;
        std::uint64_t count = 0;
        std::uint32_t pattern = 0;
    };
    // The maker's PHY actions (configuration C002h, SSC C003h/C60Eh, speed C004h, COMINIT
    // C100h): accepted ones keep their function code here; others get 0010h.
    std::set<std::uint16_t> vendorSctActions{0xC002, 0xC003, 0xC004, 0xC60E, 0xC100};
    std::map<std::uint16_t, std::uint16_t> vendorSctSettings;
    std::vector<WriteSameJob> writeSameJobs;      // every request the drive accepted
    std::uint64_t writeSameSectorsPerPoll = 0;    // sectors per status read; 0: all at once
    std::optional<std::uint64_t> writeSameStopAt; // ends (status 0) on reaching this LBA, once
    std::optional<std::uint16_t> writeSameError;  // ends with this status after its first step
    bool writeSameStalls = false;                 // runs on without moving

    // ===== security feature set
    bool securitySupported = true;
    bool securityEnabled = false;
    bool securityLocked = false;
    bool securityFrozen = false;
    bool enhancedEraseSupported = true;
    bool masterPasswordMaximum = false;       // level set with the user password
    Bytes userPassword;                        // 32 bytes when set
    Bytes masterPassword = Bytes(32, 0);
    std::uint16_t masterPasswordIdentifier = 0xFFFE;
    int unlockAttemptsLeft = 5;
    struct Erase {
        bool enhanced = false;
        bool master = false;
    };
    std::vector<Erase> erases;                 // every SECURITY ERASE UNIT that erased

    // ===== the drive image: written sectors by LBA (logical sector size each); every other
    // sector reads as zeros. ATA and SCSI reads and writes use it; SECURITY ERASE UNIT
    // empties it.
    std::map<std::uint64_t, Bytes> image;
    Bytes ReadImage(std::uint64_t lba, std::uint32_t sectors) const;
    void WriteImage(std::uint64_t lba, std::uint32_t sectors, const Bytes& data);

    // ===== DOWNLOAD MICROCODE (92h PIO, 93h DMA)
    struct MicrocodeSegment {
        std::uint8_t subcommand = 0;           // FEATURE: 03h offsets, 07h whole, 0Eh defer, 0Fh activate
        std::uint16_t blockCount = 0;          // COUNT 7:0 and LBA 7:0
        std::uint16_t bufferOffset = 0;        // LBA 23:8, in 512-byte blocks
        bool dma = false;
        Bytes data;
        bool accepted = true;                  // false: the drive aborted it
    };
    std::vector<MicrocodeSegment> microcode;   // every segment that reached the drive
    // Download with offsets (03h) as ACS-4 has it: a segment at buffer offset 0 starts a
    // download and every later one continues where the one before ended; a segment out of
    // that order is aborted and the download starts over. The accepted blocks build the
    // image; after a 07h or 0Fh the next segment must start at 0.
    Bytes microcodeImage;
    std::uint32_t microcodeNextOffset = 0;     // in 512-byte blocks
    // Aborts a segment the drive would otherwise take (index among all DOWNLOAD MICROCODE
    // commands); it counts as out of order, so the download starts over.
    std::function<bool(const MicrocodeSegment&, std::size_t index)> refuseMicrocode;
    // One maker's family takes its closing 07h step only with this value in the buffer-offset
    // field (LBA 23:8), which the standard leaves reserved for 07h.
    std::optional<std::uint16_t> microcodeGuard;
    // COUNT the drive returns for a segment; default: 01h (more expected) for 03h and 0Eh,
    // 02h (new microcode applied) for 07h and 0Fh.
    std::function<std::uint8_t(const MicrocodeSegment&)> microcodeCount;

    // ===== SET FEATURES
    struct FeatureChange {
        std::uint8_t subcommand = 0;
        std::uint16_t count = 0;
        std::uint64_t lba = 0;
    };
    std::vector<FeatureChange> setFeatures;
    std::set<std::uint8_t> refusedSubcommands;  // aborted by the drive
    std::set<std::uint8_t> ignoredSubcommands;  // completed without error, nothing changes
    bool writeCacheEnabled = true;              // 02h/82h; IDENTIFY word 85 bit 5
    bool readLookAheadEnabled = true;           // AAh/55h
    std::set<std::uint8_t> sataFeaturesEnabled; // 10h/90h with COUNT; 03h DIPM is word 79 bit 3

    // ===== maximum address (READ NATIVE MAX ADDRESS (EXT), SET MAX ADDRESS (EXT), 78h)
    std::uint64_t nativeMaxLba = 0;              // last LBA of the native capacity
    struct MaxAddressChange {
        std::uint8_t command = 0;
        std::uint64_t maxLba = 0;
        bool volatileValue = false;
    };
    std::vector<MaxAddressChange> maxAddressChanges;

    // ===== power
    enum class PowerMode { Active, Idle, Standby };
    PowerMode powerMode = PowerMode::Active;
    int standbyCommands = 0;
    bool checkPowerModeAlwaysActive = false;  // CHECK POWER MODE answers FFh whatever the mode
                                              // (QEMU's AHCI disk does)
    // STANDBY IMMEDIATE is taken but the drive stays in Idle, so CHECK POWER MODE answers
    // 80h after it.
    bool standbyLeavesIdle = false;

protected:
    void Execute(const ScsiCommandRecord& command, ScsiReply& reply, const Fault* fault) override;

private:
    struct TaskFile;
    struct Outcome;

    void PassThrough(const ScsiCommandRecord& command, ScsiReply& reply, const Fault* fault);
    void RunAta(const TaskFile& in, const Bytes& dataOut, Outcome& out);
    void Smart(const TaskFile& in, const Bytes& dataOut, Outcome& out);
    void ReadLog(bool gpl, std::uint8_t address, std::uint32_t page, std::uint16_t pages,
                 std::uint16_t feature, Outcome& out);
    void WriteLog(bool gpl, std::uint8_t address, std::uint32_t page, std::uint16_t pages,
                  const Bytes& data, Outcome& out);
    void RunSct(const Bytes& keyPage, Outcome& out);
    SctResult BuiltInSct(const SctCommand& command);
    void OfflineImmediate(std::uint8_t subcommand, Outcome& out);
    void FinishSelfTest(std::uint8_t subcommand, std::uint8_t status);
    void Security(const TaskFile& in, const Bytes& dataOut, Outcome& out);
    void MaxAddress(const TaskFile& in, Outcome& out);
    Bytes LogDirectory(bool gpl) const;
    Bytes SelfTestLogPage(bool extended) const;
    bool LogPages(bool gpl, std::uint8_t address, Bytes& pages) const;
    void SimulateScsi(const ScsiCommandRecord& command, ScsiReply& reply);
    void ModeSelect(const ScsiCommandRecord& command, ScsiReply& reply);
    Bytes KernelSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) const;
    void InvalidField(ScsiReply& reply, std::uint16_t field, std::uint8_t bit = 0xFF) const;

    std::uint8_t previousCommand_ = 0xFF;
    int selfTestPollsLeft_ = 0;
    std::uint8_t runningSelfTest_ = 0;
    Bytes sctPendingData_;
    std::size_t sctDataBlocksRead_ = 0;  // blocks of sctPendingData_ the host has read
    void AdvanceWriteSame();
    bool writeSameRunning_ = false;
    std::uint64_t writeSameNext_ = 0;
    std::uint64_t writeSameEnd_ = 0;
    std::uint16_t sctLastStatus_ = 0, sctLastAction_ = 0, sctLastFunction_ = 0;
};

}  // namespace TestSupport
