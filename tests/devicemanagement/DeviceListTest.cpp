/*
 * Checks the list that a device scan fills. FilterByProduct copies in the scanned devices, keeping
 * or dropping them by the product filter, and the lookups, table printers, property tree and
 * request listing then read that list. Each test builds drives through the fixture, so the list
 * holds raw pointers that the fixture owns. The later tests cover the request path: ToOutputList
 * and SelectRequested translate between the list and output messages, and RunDriveListing calls
 * the host through a RequestContext in a fixed order before answering with the drives the host
 * delivered.
 */
#include "devicemanagement/DeviceList.h"

#include "common/OutputElement.h"
#include "devicemanagement/Adapter_Generic_Linux.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/DriveListing.h"
#include "devicemanagement/Partition.h"
#include "devicemanagement/PropertyDescriptors.h"

#include "support/FakeSystem.h"
#include "support/TempDirectory.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace DeviceManagement {
namespace {

namespace P = Properties;

// Owns every drive a test adds and keeps a raw-pointer view in insertion order, which is what
// FilterByProduct takes and what AddAll is compared against.
class DeviceListTest : public ::testing::Test {
protected:
    // Sets path, serial, model and firmware on a new drive; a negative index leaves Index unset,
    // so the drive keeps its default. The drive lives in owned until the fixture ends, and the
    // returned pointer is the same one stored in devices.
    Drive* AddDrive(const std::string& path, const std::string& serial, int32_t index,
                    const std::string& model = "MODEL", const std::string& firmware = "FW")
    {
        auto drive = std::make_unique<Drive>(options);
        drive->SetProperty(P::DevicePath, path);
        drive->SetProperty(P::SerialNumber, serial);
        drive->SetProperty(P::ModelNumber, model);
        drive->SetProperty(P::Firmware, firmware);
        if (index >= 0) drive->SetProperty(P::Index, index);
        owned.push_back(std::move(drive));
        devices.push_back(owned.back().get());
        return static_cast<Drive*>(owned.back().get());
    }

