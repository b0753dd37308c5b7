/*
 * Tests the sense decoding on real kernel sense buffers. ParseAtaReturnDescriptor reads the ATA
 * registers from descriptor sense, from two fixed layouts, or from none, and it overwrites only
 * the register blocks it can fill. Each case starts from known sent blocks, so an untouched block
 * shows which bytes the parser left alone. Other tests cover descriptor search, the status check
 * of the older layout, the VALID bit, and SummarizeSense's key and codes. They also cover
 * AtaUpperRegistersLost, which takes the layout the parser chose.
 */
#include "devicemanagement/transport/SenseData.h"

#include <gtest/gtest.h>

#include <vector>

using namespace DeviceManagement;

namespace {

using Bytes = std::vector<uint8_t>;

// Buffers as Linux returned them for ATA PASS-THROUGH on emulated AHCI disks.
// A command that completed, CK_COND set (any kernel, any D_SENSE):
const Bytes kSuccess{0x72, 0x01, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x0E, 0x09, 0x0C, 0x00,
                     0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x4F, 0x00, 0xC2, 0x40, 0x50};
// An aborted command on 6.1 with D_SENSE clear:
const Bytes kAbort61{0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x04,
                     0x41, 0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0};
// The same on 6.12:
const Bytes kAbort612{0xF0, 0x00, 0x0B, 0x04, 0x41, 0x40, 0x01, 0x0A, 0x00,
                      0xE0, 0x4F, 0xC2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The kernel refusing SET FEATURES 03h itself (no ATA registers):
const Bytes kRefusal{0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,
                     0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0xC0, 0x00, 0x04};
// An abort with D_SENSE set: descriptor format, ABORTED COMMAND, EXTEND.
const Bytes kAbortDescriptor{0x72, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E,
                             0x09, 0x0C, 0x01, 0x04, 0xAA, 0x01, 0xBB, 0x02,
                             0xCC, 0x03, 0xDD, 0x04, 0x40, 0x51};

// Distinct sent values, so any register the parser does not overwrite stays visible in the result.
const AtaRegisterBlock kSentCurrent{0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
const AtaRegisterBlock kSentExtended{0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28};

struct ParseCase {
    const char* name;
    Bytes sense;
    // How much the driver wrote; the parser may read only this many bytes, even when the buffer
    // holds more.
    uint32_t length;  // sb_len_wr
    // The layout ParseAtaReturnDescriptor must report for this buffer and length.
    AtaSenseLayout layout;
    AtaRegisterBlock current;
    AtaRegisterBlock extended;
};

const ParseCase kCases[] = {
    {"success descriptor", kSuccess, 22, AtaSenseLayout::Descriptor,
     {0x00, 0x01, 0x00, 0x4F, 0xC2, 0x40, 0x50, 0x00}, kSentExtended},
    {"6.1 fixed abort", kAbort61, 18, AtaSenseLayout::FixedLegacy,
     {0x04, 0x01, 0xE0, 0x14, 0x15, 0x40, 0x41, 0x00}, kSentExtended},
    {"6.12 fixed abort", kAbort612, 18, AtaSenseLayout::FixedSat,
     {0x04, 0x01, 0xE0, 0x4F, 0xC2, 0x40, 0x41, 0x00}, kSentExtended},
    {"descriptor abort with EXTEND", kAbortDescriptor, 22, AtaSenseLayout::Descriptor,
     {0x04, 0x01, 0x02, 0x03, 0x04, 0x40, 0x51, 0x00},
     {0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x26, 0x27, 0x28}},
    {"kernel refusal", kRefusal, 18, AtaSenseLayout::None, kSentCurrent, kSentExtended},
    {"nothing written", kSuccess, 0, AtaSenseLayout::None, kSentCurrent, kSentExtended},
    // The descriptor's STATUS lies beyond what the driver wrote.
    {"descriptor cut short", kSuccess, 21, AtaSenseLayout::None, kSentCurrent, kSentExtended},
    // Fixed sense shorter than its register bytes.
    {"fixed cut short", kAbort612, 11, AtaSenseLayout::None, kSentCurrent, kSentExtended},
};

}  // namespace

TEST(AtaSenseParser, ReadsEachLayoutTheKernelReturns)
{
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        AtaRegisterBlock current = kSentCurrent;
        AtaRegisterBlock extended = kSentExtended;
        // Blocks start as the sent values on each pass, so a case that expects them unchanged
        // proves the parser wrote nothing.
        EXPECT_EQ(ParseAtaReturnDescriptor(c.sense.data(), c.length, current, extended), c.layout);
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(extended, c.extended);
    }
}

TEST(AtaSenseParser, DescriptorIsFoundAfterOtherDescriptors)
{
    // An information descriptor (00h, 10 bytes) ahead of the ATA Status Return descriptor.
    Bytes sense{0x72, 0x01, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x1A,
                0x00, 0x0A, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes descriptor{0x09, 0x0C, 0x00, 0x00, 0x00, 0x07, 0x00, 0x08,
                           0x00, 0x09, 0x00, 0x0A, 0x40, 0x50};
    sense.insert(sense.end(), descriptor.begin(), descriptor.end());
    AtaRegisterBlock current{};
    AtaRegisterBlock extended{};
    ASSERT_EQ(ParseAtaReturnDescriptor(sense.data(), static_cast<uint32_t>(sense.size()), current,
                                       extended),
              AtaSenseLayout::Descriptor);
    EXPECT_EQ(current, (AtaRegisterBlock{0x00, 0x07, 0x08, 0x09, 0x0A, 0x40, 0x50, 0x00}));
}

TEST(AtaSenseParser, DescriptorWithoutStatusReturnGivesNothing)
{
    // ILLEGAL REQUEST / INVALID COMMAND OPERATION CODE from a plain SCSI disk.
    const Bytes sense{0x72, 0x05, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00};
    AtaRegisterBlock current = kSentCurrent;
    AtaRegisterBlock extended = kSentExtended;
    // With no 09h descriptor present, the current block must stay as sent.
    EXPECT_EQ(ParseAtaReturnDescriptor(sense.data(), 8, current, extended), AtaSenseLayout::None);
    EXPECT_EQ(current, kSentCurrent);
}

TEST(AtaSenseParser, OlderLayoutNeedsAnAtaStatusInByteNine)
{
    struct Variant {
        uint8_t status;
        bool registers;
    };
    // BSY set, or neither DRDY nor ERR: not a status the drive returned.
    const Variant variants[] = {{0x41, true}, {0x50, true}, {0x01, true},  {0x58, true},
                                {0xD0, false}, {0x80, false}, {0x00, false}, {0x08, false}};
    for (const Variant& v : variants) {
        Bytes sense = kAbort61;
        sense[9] = v.status;
        AtaRegisterBlock current{};
        AtaRegisterBlock extended{};
        const AtaSenseLayout layout = ParseAtaReturnDescriptor(sense.data(), 18, current, extended);
        EXPECT_EQ(layout == AtaSenseLayout::FixedLegacy, v.registers) << std::hex << int(v.status);
    }
}

TEST(AtaSenseParser, OlderLayoutReadsUpperLbaBytesOnlyWhenWritten)
{
    Bytes sense = kAbort61;
    // Grown to 20 bytes, with the upper LBA bytes at 18 and 19. In the 18-byte case of kCases,
    // LbaMid and LbaHigh kept the sent 14h and 15h.
    sense.resize(20);
    sense[18] = 0x4F;
    sense[19] = 0xC2;
    AtaRegisterBlock current = kSentCurrent;
    AtaRegisterBlock extended = kSentExtended;
    ASSERT_EQ(ParseAtaReturnDescriptor(sense.data(), 20, current, extended),
              AtaSenseLayout::FixedLegacy);
    EXPECT_EQ(current[AtaRegister::LbaMid], 0x4F);
    EXPECT_EQ(current[AtaRegister::LbaHigh], 0xC2);
}

TEST(AtaSenseParser, SatLayoutIsChosenByInformationEvenWithoutValid)
{
    Bytes sense = kAbort612;
    // Clears the top bit of byte 0 (F0h becomes 70h). The SAT layout must still be chosen from the
    // INFORMATION bytes.
    sense[0] = 0x70;  // VALID clear, INFORMATION still carries the registers
    AtaRegisterBlock current{};
    AtaRegisterBlock extended{};
    EXPECT_EQ(ParseAtaReturnDescriptor(sense.data(), 18, current, extended),
              AtaSenseLayout::FixedSat);
    EXPECT_EQ(current[AtaRegister::Status], 0x41);
}

TEST(SenseSummary, KeyAndCodesOfBothFormats)
{
    // Fixed format: the key comes from byte 2 and ASC/ASCQ from bytes 12 and 13. Descriptor format
    // takes them from bytes 1, 2 and 3.
    SenseSummary fixed = SummarizeSense(kRefusal.data(), 18);
    EXPECT_TRUE(fixed.present);
    EXPECT_EQ(fixed.key, 0x05);
    EXPECT_EQ(fixed.asc, 0x24);
    EXPECT_EQ(fixed.ascq, 0x00);

    SenseSummary descriptor = SummarizeSense(kSuccess.data(), 22);
    EXPECT_TRUE(descriptor.present);
    EXPECT_EQ(descriptor.key, 0x01);
    EXPECT_EQ(descriptor.asc, 0x00);
    EXPECT_EQ(descriptor.ascq, 0x1D);

    // A zero length and a response code of 00h both give no summary, even though the bytes after
    // it look like a key.
    EXPECT_FALSE(SummarizeSense(kSuccess.data(), 0).present);
    const uint8_t junk[4] = {0x00, 0x05, 0x20, 0x00};
    EXPECT_FALSE(SummarizeSense(junk, 4).present);
}

TEST(AtaSenseParser, FixedFormatsLoseNonZeroUpperRegisters)
{
    struct Case {
        const char* name;
        Bytes sense;
        AtaSenseLayout layout;
        bool lost;
    };
    // Byte 8 (SAT layout) or byte 16 (older layout): 80h EXTEND, 40h COUNT (15:8) not zero,
    // 20h LBA (47:24) not zero.
    auto sat = [](uint8_t flags) {
        // The SAT layout keeps its flags in byte 8, and the older layout keeps them in byte 16.
        Bytes sense = kAbort612;
        sense[8] = flags;
        return sense;
    };
    auto legacy = [](uint8_t flags) {
        Bytes sense = kAbort61;
        sense[16] = flags;
        return sense;
    };
    const Case cases[] = {
        {"SAT, upper LBA not zero", sat(0xA0), AtaSenseLayout::FixedSat, true},
        {"SAT, upper COUNT not zero", sat(0xC0), AtaSenseLayout::FixedSat, true},
        {"SAT, upper bytes zero", sat(0x80), AtaSenseLayout::FixedSat, false},
        {"SAT, 28-bit result", sat(0x00), AtaSenseLayout::FixedSat, false},
        {"older, upper LBA not zero", legacy(0xA0), AtaSenseLayout::FixedLegacy, true},
        {"older, upper bytes zero", legacy(0x80), AtaSenseLayout::FixedLegacy, false},
        {"descriptor carries them", kAbortDescriptor, AtaSenseLayout::Descriptor, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AtaRegisterBlock current = kSentCurrent;
        AtaRegisterBlock extended = kSentExtended;
        const auto length = static_cast<uint32_t>(c.sense.size());
        ASSERT_EQ(ParseAtaReturnDescriptor(c.sense.data(), length, current, extended), c.layout);
        // The loss check is given the layout that was parsed, so it reads the flag byte at that
        // layout's own offset.
        EXPECT_EQ(AtaUpperRegistersLost(c.layout, c.sense.data(), length), c.lost);
    }
    // The flag byte of the older layout beyond what the driver wrote says nothing.
    EXPECT_FALSE(AtaUpperRegistersLost(AtaSenseLayout::FixedLegacy, legacy(0xA0).data(), 16));
}
