/*
 * Decodes the SATA PHY event counter log (general-purpose log 11h, page 0) and shows it as a
 * table. DecodePhyEventCounters walks the page entry by entry: an identifier word, then a
 * little-endian value whose width comes from the word's size code. GetPhyEventName looks each
 * identifier up in a fixed table. PhyCountersParser probes the log in Initialize and maps that
 * result to a status. Execute reads the page again, keeps a copy for GetBuffer, logs a hex dump
 * and adds one "~"-separated row per counter. Status and state after Execute come from that read.
 */
#include "readers/PhyCountersParser.h"

#include "catalogue/ProductNames.h"
#include "commands/ReadLog.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/PropertyDescriptors.h"

#include <array>
#include <utility>

namespace {

namespace P = DeviceManagement::Properties;

// The log address passed to MakeLbaField together with page 0.
constexpr uint8_t kPhyEventCounterLog = 0x11;
// Entries begin at byte 4; the bytes before them are not decoded.
constexpr std::size_t kFirstEntry = 4;
// Bits 11:0 are the identifier and bits 14:12 the size code; bit 15 is not used.
constexpr uint16_t kIdentifierMask = 0x0FFF;

// Maps a size code to the value's width in bytes; codes 0, 5, 6 and 7 fall back to 2. For example,
// code 2 gives a 4-byte value.
uint8_t ValueWidth(uint8_t sizeCode)
{
    switch (sizeCode) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 6;
    case 4: return 8;
    default: return 2;
    }
}

struct NamedCounter {
    uint16_t identifier;
    const char* name;
};

// A linear lookup table; any identifier not listed here is named "Unknown".
constexpr std::array<NamedCounter, 20> kCounterNames{{
    {0x000, "No Counter value."},
    {0x001, "Command failed and ICRC error bit set to one in Error register"},
    {0x002, "R_ERRP response for Data FIS"},
    {0x003, "R_ERRP response for Device-to-Host Data FIS"},
    {0x004, "R_ERRP response for Host-to-Device Data FIS"},
    {0x005, "R_ERRP response for non-Data FIS"},
    {0x006, "R_ERRP response for Device-to-Host non-Data FIS"},
    {0x007, "R_ERRP response for Host-to-Device non-Data FIS"},
    {0x008, "Device-to-Host non-Data FIS retries"},
    {0x009, "Transitions from drive PHYRDY to drive PHYRDYn"},
    {0x00A, "Signature Device-to-Host Register FISes sent due to a COMRESET"},
    {0x00B, "CRC errors within a Host-to-Device FIS"},
    {0x00D, "Non-CRC errors within a Host-to-Device FIS"},
    {0x00F, "R_ERRP response for Host-to-Device Data FIS due to CRC errors"},
    {0x010, "R_ERRP response for Host-to-Device Data FIS due to non-CRC errors"},
    {0x012, "R_ERRP response for Host-to-Device non-Data FIS due to CRC errors"},
    {0x013, "R_ERRP response for Host-to-Device non-Data FIS due to non-CRC errors"},
    {0xC00, "(Port Multiplier) Host-to-Device non-Data FIS R_ERRP ending status due to "
            "collision"},
    // The dash is an en dash (U+2013), written in UTF-8 so terminals and CSV readers show it.
    {0xC01, "(Port Multiplier) Signature Register \xE2\x80\x93 Device-to-Host FISes"},
    {0xC02, "(Port Multiplier) Corrupt CRC propagation of Device-to-Host FISes"},
}};

}  // namespace

std::vector<PhyEventCounter> DecodePhyEventCounters(ByteSpan page)
{
    std::vector<PhyEventCounter> counters;
    // Example: a word 0x1001 at byte 4 gives identifier 1 with size code 1, so the width is 2. The
    // value is read from bytes 6 and 7, and the next entry starts at byte 8.
    std::size_t offset = kFirstEntry;
    // The walk ends when fewer than 2 bytes remain.
    while (HasBytes(page, offset, 2)) {
        const uint16_t word = GetLe16(page, offset);
        PhyEventCounter counter;
        counter.identifier = word & kIdentifierMask;
        // An identifier of 0 ends the list whatever bits 15:12 hold.
        if (counter.identifier == 0) {
            break;
        }
        counter.sizeCode = static_cast<uint8_t>((word >> 12) & 0x07);
        counter.width = ValueWidth(counter.sizeCode);
        offset += 2;
        if (!HasBytes(page, offset, counter.width)) {
            break;
        }
        counter.value = GetLe(page, offset, counter.width);
        offset += counter.width;
        counters.push_back(counter);
    }
    return counters;
}

