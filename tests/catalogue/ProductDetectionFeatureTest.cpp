// Product detection's description and run entry for a feature host.

#include "catalogue/ProductDetectionFeature.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Copies every attribute into a sorted map, so the expectations compare attribute sets regardless
// of the order in which the element lists them.
std::map<std::string, std::string> Attributes(const OutputElement& element)
{
    std::map<std::string, std::string> attributes;
    for (const std::string& name : element.GetAttributeNames()) attributes[name] = element.GetAttribute(name);
    return attributes;
}

// Checks one subject as DescribeProductDetection builds it: three attributes, no lists or
// properties, and exactly two objects, the output object first and the input object second.
void ExpectDescription(const OutputSubject& subject)
{
    EXPECT_EQ(Attributes(subject), (std::map<std::string, std::string>{
                                        {"name", "Product Detection"},
                                        {"description", "Determines the product and supported features for a given drive"},
                                        {"subject", "Product Detection"}}));
    EXPECT_TRUE(subject.Lists.empty());
    EXPECT_TRUE(subject.Properties.empty());
    // ASSERT rather than EXPECT, so that Objects[0] and Objects[1] below are only read when both
    // exist.
    ASSERT_EQ(subject.Objects.size(), 2u);

    const OutputObject& output = *subject.Objects[0];
    EXPECT_EQ(Attributes(output), (std::map<std::string, std::string>{{"name", "drive"}, {"direction", "o"}}));
    ASSERT_EQ(output.Properties.size(), 1u) << "the sample record stays under the new name";
    EXPECT_EQ(Attributes(*output.Properties[0]),
              (std::map<std::string, std::string>{{"name", "A name"}, {"type", "A type"}}));
    // The property's value stays empty, while its name and type are set as attributes.
    EXPECT_EQ(output.Properties[0]->value, "");
    EXPECT_TRUE(output.Lists.empty());

    // The input object uses the same "drive" name as the output but differs in direction and
    // carries required set to "False".
    const OutputObject& input = *subject.Objects[1];
    EXPECT_EQ(Attributes(input),
              (std::map<std::string, std::string>{{"name", "drive"}, {"required", "False"}, {"direction", "i"}}));
    EXPECT_TRUE(input.Properties.empty());
    EXPECT_TRUE(input.Lists.empty());
}

// Two calls on one message and one names list both append: the existing "Drive Listing" entry
// stays first and each call adds one "Product Detection" name and one subject. Nothing is added at
// message level: no objects, lists, properties or attributes.
TEST(ProductDetectionFeature, EachDescribeAppendsOneNameAndOneSubject)
{
    OutputMessage message;
    TextList names{"Drive Listing"};
    DescribeProductDetection(message, names);
    DescribeProductDetection(message, names);

    EXPECT_EQ(names, (TextList{"Drive Listing", "Product Detection", "Product Detection"}));
    ASSERT_EQ(message.Subjects.size(), 2u);
    ExpectDescription(*message.Subjects[0]);
    ExpectDescription(*message.Subjects[1]);
    EXPECT_TRUE(message.Objects.empty());
    EXPECT_TRUE(message.Lists.empty());
    EXPECT_TRUE(message.Properties.empty());
    EXPECT_TRUE(message.GetAttributeNames().empty());
}

// Records each host or callback call as one text line, in call order, so a test can compare the
// whole sequence at once.
struct Host {
    std::vector<std::string> calls;
};

// Each callback casts its context back to Host, so the tests must pass &host as the context.
void Value(void* context, int32_t value) { static_cast<Host*>(context)->calls.push_back("value " + std::to_string(value)); }
// Formats hours:minutes:seconds.fraction without padding, so a zero duration gives "time 0:0:0.0".
void Time(void* context, const boost::posix_time::time_duration& duration)
{
    static_cast<Host*>(context)->calls.push_back(
        "time " + std::to_string(duration.hours()) + ":" + std::to_string(duration.minutes()) + ":" +
        std::to_string(duration.seconds()) + "." + std::to_string(duration.fractional_seconds()));
}
void Progress(void* context, uint32_t value) { static_cast<Host*>(context)->calls.push_back("progress " + std::to_string(value)); }
void State(void* context, uint32_t value) { static_cast<Host*>(context)->calls.push_back("state " + std::to_string(value)); }
void Status(void* context, uint32_t value) { static_cast<Host*>(context)->calls.push_back("status " + std::to_string(value)); }

void ExpectEmpty(const OutputMessage& message)
{
    EXPECT_TRUE(message.GetAttributeNames().empty());
    EXPECT_TRUE(message.Subjects.empty());
    EXPECT_TRUE(message.Objects.empty());
    EXPECT_TRUE(message.Lists.empty());
    EXPECT_TRUE(message.Properties.empty());
}

// With every function present, one run reports time, then value 1, progress 100, state 0 and
// status 0, in that order, and returns an empty message that is not null.
TEST(ProductDetectionFeature, RunReportsCompletionAndAnswersAnEmptyMessage)
{
    Host host;
    // Aggregate order: context, then the progress, state and status callbacks.
    FeatureCallbacks callbacks{&host, Progress, State, Status};
    // Aggregate order: callbacks pointer, host context, value function, time function.
    const FeatureHost record{&callbacks, &host, Value, Time};
    const std::unique_ptr<OutputMessage> message = RunProductDetection(record);
    ASSERT_NE(message, nullptr);
    ExpectEmpty(*message);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"time 0:0:0.0", "value 1", "progress 100", "state 0", "status 0"}));
}

// A null callbacks pointer drops progress, state and status but keeps the host's own functions.
// Null host functions and null single callbacks are skipped too, leaving only the status call.
TEST(ProductDetectionFeature, RunWithoutCallbacksOrHostFunctions)
{
    Host host;
    const FeatureHost withoutCallbacks{nullptr, &host, Value, Time};
    const std::unique_ptr<OutputMessage> message = RunProductDetection(withoutCallbacks);
    ASSERT_NE(message, nullptr);
    ExpectEmpty(*message);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"time 0:0:0.0", "value 1"}));

    FeatureCallbacks onlyStatus{&host, nullptr, nullptr, Status};
    const FeatureHost bare{&onlyStatus, &host, nullptr, nullptr};
    // Clearing first means the next expectation sees only the second run's calls.
    host.calls.clear();
    ASSERT_NE(RunProductDetection(bare), nullptr);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"status 0"}));
}

} // namespace
