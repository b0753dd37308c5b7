/*
 * Tests the SCSI generic command path, the plain CommandPath base and the factory that picks a
 * path for an sg node, all against a fake system with scripted sg nodes. SendCommand turns flag
 * bits into a transfer direction and passes the timeout in milliseconds. It maps SCSI status,
 * sense and transport results to 0, 131 or -1, and its images hold the CDB and exactly the sense
 * the driver wrote. The base class runs no commands but still logs, Clone opens a fresh
 * descriptor, OpenScsiGenericPath tries ATA pass-through before plain SCSI, and the partition
 * check reads sysfs and the disk node.
 */
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"
#include "devicemanagement/transport/CommandPath.h"
#include "devicemanagement/transport/CommandPath_ATA_SCSI.h"
#include "devicemanagement/transport/CommandPath_SCSI.h"
#include "devicemanagement/transport/ScriptedNodes.h"

#include "common/Logger.h"
#include "common/Strings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

using namespace DeviceManagement;
using TransportTest::Bytes;
using TransportTest::ScriptedSgNode;
using TransportTest::SgReply;

namespace {

class ScsiPathTest : public testing::Test {
protected:
    void SetUp() override { host.AddNode("/dev/sg3", &node); }

    // Sends an INQUIRY CDB with a 36-byte allocation length; sense and data are resized on every
    // call, so a shorter dataLength never reuses stale bytes.
    int32_t Send(CommandPath& path, CommandFlags flags, uint32_t dataLength = 0)
    {
        uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
        sense.assign(32, 0);
        data.assign(dataLength, 0);
        return path.SendCommand(cdb, sizeof cdb, sense.data(), 32, flags, data.data(), dataLength);
    }

