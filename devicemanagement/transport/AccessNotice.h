#pragma once
// Drives are reached through device nodes that only root may open, and through ioctls
// that need root's capabilities. A run without them fails on every drive with the
// statuses the commands always give; this notice says why, once per run, on the
// standard error stream.

#include <string>

namespace DeviceManagement {

// When `errorNumber` (the errno of a failed open or ioctl on `node`) says the caller
// lacks the privilege (EACCES, EPERM), and nothing was said yet in this run, writes
// "<node>: Permission denied. Run the program as root to reach the drives." (or
// "Operation not permitted" for EPERM) to standard error. Any other error says nothing.
void ReportRefusedAccess(const std::string& node, int errorNumber);

// The start of a run: the notice may be given again.
void ResetRefusedAccessNotice();

}  // namespace DeviceManagement
