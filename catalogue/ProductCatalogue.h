#pragma once
// The product catalogue: an ordered table of the maker's products and the match that
// finds the first row fitting a drive's identification.

#include "devicemanagement/PropertyList.h"

#include <span>

// One product entry. A row fits a drive when any of its tests holds: a model text equal
// to the upper-cased model number, or a prefix that begins the upper-cased model
// number, serial number or firmware revision. Absent texts are null, absent lists empty.
struct CatalogueRow {
    std::span<const char* const> modelTexts;
    std::span<const char* const> modelPrefixes;
    std::span<const char* const> serialPrefixes;
    const char* firmwarePrefix;

    const char* family;        // a family constant of ProductNames.h
    const char* marketingName;
    const char* customer;      // a customer constant of ProductNames.h, or null
    const char* configId;      // five digits, or null
    bool lsi;                  // the controller-family flag
};

// All rows in match order. Constant data: usable at any time, also before main.
std::span<const CatalogueRow> GetProductCatalogue();

// Appends the product records of the first row that fits the drive to the result:
// maker flag, Product, MarketingString, then OEM, ConfigID and LSI where the row has
// them. Appends nothing when no row fits. The drive's list is only read.
void MatchProductCatalogue(const DeviceManagement::PropertyList& drive,
                           DeviceManagement::PropertyList& result);
