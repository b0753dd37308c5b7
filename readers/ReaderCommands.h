/*
 * Declares a Describe function and a Run function for each reader option. Each Describe returns a
 * CLIParser the caller owns. Each Run takes the front end and the selected drives and returns an
 * int32_t status. SelectedDrives comes from ProgramRecords.h.
 */
#pragma once
// The command-line entries of the drive data readers: for each option, the function that
// describes it (a new parser holding its parameter) and the function that runs it.

#include "frontend/ProgramRecords.h"

#include <cstdint>
#include <memory>

// Forward declarations are enough here, because these names appear only as references and as
// unique_ptr return types. Code that calls a Describe function needs the full CLIParser type to
// destroy the result.
class CLIParser;
class QalCLI;

std::unique_ptr<CLIParser> DescribeGetFeature();
int32_t RunGetFeature(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeIdentify();
int32_t RunIdentify(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeGetLog();
int32_t RunGetLog(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribePhyCounters();
int32_t RunPhyCounters(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeErrorRecoveryControl();
int32_t RunErrorRecoveryControl(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribePLITestTimeInterval();
int32_t RunPLITestTimeInterval(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribePowerGovernorMode();
int32_t RunPowerGovernorMode(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeTempLoggingInterval();
int32_t RunTempLoggingInterval(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeWriteCacheReorderingState();
int32_t RunWriteCacheReorderingState(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeWriteCacheState();
int32_t RunWriteCacheState(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeReadPhySettings();
int32_t RunReadPhySettings(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeEMStatus();
int32_t RunEMStatus(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeHDATemperature();
int32_t RunHDATemperature(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeSmart();
int32_t RunSmart(QalCLI& frontEnd, const SelectedDrives& drives);
