// The RAID library adapters, drives and command paths, against the stand-in library
// loaded through the program's real dynamic-loader path.

#include "devicemanagement/Adapter_Generic_Linux.h"
#include "devicemanagement/Adapter_LSI.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/Drive_LSI.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandPath_LSI.h"
#include "devicemanagement/transport/CommandSet_ATA.h"

#include "devicemanagement/LogRecorder.h"
#include "support/SimulatedSataDrive.h"
#include "support/StorelibStandin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace DeviceManagement {
namespace {

namespace P = Properties;
using DiscoveryTest::LogRecorder;

// Assembles width bytes least significant first. For example, {0x2C, 0x01} with width 2 gives
// 0x012C = 300. The result is uint32_t, so width must be at most 4.
uint32_t Le(const uint8_t* bytes, std::size_t width)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

std::vector<std::string> PathsOf(const OwnedDevices& devices)
{
    std::vector<std::string> paths;
    // Collects DevicePath values in the devices' own order, so comparisons also check ordering.
    for (const auto& device : devices) paths.push_back(device->GetStringProperty(P::DevicePath));
    return paths;
}

// Returns the first device whose DevicePath matches, or nullptr. The tests dereference the result
// directly, relying on the path being present.
Device* FindPath(const OwnedDevices& devices, const std::string& path)
{
    for (const auto& device : devices)
        if (device->GetStringProperty(P::DevicePath) == path) return device.get();
    return nullptr;
}

// Each test gets a fresh standin, host and options. Derived fixtures declare their adapters after
// these base members, so the adapters are destroyed first while standin and host still exist for
// their teardown.
class RaidLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(standin.Loaded()); }

    std::vector<std::unique_ptr<Adapter>> ScanAdapters()
    {
        std::vector<std::unique_ptr<Adapter>> adapters;
        ScanRaidAdapters(adapters);
        return adapters;
    }

    // The serial is "SER" followed by the id, so id 5 gives "SER5". The firmware text is always
    // "RF01".
    void AddSata(uint32_t controller, uint16_t id, const char* model = "QUORV RAID SSD")
    {
        const std::string serial = "SER" + std::to_string(id);
        standin.addDrive(controller, id, 0, StandinSata, model, serial.c_str(), "RF01");
    }

    TestSupport::StorelibStandin standin;
    TestSupport::RaidHost host;
    ScanOptions options;
};

TEST_F(RaidLibrary, ControllersShareOneLoadOneInitAndOneExit)
{
    standin.addController(3);
    standin.addController(7);
    auto adapters = ScanAdapters();
    ASSERT_EQ(adapters.size(), 2u);
    // BuildIdentifier appends the controller number to the library name, as in "libstorelib.so3".
    EXPECT_EQ(adapters[0]->BuildIdentifier(), "libstorelib.so3");
    EXPECT_EQ(adapters[1]->BuildIdentifier(), "libstorelib.so7");
    EXPECT_EQ(adapters[0]->GetType(), "lsi");
    EXPECT_EQ(adapters[0]->GetClassName(), "libstorelib.so3");

    auto* first = static_cast<Adapter_LSI*>(adapters[0].get());
    // Both adapters share one context whose referenceCount is 2, and the host records a single
    // load.
    EXPECT_EQ(first->GetContext()->referenceCount, 2);
    EXPECT_EQ(first->GetContext(), static_cast<Adapter_LSI*>(adapters[1].get())->GetContext());
    EXPECT_EQ(host.loads, (std::vector<std::string>{"libstorelib.so"}));
    EXPECT_EQ(standin.requestCount(0, 0), 1);
    EXPECT_EQ(standin.requestCount(0, 3), 1);

    // Destroying one adapter leaves the (0, 9) request unsent and the library loaded. Both happen
    // only once the last adapter is gone.
    adapters.erase(adapters.begin());
    EXPECT_EQ(standin.requestCount(0, 9), 0);
    EXPECT_EQ(host.unloads, 0);
    adapters.clear();
    EXPECT_EQ(standin.requestCount(0, 9), 1);
    EXPECT_EQ(host.unloads, 1);
    EXPECT_EQ(standin.isInitialised(), 0);
}

