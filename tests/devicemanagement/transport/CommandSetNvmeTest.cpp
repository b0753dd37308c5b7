/*
 * Checks that each CommandSet_NVME builder turns its arguments into exactly one admin submission
 * on a scripted NVMe node, and that results and refusals pass through unchanged. A table pairs
 * each builder call, wrapped by CALL into a Builder, with the Submission fields it must produce.
 * The fixture registers the node with the fake host before the path is built, and adds a 512-byte
 * SectorSize that the security builders use for their lengths. Other tests script the node's
 * status and completion dword, check refusals that send nothing, and check that Clone targets the
 * path it is given.
 */
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"
#include "devicemanagement/transport/CommandPath_NVME.h"
#include "devicemanagement/transport/CommandSet_NVME.h"
#include "devicemanagement/transport/ScriptedNodes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace DeviceManagement;
using TransportTest::Bytes;
using TransportTest::ScriptedNvmeNode;

namespace {

using Builder = std::function<int32_t(CommandSet_NVME&, uint8_t*, uint8_t*)>;

// The submission fields a builder sets; everything else must stay 0.
struct Submission {
    uint8_t opcode;
    uint8_t flags;
    uint16_t rsvd1;
    uint32_t nsid;
    uint32_t cdw2, cdw3;
    uint32_t cdw10, cdw11, cdw12, cdw13, cdw14, cdw15;
    uint32_t dataLength;
};

struct BuilderCase {
    const char* name;
    Builder call;
    Submission expected;
};

// Wraps a member call into a Builder lambda over the set, the completion buffer c and the data
// buffer d; [[maybe_unused]] is needed because some calls use only one buffer, such as
// SecuritySend with d and AsynchronousEventRequest with c.
#define CALL(expression) \
    []([[maybe_unused]] CommandSet_NVME& set, [[maybe_unused]] uint8_t* c, \
       [[maybe_unused]] uint8_t* d) { return set.expression; }

// Expected values follow from packing. GetLogPage puts the zero-based dword count above the log
// id, so 128 dwords of log 0x02 give 0x007F0002 and 512 bytes, and a count of 0 gets the same NUMD
// 0 and 4 bytes as one dword. FormatNvm with every argument at or above its field width still
// yields only 0xFFF. SendAdminCommand splits its first argument into opcode 0x01, flags 0x02 and
// rsvd1 0x0003. VendorRead and VendorWrite keep only the low byte of 0x1FF and send 16 dwords as
// 64 bytes.
const BuilderCase kBuilders[] = {
    {"Identify controller", CALL(Identify(1, 0, c, d)), {0x06, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 4096}},
    {"Identify namespace", CALL(Identify(0, 1, c, d)), {0x06, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 4096}},
    {"Identify CNS 3", CALL(Identify(3, 0, c, d)), {0x06, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 4096}},
    {"GetLogPage SMART", CALL(GetLogPage(0x02, 128, 0xFFFFFFFF, c, d)), {0x02, 0, 0, 0xFFFFFFFF, 0, 0, 0x007F0002, 0, 0, 0, 0, 0, 512}},
    {"GetLogPage count 0", CALL(GetLogPage(0x01, 0, 0, c, d)), {0x02, 0, 0, 0, 0, 0, 0x00000001, 0, 0, 0, 0, 0, 4}},
    {"GetLogPage 4096 dwords", CALL(GetLogPage(0xC4, 4096, 1, c, d)), {0x02, 0, 0, 1, 0, 0, 0x0FFF00C4, 0, 0, 0, 0, 0, 16384}},
    {"GetFeatures", CALL(GetFeatures(0x04, 1, 0x10, c, d)), {0x0A, 0, 0, 1, 0, 0, 0x04, 0x10, 0, 0, 0, 0, 0}},
    {"SetFeatures", CALL(SetFeatures(0x04, 0, 0x0155, 0x77, c, d)), {0x09, 0, 0, 0, 0, 0, 0x04, 0x0155, 0x77, 0, 0, 0, 0}},
    {"FormatNvm", CALL(FormatNvm(1, 1, 0, 0, 0, 1, c, d)), {0x80, 0, 0, 1, 0, 0, 0x201, 0, 0, 0, 0, 0, 0}},
    {"FormatNvm all fields", CALL(FormatNvm(1, 0x1F, 3, 7, 3, 0xF, c, d)), {0x80, 0, 0, 1, 0, 0, 0xFFF, 0, 0, 0, 0, 0, 0}},
    {"FirmwareActivate", CALL(FirmwareActivate(2, 1, c, d)), {0x10, 0, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0}},
    {"FirmwareImageDownload", CALL(FirmwareImageDownload(1024, 2048, c, d)), {0x11, 0, 0, 0, 0, 0, 1023, 2048, 0, 0, 0, 0, 4096}},
    {"SecurityReceiveCommand", CALL(SecurityReceiveCommand(512, 0x0102, 0x01, c, d)), {0x82, 0, 0, 0, 0, 0, 0x01010200, 512, 0, 0, 0, 0, 512}},
    {"SecuritySendCommand", CALL(SecuritySendCommand(512, 0x0001, 0xEF, c, d)), {0x81, 0, 0, 0, 0, 0, 0xEF000100, 512, 0, 0, 0, 0, 512}},
    {"SecuritySend", CALL(SecuritySend(d, 0x01, 0x0001, 1)), {0x81, 0, 0, 0, 0, 0, 0x01000100, 512, 0, 0, 0, 0, 512}},
    {"SecurityReceive", CALL(SecurityReceive(d, 0x01, 0x0001, 2)), {0x82, 0, 0, 0, 0, 0, 0x01000100, 1024, 0, 0, 0, 0, 1024}},
    {"SendAdminCommand", CALL(SendAdminCommand(0x00030201, 7, 10, 11, 12, 13, 14, 15, 2, 64, c, d)), {0x01, 0x02, 0x0003, 7, 0, 0, 10, 11, 12, 13, 14, 15, 64}},
    {"VendorRead", CALL(VendorRead(0x12, 0x1FF, 0x11, 16, c, d)), {0xD1, 0, 0, 0, 0, 0, 16, 0x11, 0x12, 0xFF, 0, 0, 64}},
    {"VendorWrite", CALL(VendorWrite(0x12, 0x1FF, 0x11, 16, c, d)), {0xD0, 0, 0, 0, 0, 0, 16, 0x11, 0x12, 0xFF, 0, 0, 64}},
    {"AsynchronousEventRequest", CALL(AsynchronousEventRequest(c)), {0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
};

#undef CALL

class NvmeSetTest : public testing::Test {
protected:
    // The 512-byte sector size is what turns the sector counts of SecuritySend and SecurityReceive
    // into 512 and 1024 bytes.
    void SetUp() override
    {
        properties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, uint32_t{512}));
    }

    TestSupport::FakeSystem host;
    ScriptedNvmeNode node;
    // The comma expression registers the node with the fake host during member initialisation;
    // members are built in declaration order, so this runs after host and node exist and before
    // path is constructed on that name.
    bool registered = (host.AddNode("/dev/nvme0", &node), true);
    CommandPath_NVME path{"/dev/nvme0"};
    PropertyList properties;
};

}  // namespace

