#include "devicemanagement/transport/AccessNotice.h"

#include <cerrno>
#include <iostream>

namespace DeviceManagement {
namespace {

bool& Given()
{
    static bool given = false;
    return given;
}

}  // namespace

void ReportRefusedAccess(const std::string& node, int errorNumber)
{
    if ((errorNumber != EACCES && errorNumber != EPERM) || Given()) return;
    Given() = true;
    // Fixed texts rather than strerror's, which follow the locale.
    const std::string reason =
        errorNumber == EACCES ? "Permission denied" : "Operation not permitted";
    std::cerr << node << ": " << reason << ". Run the program as root to reach the drives.\n";
}

void ResetRefusedAccessNotice() { Given() = false; }

}  // namespace DeviceManagement
