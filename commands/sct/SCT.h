#pragma once
// SMART Command Transport: an SCT request is one 512-byte command sector written to SMART
// log E0h; the drive answers with a 16-bit status word in the returned COUNT (low byte)
// and LBA 7:0 (high byte) registers and, for requests with data, with data sectors read
// from SMART log E1h. `SCT` builds and owns the command sector, sends it, takes the
// status word out of the returned registers and reads the data. The SCT command classes
// derive from it and only fill in the sector.
//
// SMART READ LOG and SMART WRITE LOG move 512-byte blocks whatever the drive's logical
// sector size, so every SCT transfer here is counted and sized in 512-byte blocks.

#include "common/ByteFields.h"
#include "feature/Function.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The command sector as written to log E0h: action code (bytes 0-1), function code
// (bytes 2-3), parameters from byte 4; all multi-byte fields little-endian.
struct SCTCommandBlock {
    std::array<uint8_t, 512> bytes{};
};

// The status word of an SCT command, from the register text of the SMART WRITE LOG that
// carried it (decimal byte values joined by "~"; COUNT at position 1, LBA 7:0 at 2).
// False when either cell is missing or is not a byte value: no status word was returned.
bool DecodeSctStatusWord(const std::string& registerText, uint16_t& word);

// The remaining SCT saves, word 241 of the SCT status (log E0h), from what the drive
// returned; -1 when the returned bytes do not reach it.
int32_t DecodeSctSavesRemaining(ByteSpan status);

class SCT : public Function {
public:
    static constexpr uint32_t kBlockSize = 512;
    static constexpr uint8_t kCommandLog = 0xE0;
    static constexpr uint8_t kDataLog = 0xE1;

    // Zeroed command sector, a zero-filled buffer for `dataSectors` 512-byte blocks, the
    // name "<serial> - SCT", then the readiness checks of SCT::Initialize.
    SCT(DeviceManagement::Device* device, uint32_t dataSectors, const FeatureCallbacks* callbacks);
    ~SCT() override;

    // Writes the command sector to log E0h, takes the status word, reads the data sectors
    // from log E1h. True with status 0 when every step worked; otherwise 4 (no drive),
    // 3 (no ATA command set), 116 (the write, or no status word came back) or 117 (a data
    // read failed or came back short).
    bool Execute() override;
    // 4, 97, 188, 45, 252; else 1. Whether the drive can carry SCT at all is asked by
    // the command classes after their family checks (RequireAtaTransport).
    void Initialize() override;

    uint16_t GetStatusWord() const { return statusWord_; }
    // The data buffer (owned by this object) and the bytes the last Execute received.
    const uint8_t* GetData(uint32_t& bytesRead) const;
    ByteSpan GetReceivedData() const { return ByteSpan(data_.data(), bytesRead_); }
    uint32_t GetDataSectors() const { return dataSectors_; }
    uint32_t GetDataBufferSize() const { return static_cast<uint32_t>(data_.size()); }

    // Copies the action and function codes into bytes 0-3 of the command sector.
    void StoreCodes();
    uint16_t GetActionCode() const { return actionCode_; }
    uint16_t GetFunctionCode() const { return functionCode_; }
    // Block byte 4 on; the size is 508.
    uint8_t* GetParameterArea(uint32_t& size);
    const SCTCommandBlock& GetCommandBlock() const { return block_; }

    // The persistent SCT saves the drive still allows: 100 for unlimited (known firmware),
    // the drive's count from its SCT status otherwise, -1 when it cannot be read.
    int32_t GetSavesRemaining();
    // 1 to go on, 81 to stop; prints its warnings and its error to standard output.
    int32_t CheckSavesRemaining(bool cancelAtZero);

protected:
    // At status 1: 3 without an ATA command set, 141 for a drive whose sector size is
    // unknown (0) or implausible. Each command class asks it last in its Initialize, after
    // the product-family checks, so that a drive of no admitted family (a SCSI drive among
    // them) hears 118 rather than the missing transport.
    void RequireAtaTransport();
    void SetActionCode(uint16_t code) { actionCode_ = code; }
    void SetFunctionCode(uint16_t code) { functionCode_ = code; }
    void SetMaxSectorsPerRead(uint8_t sectors) { maxSectorsPerRead_ = sectors; }
    // A little-endian word of the command sector.
    void SetBlockWord(std::size_t offset, uint16_t value);
    void SetBlockByte(std::size_t offset, uint8_t value) { block_.bytes.at(offset) = value; }
    // "<serial> - SCT; Action: AAAA, Function: FFFF, B4, B5": the name of a command class.
    void NameAfterCodes();
    // Sends the command sector (codes stored first) and takes the status word; false with
    // the failure status set. For classes that send the sector themselves.
    bool SendCommandBlock();

private:
    uint16_t actionCode_ = 0;
    uint16_t functionCode_ = 0;
    SCTCommandBlock block_;
    std::vector<uint8_t> data_;
    uint32_t dataSectors_ = 0;
    uint32_t bytesRead_ = 0;
    uint8_t maxSectorsPerRead_ = 255;
    uint16_t statusWord_ = 0;
};
