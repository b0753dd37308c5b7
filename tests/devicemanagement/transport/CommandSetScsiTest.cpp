/*
 * Checks that each CommandSet_SCSI builder sends one SG request on a scripted node with the right
 * CDB bytes, data direction, data length and a 32-byte sense allowance. A table gives each
 * builder's expected CDB and its data length for 512- and 4096-byte sectors, and one test runs the
 * whole table once per sector size. Further tests cover a missing SectorSize property, transfers
 * too large for 32 bits, a rejected command whose sense stays readable on the path, and Clone
 * taking sector size and path from its arguments.
 */
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"
#include "devicemanagement/transport/CommandPath_SCSI.h"
#include "devicemanagement/transport/CommandSet_SCSI.h"
#include "devicemanagement/transport/ScriptedNodes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace DeviceManagement;
using TransportTest::Bytes;
using TransportTest::ScriptedSgNode;

namespace {

using Builder = std::function<int32_t(CommandSet_SCSI&, uint8_t*)>;

constexpr int kIn = SG_DXFER_FROM_DEV;
constexpr int kOut = SG_DXFER_TO_DEV;
constexpr int kNone = SG_DXFER_NONE;

// Two lengths are kept because many builders size their transfer in sectors from the SectorSize
// property, while allocation-length commands such as Inquiry move the same bytes at either size.
struct BuilderCase {
    const char* name;
    Builder call;
    Bytes cdb;
    int direction;
    uint32_t length512;   // data length with 512-byte sectors
    uint32_t length4096;  // and with 4096-byte sectors
};

// Only the data buffer is passed; the CDB and direction are read back from the node's recorded
// request.
#define CALL(expression) [](CommandSet_SCSI& set, uint8_t* b) { return set.expression; }

// Worked values: Read6 keeps 21 bits of 0x3ABCDE, giving bytes 0x1A 0xBC 0xDE, and a length of 0
// moves no data. WriteBuffer moves the smaller of its length and its sector count times the sector
// size, so 0x1234567 with 8 sectors moves 4096 bytes at 512 and 32768 at 4096, while its CDB keeps
// only the low 24 bits, 0x234567. SendCdb6 takes the count from byte 4, so 4 sectors move 2048 or
// 16384 bytes.
const BuilderCase kBuilders[] = {
    {"TestUnitReady", CALL(TestUnitReady(b)), {0x00, 0, 0, 0, 0, 0}, kNone, 0, 0},
    {"RequestSense", CALL(RequestSense(b)), {0x03, 0, 0, 0, 0xFF, 0}, kIn, 255, 255},
    {"FormatUnit with data", CALL(FormatUnit(b, 1, 1, 1, 1)), {0x04, 0xD8, 0, 0, 0, 0}, kOut, 512, 4096},
    {"FormatUnit without data", CALL(FormatUnit(b, 0, 0, 0, 1)), {0x04, 0x40, 0, 0, 0, 0}, kNone, 0, 0},
    {"Read6", CALL(Read6(b, 0x3ABCDE, 2)), {0x08, 0x1A, 0xBC, 0xDE, 0x02, 0}, kIn, 1024, 8192},
    {"Read6 length 0", CALL(Read6(b, 1, 0)), {0x08, 0x00, 0x00, 0x01, 0x00, 0}, kIn, 0, 0},
    {"Inquiry", CALL(Inquiry(b, 0, 0, 255, 1)), {0x12, 0, 0, 0, 0xFF, 0}, kIn, 255, 255},
    {"Inquiry VPD", CALL(Inquiry(b, 3, 0x80, 96, 1)), {0x12, 1, 0x80, 0, 0x60, 0}, kIn, 96, 96},
    {"StartStopUnit", CALL(StartStopUnit(b, 1, 0x13, 0x12, 3, 3)), {0x1B, 1, 0, 0x02, 0x33, 0}, kNone, 0, 0},
    {"StartUnit", CALL(StartUnit(b)), {0x1B, 0, 0, 0, 0x01, 0}, kNone, 0, 0},
    {"StopUnit", CALL(StopUnit(b)), {0x1B, 0, 0, 0, 0x00, 0}, kNone, 0, 0},
    {"SendDiagnostic", CALL(SendDiagnostic(b)), {0x1D, 0x04, 0, 0, 0, 0}, kNone, 0, 0},
    {"ReadCapacity10", CALL(ReadCapacity10(b)), {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kIn, 8, 8},
    {"Read10", CALL(Read10(b, 0x01020304, 0x0506, 0x0F, 1, 1)), {0x28, 0xEA, 1, 2, 3, 4, 0, 5, 6, 0}, kIn, 0x506 * 512, 0x506 * 4096},
    {"Write10", CALL(Write10(b, 0x01020304, 2, 1, 0)), {0x2A, 0x08, 1, 2, 3, 4, 0, 0, 2, 0}, kOut, 1024, 8192},
    {"Verify10", CALL(Verify10(b, 0x10, 8, 3)), {0x2F, 0, 0, 0, 0, 0x10, 0, 0, 8, 0}, kNone, 0, 0},
    {"SynchronizeCache10", CALL(SynchronizeCache10(b)), {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kNone, 0, 0},
    {"ReadDefectData10", CALL(ReadDefectData10(b, 1, 1, 0x0D, 0x0200, 1)), {0x37, 0, 0x1D, 0, 0, 0, 0, 0x02, 0x00, 0}, kIn, 512, 512},
    // Firmware piece of 4096 bytes at byte offset 8192, eight sectors of buffer.
    {"WriteBuffer", CALL(WriteBuffer(b, 0, 0x07, 0x2000, 4096, 8)), {0x3B, 0x07, 0, 0x00, 0x20, 0x00, 0x00, 0x10, 0x00, 0}, kOut, 4096, 4096},
    {"WriteBuffer last piece", CALL(WriteBuffer(b, 0, 0x07, 0x123456, 0x1234567, 8)), {0x3B, 0x07, 0, 0x12, 0x34, 0x56, 0x23, 0x45, 0x67, 0}, kOut, 4096, 32768},
    {"ReadBuffer", CALL(ReadBuffer(b, 2, 0x02, 100, 1)), {0x3C, 0x02, 2, 0, 0, 0, 0, 0, 100, 0}, kIn, 100, 100},
    {"ReadLong10", CALL(ReadLong10(b, 7, 520, 1, 2)), {0x3E, 0x02, 0, 0, 0, 7, 0, 0x02, 0x08, 0}, kIn, 520, 520},
    {"WriteLong10", CALL(WriteLong10(b, 7, 520, 2)), {0x3F, 0, 0, 0, 0, 7, 0, 0x02, 0x08, 0}, kOut, 520, 520},
    {"Unmap", CALL(Unmap(b, 1, 0x25, 24, 1)), {0x42, 1, 0, 0, 0, 0, 0x05, 0, 24, 0}, kOut, 24, 24},
    {"Sanitize", CALL(Sanitize(b, 1, 1, 0x21, 0, 0)), {0x48, 0xA1, 0, 0, 0, 0, 0, 0, 0, 0}, kOut, 0, 0},
    {"LogSense", CALL(LogSense(b, 1, 1, 1, 0x2F, 0x0100, 1)), {0x4D, 0x03, 0x6F, 0, 0, 0, 0, 0x01, 0x00, 0}, kIn, 256, 256},
    {"ModeSelect10", CALL(ModeSelect10(b, 1, 1, 28, 1)), {0x55, 0x11, 0, 0, 0, 0, 0, 0, 28, 0}, kOut, 28, 28},
    {"ModeSense10", CALL(ModeSense10(b, 0x08, 2, 0x01, 1, 0x1000, 1)), {0x5A, 0x08, 0x88, 0x01, 0, 0, 0, 0x10, 0x00, 0}, kIn, 512, 4096},
    {"Read32", CALL(Read32(b, 0x0102030405060708ull, 2, 5, 0xA1A2A3A4, 0xB1B2, 0xC1C2)),
     {0x7F, 0, 0, 0, 0, 0, 0, 0x18, 0x00, 0x09, 0xA0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
      0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xC1, 0xC2, 0, 0, 0, 2}, kIn, 1024, 8192},
    {"Read16", CALL(Read16(b, 0x0102030405060708ull, 3, 1, 0, 1)), {0x88, 0x22, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 3, 0, 0}, kIn, 1536, 12288},
    {"CompareAndWrite", CALL(CompareAndWrite(b, 9, 2, 1, 1, 0x3F)), {0x89, 0x0A, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 2, 0x1F, 0}, kOut, 2048, 16384},
    {"SynchronizeCache16", CALL(SynchronizeCache16(b)), {0x91, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kNone, 0, 0},
    {"ReadCapacity16", CALL(ReadCapacity16(b, 0, 32, 0, 1)), {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0}, kIn, 32, 32},
    {"ServiceActionIn16", CALL(ServiceActionIn16(b, 5, 32, 1, 0x10, 1)), {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 32, 1, 0}, kIn, 32, 32},
    {"ServiceActionOut16", CALL(ServiceActionOut16(b, 0, 16, 0, 0x1F, 1)), {0x9F, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0}, kOut, 16, 16},
    {"Read12", CALL(Read12(b, 0x01020304, 2, 0, 1, 0)), {0xA8, 0x08, 1, 2, 3, 4, 0, 0, 0, 2, 0, 0}, kIn, 1024, 8192},
    {"Write12", CALL(Write12(b, 0x01020304, 2, 0, 1)), {0xAA, 0x02, 1, 2, 3, 4, 0, 0, 0, 2, 0, 0}, kOut, 1024, 8192},
    {"ReadDefectData12", CALL(ReadDefectData12(b, 1, 0, 5, 0x01000000, 1)), {0xB7, 0x15, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0}, kIn, 512, 4096},
    {"SendCdb6 count from byte 4", CALL(SendCdb6(b, 0x08, 0xFF, 0xFF, 2, 3, 4, 5, 0, 0)), {0x08, 0xFF, 2, 3, 4, 5}, kIn, 2048, 16384},
    {"SendCdb10 no data", CALL(SendCdb10(b, 0x35, 0, 0, 0, 0, 0, 0, 0, 8, 0, 2, 0)), {0x35, 0, 0, 0, 0, 0, 0, 0, 8, 0}, kNone, 0, 0},
    {"SendCdb10 given count", CALL(SendCdb10(b, 0x2A, 0, 0, 0, 0, 0, 0, 0, 8, 0, 1, 1)), {0x2A, 0, 0, 0, 0, 0, 0, 0, 8, 0}, kOut, 512, 4096},
    {"SendCdb12", CALL(SendCdb12(b, 0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0)), {0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0}, kIn, 1536, 12288},
    {"SendCdb16", CALL(SendCdb16(b, 0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0)), {0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, kIn, 512, 4096},
};

#undef CALL

class ScsiSetTest : public testing::Test {
protected:
    TestSupport::FakeSystem host;
    ScriptedSgNode node;
    // Registers the scripted node during member initialisation, after host and node and before
    // path is built on that name, because members are constructed in declaration order.
    bool registered = (host.AddNode("/dev/sg6", &node), true);
    CommandPath_SCSI path{"/dev/sg6"};
    // Starts empty; each test adds its own SectorSize, and one test relies on it being absent.
    PropertyList properties;
};

}  // namespace

TEST_F(ScsiSetTest, EachBuilderSendsItsCdbDirectionAndLength)
{
    for (uint32_t sectorSize : {512u, 4096u}) {
        // The set is built after the Add on each pass, so it reads that pass's sector size.
        properties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, sectorSize));
        CommandSet_SCSI set(properties, path);
        for (const BuilderCase& c : kBuilders) {
            SCOPED_TRACE(testing::Message() << c.name << " with " << sectorSize << "-byte sectors");
            // ReadDefectData12 shows the same cap as WriteBuffer: it asks for 0x01000000 bytes but
            // moves one sector, 512 or 4096 bytes.
            const uint32_t expectedLength = sectorSize == 512 ? c.length512 : c.length4096;
            // Sized to the expected length, so cases that move no data get an empty buffer.
            Bytes buffer(expectedLength);
            node.requests.clear();
            EXPECT_EQ(c.call(set, buffer.data()), 0);
            ASSERT_EQ(node.requests.size(), 1u);
            EXPECT_EQ(node.requests[0].cdb, c.cdb);
            EXPECT_EQ(node.requests[0].direction, c.direction);
            EXPECT_EQ(node.requests[0].dataLength, expectedLength);
            // Every request must allow 32 bytes of sense, whatever the command.
            EXPECT_EQ(node.requests[0].maxSenseLength, 32u);
        }
    }
}

TEST_F(ScsiSetTest, WithoutSectorSizeNoDataMoves)
{
    CommandSet_SCSI set(properties, path);
    Bytes buffer(512);
    set.Inquiry(buffer.data(), 0, 0, 255, 1);
    // Even Inquiry, whose allocation length does not depend on the sector size, moves no data when
    // the property is missing.
    EXPECT_EQ(node.requests.back().dataLength, 0u);
    set.Read10(buffer.data(), 0, 1, 0, 0, 0);
    EXPECT_EQ(node.requests.back().dataLength, 0u);
}

TEST_F(ScsiSetTest, TransferBeyondThirtyTwoBitsIsRefused)
{
    properties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, uint32_t{512}));
    CommandSet_SCSI set(properties, path);
    // 0x00800000 sectors of 512 bytes is 0x100000000 bytes, one past 32 bits, so the set refuses
    // before sending and the null buffer is never touched.
    EXPECT_EQ(set.Read16(nullptr, 0, 0x00800000, 0, 0, 0), DM_NOT_SUPPORTED);
    EXPECT_TRUE(node.requests.empty());
}

