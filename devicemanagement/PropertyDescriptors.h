#pragma once
// The names of every device property: key, display name and declared type. Every
// layer reads and writes device properties through these, never through bare keys.
//
// They are constant-initialised data (no constructor runs), so static initialisers in
// any other translation unit may read them, and copy them into records, safely.

#include "devicemanagement/DeviceProperty.h"

#include <array>

namespace DeviceManagement::Properties {

inline constexpr PropertyDescriptor BusType{"BusType", "Bus Type", PropertyType::SInt16};
inline constexpr PropertyDescriptor ConfigID{"ConfigID", "Config ID", PropertyType::String};
inline constexpr PropertyDescriptor ControllerCompatibleIDs{"ControllerCompatibleIDs", "Controller Compatible IDs", PropertyType::String};
inline constexpr PropertyDescriptor ControllerDescription{"ControllerDescription", "Controller Description", PropertyType::String};
inline constexpr PropertyDescriptor ControllerID{"ControllerID", "Controller ID", PropertyType::String};
inline constexpr PropertyDescriptor ControllerIDEMode{"ControllerIDEMode", "Controller IDE Mode", PropertyType::Boolean};
inline constexpr PropertyDescriptor ControllerManufacturer{"ControllerManufacturer", "Controller Manufacturer", PropertyType::String};
inline constexpr PropertyDescriptor ControllerService{"ControllerService", "Controller Service", PropertyType::String};
inline constexpr PropertyDescriptor CSMI{"CSMI", "CSMI", PropertyType::Boolean};
inline constexpr PropertyDescriptor DevicePath{"DevicePath", "Device Path", PropertyType::String};
inline constexpr PropertyDescriptor DIPMEnabled{"DIPMEnabled", "DIPM Enabled", PropertyType::Boolean};
inline constexpr PropertyDescriptor DIPMSupported{"DIPMSupported", "DIPM Supported", PropertyType::Boolean};
inline constexpr PropertyDescriptor DownloadMicrocodePossible{"DownloadMicrocodePossible", "Download Microcode Possible", PropertyType::Boolean};
inline constexpr PropertyDescriptor DriverDescription{"DriverDescription", "Driver Description", PropertyType::String};
inline constexpr PropertyDescriptor DriverMajorVersion{"DriverMajorVersion", "Driver Major Version", PropertyType::SInt32};
inline constexpr PropertyDescriptor DriverManufacturer{"DriverManufacturer", "Driver Manufacturer", PropertyType::String};
inline constexpr PropertyDescriptor DriverMinorVersion{"DriverMinorVersion", "Driver Minor Version", PropertyType::SInt32};
inline constexpr PropertyDescriptor EndToEndDataProtCapabilities{"EndToEndDataProtCapabilities", "End To End Data Protection Capabilities", PropertyType::UInt16};
inline constexpr PropertyDescriptor ErrorString{"ErrorString", "Error String", PropertyType::String};
inline constexpr PropertyDescriptor Firmware{"Firmware", "Firmware", PropertyType::String};
inline constexpr PropertyDescriptor HDD{"HDD", "HDD", PropertyType::Boolean};
inline constexpr PropertyDescriptor Index{"Index", "Index", PropertyType::SInt32};
inline constexpr PropertyDescriptor Quorv{"Quorv", "Quorv", PropertyType::Boolean};
inline constexpr PropertyDescriptor QuorvRAID{"QuorvRAID", "Quorv RAID", PropertyType::Boolean};
inline constexpr PropertyDescriptor LSI{"LSI", "LSI", PropertyType::Boolean};
inline constexpr PropertyDescriptor Lun{"Lun", "Logical Unit Number", PropertyType::SInt32};
inline constexpr PropertyDescriptor MarketingString{"MarketingString", "Marketing String", PropertyType::String};
inline constexpr PropertyDescriptor MaximumLBA{"MaximumLBA", "Maximum LBA", PropertyType::UInt64};
inline constexpr PropertyDescriptor ModelNumber{"ModelNumber", "Model Number", PropertyType::String};
inline constexpr PropertyDescriptor NativeMaxLBA{"Native Max LBA", "Native Maximum LBA", PropertyType::UInt64};
inline constexpr PropertyDescriptor NumErrorLogPageEntries{"NumErrorLogPageEntries", "Number Error Log Page Entries", PropertyType::UInt16};
inline constexpr PropertyDescriptor NumLBAFormats{"NumLBAFormats", "Number LBA Formats", PropertyType::UInt16};
inline constexpr PropertyDescriptor OEM{"OEM", "OEM", PropertyType::String};
inline constexpr PropertyDescriptor OpalState{"OpalState", "Opal State", PropertyType::String};
inline constexpr PropertyDescriptor PathID{"PathID", "Path ID", PropertyType::SInt32};
inline constexpr PropertyDescriptor PhyConfig{"PhyConfig", "Phy Config", PropertyType::SInt32};
inline constexpr PropertyDescriptor PhysicalSize{"PhysicalSize", "Physical Size", PropertyType::SInt64};
inline constexpr PropertyDescriptor PNPString{"PNPString", "PNP String", PropertyType::String};
inline constexpr PropertyDescriptor PortNumber{"PortNumber", "Port Number", PropertyType::SInt32};
inline constexpr PropertyDescriptor Product{"Product", "Product", PropertyType::String};
inline constexpr PropertyDescriptor RAID{"RAID", "RAID", PropertyType::Boolean};
inline constexpr PropertyDescriptor RAIDMember{"RAIDMember", "RAID Member", PropertyType::Boolean};
inline constexpr PropertyDescriptor SataNegotiatedSpeed{"SataNegotiatedSpeed", "Sata Negotiated Speed", PropertyType::SInt32};
inline constexpr PropertyDescriptor SectorSize{"SectorSize", "Sector Size", PropertyType::UInt32};
inline constexpr PropertyDescriptor SecurityEnabled{"SecurityEnabled", "Security Enabled", PropertyType::Boolean};
inline constexpr PropertyDescriptor SecurityFrozen{"SecurityFrozen", "Security Frozen", PropertyType::Boolean};
inline constexpr PropertyDescriptor SecurityLocked{"SecurityLocked", "Security Locked", PropertyType::Boolean};
inline constexpr PropertyDescriptor SerialNumber{"SerialNumber", "Serial Number", PropertyType::String};
inline constexpr PropertyDescriptor SMARTEnabled{"SMARTEnabled", "SMART Enabled", PropertyType::Boolean};
inline constexpr PropertyDescriptor SSCEnabled{"SSCEnabled", "SSC Enabled", PropertyType::Boolean};
inline constexpr PropertyDescriptor StorageSpaceMember{"StorageSpaceMember", "Storage Space Member", PropertyType::Boolean};
inline constexpr PropertyDescriptor TargetID{"TargetID", "Target ID", PropertyType::SInt32};
inline constexpr PropertyDescriptor TCGSupported{"TCGSupported", "TCG Supported", PropertyType::Boolean};
inline constexpr PropertyDescriptor TrimSize{"TrimSize", "Trim Size", PropertyType::SInt32};
inline constexpr PropertyDescriptor TrimSupported{"TrimSupported", "Trim Supported", PropertyType::Boolean};
inline constexpr PropertyDescriptor Vendor{"Vendor", "Vendor", PropertyType::String};
inline constexpr PropertyDescriptor WriteCacheEnabled{"WriteCacheEnabled", "Write Cache Enabled", PropertyType::Boolean};
inline constexpr PropertyDescriptor WriteCacheSupported{"WriteCacheSupported", "Write Cache Supported", PropertyType::Boolean};
inline constexpr PropertyDescriptor WWID{"WWID", "WWID", PropertyType::UInt64};

// All of the above, in the order in which they are defined.
inline constexpr std::array<const PropertyDescriptor*, 59> All{
    &BusType,
    &ConfigID,
    &ControllerCompatibleIDs,
    &ControllerDescription,
    &ControllerID,
    &ControllerIDEMode,
    &ControllerManufacturer,
    &ControllerService,
    &CSMI,
    &DevicePath,
    &DIPMEnabled,
    &DIPMSupported,
    &DownloadMicrocodePossible,
    &DriverDescription,
    &DriverMajorVersion,
    &DriverManufacturer,
    &DriverMinorVersion,
    &EndToEndDataProtCapabilities,
    &ErrorString,
    &Firmware,
    &HDD,
    &Index,
    &Quorv,
    &QuorvRAID,
    &LSI,
    &Lun,
    &MarketingString,
    &MaximumLBA,
    &ModelNumber,
    &NativeMaxLBA,
    &NumErrorLogPageEntries,
    &NumLBAFormats,
    &OEM,
    &OpalState,
    &PathID,
    &PhyConfig,
    &PhysicalSize,
    &PNPString,
    &PortNumber,
    &Product,
    &RAID,
    &RAIDMember,
    &SataNegotiatedSpeed,
    &SectorSize,
    &SecurityEnabled,
    &SecurityFrozen,
    &SecurityLocked,
    &SerialNumber,
    &SMARTEnabled,
    &SSCEnabled,
    &StorageSpaceMember,
    &TargetID,
    &TCGSupported,
    &TrimSize,
    &TrimSupported,
    &Vendor,
    &WriteCacheEnabled,
    &WriteCacheSupported,
    &WWID,
};

} // namespace DeviceManagement::Properties
