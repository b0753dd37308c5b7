#include "commands/sct/SCT.h"

#include "catalogue/ProductNames.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"

#include <algorithm>
#include <iostream>

namespace {

namespace P = DeviceManagement::Properties;

// Positions in the returned register text.
constexpr std::size_t kCountCell = 1;
constexpr std::size_t kLbaLowCell = 2;

// Word 241 of the SCT status: the persistent saves left.
constexpr std::size_t kSavesRemainingOffset = 482;

constexpr int32_t kUnlimitedSaves = 100;
constexpr int32_t kSavesWarningLimit = 50;

// One register cell: a decimal byte value and nothing else.
bool ReadRegisterCell(const std::vector<std::string>& cells, std::size_t position, uint16_t& value)
{
    if (position >= cells.size()) {
        return false;
    }
    const std::string& cell = cells[position];
    if (cell.empty() || cell.size() > 3 || !IsDecimalDigits(cell)) {
        return false;
    }
    const int64_t number = ParseLong(cell);
    if (number < 0 || number > 0xFF) {
        return false;
    }
    value = static_cast<uint16_t>(number);
    return true;
}

// The three firmware characters from position 5 that tell the releases with unlimited saves.
std::string FirmwareGeneration(const std::string& firmware)
{
    return firmware.size() > 5 ? firmware.substr(5, 3) : std::string();
}

}  // namespace

bool DecodeSctStatusWord(const std::string& registerText, uint16_t& word)
{
    const std::string firstLine = registerText.substr(0, registerText.find('\n'));
    std::vector<std::string> cells;
    SplitString(firstLine, cells, "~");
    uint16_t low = 0;
    uint16_t high = 0;
    if (!ReadRegisterCell(cells, kCountCell, low) || !ReadRegisterCell(cells, kLbaLowCell, high)) {
        return false;
    }
    word = static_cast<uint16_t>(high << 8 | low);
    return true;
}

int32_t DecodeSctSavesRemaining(ByteSpan status)
{
    if (!HasBytes(status, kSavesRemainingOffset, 2)) {
        return -1;
    }
    return GetLe16(status, kSavesRemainingOffset);
}

SCT::SCT(DeviceManagement::Device* device, uint32_t dataSectors, const FeatureCallbacks* callbacks)
    : Function(device, callbacks), dataSectors_(dataSectors)
{
    data_.assign(static_cast<std::size_t>(dataSectors) * kBlockSize, 0);
    std::string serial;
    if (device != nullptr) {
        serial = device->GetStringProperty(P::SerialNumber);
    }
    SetName(serial + " - SCT");
    SCT::Initialize();
}

SCT::~SCT() = default;

void SCT::Initialize()
{
    ClearCancel();
    DeviceManagement::Device* device = GetDevice();
    DeviceManagement::Drive* drive = GetDrive();
    if (CannotTalkToDevice()) {
        SetStatus(4);
    } else if (device->GetBoolProperty(P::RAID) && !device->GetBoolProperty(P::QuorvRAID)) {
        SetStatus(97);
    } else if (drive != nullptr && drive->GetDeviceFault()) {
        SetStatus(188);
    } else if (!device->GetBoolProperty(P::Quorv) && !device->GetBoolProperty(P::QuorvRAID)) {
        SetStatus(45);
    } else if (!device->GetStringProperty(P::ErrorString).empty()) {
        SetStatus(252);
    } else {
        SetStatus(1);
    }
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}

void SCT::RequireAtaTransport()
{
    if (GetStatus() != 1) {
        return;
    }
    DeviceManagement::Device* device = GetDevice();
    if (GetAtaCommandSet() == nullptr) {
        // SCT travels in ATA SMART log commands; a drive without the ATA set (an NVMe
        // drive of an admitted family, say) has nothing to carry them.
        SetStatus(3);
    } else if (OneSectorBufferSize(*device) == 0 ||
               device->GetUIntProperty(P::SectorSize) == 0) {
        // The saves check reads one logical sector; with no trustworthy sector size there
        // is no buffer size to read it into.
        SetStatus(141);
    }
}

const uint8_t* SCT::GetData(uint32_t& bytesRead) const
{
    bytesRead = bytesRead_;
    return data_.data();
}

void SCT::StoreCodes()
{
    SetBlockWord(0, actionCode_);
    SetBlockWord(2, functionCode_);
}

uint8_t* SCT::GetParameterArea(uint32_t& size)
{
    size = static_cast<uint32_t>(block_.bytes.size() - 4);
    return block_.bytes.data() + 4;
}

