#pragma once
// Helpers shared by the catalogue tests: building a drive's identification list and
// reading a property list back as plain records that compare and print well.

#include "catalogue/ProductCatalogue.h"
#include "catalogue/ProductNames.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"

#include <array>
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace CatalogueTest {

using DeviceManagement::DeviceProperty;
using DeviceManagement::PropertyDescriptor;
using DeviceManagement::PropertyList;
using DeviceManagement::PropertyType;
namespace Properties = DeviceManagement::Properties;

// The name constants in build order.
inline constexpr std::array<const char*, 33> kFamilies{
    ProductFamilyBromwyn, ProductFamilyKestadon, ProductFamilyLunavik, ProductFamilyTorrenby,
    ProductFamilyMirrowen, ProductFamilyHallistor, ProductFamilyVessik, ProductFamilyZandrel,
    ProductFamilyZandrel2, ProductFamilyZandrelSLC, ProductFamilyCaldwyr, ProductFamilyTrevanne,
    ProductFamilyMorrathGlen, ProductFamilyPennickHollow, ProductFamilySolverin, ProductFamilyTamberVale,
    ProductFamilyGarnowe, ProductFamilyBrevarro, ProductFamilyCastowen, ProductFamilyWendrik,
    ProductFamilyDrannow, ProductFamilyDrannowRefresh, ProductFamilyOskelHavenMLC,
    ProductFamilyOskelHavenSLCRefresh, ProductFamilyQuenmoor, ProductFamilyHexleyRun,
    ProductFamilyAmbrelSound, ProductFamilyAmbrelSoundPlus, ProductFamilyPallaton, ProductFamilyValdrona,
    ProductFamilyKinterra, ProductFamilyKinterraHD, ProductFamilyKinterraM2};

inline constexpr std::array<const char*, 7> kCustomers{CustomerHalvex, CustomerTrumon, CustomerIvara, CustomerNorbek,
                                                CustomerCessa, CustomerWyndor, CustomerPelko};

struct Record {
    std::string key;
    std::string displayName;
    std::string value;
    PropertyType type;

    bool operator==(const Record&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Record& record)
{
    return out << "{" << record.key << " / " << record.displayName << " = \"" << record.value
               << "\" type " << static_cast<int>(record.type) << "}";
}

inline Record Text(const PropertyDescriptor& descriptor, const std::string& value)
{
    return {std::string(descriptor.key), std::string(descriptor.displayName), value, PropertyType::String};
}

inline Record Flag(const PropertyDescriptor& descriptor)
{
    return {std::string(descriptor.key), std::string(descriptor.displayName), "True", PropertyType::Boolean};
}

inline std::vector<Record> Records(const PropertyList& list)
{
    std::vector<Record> records;
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        const DeviceProperty* p = list.GetAt(i);
        records.push_back({p->GetKey(), p->GetDisplayName(), p->GetValue(), p->GetType()});
    }
    return records;
}

// What a catalogue row appends, in its order.
inline std::vector<Record> RowRecords(const CatalogueRow& row)
{
    std::vector<Record> records{Flag(Properties::Quorv), Text(Properties::Product, row.family),
                                Text(Properties::MarketingString, row.marketingName)};
    if (row.customer != nullptr) records.push_back(Text(Properties::OEM, row.customer));
    if (row.configId != nullptr) records.push_back(Text(Properties::ConfigID, row.configId));
    if (row.lsi) records.push_back(Flag(Properties::LSI));
    return records;
}

// An identification list; entries with a boolean descriptor are added as text too,
// since identification stores what the drive said ("True", "False" or anything else).
inline void Fill(PropertyList& list,
                 const std::vector<std::pair<const PropertyDescriptor*, std::string>>& values)
{
    for (const auto& [descriptor, value] : values) {
        list.Add(std::make_unique<DeviceProperty>(*descriptor, value));
    }
}

} // namespace CatalogueTest
