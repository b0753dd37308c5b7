/*
 * Fills the command map by pairing each command slot with its describe and run functions, which
 * are declared in the drive-command and reader-command headers. Each Register routine makes
 * exactly one Set call, and its slot, describe function and run function share one name stem.
 * RegisterCommands calls all 33 routines in a fixed sequence. A new command needs a slot, the two
 * functions, a routine of the same shape and a call in RegisterCommands.
 */
#include "frontend/CommandRegistry.h"

#include "commands/DriveCommands.h"
#include "readers/ReaderCommands.h"

// Every routine passes its arguments in this order: slot, describe function, run function.
void RegisterSelfTest(CommandMap& commands)
{
    commands.Set(CommandSlot::SelfTest, DescribeSelfTest, RunSelfTest);
}

void RegisterEnduranceAnalyzer(CommandMap& commands)
{
    commands.Set(CommandSlot::EnduranceAnalyzer, DescribeEnduranceAnalyzer, RunEnduranceAnalyzer);
}

void RegisterFirmwareUpdate(CommandMap& commands)
{
    commands.Set(CommandSlot::FirmwareUpdate, DescribeFirmwareUpdate, RunFirmwareUpdate);
}

void RegisterFormat(CommandMap& commands)
{
    commands.Set(CommandSlot::Format, DescribeFormat, RunFormat);
}

void RegisterReadGPL(CommandMap& commands)
{
    commands.Set(CommandSlot::ReadGPL, DescribeReadGPL, RunReadGPL);
}

void RegisterSetPhyConfig(CommandMap& commands)
{
    commands.Set(CommandSlot::SetPhyConfig, DescribeSetPhyConfig, RunSetPhyConfig);
}

void RegisterNCQSupport(CommandMap& commands)
{
    commands.Set(CommandSlot::NCQSupport, DescribeNCQSupport, RunNCQSupport);
}

void RegisterSetPhySpeed(CommandMap& commands)
{
    commands.Set(CommandSlot::SetPhySpeed, DescribeSetPhySpeed, RunSetPhySpeed);
}

void RegisterPhysicalSectorSize(CommandMap& commands)
{
    // Wrapped over two lines only for width; it is the same single Set call as in the other
    // routines.
    commands.Set(CommandSlot::PhysicalSectorSize, DescribePhysicalSectorSize,
                 RunPhysicalSectorSize);
}

void RegisterPowerGovernorAverage(CommandMap& commands)
{
    commands.Set(CommandSlot::PowerGovernorAverage, DescribePowerGovernorAverage,
                 RunPowerGovernorAverage);
}

void RegisterPowerGovernorBurst(CommandMap& commands)
{
    commands.Set(CommandSlot::PowerGovernorBurst, DescribePowerGovernorBurst,
                 RunPowerGovernorBurst);
}

void RegisterSSC(CommandMap& commands)
{
    commands.Set(CommandSlot::SSC, DescribeSSC, RunSSC);
}

void RegisterWriteSame(CommandMap& commands)
{
    commands.Set(CommandSlot::WriteSame, DescribeWriteSame, RunWriteSame);
}

void RegisterSecureErase(CommandMap& commands)
{
    commands.Set(CommandSlot::SecureErase, DescribeSecureErase, RunSecureErase);
}

void RegisterDIPM(CommandMap& commands)
{
    commands.Set(CommandSlot::DIPM, DescribeDIPM, RunDIPM);
}

void RegisterSetTempThreshold(CommandMap& commands)
{
    commands.Set(CommandSlot::SetTempThreshold, DescribeSetTempThreshold, RunSetTempThreshold);
}

void RegisterWriteCache(CommandMap& commands)
{
    commands.Set(CommandSlot::WriteCache, DescribeWriteCache, RunWriteCache);
}

void RegisterMaxAddress(CommandMap& commands)
{
    commands.Set(CommandSlot::MaxAddress, DescribeMaxAddress, RunMaxAddress);
}

void RegisterStandbyImmediate(CommandMap& commands)
{
    commands.Set(CommandSlot::StandbyImmediate, DescribeStandbyImmediate, RunStandbyImmediate);
}

void RegisterGetFeature(CommandMap& commands)
{
    commands.Set(CommandSlot::GetFeature, DescribeGetFeature, RunGetFeature);
}

