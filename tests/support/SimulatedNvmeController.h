#pragma once
// An NVMe controller behind the Linux nvme driver, as its nodes show it.
//
// The controller's character node (/dev/nvmeN; this object) answers what nvme_dev_ioctl does:
//   - NVME_IOCTL_ADMIN_CMD (and ADMIN64): struct nvme_admin_cmd / nvme_passthru_cmd from
//     linux/nvme_ioctl.h. flags other than 0: -1 with EINVAL. The result is the driver's:
//     0, or the NVMe status of the completion (status code, type, More and DNR bits, that is
//     the completion's status field shifted right by one: DNR is bit 14), or -1 with errno.
//     `result` receives completion dword 0 whenever the ioctl does not fail.
//   - NVME_IOCTL_IO_CMD: only with exactly one namespace (else -1 with EINVAL).
//   - NVME_IOCTL_RESET, NVME_IOCTL_SUBSYS_RESET, NVME_IOCTL_RESCAN: 0.
//   - anything else, NVME_IOCTL_SUBMIT_IO and NVME_IOCTL_ID among them: -1 with ENOTTY.
// A namespace's block node (NamespaceNode(nsid), /dev/nvmeNnM) answers what nvme_ns_ioctl
// does: NVME_IOCTL_ID gives the namespace id, NVME_IOCTL_SUBMIT_IO reads and writes,
// NVME_IOCTL_ADMIN_CMD goes to the controller, NVME_IOCTL_IO_CMD needs its own nsid.
//
// Admin commands: Identify (CNS 00h namespace, 01h controller, 02h active namespace list,
// 03h descriptor list), Get Log Page (NUMD 0-based over NUMDL/NUMDU, offset LPOL/LPOU; pages
// 01h, 02h, 03h, 06h and any the test sets), Get/Set Features, Format NVM, Firmware Image
// Download, Firmware Commit, Device Self-test. Others: Invalid Command Opcode (4001h).
// Scopes as an NVMe 1.4 controller keeps them: Set Features of a controller feature with a
// namespace id other than 0 or FFFFFFFFh is refused with Feature Not Namespace Specific
// (410Fh); a namespace feature (Error Recovery) read or set with 0, or read with FFFFFFFFh,
// with Invalid Namespace or Format (400Bh), and each namespace keeps its own value (Get
// Features of a controller feature ignores the namespace id, as QEMU does). The maker's
// feature ids (C0h-FFh) have the scope their maker gives them: any namespace id is taken.
// The SMART / Health log counts the Writes of each namespace: with a namespace's id it
// shows that namespace's Data Units Written and Host Write Commands, with 0 or FFFFFFFFh
// the page's own figures plus those of every namespace.
// A buffer shorter than what a command moves gives Data Transfer Error (4004h); a longer one
// keeps its tail untouched.

#include "support/FakeSystem.h"
#include "support/SimulatorBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// NVMe status values as the driver returns them (DNR is 4000h).
namespace NvmeStatus {
constexpr int kInvalidOpcode = 0x4001;
constexpr int kInvalidField = 0x4002;
constexpr int kDataTransferError = 0x4004;
constexpr int kLbaOutOfRange = 0x4080;
constexpr int kInvalidNamespace = 0x400B;
constexpr int kInvalidFirmwareSlot = 0x4106;
constexpr int kInvalidFirmwareImage = 0x4107;
constexpr int kInvalidLogPage = 0x4109;
constexpr int kInvalidFormat = 0x410A;
constexpr int kFirmwareNeedsConventionalReset = 0x010B;
constexpr int kOverlappingRange = 0x4114;
constexpr int kFeatureNotSaveable = 0x410D;
constexpr int kFeatureNotChangeable = 0x410E;
constexpr int kFeatureNotNamespaceSpecific = 0x410F;
constexpr int kSelfTestInProgress = 0x011D;
}  // namespace NvmeStatus

// One ioctl as it reached a node.
struct NvmeCommandRecord {
    std::size_t index = 0;          // 0-based among all ioctls to the controller and its namespaces
    unsigned long request = 0;      // the ioctl request number
    std::uint32_t node = 0;         // 0: controller node; else the namespace node's nsid
    // pass-through fields (admin and I/O command ioctls)
    std::uint8_t opcode = 0;
    std::uint8_t flags = 0;
    std::uint32_t nsid = 0;
    std::array<std::uint32_t, 16> cdw{};  // cdw[2], cdw[3], cdw[10] .. cdw[15] as sent
    std::uint64_t metadata = 0;
    std::uint32_t metadataLength = 0;
    std::uint32_t dataLength = 0;
    bool hasBuffer = false;         // addr was not 0
    std::uint32_t timeoutMs = 0;    // timeout_ms as sent (0: the driver's default)
    Bytes dataOut;                  // what the host sent for host-to-controller commands
    // NVME_IOCTL_SUBMIT_IO fields
    std::uint16_t blocks = 0;       // nblocks (0-based)
    std::uint64_t startLba = 0;
    std::uint16_t control = 0;
};

