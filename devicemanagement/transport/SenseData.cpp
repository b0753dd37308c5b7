#include "devicemanagement/transport/SenseData.h"

#include <cstddef>

namespace DeviceManagement {
namespace {

constexpr uint8_t kAtaStatusReturnDescriptor = 0x09;
constexpr uint8_t kAtaStatusReturnLength = 0x0C;

bool IsDescriptorFormat(uint8_t responseCode)
{
    return responseCode == 0x72 || responseCode == 0x73;
}

bool IsFixedFormat(uint8_t responseCode) { return responseCode == 0x70 || responseCode == 0x71; }

// The ATA Status Return descriptor, wherever it sits in the descriptor list; null
// when the list the driver wrote holds none (or only a truncated one).
const uint8_t* FindStatusReturnDescriptor(const uint8_t* sense, uint32_t length)
{
    if (length < 8) return nullptr;
    uint32_t end = 8u + sense[7];
    if (end > length) end = length;
    uint32_t position = 8;
    while (position + 2 <= end) {
        const uint8_t* descriptor = sense + position;
        const uint32_t size = 2u + descriptor[1];
        if (position + size > end) return nullptr;
        if (descriptor[0] == kAtaStatusReturnDescriptor && descriptor[1] >= kAtaStatusReturnLength)
            return descriptor;
        position += size;
    }
    return nullptr;
}

void ReadDescriptor(const uint8_t* d, AtaRegisterBlock& current, AtaRegisterBlock& extended)
{
    const bool extend = (d[2] & 0x01) != 0;
    current[AtaRegister::Error] = d[3];
    current[AtaRegister::Count] = d[5];
    current[AtaRegister::LbaLow] = d[7];
    current[AtaRegister::LbaMid] = d[9];
    current[AtaRegister::LbaHigh] = d[11];
    current[AtaRegister::Device] = d[12];
    current[AtaRegister::Status] = d[13];
    current[AtaRegister::Control] = 0;
    if (extend) {
        extended[0] = 0;
        extended[AtaRegister::Count] = d[4];
        extended[AtaRegister::LbaLow] = d[6];
        extended[AtaRegister::LbaMid] = d[8];
        extended[AtaRegister::LbaHigh] = d[10];
    }
}

bool LooksLikeAtaStatus(uint8_t status)
{
    return (status & AtaStatus::Busy) == 0 &&
           (status & (AtaStatus::DeviceReady | AtaStatus::Error)) != 0;
}

}  // namespace

AtaSenseLayout ParseAtaReturnDescriptor(const uint8_t* sense, uint32_t senseLength,
                                        AtaRegisterBlock& current, AtaRegisterBlock& extended)
{
    if (sense == nullptr || senseLength == 0) return AtaSenseLayout::None;
    const uint8_t responseCode = sense[0] & 0x7F;

    if (IsDescriptorFormat(responseCode)) {
        const uint8_t* descriptor = FindStatusReturnDescriptor(sense, senseLength);
        if (descriptor == nullptr) return AtaSenseLayout::None;
        ReadDescriptor(descriptor, current, extended);
        return AtaSenseLayout::Descriptor;
    }

    // Both fixed layouts put ERROR to COUNT within the first 12 bytes.
    if (!IsFixedFormat(responseCode) || senseLength < 12) return AtaSenseLayout::None;

    const bool valid = (sense[0] & 0x80) != 0;
    const bool informationSet = (sense[3] | sense[4] | sense[5] | sense[6]) != 0;
    if (valid || informationSet) {
        current[AtaRegister::Error] = sense[3];
        current[AtaRegister::Status] = sense[4];
        current[AtaRegister::Device] = sense[5];
        current[AtaRegister::Count] = sense[6];
        current[AtaRegister::LbaLow] = sense[9];
        current[AtaRegister::LbaMid] = sense[10];
        current[AtaRegister::LbaHigh] = sense[11];
        current[AtaRegister::Control] = 0;
        // Byte 8 only says whether the upper bytes were non-zero, not what they were:
        // the extended block keeps what was sent.
        return AtaSenseLayout::FixedSat;
    }

    if (!LooksLikeAtaStatus(sense[9])) return AtaSenseLayout::None;
    current[AtaRegister::Error] = sense[8];
    current[AtaRegister::Status] = sense[9];
    current[AtaRegister::Device] = sense[10];
    current[AtaRegister::Count] = sense[11];
    if (senseLength > 17) current[AtaRegister::LbaLow] = sense[17];
    if (senseLength > 18) current[AtaRegister::LbaMid] = sense[18];
    if (senseLength > 19) current[AtaRegister::LbaHigh] = sense[19];
    current[AtaRegister::Control] = 0;
    return AtaSenseLayout::FixedLegacy;
}

bool AtaUpperRegistersLost(AtaSenseLayout layout, const uint8_t* sense, uint32_t senseLength)
{
    constexpr uint8_t kExtend = 0x80;
    constexpr uint8_t kUpperNonZero = 0x60;  // COUNT (15:8), LBA (47:24)
    std::size_t at = 0;
    if (layout == AtaSenseLayout::FixedSat) at = 8;
    else if (layout == AtaSenseLayout::FixedLegacy) at = 16;
    else return false;
    if (sense == nullptr || senseLength <= at) return false;
    return (sense[at] & kExtend) != 0 && (sense[at] & kUpperNonZero) != 0;
}

SenseSummary SummarizeSense(const uint8_t* sense, uint32_t senseLength)
{
    SenseSummary summary;
    if (sense == nullptr || senseLength == 0) return summary;
    const uint8_t responseCode = sense[0] & 0x7F;
    if (IsDescriptorFormat(responseCode)) {
        if (senseLength < 4) return summary;
        summary.key = sense[1] & 0x0F;
        summary.asc = sense[2];
        summary.ascq = sense[3];
    } else if (IsFixedFormat(responseCode)) {
        if (senseLength < 3) return summary;
        summary.key = sense[2] & 0x0F;
        if (senseLength > 12) summary.asc = sense[12];
        if (senseLength > 13) summary.ascq = sense[13];
    } else {
        return summary;
    }
    summary.present = true;
    summary.responseCode = responseCode;
    return summary;
}

}  // namespace DeviceManagement
