#pragma once
// An adapter stands for one road to drives (the generic Linux scan, one NVMe controller,
// one RAID controller) and owns the drives found on it. Its primary list holds its drives;
// only a RAID-library adapter fills the secondary list, with the physical members of its
// volumes (which the volume drives also list, not owned, as their members).

#include "devicemanagement/Device.h"

#include <boost/property_tree/ptree_fwd.hpp>
#include <memory>
#include <string>
#include <vector>

namespace DeviceManagement {

// A list that owns its devices.
using OwnedDevices = std::vector<std::unique_ptr<Device>>;

// The device order, which is also the numbering order of the drives: devices that are not
// RAID members first, then the members; each group by DevicePath compared as text, byte by
// byte (so /dev/sg10 comes before /dev/sg2). True when a goes before b.
bool CompareDeviceOrder(const Device* a, const Device* b);

class Adapter : public Device {
public:
    Adapter();
    ~Adapter() override;

    std::string GetType() const { return type_; }

    // Appends the devices without passing ownership: each primary device, followed (without
    // the flag) by the members of a drive; with the flag, the secondary list after the
    // whole primary list instead.
    void CollectDevices(std::vector<Device*>& devices, bool includeSecondary = false) const;
    // Deletes the first primary device that is this pointer; anything else changes nothing.
    void RemoveDevice(Device* device);
    // Two drives with the same ModelNumber and SerialNumber, compared exactly.
    static bool IsSameDrive(const Device* a, const Device* b);
    // Takes the rescanned devices (the sequence is left empty) into the target list (our
    // primary or secondary list): replacing its devices, or, without replace-on-rescan,
    // keeping each known drive as the same object updated from its rescanned twin and
    // adding the new drives that answer their connection test.
    void MergeRescannedDevices(OwnedDevices& rescanned, OwnedDevices& target,
                               const ScanOptions& options);
    static void DeleteDevices(OwnedDevices& devices) { devices.clear(); }

    OwnedDevices& GetPrimaryDevices() { return primary_; }
    const OwnedDevices& GetPrimaryDevices() const { return primary_; }
    OwnedDevices& GetSecondaryDevices() { return secondary_; }
    const OwnedDevices& GetSecondaryDevices() const { return secondary_; }

    // Header rows "", "Drive" and "Type", "Model", "Serial", "Firmware"; a row per drive
    // of the primary list, the adapter type in the first one only; a row with the type
    // alone when the list is empty.
    std::unique_ptr<TextTable> ToTable() const override;
    // A new "adapter" child with "type", "identifier" and "drives", under which every
    // primary device writes itself.
    void ToPtree(boost::property_tree::ptree& node) const override;

    // Tells this adapter from another across scans.
    virtual std::string BuildIdentifier() const = 0;
    // Finds the adapter's drives and merges them into its lists. The generic adapter is
    // null when the generic adapter itself scans.
    virtual void ScanForDrives(const ScanOptions& options, Adapter* genericAdapter) = 0;
    // Issued after an NVMe firmware activation; a status code.
    virtual int32_t Reset() = 0;

protected:
    void SetType(const std::string& type) { type_ = type; }

private:
    std::string type_ = "unknown";
    OwnedDevices primary_;
    OwnedDevices secondary_;
};

class Adapter_NVMe : public Adapter {
public:
    Adapter_NVMe(int32_t portIndex, const std::string& controllerPath);
    ~Adapter_NVMe() override;

    // The controller path followed by the port index: /dev/nvme0 and 0 give /dev/nvme00.
    std::string BuildIdentifier() const override;
    const std::string& GetControllerPath() const { return controllerPath_; }

private:
    std::string controllerPath_;
};

}  // namespace DeviceManagement
