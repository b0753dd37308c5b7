#pragma once
// The firmware senders: each moves one image, already in memory, to one drive over the
// drive's bus. ATA drives take DOWNLOAD MICROCODE with offsets (one product family also
// needs a closing vendor step), NVMe drives Firmware Image Download and Firmware Commit,
// SCSI drives WRITE BUFFER in its download-with-offsets mode.
//
// Every sender refuses, before it sends anything, an image that is missing, empty or
// larger than its command's offset field can address (status 19).

#include "commands/FirmwareImage.h"
#include "feature/Function.h"

#include <cstdint>

// The time-out of a DOWNLOAD MICROCODE after which the drive may switch to the new
// microcode before it answers: long enough for the switch (hdparm allows as much), so
// that the host's error handling does not reset the link in the middle of it.
inline constexpr int32_t kActivationSeconds = 120;

// The value that the Vessik family's firmware expects in the buffer-offset field of the
// closing DOWNLOAD MICROCODE step before it takes the step from a genuine image.
inline constexpr uint16_t kVessikDownloadGuard = 0x5156;

class SendFirmware : public Function {
public:
    // Status 1; Initialize is left to the subclasses.
    SendFirmware(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    ~SendFirmware() override;

    // The image is borrowed: it must outlive Execute.
    void SetImage(const uint8_t* image) { image_ = image; }
    void SetImageSize(int32_t size) { imageSize_ = size; }
    const uint8_t* GetImage() const { return image_; }
    int32_t GetImageSize() const { return imageSize_; }

    // The largest image this sender's commands can address.
    virtual uint64_t LargestImage() const = 0;
    // Whether an image is set, holds at least one byte and is no larger than LargestImage.
    bool ImageFits() const;

    // The DOWNLOAD MICROCODE loop: the image in pieces of whole 512-byte blocks (the last
    // zero-padded), each through SendChunk with its block count and block offset; progress
    // 10 to 75. False with status 19 when a piece was refused or the image cannot be sent
    // (nothing sent then), false with status 2 when canceled between pieces.
    bool DownloadInChunks(const uint8_t* image, int32_t size);
    // One piece; true when the drive accepted it.
    virtual bool SendChunk(uint8_t* buffer, uint16_t blockCount, uint32_t blockOffset) = 0;

protected:
    // Status 19, state failed, false.
    bool Fail();
    // Whether a piece of the running DownloadInChunks is the one that ends the image.
    bool EndsTheImage(uint16_t blockCount, uint32_t blockOffset) const;
    // Whether the drive sits behind a controller in IDE mode (one block per command).
    bool OneBlockPerCommand() const;

private:
    const uint8_t* image_ = nullptr;
    int32_t imageSize_ = 0;
    uint64_t downloadBlocks_ = 0;  // blocks of the image DownloadInChunks is sending
};

class SendFirmware_ATA : public SendFirmware {
public:
    // Ends with Initialize: status 98 when the drive cannot take a microcode download.
    SendFirmware_ATA(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    ~SendFirmware_ATA() override;

    // Leaves SMART off and the drive in standby while the pieces go (unless the drive sits
    // behind the RAID library), sends them, and puts SMART back as it was. True when every
    // piece was accepted; on success the status stays 1, or is 84 when SMART could not be
    // switched back on.
    bool Execute() override;
    void Initialize() override;
    // The piece that ends the image runs under kActivationSeconds, every other one under
    // the time-out in force.
    bool SendChunk(uint8_t* buffer, uint16_t blockCount, uint32_t blockOffset) override;
    uint64_t LargestImage() const override;

    // Switches SMART for the download: off (status 85 when refused) and back on (84)
    // only when it was on when Execute began; a drive that had it off is left alone.
    bool SetSmart(bool enable);
    bool EnableSmart();
    bool DisableSmart();

private:
    bool prepare_ = true;
    bool smartWasEnabled_ = false;
};

class SendFirmware_ATA_Vessik : public SendFirmware_ATA {
public:
    SendFirmware_ATA_Vessik(DeviceManagement::Device* device, const FeatureCallbacks* callbacks,
                            uint16_t guard = kVessikDownloadGuard);
    ~SendFirmware_ATA_Vessik() override;

    // The ATA download, then DOWNLOAD MICROCODE 07h with the image's first block and the
    // guard in the buffer-offset field, under kActivationSeconds.
    bool Execute() override;

private:
    uint16_t guard_;
};

class SendFirmware_NVMe : public SendFirmware {
public:
    SendFirmware_NVMe(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    ~SendFirmware_NVMe() override;

    // Downloads the image, commits it to slot 1 for activation at the next reset, resets
    // the adapter and rescans. Runs under a 200-second time-out on the controller's path.
    bool Execute() override;
    void Initialize() override {}
    bool SendChunk(uint8_t*, uint16_t, uint32_t) override { return false; }
    uint64_t LargestImage() const override;
};

class SendFirmware_SCSI : public SendFirmware {
public:
    SendFirmware_SCSI(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    ~SendFirmware_SCSI() override;

    // WRITE BUFFER mode 07h, 4096 bytes a command, under a 200-second time-out.
    bool Execute() override;
    void Initialize() override {}
    bool SendChunk(uint8_t*, uint16_t, uint32_t) override { return false; }
    uint64_t LargestImage() const override;
};
