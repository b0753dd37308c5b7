#include "support/SimulatedNvmeController.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

namespace TestSupport {

namespace {

constexpr std::size_t kIdentifySize = 4096;
// Feature ids from here on are the maker's, with the scopes the maker gives them.
constexpr std::uint8_t kFirstVendorFeature = 0xC0;

// Data direction of an NVMe opcode (bits 1:0): 01b host to controller, 10b controller to host.
bool HostToController(std::uint8_t opcode) { return (opcode & 0x01) != 0; }
bool ControllerToHost(std::uint8_t opcode) { return (opcode & 0x02) != 0; }

}  // namespace

std::function<bool(const NvmeCommandRecord&)> OnNvmeOpcode(std::uint8_t opcode)
{
    return [opcode](const NvmeCommandRecord& command) {
        bool carriesCommand = command.request == NVME_IOCTL_ADMIN_CMD || command.request == NVME_IOCTL_ADMIN64_CMD ||
                              command.request == NVME_IOCTL_IO_CMD || command.request == NVME_IOCTL_IO64_CMD ||
                              command.request == NVME_IOCTL_SUBMIT_IO;
        return carriesCommand && command.opcode == opcode;
    };
}

std::function<bool(const NvmeCommandRecord&)> OnNvmeLogPage(std::uint8_t logId)
{
    return [logId](const NvmeCommandRecord& command) {
        return command.request == NVME_IOCTL_ADMIN_CMD && command.opcode == 0x02 && (command.cdw[10] & 0xFF) == logId;
    };
}

std::function<bool(const NvmeCommandRecord&)> OnNvmeCommandIndex(std::size_t index)
{
    return [index](const NvmeCommandRecord& command) { return command.index == index; };
}

class SimulatedNvmeController::NamespaceNodeImpl : public SimulatedNode {
public:
    NamespaceNodeImpl(SimulatedNvmeController& controller, std::uint32_t nsid) : controller_(controller), nsid_(nsid) {}

