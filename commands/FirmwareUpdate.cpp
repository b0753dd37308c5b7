#include "commands/FirmwareUpdate.h"

#include "commands/ExecuteStart.h"
#include "catalogue/ProductNames.h"
#include "common/FileStream.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"
#include "devicemanagement/transport/CommandSet.h"
#include "commands/CommandTimeout.h"

#include <optional>
#include <utility>

namespace P = DeviceManagement::Properties;

namespace {

// The ATA senders run under this time-out; the NVMe and SCSI senders raise it for
// themselves.
constexpr int32_t kSenderSeconds = 10;

std::string SerialOf(const DeviceManagement::Device* device)
{
    return device != nullptr ? device->GetStringProperty(P::SerialNumber) : std::string();
}

}  // namespace

FirmwareUpdate::FirmwareUpdate(DeviceManagement::Device* device, bool allowWhenSecurityEnabled,
                               FirmwareNameFunction nameFunction,
                               FirmwareLoadFunction loadFunction,
                               const FeatureCallbacks* callbacks)
    : Function(device, callbacks),
      allowWhenSecurityEnabled_(allowWhenSecurityEnabled),
      nameFunction_(std::move(nameFunction)),
      loadFunction_(std::move(loadFunction))
{
    SetName(SerialOf(device) + " - Firmware Update");
    FirmwareUpdate::Initialize();
}

FirmwareUpdate::FirmwareUpdate(DeviceManagement::Device* device, bool allowWhenSecurityEnabled,
                               const std::string& imagePath, const FeatureCallbacks* callbacks)
    : Function(device, callbacks),
      imagePath_(imagePath),
      allowWhenSecurityEnabled_(allowWhenSecurityEnabled)
{
    SetName(SerialOf(device) + " - Firmware Update");
    FirmwareUpdate::Initialize();
}

FirmwareUpdate::FirmwareUpdate(DeviceManagement::Device* device, bool allowWhenSecurityEnabled,
                               const uint8_t* image, int32_t imageSize,
                               const FeatureCallbacks* callbacks)
    : Function(device, callbacks),
      memoryImage_(image),
      memoryImageSize_(imageSize),
      allowWhenSecurityEnabled_(allowWhenSecurityEnabled)
{
    SetName(SerialOf(device) + " - Firmware Update");
    FirmwareUpdate::Initialize();
}

FirmwareUpdate::~FirmwareUpdate() = default;

void FirmwareUpdate::Initialize()
{
    ClearCancel();
    sender_.reset();
    DeviceManagement::Device* device = GetDevice();
    std::string selector;
    if (nameFunction_ && device != nullptr) selector = nameFunction_(device->GetProperties());

    int32_t status = 1;
    if (CannotTalkToDevice()) {
        status = 4;
    } else if (device->GetBoolProperty(P::RAID)) {
        status = 97;
    } else if (!device->GetBoolProperty(P::Quorv)) {
        status = 45;
    } else if (const int32_t word = FirmwareImage::StatusOfImageName(selector); word != 0) {
        status = word;
    } else if (imagePath_.empty() && selector.empty() && memoryImage_ == nullptr) {
        status = 18;
    } else if (device->GetBoolProperty(P::SecurityEnabled)) {
        status = 136;
    }
    if (status == 1 || (allowWhenSecurityEnabled_ && status == 136)) {
        ChooseSender();
        status = sender_ ? sender_->GetStatus() : 4;
    }
    SetStatus(status);
    Log("Initialized with status: " + ToSignedDecimalString(status) + ".");
}

void FirmwareUpdate::ChooseSender()
{
    using DeviceManagement::CommandSet;
    DeviceManagement::Device* device = GetDevice();
    const FeatureCallbacks* callbacks = GetCallbacks();
    if (device->GetStringProperty(P::Product) == ProductFamilyVessik) {
        sender_ = std::make_unique<SendFirmware_ATA_Vessik>(device, callbacks);
    } else if (GetCommandSet(CommandSet::KindAta) != nullptr) {
        sender_ = std::make_unique<SendFirmware_ATA>(device, callbacks);
    } else if (GetCommandSet(CommandSet::KindScsi) != nullptr &&
               GetCommandSet(CommandSet::KindNvme) == nullptr) {
        sender_ = std::make_unique<SendFirmware_SCSI>(device, callbacks);
    } else if (GetCommandSet(CommandSet::KindNvme) != nullptr) {
        sender_ = std::make_unique<SendFirmware_NVMe>(device, callbacks);
    }
}