TEST_F(ScsiSetTest, RejectedCommandFails)
{
    properties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, uint32_t{512}));
    CommandSet_SCSI set(properties, path);
    // Status 0x02 is CHECK CONDITION; a byte 0 of 0x70 marks fixed-format sense, whose byte 12
    // holds the additional sense code.
    node.defaultReply.status = 0x02;
    node.defaultReply.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x24, 0x00};
    Bytes buffer(512);
    EXPECT_EQ(set.Inquiry(buffer.data(), 1, 0x83, 255, 1), DM_SCSI_NOT_ACCEPTED);
    // The path keeps the raw sense as its received image, so byte 12 still reads 0x24 after the
    // failure.
    EXPECT_EQ(path.GetReceivedImage()[12], 0x24);
}

TEST_F(ScsiSetTest, CloneUsesTheOtherDevicesSectorSizeAndPath)
{
    properties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, uint32_t{512}));
    CommandSet_SCSI set(properties, path);
    ScriptedSgNode otherNode;
    host.AddNode("/dev/sg7", &otherNode);
    CommandPath_SCSI otherPath("/dev/sg7");
    PropertyList otherProperties;
    // Gives the clone a different sector size from the original's 512.
    otherProperties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, uint32_t{4096}));
    std::unique_ptr<CommandSet> copy = set.Clone(otherProperties, otherPath);
    EXPECT_EQ(copy->GetKind(), CommandSet::KindScsi);
    Bytes buffer(4096);
    static_cast<CommandSet_SCSI&>(*copy).Read10(buffer.data(), 0, 1, 0, 0, 0);
    EXPECT_TRUE(node.requests.empty());
    ASSERT_EQ(otherNode.requests.size(), 1u);
    // One sector at the other device's 4096-byte size, not the original's 512.
    EXPECT_EQ(otherNode.requests[0].dataLength, 4096u);
}
