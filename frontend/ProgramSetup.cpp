#include "frontend/ProgramSetup.h"

#include "common/StatusCodes.h"
#include "devicemanagement/PropertyDescriptors.h"

#include <memory>

ScanOptions MakeProgramScanOptions()
{
    ScanOptions settings;
    settings.identify = true;
    settings.partitionScan = false;
    settings.nvmeAdapters = true;
    return settings;
}

void SetUpProgramInfo(ProgramInfo& program, const std::string& programPath)
{
    namespace P = DeviceManagement::Properties;

    program.displayName = "Quorv(R) Corvane";
    program.version = "2.1.0";
    program.programPath = programPath;
    program.recipient.clear();
    program.distributionKind = 2;
    program.licenceTextKind = 1;
    program.description = "Quorv Corvane is a tool to configure and interact with Quorv SSDs.";
    program.statusText = MessageForStatus;
    for (const DeviceManagement::PropertyDescriptor* descriptor :
         {&P::SSCEnabled, &P::SataNegotiatedSpeed, &P::PhyConfig}) {
        program.driveInformationProperties.Add(
            std::make_unique<DeviceManagement::DeviceProperty>(*descriptor));
    }
}
