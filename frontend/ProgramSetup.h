#pragma once
// This program's own settings, as the entry point gives them to the front end.

#include "frontend/ProgramRecords.h"

#include <string>

// Identify every drive, create the NVMe adapters; no partition scan, no RAID library.
ScanOptions MakeProgramScanOptions();

// Fills a default ProgramInfo with this program's name, version, notices, status texts
// and the three SATA rows of the drive information screen.
void SetUpProgramInfo(ProgramInfo& program, const std::string& programPath);
