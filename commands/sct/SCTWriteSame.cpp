#include "commands/sct/SCTWriteSame.h"

#include "commands/ExecuteStart.h"
#include "commands/sct/SCTCommands.h"
#include "common/ByteFields.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"

#include <array>
#include <iostream>

namespace {

namespace P = DeviceManagement::Properties;

constexpr uint16_t kWriteSame = 2;

// Command sector offsets.
constexpr std::size_t kLbaOffset = 4;
constexpr std::size_t kCountOffset = 12;
constexpr std::size_t kPatternOffset = 20;

// SCT status fields.
constexpr std::size_t kDeviceState = 10;
constexpr std::size_t kExtendedStatus = 14;
constexpr std::size_t kCurrentLba = 40;
constexpr uint8_t kBackgroundRunning = 5;
constexpr uint16_t kStillRunning = 0xFFFF;
constexpr uint16_t kCompleted = 0x0000;

uint16_t FunctionForMode(int mode)
{
    switch (mode) {
    case 1: return 0x0002;
    case 2: return 0x0101;
    case 3: return 0x0102;
    default: return 0x0001;
    }
}

}  // namespace

SCT_Write_Same::SCT_Write_Same(DeviceManagement::Device* device, int mode, uint64_t startLba,
                               uint64_t count, uint32_t pattern, const FeatureCallbacks* callbacks)
    : SCT(device, 0, callbacks), startLba_(startLba), count_(count)
{
    SetMaxSectorsPerRead(0);
    SetActionCode(kWriteSame);
    SetFunctionCode(FunctionForMode(mode));
    SetRange(startLba, count);
    for (std::size_t i = 0; i < 4; ++i) {
        SetBlockByte(kPatternOffset + i, static_cast<uint8_t>(pattern >> (8 * i)));
    }
    NameAfterCodes();
    SCT_Write_Same::Initialize();
}

void SCT_Write_Same::SetRange(uint64_t lba, uint64_t count)
{
    for (std::size_t i = 0; i < 8; ++i) {
        SetBlockByte(kLbaOffset + i, static_cast<uint8_t>(lba >> (8 * i)));
        SetBlockByte(kCountOffset + i, static_cast<uint8_t>(count >> (8 * i)));
    }
}

void SCT_Write_Same::Initialize()
{
    SCT::Initialize();
    if (GetStatus() == 1) {
        if (!IsVendorSctFamily(*GetDevice())) {
            SetStatus(118);
        } else if (GetDevice()->GetBoolProperty(P::RAIDMember)) {
            SetStatus(255);
        }
    }
    RequireAtaTransport();
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}

bool SCT_Write_Same::ReadStatus(uint8_t* status)
{
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    std::fill(status, status + kBlockSize, 0);
    return ata != nullptr && ata->SmartReadLog(status, kCommandLog, 1) == 0 &&
           ata->GetTransferredLength() >= kBlockSize;
}

bool SCT_Write_Same::Execute()
{
    if (!StartExecute(*this)) {
        return false;
    }

    const uint64_t end = startLba_ + count_;  // one past the last sector the user confirmed
    uint64_t passStart = startLba_;
    std::array<uint8_t, kBlockSize> status{};
    const ByteSpan fields(status.data(), status.size());
    // Where a pass may go on from: the LBA the drive reports, taken as the next one to
    // write, strictly inside what is left, so every pass stays within the range and each
    // one starts further on than the last.
    auto resumable = [&](uint64_t lba) { return lba > passStart && lba < end; };
    bool success = true;
    // Whether the drive may still be writing when the command gives up: from the moment
    // it took a request until a status read shows that request ended.
    bool mayBeRunning = false;
    while (true) {
        if (!SendCommandBlock()) {  // logs "Write SMART Log command failed."
            success = false;
            break;
        }
        mayBeRunning = true;
        // Whether the drive took the request shows only in its status: without one, nothing
        // says how far it got.
        if (!ReadStatus(status.data())) {
            Log("Read SMART log command failed.");
            success = false;
            break;
        }
        // FFFFh is a request still under way, also when the device state no longer shows
        // it running: until the LBA field names a point to go on from, nothing of the range
        // is known to be written, so the drive is asked again.
        auto stillRunning = [&]() {
            return GetLe16(fields, kExtendedStatus) == kStillRunning &&
                   (status[kDeviceState] == kBackgroundRunning ||
                    !resumable(GetLe64(fields, kCurrentLba)));
        };
        int polls = 0;
        int stalled = 0;
        uint64_t lastLba = GetLe64(fields, kCurrentLba);
        while (stillRunning()) {
            if (polls % 4 == 0) {
                std::cout << "\r" << std::string(38, ' ') << "\r" << std::flush;
                std::cout << "Writing pattern to the drive " << std::flush;
                polls = 0;
            }
            SleepSeconds(1);
            std::cout << ". " << std::flush;
            ++polls;
            if (!ReadStatus(status.data())) {
                Log("Read SMART log command failed.");
                success = false;
                break;
            }
            // Progress is an LBA that moved and still lies in this pass's part of the
            // range; anything else, however often it changes, counts towards the bound.
            const uint64_t lba = GetLe64(fields, kCurrentLba);
            const bool moved = lba != lastLba && lba >= passStart && lba <= end;
            stalled = moved ? 0 : stalled + 1;
            lastLba = lba;
            if (stalled >= kStalledPollLimit) {
                Log("The drive reports no progress: LBA " + ToDecimalString(lba) + " for " +
                    ToDecimalString(kStalledPollLimit) + " seconds.");
                success = false;
                break;
            }
        }
        if (!success) {
            break;
        }
        const uint16_t extended = GetLe16(fields, kExtendedStatus);
        mayBeRunning = extended == kStillRunning;
        if (extended != kCompleted && extended != kStillRunning) {
            Log("The drive ended the request with SCT status " + ToHexString(extended, 4) + "h.");
            success = false;
            break;
        }
        // The poll ends on FFFFh only with an LBA to go on from, so a request still under
        // way always resumes here; what breaks out below is a request the drive reported
        // completed (0000h), the only one that counts the range as written.
        const uint64_t reached = GetLe64(fields, kCurrentLba);
        if (resumable(reached)) {
            passStart = reached;
            SetRange(passStart, end - passStart);
            continue;
        }
        break;
    }
    std::cout << "\n";
    if (success) {
        Log("Passed.");
        SetStatus(0);
        SetState(StatePassed);
    } else {
        Log("Write same command failed.");
        SetStatus(167);
        SetState(StateFailed);
        // No abort is sent: the drive may go on filling the range on its own.
        if (mayBeRunning) {
            std::cout << "The drive may still be writing the pattern to the range; no abort "
                         "was sent."
                      << "\n";
        }
    }
    return success;
}