std::string GetPhyEventName(uint16_t identifier)
{
    // The first entry with a matching identifier wins.
    for (const NamedCounter& counter : kCounterNames) {
        if (counter.identifier == identifier) {
            return counter.name;
        }
    }
    return "Unknown";
}

PhyCountersParser::PhyCountersParser(DeviceManagement::Device* device) : Parser(device)
{
    SetName((device != nullptr ? device->GetStringProperty(P::SerialNumber) : std::string()) +
            " - Phy Counters Parser");
    // The qualified call runs this class's Initialize directly. Inside a constructor, a virtual
    // call would not reach a derived override in any case.
    PhyCountersParser::Initialize();
}

PhyCountersParser::~PhyCountersParser() = default;

void PhyCountersParser::Initialize()
{
    // The header row is split on "," while the counter rows are split on "~".
    GetTable().AddHeaderRow("Counter ID,Description,Counter Value", ",");
    int32_t status = 0;
    {
        const ReadLog probe(GetDevice(), ReadLog::MakeLbaField(kPhyEventCounterLog, 0), 1,
                            nullptr);
        status = probe.GetStatus();
    }
    // Only a status of 1 is refined further; any other probe status is kept as it is.
    if (status == 1) {
        const DeviceManagement::Device* device = GetDevice();
        const std::string product = device->GetStringProperty(P::Product);
        // The product must equal ProductFamilyA exactly or contain ProductFamilyB ignoring case;
        // otherwise the status is 118. A supported product with a non-empty ErrorString gets 252.
        if (product != ProductFamilyA && !ContainsNoCase(product, ProductFamilyB)) {
            status = 118;
        } else if (!device->GetStringProperty(P::ErrorString).empty()) {
            status = 252;
        }
    }
    SetStatus(status);
    Log("Initialized with status: " + ToSignedDecimalString(status) + ".");
}

bool PhyCountersParser::Execute()
{
    Log("Executing...");
    // Clearing first means a failed read leaves GetBuffer returning null rather than the bytes of
    // an older read.
    logCopy_.clear();
    haveCopy_ = false;

    ReadLog read(GetDevice(), ReadLog::MakeLbaField(kPhyEventCounterLog, 0), 1, nullptr);
    bool result = false;
    // Execute runs only when the read's own status is 1.
    if (read.GetStatus() == 1 && read.Execute()) {
        uint32_t size = 0;
        const uint8_t* buffer = read.GetBuffer(size);
        // The copy is what GetBuffer hands out, because read is local to this call.
        logCopy_.assign(buffer, buffer + size);
        haveCopy_ = true;
        Log("Raw Buffer Data: \n" +
            HexDump(logCopy_.data(), static_cast<int32_t>(logCopy_.size()), 16));

        for (const PhyEventCounter& counter : DecodePhyEventCounters(logCopy_)) {
            Log("PHY Event identtifier found: " + ToDecimalString(counter.identifier));
            Log("PHY Counter size: " + ToDecimalString(counter.sizeCode));
            Log("PHY Counter Value: " + ToDecimalString(counter.value));
            // The identifier is shown as three hex digits with "0x" in front, so 0x00A gives
            // "0x00A", followed by the name and the decimal value.
            GetTable().AddRow("0x" + ToHexString(counter.identifier, 3) + "~" +
                                  GetPhyEventName(counter.identifier) + "~" +
                                  ToDecimalString(counter.value),
                              "~");
        }
        result = true;
    }
    // The read's status and state replace Initialize's, even when the read failed.
    SetStatus(read.GetStatus());
    SetState(read.GetState());
    return result;
}

void PhyCountersParser::WriteData(boost::property_tree::ptree& /*tree*/) {}

const uint8_t* PhyCountersParser::GetBuffer(uint32_t& size) const
{
    // Before any good read, size is 0 and the pointer is null, because Execute clears logCopy_
    // together with haveCopy_.
    size = static_cast<uint32_t>(logCopy_.size());
    return haveCopy_ ? logCopy_.data() : nullptr;
}
