// NVMe commands end to end: command set and NVMe path against the simulated controller.

#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"
#include "devicemanagement/transport/CommandPath_NVME.h"
#include "devicemanagement/transport/CommandSet_NVME.h"
#include "support/FakeSystem.h"
#include "support/SimulatedNvmeController.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace DeviceManagement;
using TestSupport::Bytes;
using TestSupport::NvmeFault;
using TestSupport::SimulatedNvmeController;

namespace {

// SetUp registers the simulated controller and its namespace 1 node under separate names so probes
// and commands can tell them apart; the completion buffer is shared by all calls in a test.
class NvmeTransport : public testing::Test {
protected:
    void SetUp() override
    {
        host.AddNode("/dev/nvme0", &controller);
        host.AddNode("/dev/nvme0n1", &controller.NamespaceNode(1));
        properties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, uint32_t{512}));
    }

    // Reads completion dword 0 little-endian; byte 3 is cast first because the bytes promote to
    // int, and a high bit shifted by 24 would land in the sign bit.
    uint32_t DwordZero() const
    {
        return completion[0] | completion[1] << 8 | completion[2] << 16 |
               static_cast<uint32_t>(completion[3]) << 24;
    }

    TestSupport::FakeSystem host;
    SimulatedNvmeController controller;
    PropertyList properties;
    uint8_t completion[16] = {};
};

}  // namespace

TEST_F(NvmeTransport, ProbeAcceptsOnlyTheControllerNode)
{
    EXPECT_TRUE(CommandPath_NVME("/dev/nvme0").TestDevice());
    EXPECT_FALSE(CommandPath_NVME("/dev/nvme0n1").TestDevice());
}

TEST_F(NvmeTransport, IdentifyAndLogPagesArrive)
{
    controller.SetModel("QUORV NVME TEST");
    CommandPath_NVME path("/dev/nvme0");
    CommandSet_NVME set(properties, path);

    Bytes data(4096);
    ASSERT_EQ(set.Identify(1, 0, completion, data.data()), 0);
    EXPECT_EQ(data, controller.identifyController);
    ASSERT_EQ(set.Identify(0, 1, completion, data.data()), 0);
    const Bytes& ns = controller.namespaces.at(1);
    // Only the first min(namespace size, 4096) bytes are compared, since the stored namespace data
    // may be shorter than the 4096-byte buffer.
    EXPECT_TRUE(std::equal(ns.begin(), ns.begin() + std::min<std::size_t>(ns.size(), 4096), data.begin()));

    Bytes health(512);
    ASSERT_EQ(set.GetLogPage(0x02, 128, 0xFFFFFFFF, completion, health.data()), 0);
    Bytes expected = controller.logPages.at(0x02);
    // The stored page is padded with zeros to the 512 bytes requested, so the unused tail of the
    // buffer is expected to come back zero.
    expected.resize(512, 0);
    EXPECT_EQ(health, expected);
    // 128 dwords at four bytes each.
    EXPECT_EQ(controller.LastCommand().dataLength, 512u);
}

TEST_F(NvmeTransport, FeatureValueComesBackInDwordZero)
{
    controller.features[0x04].current = 0x0155;
    CommandPath_NVME path("/dev/nvme0");
    CommandSet_NVME set(properties, path);
    Bytes data(16);
    ASSERT_EQ(set.GetFeatures(0x04, 0, 0, completion, data.data()), 0);
    EXPECT_EQ(DwordZero(), 0x0155u);

    ASSERT_EQ(set.SetFeatures(0x04, 0, 0x0160, 0, completion, data.data()), 0);
    ASSERT_FALSE(controller.featureChanges.empty());
    // The last recorded change carries the value passed as the third argument of SetFeatures.
    EXPECT_EQ(controller.featureChanges.back().value, 0x0160u);
}