struct NvmeFault {
    std::function<bool(const NvmeCommandRecord&)> matches;  // empty: any command
    int count = 1;                          // negative: every matching command from now on
    std::optional<int> status;              // complete with this NVMe status (positive)
    std::optional<std::uint32_t> result;    // completion dword 0 instead of the computed one
    int ioctlErrno = 0;                     // -1 with this errno; nothing runs
    bool timeout = false;                   // the driver cancels the command: -1 with EINTR
    unsigned shortTransferBy = 0;           // that many fewer data bytes reach the host
};

std::function<bool(const NvmeCommandRecord&)> OnNvmeOpcode(std::uint8_t opcode);   // admin or I/O
std::function<bool(const NvmeCommandRecord&)> OnNvmeLogPage(std::uint8_t logId);   // Get Log Page of a LID
std::function<bool(const NvmeCommandRecord&)> OnNvmeCommandIndex(std::size_t index);

class SimulatedNvmeController : public SimulatedNode {
public:
    // One 1 TB namespace (nsid 1) with LBA formats 512 and 4096 bytes, firmware slots 1-3,
    // Format NVM, firmware download/commit and Device Self-test supported.
    SimulatedNvmeController();
    ~SimulatedNvmeController() override;

    int Ioctl(unsigned long request, void* argument, int* error) override;
    // The block node of a namespace (created on first use; owned by the controller).
    SimulatedNode& NamespaceNode(std::uint32_t nsid);

    // ===== Identify
    Bytes identifyController = Bytes(4096, 0);
    void SetModel(const std::string& text);           // MN, bytes 24-63
    void SetSerial(const std::string& text);          // SN, bytes 4-23
    void SetFirmware(const std::string& text);        // FR, bytes 64-71 (and slot 1 of log 03h)
    void SetNamespaceCount(std::uint32_t count);      // NN, bytes 516-519
    // FNA, byte 524: bit 0 a format applies to every namespace, bit 1 so does a secure
    // erase, bit 2 cryptographic erase supported (preset: 04h).
    void SetFormatAttributes(std::uint8_t fna) { identifyController[524] = fna; }
    std::map<std::uint32_t, Bytes> namespaces;        // active namespaces: nsid -> Identify Namespace
    // Adds (or replaces) an active namespace of `blocks` logical blocks, 512-byte and 4096-byte
    // formats, format 0 in use; raises NN when needed.
    void AddNamespace(std::uint32_t nsid, std::uint64_t blocks);
    void SetNamespaceSize(std::uint32_t nsid, std::uint64_t size, std::uint64_t capacity, std::uint64_t used);
    struct LbaFormat {
        std::uint16_t metadataSize = 0;
        std::uint8_t dataSizeShift = 9;   // LBADS: 9 for 512 bytes, 12 for 4096
        std::uint8_t relativePerformance = 0;
    };
    void SetLbaFormats(std::uint32_t nsid, const std::vector<LbaFormat>& formats, std::uint8_t inUse);

    // ===== Get Log Page: pages by log id (01h error log, 02h health, 03h firmware slots are
    // preset; 06h, the self-test log, is built). Bytes beyond a page read as zero.
    std::map<std::uint8_t, Bytes> logPages;
    // What each namespace was written since the simulation started (NVM Write commands
    // and their 512-byte units); the health page's own counters stand for what came before.
    struct NamespaceWrites {
        std::uint64_t units = 0;
        std::uint64_t commands = 0;
    };
    std::map<std::uint32_t, NamespaceWrites> namespaceWrites;

    // ===== Get/Set Features
    struct Feature {
        std::uint32_t current = 0;
        std::uint32_t defaultValue = 0;
        std::uint32_t saved = 0;
        bool saveable = false;
        bool changeable = true;
        Bytes data;                   // data structure moved with the feature (empty: none)
        bool namespaceSpecific = false;                     // a namespace feature
        std::map<std::uint32_t, std::uint32_t> namespaceCurrent{};  // nsid -> its own current value
    };
    std::map<std::uint8_t, Feature> features;
    struct FeatureChange {
        std::uint8_t id = 0;
        std::uint32_t nsid = 0;
        std::uint32_t value = 0;      // cdw11
        bool save = false;
        Bytes data;
    };
    std::vector<FeatureChange> featureChanges;

