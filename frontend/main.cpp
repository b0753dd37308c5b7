#include "frontend/CommandRegistry.h"
#include "frontend/ProgramRecords.h"
#include "frontend/ProgramSetup.h"
#include "frontend/QalCLI.h"

#include <cstdint>

int main(int argumentCount, char** argumentWords)
{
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
