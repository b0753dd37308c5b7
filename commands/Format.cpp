#include "commands/Format.h"

#include "commands/CommandTimeout.h"
#include "commands/ExecuteStart.h"
#include "commands/SecureErase.h"
#include "common/Strings.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/BlockDeviceInfo.h"
#include "devicemanagement/transport/CommandSet_NVME.h"
#include "devicemanagement/transport/TransportTypes.h"
#include "frontend/CLIParser.h"

#include <iostream>
#include <vector>

namespace {

namespace P = DeviceManagement::Properties;

constexpr int32_t kReady = 1;
constexpr int32_t kUnreachable = 4;
constexpr int32_t kPartitioned = 13;
constexpr int32_t kNotTheMakers = 45;
constexpr int32_t kRaidVolume = 97;
constexpr int32_t kStorageSpace = 152;
constexpr int32_t kDeviceFault = 188;
constexpr int32_t kErrorString = 252;
constexpr int32_t kRaidMember = 255;

constexpr int32_t kFormatTimeoutSeconds = 7200;

// FORMAT NVM to namespace 0 is invalid, and to FFFFFFFFh reaches every namespace of the
// controller: neither is the one drive the user selected.
constexpr uint32_t kAllNamespaces = 0xFFFFFFFF;

constexpr uint32_t kIdentifyBytes = 4096;
constexpr uint32_t kIdentifyController = 1;
constexpr std::size_t kFormatAttributes = 524;     // FNA
constexpr uint8_t kFormatAppliesToAll = 0x01;
constexpr uint8_t kSecureEraseAppliesToAll = 0x02;
constexpr std::size_t kNamespaceLimit = 516;       // NN, 4 bytes

// Whether FORMAT NVM of the selected namespace may take the controller's other namespaces
// with it. Identify Controller's format attributes say so: bit 0 for every format, bit 1
// for one with a secure erase (SES 1 or 2). That matters only where there are others: the
// namespaces the kernel attached under the controller's node, or, where that node lists
// none (the controller reached another way), as many as the controller can hold (NN).
// Without the attributes nothing says the format stays on the selected namespace: then
// only a controller known to have one namespace is spared the line.
// An ATA drive's format is its own security erase.
bool FormatReachesOtherNamespaces(DeviceManagement::Drive& drive, uint8_t ses)
{
    using DeviceManagement::CommandSet;
    if (drive.GetCommandSet(CommandSet::KindAta) != nullptr) return false;
    auto* nvme = static_cast<DeviceManagement::CommandSet_NVME*>(drive.GetCommandSet(CommandSet::KindNvme));
    if (nvme == nullptr) return false;

    uint32_t namespaces = 0;
    const bool counted = DeviceManagement::CountControllerNamespaces(
        nvme->GetCommandPath().GetDevicePath(), namespaces);
    std::vector<uint8_t> data(kIdentifyBytes, 0);
    uint8_t completion[16] = {};
    if (nvme->Identify(kIdentifyController, 0, completion, data.data()) != 0 ||
        nvme->GetTransferredLength() < kIdentifyBytes) {
        return !counted || namespaces > 1;
    }
    const uint8_t attributes = data[kFormatAttributes];
    const bool erase = ses == 1 || ses == 2;
    if (!(attributes & kFormatAppliesToAll) && !(erase && (attributes & kSecureEraseAppliesToAll))) {
        return false;
    }
    if (!counted) {
        for (std::size_t i = 0; i < 4; ++i) {
            namespaces |= static_cast<uint32_t>(data[kNamespaceLimit + i]) << (8 * i);
        }
    }
    return namespaces > 1;
}

}  // namespace

// ---------------------------------------------------------------- senders

SendFormat::SendFormat(DeviceManagement::Device* device, const FormatValues& values,
                       bool confirmed, bool deferFrozenCheck, const FeatureCallbacks* callbacks)
    : Function(device, callbacks),
      values_(values),
      deferFrozenCheck_(deferFrozenCheck),
      confirmed_(confirmed)
{
}

SendFormat::~SendFormat() = default;

