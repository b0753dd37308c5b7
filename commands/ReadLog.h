#pragma once
// Reads pages of one general-purpose log of an ATA drive with READ LOG EXT into a buffer
// the command owns ("-read_gpl", and the SATA PHY event counters reader).

#include "feature/Function.h"

#include <cstdint>
#include <memory>

class ReadLog : public Function {
public:
    // At most this many pages go into one READ LOG EXT.
    static constexpr uint32_t kPagesPerCommand = 255;
    // A log page, whatever the drive's logical sector size.
    static constexpr uint32_t kPageBytes = 512;

    // The LBA field of READ LOG EXT: log address in bits 7:0, page number bits 7:0 in
    // bits 15:8 and bits 15:8 in bits 39:32.
    static uint64_t MakeLbaField(uint8_t logAddress, uint16_t page);

    // Allocates a zero-filled buffer of pageCount x kPageBytes bytes (none without a
    // device) and runs the readiness checks: 1, or 4, 97, 45, 3 (no ATA command set).
    ReadLog(DeviceManagement::Device* device, uint64_t lbaField, uint32_t pageCount,
            const FeatureCallbacks* callbacks);
    ~ReadLog() override;

    // Reads every page, at most kPagesPerCommand a command, each command starting at the
    // page after the last one read. True with status 0; false with 4 or 119.
    bool Execute() override;
    void Initialize() override;

    // The buffer stays the command's and lives as long as it does.
    uint8_t* GetBuffer(uint32_t& size) const;
    uint64_t GetLbaField() const { return lbaField_; }

private:
    struct BufferDeleter {
        void operator()(uint8_t* buffer) const;
    };
    std::unique_ptr<uint8_t, BufferDeleter> buffer_;
    uint32_t bufferSize_ = 0;
    uint64_t lbaField_ = 0;
    uint32_t pageCount_ = 0;
};
