#pragma once
// A drive object on the simulated SATA drive at /dev/sg0, connected and identified
// through the real command path, as the scan leaves a drive.

#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "support/FakeSystem.h"
#include "support/SimulatedSataDrive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ReaderTest {

class SataDriveFixture : public ::testing::Test {
protected:
    void SetUp() override { host.AddNode("/dev/sg0", &sata); }

    // Connects and identifies the drive; the commands sent so far are forgotten.
    void Attach()
    {
        drive.SetProperty(DeviceManagement::Properties::DevicePath, std::string("/dev/sg0"));
        ASSERT_TRUE(drive.Connect());
        ASSERT_TRUE(drive.Identify().result);
        sata.ataCommands.clear();
    }

    // Each ATA command that reached the drive as command << 8 | feature, leaving out the
    // NOP with which the path checks that the drive still answers.
    std::vector<uint16_t> AtaSent() const
    {
        std::vector<uint16_t> sent;
        for (const auto& command : sata.ataCommands) {
            if (command.command == 0x00) continue;
            sent.push_back(static_cast<uint16_t>(command.command << 8 | (command.feature & 0xFF)));
        }
        return sent;
    }

    TestSupport::FakeSystem host;
    TestSupport::SimulatedSataDrive sata;
    DeviceManagement::Drive drive;
};

}  // namespace ReaderTest