void SendFormat::Initialize()
{
    int32_t status = kReady;
    DeviceManagement::Drive* drive = GetDrive();
    if (!confirmed_ && (drive == nullptr || drive->CheckPartitions() == DeviceManagement::DM_PARTITIONS_PRESENT ||
                        drive->GetPartitionCount() != 0)) {
        status = kPartitioned;
    }
    SetStatus(status);
    Log("Send Format - Status = " + ToSignedDecimalString(status));
}

SendFormat_ATA::SendFormat_ATA(DeviceManagement::Device* device, uint8_t ses, bool confirmed,
                               bool deferFrozenCheck, const FeatureCallbacks* callbacks)
    : SendFormat(device, FormatValues{ses, 0, 0, 0, 0}, confirmed, deferFrozenCheck, callbacks)
{
    Log("Send Format ATA");
    SendFormat_ATA::Initialize();
}

SendFormat_ATA::~SendFormat_ATA() = default;

void SendFormat_ATA::Initialize()
{
    SecureErase check(GetDevice(), confirmed_, deferFrozenCheck_, GetCallbacks());
    SetStatus(check.GetStatus());
    Log("Send Format ATA - Initialize with status = " + ToSignedDecimalString(GetStatus()));
}

bool SendFormat_ATA::Execute()
{
    SecureErase erase(GetDevice(), confirmed_, deferFrozenCheck_, GetCallbacks());
    erase.SetEnhancedErase(enhancedErase_);
    bool result = false;
    if (erase.GetStatus() == kReady) {
        result = erase.Execute();
        SetStatus(erase.GetStatus());
        SetState(erase.GetState());
    } else {
        // The checks a confirmed erase still makes (security enabled, frozen ...) refused.
        SetStatus(erase.GetStatus());
        SetState(StateFailed);
    }
    return result;
}

SendFormat_NVMe::SendFormat_NVMe(DeviceManagement::Device* device, const FormatValues& values,
                                 bool confirmed, bool deferFrozenCheck,
                                 const FeatureCallbacks* callbacks)
    : SendFormat(device, values, confirmed, deferFrozenCheck, callbacks)
{
    Log("Send Format NVMe");
    SendFormat_NVMe::Initialize();
}

SendFormat_NVMe::~SendFormat_NVMe() = default;

void SendFormat_NVMe::Initialize()
{
    SendFormat::Initialize();
    Log("Send Format NVMe - Status = " + ToSignedDecimalString(GetStatus()));
}

bool SendFormat_NVMe::Execute()
{
    DeviceManagement::Drive* drive = GetDrive();
    if (!StartExecute(*this)) return false;
    if (drive == nullptr) {
        SetStatus(kUnreachable);
        SetState(StateFailed);
        return false;
    }
    DeviceManagement::CommandSet_NVME* nvme = GetNvmeCommandSet();
    if (nvme == nullptr || (!confirmed_ && drive->CheckPartitions() != DeviceManagement::DM_NO_PARTITION)) {
        SetStatus(kUnreachable);
        SetState(StateFailed);
        return false;
    }
    const uint32_t namespaceId = static_cast<uint32_t>(drive->GetIntProperty(P::Lun)) + 1;
    if (namespaceId == 0 || namespaceId == kAllNamespaces) {
        Log("Format - no namespace to format.");
        SetStatus(kUnreachable);
        SetState(StateFailed);
        return false;
    }

    uint8_t completion[16] = {};
    int32_t result = 0;
    {
        ScopedCommandTimeout longer(nvme->GetCommandPath(), kFormatTimeoutSeconds);
        result = nvme->FormatNvm(namespaceId, values_.lbaf, values_.ms, values_.pi, values_.pil,
                                 values_.ses, completion, nullptr);
    }
    SetState(result == 0 ? StatePassed : StateFailed);
    SetStatus(result);
    return result == 0;
}

// ---------------------------------------------------------------- Format

Format::Format(DeviceManagement::Device* device, const FormatValues& values, bool confirmed,
               bool deferFrozenCheck, const FeatureCallbacks* callbacks)
    : Function(device, callbacks),
      deferFrozenCheck_(deferFrozenCheck),
      confirmed_(confirmed),
      values_(values)
{
    std::string serial;
    if (device != nullptr) serial = device->GetStringProperty(P::SerialNumber);
    SetName(serial + " - Format");
    Format::Initialize();
}

Format::~Format() = default;

