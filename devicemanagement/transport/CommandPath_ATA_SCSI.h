#pragma once
// ATA commands to SATA drives that the host presents as SCSI generic devices: the
// registers travel in an ATA PASS-THROUGH (12) or (16) command block, and the returned
// registers come back in the sense data.

#include "devicemanagement/transport/CommandPath_SCSI.h"
#include "devicemanagement/transport/SenseData.h"

#include <array>

namespace DeviceManagement {

struct AtaPassThroughCdb {
    std::array<uint8_t, 16> bytes{};
    uint8_t length = 0;  // 16 for the 48-bit form, else 12
};

// The command block for two register blocks and a flag byte: the 16-byte form exactly
// when the flags say 48-bit. Always asks for the registers back (CK_COND).
AtaPassThroughCdb BuildAtaPassThroughCdb(const AtaRegisterBlock& current,
                                         const AtaRegisterBlock& extended, CommandFlags flags);

// 0 when the returned STATUS shows no drive error (no BSY, DF or ERR), else DM_ATA_ERROR.
// DRQ is not looked at here; the kernel reports a command that ended with DRQ set as
// failed in its sense key, which the path reads as well.
int32_t AtaCompletionStatus(const AtaRegisterBlock& returned);

// The register blocks a caller hands an ATA path: at most one block's bytes of each are
// taken in, and the returned registers are handed back within the same bounds.
struct AtaRegisterPair {
    AtaRegisterBlock current{};
    AtaRegisterBlock extended{};

    AtaRegisterPair(const uint8_t* first, uint8_t firstLength, const uint8_t* second,
                    uint8_t secondLength);
    void CopyOut(uint8_t* first, uint8_t firstLength, uint8_t* second,
                 uint8_t secondLength) const;
    // The 64-byte Sent/Received image: current block, then extended block, then zeros.
    void FillImage(CommandImage& image) const;
};

class CommandPath_ATA_SCSI : public CommandPath_SCSI {
public:
    explicit CommandPath_ATA_SCSI(const std::string& devicePath);
    ~CommandPath_ATA_SCSI() override;

    // firstBlock / secondBlock: the current and extended register blocks (8 bytes each),
    // both updated in place with the returned registers.
    //   0             the drive completed the command and all data moved;
    //   DM_ATA_ERROR  the returned STATUS has BSY, DF or ERR (ERROR in current[0]);
    //   DM_SCSI_NOT_ACCEPTED  the registers could not be read back (the command was
    //                 refused on its way, or the sense carries none), a host, driver or
    //                 time-out failure, a busy-type SCSI status, a sense key other than
    //                 NO SENSE or RECOVERED ERROR (the command failed below the drive's
    //                 STATUS, for example a data phase that broke off), or a data phase
    //                 that moved less than the command asked for;
    //   negative      the ioctl itself failed.
    int32_t SendOpcode(uint8_t* firstBlock, uint8_t firstLength, uint8_t* secondBlock,
                       uint8_t secondLength, CommandFlags flags, uint8_t* data,
                       uint32_t dataLength, void* asyncRequest) override;
    // ATA NOP: the node speaks ATA when the drive answers it (normally by aborting it).
    bool TestDevice() override;
    std::unique_ptr<CommandPath> Clone() const override;

    // How the last command's registers came back.
    AtaSenseLayout GetLastSenseLayout() const { return lastLayout_; }
    // The last command's sense said its 48-bit result had non-zero upper COUNT or LBA
    // bytes but, being fixed format, did not carry them: the extended block holds what was
    // sent there, not what the drive returned.
    bool UpperRegistersLost() const { return lastUpperRegistersLost_; }

private:
    AtaSenseLayout lastLayout_ = AtaSenseLayout::None;
    bool lastUpperRegistersLost_ = false;
};

}  // namespace DeviceManagement
