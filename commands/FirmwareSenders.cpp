#include "commands/FirmwareSenders.h"

#include "common/Strings.h"
#include "devicemanagement/Adapter.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/DriveScanner.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "devicemanagement/transport/CommandSet_NVME.h"
#include "devicemanagement/transport/CommandSet_SCSI.h"
#include "commands/CommandTimeout.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace P = DeviceManagement::Properties;

namespace {

constexpr uint8_t kDownloadWithOffsets = 0x03;   // save for immediate and future use
constexpr uint8_t kDownloadWhole = 0x07;         // the Vessik family's closing step
constexpr uint8_t kWriteBufferDownloadWithOffsets = 0x07;  // save and activate
constexpr int32_t kLongDownloadSeconds = 200;
constexpr int32_t kSettleSeconds = 5;
constexpr uint32_t kFirmwareSlot = 1;
constexpr uint32_t kReplaceAndActivateAtReset = 1;
constexpr std::size_t kNvmePieceBytes = 4096;
constexpr std::size_t kNvmeCompletionBytes = 64;
constexpr std::size_t kScsiPieceBytes = 4096;

std::string SerialOf(const DeviceManagement::Device* device)
{
    return device != nullptr ? device->GetStringProperty(P::SerialNumber) : std::string();
}

// Copies the image bytes of a piece into the start of the buffer, zeroing the rest of it.
void FillPiece(std::vector<uint8_t>& buffer, const uint8_t* image,
               const FirmwareImage::Piece& piece)
{
    std::fill(buffer.begin(), buffer.end(), 0);
    std::memcpy(buffer.data(), image + piece.imageOffset, piece.imageBytes);
}

}  // namespace

// ---------------------------------------------------------------- SendFirmware

SendFirmware::SendFirmware(DeviceManagement::Device* device, const FeatureCallbacks* callbacks)
    : Function(device, callbacks)
{
    SetStatus(1);
    SetName(SerialOf(device) + " - Send Firmware Base");
}

SendFirmware::~SendFirmware() = default;

bool SendFirmware::ImageFits() const
{
    return image_ != nullptr && imageSize_ > 0 &&
           static_cast<uint64_t>(imageSize_) <= LargestImage();
}

bool SendFirmware::Fail()
{
    SetStatus(19);
    SetState(StateFailed);
    return false;
}

bool SendFirmware::EndsTheImage(uint16_t blockCount, uint32_t blockOffset) const
{
    return uint64_t{blockOffset} + blockCount >= downloadBlocks_;
}

bool SendFirmware::OneBlockPerCommand() const
{
    return GetDevice() != nullptr && GetDevice()->GetBoolProperty(P::ControllerIDEMode);
}

bool SendFirmware::DownloadInChunks(const uint8_t* image, int32_t size)
{
    // DOWNLOAD MICROCODE counts 512-byte blocks on every drive, 4 KiB-sector drives too:
    // pieces cut in logical sectors would leave gaps in the image the drive assembles.
    const FirmwareImage::Chunking chunking = FirmwareImage::AtaChunking(OneBlockPerCommand());
    if (image == nullptr || size <= 0 || static_cast<uint64_t>(size) > chunking.LargestImage()) {
        Log("The firmware image is empty or too large for the download.");
        return Fail();
    }
    const uint64_t bytes = static_cast<uint64_t>(size);
    const uint64_t blocks = chunking.UnitCount(bytes);
    const uint64_t pieces = chunking.PieceCount(bytes);
    downloadBlocks_ = blocks;
    uint64_t done = 0;
    bool ok = false;
    for (uint64_t index = 0; index < pieces; ++index) {
        const FirmwareImage::Piece piece = chunking.PieceAt(bytes, index);
        std::vector<uint8_t> buffer(piece.wireBytes, 0);
        FillPiece(buffer, image, piece);
        ok = SendChunk(buffer.data(), static_cast<uint16_t>(piece.countUnits), piece.offsetUnits);
        if (!ok) break;
        done += piece.countUnits;
        SetProgress(static_cast<uint32_t>(done * 65 / blocks + 10));
        if (IsCancelRequested()) {
            SetStatus(2);
            SetState(StateNotRun);
            return false;
        }
    }
    if (!ok) return Fail();
    return true;
}

// ---------------------------------------------------------------- SendFirmware_ATA

SendFirmware_ATA::SendFirmware_ATA(DeviceManagement::Device* device,
                                   const FeatureCallbacks* callbacks)
    : SendFirmware(device, callbacks)
{
    // Drives behind the RAID library are not switched around the download.
    prepare_ = device == nullptr || !device->GetBoolProperty(P::LSI);
    SetName(SerialOf(device) + " - Send Firmware ATA");
    SendFirmware_ATA::Initialize();
}

SendFirmware_ATA::~SendFirmware_ATA() = default;

