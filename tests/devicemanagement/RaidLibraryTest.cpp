#include "devicemanagement/RaidLibrary.h"

#include "support/StorelibStandin.h"

#include <gtest/gtest.h>

#include <cstring>

namespace DeviceManagement {
namespace {

uint32_t Le(const uint8_t* bytes, std::size_t width)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

void PutLe(std::vector<uint8_t>& bytes, std::size_t offset, uint32_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(RaidLibraryCommandTest, FieldsSitAtTheirOffsetsAndEverythingElseIsZero)
{
    uint8_t data[516];
    RaidLibraryCommand command(3, 11, 0x01020304);
    command.SetDeviceId(300);
    command.SetTargetId(0x1FF);
    command.SetData(data, sizeof data);
    const auto& image = command.Image();

    EXPECT_EQ(image[0], 3);
    EXPECT_EQ(image[1], 11);
    EXPECT_EQ(Le(&image[4], 4), 0x01020304u);
    EXPECT_EQ(Le(&image[8], 2), 300u);
    // Only the low 8 bits of the target id travel.
    EXPECT_EQ(image[10], 0xFF);
    EXPECT_EQ(image[11], 0x00);
    EXPECT_EQ(Le(&image[28], 4), 516u);
    uint64_t address = 0;
    std::memcpy(&address, &image[32], 8);
    EXPECT_EQ(address, reinterpret_cast<uintptr_t>(data));
    for (std::size_t offset : {2, 3, 12, 20, 27}) EXPECT_EQ(image[offset], 0) << offset;
}

TEST(RaidLibraryCommandTest, WithoutAnEntryNothingIsCalled)
{
    RaidLibraryCommand command(0, 0, 0);
    EXPECT_EQ(command.Send(nullptr), -1);
}

// Each reply reader takes exactly the announced entries, up to the reply's room, and
// refuses a count that would run past the buffer.
TEST(RaidReplyTest, CountsUpToTheRoomAreReadAndLargerOnesRefused)
{
    {
        std::vector<uint8_t> reply(68);
        PutLe(reply, 0, 2, 2);
        PutLe(reply, 4, 7, 4);
        PutLe(reply, 8, 9, 4);
        ASSERT_TRUE(ReadControllerList(reply));
        EXPECT_EQ(*ReadControllerList(reply), (std::vector<uint32_t>{7, 9}));
        PutLe(reply, 0, 16, 2);
        EXPECT_EQ(ReadControllerList(reply)->size(), 16u);
        PutLe(reply, 0, 17, 2);
        EXPECT_FALSE(ReadControllerList(reply));
        EXPECT_FALSE(ReadControllerList(std::vector<uint8_t>(67)));
    }
    {
        std::vector<uint8_t> reply(6152);
        PutLe(reply, 4, 2, 4);
        PutLe(reply, 8, 0x1234, 2);
        reply[8 + 6] = 0;
        PutLe(reply, 32, 5, 2);
        reply[32 + 6] = 3;
        auto entries = ReadPhysicalDriveList(reply);
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), 2u);
        EXPECT_EQ((*entries)[0].deviceId, 0x1234);
        EXPECT_EQ((*entries)[1].deviceId, 5);
        EXPECT_EQ((*entries)[1].type, 3);
        PutLe(reply, 4, 256, 4);
        EXPECT_EQ(ReadPhysicalDriveList(reply)->size(), 256u);
        PutLe(reply, 4, 257, 4);
        EXPECT_FALSE(ReadPhysicalDriveList(reply));
    }
    {
        std::vector<uint8_t> reply(1032);
        PutLe(reply, 0, 2, 4);
        reply[8] = 4;
        reply[24] = 9;
        EXPECT_EQ(*ReadLogicalDriveList(reply), (std::vector<uint8_t>{4, 9}));
        PutLe(reply, 0, 65, 4);
        EXPECT_FALSE(ReadLogicalDriveList(reply));
    }
    {
        std::vector<uint8_t> reply(9220);
        PutLe(reply, 0, 1, 4);
        PutLe(reply, 4, 3, 4);
        PutLe(reply, 8, 12, 4);
        auto map = ReadLogicalToOsMap(reply);
        ASSERT_TRUE(map);
        ASSERT_EQ(map->size(), 1u);
        EXPECT_EQ((*map)[0].targetId, 3u);
        EXPECT_EQ((*map)[0].osDriveNumber, 12u);
        PutLe(reply, 0, 257, 4);
        EXPECT_FALSE(ReadLogicalToOsMap(reply));
        PutLe(reply, 0, 0xFFFFFFFF, 4);
        EXPECT_FALSE(ReadLogicalToOsMap(reply));
    }
    {
        // Two slots of 516 bytes; the second is read at its own offset.
        std::vector<uint8_t> reply(2 * 516);
        PutLe(reply, 516, 2, 4);
        PutLe(reply, 520, 11, 2);
        PutLe(reply, 522, 12, 2);
        EXPECT_EQ(ReadLogicalDriveMembers(reply, 0)->size(), 0u);
        EXPECT_EQ(*ReadLogicalDriveMembers(reply, 516), (std::vector<uint16_t>{11, 12}));
        EXPECT_FALSE(ReadLogicalDriveMembers(reply, 517));
        PutLe(reply, 516, 257, 4);
        EXPECT_FALSE(ReadLogicalDriveMembers(reply, 516));
    }
}

// The loader goes through the platform layer to the real dynamic loader, which opens
// the stand-in library in place of the controller's.
TEST(RaidLoaderTest, LoadsLooksUpCallsAndReleasesThroughThePlatformLayer)
{
    TestSupport::StorelibStandin standin;
    ASSERT_TRUE(standin.Loaded());
    TestSupport::RaidHost host;

    RaidLibraryContext context;
    context.libraryFileName = kRaidLibraryFileName;
    context.entryName = kRaidLibraryEntryName;
    context.libraryHandle = LoadRaidLibrary(context);
    ASSERT_NE(context.libraryHandle, nullptr);
    context.entry = LookUpRaidEntry(context);
    ASSERT_NE(context.entry, nullptr);
    EXPECT_EQ(host.loads, (std::vector<std::string>{"libstorelib.so"}));
    EXPECT_EQ(host.lookups, (std::vector<std::string>{"ProcessLibCommand"}));

    std::vector<uint8_t> scratch(68);
    RaidLibraryCommand init(0, 0, 0);
    init.SetData(scratch.data(), static_cast<uint32_t>(scratch.size()));
    EXPECT_EQ(init.Send(context.entry), 0);
    EXPECT_EQ(standin.isInitialised(), 1);

    UnloadRaidLibrary(context);
    EXPECT_EQ(host.unloads, 1);
    EXPECT_EQ(context.libraryHandle, nullptr);
    EXPECT_EQ(context.entry, nullptr);
}

}  // namespace
}  // namespace DeviceManagement