    int Ioctl(unsigned long request, void* argument, int* error) override
    {
        switch (request) {
        case NVME_IOCTL_ID: {
            NvmeCommandRecord record;
            record.request = request;
            record.node = nsid_;
            const NvmeFault* fault = nullptr;
            int early = controller_.Begin(record, fault, error);
            if (early != 0) return early;
            return static_cast<int>(nsid_);
        }
        case NVME_IOCTL_ADMIN_CMD:
        case NVME_IOCTL_ADMIN64_CMD:
            return controller_.PassThrough(request, argument, nsid_, true, error);
        case NVME_IOCTL_IO_CMD:
        case NVME_IOCTL_IO64_CMD:
            return controller_.PassThrough(request, argument, nsid_, false, error);
        case NVME_IOCTL_SUBMIT_IO:
            return controller_.SubmitIo(argument, nsid_, error);
        default:
            *error = ENOTTY;
            return -1;
        }
    }

private:
    SimulatedNvmeController& controller_;
    std::uint32_t nsid_;
};

SimulatedNvmeController::SimulatedNvmeController()
{
    Bytes& id = identifyController;
    PutLe(id, 0, 2, 0x1E0F);     // VID
    PutLe(id, 2, 2, 0x1E0F);     // SSVID
    SetSerial("SIMNVME0000000001");
    SetModel("SIMULATED NVME SSD 1TB");
    SetFirmware("SIM10001");
    id[72] = 6;                  // RAB
    id[73] = 0x11;               // IEEE OUI
    id[74] = 0x22;
    id[75] = 0x33;
    id[77] = 5;                  // MDTS
    PutLe(id, 78, 2, 1);         // CNTLID
    PutLe(id, 80, 4, 0x00010400);  // VER 1.4
    PutLe(id, 256, 2, 0x0016);   // OACS: Format NVM, firmware download/commit, Device Self-test
    id[258] = 3;                 // ACL
    id[259] = 3;                 // AERL
    id[260] = 0x16;              // FRMW: 3 slots, activation without reset
    id[261] = 0x06;              // LPA: commands supported log, extended data for Get Log Page
    id[262] = 63;                // ELPE
    id[264] = 1;                 // AVSCC
    PutLe(id, 266, 2, 343);      // WCTEMP
    PutLe(id, 268, 2, 354);      // CCTEMP
    id[512] = 0x66;              // SQES
    id[513] = 0x44;              // CQES
    PutLe(id, 520, 2, 0x0014);   // ONCS: Dataset Management, Save/Select
    id[524] = 0x04;              // FNA: cryptographic erase supported
    id[525] = 0x01;              // VWC
    PutPaddedText(id, 768, 32, "nqn.2014-08.org.example:sim");
    AddNamespace(1, 1953525168ull);

    Bytes health(512, 0);
    PutLe(health, 1, 2, 308);    // composite temperature, Kelvin
    health[3] = 100;             // available spare
    health[4] = 10;              // threshold
    health[5] = 3;               // percentage used
    PutLe(health, 32, 8, 123456);   // data units read
    PutLe(health, 48, 8, 234567);   // data units written
    PutLe(health, 64, 8, 3456789);  // host read commands
    PutLe(health, 80, 8, 4567890);  // host write commands
    PutLe(health, 96, 8, 120);      // controller busy time
    PutLe(health, 112, 8, 50);      // power cycles
    PutLe(health, 128, 8, powerOnHours);
    PutLe(health, 144, 8, 5);       // unsafe shutdowns
    logPages[0x02] = health;
    logPages[0x01] = Bytes(64 * 64, 0);
    Bytes slots(512, 0);
    slots[0] = 0x01;
    PutPaddedText(slots, 8, 8, "SIM10001");
    logPages[0x03] = slots;

    features[0x01] = {};                                   // Arbitration
    features[0x02] = {};                                   // Power Management
    features[0x04] = {343, 343, 343, false, true, {}};     // Temperature Threshold
    features[0x05] = {};                                   // Error Recovery, per namespace
    features[0x05].namespaceSpecific = true;
    features[0x06] = {1, 1, 1, false, true, {}};           // Volatile Write Cache
    features[0x07] = {0x003F003F, 0x003F003F, 0x003F003F, false, true, {}};  // Number of Queues
    features[0x08] = {};                                   // Interrupt Coalescing
    features[0x09] = {0x00010000, 0x00010000, 0x00010000, false, true, {}};  // Interrupt Vector Configuration
    features[0x0A] = {};                                   // Write Atomicity
    features[0x0B] = {};                                   // Asynchronous Event Configuration
    features[0x0C] = {0, 0, 0, false, true, Bytes(256, 0)};  // Autonomous Power State Transition
    features[0x0E] = {0, 0, 0, false, true, Bytes(8, 0)};    // Timestamp
}

SimulatedNvmeController::~SimulatedNvmeController() = default;

void SimulatedNvmeController::SetModel(const std::string& text) { PutPaddedText(identifyController, 24, 40, text); }
void SimulatedNvmeController::SetSerial(const std::string& text) { PutPaddedText(identifyController, 4, 20, text); }

void SimulatedNvmeController::SetFirmware(const std::string& text)
{
    PutPaddedText(identifyController, 64, 8, text);
    auto slots = logPages.find(0x03);
    if (slots != logPages.end()) PutPaddedText(slots->second, 8, 8, text);
}

void SimulatedNvmeController::SetNamespaceCount(std::uint32_t count) { PutLe(identifyController, 516, 4, count); }

void SimulatedNvmeController::AddNamespace(std::uint32_t nsid, std::uint64_t blocks)
{
    Bytes& ns = namespaces[nsid];
    ns.assign(kIdentifySize, 0);
    SetNamespaceSize(nsid, blocks, blocks, blocks);
    SetLbaFormats(nsid, {{0, 9, 2}, {0, 12, 0}}, 0);
    if (GetLe(identifyController, 516, 4) < nsid) SetNamespaceCount(nsid);
}

void SimulatedNvmeController::SetNamespaceSize(std::uint32_t nsid, std::uint64_t size, std::uint64_t capacity,
                                               std::uint64_t used)
{
    Bytes& ns = namespaces[nsid];
    ns.resize(kIdentifySize, 0);
    PutLe(ns, 0, 8, size);
    PutLe(ns, 8, 8, capacity);
    PutLe(ns, 16, 8, used);
}

void SimulatedNvmeController::SetLbaFormats(std::uint32_t nsid, const std::vector<LbaFormat>& formats,
                                            std::uint8_t inUse)
{
    Bytes& ns = namespaces[nsid];
    ns.resize(kIdentifySize, 0);
    ns[25] = static_cast<std::uint8_t>(formats.empty() ? 0 : formats.size() - 1);
    ns[26] = static_cast<std::uint8_t>((inUse & 0x0F) | ((inUse & 0x30) << 1));
    for (std::size_t i = 0; i < 64; ++i) PutLe(ns, 128 + 4 * i, 4, 0);
    for (std::size_t i = 0; i < formats.size() && i < 64; ++i) {
        std::uint32_t value = formats[i].metadataSize | (static_cast<std::uint32_t>(formats[i].dataSizeShift) << 16) |
                              (static_cast<std::uint32_t>(formats[i].relativePerformance & 0x03) << 24);
        PutLe(ns, 128 + 4 * i, 4, value);
    }
}

std::uint32_t SimulatedNvmeController::LbaSize(std::uint32_t nsid) const
{
    auto found = namespaces.find(nsid);
    if (found == namespaces.end()) return 512;
    const Bytes& ns = found->second;
    unsigned index = (ns[26] & 0x0F) | ((ns[26] >> 1) & 0x30);
    unsigned shift = static_cast<unsigned>(GetLe(ns, 128 + 4 * index + 2, 1));
    return shift >= 9 && shift < 32 ? (1u << shift) : 512u;
}

SimulatedNode& SimulatedNvmeController::NamespaceNode(std::uint32_t nsid)
{
    auto& node = namespaceNodes_[nsid];
    if (!node) node = std::make_unique<NamespaceNodeImpl>(*this, nsid);
    return *node;
}

void SimulatedNvmeController::StopAnsweringAfter(std::size_t requests, int errnoValue)
{
    answerLimit_ = requests;
    silentErrno_ = errnoValue;
}

// Records the ioctl and applies transport faults. Non-zero: what the ioctl returns at once.
int SimulatedNvmeController::Begin(NvmeCommandRecord& record, const NvmeFault*& fault, int* error)
{
    record.index = commands.size();
    commands.push_back(record);
    fault = nullptr;
    for (auto& candidate : faults_) {
        if (candidate.count == 0) continue;
        if (candidate.matches && !candidate.matches(record)) continue;
        if (candidate.count > 0) --candidate.count;
        fault = &candidate;
        break;
    }
    if (answerLimit_ && record.index >= *answerLimit_) {
        *error = silentErrno_ != 0 ? silentErrno_ : EINTR;
        return -1;
    }
    if (fault != nullptr && fault->ioctlErrno != 0) {
        *error = fault->ioctlErrno;
        return -1;
    }
    if (fault != nullptr && fault->timeout) {
        *error = EINTR;
        return -1;
    }
    return 0;
}

int SimulatedNvmeController::Ioctl(unsigned long request, void* argument, int* error)
{
    switch (request) {
    case NVME_IOCTL_ADMIN_CMD:
    case NVME_IOCTL_ADMIN64_CMD:
        return PassThrough(request, argument, 0, true, error);
    case NVME_IOCTL_IO_CMD:
    case NVME_IOCTL_IO64_CMD:
        if (namespaces.size() != 1) {
            *error = EINVAL;
            return -1;
        }
        return PassThrough(request, argument, 0, false, error);
    case NVME_IOCTL_RESET:
    case NVME_IOCTL_SUBSYS_RESET:
    case NVME_IOCTL_RESCAN: {
        NvmeCommandRecord record;
        record.request = request;
        const NvmeFault* fault = nullptr;
        const int early = Begin(record, fault, error);
        if (early != 0) return early;
        if (request == NVME_IOCTL_RESCAN) {
            ++rescans;
            return 0;
        }
        ++resets;
        if (pendingActivation) {
            Bytes& log = logPages[0x03];
            log.resize(512, 0);
            const std::uint8_t slot = *pendingActivation;
            log[0] = slot;
            std::string revision(log.begin() + 8 * slot, log.begin() + 8 * slot + 8);
            PutPaddedText(identifyController, 64, 8, revision);
            pendingActivation.reset();
        }
        return 0;
    }
    default:
        *error = ENOTTY;
        return -1;
    }
}

int SimulatedNvmeController::PassThrough(unsigned long request, void* argument, std::uint32_t node, bool admin,
                                         int* error)
{
    if (argument == nullptr) {
        *error = EFAULT;
        return -1;
    }
    bool wide = request == NVME_IOCTL_ADMIN64_CMD || request == NVME_IOCTL_IO64_CMD;
    // The 64-bit form shares the layout up to cdw15 and timeout_ms; only `result` widens.
    auto* command = static_cast<nvme_passthru_cmd*>(argument);
    NvmeCommandRecord record;
    record.request = request;
    record.node = node;
    record.opcode = command->opcode;
    record.flags = command->flags;
    record.nsid = command->nsid;
    record.cdw[2] = command->cdw2;
    record.cdw[3] = command->cdw3;
    record.cdw[10] = command->cdw10;
    record.cdw[11] = command->cdw11;
    record.cdw[12] = command->cdw12;
    record.cdw[13] = command->cdw13;
    record.cdw[14] = command->cdw14;
    record.cdw[15] = command->cdw15;
    record.metadata = command->metadata;
    record.metadataLength = command->metadata_len;
    record.dataLength = command->data_len;
    record.hasBuffer = command->addr != 0;
    record.timeoutMs = command->timeout_ms;
    bool buffer = command->addr != 0 && command->data_len != 0;
    if (buffer && HostToController(command->opcode)) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(command->addr));
        record.dataOut.assign(data, data + command->data_len);
    }

    const NvmeFault* fault = nullptr;
    int early = Begin(record, fault, error);
    if (early != 0) return early;
    if (record.flags != 0) {
        *error = EINVAL;
        return -1;
    }
    if (!admin && node != 0 && record.nsid != node) {
        *error = EINVAL;
        return -1;
    }

    Completion completion;
    if (fault != nullptr && fault->status) {
        completion.status = *fault->status;
    } else if (admin) {
        Admin(record, completion);
    } else {
        Io(record, completion);
    }
    if (fault != nullptr && fault->result) completion.result = *fault->result;

    if (buffer && ControllerToHost(command->opcode) && completion.status == 0) {
        std::size_t length = std::min<std::size_t>(completion.dataIn.size(), command->data_len);
        if (fault != nullptr) length -= std::min<std::size_t>(length, fault->shortTransferBy);
        if (length > 0) {
            std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(command->addr)), completion.dataIn.data(),
                        length);
        }
    }
    if (wide) {
        static_cast<nvme_passthru_cmd64*>(argument)->result = completion.result;
    } else {
        command->result = completion.result;
    }
    return completion.status;
}