    TestSupport::FakeSystem host;
    ScriptedSgNode node;
    Bytes sense;
    Bytes data;
};

// Fixed-format sense (response code 0x70): key in byte 2, additional length 10 in byte 7, ASC and
// ASCQ in bytes 12 and 13.
Bytes FixedSense(uint8_t key, uint8_t asc, uint8_t ascq)
{
    Bytes sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 0x0A;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

// Descriptor-format sense (0x72) carries key, ASC and ASCQ in bytes 1 to 3 and no descriptors.
Bytes DescriptorSense(uint8_t key, uint8_t asc, uint8_t ascq)
{
    return Bytes{0x72, key, asc, ascq, 0, 0, 0, 0};
}

}  // namespace

// 0x02 means from device, 0x04 to device and 0x08 none; when several are set the higher bit wins,
// so 0x0A gives none and 0x06 gives to device, and no bits give direction 0; length 16 and sense
// room 32 pass unchanged.
TEST_F(ScsiPathTest, DirectionFromFlagsLaterBitWins)
{
    CommandPath_SCSI path("/dev/sg3");
    const std::pair<CommandFlags, int> cases[] = {
        {0x02, SG_DXFER_FROM_DEV}, {0x04, SG_DXFER_TO_DEV}, {0x08, SG_DXFER_NONE},
        {0x0A, SG_DXFER_NONE},     {0x06, SG_DXFER_TO_DEV}, {0x00, 0},
    };
    for (const auto& [flags, direction] : cases) {
        Send(path, flags, 16);
        EXPECT_EQ(node.requests.back().direction, direction) << "flags " << int(flags);
        EXPECT_EQ(node.requests.back().dataLength, 16u);
        EXPECT_EQ(node.requests.back().maxSenseLength, 32u);
    }
}

// The timeout is held in seconds: the default 5 reaches the driver as 5000 ms, and 7200 as
// 7200000.
TEST_F(ScsiPathTest, TimeoutReachesTheDriverInMilliseconds)
{
    CommandPath_SCSI path("/dev/sg3");
    Send(path, 0x08);
    EXPECT_EQ(node.requests.back().timeoutMs, 5000u);
    path.SetTimeout(7200);
    Send(path, 0x08);
    EXPECT_EQ(node.requests.back().timeoutMs, 7200000u);
}

TEST_F(ScsiPathTest, OutcomeOfEachStatusSenseAndTransportResult)
{
    struct Case {
        const char* name;
        SgReply reply;
        int32_t result;
    };
    SgReply ioctlFails;
    ioctlFails.ioctlResult = -1;
    SgReply timedOut;
    timedOut.hostStatus = 0x03;  // DID_TIME_OUT
    SgReply driverTimeout;
    driverTimeout.driverStatus = 0x06;  // DRIVER_TIMEOUT
    // Good, condition met and a recovered-error sense count as success; any other status, any
    // other sense key in either format, a check condition without sense and any host or driver
    // status give 131; only a failed ioctl gives -1, and it is the last case, so GetLastError
    // reads -1 afterwards.
    const Case cases[] = {
        {"good", SgReply{}, 0},
        {"condition met", SgReply{0, 0, 0x04, {}, 0, 0, {}, 0}, 0},
        {"busy", SgReply{0, 0, 0x08, {}, 0, 0, {}, 0}, 131},
        {"reservation conflict", SgReply{0, 0, 0x18, {}, 0, 0, {}, 0}, 131},
        {"task set full", SgReply{0, 0, 0x28, {}, 0, 0, {}, 0}, 131},
        {"command terminated", SgReply{0, 0, 0x22, {}, 0, 0, {}, 0}, 131},
        {"recovered error", SgReply{0, 0, 0x02, FixedSense(0x01, 0x17, 0x00), 0, 0, {}, 0}, 0},
        {"fixed invalid opcode", SgReply{0, 0, 0x02, FixedSense(0x05, 0x20, 0x00), 0, 0, {}, 0}, 131},
        {"descriptor invalid opcode",
         SgReply{0, 0, 0x02, DescriptorSense(0x05, 0x20, 0x00), 0, 0, {}, 0}, 131},
        {"unit attention", SgReply{0, 0, 0x02, FixedSense(0x06, 0x29, 0x00), 0, 0, {}, 0}, 131},
        {"medium error", SgReply{0, 0, 0x02, FixedSense(0x03, 0x11, 0x00), 0, 0, {}, 0}, 131},
        {"check condition without sense", SgReply{0, 0, 0x02, {}, 0, 0, {}, 0}, 131},
        {"host time-out", timedOut, 131},
        {"driver time-out", driverTimeout, 131},
        {"ioctl failure", ioctlFails, -1},
    };
    CommandPath_SCSI path("/dev/sg3");
    for (const Case& c : cases) {
        node.defaultReply = c.reply;
        EXPECT_EQ(Send(path, 0x02, 36), c.result) << c.name;
    }
    EXPECT_EQ(path.GetLastError(), -1);
}

// A 32-byte 0xEE sense shows through to byte 31 first; the following 4-byte sense must leave bytes
// 4 onward zero, so the image is cleared before each copy instead of overlaid.
TEST_F(ScsiPathTest, ReceivedImageHoldsOnlyTheSenseBytesTheDriverWrote)
{
    CommandPath_SCSI path("/dev/sg3");
    node.defaultReply.status = 0x02;
    node.defaultReply.sense = Bytes(32, 0xEE);
    node.defaultReply.sense[0] = 0x70;
    node.defaultReply.sense[2] = 0x05;
    Send(path, 0x02, 36);
    EXPECT_EQ(path.GetReceivedImage()[31], 0xEE);

    // The next command returns 4 sense bytes; nothing of the previous sense may remain.
    node.defaultReply.sense = Bytes{0x70, 0x00, 0x01, 0x00};
    Send(path, 0x02, 36);
    const CommandImage& received = path.GetReceivedImage();
    EXPECT_EQ(received[2], 0x01);
    for (std::size_t i = 4; i < received.size(); ++i) ASSERT_EQ(received[i], 0) << i;
}

// 255 bytes requested with a residual of 219 leaves 36 transferred; after a failed ioctl the
// transferred length reads 0.
TEST_F(ScsiPathTest, ShortTransferIsVisibleAsResidual)
{
    CommandPath_SCSI path("/dev/sg3");
    node.defaultReply.resid = 219;
    EXPECT_EQ(Send(path, 0x02, 255), 0);
    EXPECT_EQ(path.GetRequestedLength(), 255u);
    EXPECT_EQ(path.GetResidualCount(), 219u);
    EXPECT_EQ(path.GetTransferredLength(), 36u);

    node.defaultReply.ioctlResult = -1;
    Send(path, 0x02, 255);
    EXPECT_EQ(path.GetTransferredLength(), 0u);
}

TEST_F(ScsiPathTest, SentImageShowsTheCdb)
{
    CommandPath_SCSI path("/dev/sg3");
    Send(path, 0x02, 36);
    // Image text is the bytes in decimal joined by '~', so opcode 0x12 shows as 18 and the length
    // 0x24 as 36, followed by zero padding.
    EXPECT_EQ(path.GetSentImageText().substr(0, 17), "18~0~0~0~36~0~0~0");
}

// A path on a node that cannot be opened has no handle, type "None" and a 5-second timeout, and
// both images start zeroed; 127 characters is 64 zero bytes joined by 63 separators.
TEST(CommandPathBase, FreshPathHasZeroImagesAndDefaults)
{
    TestSupport::FakeSystem host;
    CommandPath path("/dev/none");
    EXPECT_FALSE(path.GetHandle().has_value());
    EXPECT_EQ(path.GetType(), "None");
    EXPECT_EQ(path.GetTimeout(), 5);
    const std::string text = path.GetReceivedImageText();
    EXPECT_EQ(text.size(), 127u);
    EXPECT_EQ(text.substr(0, 6), "0~0~0~");
    EXPECT_EQ(path.GetSentImageText(), text);
}

// The base path returns DM_NOT_SUPPORTED for commands, ioctls and reset, and fails its probe, yet
// SendCommand still writes hex dumps of the sent and received blocks under the log name; the
// logger is cleared before the file is read back.
TEST(CommandPathBase, PlainPathSupportsNothingButStillLogs)
{
    TestSupport::FakeSystem host;
    const std::string logFile = testing::TempDir() + "transport_plain_path.log";
    std::remove(logFile.c_str());
    Logger::SetCurrent(std::make_unique<Logger>(logFile, false));

    CommandPath path("/dev/none");
    path.SetLogName("Plain");
    uint8_t block[8] = {};
    EXPECT_EQ(path.SendCommand(block, 8, block, 8, 0x02, block, 8), DM_NOT_SUPPORTED);
    EXPECT_EQ(path.SendIoControl(1, block, 8), DM_NOT_SUPPORTED);
    EXPECT_EQ(path.Reset(), DM_NOT_SUPPORTED);
    EXPECT_FALSE(path.TestDevice());
    Logger::SetCurrent(nullptr);

    std::ifstream in(logFile);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("Plain - Sent:\n0000: 00 00"), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("Plain - Received:\n"), std::string::npos);
    std::remove(logFile.c_str());
}

