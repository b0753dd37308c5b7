// SCSI commands end to end: command set and SCSI generic path against the simulated disk.

#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"
#include "devicemanagement/transport/CommandPath_SCSI.h"
#include "devicemanagement/transport/CommandSet_SCSI.h"
#include "support/FakeSystem.h"
#include "support/SimulatedScsiDisk.h"

#include <gtest/gtest.h>

using namespace DeviceManagement;
using TestSupport::Bytes;
using TestSupport::SimulatedScsiDisk;

namespace {

// Each test builds its own fixture, so the disk settings a test changes do not carry into the next
// one. The simulated disk answers at "/dev/sg3", and the property list names that same path, so
// every command the command set builds reaches the disk through the fake system calls.
class ScsiDiskTransport : public testing::Test {
protected:
    void SetUp() override
    {
        host.AddNode("/dev/sg3", &disk);
        properties.Add(std::make_unique<DeviceProperty>(Properties::DevicePath, "/dev/sg3"));
        // Sector size 512 matches the simulated disk's default block length; the large-block test
        // raises both together.
        properties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, uint32_t{512}));
    }

    TestSupport::FakeSystem host;
    SimulatedScsiDisk disk;
    PropertyList properties;
};

}  // namespace

TEST_F(ScsiDiskTransport, DiskIsFoundAsScsiWhateverItsRefusal)
{
    // Covers all four combinations of refusal kind and sense format: the path must come out as
    // "SCSI" whichever way the disk turns the probe down.
    for (auto refusal : {SimulatedScsiDisk::PassThroughRefusal::InvalidOpcode,
                         SimulatedScsiDisk::PassThroughRefusal::InvalidField}) {
        for (bool descriptorSense : {false, true}) {
            disk.passThroughRefusal = refusal;
            disk.descriptorSense = descriptorSense;
            // A new path is opened on each pass, so each combination is probed from scratch rather
            // than reusing an earlier answer.
            std::unique_ptr<CommandPath> path = OpenScsiGenericPath(properties);
            ASSERT_NE(path, nullptr);
            EXPECT_EQ(path->GetType(), "SCSI");
        }
    }
}

TEST_F(ScsiDiskTransport, InquiryAndCapacityReportWhatArrived)
{
    CommandPath_SCSI path("/dev/sg3");
    CommandSet_SCSI set(properties, path);
    Bytes inquiry(512);
    ASSERT_EQ(set.Inquiry(inquiry.data(), 0, 0, 255, 1), 0);
    // The INQUIRY allocation is 255 while the buffer holds 512, so the transferred length, not the
    // buffer size, tells how much data the disk really returned.
    const uint32_t arrived = set.GetTransferredLength();
    EXPECT_EQ(arrived, 5u + inquiry[4]);  // additional length + header
    EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 14), "SIMSAS");

    Bytes capacity(512);
    ASSERT_EQ(set.ReadCapacity10(capacity.data()), 0);
    EXPECT_EQ(set.GetTransferredLength(), 8u);
    // READ CAPACITY(10) returns 8 bytes whose first four are the last LBA, big-endian; for a disk
    // of N blocks that is N - 1.
    const uint32_t lastLba = capacity[0] << 24 | capacity[1] << 16 | capacity[2] << 8 | capacity[3];
    EXPECT_EQ(lastLba, static_cast<uint32_t>(disk.blocks - 1));
}

TEST_F(ScsiDiskTransport, FirmwarePiecesKeepTheirOffsetsAndLengthsOnLargeBlocks)
{
    disk.blockLength = 4096;
    properties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, uint32_t{4096}));
    CommandPath_SCSI path("/dev/sg3");
    CommandSet_SCSI set(properties, path);
    Bytes piece(4096, 0x11);
    // A full 4096-byte piece at offset 0, then a 100-byte tail at offset 4096; the tail buffer is
    // block-sized but only its first 100 bytes may reach the disk.
    ASSERT_EQ(set.WriteBuffer(piece.data(), 0, 0x07, 0, 4096, 8), 0);
    Bytes tail(4096, 0);
    std::fill(tail.begin(), tail.begin() + 100, 0x22);
    ASSERT_EQ(set.WriteBuffer(tail.data(), 0, 0x07, 4096, 100, 8), 0);

    ASSERT_EQ(disk.bufferWrites.size(), 2u);
    EXPECT_EQ(disk.bufferWrites[0].offset, 0u);
    EXPECT_EQ(disk.bufferWrites[0].data, piece);
    EXPECT_EQ(disk.bufferWrites[1].offset, 4096u);
    EXPECT_EQ(disk.bufferWrites[1].length, 100u);
    EXPECT_EQ(disk.bufferWrites[1].data, Bytes(tail.begin(), tail.begin() + 100));
    // The last transfer is 100 bytes rather than being padded up to the 4096-byte block.
    EXPECT_EQ(disk.LastCommand().dxferLength, 100u);
}

TEST_F(ScsiDiskTransport, RefusedAndNotReadyCommandsFail)
{
    CommandPath_SCSI path("/dev/sg3");
    CommandSet_SCSI set(properties, path);
    // The simulated disk does not accept this opcode, and the command set reports that as
    // DM_SCSI_NOT_ACCEPTED rather than as success.
    EXPECT_EQ(set.SendCdb10(nullptr, 0xC5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0), DM_SCSI_NOT_ACCEPTED);
    disk.stopped = true;
    // The order matters: TEST UNIT READY fails only while the disk is stopped, and START UNIT must
    // run before the second TEST UNIT READY can pass.
    EXPECT_EQ(set.TestUnitReady(nullptr), DM_SCSI_NOT_ACCEPTED);
    EXPECT_EQ(set.StartUnit(nullptr), 0);
    EXPECT_EQ(set.TestUnitReady(nullptr), 0);
}
