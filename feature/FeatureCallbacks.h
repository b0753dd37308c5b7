#pragma once
// Notification functions that a caller may hand to a feature: each is told the new
// progress, state or status together with the caller's context. Any may be unset.

#include <cstdint>

struct FeatureCallbacks {
    void* context;
    void (*progressFunction)(void* context, uint32_t progress);
    void (*stateFunction)(void* context, uint32_t state);
    void (*statusFunction)(void* context, uint32_t status);
};

// Calls each function that is set, in the order progress, state, status. Reports
// unconditionally, whatever was reported before; a null record does nothing.
void NotifyFeatureCallbacks(const FeatureCallbacks* callbacks, uint32_t progress, uint32_t state,
                            uint32_t status);