TEST_F(RaidLibrary, WithoutControllersTheProbeExitsAndReleasesTheLibrary)
{
    // With no controllers, the library still sees one (0, 0) and one (0, 9) request and is
    // unloaded once.
    EXPECT_TRUE(ScanAdapters().empty());
    EXPECT_EQ(standin.requestCount(0, 0), 1);
    EXPECT_EQ(standin.requestCount(0, 9), 1);
    EXPECT_EQ(host.unloads, 1);
}

// A library that cannot be loaded, has no entry or refuses to start gives no adapter and
// asks nothing further of it; whatever was loaded is released.
TEST_F(RaidLibrary, ALibraryThatCannotStartGivesNoAdapter)
{
    struct Case {
        bool missingLibrary;
        bool missingEntry;
        bool initFails;
        int unloads;
    };
    // A missing library loads nothing, so there are 0 unloads. A missing entry, or a failing (0,
    // 0) request, loads the library and releases it once.
    const Case cases[] = {{true, false, false, 0}, {false, true, false, 1}, {false, false, true, 1}};
    for (const Case& c : cases) {
        // reset clears the previous case's controllers and counts. A fresh RaidHost per case
        // carries this case's switches and its own unload count.
        standin.reset();
        standin.addController(1);
        TestSupport::RaidHost local;
        local.missingLibrary = c.missingLibrary;
        local.missingEntry = c.missingEntry;
        if (c.initFails) standin.failRequest(0, 0);
        std::vector<std::unique_ptr<Adapter>> adapters;
        ScanRaidAdapters(adapters);
        EXPECT_TRUE(adapters.empty());
        EXPECT_EQ(standin.requestCount(0, 3), 0);
        EXPECT_EQ(standin.requestCount(0, 9), 0);
        EXPECT_EQ(local.unloads, c.unloads);
    }
}

// Each physical drive connects through the form it answers: a SATA drive through the
// ATA form (ATA command set, identified by IDENTIFY DEVICE), a SAS drive through the
// SCSI form; a drive that answers nothing and an entry that is no drive make none.
TEST_F(RaidLibrary, PhysicalDrivesConnectThroughTheFormTheyAnswer)
{
    standin.addController(1);
    AddSata(1, 5);
    standin.addDrive(1, 4, 0, StandinSas, "SAS DISK", "SAS00004", "S001");
    standin.addDrive(1, 6, 0, StandinSilent, "MUTE", "MUTE", "0");
    standin.addDrive(1, 9, 1, StandinSata, "ENCLOSURE", "E", "0");  // not a drive to take
    // The recorder is created before the scan so it captures the lines checked by log.Has below.
    LogRecorder log;
    auto adapters = ScanAdapters();
    ASSERT_EQ(adapters.size(), 1u);

    Adapter& adapter = *adapters[0];
    adapter.ScanForDrives(options, nullptr);
    // Paths are "LSI" plus the device id and come back in ascending id order, although 5 was added
    // before 4. The silent drive 6 and entry 9 yield no device.
    EXPECT_EQ(PathsOf(adapter.GetPrimaryDevices()), (std::vector<std::string>{"LSI4", "LSI5"}));

    const Device& sas = *FindPath(adapter.GetPrimaryDevices(), "LSI4");
    EXPECT_EQ(sas.GetCommandPathType(), "SCSI");
    EXPECT_NE(sas.GetCommandSet(CommandSet::KindScsi), nullptr);
    EXPECT_EQ(sas.GetStringProperty(P::SerialNumber), "SAS00004");

    const Device& sata = *FindPath(adapter.GetPrimaryDevices(), "LSI5");
    EXPECT_EQ(sata.GetCommandPathType(), "ATA");
    EXPECT_NE(sata.GetCommandSet(CommandSet::KindAta), nullptr);
    EXPECT_EQ(sata.GetCommandSet(CommandSet::KindScsi), nullptr);
    EXPECT_EQ(sata.GetStringProperty(P::SerialNumber), "SER5");
    EXPECT_EQ(sata.GetStringProperty(P::ModelNumber), "QUORV RAID SSD");
    // The adapter sets DriverManufacturer to "LSI API" on each drive it connects.
    EXPECT_EQ(sata.GetStringProperty(P::DriverManufacturer), "LSI API");
    EXPECT_EQ(sata.GetAdapter(), &adapter);
    EXPECT_TRUE(log.Has("libstorelib.so1", "Throwing out drive. Unable to talk to it"));
    EXPECT_TRUE(log.Has("libstorelib.so1", "Setup drive communication. Physical: 5"));
}

