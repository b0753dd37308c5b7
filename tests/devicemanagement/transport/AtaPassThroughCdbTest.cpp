#include "devicemanagement/transport/CommandPath_ATA_SCSI.h"

#include <gtest/gtest.h>

#include <vector>

using namespace DeviceManagement;

namespace {

struct HeadCase {
    CommandFlags flags;
    uint8_t opcode;
    uint8_t byte1;
    uint8_t byte2;
    uint8_t length;
};

// Operation code, PROTOCOL/EXTEND and T_DIR/BYT_BLOK/T_LENGTH/CK_COND for every flag
// combination the builders use, and for the mixed ones whose precedence matters.
const HeadCase kHeads[] = {
    {0x02, 0xA1, 0x08, 0x2E, 12},  // PIO data in
    {0x04, 0xA1, 0x0A, 0x26, 12},  // PIO data out
    {0x08, 0xA1, 0x06, 0x20, 12},  // non-data
    {0x12, 0xA1, 0x0C, 0x2E, 12},  // DMA in
    {0x14, 0xA1, 0x0C, 0x26, 12},  // DMA out
    {0x22, 0x85, 0x09, 0x2E, 16},
    {0x24, 0x85, 0x0B, 0x26, 16},
    {0x28, 0x85, 0x07, 0x20, 16},
    {0x32, 0x85, 0x0D, 0x2E, 16},
    {0x34, 0x85, 0x0D, 0x26, 16},
    {0xA8, 0x85, 0x11, 0x20, 16},  // 48-bit device diagnostic class (sanitize)
    {0x0A, 0xA1, 0x08, 0x20, 12},  // data in and no data: PIO-in protocol, no transfer
    {0x06, 0xA1, 0x08, 0x26, 12},  // data in and out: protocol from data in, direction out
    {0x00, 0xA1, 0x06, 0x2E, 12},  // nothing: non-data protocol, from-device byte 2
    {0x80, 0xA1, 0x10, 0x2E, 12},
};

}  // namespace

TEST(AtaPassThroughCdb, HeadFollowsTheFlags)
{
    const AtaRegisterBlock none{};
    for (const HeadCase& c : kHeads) {
        SCOPED_TRACE(testing::Message() << "flags " << std::hex << int(c.flags));
        const AtaPassThroughCdb cdb = BuildAtaPassThroughCdb(none, none, c.flags);
        EXPECT_EQ(cdb.length, c.length);
        EXPECT_EQ(cdb.bytes[0], c.opcode);
        EXPECT_EQ(cdb.bytes[1], c.byte1);
        EXPECT_EQ(cdb.bytes[2], c.byte2);
    }
}

TEST(AtaPassThroughCdb, SixteenByteFormInterleavesBothBlocks)
{
    // READ SECTORS EXT of one sector at LBA 0.
    const AtaRegisterBlock current{0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x24, 0x00};
    const AtaRegisterBlock extended{};
    const AtaPassThroughCdb cdb = BuildAtaPassThroughCdb(current, extended, 0x22);
    const std::vector<uint8_t> expected{0x85, 0x09, 0x2E, 0x00, 0x00, 0x00, 0x01, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x24, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(cdb.bytes.begin(), cdb.bytes.end()), expected);

    const AtaRegisterBlock allSet{0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
    const AtaRegisterBlock upper{0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};
    const AtaPassThroughCdb mixed = BuildAtaPassThroughCdb(allSet, upper, 0x28);
    const std::vector<uint8_t> interleaved{0x85, 0x07, 0x20, 0x21, 0x11, 0x22, 0x12, 0x23,
                                           0x13, 0x24, 0x14, 0x25, 0x15, 0x16, 0x17, 0x18};
    EXPECT_EQ(std::vector<uint8_t>(mixed.bytes.begin(), mixed.bytes.end()), interleaved);
}

TEST(AtaPassThroughCdb, TwelveByteFormIgnoresTheExtendedBlock)
{
    const AtaRegisterBlock current{0xD0, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0xB0, 0x00};
    const AtaRegisterBlock extended{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const AtaPassThroughCdb cdb = BuildAtaPassThroughCdb(current, extended, 0x02);
    const std::vector<uint8_t> expected{0xA1, 0x08, 0x2E, 0xD0, 0x01, 0x00,
                                        0x4F, 0xC2, 0x40, 0xB0, 0x00, 0x00};
    ASSERT_EQ(cdb.length, 12);
    EXPECT_EQ(std::vector<uint8_t>(cdb.bytes.begin(), cdb.bytes.begin() + 12), expected);
}

TEST(AtaPassThroughCdb, UpperLbaByteTravelsWithDataCommandsToo)
{
    // LBA (47:40) addresses sectors beyond 2^40; dropping it for data commands would send
    // a read or write to another sector.
    const AtaRegisterBlock current{0x00, 0x01, 0x00, 0x00, 0x00, 0x40, 0x34, 0x00};
    const AtaRegisterBlock extended{0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00};
    for (CommandFlags flags : {CommandFlags{0x28}, CommandFlags{0x22}, CommandFlags{0x24},
                               CommandFlags{0x34}}) {
        EXPECT_EQ(BuildAtaPassThroughCdb(current, extended, flags).bytes[11], 0x12)
            << "flags " << int(flags);
    }
}