int SimulatedNvmeController::SubmitIo(void* argument, std::uint32_t node, int* error)
{
    if (argument == nullptr) {
        *error = EFAULT;
        return -1;
    }
    auto* io = static_cast<nvme_user_io*>(argument);
    NvmeCommandRecord record;
    record.request = NVME_IOCTL_SUBMIT_IO;
    record.node = node;
    record.nsid = node;
    record.opcode = io->opcode;
    record.flags = io->flags;
    record.control = io->control;
    record.blocks = io->nblocks;
    record.startLba = io->slba;
    record.metadata = io->metadata;
    record.hasBuffer = io->addr != 0;
    std::uint64_t length = (static_cast<std::uint64_t>(io->nblocks) + 1) * LbaSize(node);
    record.dataLength = static_cast<std::uint32_t>(length);
    if (io->addr != 0 && io->opcode == 0x01) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(io->addr));
        record.dataOut.assign(data, data + length);
    }
    const NvmeFault* fault = nullptr;
    int early = Begin(record, fault, error);
    if (early != 0) return early;
    if (io->flags != 0 || (io->opcode != 0x01 && io->opcode != 0x02 && io->opcode != 0x05)) {
        *error = EINVAL;
        return -1;
    }
    if (fault != nullptr && fault->status) return *fault->status;
    std::uint64_t size = GetLe(namespaces[node], 0, 8);
    if (io->slba + io->nblocks + 1 > size) return NvmeStatus::kLbaOutOfRange;
    if (io->opcode == 0x02 && io->addr != 0) {
        std::size_t moved = static_cast<std::size_t>(length);
        if (fault != nullptr) moved -= std::min<std::size_t>(moved, fault->shortTransferBy);
        std::memset(reinterpret_cast<void*>(static_cast<std::uintptr_t>(io->addr)), 0, moved);
    }
    if (io->opcode == 0x01) CountWrite(node, length);
    return 0;
}