class RaidVolumes : public RaidLibrary {
protected:
    void SetUp() override
    {
        RaidLibrary::SetUp();
        standin.addController(1);
        AddSata(1, 4);
        AddSata(1, 5);
        AddSata(1, 8, "OTHER MAKER SSD");
        // The logical drives' third argument lines up with the generic volumes checked below: 12
        // with /dev/sg12 and 2 with /dev/sg2. Member 99 is listed but never added as a drive.
        standin.addLogicalDrive(1, 0, 12);
        standin.addMember(1, 0, 4);
        standin.addMember(1, 0, 5);
        standin.addLogicalDrive(1, 1, 2);
        standin.addMember(1, 1, 8);
        standin.addMember(1, 1, 99);

        // The volumes as the generic adapter found them: /dev/sg12 answering ATA.
        host.AddNode("/dev/sg12", &volumeNode);
        // Only this volume is connected, through the host node at /dev/sg12. It carries a
        // controller description and an int32 DriverMajorVersion for its members to inherit.
        auto volume = std::make_unique<Drive>(options);
        volume->SetProperty(P::DevicePath, std::string("/dev/sg12"));
        volume->SetProperty(P::ControllerDescription, std::string("MegaRAID"));
        volume->SetProperty(P::DriverMajorVersion, int32_t{7});
        volume->Connect();
        generic.GetPrimaryDevices().push_back(std::move(volume));
        // This volume is never connected and gets no properties beyond its path.
        auto other = std::make_unique<Drive>(options);
        other->SetProperty(P::DevicePath, std::string("/dev/sg2"));
        generic.GetPrimaryDevices().push_back(std::move(other));

        adapters = ScanAdapters();
        ASSERT_EQ(adapters.size(), 1u);
    }

    Drive& Volume(const std::string& path)
    {
        // Casts the generic adapter's device at the given path to Drive.
        return dynamic_cast<Drive&>(*FindPath(generic.GetPrimaryDevices(), path));
    }

    TestSupport::SimulatedSataDrive volumeNode;
    Adapter_Generic_Linux generic;
    std::vector<std::unique_ptr<Adapter>> adapters;
};

TEST_F(RaidVolumes, MembersAreAttachedToTheDriveThatShowsTheirVolume)
{
    ASSERT_EQ(Volume("/dev/sg12").GetCommandPathType(), "ATA");
    Adapter& adapter = *adapters[0];
    // Passing the generic adapter lets the scan attach members to the drives it found.
    adapter.ScanForDrives(options, &generic);

    // With generic drives present, all three physical drives move from primary to secondary.
    EXPECT_TRUE(adapter.GetPrimaryDevices().empty());
    EXPECT_EQ(PathsOf(adapter.GetSecondaryDevices()),
              (std::vector<std::string>{"LSI4", "LSI5", "LSI8"}));

    Drive& volume = Volume("/dev/sg12");
    std::vector<std::string> members;
    for (Device* member : volume.GetMemberDevices()) members.push_back(member->GetStringProperty(P::DevicePath));
    EXPECT_EQ(members, (std::vector<std::string>{"LSI4", "LSI5"}));
    for (Device* member : volume.GetMemberDevices()) {
        EXPECT_TRUE(member->GetBoolProperty(P::RAIDMember));
        EXPECT_EQ(member->GetStringProperty(P::ControllerDescription), "MegaRAID");
        // The member's DriverMajorVersion holds the volume's value as text "7", typed String, even
        // though the volume set it as an int32.
        const DeviceProperty* major = member->GetProperties().Find(P::DriverMajorVersion);
        ASSERT_NE(major, nullptr);
        EXPECT_EQ(major->GetValue(), "7");
        EXPECT_EQ(major->GetType(), PropertyType::String);
        // The volume has none, so the member's "LSI API" gives way to an empty text.
        ASSERT_NE(member->GetProperties().Find(P::DriverManufacturer), nullptr);
        EXPECT_EQ(member->GetStringProperty(P::DriverManufacturer), "");
    }
    // Every member is the maker's: the volume itself takes no commands any more, and no
    // command set is left bound to the path it had.
    EXPECT_FALSE(volume.GetBoolProperty(P::HDD));
    ASSERT_NE(volume.GetProperties().Find(P::HDD), nullptr);
    EXPECT_EQ(volume.GetCommandPathType(), "None");
    EXPECT_TRUE(volume.GetCommandSets().empty());

    // A volume with a member of another maker keeps its path; the member that the
    // controller lists but that did not connect is skipped.
    Drive& other = Volume("/dev/sg2");
    // Only LSI8 is attached, because 99 never connected. This volume gets no HDD property.
    ASSERT_EQ(other.GetMemberDevices().size(), 1u);
    EXPECT_EQ(other.GetMemberDevices()[0]->GetStringProperty(P::DevicePath), "LSI8");
    EXPECT_EQ(other.GetProperties().Find(P::HDD), nullptr);
}

