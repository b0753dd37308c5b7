#pragma once
// Identification turns a connected device into a described one: the identify commands
// of its bus are decoded into properties, and after each step the product catalogue adds
// what it knows of the drive. One strategy per bus; IdentifyDevice picks them.

#include <cstdint>

namespace DeviceManagement {

class Device;

// What an identification came to.
struct IdentifyResult {
    // Whether the bus's identify command (IDENTIFY DEVICE, Identify Controller, INQUIRY)
    // answered: whether the drive could be identified at all.
    bool answered = false;
    // What the strategy says: whether the drive was identified, except that the ATA
    // strategy in IDE mode says whether a firmware download may go ahead.
    bool result = false;
};

class DeviceIdentification {
public:
    // Every identification starts from 512-byte sectors (a sint32 SectorSize record), so
    // its one-sector transfers fit its 512-byte buffers.
    explicit DeviceIdentification(Device* device);
    virtual IdentifyResult Identify() = 0;

protected:
    ~DeviceIdentification() = default;
    // DetectProduct, MergeProductProperties, FreeProductProperties on the device's list.
    void RunCatalogue();

    Device* device_;
};

class DeviceIdentification_System : private DeviceIdentification {
public:
    explicit DeviceIdentification_System(Device* device) : DeviceIdentification(device) {}
    IdentifyResult Identify() override;
};

class DeviceIdentification_ATA : private DeviceIdentification {
public:
    explicit DeviceIdentification_ATA(Device* device) : DeviceIdentification(device) {}
    IdentifyResult Identify() override;
};

class DeviceIdentification_NVME : private DeviceIdentification {
public:
    explicit DeviceIdentification_NVME(Device* device) : DeviceIdentification(device) {}
    IdentifyResult Identify() override;
};

class DeviceIdentification_SCSI : private DeviceIdentification {
public:
    explicit DeviceIdentification_SCSI(Device* device) : DeviceIdentification(device) {}
    IdentifyResult Identify() override;
};

// The system strategy, then the strategy of the first command set found in the order
// ATA, NVMe, SCSI. What the last strategy came to: both true when only the system
// strategy ran (there was nothing to ask), both false for a null device.
IdentifyResult IdentifyDevice(Device* device);

// The namespace that NVMe commands of this device address, and the Lun that readers and
// commands turn into it (Lun + 1). For a device on an NVMe node the kernel decides: its
// namespace id is written back as Lun, and when the kernel does not tell, Lun becomes -1
// (namespace 0, which names no namespace): a number read from the node's name may name
// another namespace. A device on any other node keeps its Lun and addresses Lun + 1.
uint32_t SelectNamespace(Device& device);

}  // namespace DeviceManagement