void SimulatedNvmeController::Io(const NvmeCommandRecord& command, Completion& completion)
{
    std::uint32_t nsid = command.nsid;
    if (namespaces.count(nsid) == 0) {
        completion.status = NvmeStatus::kInvalidNamespace;
        return;
    }
    switch (command.opcode) {
    case 0x00:  // Flush
        return;
    case 0x01:    // Write
    case 0x02: {  // Read
        std::uint64_t lba = command.cdw[10] | (static_cast<std::uint64_t>(command.cdw[11]) << 32);
        std::uint64_t blocks = (command.cdw[12] & 0xFFFF) + 1ull;
        std::uint64_t bytes = blocks * LbaSize(nsid);
        if (lba + blocks > GetLe(namespaces[nsid], 0, 8)) {
            completion.status = NvmeStatus::kLbaOutOfRange;
            return;
        }
        if (!command.hasBuffer || command.dataLength < bytes) {
            completion.status = NvmeStatus::kDataTransferError;
            return;
        }
        if (command.opcode == 0x02) completion.dataIn.assign(static_cast<std::size_t>(bytes), 0);
        if (command.opcode == 0x01) CountWrite(nsid, bytes);
        return;
    }
    default:
        completion.status = NvmeStatus::kInvalidOpcode;
        return;
    }
}