void SendFirmware_ATA::Initialize()
{
    if (GetDevice() == nullptr || !GetDevice()->GetBoolProperty(P::DownloadMicrocodePossible)) {
        SetStatus(98);
    }
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}

uint64_t SendFirmware_ATA::LargestImage() const
{
    return FirmwareImage::AtaChunking(OneBlockPerCommand()).LargestImage();
}

bool SendFirmware_ATA::SendChunk(uint8_t* buffer, uint16_t blockCount, uint32_t blockOffset)
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    if (ata == nullptr) return false;
    // With the last piece the drive may take the new microcode into use before it answers.
    std::optional<ScopedCommandTimeout> activation;
    if (EndsTheImage(blockCount, blockOffset)) {
        activation.emplace(ata->GetCommandPath(), kActivationSeconds);
    }
    return ata->DownloadMicrocode(buffer, kDownloadWithOffsets, blockCount, blockOffset) == 0;
}

bool SendFirmware_ATA::EnableSmart()
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    const uint32_t size = GetDevice() != nullptr ? OneSectorBufferSize(*GetDevice()) : 0;
    if (ata == nullptr || size == 0) return false;
    std::vector<uint8_t> buffer(size, 0);
    return ata->SmartEnableOperations(buffer.data()) == 0;
}

bool SendFirmware_ATA::DisableSmart()
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    const uint32_t size = GetDevice() != nullptr ? OneSectorBufferSize(*GetDevice()) : 0;
    if (ata == nullptr || size == 0) return false;
    std::vector<uint8_t> buffer(size, 0);
    return ata->SmartDisableOperations(buffer.data()) == 0;
}

bool SendFirmware_ATA::SetSmart(bool enable)
{
    // A drive whose owner switched SMART off keeps it off: it is only ever switched back
    // on after this sender switched it off.
    if (!smartWasEnabled_) return true;
    if (enable) {
        if (!EnableSmart()) {
            SetStatus(84);
            return false;
        }
        return true;
    }
    if (!DisableSmart()) {
        SetStatus(85);
        return false;
    }
    return true;
}

bool SendFirmware_ATA::Execute()
{
    Log("Preparing drive for update.");
    smartWasEnabled_ = GetDevice() != nullptr && GetDevice()->GetBoolProperty(P::SMARTEnabled);
    if (!ImageFits()) {
        Log("The firmware image is empty or too large for the download.");
        return Fail();
    }
    if (prepare_ && !SetSmart(false)) {
        SetState(StateFailed);
        return false;
    }
    SetProgress(8);
    if (IsCancelRequested()) {
        SetSmart(true);
        SetStatus(2);
        SetState(StateNotRun);
        return false;
    }
    if (prepare_ && !StandbyImmediate()) {
        SetSmart(true);
        SetStatus(86);
        SetState(StateFailed);
        return false;
    }
    SetProgress(10);
    Log("Sending the firmware.");
    const bool ok = DownloadInChunks(GetImage(), GetImageSize());
    if (GetStatus() == 2) {
        Log("Canceled.");
        if (prepare_) {
            StandbyImmediate();
            SetSmart(true);
        }
        SetStatus(2);
        SetState(StateNotRun);
        return false;
    }
    Log("Firmware sent.");
    SleepSeconds(kSettleSeconds);
    SetProgress(85);
    if (prepare_) {
        StandbyImmediate();
        SetProgress(87);
        SetSmart(true);
    }
    return ok;
}

// ---------------------------------------------------------------- SendFirmware_ATA_Vessik

SendFirmware_ATA_Vessik::SendFirmware_ATA_Vessik(DeviceManagement::Device* device,
                                                 const FeatureCallbacks* callbacks,
                                                 uint16_t guard)
    : SendFirmware_ATA(device, callbacks), guard_(guard)
{
    SetName(SerialOf(device) + " - Send Firmware Vessik");
}

SendFirmware_ATA_Vessik::~SendFirmware_ATA_Vessik() = default;

bool SendFirmware_ATA_Vessik::Execute()
{
    if (!SendFirmware_ATA::Execute()) return false;
    Log("Sending Vessik download.");
    // One 512-byte block: the image's first, zero-padded when the image is shorter.
    std::vector<uint8_t> block(FirmwareImage::kAtaBlockBytes, 0);
    std::memcpy(block.data(), GetImage(),
                std::min<std::size_t>(block.size(), static_cast<std::size_t>(GetImageSize())));
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    if (ata != nullptr) {
        // The closing step is another point at which the drive may switch microcode.
        const ScopedCommandTimeout activation(ata->GetCommandPath(), kActivationSeconds);
        if (ata->DownloadMicrocode(block.data(), kDownloadWhole, 1, guard_) == 0) return true;
    }
    Log("Failed Vessik download.");
    return Fail();
}

