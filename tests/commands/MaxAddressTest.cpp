#include "commands/MaxAddress.h"

#include "devicemanagement/Drive.h"
#include "devicemanagement/LogRecorder.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "support/FakeSystem.h"
#include "support/SimulatedSataDrive.h"
#include "support/SimulatedScsiDisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace P = DeviceManagement::Properties;
using DeviceManagement::Drive;
using DiscoveryTest::LogRecorder;

TestSupport::Fault AbortEvery(uint8_t command)
{
    TestSupport::Fault fault;
    fault.matches = TestSupport::OnAtaCommand(command);
    fault.count = -1;
    fault.ataError = 0x04;
    return fault;
}

class NativeMaximum : public ::testing::Test {
protected:
    NativeMaximum()
    {
        host_.AddNode("/dev/sg0", &sata_);
        drive_.SetProperty(P::DevicePath, std::string("/dev/sg0"));
        drive_.SetProperty(P::SerialNumber, std::string("SER1"));
    }
    void SetUp() override { ASSERT_TRUE(drive_.Connect()); }

    // The ATA commands the drive received since the test began, by command code.
    std::vector<uint8_t> Codes() const
    {
        std::vector<uint8_t> codes;
        for (const auto& command : sata_.ataCommands) codes.push_back(command.command);
        return codes;
    }
    long Count(uint8_t code) const
    {
        const std::vector<uint8_t> codes = Codes();
        return std::count(codes.begin(), codes.end(), code);
    }
    std::vector<std::string> Logged() const { return log_.TextsOf("SER1 - Get Max Address"); }

    LogRecorder log_;
    TestSupport::FakeSystem host_;
    TestSupport::SimulatedSataDrive sata_;
    Drive drive_;
};

TEST_F(NativeMaximum, ReadsTheLastLbaWithThe48BitCommand)
{
    sata_.nativeMaxLba = 1000215215;
    GetMaxAddress reader(&drive_, nullptr);
    EXPECT_EQ(reader.GetName(), "SER1 - Get Max Address");
    ASSERT_EQ(reader.GetStatus(), 1);
    EXPECT_EQ(reader.GetNativeMaxLba(), 0u);
    sata_.ataCommands.clear();

    EXPECT_TRUE(reader.Execute());
    EXPECT_EQ(reader.GetStatus(), 0);
    EXPECT_EQ(reader.GetState(), Feature::StatePassed);
    EXPECT_EQ(reader.GetNativeMaxLba(), 1000215215u);
    EXPECT_TRUE(reader.CameFrom48Bit());

    ASSERT_FALSE(sata_.ataCommands.empty());
    const auto& native = sata_.ataCommands.back();
    EXPECT_EQ(native.command, 0x27);
    EXPECT_TRUE(native.extend);
    EXPECT_EQ(native.device, 0x40);
    EXPECT_EQ(native.expectedBytes, 0u);
    EXPECT_EQ(Count(0xF8), 0);

    const std::string registers = drive_.GetReceivedImageText();
    EXPECT_EQ(registers.substr(0, 14), "0~0~175~18~158") << "the worked example's fields";
    EXPECT_EQ(Logged(), (std::vector<std::string>{
                            "Initialized with status: 1.",
                            "Executing...",
                            "Drive connection successful.",
                            "Determining native max of the drive...",
                            "Read native max 48-bit command returned with status = 0",
                            "Reading native max from last command status. Last Command Status = " +
                                registers,
                            "Saving native max LBA."}));
}

TEST_F(NativeMaximum, TheUpperLbaBytesComeFromThePreviousRegisters)
{
    sata_.nativeMaxLba = 0x123456789ABull;
    GetMaxAddress reader(&drive_, nullptr);
    ASSERT_TRUE(reader.Execute());
    EXPECT_EQ(reader.GetNativeMaxLba(), 0x123456789ABull);
}

TEST_F(NativeMaximum, FallsBackToThe28BitCommand)
{
    struct Case {
        uint64_t native;
        uint64_t read;
    };
    // A drive without 48-bit addressing: the 28-bit command reports the low bits of the
    // address in DEVICE.
    sata_.SetIdentifyBit(83, 10, false);
    for (const Case& c : std::vector<Case>{{0x0ABCDEF, 0x0ABCDEF}, {0x0FFFFFFE, 0x0FFFFFFE}}) {
        sata_.nativeMaxLba = c.native;
        GetMaxAddress reader(&drive_, nullptr);
        ASSERT_EQ(reader.GetStatus(), 1);
        EXPECT_TRUE(reader.Execute());
        EXPECT_EQ(reader.GetStatus(), 0);
        EXPECT_EQ(reader.GetNativeMaxLba(), c.read);
        EXPECT_FALSE(reader.CameFrom48Bit());
        const std::vector<uint8_t> codes = Codes();
        ASSERT_GE(codes.size(), 3u);
        EXPECT_EQ(codes.back(), 0xF8);
        EXPECT_EQ(codes[codes.size() - 2], 0xEC) << "IDENTIFY tells that the drive has no 48-bit addressing";
        EXPECT_EQ(codes[codes.size() - 3], 0x27);
        EXPECT_EQ(sata_.ataCommands.back().device, 0x40);
    }
    const std::vector<std::string> logged = Logged();
    EXPECT_NE(std::find(logged.begin(), logged.end(),
                        "Read native max ext command faild. Try issuing 28bit command."),
              logged.end());
}