void SimulatedNvmeController::Admin(const NvmeCommandRecord& command, Completion& completion)
{
    auto needs = [&](std::size_t bytes) {
        if (command.hasBuffer && command.dataLength >= bytes) return true;
        completion.status = NvmeStatus::kDataTransferError;
        return false;
    };
    std::uint16_t oacs = static_cast<std::uint16_t>(GetLe(identifyController, 256, 2));
    std::uint32_t cdw10 = command.cdw[10];
    std::uint32_t nn = static_cast<std::uint32_t>(GetLe(identifyController, 516, 4));

    switch (command.opcode) {
    case 0x06: {  // Identify
        std::uint8_t cns = cdw10 & 0xFF;
        Bytes data(kIdentifySize, 0);
        switch (cns) {
        case 0x00:
            if (command.nsid == 0xFFFFFFFF) {
                if (!namespaces.empty()) {
                    data = namespaces.begin()->second;
                    PutLe(data, 0, 24, 0);  // common capabilities only: no sizes
                }
            } else if (command.nsid == 0 || command.nsid > nn) {
                completion.status = NvmeStatus::kInvalidNamespace;
                return;
            } else if (namespaces.count(command.nsid) != 0) {
                data = namespaces[command.nsid];
            }
            break;
        case 0x01:
            data = identifyController;
            break;
        case 0x02: {
            if (command.nsid >= 0xFFFFFFFE) {
                completion.status = NvmeStatus::kInvalidNamespace;
                return;
            }
            std::size_t at = 0;
            for (const auto& entry : namespaces) {
                if (entry.first > command.nsid && at < kIdentifySize) {
                    PutLe(data, at, 4, entry.first);
                    at += 4;
                }
            }
            break;
        }
        case 0x03:
            if (namespaces.count(command.nsid) == 0) {
                completion.status = NvmeStatus::kInvalidNamespace;
                return;
            }
            break;
        default:
            completion.status = NvmeStatus::kInvalidField;
            return;
        }
        data.resize(kIdentifySize, 0);
        if (!needs(kIdentifySize)) return;
        completion.dataIn = data;
        return;
    }
    case 0x02:
        GetLogPage(command, completion);
        return;
    case 0x0A: {  // Get Features
        std::uint8_t id = cdw10 & 0xFF;
        std::uint8_t select = (cdw10 >> 8) & 0x07;
        auto found = features.find(id);
        bool saveSelect = (GetLe(identifyController, 520, 2) & 0x0010) != 0;
        if (found == features.end() || select > 3 || (select != 0 && !saveSelect)) {
            completion.status = NvmeStatus::kInvalidField;
            return;
        }
        const Feature& feature = found->second;
        std::uint32_t current = feature.current;
        if (ScopedByNamespace(id, feature)) {
            if (command.nsid == 0 || command.nsid == 0xFFFFFFFF || namespaces.count(command.nsid) == 0) {
                completion.status = NvmeStatus::kInvalidNamespace;
                return;
            }
            auto own = feature.namespaceCurrent.find(command.nsid);
            if (own != feature.namespaceCurrent.end()) current = own->second;
        }
        switch (select) {
        case 0: completion.result = current; break;
        case 1: completion.result = feature.defaultValue; break;
        case 2: completion.result = feature.saveable ? feature.saved : feature.defaultValue; break;
        default:
            completion.result = (feature.saveable ? 0x1u : 0u) | (feature.changeable ? 0x4u : 0u);
            return;
        }
        if (id == 0x09) {
            // The settings of the vector that dword 11 names: the vector number comes back
            // with them (one setting, Coalescing Disable, is kept for every vector).
            completion.result = (command.cdw[11] & 0xFFFFu) | (completion.result & 0x10000u);
        }
        if (!feature.data.empty()) {
            if (!needs(feature.data.size())) return;
            completion.dataIn = feature.data;
        }
        return;
    }
    case 0x09: {  // Set Features
        std::uint8_t id = cdw10 & 0xFF;
        bool save = (cdw10 & 0x80000000u) != 0;
        auto found = features.find(id);
        if (found == features.end()) {
            completion.status = NvmeStatus::kInvalidField;
            return;
        }
        Feature& feature = found->second;
        const bool everyNamespace = command.nsid == 0xFFFFFFFF;
        if (ScopedByNamespace(id, feature)) {
            if (command.nsid == 0 || (!everyNamespace && namespaces.count(command.nsid) == 0)) {
                completion.status = NvmeStatus::kInvalidNamespace;
                return;
            }
        } else if (id < kFirstVendorFeature && command.nsid != 0 && !everyNamespace) {
            completion.status = NvmeStatus::kFeatureNotNamespaceSpecific;
            return;
        }
        if (!feature.changeable) {
            completion.status = NvmeStatus::kFeatureNotChangeable;
            return;
        }
        if (save && !feature.saveable) {
            completion.status = NvmeStatus::kFeatureNotSaveable;
            return;
        }
        Bytes data;
        if (!feature.data.empty()) {
            if (command.dataOut.size() < feature.data.size()) {
                completion.status = NvmeStatus::kDataTransferError;
                return;
            }
            data.assign(command.dataOut.begin(), command.dataOut.begin() + feature.data.size());
            feature.data = data;
        }
        if (ScopedByNamespace(id, feature) && !everyNamespace) {
            feature.namespaceCurrent[command.nsid] = command.cdw[11];
        } else {
            feature.current = command.cdw[11];
            feature.namespaceCurrent.clear();
        }
        if (save) feature.saved = command.cdw[11];
        featureChanges.push_back({id, command.nsid, command.cdw[11], save, data});
        return;
    }
    case 0x80: {  // Format NVM
        if (!(oacs & 0x0002)) {
            completion.status = NvmeStatus::kInvalidOpcode;
            return;
        }
        FormatRequest request;
        request.nsid = command.nsid;
        request.lbaFormat = static_cast<std::uint8_t>((cdw10 & 0x0F) | (((cdw10 >> 12) & 0x03) << 4));
        request.metadataSettings = (cdw10 & 0x10) != 0;
        request.protectionInformation = (cdw10 >> 5) & 0x07;
        request.protectionFirst = (cdw10 & 0x100) != 0;
        request.secureErase = (cdw10 >> 9) & 0x07;
        request.timeoutMs = command.timeoutMs;
        std::vector<std::uint32_t> targets;
        if (command.nsid == 0xFFFFFFFF) {
            for (const auto& entry : namespaces) targets.push_back(entry.first);
        } else if (namespaces.count(command.nsid) != 0) {
            targets.push_back(command.nsid);
        } else {
            completion.status = NvmeStatus::kInvalidNamespace;
            return;
        }
        if (request.secureErase > 2 || (request.secureErase == 2 && !(identifyController[524] & 0x04))) {
            completion.status = NvmeStatus::kInvalidField;
            return;
        }
        // What the namespace reports decides what it takes: the format must exist; protection
        // information needs at least 8 bytes of metadata, its type among DPC bits 2:0 and its
        // place (DPC bit 3 first bytes, bit 4 last bytes); metadata goes where MC allows.
        for (auto nsid : targets) {
            const Bytes& ns = namespaces[nsid];
            if (request.lbaFormat > ns[25]) {
                completion.status = NvmeStatus::kInvalidFormat;
                return;
            }
            const std::uint32_t format = static_cast<std::uint32_t>(GetLe(ns, 128 + 4u * request.lbaFormat, 4));
            const std::uint16_t metadataSize = static_cast<std::uint16_t>(format & 0xFFFF);
            const std::uint8_t mc = ns[27];
            const std::uint8_t dpc = ns[28];
            if (request.protectionInformation > 3 ||
                (request.protectionInformation != 0 &&
                 (metadataSize < 8 || !(dpc & (1u << (request.protectionInformation - 1))) ||
                  !(dpc & (request.protectionFirst ? 0x08 : 0x10))))) {
                completion.status = NvmeStatus::kInvalidFormat;
                return;
            }
            if (metadataSize != 0 && !(mc & (request.metadataSettings ? 0x01 : 0x02))) {
                completion.status = NvmeStatus::kInvalidFormat;
                return;
            }
        }
        for (auto nsid : targets) {
            const std::uint32_t oldSize = LbaSize(nsid);
            Bytes& ns = namespaces[nsid];
            ns[26] = static_cast<std::uint8_t>((ns[26] & 0x80) | (request.lbaFormat & 0x0F) |
                                               ((request.lbaFormat & 0x30) << 1) | (request.metadataSettings ? 0x10 : 0));
            ns[29] = static_cast<std::uint8_t>(request.protectionInformation | (request.protectionFirst ? 0x08 : 0));
            // The namespace keeps its bytes; its block count follows the new block size.
            const std::uint32_t newSize = LbaSize(nsid);
            const std::uint64_t bytes = GetLe(ns, 0, 8) * oldSize;
            PutLe(ns, 0, 8, bytes / newSize);
            PutLe(ns, 8, 8, bytes / newSize);
            PutLe(ns, 16, 8, 0);
        }
        formats.push_back(request);
        return;
    }
    case 0x11: {  // Firmware Image Download
        if (!(oacs & 0x0004)) {
            completion.status = NvmeStatus::kInvalidOpcode;
            return;
        }
        std::uint64_t bytes = (static_cast<std::uint64_t>(cdw10) + 1) * 4;
        std::uint64_t offset = static_cast<std::uint64_t>(command.cdw[11]) * 4;
        if (!command.hasBuffer || command.dataOut.size() < bytes) {
            completion.status = NvmeStatus::kDataTransferError;
            return;
        }
        std::uint8_t granularity = identifyController[319];
        if (granularity != 0 && granularity != 0xFF) {
            std::uint64_t unit = 4096ull * granularity;
            if (offset % unit != 0 || bytes % unit != 0) {
                completion.status = NvmeStatus::kInvalidField;
                return;
            }
        }
        for (const FirmwareChunk& earlier : firmwareChunks) {
            if (offset < earlier.offsetBytes + earlier.data.size() && earlier.offsetBytes < offset + bytes) {
                completion.status = NvmeStatus::kOverlappingRange;
                return;
            }
        }
        FirmwareChunk chunk;
        chunk.offsetBytes = static_cast<std::uint32_t>(offset);
        chunk.data.assign(command.dataOut.begin(), command.dataOut.begin() + static_cast<std::ptrdiff_t>(bytes));
        firmwareChunks.push_back(chunk);
        allFirmwareChunks.push_back(chunk);
        return;
    }
    case 0x10: {  // Firmware Commit
        if (!(oacs & 0x0004)) {
            completion.status = NvmeStatus::kInvalidOpcode;
            return;
        }
        FirmwareCommit commit;
        commit.slot = cdw10 & 0x07;
        commit.action = (cdw10 >> 3) & 0x07;
        commit.bootPartition = (cdw10 & 0x80000000u) != 0;
        std::uint8_t frmw = identifyController[260];
        std::uint8_t slots = (frmw >> 1) & 0x07;
        bool slot1ReadOnly = (frmw & 0x01) != 0;
        bool replaces = commit.action == 0 || commit.action == 1 || commit.action == 3;
        if (commit.action > 3) {
            completion.status = NvmeStatus::kInvalidField;
            return;
        }
        if (commit.slot > slots || (replaces && commit.slot == 1 && slot1ReadOnly)) {
            completion.status = NvmeStatus::kInvalidFirmwareSlot;
            return;
        }
        if (replaces && firmwareChunks.empty()) {
            completion.status = NvmeStatus::kInvalidFirmwareImage;
            return;
        }
        firmwareCommits.push_back(commit);
        std::uint8_t slot = commit.slot == 0 ? static_cast<std::uint8_t>(slot1ReadOnly ? 2 : 1) : commit.slot;
        Bytes& log = logPages[0x03];
        log.resize(512, 0);
        if (replaces) {
            PutPaddedText(log, 8u * slot, 8, newFirmwareRevision);
            firmwareChunks.clear();
        }
        if (commit.action == 1 || commit.action == 2) {
            log[0] = static_cast<std::uint8_t>((log[0] & 0x0F) | (slot << 4));
            pendingActivation = slot;
        } else if (commit.action == 3) {
            log[0] = slot;
            std::string revision(log.begin() + 8 * slot, log.begin() + 8 * slot + 8);
            PutPaddedText(identifyController, 64, 8, revision);
        }
        completion.status = firmwareCommitStatus;
        return;
    }
    case 0x14: {  // Device Self-test
        if (!(oacs & 0x0010)) {
            completion.status = NvmeStatus::kInvalidOpcode;
            return;
        }
        std::uint8_t code = cdw10 & 0x0F;
        if (command.nsid != 0 && command.nsid != 0xFFFFFFFF && namespaces.count(command.nsid) == 0) {
            completion.status = NvmeStatus::kInvalidNamespace;
            return;
        }
        if (code == 0x0F) {
            if (runningSelfTest_ != 0) FinishSelfTest(0x1);
            return;
        }
        if (code != 0x1 && code != 0x2 && code != 0xE) {
            completion.status = NvmeStatus::kInvalidField;
            return;
        }
        if (runningSelfTest_ != 0) {
            completion.status = NvmeStatus::kSelfTestInProgress;
            return;
        }
        runningSelfTest_ = code;
        runningSelfTestNsid_ = command.nsid;
        selfTestPollsLeft_ = selfTestPolls;
        if (selfTestPolls <= 0) FinishSelfTest(selfTestResult);
        return;
    }
    default:
        completion.status = NvmeStatus::kInvalidOpcode;
        return;
    }
}

