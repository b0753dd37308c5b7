#include "devicemanagement/DeviceIdentification.h"

#include "catalogue/ProductDetection.h"
#include "catalogue/ProductNames.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/transport/BlockDeviceInfo.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "devicemanagement/transport/CommandSet_NVME.h"
#include "devicemanagement/transport/CommandSet_SCSI.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace DeviceManagement {
namespace {

namespace P = Properties;

constexpr uint32_t kAtaBufferSize = 512;
constexpr uint32_t kScsiBufferSize = 512;
constexpr uint32_t kNvmeBufferSize = 4096;
// READ CAPACITY (16) parameter data: last address, block length, protection and exponents.
constexpr uint32_t kCapacity16Length = 32;

// A zero-filled buffer released when the strategy returns.
struct Buffer {
    explicit Buffer(uint32_t size) : bytes(AllocateBuffer(size)), size(bytes ? size : 0) {}
    ~Buffer() { FreeBuffer(bytes); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    uint8_t* bytes;
    uint32_t size;
};

// The bytes a command actually returned: every read is checked against them, and a field
// that did not arrive reads as zero (a text as far as it arrived).
class Returned {
public:
    Returned(const uint8_t* bytes, uint32_t length) : bytes_(bytes, length) {}

    uint8_t Byte(std::size_t offset) const { return offset < bytes_.size() ? bytes_[offset] : 0; }
    uint16_t Le16(std::size_t offset) const
    {
        return static_cast<uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
    }
    uint64_t Le(std::size_t offset, int count) const
    {
        uint64_t value = 0;
        for (int i = count - 1; i >= 0; --i) value = value << 8 | Byte(offset + i);
        return value;
    }
    uint64_t Be(std::size_t offset, int count) const
    {
        uint64_t value = 0;
        for (int i = 0; i < count; ++i) value = value << 8 | Byte(offset + i);
        return value;
    }
    // ATA word n (little-endian).
    uint16_t Word(std::size_t n) const { return Le16(2 * n); }
    bool Bit(std::size_t word, int bit) const { return (Word(word) >> bit & 1) != 0; }

