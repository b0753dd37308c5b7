/*
 * Reads an ATA drive's IDENTIFY DEVICE data and turns it into text and a property tree. Initialize
 * sets status 118 when the device has no usable ATA command set. ReadIdentify fills a caller's
 * buffer: it reads one sector first, then sends IDENTIFY DEVICE. DescribeBuffer passes the
 * identify block and the device's serial, firmware and model strings to DescribeAtaIdentify.
 * WriteData groups the rows of the parser's table into word nodes, each with an optional breakdown
 * of its detail rows.
 */
#include "readers/AtaIdentifyDescription.h"
#include "readers/IdentifyParser.h"

#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <vector>

namespace P = DeviceManagement::Properties;
using DeviceManagement::CommandSet;

namespace {

// Gives an empty string for a missing cell, so callers can test rows of any width without checking
// for null; the row itself must not be null.
std::string CellText(const TableRow* row, int64_t index)
{
    const TableCell* cell = row->GetCell(index);
    return cell != nullptr ? cell->GetText() : std::string();
}

}  // namespace

ParseIdentify_ATA::ParseIdentify_ATA(DeviceManagement::Device* device) : ParseIdentify(device)
{
    // Without a device the name is only the suffix.
    SetName((device != nullptr ? device->GetStringProperty(P::SerialNumber) : std::string()) +
            " - Parse Identify ATA");
    Initialize();
}

ParseIdentify_ATA::~ParseIdentify_ATA() = default;

void ParseIdentify_ATA::Initialize()
{
    ClearCancel();
    // Slot 3 is never filled by a device; a set there would be taken for ATA.
    if (GetCommandSet(CommandSet::KindAta) == nullptr && GetCommandSet(3) == nullptr) {
        // When either set is present the status is left unchanged.
        SetStatus(118);
    }
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}

bool ParseIdentify_ATA::ReadIdentify(std::span<uint8_t> buffer)
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    // A buffer shorter than one identify block fails before any command is sent.
    if (ata == nullptr || buffer.size() < kAtaIdentifyBytes) {
        return false;
    }
    // A plain read of the first sector goes ahead of IDENTIFY DEVICE; whatever it
    // returns is not looked at.
    const DeviceManagement::Device* device = GetDevice();
    const std::size_t sectorSize = device != nullptr ? device->GetUIntProperty(P::SectorSize) : 0;
    // The scratch buffer takes the larger of the two sizes, so the one-sector read always fits. A
    // SectorSize of 0, or no device, still gives kAtaIdentifyBytes.
    std::vector<uint8_t> scratch(std::max(kAtaIdentifyBytes, sectorSize), 0);
    ata->ReadDma(scratch.data(), 0, 1);

    // Any non-zero result from IdentifyDevice counts as failure.
    if (ata->IdentifyDevice(buffer.data()) != 0) {
        return false;
    }
    // Less than the whole block would leave zeros of our own to be described as the
    // drive's data.
    return ata->GetTransferredLength() >= kAtaIdentifyBytes;
}

std::string ParseIdentify_ATA::DescribeBuffer(ByteSpan buffer)
{
    AtaIdentifyStrings strings;
    if (const DeviceManagement::Device* device = GetDevice()) {
        strings.serialNumber = device->GetStringProperty(P::SerialNumber);
        strings.firmware = device->GetStringProperty(P::Firmware);
        strings.modelNumber = device->GetStringProperty(P::ModelNumber);
    }
    // Only the first kAtaIdentifyBytes are described; a shorter buffer is passed whole.
    return DescribeAtaIdentify(buffer.first(std::min(buffer.size(), kAtaIdentifyBytes)), strings);
}

void ParseIdentify_ATA::WriteData(boost::property_tree::ptree& tree)
{
    using boost::property_tree::ptree;
    // The "data" node is added even on a non-zero status, so a failed read still writes an empty
    // node.
    ptree& data = tree.add_child("data", ptree());
    if (GetStatus() != 0) {
        return;
    }
    if (const DeviceManagement::Device* device = GetDevice()) {
        device->ToPtree(data);
    }
    ptree& identify = data.add_child("identify_data", ptree());
    // word points at the word node now being filled. breakdown is reset for each word, so detail
    // rows never go to an earlier word.
    ptree* word = nullptr;
    ptree* breakdown = nullptr;
    for (const TableRow* row : GetRows()) {
        // A row with text in its first cell starts a new word. Rows with an empty first cell are
        // detail lines of the word above them.
        if (!CellText(row, 0).empty()) {
            word = &identify.add_child("word", ptree());
            breakdown = nullptr;
            word->put("words", CellText(row, 0));
            word->put("description", CellText(row, 1));
            word->put("value", CellText(row, 2));
        } else if (word != nullptr) {
            if (breakdown == nullptr) {
                // The breakdown node is created lazily, so a word without detail rows has none.
                // For example, the rows "0,General,0x0040" and ",Bit 6,1" give one word with one
                // field.
                breakdown = &word->add_child("breakdown", ptree());
            }
            ptree& field = breakdown->add_child("field", ptree());
            field.put("description", CellText(row, 1));
            field.put("value", CellText(row, 2));
        }
    }
}
