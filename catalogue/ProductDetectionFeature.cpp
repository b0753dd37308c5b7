#include "catalogue/ProductDetectionFeature.h"

#include "devicemanagement/PropertyList.h"

#include <utility>

void DescribeProductDetection(OutputMessage& message, TextList& names)
{
    names.push_back("Product Detection");

    auto subject = std::make_unique<OutputSubject>();
    subject->SetAttribute("name", "Product Detection");
    subject->SetAttribute("description", "Determines the product and supported features for a given drive");
    subject->SetAttribute("subject", "Product Detection");
    OutputSubject& described = *subject;
    message.Subjects.push_back(std::move(subject));

    // The output is a drive's property collection; the sample property of an empty
    // collection shows the host the shape of one record.
    std::unique_ptr<OutputObject> output = DeviceManagement::PropertyList::ToObject(nullptr);
    output->SetAttribute("name", "drive");
    output->SetAttribute("direction", "o");
    described.Objects.push_back(std::move(output));

    auto input = std::make_unique<OutputObject>();
    input->SetAttribute("name", "drive");
    input->SetAttribute("required", "False");
    input->SetAttribute("direction", "i");
    described.Objects.push_back(std::move(input));
}

std::unique_ptr<OutputMessage> RunProductDetection(const FeatureHost& host)
{
    // A host may leave functions it has no use for unset.
    if (host.timeFunction != nullptr) {
        host.timeFunction(host.hostContext, boost::posix_time::time_duration(0, 0, 0, 0));
    }
    if (host.valueFunction != nullptr) {
        host.valueFunction(host.hostContext, 1);
    }
    auto message = std::make_unique<OutputMessage>();
    NotifyFeatureCallbacks(host.callbacks, 100, 0, 0);
    return message;
}
