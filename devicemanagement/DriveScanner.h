#pragma once
// Finds the drives of the host and keeps them. The scanner owns the generic Linux
// adapter, the NVMe and RAID-library adapters found so far, its copy of the scan
// settings and the device list through which the rest of the program reaches the drives.
// A scan lets each adapter find its drives, collects them in a fixed order (the generic
// adapter's first, then each adapter's), identifies them, numbers them 0, 1, 2 ... and
// publishes them through the device list's product filter.

#include "devicemanagement/Adapter.h"
#include "devicemanagement/Adapter_Generic_Linux.h"
#include "devicemanagement/DeviceList.h"
#include "frontend/ProgramRecords.h"

#include <boost/property_tree/ptree_fwd.hpp>
#include <memory>
#include <string>
#include <vector>

class TextTable;

namespace DeviceManagement {

class DriveScanner {
public:
    // Default scan settings.
    DriveScanner();
    explicit DriveScanner(const ScanOptions& options);
    ~DriveScanner();
    DriveScanner(const DriveScanner&) = delete;
    DriveScanner& operator=(const DriveScanner&) = delete;

    // Takes a copy of the settings, then rescans.
    void Scan(const ScanOptions& options);
    void Rescan();

    void SetOptions(const ScanOptions& options);
    const ScanOptions* GetOptions() const { return options_.get(); }
    DeviceList* GetDeviceList() const { return deviceList_.get(); }
    Adapter_Generic_Linux* GetGenericAdapter() const { return genericAdapter_.get(); }
    const std::vector<std::unique_ptr<Adapter>>& GetAdapters() const { return adapters_; }

    void SetName(const std::string& name) { name_ = name; }
    const std::string& GetName() const { return name_; }
    void Log(const std::string& text) const;

    void ScanNvmeAdapters(std::vector<std::unique_ptr<Adapter>>& candidates);
    void ScanRaidAdapters(std::vector<std::unique_ptr<Adapter>>& candidates);
    void DeleteAdapters();

    // Scans again and tells which drives came (or gained a partition) and which went (or
    // lost one), by serial number. The out lists own the clones they receive; a gone
    // drive's clone links to no adapter and keeps only the command sets on its own path,
    // since the scan may have deleted its adapter.
    void ScanForChanges(const ScanOptions& options, std::vector<std::unique_ptr<Device>>& added,
                        std::vector<std::unique_ptr<Device>>& removed);
    // An adapter by "identifier" (or "adapter.identifier"), else a device by "serial" (or
    // "drive.serial"); null when nothing matches.
    Device* FindDevice(const boost::property_tree::ptree& request) const;

    // Rows of adapter type, model, serial and firmware, adapter by adapter.
    std::unique_ptr<TextTable> ToTable() const;
    void ToPtree(boost::property_tree::ptree& node) const;

private:
    void Init(const ScanOptions& options);

    std::vector<std::unique_ptr<Adapter>> adapters_;
    std::unique_ptr<ScanOptions> options_;
    std::unique_ptr<DeviceList> deviceList_;
    std::unique_ptr<Adapter_Generic_Linux> genericAdapter_;
    std::string name_;
};

// The four table forms of the scanner.
std::string PrintScannerTable(const DriveScanner& scanner, const std::string& separator = ",",
                              bool includeHeaders = true);
bool SaveScannerTableCsv(const DriveScanner& scanner, const std::string& path,
                         const std::string& separator = ",", bool append = false,
                         bool includeHeaders = true);
std::string RenderScannerTable(const DriveScanner& scanner, bool indent = false, bool frame = true);
bool SaveScannerTableText(const DriveScanner& scanner, const std::string& path,
                          bool indent = false, bool append = false, bool frame = true);

// The operating system's device rescan after an NVMe firmware activation: nothing to do
// on Linux.
int32_t RescanSystemDevices();

}  // namespace DeviceManagement