bool SimulatedNvmeController::ScopedByNamespace(std::uint8_t id, const Feature& feature)
{
    return id < kFirstVendorFeature && feature.namespaceSpecific;
}

void SimulatedNvmeController::CountWrite(std::uint32_t nsid, std::uint64_t bytes)
{
    NamespaceWrites& writes = namespaceWrites[nsid];
    writes.units += (bytes + 511) / 512;
    writes.commands += 1;
}

namespace {

// Adds to a 128-bit little-endian counter of a log page.
void AddTo128(Bytes& page, std::size_t offset, std::uint64_t value)
{
    const std::uint64_t low = GetLe(page, offset, 8);
    const std::uint64_t sum = low + value;
    PutLe(page, offset, 8, sum);
    if (sum < low) PutLe(page, offset + 8, 8, GetLe(page, offset + 8, 8) + 1);
}

}  // namespace

void SimulatedNvmeController::AddWrites(Bytes& page, std::uint32_t nsid) const
{
    page.resize(std::max<std::size_t>(page.size(), 512), 0);
    NamespaceWrites total;
    if (nsid == 0 || nsid == 0xFFFFFFFF) {
        for (const auto& entry : namespaceWrites) {
            total.units += entry.second.units;
            total.commands += entry.second.commands;
        }
    } else {
        // One namespace's figures alone: the page's own counters are the controller's.
        for (std::size_t offset : {48, 56, 80, 88}) PutLe(page, offset, 8, 0);
        auto found = namespaceWrites.find(nsid);
        if (found != namespaceWrites.end()) total = found->second;
    }
    // Data Units Written counts thousands of 512-byte units, rounded up.
    AddTo128(page, 48, (total.units + 999) / 1000);
    AddTo128(page, 80, total.commands);
}