TEST_F(NvmeSetTest, EachBuilderFillsItsSubmissionEntry)
{
    CommandSet_NVME set(properties, path);
    for (const BuilderCase& c : kBuilders) {
        SCOPED_TRACE(c.name);
        // Cleared per case so the size check below counts only this builder's submission.
        node.adminCommands.clear();
        // 16384 bytes covers the largest case, 4096 dwords of log page.
        Bytes data(16384);
        uint8_t completion[16] = {};
        EXPECT_EQ(c.call(set, completion, data.data()), 0);
        ASSERT_EQ(node.adminCommands.size(), 1u);
        const nvme_admin_cmd& sent = node.adminCommands[0];
        const Submission& e = c.expected;
        EXPECT_EQ(sent.opcode, e.opcode);
        EXPECT_EQ(sent.flags, e.flags);
        EXPECT_EQ(sent.rsvd1, e.rsvd1);
        EXPECT_EQ(sent.nsid, e.nsid);
        EXPECT_EQ(sent.cdw2, e.cdw2);
        EXPECT_EQ(sent.cdw3, e.cdw3);
        EXPECT_EQ(sent.metadata, 0u);
        EXPECT_EQ(sent.metadata_len, 0u);
        EXPECT_EQ(sent.cdw10, e.cdw10);
        EXPECT_EQ(sent.cdw11, e.cdw11);
        EXPECT_EQ(sent.cdw12, e.cdw12);
        EXPECT_EQ(sent.cdw13, e.cdw13);
        EXPECT_EQ(sent.cdw14, e.cdw14);
        EXPECT_EQ(sent.cdw15, e.cdw15);
        EXPECT_EQ(sent.data_len, e.dataLength);
        // Nothing in this test changes the path's timeout, and each builder is expected to send
        // 60000 ms.
        EXPECT_EQ(sent.timeout_ms, 60000u);
    }
}

