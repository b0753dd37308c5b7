#pragma once
// One storage drive as the rest of the program sees it: a Device of kind 1, with an
// optional address record and, for a RAID volume, the list of its member devices (owned by
// their adapter, never by the volume).

#include "devicemanagement/Device.h"

#include <boost/property_tree/ptree_fwd.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OutputObject;

namespace DeviceManagement {

// A plain record, copied whole. Nothing in the program fills or reads its fields; a drive
// only ever gets one as a copy of another drive's.
struct DriveAddress {
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    int32_t fourth = 0;
    int32_t fifth = 0;
    std::string text;
    int32_t sixth = 0;
};

class Drive : public Device {
public:
    Drive();
    explicit Drive(const ScanOptions& settings);
    ~Drive() override;

    // A RAID member answers IDENTIFY DEVICE through its ATA set; any other drive its
    // path's probe.
    bool TestConnection() override;
    std::unique_ptr<Device> Clone() const override;
    // Partition scan off: header "Index", "Model", "Serial", "Firmware", "Device Path" and
    // one data row. On: the sectioned layout with a row per partition.
    std::unique_ptr<TextTable> ToTable() const override;
    void ToPtree(boost::property_tree::ptree& node) const override;

    using Device::CopyFrom;
    // Shares the other's members, copies its address record (when it has one), class name
    // and kind, then everything Device::CopyFrom copies.
    virtual void CopyFrom(const Drive& other);
    virtual Drive* GetDrive() { return this; }
    virtual void Reset() {}

    const DriveAddress* GetAddress() const { return address_.get(); }
    // A copy of the record, or none.
    void SetAddress(const DriveAddress* address);
    std::vector<Device*>& GetMemberDevices() { return members_; }
    const std::vector<Device*>& GetMemberDevices() const { return members_; }

    // DM_OPEN_FAILED when the drive does not answer; otherwise whether the disks behind
    // its node, and for an NVMe drive every namespace of its controller, carry partitions
    // (DM_PARTITIONS_PRESENT, also whenever that cannot be told) or not (DM_NO_PARTITION).
    int32_t CheckPartitions();
    // The DF bit of the last ATA command on the drive's path.
    bool GetDeviceFault() const;

    // A new "drive" child holding the drive's description, key by key.
    void BuildPtree(boost::property_tree::ptree& node) const;
    // A "drive" object of class "QuorvSSD" with its serial number (also as key), model
    // number and firmware; without a drive, the same properties without values.
    static std::unique_ptr<OutputObject> ToCimObject(const Drive* drive);

private:
    void InitDrive();

    std::unique_ptr<DriveAddress> address_;
    std::vector<Device*> members_;
};

}  // namespace DeviceManagement