    // Declared first, so it is constructed before any device a test builds.
    TestSupport::FakeSystem host;
    // Every drive gets these options at construction, and some tests change them between lists, so
    // each DeviceList sees the options as they are when it is constructed.
    ScanOptions options;
    std::vector<std::unique_ptr<Device>> owned;
    std::vector<Device*> devices;
};

TEST_F(DeviceListTest, LookupsTakeTheFirstMatchWithTheirOwnCaseRules)
{
    Drive* first = AddDrive("/dev/sg0", "ABC123", 0);
    Drive* second = AddDrive("/dev/sg1", "abc123", 1);
    Drive* third = AddDrive("/dev/sda", "XYZ", 2);
    third->AddPartition(std::make_unique<Partition>("/dev/sda1"));
    Adapter_Generic_Linux unnumbered;  // a device that is not a drive keeps Index -1
    devices.push_back(&unnumbered);

    // The default options carry no product filter, so all four devices are kept, the adapter too.
    DeviceList list(options);
    list.FilterByProduct(devices);
    ASSERT_EQ(list.Count(), 4u);

    // Index 1 is the second drive: lookups compare the Index property, not the position in the
    // list.
    EXPECT_EQ(list.FindByIndex(1), second);
    EXPECT_EQ(list.FindByIndex(7), nullptr);
    // FindByIndex accepts any device kind, while FindDriveByIndex with the same -1 finds nothing
    // because the adapter is not a drive.
    EXPECT_EQ(list.FindByIndex(-1), &unnumbered);
    EXPECT_EQ(list.FindDriveByIndex(-1), nullptr);
    EXPECT_TRUE(list.HasDrive(2));
    // Serial lookup ignores case, so both ABC123 and abc123 match and the first in list order
    // wins.
    EXPECT_EQ(list.FindBySerial("abc123"), first);
    EXPECT_EQ(list.FindBySerial("xyz"), third);
    // Path lookup ignores case too, but it needs the whole path: the prefix /dev/sg matches
    // nothing.
    EXPECT_EQ(list.FindByPath("/DEV/SG1"), second);
    EXPECT_EQ(list.FindByPath("/dev/sg"), nullptr);
    // Partition names are compared with case, unlike serials and paths.
    EXPECT_EQ(list.FindByPartition("/dev/sda1"), third);
    EXPECT_EQ(list.FindByPartition("/dev/SDA1"), nullptr);
    EXPECT_EQ(list.FindByCsmi(0, 0), nullptr);

    std::vector<Device*> all;
    // AddAll appends the list's devices in list order, which here is the same order as devices.
    list.AddAll(all);
    EXPECT_EQ(all, devices);
}

TEST_F(DeviceListTest, IdentifiersAreTurnedIntoPnpStrings)
{
    Drive* drive = AddDrive("/dev/sg0", "S", 0);
    // A PNP string with backslash separators; FindById accepts it either as a device interface
    // path or as the PNP string itself.
    drive->SetProperty(P::PNPString, std::string("SCSI\\DISK&VEN_X&PROD_Y\\4&1A2B&0&000000"));
    Drive* shortOne = AddDrive("/dev/sg1", "T", 1);
    shortOne->SetProperty(P::PNPString, std::string("ABCD"));
    DeviceList list(options);
    list.FilterByProduct(devices);

    // The interface form starts with \\?\, uses # where the PNP string has \, is lower case and
    // ends with a #{...} suffix; once turned back, it matches the drive.
    EXPECT_EQ(list.FindById("\\\\?\\scsi#disk&ven_x&prod_y#4&1a2b&0&000000#{0001}"), drive);
    EXPECT_EQ(list.FindById("scsi\\disk&ven_x&prod_y\\4&1a2b&0&000000"), drive);
    EXPECT_EQ(list.FindById("ABCD"), nullptr);
    EXPECT_EQ(list.FindById("\\\\?\\"), nullptr);
}

TEST_F(DeviceListTest, TheProductFilterKeepsMatchingDrivesOnly)
{
    // Product xABCy contains abc when case is ignored, so only this drive survives the filter
    // below.
    AddDrive("/dev/sg0", "A", 0)->SetProperty(P::Product, std::string("xABCy"));
    AddDrive("/dev/sg1", "B", 1);
    Drive* third = AddDrive("/dev/sg2", "C", 2);
    third->SetProperty(P::Product, std::string("other"));
    Adapter_Generic_Linux adapter;
    devices.push_back(&adapter);

    // A non-empty filter keeps only drives whose Product contains one of the texts: drive B has no
    // Product, C's does not match, and the adapter is dropped.
    options.productFilter = {"abc"};
    DeviceList filtered(options);
    filtered.FilterByProduct(devices);
    ASSERT_EQ(filtered.Count(), 1u);
    EXPECT_EQ(filtered.GetDevices()[0]->GetStringProperty(P::SerialNumber), "A");
    // Numbers stay as the scan gave them: gaps are possible.
    EXPECT_EQ(filtered.FindByIndex(0), filtered.GetDevices()[0]);

    // An empty text in the filter lets every drive through, the one without a Product too, but the
    // adapter still falls out: three of the four.
    options.productFilter = {"nothing", ""};
    DeviceList emptyText(options);
    emptyText.FilterByProduct(devices);
    EXPECT_EQ(emptyText.Count(), 3u);

    // With no filter at all nothing is dropped, the adapter included.
    options.productFilter.clear();
    DeviceList all(options);
    all.FilterByProduct(devices);
    EXPECT_EQ(all.Count(), 4u);
}

// The "-drive_list" file: a quoted header line, one unquoted line per drive in list
// order, and the line break the file writer adds.
TEST_F(DeviceListTest, TheDriveListFileHasTheHeaderAndOneLinePerDrive)
{
    TestSupport::TempDirectory directory;
    ASSERT_TRUE(directory.Made());
    // The file's lines follow list order, which here is insertion order.
    AddDrive("/dev/sg0", "SER0", 0, "QUORV ONE", "F1");
    AddDrive("/dev/nvme0", "SER1", 1, "QUORV TWO", "F2");
    AddDrive("/dev/sg1", "SER2", 2, "A|B", "F3");
    DeviceList list(options);
    list.FilterByProduct(devices);

    const std::string path = directory / "drives.csv";
    ASSERT_TRUE(SaveDeviceListTableCsv(list, path));
    // A drive's text that holds a separator stays in its own column.
    EXPECT_EQ(TestSupport::TempDirectory::Contents(path),
              "'Index','Model','Serial','Firmware','Device Path'\n"
              "0,QUORV ONE,SER0,F1,/dev/sg0\n"
              "1,QUORV TWO,SER1,F2,/dev/nvme0\n"
              "2,A|B,SER2,F3,/dev/sg1\n");

    // A list without drives still writes the header line; PrintDeviceListTable gives the same
    // header followed by its line break.
    DeviceList empty(options);
    ASSERT_TRUE(SaveDeviceListTableCsv(empty, path));
    EXPECT_EQ(TestSupport::TempDirectory::Contents(path),
              "'Index','Model','Serial','Firmware','Device Path'\n");
    EXPECT_EQ(PrintDeviceListTable(empty), "'Index','Model','Serial','Firmware','Device Path'\n");
}

TEST_F(DeviceListTest, WithThePartitionScanEachDriveIsABlockAndTheHeaderOnlyNamesIndex)
{
    // partitionScan changes the layout: each drive becomes a block of a path row, a label row and
    // a value row with the index in the first column, two empty rows separate the blocks, and the
    // printed text ends without a line break.
    options.partitionScan = true;
    AddDrive("/dev/sg0", "SER0", 0, "M0", "F0");
    AddDrive("/dev/sg1", "SER1", 1, "M1", "F1");
    DeviceList list(options);
    list.FilterByProduct(devices);
    EXPECT_EQ(PrintDeviceListTable(list),
              "'Index','','',''\n"
              ",/dev/sg0,,\n"
              ",Model,Serial,Firmware\n"
              "0,M0,SER0,F0\n"
              ",,,\n"
              ",,,\n"
              ",/dev/sg1,,\n"
              ",Model,Serial,Firmware\n"
              "1,M1,SER1,F1");
}

TEST_F(DeviceListTest, ThePropertyTreeHoldsOneNodePerDrive)
{
    AddDrive("/dev/sg0", "SER0", 0);
    AddDrive("/dev/sg1", "SER1", 1);
    // The adapter is in the list but gets no node; only drives go under drives.
    Adapter_Generic_Linux adapter;
    devices.push_back(&adapter);
    DeviceList list(options);
    list.FilterByProduct(devices);

    boost::property_tree::ptree tree;
    list.ToPtree(tree);
    const auto& drives = tree.get_child("drives");
    ASSERT_EQ(drives.size(), 2u);
    // Each child is keyed drive and carries the drive's serial under serial.
    EXPECT_EQ(drives.front().first, "drive");
    EXPECT_EQ(drives.front().second.get<std::string>("serial"), "SER0");
}

// --- the request-style listing

TEST_F(DeviceListTest, TheOutputListHoldsDriveObjectsOfTheDriveClassOnly)
{
    AddDrive("/dev/sg0", "SER0", 0);
    AddDrive("/dev/sg1", "SER1", 1);
    DeviceList list(options);
    list.FilterByProduct(devices);

    // With the drive class name the result is named drives with direction o and holds one object
    // per drive in list order; each object's first property is the serial.
    auto drives = DeviceList::ToOutputList(&list, "QuorvSSD");
    EXPECT_EQ(drives->GetAttribute("name"), "drives");
    EXPECT_EQ(drives->GetAttribute("direction"), "o");
    EXPECT_EQ(drives->GetAttribute("cimClass"), "QuorvSSD");
    ASSERT_EQ(drives->Objects.size(), 2u);
    EXPECT_EQ(drives->Objects[1]->Properties[0]->value, "SER1");

    // Any other class name yields a list that carries that class but has no name and no objects.
    auto other = DeviceList::ToOutputList(&list, "Other");
    EXPECT_EQ(other->GetAttribute("name"), "");
    EXPECT_EQ(other->GetAttribute("cimClass"), "Other");
    EXPECT_TRUE(other->Objects.empty());

    // A null list still yields one sample object, whose properties have empty values.
    auto sample = DeviceList::ToOutputList(nullptr, "QuorvSSD");
    ASSERT_EQ(sample->Objects.size(), 1u);
    EXPECT_EQ(sample->Objects[0]->Properties[0]->value, "");
}

TEST_F(DeviceListTest, ARequestSelectsDrivesByItsKeyProperty)
{
    AddDrive("/dev/sg0", "SER0", 0);
    Drive* second = AddDrive("/dev/sg1", "SER1", 1);
    DeviceList list(options);
    list.FilterByProduct(devices);

    std::vector<Device*> selected;
    // With no request every device is selected, in list order.
    list.SelectRequested(selected, nullptr);
    EXPECT_EQ(selected, devices);

    OutputMessage request;
    auto object = std::make_unique<OutputObject>();
    object->SetAttribute("cimClass", "QuorvSSD");
    // This property has no key attribute, so its value SER0 selects nothing; only the property
    // marked key with True is matched against the serials.
    auto plain = std::make_unique<OutputProperty>();
    plain->value = "SER0";
    object->Properties.push_back(std::move(plain));
    auto key = std::make_unique<OutputProperty>();
    key->SetAttribute("key", "True");
    key->value = "SER1";
    object->Properties.push_back(std::move(key));
    request.Objects.push_back(std::move(object));
    selected.clear();
    list.SelectRequested(selected, &request);
    EXPECT_EQ(selected, (std::vector<Device*>{second}));

    // Naming the class with a key that matches nothing selects nothing.
    request.Objects[0]->Properties[1]->value = "NONE";
    selected.clear();
    list.SelectRequested(selected, &request);
    EXPECT_TRUE(selected.empty());
}

// Records each host callback as text in call order; toDeliver holds the drives the device provider
// hands out, and queryAnswer is what the query callback returns.
struct HostCalls {
    std::vector<std::string> calls;
    std::vector<std::unique_ptr<Drive>>* toDeliver = nullptr;
    bool queryAnswer = true;
};

TEST_F(DeviceListTest, TheListingRunCallsTheHostInOrderAndAnswersItsDrives)
{
    // The provider releases these drives into the listing, so after the first run the pointers
    // here are empty.
    std::vector<std::unique_ptr<Drive>> delivered;
    for (const char* serial : {"D0", "D1"}) {
        auto drive = std::make_unique<Drive>(options);
        drive->SetProperty(P::SerialNumber, std::string(serial));
        delivered.push_back(std::move(drive));
    }
    HostCalls host;
    host.toDeliver = &delivered;

    OutputMessage request;
    auto gui = std::make_unique<OutputProperty>();
    gui->SetAttribute("name", "gui");
    gui->value = "true";
    request.Properties.push_back(std::move(gui));

    uint32_t progress = 0;
    // The progress callback stores its value through the context pointer, so progress holds the
    // last value reported.
    FeatureCallbacks callbacks{&progress, [](void* context, uint32_t value) { *static_cast<uint32_t*>(context) = value; },
                               nullptr, nullptr};

    RequestContext context;
    context.request = &request;
    context.callbacks = &callbacks;
    // Both host contexts point at the same recorder, so the log holds every callback whichever
    // context it is given.
    context.hostContextA = &host;
    context.hostContextB = &host;
    context.start = [](void* c, const boost::posix_time::time_duration& elapsed) {
        static_cast<HostCalls*>(c)->calls.push_back("start " + std::to_string(elapsed.total_seconds()));
    };
    context.state = [](void* c, int32_t state) {
        static_cast<HostCalls*>(c)->calls.push_back("state " + std::to_string(state));
    };
    context.query = [](void* c) {
        static_cast<HostCalls*>(c)->calls.push_back("query");
        return static_cast<HostCalls*>(c)->queryAnswer;
    };
    context.followUp = [](void* c) { static_cast<HostCalls*>(c)->calls.push_back("follow-up"); };
    context.guiMode = [](void* c, bool on) {
        static_cast<HostCalls*>(c)->calls.push_back(on ? "gui on" : "gui off");
    };
    // release passes ownership of each drive into out, leaving the unique_ptrs in delivered empty.
    context.deviceProvider = [](void* c, std::vector<Device*>& out, const OutputMessage*) {
        static_cast<HostCalls*>(c)->calls.push_back("provide");
        for (auto& drive : *static_cast<HostCalls*>(c)->toDeliver) out.push_back(drive.release());
    };

    auto answer = RunDriveListing(context);
    // The host sees the start with zero elapsed seconds, state 1, the query, the follow-up that
    // only a true query answer brings, the gui setting and, last, the provider call.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"start 0", "state 1", "query", "follow-up",
                                                     "gui off", "provide"}));
    EXPECT_EQ(answer->GetAttribute("cimClass"), "QuorvSSD");
    ASSERT_EQ(answer->Lists.size(), 1u);
    ASSERT_EQ(answer->Lists[0]->Objects.size(), 2u);
    EXPECT_EQ(answer->Lists[0]->Objects[1]->Properties[0]->value, "D1");
    // Progress ends at 100 once the listing has answered.
    EXPECT_EQ(progress, 100u);

    // A host that delivers nothing gets a list without drive objects.
    delivered.clear();
    host.calls.clear();
    // With the query answered false, the follow-up call drops out of the sequence.
    host.queryAnswer = false;
    answer = RunDriveListing(context);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"start 0", "state 1", "query", "gui off", "provide"}));
    // The answer still has its one list, now without objects.
    EXPECT_TRUE(answer->Lists[0]->Objects.empty());
}

