#pragma once
// Drives of a given product family and customer, taken from the catalogue's own table:
// a model text of a row with that family and customer, which the catalogue match turns
// back into exactly that family and customer.

#include "catalogue/ProductCatalogue.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"

#include <cstring>
#include <memory>
#include <string>

namespace ReaderTest {

struct CatalogueDrive {
    std::string model;
    std::string product;  // what the catalogue writes into Product
    std::string oem;      // and into OEM ("" for the maker's own products)
};

// What the catalogue makes of a drive with this model number.
inline CatalogueDrive MatchModel(const std::string& model)
{
    using namespace DeviceManagement;
    PropertyList drive;
    drive.Add(std::make_unique<DeviceProperty>(Properties::ModelNumber, model));
    PropertyList result;
    MatchProductCatalogue(drive, result);
    return {model, result.GetString(Properties::Product), result.GetString(Properties::OEM)};
}

// The first model text of the table whose match gives the family and customer (null:
// none); an empty model when the table has no such drive.
inline CatalogueDrive CatalogueModel(const char* family, const char* customer)
{
    for (const CatalogueRow& row : GetProductCatalogue()) {
        if (std::strcmp(row.family, family) != 0) continue;
        if ((customer == nullptr) != (row.customer == nullptr)) continue;
        if (customer != nullptr && std::strcmp(row.customer, customer) != 0) continue;
        for (const char* text : row.modelTexts) {
            CatalogueDrive drive = MatchModel(text);
            if (drive.product == family && drive.oem == (customer ? customer : "")) return drive;
        }
    }
    return {};
}

}  // namespace ReaderTest
