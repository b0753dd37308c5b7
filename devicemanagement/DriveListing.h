#pragma once
// The drive list for a calling host that exchanges output elements instead of a command
// line: a self-description of the "drives" listing and the run entry that answers a
// request with the host's drives. The host supplies the drives and its own functions
// through the request context; nothing in the command-line program calls these.

#include "common/OutputElement.h"
#include "feature/FeatureCallbacks.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <memory>
#include <string>
#include <vector>

namespace DeviceManagement {

class Device;

struct RequestContext {
    const OutputMessage* request = nullptr;
    const FeatureCallbacks* callbacks = nullptr;
    void* hostContextA = nullptr;
    void* hostContextB = nullptr;
    // Called with context A, only after the query function answered true.
    void (*followUp)(void* context) = nullptr;
    // Fills the sequence with devices that pass to the run entry, which deletes them.
    void (*deviceProvider)(void* context, std::vector<Device*>& devices,
                           const OutputMessage* request) = nullptr;
    bool (*query)(void* context) = nullptr;
    void (*guiMode)(void* context, bool on) = nullptr;
    // Context B.
    void (*state)(void* context, int32_t state) = nullptr;
    void (*start)(void* context, const boost::posix_time::time_duration& elapsed) = nullptr;
};

// Adds the "drives" subject (its input object and flags, and a template drive list) to
// the message, and the drive class to the class names.
void DescribeDriveListing(OutputMessage& message, std::vector<std::string>& classNames);

// The host's drives as a new message holding one output list; the caller owns it.
std::unique_ptr<OutputMessage> RunDriveListing(const RequestContext& context);

}  // namespace DeviceManagement
