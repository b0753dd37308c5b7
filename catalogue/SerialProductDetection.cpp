/*
 * Maps the two-character product code inside an 18-character serial number to a family, a series
 * name and the controller-family flag, using the constant table below. DetectProductFromSerial
 * cuts the code and the variant character out of the drive's serial and takes the first table
 * entry whose code equals it. When the variant character is in that entry's letter list, it uses
 * the variant family and series instead. It then appends the records to the caller's result list.
 */
#include "catalogue/SerialProductDetection.h"

#include "catalogue/MarketingNames.h"
#include "catalogue/ProductNames.h"
#include "devicemanagement/PropertyDescriptors.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

using DeviceManagement::DeviceProperty;
using DeviceManagement::PropertyList;
namespace Properties = DeviceManagement::Properties;

// Serial number layout: characters 3 and 4 hold the product code; character 16 tells
// single-level-cell builds of one family apart. Positions counted from 0 here.
constexpr std::size_t SerialLength = 18;
// Index 2 counted from 0 is character 3 counted from 1, so the code spans indexes 2 and 3;
// likewise index 15 is character 16.
constexpr std::size_t CodeOffset = 2;
constexpr std::size_t VariantOffset = 15;

// Entries are tested from the top and the first equal code wins. An entry may leave its family or
// series null, and then only what it has is added; the QN entry adds just the maker and
// controller-family flags.
constexpr SerialProductCode kCodes[] = {
    {"QZ", ProductFamilyZandrel, nullptr, false, "EFSX", ProductFamilyZandrelSLC, MarketingZ1SLCSeries},
    {"QD", ProductFamilyDrannow, nullptr, false, nullptr, nullptr, nullptr},
    {"QR", ProductFamilyDrannowRefresh, MarketingD45Series, false, nullptr, nullptr, nullptr},
    {"QH", ProductFamilyHexleyRun, MarketingH7Series, false, nullptr, nullptr, nullptr},
    {"QT", ProductFamilyTamberVale, MarketingT5Series, false, nullptr, nullptr, nullptr},
    {"QM", ProductFamilyMorrathGlen, MarketingM3Series, false, nullptr, nullptr, nullptr},
    {"QC", ProductFamilyCastowen, MarketingC9Series, false, nullptr, nullptr, nullptr},
    {"QB", ProductFamilyTorrenby, MarketingR600Series, true, nullptr, nullptr, nullptr},
    {"QW", ProductFamilyWendrik, MarketingW100Series, true, nullptr, nullptr, nullptr},
    {"QL", ProductFamilyLunavik, MarketingL800Series, true, nullptr, nullptr, nullptr},
    {"QS", ProductFamilySolverin, MarketingS500Series, true, nullptr, nullptr, nullptr},
    {"QV", ProductFamilyBrevarro, MarketingB900Series, true, nullptr, nullptr, nullptr},
    {"QN", nullptr, nullptr, true, nullptr, nullptr, nullptr},
    {"QP", ProductFamilyPallaton, MarketingP3Series, false, nullptr, nullptr, nullptr},
    {"QQ", ProductFamilyPallaton, MarketingP3Series, false, nullptr, nullptr, nullptr},
};

} // namespace

std::span<const SerialProductCode> GetSerialProductCodes()
{
    return kCodes;
}

void DetectProductFromSerial(PropertyList** result, const PropertyList& drive)
{
    if (result == nullptr || *result == nullptr) {
        return;
    }
    const std::string serial = drive.GetString(Properties::SerialNumber);
    // The length must match exactly and the serial is not trimmed, so one padded with blanks is
    // not read. This check also keeps the substr and the index below in range.
    if (serial.size() != SerialLength) {
        return;
    }
    const std::string code = serial.substr(CodeOffset, 2);
    const char variant = serial[VariantOffset];

    for (const SerialProductCode& entry : kCodes) {
        if (code != entry.code) {
            continue;
        }
        const char* family = entry.family;
        const char* marketing = entry.marketingName;
        // The NUL test keeps strchr from finding the terminator of the letter list.
        if (entry.variantLetters != nullptr && variant != '\0' &&
            std::strchr(entry.variantLetters, variant) != nullptr) {
            // Family and series are swapped together, so a variant family never appears with the
            // base series name.
            family = entry.variantFamily;
            marketing = entry.variantMarketingName;
        }
        PropertyList& list = **result;
        list.Add(std::make_unique<DeviceProperty>(Properties::Quorv, true));
        if (entry.lsi) {
            list.Add(std::make_unique<DeviceProperty>(Properties::LSI, true));
        }
        if (family != nullptr) {
            list.Add(std::make_unique<DeviceProperty>(Properties::Product, family));
        }
        if (marketing != nullptr) {
            list.Add(std::make_unique<DeviceProperty>(Properties::MarketingString, marketing));
        }
        // Only the first matching entry is applied; a code that no entry has leaves the list as it
        // was.
        return;
    }
}
