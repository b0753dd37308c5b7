#pragma once
// Product detection from the product code inside the maker's 18-character serial
// numbers, for drives the catalogue names only by their serial.

#include "devicemanagement/PropertyList.h"

#include <span>

// One product code (characters 3 and 4 of the serial number) and what it names.
// A code with variant letters names the variant family instead when character 16 is
// one of them.
struct SerialProductCode {
    const char* code;           // two capitals
    const char* family;         // a family constant of ProductNames.h, or null
    const char* marketingName;  // a series name, or null
    bool lsi;                   // the controller-family flag
    const char* variantLetters; // capitals tested against character 16, or null
    const char* variantFamily;
    const char* variantMarketingName;
};

// All codes in the order they are tested.
std::span<const SerialProductCode> GetSerialProductCodes();

// When the drive's serial number, exactly as stored, is 18 characters long and carries
// a known product code, adds to *result: the maker flag, then the controller-family
// flag, Product and MarketingString as far as the code gives them. Each replaces a
// record of the same key already in the result. Anything else adds nothing; a null
// slot or list is left alone.
void DetectProductFromSerial(DeviceManagement::PropertyList** result,
                             const DeviceManagement::PropertyList& drive);
