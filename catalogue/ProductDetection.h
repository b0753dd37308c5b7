#pragma once
// Product detection: what the maker's product catalogue, the product code in the serial
// number and the maker word in the model number say about a drive. Every identification
// routine ends with the three calls in this order:
//
//     DeviceManagement::PropertyList* product = nullptr;
//     DetectProduct(&product, properties);
//     MergeProductProperties(&product, properties);
//     FreeProductProperties(&product);

#include "devicemanagement/PropertyList.h"

// Creates a new, empty result list in *result (before anything else), then fills it
// through DetectProductProperties. The caller owns the list until FreeProductProperties.
void DetectProduct(DeviceManagement::PropertyList** result,
                   const DeviceManagement::PropertyList& drive);

// Appends the drive's product records to *result: catalogue match, serial-number
// fallback for a drive that has no Product yet, the Opal suffix of the Quenmoor
// family, and the maker rules. Reads ModelNumber, SerialNumber, Firmware, TCGSupported
// and Product of the drive; never changes the drive's list.
void DetectProductProperties(DeviceManagement::PropertyList** result,
                             const DeviceManagement::PropertyList& drive);

// Copies every record of *result, in order, into the drive's list; each copy replaces
// the drive's record of the same key and goes to the end. Nothing is removed otherwise.
void MergeProductProperties(DeviceManagement::PropertyList** result,
                            DeviceManagement::PropertyList& drive);

// Deletes the list in *result, if any, and leaves the slot null.
void FreeProductProperties(DeviceManagement::PropertyList** result);
