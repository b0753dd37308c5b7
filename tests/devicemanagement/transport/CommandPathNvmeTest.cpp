/*
 * Tests the NVMe command path against a scripted NVMe node registered in a fake system. The path's
 * ioctl structs must mirror the kernel's layout. SendCommand takes a 72-byte admin block and a
 * 16-byte completion buffer, and fills in the data buffer address, length and millisecond timeout
 * before the driver sees them. It also records the submission and completion entries as images.
 * The remaining tests cover an unrecognised block length, the probe that tells a controller node
 * from a namespace node, and what Clone carries over.
 */
#include "devicemanagement/transport/CommandPath_NVME.h"
#include "devicemanagement/transport/ScriptedNodes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

using namespace DeviceManagement;
using TransportTest::Bytes;
using TransportTest::ScriptedNvmeNode;

// The path hands its own structs straight to the ioctl, so their sizes and field offsets must
// equal those of the kernel's nvme_admin_cmd and nvme_user_io, or the driver would read fields
// from the wrong places; the two request codes are pinned to fixed values for the same reason.
TEST(NvmeIoctlBlocks, LayoutMatchesTheDriver)
{
    EXPECT_EQ(sizeof(NvmeAdminCommand), sizeof(nvme_admin_cmd));
    EXPECT_EQ(offsetof(NvmeAdminCommand, nsid), offsetof(nvme_admin_cmd, nsid));
    EXPECT_EQ(offsetof(NvmeAdminCommand, addr), offsetof(nvme_admin_cmd, addr));
    EXPECT_EQ(offsetof(NvmeAdminCommand, data_len), offsetof(nvme_admin_cmd, data_len));
    EXPECT_EQ(offsetof(NvmeAdminCommand, cdw10), offsetof(nvme_admin_cmd, cdw10));
    EXPECT_EQ(offsetof(NvmeAdminCommand, cdw15), offsetof(nvme_admin_cmd, cdw15));
    EXPECT_EQ(offsetof(NvmeAdminCommand, timeout_ms), offsetof(nvme_admin_cmd, timeout_ms));
    EXPECT_EQ(offsetof(NvmeAdminCommand, result), offsetof(nvme_admin_cmd, result));
    EXPECT_EQ(sizeof(NvmeUserIo), sizeof(nvme_user_io));
    EXPECT_EQ(offsetof(NvmeUserIo, slba), offsetof(nvme_user_io, slba));
    EXPECT_EQ(offsetof(NvmeUserIo, appmask), offsetof(nvme_user_io, appmask));
    EXPECT_EQ(kNvmeIoctlAdminCommand, 0xC0484E41ul);
    EXPECT_EQ(kNvmeIoctlSubmitIo, 0x40304E42ul);
}

namespace {

class NvmePathTest : public testing::Test {
protected:
    // SetUp runs before each test body, so the node already exists when a path constructor opens
    // /dev/nvme0.
    void SetUp() override { host.AddNode("/dev/nvme0", &node); }

    // Builds an Identify block with recognisable nsid and cdw15 values that must pass through
    // untouched, and with addr and data_len set to values the path is expected to overwrite.
    NvmeAdminCommand Identify()
    {
        NvmeAdminCommand command{};
        command.opcode = 0x06;
        command.nsid = 0x11223344;
        command.cdw10 = 1;
        command.cdw15 = 0xA5A5A5A5;
        command.addr = 0xDEAD;  // the path puts the real buffer here
        command.data_len = 1;
        return command;
    }

    TestSupport::FakeSystem host;
    ScriptedNvmeNode node;
};

// Assembles a little-endian 32-bit word from an image; the top byte is cast before the 24-bit
// shift so a byte of 0x80 or more cannot land in the int sign bit, e.g. bytes 0D F0 FE CA give
// 0xCAFEF00D.
uint32_t Le32(const CommandImage& image, std::size_t offset)
{
    return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 |
           static_cast<uint32_t>(image[offset + 3]) << 24;
}

}  // namespace

TEST_F(NvmePathTest, PathFillsBufferLengthAndTimeout)
{
    CommandPath_NVME path("/dev/nvme0");
    EXPECT_EQ(path.GetType(), "NVMe");
    EXPECT_EQ(path.GetTimeout(), 60);
    Bytes data(4096);
    uint8_t completion[16] = {};
    NvmeAdminCommand command = Identify();
    // The driver must receive the caller's 4096-byte buffer address and length, and the 60-second
    // default as 60000 ms, while nsid passes through unchanged.
    ASSERT_EQ(path.SendCommand(reinterpret_cast<uint8_t*>(&command), 72, completion, 16, 2,
                               data.data(), 4096),
              0);
    ASSERT_EQ(node.adminCommands.size(), 1u);
    const nvme_admin_cmd& sent = node.adminCommands[0];
    EXPECT_EQ(sent.addr, reinterpret_cast<uintptr_t>(data.data()));
    EXPECT_EQ(sent.data_len, 4096u);
    EXPECT_EQ(sent.timeout_ms, 60000u);
    EXPECT_EQ(sent.nsid, 0x11223344u);

    // A format or firmware commit raises the time-out; the driver must get it.
    path.SetTimeout(7200);
    // The block is rebuilt because SendCommand writes into it (at least the result field), so each
    // send starts from the same input.
    command = Identify();
    path.SendCommand(reinterpret_cast<uint8_t*>(&command), 72, completion, 16, 2, data.data(), 4096);
    EXPECT_EQ(node.adminCommands.back().timeout_ms, 7200000u);
}

