/*
 * Describes the "drives" listing to a calling host and answers a listing request.
 * DescribeDriveListing adds a fixed subject with an input object, four boolean input flags and a
 * drive list for the drive class. RunDriveListing reports start and state to the host, applies the
 * "gui" flag and takes the class name from the request. It then lists the devices the host
 * provides and deletes them. Every host function pointer in the context is optional and skipped
 * when null.
 */
#include "devicemanagement/DriveListing.h"

#include "devicemanagement/Device.h"
#include "devicemanagement/DeviceList.h"
#include "frontend/ProgramRecords.h"

namespace DeviceManagement {
namespace {

constexpr const char* kDriveClass = "QuorvSSD";

}  // namespace

void DescribeDriveListing(OutputMessage& message, std::vector<std::string>& classNames)
{
    // The class name is recorded for the caller as well as set on the subject below.
    classNames.push_back(kDriveClass);

    auto subject = std::make_unique<OutputSubject>();
    subject->SetAttribute("name", "drives");
    subject->SetAttribute("description", "list of drives on the system");
    subject->SetAttribute("cimClass", kDriveClass);

    auto object = std::make_unique<OutputObject>();
    object->SetAttribute("name", "drive");
    object->SetAttribute("required", "False");
    object->SetAttribute("direction", "i");
    subject->Objects.push_back(std::move(object));

    for (const char* name : {"partition", "nvme", "usb", "gui"}) {
        auto property = std::make_unique<OutputProperty>();
        property->SetAttribute("type", "boolean");
        property->SetAttribute("required", "False");
        property->SetAttribute("direction", "i");
        property->SetAttribute("name", name);
        subject->Properties.push_back(std::move(property));
    }
    subject->Lists.push_back(DeviceList::ToOutputList(nullptr, kDriveClass));
    message.Subjects.push_back(std::move(subject));
}

std::unique_ptr<OutputMessage> RunDriveListing(const RequestContext& context)
{
    // Start gets zero elapsed time and state gets 1, both with context B and before any work; the
    // follow-up runs on context A only when the query returns true.
    if (context.start) context.start(context.hostContextB, boost::posix_time::time_duration(0, 0, 0));
    if (context.state) context.state(context.hostContextB, 1);
    if (context.query && context.query(context.hostContextA) && context.followUp)
        context.followUp(context.hostContextA);

    std::string className = kDriveClass;
    if (context.request != nullptr) {
        for (const auto& property : context.request->Properties) {
            // Every "gui" property is passed to the host, as true only for the exact value "True".
            if (property->GetAttribute("name") == "gui" && context.guiMode)
                context.guiMode(context.hostContextA, property->value == "True");
        }
        // An empty or missing cimClass attribute keeps the default drive class.
        if (!context.request->GetAttribute("cimClass").empty())
            className = context.request->GetAttribute("cimClass");
    }

    // The list gets default scan options and takes the delivered devices through FilterByProduct.
    DeviceList list{ScanOptions{}};
    std::vector<Device*> delivered;
    if (context.deviceProvider) context.deviceProvider(context.hostContextA, delivered, context.request);
    list.FilterByProduct(delivered);

    auto message = std::make_unique<OutputMessage>();
    message->SetAttribute("cimClass", className);
    message->Lists.push_back(DeviceList::ToOutputList(&list, className));

    NotifyFeatureCallbacks(context.callbacks, 100, 0, 0);
    // The devices are deleted only after the output list has been built from them.
    DeleteDevices(delivered);
    return message;
}

}  // namespace DeviceManagement
