#pragma once
// A whole run of the front end over a simulated host: a SATA drive on /dev/sg0, a SAS disk
// that only speaks plain SCSI on /dev/sg1 and an NVMe controller with one namespace. The
// scan goes through the real discovery (pipelines against a fixture tree), identification
// and product detection; every command the screens send reaches the simulated devices.

#include "frontend/ProgramSetup.h"
#include "frontend/QalCLI.h"

#include "common/Logger.h"
#include "devicemanagement/DiscoveryHost.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "support/ConsoleCapture.h"
#include "support/ScopedTimeZone.h"
#include "support/SimulatedNvmeController.h"
#include "support/SimulatedSataDrive.h"
#include "support/SimulatedScsiDisk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FrontEndTest {

struct RunResult {
    int32_t status = -1;
    std::string output;
};

// Stand-in commands. Each records the serial numbers of the drives it was handed and
// ends with its own status, one without a status text: "-alpha" (the first slot) 5, the
// hidden pair 6, "-omega" (the last slot) 7.
struct CommandCall {
    std::string option;
    std::vector<std::string> serials;
};
inline std::vector<CommandCall>& Calls()
{
    static std::vector<CommandCall> calls;
    return calls;
}

inline int32_t Record(QalCLI& frontEnd, const SelectedDrives& drives, const std::string& option,
                      int32_t status)
{
    CommandCall call{option, {}};
    for (const DeviceManagement::Drive* drive : drives) {
        call.serials.push_back(
            drive->GetStringProperty(DeviceManagement::Properties::SerialNumber));
    }
    Calls().push_back(call);
    return frontEnd.Finish(status);
}

inline std::unique_ptr<CLIParser> DescribeAlpha()
{
    auto parser = std::make_unique<CLIParser>();
    auto* alpha = new Parameter("-alpha", ValueType::Optional, ParameterCategory::Command,
                                "Runs alpha on the drive chosen with -drive_index.",
                                "-drive_index 1 -alpha");
    alpha->AddArgument("[file]", "Where to save.");
    parser->AddParameter(alpha);
    return parser;
}

inline std::unique_ptr<CLIParser> DescribeHiddenPair()
{
    auto parser = std::make_unique<CLIParser>();
    for (const char* name : {"-enable_secret", "-disable_secret"}) {
        auto* parameter = new Parameter(name, ValueType::Flag, ParameterCategory::Command, "", "");
        parameter->SetHidden(true);
        parser->AddParameter(parameter);
    }
    return parser;
}

inline std::unique_ptr<CLIParser> DescribeOmega()
{
    auto parser = std::make_unique<CLIParser>();
    parser->AddParameter(new Parameter("-omega", ValueType::Flag, ParameterCategory::Command,
                                       "Runs omega.", "-omega"));
    return parser;
}

inline int32_t RunAlpha(QalCLI& frontEnd, const SelectedDrives& drives)
{
    return Record(frontEnd, drives, "-alpha", 5);
}
inline int32_t RunHiddenPair(QalCLI& frontEnd, const SelectedDrives& drives)
{
    return Record(frontEnd, drives, frontEnd.IsGiven("-enable_secret") ? "-enable_secret"
                                                                       : "-disable_secret",
                  6);
}
inline int32_t RunOmega(QalCLI& frontEnd, const SelectedDrives& drives)
{
    return Record(frontEnd, drives, "-omega", 7);
}

// Registered out of order on purpose: the map's own order must win.
inline CommandMap FakeCommands()
{
    CommandMap commands;
    commands.Set(CommandSlot::Smart, DescribeOmega, RunOmega);
    commands.Set(CommandSlot::SelfTest, DescribeAlpha, RunAlpha);
    commands.Set(CommandSlot::NCQSupport, DescribeHiddenPair, RunHiddenPair);
    return commands;
}

inline const std::string kBanner =
    std::string(76, '=') +
    "\nQuorv(R) Corvane\n2.1.0\nCopyright (C) Quorv. All rights reserved.\n"
    "Free for use with Quorv drives. See -license for the terms.\n" +
    std::string(76, '=') + "\n";

// The status line of a text that fits one line.
inline std::string StatusLine(const std::string& text)
{
    return text + std::string(77 - text.size(), ' ') + "\n";
}

class ProgramHost {
public:
    ProgramHost()
    {
        Calls().clear();
        host.SetNow(TestSupport::UtcTime(2015, 1, 5, 7, 8, 9));

        sata.SetModel("QUORV SSD SC2KB480G8");
        sata.SetSerial("PHYS000000001");
        sata.SetFirmware("XCV10100");
        host.AddScsiGeneric("sg0", "0\n", "QUORV SSD", "0100", &sata);
        host.AddScsiGeneric("sg1", "0\n", "SIMULATED SAS", "S100", &sas);
        host.AddNvmeController("nvme0", &nvme);
        host.AddNvmeNamespace("nvme0", "nvme0n1", 1, &nvme.NamespaceNode(1));

        SetUpProgramInfo(program, "./corvane");
    }
    ~ProgramHost() { Logger::SetCurrent(nullptr); }
    ProgramHost(const ProgramHost&) = delete;
    ProgramHost& operator=(const ProgramHost&) = delete;

    // One run of a fresh front end with "./corvane" and the words.
    RunResult Run(const std::vector<std::string>& words)
    {
        std::vector<const char*> argv{"./corvane"};
        for (const std::string& word : words) argv.push_back(word.c_str());
        RunResult result;
        TestSupport::ConsoleCapture console;
        {
            QalCLI frontEnd(settings, commands, program);
            result.status = frontEnd.Run(static_cast<int>(argv.size()), argv.data());
        }
        result.output = console.Text();
        return result;
    }

    // The ATA commands the SATA drive received, by command code.
    std::vector<uint8_t> AtaCommandCodes() const
    {
        std::vector<uint8_t> codes;
        for (const auto& command : sata.ataCommands) codes.push_back(command.command);
        return codes;
    }

    TestSupport::ScopedTimeZone utc{"UTC"};
    DiscoveryTest::DiscoveryHost host;
    TestSupport::SimulatedSataDrive sata;
    TestSupport::SimulatedScsiDisk sas;
    TestSupport::SimulatedNvmeController nvme;
    ScanOptions settings = MakeProgramScanOptions();
    ProgramInfo program;
    CommandMap commands = FakeCommands();
};

}  // namespace FrontEndTest