TEST_F(NvmePathTest, ImagesAreSubmissionAndCompletionEntries)
{
    CommandPath_NVME path("/dev/nvme0");
    Bytes data(4096);
    uint8_t completion[16];
    std::memset(completion, 0xEE, sizeof completion);
    node.completionDword0 = 0xCAFEF00D;
    node.adminResult = 2;
    NvmeAdminCommand command = Identify();
    // A positive driver return is the NVMe status, and SendCommand returns it unchanged.
    EXPECT_EQ(path.SendCommand(reinterpret_cast<uint8_t*>(&command), 72, completion, 16, 2,
                               data.data(), 4096),
              2);
    // The sent image is the submission entry: opcode at offset 0, nsid at 4, data pointer at 24
    // (only its low 32 bits are checked), cdw10 at 40, cdw15 at 60.
    const CommandImage& sent = path.GetSentImage();
    EXPECT_EQ(Le32(sent, 0), 0x06u);
    EXPECT_EQ(Le32(sent, 4), 0x11223344u);
    EXPECT_EQ(Le32(sent, 24), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data.data())));
    EXPECT_EQ(Le32(sent, 40), 1u);
    EXPECT_EQ(Le32(sent, 60), 0xA5A5A5A5u);

    // The received image is the completion entry: dword 0 holds the command's result, dword 3
    // holds the return value 2 as 2 shifted left by 17 (0x00040000), every later byte is zero, the
    // same 16 bytes replace the 0xEE fill in the caller's buffer, and the result is also written
    // back into the caller's block.
    const CommandImage& received = path.GetReceivedImage();
    EXPECT_EQ(Le32(received, 0), 0xCAFEF00Du);
    EXPECT_EQ(Le32(received, 12), 0x00040000u);
    for (std::size_t i = 16; i < received.size(); ++i) ASSERT_EQ(received[i], 0) << i;
    EXPECT_EQ(std::memcmp(completion, received.data(), 16), 0);
    EXPECT_EQ(command.result, 0xCAFEF00Du);

    // A failing ioctl returns -1, leaves 0x0FFE0000 in dword 3 of the completion, and reports no
    // bytes transferred.
    node.adminResult = -1;
    command = Identify();
    EXPECT_EQ(path.SendCommand(reinterpret_cast<uint8_t*>(&command), 72, completion, 16, 2,
                               data.data(), 4096),
              -1);
    EXPECT_EQ(Le32(path.GetReceivedImage(), 12), 0x0FFE0000u);
    EXPECT_EQ(path.GetTransferredLength(), 0u);
}

TEST_F(NvmePathTest, UnknownBlockLengthSendsNothing)
{
    CommandPath_NVME path("/dev/nvme0");
    uint8_t block[72] = {0x06};
    uint8_t completion[16] = {0x77};
    // 40 is not an accepted block length, so DM_NVME_BLOCK_SIZE comes back before any ioctl and
    // the completion buffer keeps its 0x77.
    EXPECT_EQ(path.SendCommand(block, 40, completion, 16, 2, nullptr, 0), DM_NVME_BLOCK_SIZE);
    EXPECT_TRUE(node.adminCommands.empty());
    EXPECT_EQ(completion[0], 0x77);
}

// On a controller node the probe sends Identify with cdw10 1 and a 4096-byte buffer, then tries a
// read opcode (0x02, nblocks 1) on the I/O ioctl; it passes only when Identify succeeds and that
// I/O is refused.
TEST_F(NvmePathTest, ProbeTellsControllerFromNamespaceNode)
{
    {
        CommandPath_NVME path("/dev/nvme0");
        EXPECT_TRUE(path.TestDevice());
        ASSERT_EQ(node.adminCommands.size(), 1u);
        EXPECT_EQ(node.adminCommands[0].opcode, 0x06);
        EXPECT_EQ(node.adminCommands[0].cdw10, 1u);
        EXPECT_EQ(node.adminCommands[0].data_len, 4096u);
        ASSERT_EQ(node.ioCommands.size(), 1u);
        EXPECT_EQ(node.ioCommands[0].opcode, 0x02);
        EXPECT_EQ(node.ioCommands[0].nblocks, 1);
    }
    // A node that also accepts I/O is a namespace node and fails the probe; a failing Identify or
    // a node that does not exist fails too.
    node.acceptsIo = true;  // a namespace block node
    EXPECT_FALSE(CommandPath_NVME("/dev/nvme0").TestDevice());
    node.adminResult = -1;  // not NVMe at all
    EXPECT_FALSE(CommandPath_NVME("/dev/nvme0").TestDevice());
    EXPECT_FALSE(CommandPath_NVME("/dev/nvme9").TestDevice());
}

// The clone is the same class and opens its own node; it keeps the device-fault flag, but its
// timeout goes back to the 60-second default instead of the 5 set here.
TEST_F(NvmePathTest, CloneKeepsTypeAndFaultOnly)
{
    CommandPath_NVME path("/dev/nvme0");
    path.SetTimeout(5);
    path.SetDeviceFault(true);
    std::unique_ptr<CommandPath> copy = path.Clone();
    ASSERT_NE(dynamic_cast<CommandPath_NVME*>(copy.get()), nullptr);
    EXPECT_TRUE(copy->IsOpen());
    EXPECT_TRUE(copy->GetDeviceFault());
    EXPECT_EQ(copy->GetTimeout(), 60);
}
