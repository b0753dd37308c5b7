#include "frontend/CommandRegistry.h"
#include "frontend/ProgramRecords.h"
#include "frontend/ProgramSetup.h"
#include "frontend/QalCLI.h"

#include "common/platform/System.h"

#include <cstdint>

int main(int argumentCount, char** argumentWords)
{
    // Before anything opens a file or a drive's node.
    if (!Platform::OpenStandardDescriptors()) return ToExitStatus(-1);
    const ScanOptions settings = MakeProgramScanOptions();
    ProgramInfo program;
    SetUpProgramInfo(program,
                     argumentCount > 0 && argumentWords[0] != nullptr ? argumentWords[0] : "");
    CommandMap commands;
    RegisterCommands(commands);

    int32_t status = 0;
    {
        QalCLI frontEnd(settings, commands, program);
        status = frontEnd.Run(argumentCount, argumentWords);
    }
    return ToExitStatus(status);
}
