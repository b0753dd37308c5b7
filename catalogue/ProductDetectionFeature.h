#pragma once
// Product detection as a self-describing feature, for a host that drives features
// through output elements. The command-line program never calls these: detection
// proper runs at the end of every identification (ProductDetection.h).

#include "common/OutputElement.h"
#include "common/Strings.h"
#include "feature/FeatureCallbacks.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <memory>

// What a host hands to a feature's run entry (the fields this feature reads).
struct FeatureHost {
    FeatureCallbacks* callbacks;  // may be null
    void* hostContext;            // passed back to both host functions
    void (*valueFunction)(void* hostContext, int32_t value);
    void (*timeFunction)(void* hostContext, const boost::posix_time::time_duration& duration);
};

// Appends "Product Detection" to the names and the feature's description (a subject
// with its output and input objects) to the message.
void DescribeProductDetection(OutputMessage& message, TextList& names);

// Reports an immediate, successful completion and answers an empty message. Detection
// itself has already run during identification; there is nothing left to do here.
std::unique_ptr<OutputMessage> RunProductDetection(const FeatureHost& host);
