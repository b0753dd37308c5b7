#pragma once
// The run function of a command whose drive work is not in this build yet.

#include <cstdint>
#include <string>

class QalCLI;

// Status of a command this build cannot carry out. 118 ("Error: This feature does not
// support this drive.") is the code whose text tells the user plainly that the feature
// cannot run here; every other failure text names a specific cause (a failed command, a
// bad value, a missing drive) that would send the user looking for the wrong fault.
constexpr int32_t kCommandNotAvailable = 118;

// "Error: Invalid arguments provided.": a command that needs a drive selector got none.
constexpr int32_t kCommandNeedsSelector = 73;

// Logs "Start" under the run function's tag and ends with the status line of
// kCommandNotAvailable, or of kCommandNeedsSelector when no drive selector chose a drive. An
// empty tag is the command that logs no start line and needs no selector: it always ends
// with kCommandNotAvailable.
int32_t FinishNotAvailable(QalCLI& frontEnd, const std::string& tag);