const uint8_t* FirmwareUpdate::ReadImageFile(int32_t& size)
{
    // The image read ahead is the one the user confirmed: it is not read again.
    if (fileImage_) {
        size = fileImageSize_;
        return fileImage_.get();
    }
    size = 0;
    uint64_t fileSize = 0;
    // Measured before anything is read: a directory, a device node or a FIFO is never
    // read as an image, and an image too large for the drive's download is not read at all.
    if (!FileStream::FileSize(imagePath_, fileSize)) {
        imageProblem_ = "Error: Cannot read the firmware image file " + imagePath_ +
                        ". It must be a regular file that can be read.";
        return nullptr;
    }
    if (fileSize == 0) {
        imageProblem_ = "Error: The firmware image file " + imagePath_ + " is empty.";
        return nullptr;
    }
    if (sender_ && fileSize > sender_->LargestImage()) {
        imageProblem_ = "Error: The firmware image file " + imagePath_ + " is larger than the " +
                        ToDecimalString(sender_->LargestImage()) +
                        " bytes that this drive's firmware download can address.";
        return nullptr;
    }
    uint64_t readSize = 0;
    fileImage_ = FileStream::ReadBinaryFile(imagePath_, readSize);
    // A file that changed size between the two looks is not the image that was checked.
    if (!fileImage_ || readSize != fileSize) {
        fileImage_.reset();
        imageProblem_ = "Error: Cannot read the firmware image file " + imagePath_ + " whole.";
        return nullptr;
    }
    size = static_cast<int32_t>(readSize);
    fileImageSize_ = size;
    return fileImage_.get();
}

bool FirmwareUpdate::ReadImageAhead()
{
    if (nameFunction_ || memoryImage_ != nullptr) return true;
    imageProblem_.clear();
    int32_t size = 0;
    const uint8_t* image = ReadImageFile(size);
    if (CheckImage(image, size)) return true;
    fileImage_.reset();
    Log("Failed to get the firmware data.");
    if (!imageProblem_.empty()) Log(imageProblem_);
    SetStatus(10);
    SetState(StateFailed);
    return false;
}

bool FirmwareUpdate::LeftSmartDisabled() const
{
    return sender_ && sender_->GetStatus() == 84;
}

const uint8_t* FirmwareUpdate::GetImage(int32_t& size, std::string& name)
{
    if (nameFunction_) {
        name = nameFunction_(GetDevice()->GetProperties());
        return loadFunction_ ? loadFunction_(std::string(name), size) : nullptr;
    }
    if (memoryImage_ != nullptr) {
        size = memoryImageSize_;
        return memoryImage_;
    }
    return ReadImageFile(size);
}

const uint8_t* FirmwareUpdate::GetFirstImage(int32_t& size)
{
    std::string name;
    return GetImage(size, name);
}

const uint8_t* FirmwareUpdate::GetNextImage(int32_t& size, std::string& name)
{
    if (!nameFunction_) return nullptr;
    DeviceManagement::PropertyList previous;
    previous.Add(std::make_unique<DeviceManagement::DeviceProperty>(P::Product, name));
    name = nameFunction_(previous);
    return loadFunction_ ? loadFunction_(std::string(name), size) : nullptr;
}

bool FirmwareUpdate::CheckImage(const uint8_t* image, int32_t size)
{
    if (image == nullptr) return false;
    if (size <= 0) {
        imageProblem_ = "Error: The firmware image is empty.";
        return false;
    }
    if (sender_ && static_cast<uint64_t>(size) > sender_->LargestImage()) {
        imageProblem_ = "Error: The firmware image is larger than the " +
                        ToDecimalString(sender_->LargestImage()) +
                        " bytes that this drive's firmware download can address.";
        return false;
    }
    return true;
}

bool FirmwareUpdate::Execute()
{
    if (!StartExecute(*this)) {
        return false;
    }
    DeviceManagement::Device* device = GetDevice();

    int32_t size = 0;
    int32_t senderStatus = 0;
    bool more = true;
    const std::string oldFirmware = device->GetStringProperty(P::Firmware);
    const bool fromFile = !nameFunction_ && memoryImage_ == nullptr;

    Log("Retrieving firmware data.");
    imageProblem_.clear();
    std::string name;
    const uint8_t* image = GetImage(size, name);
    while (more) {
        more = false;
        SetProgress(5);
        // Nothing is sent from an image that is missing, empty or larger than the
        // drive's download can address.
        if (!CheckImage(image, size)) {
            Log("Failed to get the firmware data.");
            if (!imageProblem_.empty()) Log(imageProblem_);
            SetStatus(10);
            SetState(StateFailed);
            SetProgress(100);
            return false;
        }

        bool sent = false;
        senderStatus = 19;
        if (sender_) {
            sender_->SetImage(image);
            sender_->SetImageSize(size);
            std::optional<ScopedCommandTimeout> timeout;
            if (device->GetCommandPath() != nullptr) {
                timeout.emplace(*device->GetCommandPath(), kSenderSeconds);
            }
            sent = sender_->Execute();
            senderStatus = sender_->GetStatus();
        }
        Log("Finished sending data.");
        SetProgress(90);
        Log("Re-identifying the drive.");
        device->Identify();
        SetProgress(93);
        if (fromFile) {
            fileImage_.reset();
            image = nullptr;
        }
        if (nameFunction_) {
            Log("Checking for additional firmware data.");
            image = GetNextImage(size, name);
            if (image != nullptr) {
                Log("Additional firmware is available.");
                more = true;
            } else {
                Log("No more firmware is available.");
            }
        }
        if (!more) {
            const bool changed = device->GetStringProperty(P::Firmware) != oldFirmware;
            if (sent || changed) {
                Log("Passed.");
                SetStatus(0);
                SetState(StatePassed);
                SetProgress(100);
                return true;
            }
            Log("Failed to update the firmware.");
            SetStatus(senderStatus);
            SetState(StateFailed);
            SetProgress(100);
            return false;
        }
    }
    return false;
}