TEST_F(RaidVolumes, WithoutGenericDrivesThereIsNoLogicalScan)
{
    // With genericDrives off, the drives stay primary, no members are attached, and the (1, 13)
    // request is never made.
    options.genericDrives = false;
    Adapter& adapter = *adapters[0];
    adapter.ScanForDrives(options, &generic);
    EXPECT_EQ(PathsOf(adapter.GetPrimaryDevices()), (std::vector<std::string>{"LSI4", "LSI5", "LSI8"}));
    EXPECT_TRUE(adapter.GetSecondaryDevices().empty());
    EXPECT_TRUE(Volume("/dev/sg12").GetMemberDevices().empty());
    EXPECT_EQ(standin.requestCount(1, 13), 0);
}

// Replies whose count runs past their buffer are refused, never read past it: the step
// that needed the reply fails as a failed request does.
struct CountFault {
    // Request type and command whose reply gets the forced count.
    const char* name;
    uint8_t type, command;
    uint32_t count;
    const char* logged;
    // Expected sizes of the adapter's primary and secondary device lists after the scan.
    std::size_t primary, secondary;
};

// Lets gtest name a failing parameter by its name field.
void PrintTo(const CountFault& fault, std::ostream* out) { *out << fault.name; }

class RaidCountFaults : public RaidVolumes, public ::testing::WithParamInterface<CountFault> {};

TEST_P(RaidCountFaults, ACountLargerThanItsReplyIsAFailure)
{
    const CountFault& fault = GetParam();
    // Makes the reply to this request report the given count.
    standin.overrideCount(fault.type, fault.command, fault.count);
    LogRecorder log;
    Adapter& adapter = *adapters[0];
    adapter.ScanForDrives(options, &generic);
    EXPECT_TRUE(log.Has("libstorelib.so1", fault.logged));
    EXPECT_EQ(adapter.GetPrimaryDevices().size(), fault.primary);
    EXPECT_EQ(adapter.GetSecondaryDevices().size(), fault.secondary);
    // No count fault leaves members attached to the ATA volume.
    EXPECT_TRUE(Volume("/dev/sg12").GetMemberDevices().empty());
}

// A faulty physical list leaves no devices at all. Every later fault still yields the three drives
// as primaries with no secondaries. 0xFFFFFFFF read as a signed 32-bit count is -1.
INSTANTIATE_TEST_SUITE_P(
    Replies, RaidCountFaults,
    ::testing::Values(
        CountFault{"PhysicalList", 1, 4, 257, "Failed to get physical drive list", 0, 0},
        CountFault{"LogicalList", 1, 13, 65, "Failed to get logical drive list", 3, 0},
        CountFault{"Members", 3, 11, 257, "Failed to get physical to logical distribution", 3, 0},
        CountFault{"OsMap", 1, 12, 257, "Unable to get logical to OS physical distribution", 3, 0},
        CountFault{"NegativeOsMap", 1, 12, 0xFFFFFFFF,
                   "Unable to get logical to OS physical distribution", 3, 0}),
    [](const ::testing::TestParamInfo<CountFault>& info) { return std::string(info.param.name); });

