#include "catalogue/ProductDetection.h"

#include "catalogue/ProductCatalogue.h"
#include "catalogue/ProductNames.h"
#include "catalogue/SerialProductDetection.h"
#include "common/Strings.h"
#include "devicemanagement/PropertyDescriptors.h"

#include <memory>
#include <string>

namespace {

using DeviceManagement::DeviceProperty;
using DeviceManagement::PropertyList;
namespace Properties = DeviceManagement::Properties;

constexpr char MakerWord[] = "QUORV";
constexpr char OpalReadySuffix[] = " Opal Ready";
constexpr char NoOpalSuffix[] = " No Opal";

} // namespace

void DetectProduct(PropertyList** result, const PropertyList& drive)
{
    if (result == nullptr) {
        return;
    }
    *result = new PropertyList();
    DetectProductProperties(result, drive);
}

void DetectProductProperties(PropertyList** result, const PropertyList& drive)
{
    if (result == nullptr || *result == nullptr) {
        return;
    }
    PropertyList& found = **result;

    MatchProductCatalogue(drive, found);

    // The serial fallback is decided on the drive, not on the result: a drive that an
    // earlier identification already named keeps that name, while a drive named for the
    // first time gets its serial's product code even when the catalogue matched now.
    if (drive.GetString(Properties::Product).empty() &&
        !drive.GetString(Properties::SerialNumber).empty()) {
        DetectProductFromSerial(result, drive);
    }

    // Applied to this result only, never to a name already merged into the drive, so
    // repeated identifications do not stack suffixes.
    if (found.GetString(Properties::Product) == ProductFamilyQuenmoor) {
        const bool opal = drive.GetBool(Properties::TCGSupported);
        found.Add(std::make_unique<DeviceProperty>(
            Properties::MarketingString,
            found.GetString(Properties::MarketingString) + (opal ? OpalReadySuffix : NoOpalSuffix)));
    }

    if (!found.GetBool(Properties::Quorv)) {
        const std::string model = drive.GetString(Properties::ModelNumber);
        if (!model.empty() && ContainsNoCase(model, MakerWord)) {
            found.Add(std::make_unique<DeviceProperty>(Properties::Quorv, true));
            found.Add(std::make_unique<DeviceProperty>(Properties::MarketingString, GenericMarketingName));
        }
    } else if (found.GetString(Properties::MarketingString).empty()) {
        found.Add(std::make_unique<DeviceProperty>(Properties::MarketingString, GenericMarketingName));
    }
}

void MergeProductProperties(PropertyList** result, PropertyList& drive)
{
    if (result == nullptr) {
        return;
    }
    drive.AddCopies(*result);
}

void FreeProductProperties(PropertyList** result)
{
    if (result == nullptr) {
        return;
    }
    delete *result;
    *result = nullptr;
}