TEST(DriveListingDescription, DescribesTheDrivesSubject)
{
    OutputMessage message;
    std::vector<std::string> classes;
    // DescribeDriveListing appends one subject to the message and names the class it serves in
    // classes.
    DescribeDriveListing(message, classes);
    EXPECT_EQ(classes, (std::vector<std::string>{"QuorvSSD"}));
    ASSERT_EQ(message.Subjects.size(), 1u);
    const OutputSubject& subject = *message.Subjects[0];
    EXPECT_EQ(subject.GetAttribute("name"), "drives");
    EXPECT_EQ(subject.GetAttribute("description"), "list of drives on the system");
    ASSERT_EQ(subject.Objects.size(), 1u);
    EXPECT_EQ(subject.Objects[0]->GetAttribute("direction"), "i");
    std::vector<std::string> names;
    // Every property of the subject is a boolean option, and the names are checked in order.
    for (const auto& property : subject.Properties) {
        names.push_back(property->GetAttribute("name"));
        EXPECT_EQ(property->GetAttribute("type"), "boolean");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"partition", "nvme", "usb", "gui"}));
    ASSERT_EQ(subject.Lists.size(), 1u);
    EXPECT_EQ(subject.Lists[0]->Objects.size(), 1u);
}

}  // namespace
}  // namespace DeviceManagement