    // The bytes of a field as they arrived. An ATA string holds the first character in
    // the high byte of each word, and only "!" to "z" count as characters in it: NULs,
    // control bytes, "{|}~" and bytes from 7Fh up become blanks (a vendor text of FFh or a
    // stray 01h is no text, and a serial that reaches a table or a CSV file must not carry
    // a separator).
    std::string Text(std::size_t offset, std::size_t length, bool ataString) const
    {
        if (offset >= bytes_.size()) return "";
        const std::size_t available = std::min(length, bytes_.size() - offset);
        std::vector<uint8_t> field(bytes_.begin() + static_cast<std::ptrdiff_t>(offset),
                                   bytes_.begin() + static_cast<std::ptrdiff_t>(offset + available));
        if (ataString) SwapAtaString(field.data(), static_cast<uint32_t>(field.size()));
        return std::string(field.begin(), field.end());
    }
    std::string TrimmedText(std::size_t offset, std::size_t length, bool ataString = false) const
    {
        std::string text = Text(offset, length, ataString);
        TrimSpaces(text);
        return text;
    }

private:
    std::span<const uint8_t> bytes_;
};

// A logical sector size the rest of the program can live with: every later transfer and
// scratch buffer is sized by it, so a nonsensical figure from a drive keeps the 512 the
// identification started from.
bool PlausibleSectorSize(uint64_t bytes) { return bytes >= 512 && bytes <= 65536; }

bool IsIdeModeRefusedFamily(const std::string& product)
{
    return product == ProductFamilyDrannow || product == ProductFamilyM1 ||
           product == ProductFamilyM2 || product == ProductFamilyM3;
}

void DecodeAtaIdentify(Device& device, const Returned& data)
{
    device.SetProperty(P::SerialNumber, data.TrimmedText(20, 20, true));
    device.SetProperty(P::Firmware, data.TrimmedText(46, 8, true));
    std::string model = data.Text(54, 40, true);
    if (ContainsNoCase(model, "QuorvBootloader")) model = "QuorvBootloader";
    TrimSpaces(model);
    device.SetProperty(P::ModelNumber, model);
    device.SetProperty(P::ErrorString, data.TrimmedText(280, 20, true));

    uint64_t sectors = static_cast<uint32_t>(data.Word(60)) | static_cast<uint32_t>(data.Word(61)) << 16;
    // A count past 28 bits saturates words 60-61 and stands in words 100-103. A drive
    // without 48-bit addressing leaves those zero: its 28-bit count is then the real one.
    if (sectors == 0x0FFFFFFF && data.Le(200, 8) != 0) sectors = data.Le(200, 8);
    device.SetProperty(P::MaximumLBA, static_cast<int64_t>(sectors));

    device.SetProperty(P::TrimSupported, data.Bit(169, 0));
    device.SetProperty(P::HDD, data.Word(217) != 1);

    int32_t sectorSize = 512;
    const uint16_t sectorInfo = data.Word(106);
    if ((sectorInfo & 0x8000) == 0 && (sectorInfo & 0x4000) != 0 && (sectorInfo & 0x1000) != 0) {
        // Words 117-118 count 16-bit words.
        const uint64_t bytes = 2ull * (static_cast<uint32_t>(data.Word(117)) |
                                       static_cast<uint32_t>(data.Word(118)) << 16);
        if (PlausibleSectorSize(bytes)) sectorSize = static_cast<int32_t>(bytes);
    }
    device.SetProperty(P::SectorSize, sectorSize);

    const uint64_t wwid = static_cast<uint64_t>(data.Word(108)) << 48 |
                          static_cast<uint64_t>(data.Word(109)) << 32 |
                          static_cast<uint64_t>(data.Word(110)) << 16 | data.Word(111);
    device.SetProperty(P::WWID, wwid);
    device.SetProperty(P::SecurityFrozen, data.Bit(128, 3));
    device.SetProperty(P::SecurityLocked, data.Bit(128, 2));
    device.SetProperty(P::SecurityEnabled, data.Bit(128, 1));
    device.SetProperty(P::SMARTEnabled, data.Bit(85, 0));
    device.SetProperty(P::DIPMSupported, data.Bit(78, 3));
    device.SetProperty(P::DIPMEnabled, data.Bit(79, 3));
    device.SetProperty(P::WriteCacheSupported, data.Bit(82, 5));
    device.SetProperty(P::WriteCacheEnabled, data.Bit(85, 5));
    device.SetProperty(P::SSCEnabled, data.Bit(129, 1));
    device.SetProperty(P::TCGSupported, data.Bit(48, 0));
    device.SetProperty(P::TrimSize, data.Word(105));
    device.SetProperty(P::PhyConfig, data.Word(138));
    device.SetProperty(P::SataNegotiatedSpeed, static_cast<uint16_t>(data.Word(77) >> 1 & 7));
}

}  // namespace

// --- base

DeviceIdentification::DeviceIdentification(Device* device) : device_(device)
{
    if (device_ != nullptr) device_->SetProperty(P::SectorSize, int32_t{512});
}

void DeviceIdentification::RunCatalogue()
{
    PropertyList* product = nullptr;
    DetectProduct(&product, device_->GetProperties());
    MergeProductProperties(&product, device_->GetProperties());
    FreeProductProperties(&product);
}

// --- system

IdentifyResult DeviceIdentification_System::Identify()
{
    device_->Log("DeviceIdentification_System::Identify");
    RunCatalogue();
    return {.answered = true, .result = true};
}

// --- ATA

IdentifyResult DeviceIdentification_ATA::Identify()
{
    device_->Log("DeviceIdentification_ATA::Identify");
    bool identified = false;
    {
        Buffer buffer(kAtaBufferSize);
        auto* ata = static_cast<CommandSet_ATA*>(device_->GetCommandSet(CommandSet::KindAta));
        if (ata != nullptr && buffer.bytes != nullptr) {
            // Some controllers answer IDENTIFY only after the drive has seen a media
            // access; its outcome does not matter.
            if (!device_->GetBoolProperty(P::CSMI)) ata->ReadDma(buffer.bytes, 0, 1);
            identified = ata->IdentifyDevice(buffer.bytes) == 0 &&
                         ata->GetTransferredLength() >= kAtaBufferSize;
            if (identified) DecodeAtaIdentify(*device_, Returned(buffer.bytes, kAtaBufferSize));
        }
    }
    RunCatalogue();

    if (!device_->GetBoolProperty(P::ControllerIDEMode)) {
        device_->SetProperty(P::DownloadMicrocodePossible, true);
        return {.answered = identified, .result = identified};
    }
    // In IDE mode behind a RAID controller: the controller family and some product
    // families cannot take a firmware download there.
    const bool refused = device_->GetBoolProperty(P::LSI) ||
                         IsIdeModeRefusedFamily(device_->GetStringProperty(P::Product));
    return {.answered = identified, .result = !refused};
}

// --- NVMe

uint32_t SelectNamespace(Device& device)
{
    const std::string node = device.GetStringProperty(P::DevicePath);
    if (!IsNvmeNode(node)) return static_cast<uint32_t>(device.GetIntProperty(P::Lun) + 1);

    uint32_t namespaceId = 0;
    if (!ReadNamespaceId(node, namespaceId)) namespaceId = 0;
    const int32_t lun = static_cast<int32_t>(namespaceId) - 1;
    if (device.GetProperties().Find(P::Lun) == nullptr || device.GetIntProperty(P::Lun) != lun) {
        device.SetProperty(P::Lun, lun);
    }
    return namespaceId;
}

IdentifyResult DeviceIdentification_NVME::Identify()
{
    device_->Log("DeviceIdentification_NVME::Identify");
    bool identified = false;
    {
        Buffer controller(kNvmeBufferSize);
        auto* nvme = static_cast<CommandSet_NVME*>(device_->GetCommandSet(CommandSet::KindNvme));
        uint8_t completion[16] = {};
        // Settled before anything is sent, so that whatever this identification achieves,
        // later commands address the namespace the kernel names.
        const uint32_t namespaceId = nvme != nullptr ? SelectNamespace(*device_) : 0;
        if (nvme != nullptr && controller.bytes != nullptr &&
            nvme->Identify(1, 0, completion, controller.bytes) == 0 &&
            nvme->GetTransferredLength() >= kNvmeBufferSize) {
            {
                Buffer space(kNvmeBufferSize);
                if (space.bytes != nullptr && namespaceId != 0 &&
                    nvme->Identify(0, namespaceId, completion, space.bytes) == 0 &&
                    nvme->GetTransferredLength() >= kNvmeBufferSize) {
                    const Returned data(space.bytes, kNvmeBufferSize);
                    // An empty namespace has no last block: NSZE - 1 would wrap to all ones,
                    // which reads as an address. It goes without one, as a disk whose READ
                    // CAPACITY failed does.
                    if (const uint64_t size = data.Le(0, 8); size != 0)
                        device_->SetProperty(P::MaximumLBA, size - 1);
                    device_->SetProperty(P::EndToEndDataProtCapabilities,
                                         static_cast<int32_t>(data.Byte(28)));
                    device_->SetProperty(P::NumLBAFormats, static_cast<int32_t>(data.Byte(25)));
                }
            }
            identified = true;
        }
        if (identified) {
            const Returned data(controller.bytes, kNvmeBufferSize);
            device_->SetProperty(P::ModelNumber, data.TrimmedText(24, 40));
            device_->SetProperty(P::Firmware, data.TrimmedText(64, 8));
            device_->SetProperty(P::SerialNumber, data.TrimmedText(4, 20));
            device_->SetProperty(P::ErrorString, data.TrimmedText(3076, 20));
            device_->SetProperty(P::NumErrorLogPageEntries, static_cast<uint16_t>(data.Byte(262)));
            device_->SetProperty(P::TCGSupported, (data.Byte(256) & 1) != 0);
        }
    }
    RunCatalogue();
    return {.answered = identified, .result = identified};
}

// --- SCSI

IdentifyResult DeviceIdentification_SCSI::Identify()
{
    device_->Log("DeviceIdentification_SCSI::Identify");
    bool identified = false;
    {
        Buffer inquiry(kScsiBufferSize);
        auto* scsi = static_cast<CommandSet_SCSI*>(device_->GetCommandSet(CommandSet::KindScsi));
        uint32_t inquiryLength = 0;
        if (scsi != nullptr && inquiry.bytes != nullptr &&
            scsi->Inquiry(inquiry.bytes, 0, 0, 255, 1) == 0) {
            inquiryLength = std::min(scsi->GetTransferredLength(), kScsiBufferSize);
            identified = true;
            Buffer capacity(kScsiBufferSize);
            if (capacity.bytes != nullptr && scsi->ReadCapacity10(capacity.bytes) == 0 &&
                scsi->GetTransferredLength() >= 8) {
                const Returned data(capacity.bytes, 8);
                std::optional<uint64_t> lastBlock = data.Be(0, 4);
                uint64_t blockLength = data.Be(4, 4);
                // A disk too large for four bytes of address says FFFFFFFFh there, which is
                // no address; its real figures come from READ CAPACITY (16), which such a
                // disk must support. Without them its size stays unknown.
                if (*lastBlock == 0xFFFFFFFFu) {
                    lastBlock.reset();
                    std::fill_n(capacity.bytes, kScsiBufferSize, uint8_t{0});
                    if (scsi->ReadCapacity16(capacity.bytes, 0, kCapacity16Length, 0, 1) == 0 &&
                        scsi->GetTransferredLength() >= 12) {
                        const Returned wide(capacity.bytes, 12);
                        lastBlock = wide.Be(0, 8);
                        blockLength = wide.Be(8, 4);
                    }
                }
                if (lastBlock) device_->SetProperty(P::MaximumLBA, static_cast<int64_t>(*lastBlock));
                device_->SetProperty(
                    P::SectorSize,
                    static_cast<int64_t>(PlausibleSectorSize(blockLength) ? blockLength : 512));
            }
        }
        if (identified) {
            const Returned data(inquiry.bytes, inquiryLength);
            device_->SetProperty(P::ModelNumber, data.TrimmedText(16, 16));
            device_->SetProperty(P::Firmware, data.TrimmedText(32, 4));
            device_->SetProperty(P::SerialNumber, data.TrimmedText(36, 8));
            device_->SetProperty(P::Vendor, data.TrimmedText(8, 8));
        }
    }
    RunCatalogue();
    return {.answered = identified, .result = identified};
}

// --- choice of strategies

IdentifyResult IdentifyDevice(Device* device)
{
    if (device == nullptr) return {};
    // Each strategy object lives only for its step.
    IdentifyResult result = DeviceIdentification_System(device).Identify();
    if (device->HasCommandSet(CommandSet::KindAta)) {
        result = DeviceIdentification_ATA(device).Identify();
    } else if (device->HasCommandSet(CommandSet::KindNvme)) {
        result = DeviceIdentification_NVME(device).Identify();
    } else if (device->HasCommandSet(CommandSet::KindScsi)) {
        result = DeviceIdentification_SCSI(device).Identify();
    }
    return result;
}

}  // namespace DeviceManagement
