#pragma once
// The whole program over the simulated host (a SATA drive on /dev/sg0, a SAS disk on
// /dev/sg1, an NVMe controller with one namespace, drive indexes 0, 1 and 2) with every
// real command registered, for the drive commands' tests: runs of the front end, and the
// scanned drives themselves for tests that work a command object directly.

#include "frontend/FrontEndHost.h"

#include "devicemanagement/DeviceList.h"
#include "devicemanagement/DriveScanner.h"
#include "frontend/CommandRegistry.h"
#include "readers/CatalogueDrives.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace CommandTest {

using FrontEndTest::RunResult;
using FrontEndTest::StatusLine;

// The status line of a code's text, wrapped as the front end wraps it.
inline std::string Status(const std::string& text) { return QalCLI::WrapLine(text) + "\n"; }

inline const std::string kDone = StatusLine("Completed successfully.");
inline const std::string kInvalid = StatusLine("Error: Invalid arguments provided.");

class DriveCommandHost : public ::testing::Test {
protected:
    DriveCommandHost()
    {
        program_.commands = CommandMap();
        RegisterCommands(program_.commands);
        // The generic rule makes a model with the maker's word the maker's drive.
        program_.nvme.SetModel("QUORV SSD NVME SIMULATED");
    }

    // Makes the SATA drive one that neither its model (sysfs or IDENTIFY) nor its serial
    // makes the maker's.
    void UseOtherMakersDrive()
    {
        program_.sata.SetModel("ACME FLASH DISK");
        program_.sata.SetSerial("ACME00000001");
        program_.host.AddFile("/sys/class/scsi_generic/sg0/device/model", "ACME FLASH");
    }

    // Makes the SATA drive one of the catalogue's drives of the family and customer.
    void UseCatalogueDrive(const char* family, const char* customer = nullptr)
    {
        const ReaderTest::CatalogueDrive drive = ReaderTest::CatalogueModel(family, customer);
        ASSERT_FALSE(drive.model.empty()) << family;
        program_.sata.SetModel(drive.model);
    }

    RunResult Run(const std::vector<std::string>& words) { return program_.Run(words); }

    // What a run of the command prints after the banner and the drive screen of the drive
    // it selects: the screen's table ends with a frame line and empty lines, with the note
    // of a drive reached through neither ATA nor NVMe (the SAS disk) among them.
    static std::string After(const RunResult& run, const std::vector<std::string>& /*selector*/)
    {
        static const std::string kBasicOnly =
            "\nUnable to communicate with the drive. Only basic information was queried.\n";
        const std::size_t screen = run.output.find("Drive Information");
        std::size_t end =
            screen == std::string::npos ? screen : run.output.find("-\n\n", screen);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the run shows no drive screen:\n" << run.output;
            return run.output;
        }
        end += 2;
        if (run.output.compare(end, kBasicOnly.size(), kBasicOnly) == 0) end += kBasicOnly.size();
        while (end < run.output.size() && run.output[end] == '\n') ++end;
        return run.output.substr(end);
    }

    // The drives as a scan finds them, for working a command object directly.
    DeviceManagement::Device* ScannedDevice(int32_t index)
    {
        if (!scanner_) {
            scanner_ = std::make_unique<DeviceManagement::DriveScanner>();
            scanner_->Scan(program_.settings);
        }
        return scanner_->GetDeviceList()->FindByIndex(index);
    }

    // The ATA commands the SATA drive received from the given one on, without the NOPs
    // with which the path checks that the drive still answers.
    std::vector<TestSupport::SimulatedSataDrive::AtaCommand> AtaSince(std::size_t first) const
    {
        std::vector<TestSupport::SimulatedSataDrive::AtaCommand> sent;
        for (std::size_t i = first; i < program_.sata.ataCommands.size(); ++i) {
            if (program_.sata.ataCommands[i].command != 0x00) {
                sent.push_back(program_.sata.ataCommands[i]);
            }
        }
        return sent;
    }
    // The same, for those with this command code.
    std::vector<TestSupport::SimulatedSataDrive::AtaCommand> AtaSince(std::size_t first,
                                                                       uint8_t command) const
    {
        std::vector<TestSupport::SimulatedSataDrive::AtaCommand> sent;
        for (const auto& one : AtaSince(first)) {
            if (one.command == command) sent.push_back(one);
        }
        return sent;
    }
    // The time-out the SG_IO request of an ATA command carried, in milliseconds.
    unsigned TimeoutOf(const TestSupport::SimulatedSataDrive::AtaCommand& command) const
    {
        return program_.sata.commands.at(command.scsiIndex).timeoutMs;
    }

    FrontEndTest::ProgramHost program_;
    std::unique_ptr<DeviceManagement::DriveScanner> scanner_;
};

}  // namespace CommandTest
