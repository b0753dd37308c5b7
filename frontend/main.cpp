#include "frontend/CommandRegistry.h"
#include "frontend/ProgramRecords.h"
#include "frontend/ProgramSetup.h"
#include "frontend/QalCLI.h"

#include "common/platform/System.h"

#include <cstdint>
#include <iostream>

int main(int argumentCount, char** argumentWords)
{
    // Before anything opens a file or a drive's node. Should a closed one stay closed,
    // nothing runs: a drive's node could take its number.
    if (!Platform::OpenStandardDescriptors()) {
        std::cerr << "A closed standard input, output or error could not be reopened on "
                     "/dev/null; nothing was done.\n";
        return ToExitStatus(-1);
    }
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