// ---------------------------------------------------------------- SendFirmware_NVMe

SendFirmware_NVMe::SendFirmware_NVMe(DeviceManagement::Device* device,
                                     const FeatureCallbacks* callbacks)
    : SendFirmware(device, callbacks)
{
    SetName(SerialOf(device) + " - Send Firmware NVMe");
}

SendFirmware_NVMe::~SendFirmware_NVMe() = default;

uint64_t SendFirmware_NVMe::LargestImage() const
{
    return FirmwareImage::NvmeChunking().LargestImage();
}

bool SendFirmware_NVMe::Execute()
{
    DeviceManagement::CommandSet_NVME* nvme = GetNvmeCommandSet();
    // An empty image would still be committed, over the firmware in the slot.
    if (nvme == nullptr || !ImageFits()) {
        Log("The firmware image is empty or too large for the download.");
        return Fail();
    }
    // The command set's path is the one its commands travel (for NVMe, the
    // controller's, not the namespace's own).
    const ScopedCommandTimeout timeout(nvme->GetCommandPath(), kLongDownloadSeconds);
    std::vector<uint8_t> data(kNvmePieceBytes, 0);
    std::vector<uint8_t> completion(kNvmeCompletionBytes, 0);
    Log("Sending the firmware.");

    const FirmwareImage::Chunking chunking = FirmwareImage::NvmeChunking();
    const uint64_t bytes = static_cast<uint64_t>(GetImageSize());
    int32_t result = 0;
    for (uint64_t index = 0; index < chunking.PieceCount(bytes) && result == 0; ++index) {
        const FirmwareImage::Piece piece = chunking.PieceAt(bytes, index);
        FillPiece(data, GetImage(), piece);
        result = nvme->FirmwareImageDownload(piece.countUnits, piece.offsetUnits,
                                             completion.data(), data.data());
    }
    if (result == 0) {
        Log("Activating the firmware.");
        std::fill(data.begin(), data.end(), 0);
        std::fill(completion.begin(), completion.end(), 0);
        result = nvme->FirmwareActivate(kFirmwareSlot, kReplaceAndActivateAtReset,
                                        completion.data(), data.data());
    }
    // Without an adapter there is nothing to reset: the image is committed and becomes
    // active at the drive's next reset.
    if (result == 0 && GetAdapter() != nullptr) {
        Log("Issue adapter reset.");
        result = GetAdapter()->Reset();
        if (result == 0) {
            Log("Rescan System Devices.");
            result = DeviceManagement::RescanSystemDevices();
        }
    }
    if (result != 0) return Fail();
    return true;
}

// ---------------------------------------------------------------- SendFirmware_SCSI

SendFirmware_SCSI::SendFirmware_SCSI(DeviceManagement::Device* device,
                                     const FeatureCallbacks* callbacks)
    : SendFirmware(device, callbacks)
{
    SetName(SerialOf(device) + " - Send Firmware SCSI");
}

SendFirmware_SCSI::~SendFirmware_SCSI() = default;

uint64_t SendFirmware_SCSI::LargestImage() const
{
    return FirmwareImage::ScsiChunking().LargestImage();
}

bool SendFirmware_SCSI::Execute()
{
    DeviceManagement::CommandSet_SCSI* scsi = GetScsiCommandSet();
    if (scsi == nullptr || !ImageFits()) {
        Log("The firmware image is empty or too large for the download.");
        return Fail();
    }
    const ScopedCommandTimeout timeout(scsi->GetCommandPath(), kLongDownloadSeconds);
    std::vector<uint8_t> buffer(kScsiPieceBytes, 0);
    Log("Sending the firmware.");

    // The builder moves the parameter list length, bounded by sectors x SectorSize: enough
    // sectors to cover a whole piece, whatever the sector size, and the piece's own length
    // keeps the data phase inside the buffer.
    uint32_t sectorSize = GetDevice()->GetUIntProperty(P::SectorSize);
    if (sectorSize == 0) sectorSize = FirmwareImage::kAtaBlockBytes;
    const int32_t sectors = static_cast<int32_t>((kScsiPieceBytes + sectorSize - 1) / sectorSize);

    const FirmwareImage::Chunking chunking = FirmwareImage::ScsiChunking();
    const uint64_t bytes = static_cast<uint64_t>(GetImageSize());
    for (uint64_t index = 0; index < chunking.PieceCount(bytes); ++index) {
        const FirmwareImage::Piece piece = chunking.PieceAt(bytes, index);
        FillPiece(buffer, GetImage(), piece);
        if (scsi->WriteBuffer(buffer.data(), 0, kWriteBufferDownloadWithOffsets,
                              piece.offsetUnits, piece.imageBytes, sectors) != 0) {
            return Fail();
        }
    }
    return true;
}
