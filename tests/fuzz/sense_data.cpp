// Sense data of the ATA pass-through path: whatever a kernel, bridge or drive puts in
// the sense buffer and the SG_IO header, read directly by the parsers and through the
// real command paths.
//
// Input: SCSI status (1 byte), host status (2), driver status (2), sense length the
// driver claims to have written (1), residual count (4, little-endian), a flag selector
// (1), then the sense bytes.

#include "devicemanagement/transport/CommandPath_ATA_SCSI.h"
#include "devicemanagement/transport/CommandPath_SCSI.h"
#include "devicemanagement/transport/SenseData.h"
#include "support/FakeSystem.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <scsi/sg.h>
#include <vector>

using namespace DeviceManagement;

namespace {

constexpr std::size_t kHeaderBytes = 11;

// The SCSI generic driver's side of the node, answering every SG_IO with the input.
class FuzzedSgNode : public TestSupport::SimulatedNode {
public:
    FuzzedSgNode(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    int Ioctl(unsigned long request, void* argument, int* error) override
    {
        if (request != SG_IO) {
            *error = ENOTTY;
            return -1;
        }
        auto* header = static_cast<sg_io_hdr_t*>(argument);
        header->status = data_[0];
        header->masked_status = static_cast<unsigned char>((data_[0] >> 1) & 0x7F);
        header->host_status = static_cast<unsigned short>(data_[1] | data_[2] << 8);
        header->driver_status = static_cast<unsigned short>(data_[3] | data_[4] << 8);
        // The claimed length may exceed what fits or what was written.
        header->sb_len_wr = data_[5];
        int32_t resid = 0;
        std::memcpy(&resid, data_ + 6, sizeof resid);
        header->resid = resid;
        const std::size_t senseBytes = std::min<std::size_t>(size_ - kHeaderBytes, header->mx_sb_len);
        if (header->sbp != nullptr && senseBytes > 0)
            std::memcpy(header->sbp, data_ + kHeaderBytes, senseBytes);
        if (header->dxfer_direction == SG_DXFER_FROM_DEV && header->dxferp != nullptr)
            std::memset(header->dxferp, 0xA5, header->dxfer_len);
        return 0;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
};

const CommandFlags kFlagChoices[] = {
    CommandFlag::DataIn,
    CommandFlag::NoData,
    CommandFlag::DataOut,
    CommandFlag::DataIn | CommandFlag::Ext48,
    CommandFlag::Dma | CommandFlag::DataIn | CommandFlag::Ext48,
    CommandFlag::NoData | CommandFlag::Ext48,
};

void ParseDirectly(const uint8_t* bytes, std::size_t size)
{
    // A copy of exactly the bytes given, so any read past them is caught.
    const std::vector<uint8_t> sense(bytes, bytes + size);
    const uint8_t* start = sense.empty() ? nullptr : sense.data();
    const auto length = static_cast<uint32_t>(sense.size());

    const AtaRegisterBlock sentCurrent{0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0, 0x0C};
    const AtaRegisterBlock sentExtended{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    AtaRegisterBlock current = sentCurrent;
    AtaRegisterBlock extended = sentExtended;
    const AtaSenseLayout layout = ParseAtaReturnDescriptor(start, length, current, extended);
    // Registers the sense does not carry keep what was sent.
    if (layout == AtaSenseLayout::None && (current != sentCurrent || extended != sentExtended))
        std::abort();
    if (layout != AtaSenseLayout::Descriptor && extended != sentExtended) std::abort();

    const SenseSummary summary = SummarizeSense(start, length);
    if (summary.present && summary.key > 0x0F) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < kHeaderBytes) return 0;
    ParseDirectly(data + kHeaderBytes, size - kHeaderBytes);

    TestSupport::FakeSystem host;
    FuzzedSgNode node(data, size);
    host.AddNode("/dev/sg0", &node);
    const CommandFlags flags = kFlagChoices[data[10] % std::size(kFlagChoices)];

    {
        CommandPath_ATA_SCSI path("/dev/sg0");
        AtaRegisterBlock current{0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0, 0x00};
        AtaRegisterBlock extended{};
        std::vector<uint8_t> buffer(512, 0);
        const int32_t result = path.SendCommand(current.data(), 8, extended.data(), 8, flags,
                                                buffer.data(), 512);
        if (result != DM_NO_ERRORS && result != DM_ATA_ERROR && result != DM_SCSI_NOT_ACCEPTED)
            std::abort();
        if (path.GetTransferredLength() > path.GetRequestedLength()) std::abort();
        // Done means the drive's STATUS said so and all the data arrived.
        if (result == DM_NO_ERRORS &&
            (path.GetLastSenseLayout() == AtaSenseLayout::None || path.GetResidualCount() != 0))
            std::abort();
        path.GetReceivedImageText();
    }

    {
        CommandPath_SCSI path("/dev/sg0");
        uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x00, 0x60, 0x00};  // INQUIRY
        uint8_t sense[32] = {};
        std::vector<uint8_t> buffer(0x60, 0);
        const int32_t result = path.SendCommand(cdb, sizeof cdb, sense, sizeof sense,
                                                CommandFlag::DataIn, buffer.data(), 0x60);
        if (result != DM_NO_ERRORS && result != DM_SCSI_NOT_ACCEPTED) std::abort();
        if (path.GetTransferredLength() > path.GetRequestedLength()) std::abort();
    }
    return 0;
}
