#include "devicemanagement/transport/CommandPath_ATA_SCSI.h"
#include "devicemanagement/transport/ScriptedNodes.h"

#include <gtest/gtest.h>

using namespace DeviceManagement;
using TransportTest::Bytes;
using TransportTest::ScriptedSgNode;
using TransportTest::SgReply;
using TransportTest::SuccessDescriptorSense;

namespace {

// Kernel answers to an aborted command (ERROR 04h, STATUS 51h).
const Bytes kAbort61{0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x04,
                     0x51, 0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0};
const Bytes kAbort612{0xF0, 0x00, 0x0B, 0x04, 0x51, 0x40, 0x01, 0x0A, 0x00,
                      0xE0, 0x4F, 0xC2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes kRefusal{0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,
                     0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0xC0, 0x00, 0x04};
// PIO data-in that ended with DRQ still set: the kernel says ABORTED COMMAND, ERROR 00h.
const Bytes kDrqLeftSet{0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,
                        0x58, 0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

SgReply CheckCondition(Bytes sense)
{
    SgReply reply;
    reply.status = 0x02;
    reply.sense = std::move(sense);
    return reply;
}

class AtaPathTest : public testing::Test {
protected:
    void SetUp() override { host.AddNode("/dev/sg2", &node); }

    // SMART READ DATA, one 512-byte block in.
    int32_t SmartReadData(CommandPath& path)
    {
        current = {0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0, 0x00};
        extended = {};
        data.assign(512, 0);
        return path.SendCommand(current.data(), 8, extended.data(), 8, 0x02, data.data(), 512);
    }

    TestSupport::FakeSystem host;
    ScriptedSgNode node;
    AtaRegisterBlock current{};
    AtaRegisterBlock extended{};
    Bytes data;
};

}  // namespace

TEST_F(AtaPathTest, SendsThePassThroughBlockWithTheDataPhase)
{
    CommandPath_ATA_SCSI path("/dev/sg2");
    node.defaultReply = CheckCondition(SuccessDescriptorSense());
    EXPECT_EQ(SmartReadData(path), 0);
    ASSERT_EQ(node.requests.size(), 1u);
    EXPECT_EQ(node.requests[0].cdb, (Bytes{0xA1, 0x08, 0x2E, 0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x40,
                                           0xB0, 0x00, 0x00}));
    EXPECT_EQ(node.requests[0].direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(node.requests[0].dataLength, 512u);
    EXPECT_EQ(node.requests[0].timeoutMs, 5000u);
    EXPECT_EQ(path.GetSentImageText().substr(0, 26), "208~1~0~79~194~64~176~0~0~");
}

TEST_F(AtaPathTest, ResultComesFromTheReturnedRegistersInEveryLayout)
{
    struct Case {
        const char* name;
        SgReply reply;
        int32_t result;
        uint8_t status;  // returned STATUS, current[6]
        uint8_t error;   // returned ERROR, current[0]
    };
    SgReply noSense;  // GOOD and no sense: a bridge that ignores CK_COND
    SgReply hostFailure = CheckCondition(SuccessDescriptorSense());
    hostFailure.hostStatus = 0x03;
    SgReply busy;
    busy.status = 0x08;
    SgReply ioctlFails;
    ioctlFails.ioctlResult = -1;
    SgReply shortRead = CheckCondition(SuccessDescriptorSense());
    shortRead.resid = 12;
    // A host or link error: the kernel reports ABORTED COMMAND with the registers it read
    // back afterwards, which show a drive at rest.
    Bytes abortedClean = SuccessDescriptorSense(0x50);
    abortedClean[1] = 0x0B;
    abortedClean[3] = 0x00;
    SgReply drqShort = CheckCondition(kDrqLeftSet);
    drqShort.resid = 512;
    // The same registers and the whole data phase, but the kernel names a medium error:
    // only ABORTED COMMAND is the stray DRQ, anything else is the read failing.
    Bytes drqMediumError = kDrqLeftSet;
    drqMediumError[2] = 0x03;
    const Case cases[] = {
        {"success", CheckCondition(SuccessDescriptorSense()), 0, 0x50, 0x00},
        {"6.1 abort", CheckCondition(kAbort61), 130, 0x51, 0x04},
        {"6.12 abort", CheckCondition(kAbort612), 130, 0x51, 0x04},
        {"D_SENSE abort", CheckCondition(SuccessDescriptorSense(0x51, 0x04)), 130, 0x51, 0x04},
        // A drive that ends PIO data-in with DRQ set after all its data: the kernel says
        // ABORTED COMMAND, but the whole data phase arrived and ERROR is clear.
        {"DRQ left set, all data", CheckCondition(kDrqLeftSet), 0, 0x58, 0x00},
        {"DRQ left set, data short", drqShort, 131, 0x58, 0x00},
        {"DRQ left set, medium error", CheckCondition(drqMediumError), 131, 0x58, 0x00},
        {"aborted, clean registers", CheckCondition(abortedClean), 131, 0x50, 0x00},
        {"device fault", CheckCondition(SuccessDescriptorSense(0x70)), 130, 0x70, 0x00},
        {"busy status", CheckCondition(SuccessDescriptorSense(0xD0)), 130, 0xD0, 0x00},
        // No registers: the blocks keep what was sent (COMMAND B0h in the STATUS slot).
        {"kernel refusal", CheckCondition(kRefusal), 131, 0xB0, 0xD0},
        {"no sense", noSense, 131, 0xB0, 0xD0},
        {"host failure", hostFailure, 131, 0x50, 0x00},
        {"busy SCSI status", busy, 131, 0xB0, 0xD0},
        {"short transfer", shortRead, 131, 0x50, 0x00},
        {"ioctl failure", ioctlFails, -1, 0xB0, 0xD0},
    };
    CommandPath_ATA_SCSI path("/dev/sg2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node.defaultReply = c.reply;
        EXPECT_EQ(SmartReadData(path), c.result);
        EXPECT_EQ(current[AtaRegister::Status], c.status);
        EXPECT_EQ(current[AtaRegister::Error], c.error);
        EXPECT_EQ(path.GetReceivedImage()[6], c.status);
        EXPECT_EQ(path.GetReceivedImage()[0], c.error);
    }
}

TEST_F(AtaPathTest, DeviceFaultFollowsOnlyCompletedCommands)
{
    CommandPath_ATA_SCSI path("/dev/sg2");
    node.defaultReply = CheckCondition(SuccessDescriptorSense(0x70));
    SmartReadData(path);
    EXPECT_TRUE(path.GetDeviceFault());

    node.defaultReply = CheckCondition(kRefusal);
    SmartReadData(path);
    EXPECT_TRUE(path.GetDeviceFault());

    node.defaultReply = CheckCondition(SuccessDescriptorSense(0x50));
    SmartReadData(path);
    EXPECT_FALSE(path.GetDeviceFault());
}

TEST_F(AtaPathTest, ExtendedRegistersComeBackFromTheDescriptor)
{
    CommandPath_ATA_SCSI path("/dev/sg2");
    // READ NATIVE MAX ADDRESS EXT answering 0x0000_1D1C_5970 - 1 style value.
    Bytes sense = SuccessDescriptorSense();
    sense[10] = 0x01;  // EXTEND
    sense[14] = 0x1D;  // LBA (31:24)
    sense[15] = 0x6F;  // LBA (7:0)
    sense[16] = 0x00;  // LBA (39:32)
    sense[17] = 0x59;  // LBA (15:8)
    sense[18] = 0x00;  // LBA (47:40)
    sense[19] = 0x1C;  // LBA (23:16)
    node.defaultReply = CheckCondition(sense);
    current = {0, 0, 0, 0, 0, 0x40, 0x27, 0};
    extended = {};
    EXPECT_EQ(path.SendCommand(current.data(), 8, extended.data(), 8, 0x28, nullptr, 0), 0);
    EXPECT_EQ(path.GetReceivedImageText().substr(0, 33), "0~0~111~89~28~64~80~0~0~0~29~0~0~");
}

TEST_F(AtaPathTest, ProbeAcceptsTheAbortedNopInEitherFixedLayout)
{
    for (const Bytes& sense : {kAbort61, kAbort612, SuccessDescriptorSense(0x51, 0x04)}) {
        node.defaultReply = CheckCondition(sense);
        CommandPath_ATA_SCSI path("/dev/sg2");
        EXPECT_TRUE(path.TestDevice());
        EXPECT_EQ(node.requests.back().cdb,
                  (Bytes{0xA1, 0x08, 0x2E, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
    for (const Bytes& sense : {kRefusal, Bytes{0x72, 0x05, 0x20, 0x00, 0, 0, 0, 0}}) {
        node.defaultReply = CheckCondition(sense);
        CommandPath_ATA_SCSI path("/dev/sg2");
        EXPECT_FALSE(path.TestDevice());
    }
    node.defaultReply = SgReply{};
    CommandPath_ATA_SCSI path("/dev/sg2");
    EXPECT_FALSE(path.TestDevice());
}
