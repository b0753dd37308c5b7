#pragma once
// The registration of every command of the program in the command map.

#include "frontend/ProgramRecords.h"

// One routine per command: each sets the entry of its describe function to its run
// function and does nothing else. The map puts each entry at its own slot, so they may
// run in any order.
void RegisterSelfTest(CommandMap& commands);
void RegisterEnduranceAnalyzer(CommandMap& commands);
void RegisterFirmwareUpdate(CommandMap& commands);
void RegisterFormat(CommandMap& commands);
void RegisterReadGPL(CommandMap& commands);
void RegisterSetPhyConfig(CommandMap& commands);
void RegisterNCQSupport(CommandMap& commands);
void RegisterSetPhySpeed(CommandMap& commands);
void RegisterPhysicalSectorSize(CommandMap& commands);
void RegisterPowerGovernorAverage(CommandMap& commands);
void RegisterPowerGovernorBurst(CommandMap& commands);
void RegisterSSC(CommandMap& commands);
void RegisterWriteSame(CommandMap& commands);
void RegisterSecureErase(CommandMap& commands);
void RegisterDIPM(CommandMap& commands);
void RegisterSetTempThreshold(CommandMap& commands);
void RegisterWriteCache(CommandMap& commands);
void RegisterMaxAddress(CommandMap& commands);
void RegisterStandbyImmediate(CommandMap& commands);
void RegisterGetFeature(CommandMap& commands);
void RegisterIdentify(CommandMap& commands);
void RegisterGetLog(CommandMap& commands);
void RegisterPhyCounters(CommandMap& commands);
void RegisterErrorRecoveryControl(CommandMap& commands);
void RegisterPLITestTimeInterval(CommandMap& commands);
void RegisterPowerGovernorMode(CommandMap& commands);
void RegisterTempLoggingInterval(CommandMap& commands);
void RegisterWriteCacheReorderingState(CommandMap& commands);
void RegisterWriteCacheState(CommandMap& commands);
void RegisterReadPhySettings(CommandMap& commands);
void RegisterEMStatus(CommandMap& commands);
void RegisterHDATemperature(CommandMap& commands);
void RegisterSmart(CommandMap& commands);

// Registers all 33 commands (37 options).
void RegisterCommands(CommandMap& commands);
