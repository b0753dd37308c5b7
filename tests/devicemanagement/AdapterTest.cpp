/*
 * Tests adapter-level device handling against a fake host: the CompareDeviceOrder ordering rule,
 * merging a rescan into the adapter's primary list, drive identity, collecting primary and
 * secondary devices, removal, and the table and property-tree forms. Devices are ScriptedDrive or
 * PlainDevice objects held in TestAdapter's owning lists. Some drives take a pointer to a counter
 * that is incremented when they are destroyed, which is how the tests see which objects a merge or
 * removal deleted. Each test builds a FakeSystem first and keeps it for the whole test. The Paths
 * helpers turn a raw-pointer list or an owning list into device paths, so a whole order can be
 * checked in one expectation.
 */
#include "devicemanagement/Adapter.h"

#include "DeviceTestSupport.h"
#include "support/FakeSystem.h"

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

using namespace DeviceManagement;
using DeviceModelTest::PlainDevice;
using DeviceModelTest::ScriptedDrive;
using DeviceModelTest::TestAdapter;

namespace P = DeviceManagement::Properties;

namespace {

// Reads each device's DevicePath in list order, so the result of a sort over raw pointers can be
// compared as one vector.
std::vector<std::string> Paths(const std::vector<Device*>& devices)
{
    std::vector<std::string> paths;
    for (const Device* device : devices) paths.push_back(device->GetStringProperty(P::DevicePath));
    return paths;
}

// Does the same for an owning list, so merge results can be checked without taking ownership of
// the devices.
std::vector<std::string> Paths(const OwnedDevices& devices)
{
    std::vector<std::string> paths;
    for (const auto& device : devices) paths.push_back(device->GetStringProperty(P::DevicePath));
    return paths;
}

// Uses the path as both serial and path, so every drive made here has its own identity; raidMember
// sets RAIDMember, which puts the drive after all non-members in CompareDeviceOrder.
std::unique_ptr<ScriptedDrive> MakeDrive(const std::string& path, bool raidMember = false)
{
    auto drive = std::make_unique<ScriptedDrive>("M", path, path);
    if (raidMember) drive->SetProperty(P::RAIDMember, true);
    return drive;
}

TEST(DeviceOrder, NonMembersFirstThenPathsComparedAsText)
{
    TestSupport::FakeSystem host;
    std::vector<std::unique_ptr<ScriptedDrive>> drives;
    // The input is shuffled, with the two RAID members at index 1 and at the end, so the sort must
    // move both past all six non-members.
    for (const auto& [path, member] :
         std::vector<std::pair<std::string, bool>>{{"/dev/sg2", false},
                                                   {"/dev/sg0", true},
                                                   {"/dev/sg10", false},
                                                   {"/dev/nvme1n1", false},
                                                   {"/dev/sg1", false},
                                                   {"/dev/nvme10n1", false},
                                                   {"/dev/sg9", false},
                                                   {"/dev/sg", true}}) {
        drives.push_back(MakeDrive(path, member));
    }
    std::vector<Device*> order;
    for (const auto& drive : drives) order.push_back(drive.get());
    std::sort(order.begin(), order.end(), CompareDeviceOrder);

    // Non-members come first in plain byte order: "/dev/nvme10n1" precedes "/dev/nvme1n1" because
    // '0' is below 'n', and "/dev/sg10" precedes "/dev/sg2"; among members the shorter "/dev/sg"
    // precedes "/dev/sg0".
    EXPECT_EQ(Paths(order), (std::vector<std::string>{"/dev/nvme10n1", "/dev/nvme1n1", "/dev/sg1",
                                                      "/dev/sg10", "/dev/sg2", "/dev/sg9",
                                                      "/dev/sg", "/dev/sg0"}));
    // A strict order: nothing goes before itself, and a RAID member never before a
    // non-member whatever the paths.
    EXPECT_FALSE(CompareDeviceOrder(order[0], order[0]));
    // order[5] is "/dev/sg9" and order[6] is "/dev/sg"; the two must not each compare as going
    // before the other.
    EXPECT_FALSE(CompareDeviceOrder(order[6], order[5]) && CompareDeviceOrder(order[5], order[6]));
    // As text "/dev/sg9" follows "/dev/sg0", yet the non-member still goes first, so membership
    // outranks the path.
    EXPECT_TRUE(CompareDeviceOrder(order[5], order[7]));
    EXPECT_FALSE(CompareDeviceOrder(order[7], order[5]));

    // Bytes compare unsigned: a byte above 7Fh sorts after every ASCII character.
    auto high = MakeDrive("/dev/\xC3sg");
    auto low = MakeDrive("/dev/zz");
    // 'z' is 7Ah and C3h is larger as an unsigned byte; a signed comparison would make C3h
    // negative and reverse this result.
    EXPECT_TRUE(CompareDeviceOrder(low.get(), high.get()));
}

TEST(AdapterBasics, ConstructionSettingsAndNvmeIdentifier)
{
    TestSupport::FakeSystem host;
    TestAdapter adapter;
    // A default TestAdapter has kind KindAdapter, class name "Adapter", and -1 for both PortNumber
    // and Index.
    EXPECT_EQ(adapter.GetKind(), Device::KindAdapter);
    EXPECT_EQ(adapter.GetClassName(), "Adapter");
    EXPECT_EQ(adapter.GetIntProperty(P::PortNumber), -1);
    EXPECT_EQ(adapter.GetIntProperty(P::Index), -1);

    // This local subclass only gives trivial overrides for Clone, ScanForDrives and Reset, so that
    // Adapter_NVMe can be instantiated; everything else checked below is Adapter_NVMe's own
    // behaviour.
    class NvmeAdapter : public Adapter_NVMe {
    public:
        using Adapter_NVMe::Adapter_NVMe;
        std::unique_ptr<Device> Clone() const override { return nullptr; }
        void ScanForDrives(const ScanOptions&, Adapter*) override {}
        int32_t Reset() override { return 0; }
    };
    NvmeAdapter nvme(3, "/dev/nvme3");
    EXPECT_EQ(nvme.GetType(), "nvme");
    // The identifier is the controller path "/dev/nvme3" with the port number 3 appended, which
    // gives "/dev/nvme33".
    EXPECT_EQ(nvme.BuildIdentifier(), "/dev/nvme33");
    EXPECT_EQ(nvme.GetClassName(), "/dev/nvme33") << "its log tag";
    EXPECT_EQ(nvme.GetIntProperty(P::PortNumber), 3);
    EXPECT_EQ(nvme.GetControllerPath(), "/dev/nvme3");
}

TEST(AdapterMerge, ReplaceOnRescanSwapsInTheSortedNewList)
{
    TestSupport::FakeSystem host;
    int destroyed = 0;
    TestAdapter adapter;
    adapter.GetPrimaryDevices().push_back(
        std::make_unique<ScriptedDrive>("M", "old", "/dev/sg0", true, &destroyed));
    OwnedDevices rescanned;
    rescanned.push_back(MakeDrive("/dev/sg2"));
    rescanned.push_back(MakeDrive("/dev/sg10"));
    rescanned.push_back(MakeDrive("/dev/sg1", true));

    ScanOptions options;
    // Replacing is already the ScanOptions default, so nothing is set here.
    ASSERT_TRUE(options.replaceOnRescan);
    adapter.MergeRescannedDevices(rescanned, adapter.GetPrimaryDevices(), options);

    // With replaceOnRescan the old object is deleted and every rescanned object is moved in, which
    // leaves the rescanned list empty.
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(rescanned.empty());
    // The new list is sorted by CompareDeviceOrder: the non-members "/dev/sg10" and then
    // "/dev/sg2" as text, and the RAID member "/dev/sg1" last even though its path sorts first.
    EXPECT_EQ(Paths(adapter.GetPrimaryDevices()),
              (std::vector<std::string>{"/dev/sg10", "/dev/sg2", "/dev/sg1"}));
}

TEST(AdapterMerge, WithoutReplaceKnownDrivesKeepTheirObjects)
{
    TestSupport::FakeSystem host;
    int knownGone = 0, rescannedGone = 0;
    TestAdapter adapter;
    auto& primary = adapter.GetPrimaryDevices();
    // Both known drives share knownGone, so its final value counts the known objects the merge
    // deleted.
    primary.push_back(std::make_unique<ScriptedDrive>("M", "A", "/dev/sg5", true, &knownGone));
    primary.push_back(std::make_unique<ScriptedDrive>("M", "B", "/dev/sg6", true, &knownGone));
    primary.push_back(std::make_unique<PlainDevice>());  // not a drive: never matches
    Device* keptObject = primary[0].get();

    OwnedDevices rescanned;
    // A again, now at another node; a twin of it; a new drive that answers; one that does not.
    rescanned.push_back(std::make_unique<ScriptedDrive>("M", "A", "/dev/sg1", true, &rescannedGone));
    rescanned.push_back(std::make_unique<ScriptedDrive>("M", "A", "/dev/sg9", true, &rescannedGone));
    rescanned.push_back(std::make_unique<ScriptedDrive>("M", "C", "/dev/sg3", true, &rescannedGone));
    // Only D has false as the fourth argument; it is the drive that does not answer, and the merge
    // drops it instead of adding it.
    rescanned.push_back(std::make_unique<ScriptedDrive>("M", "D", "/dev/sg2", false, &rescannedGone));
    rescanned.push_back(std::make_unique<ScriptedDrive>("M", "C", "/dev/sg4", true, &rescannedGone));

    ScanOptions options;
    options.replaceOnRescan = false;
    adapter.MergeRescannedDevices(rescanned, primary, options);

    // Only A and the first C remain: B and the PlainDevice had no rescanned match and were dropped
    // from the list.
    ASSERT_EQ(primary.size(), 2u);
    EXPECT_EQ(primary[0].get(), keptObject) << "other holders' pointers stay valid";
    // The twins at "/dev/sg1" and "/dev/sg9" both match A; in device order "/dev/sg9" comes last,
    // so A ends up with its state.
    EXPECT_EQ(primary[0]->GetStringProperty(P::DevicePath), "/dev/sg9")
        << "took the state of its rescanned twins (the last one in device order wins)";
    EXPECT_EQ(primary[1]->GetStringProperty(P::SerialNumber), "C");
    EXPECT_EQ(primary[1]->GetStringProperty(P::DevicePath), "/dev/sg3")
        << "two rescanned drives with one identity leave only the first";
    EXPECT_EQ(knownGone, 1) << "B did not come back";
    // Matched twins are deleted instead of being moved in, and only the first C object joins the
    // list; the other four rescanned objects are destroyed.
    EXPECT_EQ(rescannedGone, 4) << "both twins of A, the silent D and the second C";
    EXPECT_TRUE(rescanned.empty());
}

TEST(AdapterMerge, SameDriveNeedsTwoDrivesWithExactlyEqualModelAndSerial)
{
    TestSupport::FakeSystem host;
    ScriptedDrive a("Model", "S1", "/dev/sg0"), b("Model", "S1", "/dev/sg1"),
        c("model", "S1", "/dev/sg2"), d("Model", "s1", "/dev/sg3");
    ScriptedDrive emptyOne("", "", "/dev/sg4"), emptyTwo("", "", "/dev/sg5");
    PlainDevice plain, otherPlain;
    // Identity needs exact, case-sensitive equality of both model and serial; a change of letter
    // case in either one breaks the match.
    EXPECT_TRUE(Adapter::IsSameDrive(&a, &b));
    EXPECT_FALSE(Adapter::IsSameDrive(&a, &c));
    EXPECT_FALSE(Adapter::IsSameDrive(&a, &d));
    // Two drives whose model and serial are both empty count as the same drive.
    EXPECT_TRUE(Adapter::IsSameDrive(&emptyOne, &emptyTwo));
    // Non-drive devices never match, not even each other, and a null partner gives false.
    EXPECT_FALSE(Adapter::IsSameDrive(&plain, &otherPlain));
    EXPECT_FALSE(Adapter::IsSameDrive(&a, nullptr));
}

TEST(AdapterCollect, MembersFollowTheirVolumeOrTheSecondaryListFollowsAll)
{
    TestSupport::FakeSystem host;
    TestAdapter adapter;
    auto volume = MakeDrive("/dev/sda");
    auto memberOne = MakeDrive("/dev/sg7", true);
    auto memberTwo = MakeDrive("/dev/sg8", true);
    // The volume's member list holds non-owning pointers; the member objects are owned by the
    // secondary list filled below.
    volume->GetMemberDevices() = {memberOne.get(), memberTwo.get()};
    adapter.GetPrimaryDevices().push_back(std::move(volume));
    adapter.GetPrimaryDevices().push_back(MakeDrive("/dev/sg1"));
    adapter.GetSecondaryDevices().push_back(std::move(memberOne));
    adapter.GetSecondaryDevices().push_back(std::move(memberTwo));

    std::vector<Device*> devices;
    adapter.CollectDevices(devices);
    // By default each primary device is followed by its member devices, and secondary devices are
    // not listed again on their own.
    EXPECT_EQ(Paths(devices),
              (std::vector<std::string>{"/dev/sda", "/dev/sg7", "/dev/sg8", "/dev/sg1"}));
    devices.clear();
    // With true as the second argument, all primary devices come first and then the secondary list
    // in its stored order, whatever the membership.
    adapter.CollectDevices(devices, true);
    EXPECT_EQ(Paths(devices),
              (std::vector<std::string>{"/dev/sda", "/dev/sg1", "/dev/sg7", "/dev/sg8"}));
}

TEST(AdapterRemove, DeletesOnlyAPrimaryDevice)
{
    TestSupport::FakeSystem host;
    int destroyed = 0;
    TestAdapter adapter;
    adapter.GetPrimaryDevices().push_back(
        std::make_unique<ScriptedDrive>("M", "1", "/dev/sg0", true, &destroyed));
    adapter.GetSecondaryDevices().push_back(
        std::make_unique<ScriptedDrive>("M", "2", "/dev/sg1", true, &destroyed));
    ScriptedDrive stranger("M", "3", "/dev/sg2");

    // A device the adapter does not hold is ignored, and a device held only in the secondary list
    // is not deleted.
    adapter.RemoveDevice(&stranger);
    adapter.RemoveDevice(adapter.GetSecondaryDevices()[0].get());
    EXPECT_EQ(destroyed, 0);
    adapter.RemoveDevice(adapter.GetPrimaryDevices()[0].get());
    EXPECT_EQ(destroyed, 1);
    // Removing a primary device deletes the object and also erases its slot in the list.
    EXPECT_TRUE(adapter.GetPrimaryDevices().empty());
}

TEST(AdapterForms, TableAndPropertyTree)
{
    TestSupport::FakeSystem host;
    TestAdapter empty("generic");
    // With headers the table has two quoted header rows, a group row and a column row; an adapter
    // with no devices then gets one row holding only its type.
    EXPECT_EQ(empty.ToTable()->ToCsv(",", true), "'','Drive','',''\n'Type','Model','Serial','Firmware'\ngeneric,,,");

    TestAdapter onlyDevices("generic");
    onlyDevices.GetPrimaryDevices().push_back(std::make_unique<PlainDevice>());
    // A device list that holds no drives yields no rows at all, not even the type row.
    EXPECT_EQ(onlyDevices.ToTable()->ToCsv(",", false), "");

    TestAdapter adapter("nvme");
    auto first = std::make_unique<ScriptedDrive>("Model A", "S1", "/dev/nvme0n1");
    first->SetProperty(P::Firmware, std::string("F1"));
    adapter.GetPrimaryDevices().push_back(std::move(first));
    adapter.GetPrimaryDevices().push_back(std::make_unique<ScriptedDrive>("Model B", "S2", "/dev/nvme0n2"));
    // Each drive gets one row, only the first row carries the adapter type, and a missing firmware
    // leaves its column empty.
    EXPECT_EQ(adapter.ToTable()->ToCsv(",", false), "nvme,Model A,S1,F1\n,Model B,S2,");

    boost::property_tree::ptree root;
    adapter.ToPtree(root);
    adapter.ToPtree(root);
    // ToPtree always appends a new "adapter" child instead of replacing one, so two calls leave
    // two children.
    EXPECT_EQ(root.count("adapter"), 2u) << "a new child each time";
    const auto& node = root.get_child("adapter");
    EXPECT_EQ(node.get<std::string>("type"), "nvme");
    // TestAdapter builds the identifier "TEST-nvme" for type "nvme".
    EXPECT_EQ(node.get<std::string>("identifier"), "TEST-nvme");
    const auto& drives = node.get_child("drives");
    ASSERT_EQ(drives.count("drive"), 2u);
    // Drives appear under "drives" in list order, so the first child is the drive with serial
    // "S1".
    EXPECT_EQ(drives.begin()->second.get<std::string>("serial"), "S1");
}

}  // namespace