// The clone is the same class with a separate descriptor, keeps the device fault, returns to the
// 5-second timeout and uses the class name as log name; a second Close still returns 0, and
// destroying the clone closes the last descriptor.
TEST(CommandPathBase, OpenCloseAndClone)
{
    TestSupport::FakeSystem host;
    ScriptedSgNode node;
    host.AddNode("/dev/sg1", &node);
    CommandPath_ATA_SCSI path("/dev/sg1");
    ASSERT_TRUE(path.IsOpen());
    path.SetDeviceFault(true);
    path.SetTimeout(99);

    std::unique_ptr<CommandPath> copy = path.Clone();
    ASSERT_NE(dynamic_cast<CommandPath_ATA_SCSI*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->IsOpen());
    EXPECT_NE(*copy->GetHandle(), *path.GetHandle());
    EXPECT_EQ(copy->GetType(), "ATA");
    EXPECT_TRUE(copy->GetDeviceFault());
    EXPECT_EQ(copy->GetTimeout(), 5);
    EXPECT_EQ(copy->GetLogName(), "CommandPath_ATA_SCSI");
    EXPECT_EQ(host.openDescriptors(), 2);

    EXPECT_EQ(path.Close(), 0);
    EXPECT_FALSE(path.IsOpen());
    EXPECT_EQ(path.Close(), 0);
    copy.reset();
    EXPECT_EQ(host.openDescriptors(), 0);
}

