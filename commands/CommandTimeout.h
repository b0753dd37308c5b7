#pragma once
// A longer command time-out for the commands of one block (an erase or a format runs for
// hours), and the earlier one back on every way out of it.

#include "devicemanagement/transport/CommandPath.h"

#include <cstdint>

class ScopedCommandTimeout {
public:
    ScopedCommandTimeout(DeviceManagement::CommandPath& path, int32_t seconds)
        : path_(path), saved_(path.GetTimeout())
    {
        path_.SetTimeout(seconds);
    }
    ~ScopedCommandTimeout() { path_.SetTimeout(saved_); }
    ScopedCommandTimeout(const ScopedCommandTimeout&) = delete;
    ScopedCommandTimeout& operator=(const ScopedCommandTimeout&) = delete;

private:
    DeviceManagement::CommandPath& path_;
    int32_t saved_;
};
