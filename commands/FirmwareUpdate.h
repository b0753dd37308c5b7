#pragma once
// The firmware update: checks that the drive may be updated, picks the sender for its
// bus and product family, hands it the image, runs it, identifies the drive again and
// decides pass or fail.
//
// The image comes from a file, from the caller's memory, or from a pair of functions
// that name and load images one after another (several images in a row). An image-name
// function may answer with a status word instead of a name (see StatusOfImageName).

#include "commands/FirmwareSenders.h"
#include "feature/Function.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace DeviceManagement {
class PropertyList;
}

// Given a drive's properties (or a list holding only Product = the previous name), the
// name of the next image, or a status word.
using FirmwareNameFunction = std::function<std::string(const DeviceManagement::PropertyList&)>;
// The image of that name and its size, or null. The image stays the supplier's.
using FirmwareLoadFunction = std::function<const uint8_t*(const std::string& name, int32_t& size)>;

class FirmwareUpdate : public Function {
public:
    // Each ends with Initialize; read the status before calling Execute.
    FirmwareUpdate(DeviceManagement::Device* device, bool allowWhenSecurityEnabled,
                   FirmwareNameFunction nameFunction, FirmwareLoadFunction loadFunction,
                   const FeatureCallbacks* callbacks);
    FirmwareUpdate(DeviceManagement::Device* device, bool allowWhenSecurityEnabled,
                   const std::string& imagePath, const FeatureCallbacks* callbacks);
    FirmwareUpdate(DeviceManagement::Device* device, bool allowWhenSecurityEnabled,
                   const uint8_t* image, int32_t imageSize, const FeatureCallbacks* callbacks);
    ~FirmwareUpdate() override;

    // Sends every image and decides on the last: a pass when the sender delivered it or
    // the drive's firmware revision changed. Status 0, or the sender's failure, 10 when
    // there is no usable image, 4 when the drive does not answer.
    bool Execute() override;
    void Initialize() override;

    // Reads and checks the image file now, before anyone is asked to confirm: false, with
    // status 10, state failed and the reason in GetImageProblem, when the file cannot be
    // used. Execute then sends this image. True at once for the other image sources.
    bool ReadImageAhead();
    // Why the last image could not be used (empty when it could), for the user.
    const std::string& GetImageProblem() const { return imageProblem_; }
    // Whether the image went through but SMART, switched off for the download, could not
    // be switched back on (the sender's status 84).
    bool LeftSmartDisabled() const;
    SendFirmware* GetSender() const { return sender_.get(); }

private:
    // The image of the current pass (owned by fileImage_ when read from the file).
    const uint8_t* GetImage(int32_t& size, std::string& name);
    const uint8_t* GetFirstImage(int32_t& size);
    const uint8_t* GetNextImage(int32_t& size, std::string& name);
    const uint8_t* ReadImageFile(int32_t& size);
    // Whether the image may go to the sender; records the problem when not.
    bool CheckImage(const uint8_t* image, int32_t size);
    void ChooseSender();

    std::string imagePath_;
    const uint8_t* memoryImage_ = nullptr;
    int32_t memoryImageSize_ = 0;
    std::unique_ptr<SendFirmware> sender_;
    bool allowWhenSecurityEnabled_ = false;
    FirmwareNameFunction nameFunction_;
    FirmwareLoadFunction loadFunction_;
    std::unique_ptr<uint8_t[]> fileImage_;
    int32_t fileImageSize_ = 0;
    std::string imageProblem_;
};