void Format::Initialize()
{
    ClearCancel();
    DeviceManagement::Device* device = GetDevice();
    DeviceManagement::Drive* drive = GetDrive();
    int32_t status = kReady;
    if (drive == nullptr || CannotTalkToDevice()) {
        status = kUnreachable;
    } else if (device->GetBoolProperty(P::RAID)) {
        status = kRaidVolume;
    } else if (!device->GetBoolProperty(P::Quorv)) {
        status = kNotTheMakers;
    } else if (device->GetBoolProperty(P::RAIDMember)) {
        status = kRaidMember;
    } else if (device->GetBoolProperty(P::StorageSpaceMember)) {
        status = kStorageSpace;
    } else if (drive->GetDeviceFault()) {
        status = kDeviceFault;
    } else if (!device->GetStringProperty(P::ErrorString).empty()) {
        status = kErrorString;
    }
    SetStatus(status);
    if (status == kReady) {
        sender_.reset();
        if (GetAtaCommandSet() != nullptr) {
            sender_ = std::make_unique<SendFormat_ATA>(device, values_.ses, confirmed_,
                                                       deferFrozenCheck_, GetCallbacks());
        } else if (GetNvmeCommandSet() != nullptr) {
            sender_ = std::make_unique<SendFormat_NVMe>(device, values_, confirmed_,
                                                        deferFrozenCheck_, GetCallbacks());
        }
        SetStatus(sender_ ? sender_->GetStatus() : kUnreachable);
    }
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}

void Format::SetConfirmed(bool confirmed)
{
    confirmed_ = confirmed;
    if (sender_) sender_->SetConfirmed(confirmed);
}

void Format::SetEnhancedErase(bool enhanced)
{
    if (sender_) sender_->SetEnhancedErase(enhanced);
}

bool Format::Execute()
{
    DeviceManagement::Drive* drive = GetDrive();
    if (!StartExecute(*this)) return false;
    if (drive == nullptr) {
        SetStatus(kUnreachable);
        SetState(StateFailed);
        return false;
    }
    if (!confirmed_ && drive->CheckPartitions() != DeviceManagement::DM_NO_PARTITION) {
        SetStatus(kUnreachable);
        SetState(StateFailed);
        return false;
    }
    if (!sender_) {
        Log("Format - invalid send format.");
        SetStatus(kUnreachable);
        SetState(StateFailed);
        return false;
    }
    Log("Format - Secure Erase Setting = " + ToDecimalString(values_.ses));
    Log("Format - Protection Information = " + ToDecimalString(values_.pi));
    Log("Format - LBA Format = " + ToDecimalString(values_.lbaf));
    Log("Format - Protection Info Location = " + ToDecimalString(values_.pil));
    Log("Format - Metadata settings = " + ToDecimalString(values_.ms));
    const bool result = sender_->Execute();
    SetStatus(sender_->GetStatus());
    SetState(sender_->GetState());
    return result;
}

int32_t FormatDrive(DeviceManagement::Drive* drive, const FormatValues& values, bool force)
{
    Format format(drive, values, false, true, nullptr);
    const int32_t status = format.GetStatus();
    if (status != kReady && status != kPartitioned && status != kRaidMember) {
        std::cout << "Unable to format the selected drive." << "\n";
        return status;
    }
    std::string warning;
    std::string question = "Proceed with the format?";
    if (status == kPartitioned) {
        warning = "WARNING! You have selected to format the drive!\n"
                  "WARNING! Tool has detected a partition on the drive! ";
    } else if (status == kRaidMember) {
        warning = "WARNING! You have selected to secure erase the drive!\n"
                  "WARNING! Tool has detected that the drive is a RAID member! ";
        question = "Proceed with the secure erase?";
    } else {
        warning = "WARNING! You have selected to format the drive! ";
    }
    if (!force && status != kRaidMember && FormatReachesOtherNamespaces(*drive, values.ses)) {
        // One more line before the question; the blank that ends the warning moves to it.
        warning.pop_back();
        warning += "\nWARNING! This format will reach every namespace of the controller! ";
    }
    if (!force && !PromptYesNo(warning, question)) return 81;

    format.SetConfirmed(true);
    if (values.ses == 1) format.SetEnhancedErase(true);
    std::cout << "Formatting the drive..." << "\n";
    format.Execute();
    return format.GetStatus();
}