void SimulatedNvmeController::FinishSelfTest(std::uint8_t result)
{
    selfTestLog.push_back({runningSelfTest_, result, runningSelfTestNsid_, powerOnHours});
    runningSelfTest_ = 0;
    runningSelfTestNsid_ = 0;
    selfTestPollsLeft_ = 0;
}

Bytes SimulatedNvmeController::DownloadedImage() const
{
    Bytes image;
    for (const FirmwareChunk& chunk : firmwareChunks) {
        if (image.size() < chunk.offsetBytes + chunk.data.size()) image.resize(chunk.offsetBytes + chunk.data.size(), 0);
        std::copy(chunk.data.begin(), chunk.data.end(), image.begin() + chunk.offsetBytes);
    }
    return image;
}

Bytes SimulatedNvmeController::SelfTestLogPage() const
{
    Bytes page(564, 0);
    page[0] = runningSelfTest_;
    if (runningSelfTest_ != 0) {
        int total = std::max(1, selfTestPolls);
        page[1] = static_cast<std::uint8_t>(100 - (100 * selfTestPollsLeft_) / (total + 1));
    }
    for (std::size_t i = 0; i < 20; ++i) {
        std::size_t at = 4 + 28 * i;
        if (i >= selfTestLog.size()) {
            page[at] = 0x0F;
            continue;
        }
        const SelfTestEntry& entry = selfTestLog[selfTestLog.size() - 1 - i];
        page[at] = static_cast<std::uint8_t>((entry.code << 4) | (entry.result & 0x0F));
        page[at + 2] = entry.nsid != 0 ? 0x01 : 0x00;
        PutLe(page, at + 4, 8, entry.hours);
        PutLe(page, at + 12, 4, entry.nsid);
    }
    return page;
}