TEST_F(RaidLibrary, AControllerListLongerThanItsReplyMakesNoAdapter)
{
    standin.addController(1);
    // An oversized controller count yields no adapter, yet the library still gets one (0, 9)
    // request.
    standin.overrideCount(0, 3, 17);
    EXPECT_TRUE(ScanAdapters().empty());
    EXPECT_EQ(standin.requestCount(0, 9), 1);
}

// The pass-through packet on the wire: the device id whole in the request block and its
// low byte in the packet, the path's time-out, the command block and the data length.
TEST_F(RaidLibrary, PassThroughPacketsCarryTheAddressTimeoutAndCommandBlock)
{
    standin.addController(2);
    // Device id 300 exceeds one byte: 300 & 0xFF = 44, the low byte expected in the packet, while
    // the request block carries 300 whole.
    AddSata(2, 300);
    auto adapters = ScanAdapters();
    ASSERT_EQ(adapters.size(), 1u);
    adapters[0]->ScanForDrives(options, nullptr);
    ASSERT_EQ(adapters[0]->GetPrimaryDevices().size(), 1u);
    Device& drive = *adapters[0]->GetPrimaryDevices().front();

    // This time-out appears as 7200 at packet offset 8.
    drive.SetTimeout(7200);
    std::vector<uint8_t> identify(512);
    auto* ata = dynamic_cast<CommandSet_ATA*>(drive.GetCommandSet(CommandSet::KindAta));
    ASSERT_NE(ata, nullptr);
    ASSERT_EQ(ata->IdentifyDevice(identify.data()), 0);

    const auto request = standin.LastRequest(6, 0);
    EXPECT_EQ(Le(&request[4], 4), 2u);
    EXPECT_EQ(Le(&request[8], 2), 300u);
    // The request's length is 576: the 512 data bytes plus the 64-byte packet header.
    EXPECT_EQ(Le(&request[28], 4), 512u + 64u);
    const std::vector<uint8_t> packet = standin.LastPacket();
    // Layout as checked here: byte 11 gives the command block length 12, the block starts at byte
    // 12, and bytes 60 to 63 give the data length 512.
    ASSERT_EQ(packet.size(), 512u + 64u);
    EXPECT_EQ(Le(&packet[0], 2), 44u);
    EXPECT_EQ(packet[2], 1);
    EXPECT_EQ(packet[4], 2);  // from the device
    EXPECT_EQ(Le(&packet[8], 2), 7200u);
    EXPECT_EQ(packet[11], 12);
    EXPECT_EQ(packet[12], 0xA1);
    EXPECT_EQ(packet[12 + 9], 0xEC);
    EXPECT_EQ(Le(&packet[60], 4), 512u);
    // What came back is the drive's identify data, serial number in words 10-19.
    EXPECT_EQ(identify[21], 'S');
    // Each 16-bit word stores its first character in the high byte. So word 10, at bytes 20 and
    // 21, holds "SE" as 'E' then 'S'.
    EXPECT_EQ(identify[20], 'E');
}

class RaidPath : public RaidLibrary {
protected:
    void SetUp() override
    {
        RaidLibrary::SetUp();
        standin.addController(1);
        standin.addDrive(1, 4, 0, StandinSas, "SAS DISK", "SAS00004", "S001");
        adapters = ScanAdapters();
        ASSERT_EQ(adapters.size(), 1u);
        // The shared context pointer keeps the context reachable for paths built directly in the
        // tests.
        context = static_cast<Adapter_LSI*>(adapters[0].get())->GetContext();
    }

    std::vector<std::unique_ptr<Adapter>> adapters;
    RaidLibraryContextPtr context;
};

