// The checks in front of a secure erase, on a drive object over the simulated SATA drive:
// each refusing check ends the erase with its own status before any security command, and
// a confirmed RAID-member warning leaves every check behind it in force.

#include "commands/SecureErase.h"

#include "frontend/CLIParser.h"
#include "readers/SataDriveFixture.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

namespace P = DeviceManagement::Properties;

class SecureEraseGates : public ReaderTest::SataDriveFixture {
protected:
    void SetUp() override
    {
        SataDriveFixture::SetUp();
        Attach();
        drive.SetProperty(P::Quorv, true);
        drive.SetProperty(P::SerialNumber, std::string("GATE1"));
    }

    // SecureEraseDrive answered with "y"; the console text.
    int32_t Erase(std::string& console)
    {
        std::istringstream yes("y\n");
        ScopedConsoleInput guard(yes);
        TestSupport::ConsoleCapture capture;
        const int32_t status = SecureEraseDrive(&drive, false);
        console = capture.Text();
        return status;
    }

    bool AnySecurityCommand() const
    {
        for (const auto& command : sata.ataCommands) {
            if (command.command >= 0xF1 && command.command <= 0xF6) return true;
        }
        return false;
    }
};

TEST_F(SecureEraseGates, EachRefusingCheckHasItsStatus)
{
    using Sata = TestSupport::SimulatedSataDrive;
    struct Gate {
        const char* title;
        void (*set)(DeviceManagement::Drive&, Sata&);
        int32_t status;
        bool asked;  // the partition warning (no sysfs here) stands in front of this check
    };
    const Gate gates[] = {
        {"raid_volume", [](DeviceManagement::Drive& d, Sata&) { d.SetProperty(P::RAID, true); }, 97, false},
        {"not_the_makers", [](DeviceManagement::Drive& d, Sata&) { d.SetProperty(P::Quorv, false); }, 45, false},
        {"storage_space", [](DeviceManagement::Drive& d, Sata&) { d.SetProperty(P::StorageSpaceMember, true); }, 152, false},
        {"error_string", [](DeviceManagement::Drive& d, Sata&) { d.SetProperty(P::ErrorString, std::string("FAILED")); }, 252, false},
        {"security_enabled", [](DeviceManagement::Drive& d, Sata&) { d.SetProperty(P::SecurityEnabled, true); }, 149, true},
        // Last: the fault stays on the drive. The connection test's NOP comes back with DF.
        {"device_fault",
         [](DeviceManagement::Drive&, Sata& s) {
             TestSupport::Fault fault;
             fault.matches = TestSupport::OnAtaCommand(0x00);
             fault.deviceFault = true;
             fault.ataError = 0x04;
             fault.count = -1;
             s.AddFault(fault);
         },
         188, false},
    };
    for (const Gate& gate : gates) {
        SCOPED_TRACE(gate.title);
        DeviceManagement::Drive& d = drive;
        d.SetProperty(P::RAID, false);
        d.SetProperty(P::Quorv, true);
        d.SetProperty(P::StorageSpaceMember, false);
        d.SetProperty(P::ErrorString, std::string());
        d.SetProperty(P::SecurityEnabled, false);
        gate.set(d, sata);
        sata.ataCommands.clear();
        std::string console;
        EXPECT_EQ(Erase(console), gate.status);
        EXPECT_EQ(console.find("(Y|N)") != std::string::npos, gate.asked) << console;
        EXPECT_NE(console.find("Unable to Secure Erase the selected drive.\n"), std::string::npos);
        EXPECT_FALSE(AnySecurityCommand());
    }
}

TEST_F(SecureEraseGates, AConfirmedRaidMemberWarningKeepsTheLaterChecks)
{
    drive.SetProperty(P::RAIDMember, true);
    drive.SetProperty(P::StorageSpaceMember, true);
    std::string console;
    EXPECT_EQ(Erase(console), 152);
    EXPECT_NE(console.find("WARNING! Tool has detected that the drive is a RAID member!"), std::string::npos)
        << console;
    EXPECT_NE(console.find("Unable to Secure Erase the selected drive.\n"), std::string::npos);
    EXPECT_FALSE(AnySecurityCommand());
}

}  // namespace