void SimulatedNvmeController::GetLogPage(const NvmeCommandRecord& command, Completion& completion)
{
    std::uint32_t cdw10 = command.cdw[10];
    std::uint32_t cdw11 = command.cdw[11];
    std::uint8_t id = cdw10 & 0xFF;
    std::uint32_t numdl = cdw10 >> 16;
    std::uint32_t numdu = cdw11 & 0xFFFF;
    std::uint64_t dwords = ((static_cast<std::uint64_t>(numdu) << 16) | numdl) + 1;
    std::uint64_t offset = command.cdw[12] | (static_cast<std::uint64_t>(command.cdw[13]) << 32);
    bool extended = (identifyController[261] & 0x04) != 0;
    if ((!extended && (numdu != 0 || offset != 0)) || (offset & 0x03) != 0) {
        completion.status = NvmeStatus::kInvalidField;
        return;
    }
    if (command.nsid != 0 && command.nsid != 0xFFFFFFFF && namespaces.count(command.nsid) == 0) {
        completion.status = NvmeStatus::kInvalidNamespace;
        return;
    }
    Bytes page;
    if (id == 0x06 && (GetLe(identifyController, 256, 2) & 0x0010)) {
        if (runningSelfTest_ != 0) {
            if (selfTestPollsLeft_ > 0) {
                --selfTestPollsLeft_;
            } else {
                FinishSelfTest(selfTestResult);
            }
        }
        page = SelfTestLogPage();
    } else {
        auto found = logPages.find(id);
        if (found == logPages.end()) {
            completion.status = NvmeStatus::kInvalidLogPage;
            return;
        }
        page = found->second;
        if (id == 0x02) AddWrites(page, command.nsid);
    }
    if (offset > page.size()) {
        completion.status = NvmeStatus::kInvalidField;
        return;
    }
    std::uint64_t bytes = dwords * 4;
    if (!command.hasBuffer || command.dataLength < bytes) {
        completion.status = NvmeStatus::kDataTransferError;
        return;
    }
    completion.dataIn.assign(static_cast<std::size_t>(bytes), 0);
    std::size_t available = page.size() - static_cast<std::size_t>(offset);
    std::size_t copy = std::min<std::size_t>(available, static_cast<std::size_t>(bytes));
    std::copy(page.begin() + static_cast<std::ptrdiff_t>(offset),
              page.begin() + static_cast<std::ptrdiff_t>(offset + copy), completion.dataIn.begin());
}

}  // namespace TestSupport