TEST_F(NvmeTransport, LongCommandsCarryTheirTimeoutToTheDriver)
{
    CommandPath_NVME path("/dev/nvme0");
    CommandSet_NVME set(properties, path);
    // Set after the set is built, so the timeout is read from the path when the command is sent;
    // 7200 seconds reach the driver as 7200000 ms.
    path.SetTimeout(7200);
    ASSERT_EQ(set.FormatNvm(1, 1, 0, 0, 0, 1, completion, nullptr), 0);
    ASSERT_EQ(controller.formats.size(), 1u);
    EXPECT_EQ(controller.formats[0].lbaFormat, 1);
    EXPECT_EQ(controller.formats[0].secureErase, 1);
    EXPECT_EQ(controller.formats[0].timeoutMs, 7200000u);
}

TEST_F(NvmeTransport, FirmwarePiecesLandAtTheirOffsetsAndCommit)
{
    CommandPath_NVME path("/dev/nvme0");
    CommandSet_NVME set(properties, path);
    Bytes first(4096, 0x5A);
    Bytes last(4, 0xA5);
    ASSERT_EQ(set.FirmwareImageDownload(1024, 0, completion, first.data()), 0);
    // Count and offset are in dwords: the first piece is 1024 dwords, 4096 bytes at offset 0, so
    // the second goes at dword 1024, byte 4096, and is one dword, 4 bytes.
    ASSERT_EQ(set.FirmwareImageDownload(1, 1024, completion, last.data()), 0);
    ASSERT_EQ(controller.firmwareChunks.size(), 2u);
    EXPECT_EQ(controller.firmwareChunks[0].offsetBytes, 0u);
    EXPECT_EQ(controller.firmwareChunks[0].data, first);
    EXPECT_EQ(controller.firmwareChunks[1].offsetBytes, 4096u);
    EXPECT_EQ(controller.firmwareChunks[1].data, last);

    ASSERT_EQ(set.FirmwareActivate(2, 1, completion, nullptr), 0);
    ASSERT_EQ(controller.firmwareCommits.size(), 1u);
    EXPECT_EQ(controller.firmwareCommits[0].slot, 2);
    EXPECT_EQ(controller.firmwareCommits[0].action, 1);
}

TEST_F(NvmeTransport, FailuresPassThroughRaw)
{
    CommandPath_NVME path("/dev/nvme0");
    CommandSet_NVME set(properties, path);
    Bytes data(512);
    // An unknown log id comes back as the controller's raw status value, not a library code.
    EXPECT_EQ(set.GetLogPage(0x7F, 128, 0, completion, data.data()),
              TestSupport::NvmeStatus::kInvalidLogPage);

    NvmeFault timeout;
    timeout.timeout = true;
    controller.AddFault(timeout);
    // The time-out fault becomes -1 with nothing transferred; the fault is used by one command, so
    // the repeat succeeds.
    EXPECT_EQ(set.GetLogPage(0x02, 128, 0, completion, data.data()), -1);
    EXPECT_EQ(path.GetTransferredLength(), 0u);
    EXPECT_EQ(set.GetLogPage(0x02, 128, 0, completion, data.data()), 0);
}

TEST_F(NvmeTransport, IoCommandsNeverReachTheAdminQueue)
{
    CommandPath_NVME path("/dev/nvme0");
    CommandSet_NVME set(properties, path);
    Bytes data(4096);
    EXPECT_EQ(set.Flush(0, 1, completion, data.data()), DM_NOT_SUPPORTED);
    EXPECT_EQ(set.DatasetManagement(0, 1, 0, 0, 0, 1, completion, data.data()), DM_NOT_SUPPORTED);
    EXPECT_EQ(set.Compare(0, 1, 0, 0, 0, 0, 0, 0, 0, 0, completion, data.data()), DM_NOT_SUPPORTED);
    EXPECT_EQ(set.WriteUncorrectable(0, 1, 0, 0, completion, data.data()), DM_NOT_SUPPORTED);
    // The controller recorded no command at all, so each refusal happened before the ioctl.
    EXPECT_TRUE(controller.commands.empty());
}
