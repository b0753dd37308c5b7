#pragma once
// Identification turns a connected device into a described one: the identify commands
// of its bus are decoded into properties, and after each step the product catalogue adds
// what it knows of the drive. One strategy per bus; IdentifyDevice picks them.

#include <cstdint>

namespace DeviceManagement {

class Device;

class DeviceIdentification {
public:
    // Every identification starts from 512-byte sectors (a sint32 SectorSize record), so
    // its one-sector transfers fit its 512-byte buffers.
    explicit DeviceIdentification(Device* device);
    virtual bool Identify() = 0;
    // Whether the bus's identify command answered (IDENTIFY DEVICE, Identify Controller,
    // INQUIRY) during the last Identify. Unlike Identify's result, which for the ATA
    // strategy in IDE mode says whether a firmware download may go ahead, this says only
    // whether the drive could be identified at all.
    bool Answered() const { return answered_; }

protected:
    ~DeviceIdentification() = default;
    // DetectProduct, MergeProductProperties, FreeProductProperties on the device's list.
    void RunCatalogue();

    Device* device_;
    bool answered_ = false;
};

class DeviceIdentification_System : private DeviceIdentification {
public:
    explicit DeviceIdentification_System(Device* device) : DeviceIdentification(device) {}
    bool Identify() override;
    using DeviceIdentification::Answered;
};

class DeviceIdentification_ATA : private DeviceIdentification {
public:
    explicit DeviceIdentification_ATA(Device* device) : DeviceIdentification(device) {}
    bool Identify() override;
    using DeviceIdentification::Answered;
};

class DeviceIdentification_NVME : private DeviceIdentification {
public:
    explicit DeviceIdentification_NVME(Device* device) : DeviceIdentification(device) {}
    bool Identify() override;
    using DeviceIdentification::Answered;
};

class DeviceIdentification_SCSI : private DeviceIdentification {
public:
    explicit DeviceIdentification_SCSI(Device* device) : DeviceIdentification(device) {}
    bool Identify() override;
    using DeviceIdentification::Answered;
};

// The system strategy, then the strategy of the first command set found in the order
// ATA, NVMe, SCSI. The result is the last strategy's; false for a null device. When
// answered is given, it receives whether the last strategy's identify command answered
// (true when only the system strategy ran: there was nothing to ask).
bool IdentifyDevice(Device* device, bool* answered = nullptr);

// The namespace that NVMe commands of this device address, and the Lun that readers and
// commands turn into it (Lun + 1). For a device on an NVMe node the kernel decides: its
// namespace id is written back as Lun, and when the kernel does not tell, Lun becomes -1
// (namespace 0, which names no namespace) instead of a number guessed from the node's
// name. A device on any other node keeps its Lun and addresses Lun + 1.
uint32_t SelectNamespace(Device& device);

}  // namespace DeviceManagement
