#pragma once
// A bound loop device's node as the loop driver answers LOOP_GET_STATUS64: the device
// numbers of its backing file (lo_rdevice, 0 for an ordinary file), or a refusal.

#include "support/FakeSystem.h"

#include <cerrno>
#include <cstdint>
#include <linux/loop.h>

namespace TestSupport {

class SimulatedLoopDevice : public SimulatedNode {
public:
    // backing as the driver reports it; refusal: the errno every request fails with, or 0.
    explicit SimulatedLoopDevice(uint64_t backing, int refusal = 0)
        : backing_(backing), refusal_(refusal)
    {
    }

    // The kernel's 32-bit encoding of device numbers: 12 bits of major, 20 of minor, the
    // minor's low byte lowest.
    static uint64_t KernelEncoding(unsigned major, unsigned minor)
    {
        return (minor & 0xFFu) | (uint64_t{major} << 8) | (uint64_t{minor & ~0xFFu} << 12);
    }

    int Ioctl(unsigned long request, void* argument, int* error) override
    {
        if (refusal_ != 0 || request != LOOP_GET_STATUS64) {
            *error = refusal_ != 0 ? refusal_ : ENOTTY;
            return -1;
        }
        auto* status = static_cast<loop_info64*>(argument);
        *status = {};
        status->lo_rdevice = backing_;
        return 0;
    }

private:
    uint64_t backing_;
    int refusal_;
};

}  // namespace TestSupport
