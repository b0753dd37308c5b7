#include "feature/FeatureCallbacks.h"

void NotifyFeatureCallbacks(const FeatureCallbacks* callbacks, uint32_t progress, uint32_t state,
                            uint32_t status)
{
    if (callbacks == nullptr) {
        return;
    }
    if (callbacks->progressFunction != nullptr) {
        callbacks->progressFunction(callbacks->context, progress);
    }
    if (callbacks->stateFunction != nullptr) {
        callbacks->stateFunction(callbacks->context, state);
    }
    if (callbacks->statusFunction != nullptr) {
        callbacks->statusFunction(callbacks->context, status);
    }
}
