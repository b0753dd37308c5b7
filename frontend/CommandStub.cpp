#include "frontend/CommandStub.h"

#include "frontend/QalCLI.h"

int32_t FinishNotAvailable(QalCLI& frontEnd, const std::string& tag)
{
    if (!tag.empty()) {
        QalCLI::Log(tag, "Start");
    }
    return frontEnd.Finish(kCommandNotAvailable);
}
