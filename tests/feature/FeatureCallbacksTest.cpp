// Notification of a caller's callbacks.

#include "feature/FeatureCallbacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Calls {
    std::vector<std::string> seen;
};

void Progress(void* context, uint32_t value) { static_cast<Calls*>(context)->seen.push_back("progress " + std::to_string(value)); }
void State(void* context, uint32_t value) { static_cast<Calls*>(context)->seen.push_back("state " + std::to_string(value)); }
void Status(void* context, uint32_t value) { static_cast<Calls*>(context)->seen.push_back("status " + std::to_string(value)); }

TEST(NotifyFeatureCallbacks, CallsTheFunctionsThatAreSetInOrder)
{
    const struct {
        bool progress, state, status;
        std::vector<std::string> expected;
    } cases[] = {
        {true, true, true, {"progress 100", "state 1", "status 42"}},
        {false, true, true, {"state 1", "status 42"}},
        {true, false, true, {"progress 100", "status 42"}},
        {true, true, false, {"progress 100", "state 1"}},
        {false, false, false, {}},
    };
    for (const auto& c : cases) {
        Calls calls;
        const FeatureCallbacks callbacks{&calls, c.progress ? Progress : nullptr, c.state ? State : nullptr,
                                         c.status ? Status : nullptr};
        NotifyFeatureCallbacks(&callbacks, 100, 1, 42);
        EXPECT_EQ(calls.seen, c.expected);
    }
}

TEST(NotifyFeatureCallbacks, NoRecordNoCall)
{
    NotifyFeatureCallbacks(nullptr, 1, 2, 3);
}

} // namespace
