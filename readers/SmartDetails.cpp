#include "readers/SmartDetails.h"

#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "readers/SmartAttributes.h"
#include "readers/SmartParser.h"

#include <list>
#include <utility>

namespace {

constexpr char kAttributeClass[] = "SMARTAttribute";

// One property of an attribute object: its name and the attributes that describe it.
struct PropertyShape {
    const char* name;
    const char* type;
    const char* displayName;  // null: none
    const char* column;       // null: none
    bool key;
};

constexpr PropertyShape kProperties[] = {
    {"Name", "string", nullptr, nullptr, false},
    {"DeviceID", "string", nullptr, nullptr, true},
    {"ID", "string", "ID", "0", false},
    {"Description", "string", "Description", "1", false},
    {"Raw", "uint64", "Raw", "2", false},
    {"Normalized", "uint8", "Normalized", "3", false},
    {"Threshold", "uint8", "Threshold", "4", false},
    {"Worst", "uint8", nullptr, nullptr, false},
    {"Status", "uint16", nullptr, nullptr, false},
    {"Action", "string", "Action", "5", false},
};

// The record's values, in the order of kProperties.
std::vector<std::string> Values(const SmartAttributeRecord& record)
{
    return {
        record.GetKey(),
        record.GetKey(),
        record.GetId(),
        record.GetDescription(),
        ToDecimalString(record.GetRaw()),
        ToDecimalString(record.GetNormalized()),
        ToDecimalString(record.GetThreshold()),
        ToDecimalString(record.GetWorst()),
        ToDecimalString(static_cast<uint16_t>(record.GetStatus())),
        record.GetAction(),
    };
}

}  // namespace

std::unique_ptr<OutputObject> BuildSmartAttributeObject(const SmartAttributeRecord* record)
{
    auto object = std::make_unique<OutputObject>();
    object->SetAttribute("name", "SMART Attribute");
    object->SetAttribute("cimClass", kAttributeClass);

    const std::vector<std::string> values =
        record != nullptr ? Values(*record) : std::vector<std::string>();
    std::size_t index = 0;
    for (const PropertyShape& shape : kProperties) {
        auto property = std::make_unique<OutputProperty>();
        property->SetAttribute("name", shape.name);
        if (shape.displayName != nullptr) {
            property->SetAttribute("displayName", shape.displayName);
        }
        property->SetAttribute("type", shape.type);
        if (shape.key) {
            property->SetAttribute("key", "True");
        }
        if (shape.column != nullptr) {
            property->SetAttribute("column", shape.column);
        }
        if (record != nullptr) {
            property->value = values[index];
        }
        object->Properties.push_back(std::move(property));
        ++index;
    }
    return object;
}

std::unique_ptr<OutputList> BuildSmartDetailsList(const SmartParser* reader)
{
    auto list = std::make_unique<OutputList>();
    list->SetAttribute("name", "SMARTDetails");
    list->SetAttribute("displayName", "SMART Details");
    list->SetAttribute("type", "table");
    list->SetAttribute("direction", "o");
    list->SetAttribute("cimClass", kAttributeClass);

    if (reader == nullptr) {
        auto object = BuildSmartAttributeObject(nullptr);
        object->SetAttribute("row", "0");
        list->Objects.push_back(std::move(object));
        return list;
    }
    std::list<SmartAttributeRecord*> records;
    reader->GetAttributeRecords(records);
    uint64_t row = 0;
    for (const SmartAttributeRecord* record : records) {
        auto object = BuildSmartAttributeObject(record);
        object->SetAttribute("row", ToDecimalString(row++));
        list->Objects.push_back(std::move(object));
    }
    return list;
}

void DescribeSmartDetails(OutputMessage& message, std::vector<std::string>& classNames)
{
    classNames.push_back(kAttributeClass);

    auto subject = std::make_unique<OutputSubject>();
    subject->SetAttribute("name", "SMART Details");
    subject->SetAttribute("description", "blah blah blah SMART");
    subject->SetAttribute("cimClass", kAttributeClass);

    auto drive = std::make_unique<OutputObject>();
    drive->SetAttribute("name", "drive");
    drive->SetAttribute("required", "False");
    drive->SetAttribute("direction", "i");
    subject->Objects.push_back(std::move(drive));

    subject->Lists.push_back(BuildSmartDetailsList(nullptr));
    message.Subjects.push_back(std::move(subject));
}

std::unique_ptr<OutputMessage> RunSmartDetails(const SmartDetailsRequest& request)
{
    if (request.startWithCallbacks) {
        request.startWithCallbacks(FeatureCallbacks{});
    }
    if (request.startWithValue) {
        request.startWithValue(1);
    }

    auto message = std::make_unique<OutputMessage>();
    message->SetAttribute("cimClass", kAttributeClass);

    std::vector<DeviceManagement::Device*> drives;
    if (request.provideDrives) {
        request.provideDrives(drives);
    }
    int32_t status = 5;
    for (DeviceManagement::Device* drive : drives) {
        SmartParser reader(drive);
        if (reader.GetStatus() == 1 && reader.Execute()) {
            message->Lists.push_back(BuildSmartDetailsList(&reader));
        } else if (status != 0) {
            status = reader.GetStatus();
        }
    }

    NotifyFeatureCallbacks(request.callbacks, 100, 0, static_cast<uint32_t>(status));
    DeleteDevices(drives);
    return message;
}