    // ===== Format NVM
    struct FormatRequest {
        std::uint32_t nsid = 0;
        std::uint8_t lbaFormat = 0;
        bool metadataSettings = false;
        std::uint8_t protectionInformation = 0;
        bool protectionFirst = false;
        std::uint8_t secureErase = 0;
        std::uint32_t timeoutMs = 0;
    };
    std::vector<FormatRequest> formats;

    // ===== firmware
    struct FirmwareChunk {
        std::uint32_t offsetBytes = 0;
        Bytes data;
    };
    // Pieces may come in any order; one that overlaps a piece already downloaded since the
    // last commit is refused with Overlapping Range (4114h).
    std::vector<FirmwareChunk> firmwareChunks;   // downloaded since the last commit
    std::vector<FirmwareChunk> allFirmwareChunks;
    struct FirmwareCommit {
        std::uint8_t slot = 0;
        std::uint8_t action = 0;
        bool bootPartition = false;
    };
    std::vector<FirmwareCommit> firmwareCommits;
    int firmwareCommitStatus = 0;                 // status a successful commit ends with, e.g. 010Bh
    std::string newFirmwareRevision = "SIM10002"; // revision a committed image carries
    // The image the pieces since the last commit make up (gaps read as zero).
    Bytes DownloadedImage() const;
    // A commit that activates at the next reset (action 1 or 2) leaves its slot here; a
    // controller reset (NVME_IOCTL_RESET) then makes that slot's revision the running one.
    std::optional<std::uint8_t> pendingActivation;
    int resets = 0;                               // NVME_IOCTL_RESET and SUBSYS_RESET
    int rescans = 0;                              // NVME_IOCTL_RESCAN

    // ===== Device Self-test
    int selfTestPolls = 0;                // Get Log Page 06h polls a test stays in progress for
    std::uint8_t selfTestResult = 0;      // result a test ends with (0 no error, 7 failed segment ...)
    std::uint64_t powerOnHours = 1000;
    struct SelfTestEntry {
        std::uint8_t code = 0;            // 1 short, 2 extended, Eh vendor
        std::uint8_t result = 0;
        std::uint32_t nsid = 0;
        std::uint64_t hours = 0;
    };
    std::vector<SelfTestEntry> selfTestLog;  // oldest first (the page lists the newest first)
    Bytes SelfTestLogPage() const;

    // ===== what the host asked
    std::vector<NvmeCommandRecord> commands;
    const NvmeCommandRecord& LastCommand() const { return commands.back(); }
    void AddFault(NvmeFault fault) { faults_.push_back(std::move(fault)); }
    void ClearFaults() { faults_.clear(); }
    // After this many ioctls the controller answers no more: each later one times out
    // (-1 with EINTR), or fails with the errno given.
    void StopAnsweringAfter(std::size_t requests, int errnoValue = 0);

private:
    class NamespaceNodeImpl;
    struct Completion {
        int status = 0;
        std::uint32_t result = 0;
        Bytes dataIn;
    };

    int PassThrough(unsigned long request, void* argument, std::uint32_t node, bool admin, int* error);
    int SubmitIo(void* argument, std::uint32_t node, int* error);
    int Begin(NvmeCommandRecord& record, const NvmeFault*& fault, int* error);
    void Admin(const NvmeCommandRecord& command, Completion& completion);
    void Io(const NvmeCommandRecord& command, Completion& completion);
    void GetLogPage(const NvmeCommandRecord& command, Completion& completion);
    void FinishSelfTest(std::uint8_t result);
    static bool ScopedByNamespace(std::uint8_t id, const Feature& feature);
    void CountWrite(std::uint32_t nsid, std::uint64_t bytes);
    // The Writes counted so far into a SMART / Health page read with namespace id `nsid`.
    void AddWrites(Bytes& page, std::uint32_t nsid) const;
    std::uint32_t LbaSize(std::uint32_t nsid) const;

    std::map<std::uint32_t, std::unique_ptr<NamespaceNodeImpl>> namespaceNodes_;
    std::vector<NvmeFault> faults_;
    std::optional<std::size_t> answerLimit_;
    int silentErrno_ = 0;
    std::uint8_t runningSelfTest_ = 0;
    std::uint32_t runningSelfTestNsid_ = 0;
    int selfTestPollsLeft_ = 0;
};

}  // namespace TestSupport
