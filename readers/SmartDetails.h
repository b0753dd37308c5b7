#pragma once
// The SMART data in the output element model: one object per attribute record, a list
// of them per drive, the self-description of the "SMART Details" feature and its run
// entry for a host that hands in its own drives. The command line never reaches these.

#include "common/OutputElement.h"
#include "feature/FeatureCallbacks.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DeviceManagement {
class Device;
}
class SmartAttributeRecord;
class SmartParser;

// An object of class "SMARTAttribute" with its ten properties; their values are the
// record's, or empty without a record.
std::unique_ptr<OutputObject> BuildSmartAttributeObject(const SmartAttributeRecord* record);

// The "SMARTDetails" table list: one attribute object per record of the reader, each
// with its row number; without a reader, one empty object in row 0 (the list's shape).
std::unique_ptr<OutputList> BuildSmartDetailsList(const SmartParser* reader);

// Adds the feature's class name and its subject (the drive it takes in, the list it
// gives out) to a message.
void DescribeSmartDetails(OutputMessage& message, std::vector<std::string>& classNames);

// What a host hands to RunSmartDetails.
struct SmartDetailsRequest {
    // Told at the start: one gets an empty callbacks record, the other the value 1.
    std::function<void(const FeatureCallbacks&)> startWithCallbacks;
    std::function<void(int32_t)> startWithValue;
    // Fills the list with the drives to read; the run deletes them when it is done.
    std::function<void(std::vector<DeviceManagement::Device*>&)> provideDrives;
    // Told the outcome at the end: progress 100, state 0 and the running status.
    const FeatureCallbacks* callbacks = nullptr;
};

// Reads the SMART data of every drive the host provides and returns a message with one
// details list per drive that could be read. The status the callbacks get stays 5 when
// every drive was read, and is otherwise the status of the last drive that failed.
std::unique_ptr<OutputMessage> RunSmartDetails(const SmartDetailsRequest& request);