// sg0 aborts the ATA NOP probe and becomes an ATA path; sg1 refuses pass-through with an
// invalid-opcode sense and then answers REQUEST SENSE (CDB 03h, 255 bytes), becoming a SCSI path;
// sg2 fails both ioctls and gives null, as does the missing sg9, and every rejected probe releases
// its descriptor.
TEST(OpenScsiGenericPath, PrefersAtaThenScsiThenNothing)
{
    TestSupport::FakeSystem host;
    ScriptedSgNode sata;
    ScriptedSgNode disk;
    ScriptedSgNode dead;
    host.AddNode("/dev/sg0", &sata);
    host.AddNode("/dev/sg1", &disk);
    host.AddNode("/dev/sg2", &dead);
    // The SATA drive aborts the NOP probe; a 6.1 kernel reports it in fixed format.
    sata.defaultReply.status = 0x02;
    sata.defaultReply.sense = {0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x04,
                               0x51, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // The SCSI disk refuses ATA PASS-THROUGH and answers REQUEST SENSE.
    SgReply refuse;
    refuse.status = 0x02;
    refuse.sense = FixedSense(0x05, 0x20, 0x00);
    disk.replies = {refuse, SgReply{}};
    dead.defaultReply.ioctlResult = -1;

    PropertyList properties;
    properties.Add(std::make_unique<DeviceProperty>(Properties::DevicePath, "/dev/sg0"));
    std::unique_ptr<CommandPath> path = OpenScsiGenericPath(properties);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetType(), "ATA");

    properties.Add(std::make_unique<DeviceProperty>(Properties::DevicePath, "/dev/sg1"));
    path = OpenScsiGenericPath(properties);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetType(), "SCSI");
    ASSERT_EQ(disk.requests.size(), 2u);
    EXPECT_EQ(disk.requests[1].cdb, (Bytes{0x03, 0x00, 0x00, 0x00, 0xFF, 0x00}));

    properties.Add(std::make_unique<DeviceProperty>(Properties::DevicePath, "/dev/sg2"));
    EXPECT_EQ(OpenScsiGenericPath(properties), nullptr);
    EXPECT_EQ(dead.requests.size(), 2u);

    properties.Add(std::make_unique<DeviceProperty>(Properties::DevicePath, "/dev/sg9"));
    EXPECT_EQ(OpenScsiGenericPath(properties), nullptr);
    path.reset();
    EXPECT_EQ(host.openDescriptors(), 0);

    // Null properties give no path; with properties and true the factory returns the plain base
    // path.
    EXPECT_EQ(CreateCommandPath(nullptr, false), nullptr);
    std::unique_ptr<CommandPath> plain = CreateCommandPath(&properties, true);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetType(), "None");
}

// sg12 resolves through sysfs to sdc with device number 8:32; until a block node with those
// numbers exists the answer stays "partitions present", a disk with no partition entries reads as
// none, a partition entry turns it back, and no shell command is run.
TEST(PartitionState, AsksTheKernelAboutTheNodesOwnDisk)
{
    TestSupport::FakeSystem host;
    CommandPath path("/dev/sg12");
    EXPECT_EQ(path.GetPartitionState(), DM_PARTITIONS_PRESENT) << "no answer at all";

    host.AddDirectory("/sys/class/scsi_generic/sg12/device/block/sdc");
    host.AddDirectory("/sys/class/block/sdc/holders");
    host.AddFile("/sys/class/block/sdc/dev", "8:32\n");
    EXPECT_EQ(path.GetPartitionState(), DM_PARTITIONS_PRESENT) << "no node to open exclusively";
    host.AddBlockNode("/dev/sdc", 8, 32);
    EXPECT_EQ(path.GetPartitionState(), DM_NO_PARTITION);

    host.AddFile("/sys/class/block/sdc/sdc2/partition", "2\n");
    EXPECT_EQ(path.GetPartitionState(), DM_PARTITIONS_PRESENT);
    EXPECT_TRUE(host.commandLines.empty()) << "no shell pipeline";
}
