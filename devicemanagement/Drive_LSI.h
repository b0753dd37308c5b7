#pragma once
// One physical drive behind a RAID controller, known to the controller's library by a
// 16-bit device id. Its commands travel inside the library's pass-through request,
// through the ATA form of the path when the drive answers ATA, else the SCSI form.

#include "devicemanagement/Drive.h"
#include "devicemanagement/RaidLibrary.h"

#include <cstdint>
#include <memory>

namespace DeviceManagement {

class Drive_LSI : public Drive {
public:
    // DevicePath and ModelNumber "LSI" followed by the device id, DriverManufacturer
    // "LSI API".
    Drive_LSI(const ScanOptions& options, RaidLibraryContextPtr context, uint32_t controllerId,
              uint16_t deviceId);
    ~Drive_LSI() override;

    // The ATA form when the drive answers its probe, else the SCSI form; false when
    // neither answers (the drive keeps the path it had). The command set follows the form.
    bool Connect() override;
    std::unique_ptr<Device> Clone() const override;
    void Reset() override {}

    uint32_t GetControllerId() const { return controllerId_; }
    uint16_t GetDeviceId() const { return deviceId_; }
    const RaidLibraryContextPtr& GetContext() const { return context_; }

private:
    RaidLibraryContextPtr context_;
    uint32_t controllerId_;
    uint16_t deviceId_;
};

}  // namespace DeviceManagement
