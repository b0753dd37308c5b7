#include "frontend/CommandStub.h"

#include "frontend/QalCLI.h"

int32_t FinishNotAvailable(QalCLI& frontEnd, const std::string& tag)
{
    if (tag.empty()) {
        // The one command without a start line needs no drive selector either.
        return frontEnd.Finish(kCommandNotAvailable);
    }
    QalCLI::Log(tag, "Start");
    // A command acts only on a drive the user named; without one it has nothing to do,
    // whether or not it could have run.
    return frontEnd.Finish(frontEnd.IsDriveSelected() ? kCommandNotAvailable : kCommandNeedsSelector);
}
