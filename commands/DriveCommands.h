/*
 * Declares the command-line entry pairs of the drive commands. Each Describe function builds a new
 * parser holding its options, help texts and examples. Each Run function acts on the drives the
 * front end selected and answers an int32_t status. RunDIPM, for example, returns whatever the
 * front end's Finish gives back.
 */
#pragma once
// The command-line entries of the drive commands: for each option (or enable/disable
// pair), the function that describes it (a new parser holding its parameters) and the
// function that runs it.

#include "frontend/ProgramRecords.h"

#include <cstdint>
#include <memory>

// Declared only: the entries take the front end by reference and return the parser in a
// unique_ptr, so this header does not include either class's definition.
class CLIParser;
class QalCLI;

std::unique_ptr<CLIParser> DescribeSelfTest();
int32_t RunSelfTest(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeEnduranceAnalyzer();
int32_t RunEnduranceAnalyzer(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeFirmwareUpdate();
int32_t RunFirmwareUpdate(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeFormat();
int32_t RunFormat(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeReadGPL();
int32_t RunReadGPL(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeSetPhyConfig();
int32_t RunSetPhyConfig(QalCLI& frontEnd, const SelectedDrives& drives);

// "-enable_ncq_support" and "-disable_ncq_support", both hidden from the help.
std::unique_ptr<CLIParser> DescribeNCQSupport();
int32_t RunNCQSupport(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeSetPhySpeed();
int32_t RunSetPhySpeed(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribePhysicalSectorSize();
int32_t RunPhysicalSectorSize(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribePowerGovernorAverage();
int32_t RunPowerGovernorAverage(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribePowerGovernorBurst();
int32_t RunPowerGovernorBurst(QalCLI& frontEnd, const SelectedDrives& drives);

// "-enable_ssc" and "-disable_ssc".
std::unique_ptr<CLIParser> DescribeSSC();
int32_t RunSSC(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeWriteSame();
int32_t RunWriteSame(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeSecureErase();
int32_t RunSecureErase(QalCLI& frontEnd, const SelectedDrives& drives);

// "-enable_dipm" and "-disable_dipm".
std::unique_ptr<CLIParser> DescribeDIPM();
int32_t RunDIPM(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeSetTempThreshold();
int32_t RunSetTempThreshold(QalCLI& frontEnd, const SelectedDrives& drives);

// "-enable_wc" and "-disable_wc".
std::unique_ptr<CLIParser> DescribeWriteCache();
int32_t RunWriteCache(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeMaxAddress();
int32_t RunMaxAddress(QalCLI& frontEnd, const SelectedDrives& drives);

std::unique_ptr<CLIParser> DescribeStandbyImmediate();
int32_t RunStandbyImmediate(QalCLI& frontEnd, const SelectedDrives& drives);