void RegisterIdentify(CommandMap& commands)
{
    commands.Set(CommandSlot::Identify, DescribeIdentify, RunIdentify);
}

void RegisterGetLog(CommandMap& commands)
{
    commands.Set(CommandSlot::GetLog, DescribeGetLog, RunGetLog);
}

void RegisterPhyCounters(CommandMap& commands)
{
    commands.Set(CommandSlot::PhyCounters, DescribePhyCounters, RunPhyCounters);
}

void RegisterErrorRecoveryControl(CommandMap& commands)
{
    commands.Set(CommandSlot::ErrorRecoveryControl, DescribeErrorRecoveryControl,
                 RunErrorRecoveryControl);
}

void RegisterPLITestTimeInterval(CommandMap& commands)
{
    commands.Set(CommandSlot::PLITestTimeInterval, DescribePLITestTimeInterval,
                 RunPLITestTimeInterval);
}

void RegisterPowerGovernorMode(CommandMap& commands)
{
    commands.Set(CommandSlot::PowerGovernorMode, DescribePowerGovernorMode, RunPowerGovernorMode);
}

void RegisterTempLoggingInterval(CommandMap& commands)
{
    commands.Set(CommandSlot::TempLoggingInterval, DescribeTempLoggingInterval,
                 RunTempLoggingInterval);
}

void RegisterWriteCacheReorderingState(CommandMap& commands)
{
    commands.Set(CommandSlot::WriteCacheReorderingState, DescribeWriteCacheReorderingState,
                 RunWriteCacheReorderingState);
}

void RegisterWriteCacheState(CommandMap& commands)
{
    commands.Set(CommandSlot::WriteCacheState, DescribeWriteCacheState, RunWriteCacheState);
}

void RegisterReadPhySettings(CommandMap& commands)
{
    commands.Set(CommandSlot::ReadPhySettings, DescribeReadPhySettings, RunReadPhySettings);
}

void RegisterEMStatus(CommandMap& commands)
{
    commands.Set(CommandSlot::EMStatus, DescribeEMStatus, RunEMStatus);
}

void RegisterHDATemperature(CommandMap& commands)
{
    commands.Set(CommandSlot::HDATemperature, DescribeHDATemperature, RunHDATemperature);
}

void RegisterSmart(CommandMap& commands)
{
    commands.Set(CommandSlot::Smart, DescribeSmart, RunSmart);
}

// Nothing else in this file calls the routines above, so a routine left out of this list leaves
// its slot unregistered.
void RegisterCommands(CommandMap& commands)
{
    // The calls follow the order of the declarations and none relies on an earlier one, so a new
    // call can go anywhere in the sequence.
    RegisterSelfTest(commands);
    RegisterEnduranceAnalyzer(commands);
    RegisterFirmwareUpdate(commands);
    RegisterFormat(commands);
    RegisterReadGPL(commands);
    RegisterSetPhyConfig(commands);
    RegisterNCQSupport(commands);
    RegisterSetPhySpeed(commands);
    RegisterPhysicalSectorSize(commands);
    RegisterPowerGovernorAverage(commands);
    RegisterPowerGovernorBurst(commands);
    RegisterSSC(commands);
    RegisterWriteSame(commands);
    RegisterSecureErase(commands);
    RegisterDIPM(commands);
    RegisterSetTempThreshold(commands);
    RegisterWriteCache(commands);
    RegisterMaxAddress(commands);
    RegisterStandbyImmediate(commands);
    RegisterGetFeature(commands);
    RegisterIdentify(commands);
    RegisterGetLog(commands);
    RegisterPhyCounters(commands);
    RegisterErrorRecoveryControl(commands);
    RegisterPLITestTimeInterval(commands);
    RegisterPowerGovernorMode(commands);
    RegisterTempLoggingInterval(commands);
    RegisterWriteCacheReorderingState(commands);
    RegisterWriteCacheState(commands);
    RegisterReadPhySettings(commands);
    RegisterEMStatus(commands);
    RegisterHDATemperature(commands);
    // The 33rd and last call; the count matches the number of routines defined above, one call
    // each.
    RegisterSmart(commands);
}