// A reply that claims more data than the caller's buffer holds is refused and nothing
// lands in the caller's buffers; the sense copy never exceeds the caller's sense buffer.
TEST_F(RaidPath, CopiesBackStayWithinTheCallersBuffers)
{
    // Built straight from the context for controller 1, device 4, without a drive scan.
    CommandPath_LSI_SCSI path(context, 1, 4);
    uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};  // INQUIRY
    std::array<uint8_t, 48> data{};
    // The 0xEE fill marks any byte the path writes.
    data.fill(0xEE);
    std::array<uint8_t, 8> sense{};
    sense.fill(0xEE);

    // The reply claims 37 bytes for a 36-byte buffer. The call returns DM_SCSI_NOT_ACCEPTED, and
    // neither buffer changes.
    standin.overrideDataLength(37);
    EXPECT_EQ(path.SendOpcode(cdb, 6, sense.data(), 4, CommandFlag::DataIn, data.data(), 36, nullptr),
              DM_SCSI_NOT_ACCEPTED);
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0xEE; }));
    EXPECT_TRUE(std::all_of(sense.begin(), sense.end(), [](uint8_t b) { return b == 0xEE; }));

    standin.overrideDataLength(36);
    EXPECT_EQ(path.SendOpcode(cdb, 6, sense.data(), 4, CommandFlag::DataIn, data.data(), 36, nullptr), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&data[16]), 8), "SAS DISK");
    EXPECT_EQ(data[36], 0xEE);
    // The sense length passed was 4, so bytes 0 to 3 may be written while byte 4 keeps its 0xEE.
    // data[36] likewise stays untouched past the 36-byte transfer.
    EXPECT_EQ(sense[3], 0x00);
    EXPECT_EQ(sense[4], 0xEE);
    EXPECT_EQ(path.GetTransferredLength(), 36u);
}

TEST_F(RaidPath, ALongCommandBlockIsNotSent)
{
    CommandPath_LSI_SCSI path(context, 1, 4);
    std::array<uint8_t, 32> cdb{};
    cdb[0] = 0x7F;  // READ (32)
    uint8_t sense[32] = {};
    // The request count is taken first to show the 32-byte block never reaches the library.
    const int before = standin.requestCount(6, 0);
    EXPECT_EQ(path.SendOpcode(cdb.data(), 32, sense, 32, CommandFlag::NoData, nullptr, 0, nullptr),
              DM_NOT_SUPPORTED);
    EXPECT_EQ(standin.requestCount(6, 0), before);
}

TEST_F(RaidPath, DataOutTravelsInThePacketAndComesBack)
{
    CommandPath_LSI_SCSI path(context, 1, 4);
    uint8_t cdb[6] = {0x15, 0x10, 0, 0, 4, 0};  // MODE SELECT (6), refused by the drive
    uint8_t sense[32] = {};
    uint8_t data[4] = {1, 2, 3, 4};
    // The call returns 0 although the drive refuses the command. The refusal shows up only in the
    // sense buffer.
    EXPECT_EQ(path.SendOpcode(cdb, 6, sense, 32, CommandFlag::DataOut, data, 4, nullptr), 0);
    const std::vector<uint8_t> packet = standin.LastPacket();
    // 68 bytes is the 64-byte header plus the 4 data bytes that follow it.
    ASSERT_EQ(packet.size(), 68u);
    EXPECT_EQ(packet[4], 1);  // to the device
    EXPECT_EQ(std::vector<uint8_t>(packet.begin() + 64, packet.end()), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(data[0], 1);
    // The drive's refusal arrives as sense data at its offset.
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0x05);
}

// A drive that outlives every adapter finds the library released and sends nothing.
TEST_F(RaidPath, AfterTheLastAdapterTheLibraryIsNotCalled)
{
    adapters[0]->ScanForDrives(options, nullptr);
    ASSERT_EQ(adapters[0]->GetPrimaryDevices().size(), 1u);
    // The clone is taken before the adapters go, so it outlives the last one.
    std::unique_ptr<Device> clone = adapters[0]->GetPrimaryDevices().front()->Clone();
    adapters.clear();
    EXPECT_EQ(host.unloads, 1);

    const int before = standin.requestCount(6, 0);
    uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};
    uint8_t sense[32] = {};
    // With the library unloaded, the send returns DM_SCSI_NOT_ACCEPTED, and the (6, 0) count below
    // shows no request was issued.
    EXPECT_EQ(clone->GetCommandPath()->SendOpcode(cdb, 6, sense, 32, CommandFlag::NoData, nullptr, 0,
                                                  nullptr),
              DM_SCSI_NOT_ACCEPTED);
    EXPECT_EQ(standin.requestCount(6, 0), before);
    EXPECT_FALSE(static_cast<CommandPath_LSI*>(clone->GetCommandPath())->IsLibraryLoaded());
}

}  // namespace
}  // namespace DeviceManagement
