#pragma once
// The published result of a scan: the drives the rest of the program may select, in
// the numbering order of the scan. The list points at devices its adapters own; it never
// deletes one, and its pointers are valid until the next scan replaces the drives.

#include "devicemanagement/Device.h"
#include "frontend/ProgramRecords.h"

#include <boost/property_tree/ptree_fwd.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OutputList;
class OutputMessage;
class TextTable;

namespace DeviceManagement {

class DeviceList {
public:
    explicit DeviceList(const ScanOptions& options);
    ~DeviceList();
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;

    // The list's own copy of the settings (only the product filter and the partition
    // scan switch are read here).
    void SetOptions(const ScanOptions& options);

    const std::vector<Device*>& GetDevices() const { return devices_; }
    std::size_t Count() const { return devices_.size(); }
    void AddAll(std::vector<Device*>& devices) const;

    // Replaces the contents with the given devices, or, with a product filter, with the
    // drives whose Product contains one of the filter texts (ignoring case).
    void FilterByProduct(const std::vector<Device*>& devices);

    // Lookups: the first match in list order, or null.
    Device* FindByIndex(int32_t index) const;       // any kind of device
    Device* FindDriveByIndex(int32_t index) const;  // drives only
    bool HasDrive(int32_t index) const;
    Device* FindByPartition(const std::string& name) const;  // exact partition name
    Device* FindBySerial(const std::string& serial) const;   // ignoring case
    Device* FindByPath(const std::string& path) const;       // ignoring case
    Device* FindByCsmi(int64_t port, int64_t target) const;  // always null here
    // A device-interface path or a PnP id, matched against PNPString.
    Device* FindById(const std::string& id) const;

    // One row per drive: Index, Model, Serial, Firmware, Device Path (partition scan
    // off), or each drive's sectioned partition layout (on).
    std::unique_ptr<TextTable> ToTable() const;
    // A new "drives" child under which every drive writes itself.
    void ToPtree(boost::property_tree::ptree& node) const;

    // --- the request-style listing
    // The list as an output list of drive objects of the given class; without a list and
    // with the drive class, one object without values as the template of a drive.
    static std::unique_ptr<OutputList> ToOutputList(const DeviceList* list,
                                                    const std::string& className);
    // The drives a request names by their key property, or the whole list when the
    // request names none.
    void SelectRequested(std::vector<Device*>& devices, const OutputMessage* request) const;

private:
    std::vector<Device*> devices_;
    std::unique_ptr<ScanOptions> options_;
};

// The four table forms of the list.
std::string PrintDeviceListTable(const DeviceList& list, const std::string& separator = ",",
                                 bool includeHeaders = true);
bool SaveDeviceListTableCsv(const DeviceList& list, const std::string& path,
                            const std::string& separator = ",", bool append = false,
                            bool includeHeaders = true);
std::string RenderDeviceListTable(const DeviceList& list, bool indent = false, bool frame = true);
bool SaveDeviceListTableText(const DeviceList& list, const std::string& path, bool indent = false,
                             bool append = false, bool frame = true);

}  // namespace DeviceManagement
