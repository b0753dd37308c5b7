#include "catalogue/ProductCatalogue.h"

#include "common/Strings.h"
#include "devicemanagement/PropertyDescriptors.h"

#include <memory>
#include <string>

namespace {

using DeviceManagement::DeviceProperty;
using DeviceManagement::PropertyList;
namespace Properties = DeviceManagement::Properties;

// Identification texts are compared as the drive reported them, apart from letter case:
// only a to z change, so bytes of other character sets never fold into a match.
std::string UpperAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

bool AnyBegins(const std::string& text, std::span<const char* const> prefixes)
{
    for (const char* prefix : prefixes) {
        if (StartsWith(text, prefix)) {
            return true;
        }
    }
    return false;
}

bool Fits(const CatalogueRow& row, const std::string& firmware, const std::string& model,
          const std::string& serial)
{
    for (const char* text : row.modelTexts) {
        if (model == text) {
            return true;
        }
    }
    return AnyBegins(model, row.modelPrefixes) || AnyBegins(serial, row.serialPrefixes) ||
           (row.firmwarePrefix != nullptr && StartsWith(firmware, row.firmwarePrefix));
}

void AppendRecords(const CatalogueRow& row, PropertyList& result)
{
    result.Add(std::make_unique<DeviceProperty>(Properties::Quorv, true));
    result.Add(std::make_unique<DeviceProperty>(Properties::Product, row.family));
    result.Add(std::make_unique<DeviceProperty>(Properties::MarketingString, row.marketingName));
    if (row.customer != nullptr) {
        result.Add(std::make_unique<DeviceProperty>(Properties::OEM, row.customer));
    }
    if (row.configId != nullptr) {
        result.Add(std::make_unique<DeviceProperty>(Properties::ConfigID, row.configId));
    }
    if (row.lsi) {
        result.Add(std::make_unique<DeviceProperty>(Properties::LSI, true));
    }
}

} // namespace

void MatchProductCatalogue(const PropertyList& drive, PropertyList& result)
{
    const std::string firmware = UpperAscii(drive.GetString(Properties::Firmware));
    const std::string model = UpperAscii(drive.GetString(Properties::ModelNumber));
    const std::string serial = UpperAscii(drive.GetString(Properties::SerialNumber));

    // First fit wins: a few rows are reached by firmware or serial prefix whatever the
    // model, so the rows after them only see drives those prefixes let through.
    for (const CatalogueRow& row : GetProductCatalogue()) {
        if (Fits(row, firmware, model, serial)) {
            AppendRecords(row, result);
            return;
        }
    }
}