TEST_F(NativeMaximum, ASaturated28BitAnswerIsNoNativeMaximum)
{
    // A drive beyond 28 bits answers READ NATIVE MAX ADDRESS with 0FFFFFFFh; taking that
    // for its native maximum would shrink it to 128 GiB.
    sata_.SetIdentifyBit(83, 10, false);
    for (uint64_t native : {uint64_t{0x0FFFFFFF}, uint64_t{0x3FFFFFFFF}}) {
        sata_.nativeMaxLba = native;
        GetMaxAddress reader(&drive_, nullptr);
        EXPECT_FALSE(reader.Execute());
        EXPECT_EQ(reader.GetStatus(), 109);
        EXPECT_EQ(reader.GetState(), Feature::StateFailed);
        EXPECT_EQ(reader.GetNativeMaxLba(), 0u);
        ASSERT_FALSE(Codes().empty());
        EXPECT_EQ(Codes().back(), 0xF8);
    }
}

TEST_F(NativeMaximum, ADriveWith48BitAddressingGetsNo28BitRead)
{
    // Its 28-bit answer stops at 28 bits, and a later SET MAX would have to follow the
    // 48-bit read anyway.
    sata_.AddFault(AbortEvery(0x27));
    GetMaxAddress reader(&drive_, nullptr);
    EXPECT_FALSE(reader.Execute());
    EXPECT_EQ(reader.GetStatus(), 109);
    EXPECT_EQ(Count(0xF8), 0);
    ASSERT_FALSE(Codes().empty());
    EXPECT_EQ(Codes().back(), 0xEC);
}

TEST_F(NativeMaximum, BothReadsFailingEndWith109)
{
    sata_.SetIdentifyBit(83, 10, false);
    sata_.AddFault(AbortEvery(0x27));
    sata_.AddFault(AbortEvery(0xF8));
    GetMaxAddress reader(&drive_, nullptr);
    EXPECT_FALSE(reader.Execute());
    EXPECT_EQ(reader.GetStatus(), 109);
    EXPECT_EQ(reader.GetState(), Feature::StateFailed);
    EXPECT_EQ(reader.GetNativeMaxLba(), 0u);
}

TEST_F(NativeMaximum, ADriveThatStopsAnsweringEndsWith4)
{
    GetMaxAddress reader(&drive_, nullptr);
    ASSERT_EQ(reader.GetStatus(), 1);
    sata_.StopAnsweringAfter(sata_.commands.size());
    EXPECT_FALSE(reader.Execute());
    EXPECT_EQ(reader.GetStatus(), 4);
    EXPECT_EQ(reader.GetState(), Feature::StateFailed);
    EXPECT_EQ(Logged().back(), "Drive connection failed.");

    GetMaxAddress unreachable(&drive_, nullptr);
    EXPECT_EQ(unreachable.GetStatus(), 4);
    EXPECT_EQ(Logged().back(), "Initialized with status: 4.");
}

TEST_F(NativeMaximum, RefusesRaidVolumesAndDrivesWithoutAtaCommands)
{
    drive_.SetProperty(P::RAID, true);
    GetMaxAddress raid(&drive_, nullptr);
    EXPECT_EQ(raid.GetStatus(), 97);

    TestSupport::SimulatedScsiDisk sas;
    host_.AddNode("/dev/sg1", &sas);
    Drive scsi;
    scsi.SetProperty(P::DevicePath, std::string("/dev/sg1"));
    ASSERT_TRUE(scsi.Connect());
    GetMaxAddress plain(&scsi, nullptr);
    EXPECT_EQ(plain.GetStatus(), 3);
    EXPECT_EQ(plain.GetName(), " - Get Max Address");

    GetMaxAddress none(nullptr, nullptr);
    EXPECT_EQ(none.GetStatus(), 4);
    EXPECT_FALSE(none.Execute());
    EXPECT_EQ(Count(0x27), 0);
}

}  // namespace