TEST_F(NvmeSetTest, GetFeaturesValueComesBackInCompletionDwordZero)
{
    CommandSet_NVME set(properties, path);
    // The scripted node returns this as completion dword 0, which the set is expected to copy
    // little-endian into the first completion bytes: 0x5D, then 0x01.
    node.completionDword0 = 0x0000015D;
    uint8_t completion[16] = {};
    uint8_t data[16] = {};
    ASSERT_EQ(set.GetFeatures(0x04, 0, 0, completion, data), 0);
    EXPECT_EQ(completion[0], 0x5D);
    EXPECT_EQ(completion[1], 0x01);
    EXPECT_EQ(path.GetReceivedImageText().substr(0, 8), "93~1~0~0");
}

TEST_F(NvmeSetTest, NvmStatusAndDriverFailurePassThrough)
{
    CommandSet_NVME set(properties, path);
    Bytes data(512);
    uint8_t completion[16] = {};
    node.adminResult = 0x4002;  // DNR, Invalid Field in Command
    // A positive NVMe status comes back as the return value unchanged; the next call shows a
    // driver failure of -1 passing through the same way.
    EXPECT_EQ(set.GetLogPage(0x02, 128, 0, completion, data.data()), 0x4002);
    node.adminResult = -1;
    EXPECT_EQ(set.GetLogPage(0x02, 128, 0, completion, data.data()), -1);
}

TEST_F(NvmeSetTest, NvmIoCommandsAreNotSentToTheAdminQueue)
{
    CommandSet_NVME set(properties, path);
    Bytes data(4096);
    uint8_t completion[16] = {};
    // Flush, DatasetManagement, Compare and WriteUncorrectable are refused with DM_NOT_SUPPORTED,
    // and so is a FirmwareImageDownload of zero dwords.
    EXPECT_EQ(set.Flush(0, 1, completion, data.data()), DM_NOT_SUPPORTED);
    EXPECT_EQ(set.DatasetManagement(0, 1, 0, 1, 1, 1, completion, data.data()), DM_NOT_SUPPORTED);
    EXPECT_EQ(set.Compare(0, 1, 0, 0, 0, 0, 0, 0, 0, 0, completion, data.data()), DM_NOT_SUPPORTED);
    EXPECT_EQ(set.WriteUncorrectable(0, 1, 0, 0, completion, data.data()), DM_NOT_SUPPORTED);
    EXPECT_EQ(set.FirmwareImageDownload(0, 0, completion, data.data()), DM_NOT_SUPPORTED);
    // Lengths the ioctl block cannot carry.
    EXPECT_EQ(set.FirmwareImageDownload(0x40000000, 0, completion, data.data()), DM_NOT_SUPPORTED);
    // 0x40000000 dwords is 0x100000000 bytes, one more than a 32-bit data_len can hold, so both
    // calls are refused before anything is sent.
    EXPECT_EQ(set.VendorRead(0, 0, 0, 0x40000000, completion, data.data()), DM_NOT_SUPPORTED);
    EXPECT_EQ(set.SendIoControl(1, data.data(), 4), DM_NOT_SUPPORTED);
    EXPECT_TRUE(node.adminCommands.empty());
    EXPECT_TRUE(node.ioCommands.empty());
}

TEST_F(NvmeSetTest, CloneBindsToTheGivenPath)
{
    CommandSet_NVME set(properties, path);
    ScriptedNvmeNode otherNode;
    host.AddNode("/dev/nvme1", &otherNode);
    CommandPath_NVME otherPath("/dev/nvme1");
    std::unique_ptr<CommandSet> copy = set.Clone(properties, otherPath);
    EXPECT_EQ(copy->GetKind(), CommandSet::KindNvme);
    Bytes data(4096);
    uint8_t completion[16] = {};
    static_cast<CommandSet_NVME&>(*copy).Identify(1, 0, completion, data.data());
    EXPECT_TRUE(node.adminCommands.empty());
    EXPECT_EQ(otherNode.adminCommands.size(), 1u);
}