void SCT::SetBlockWord(std::size_t offset, uint16_t value)
{
    block_.bytes.at(offset) = static_cast<uint8_t>(value & 0xFF);
    block_.bytes.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

void SCT::NameAfterCodes()
{
    std::string serial;
    if (GetDevice() != nullptr) {
        serial = GetDevice()->GetStringProperty(P::SerialNumber);
    }
    SetName(serial + " - SCT; Action: " + ToHexString(actionCode_, 4) + ", Function: " +
            ToHexString(functionCode_, 4) + ", " + ToHexString(block_.bytes[4], 2) + ", " +
            ToHexString(block_.bytes[5], 2));
}

bool SCT::SendCommandBlock()
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    if (ata == nullptr) {
        SetStatus(3);
        SetState(StateFailed);
        return false;
    }
    StoreCodes();
    // The sector is sent from a copy: the builder's buffer is not const.
    SCTCommandBlock sent = block_;
    if (ata->SmartWriteLog(sent.bytes.data(), kCommandLog, 1) != 0) {
        Log("Write SMART Log command failed.");
        SetStatus(116);
        SetState(StateFailed);
        return false;
    }
    uint16_t word = 0;
    if (!DecodeSctStatusWord(GetDevice()->GetReceivedImageText(), word)) {
        // The drive took the sector but its answer carries no status word: what it did
        // is unknown, so this cannot count as done.
        Log("Write SMART Log command returned no SCT status.");
        SetStatus(116);
        SetState(StateFailed);
        return false;
    }
    statusWord_ = word;
    return true;
}

bool SCT::Execute()
{
    Log("Executing...");
    bool success = true;
    uint32_t bytesRead = 0;
    DeviceManagement::Device* device = GetDevice();
    if (device == nullptr || !device->TestConnection()) {
        Log("Drive connection failed.");
        SetStatus(4);
        SetState(StateFailed);
        success = false;
    } else {
        Log("Drive connection successful.");
        success = SendCommandBlock();
    }

    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    uint32_t remaining = success ? dataSectors_ : 0;
    while (remaining != 0 && ata != nullptr) {
        const uint32_t sectors = std::min<uint32_t>(maxSectorsPerRead_ == 0 ? 1 : maxSectorsPerRead_,
                                                    remaining);
        remaining -= sectors;
        const uint32_t length = sectors * kBlockSize;
        const int32_t result = ata->SmartReadLog(data_.data() + bytesRead, kDataLog,
                                                 static_cast<uint8_t>(sectors));
        const uint32_t arrived = std::min(ata->GetTransferredLength(), length);
        if (result != 0 || arrived < length) {
            // A short chunk keeps what arrived, but the table is not whole.
            if (result == 0) {
                bytesRead += arrived;
            }
            Log("Read SMART Log command failed.");
            SetStatus(117);
            SetState(StateFailed);
            success = false;
            break;
        }
        bytesRead += length;
    }
    if (success) {
        Log("Passed.");
        SetStatus(0);
        SetState(StatePassed);
    }
    bytesRead_ = bytesRead;
    return success;
}

int32_t SCT::GetSavesRemaining()
{
    int32_t result = -1;
    DeviceManagement::Drive* drive = GetDrive();
    if (drive == nullptr) {
        return result;
    }
    const std::string product = drive->GetStringProperty(P::Product);
    const std::string oem = drive->GetStringProperty(P::OEM);
    const std::string generation = FirmwareGeneration(drive->GetStringProperty(P::Firmware));
    const bool familyA = product == ProductFamilyA;
    if (familyA || ContainsNoCase(product, ProductFamilyB)) {
        // Releases before these keep SCT settings without counting saves.
        const std::string lastCounted = familyA ? "253" : "311";
        if (oem.empty()) {
            if (generation < lastCounted) result = kUnlimitedSaves;
        } else if (oem == CustomerX) {
            if (generation <= "B00") result = kUnlimitedSaves;
        }
    }
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    if (result != -1 || ata == nullptr || !drive->TestConnection()) {
        return result;
    }
    const uint32_t sectorSize = OneSectorBufferSize(*drive);
    if (sectorSize == 0) {
        return result;
    }
    // The drive refreshes its SCT status after a media access; its result does not matter.
    std::vector<uint8_t> sector(sectorSize, 0);
    ata->ReadDma(sector.data(), 0, 1);
    std::vector<uint8_t> status(kBlockSize, 0);
    if (ata->SmartReadLog(status.data(), kCommandLog, 1) == 0) {
        const uint32_t arrived = std::min<uint32_t>(ata->GetTransferredLength(), kBlockSize);
        result = DecodeSctSavesRemaining(ByteSpan(status.data(), arrived));
    }
    return result;
}

int32_t SCT::CheckSavesRemaining(bool cancelAtZero)
{
    const int32_t saves = GetSavesRemaining();
    if (saves == -1) {
        std::cout << "Error: Failed to read the remaining number of SCT saves." << "\n";
        return 81;
    }
    if (saves >= 1 && saves <= kSavesWarningLimit) {
        std::cout << "Warning: The number of SCT saves remaining = " << saves << "\n";
        return 1;
    }
    if (saves == 0) {
        std::cout << "Warning: The number of SCT saves remaining has reached 0. Settings will NOT "
                     "persist over power-cycle!"
                  << "\n";
        if (cancelAtZero) {
            std::cout << "Canceling SCT command since there are no SCT saves remaining and it "
                         "requires a power-cycle."
                      << "\n";
            return 81;
        }
    }
    return 1;
}
