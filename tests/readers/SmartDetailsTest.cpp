// The SMART data in its structured forms: the reader's property tree and the output
// elements of the "SMART Details" feature, from a read of the simulated SATA drive
// through the real command path.

#include "readers/SmartDetails.h"

#include "catalogue/ProductNames.h"
#include "common/XmlText.h"
#include "readers/CatalogueDrives.h"
#include "readers/SataDriveFixture.h"
#include "readers/SmartParser.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using TestSupport::Fault;
using TestSupport::OnAtaCommand;
namespace P = DeviceManagement::Properties;

namespace {

// An expected XML text kept beside the tests, indented for reading: the header line,
// then the elements with the indentation and line breaks taken out, as the writer puts
// them. The three files are written by golden/derive_goldens.py from this fixture's
// attributes, by the SMART details form's element names, attributes and row texts, not from the
// program; a build test fails when a file and its derivation differ.
std::string GoldenXml(const std::string& name)
{
    const std::string path = std::string(CORVANE_SOURCE_DIR) + "/tests/readers/golden/" + name;
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    std::getline(in, line);
    std::string text = line + "\n";
    while (std::getline(in, line)) {
        text += line.substr(line.find_first_not_of(' '));
    }
    return text;
}

class SmartDetails : public ReaderTest::SataDriveFixture {
protected:
    // A drive whose temperature attribute has the three-field breakdown, and three
    // attributes: one that fails, one with a raw value past 32 bits, the temperature.
    void SetUp() override
    {
        ReaderTest::SataDriveFixture::SetUp();
        const ReaderTest::CatalogueDrive family = ReaderTest::CatalogueModel(ProductFamilyS, nullptr);
        ASSERT_FALSE(family.model.empty());
        sata.SetModel(family.model);
        sata.smartAttributes = {
            // id, flags, normalized, worst, raw, threshold
            {0x05, 0x0033, 10, 9, 3, 10},
            {0x09, 0x0032, 100, 100, uint64_t{1} << 40, 0},
            {0xBE, 0xFFFF, 67, 55, 0x0314'0246'0121, 0},  // bytes 21 01 46 02 14 03
        };
        Attach();
    }
};

}  // namespace

TEST_F(SmartDetails, PropertyTreeOfARead)
{
    SmartParser reader(&drive);
    ASSERT_TRUE(reader.Execute());
    boost::property_tree::ptree tree;
    reader.WriteData(tree);

    ASSERT_EQ(tree.size(), 1u);
    const auto& data = tree.get_child("data");
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data.begin()->first, "drive");
    boost::property_tree::ptree driveNode;
    drive.ToPtree(driveNode);
    EXPECT_EQ(data.begin()->second, driveNode.get_child("drive")) << "the drive's own description";

    boost::property_tree::ptree attributes;
    attributes.add_child("smart_attributes", data.get_child("smart_attributes"));
    EXPECT_EQ(PtreeToXml(attributes), GoldenXml("smart_attributes_tree.xml"));
}

TEST_F(SmartDetails, PropertyTreeIsEmptyUnlessTheReadSucceeded)
{
    SmartParser notRun(&drive);
    boost::property_tree::ptree tree;
    notRun.WriteData(tree);
    EXPECT_EQ(PtreeToXml(tree), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<data/>");

    Fault fault;
    fault.matches = OnAtaCommand(0xB0, 0xD0);
    fault.ataError = 0x04;
    sata.AddFault(fault);
    SmartParser failed(&drive);
    EXPECT_FALSE(failed.Execute());
    ASSERT_EQ(failed.GetStatus(), 23);
    boost::property_tree::ptree afterFailure;
    failed.WriteData(afterFailure);
    EXPECT_TRUE(afterFailure.get_child("data").empty());
}

TEST_F(SmartDetails, ObjectListOfARead)
{
    SmartParser reader(&drive);
    ASSERT_TRUE(reader.Execute());
    OutputMessage message;
    message.SetAttribute("cimClass", "SMARTAttribute");
    message.Lists.push_back(BuildSmartDetailsList(&reader));
    EXPECT_EQ(message.ToXmlString(), GoldenXml("smart_details_list.xml"));

    // The records stay the reader's.
    std::list<SmartAttributeRecord*> records;
    reader.GetAttributeRecords(records);
    EXPECT_EQ(records.size(), 3u);
}

TEST(SmartDetailsDescription, SubjectWithTheListShape)
{
    OutputMessage message;
    std::vector<std::string> classes{"QuorvSSD"};
    DescribeSmartDetails(message, classes);
    EXPECT_EQ(classes, (std::vector<std::string>{"QuorvSSD", "SMARTAttribute"}));
    EXPECT_EQ(message.ToXmlString(), GoldenXml("smart_details_description.xml"));
}

// ------------------------------------------------------------------ RunSmartDetails

namespace {

int deletedDrives = 0;

// A drive that counts its deletion, so the test sees the run delete what the host gave.
class CountedDrive : public DeviceManagement::Drive {
public:
    ~CountedDrive() override { ++deletedDrives; }
};

struct Notifications {
    std::vector<uint32_t> progress, state, status;
};

}  // namespace

TEST(RunSmartDetails, ListsEveryDriveReadAndReportsTheLastFailure)
{
    TestSupport::FakeSystem host;
    TestSupport::SimulatedSataDrive good, refusing, alsoGood;
    host.AddNode("/dev/sg0", &good);
    host.AddNode("/dev/sg1", &refusing);
    host.AddNode("/dev/sg2", &alsoGood);
    good.smartAttributes = {{0x09, 0x0032, 100, 100, 7, 0}};
    alsoGood.smartAttributes = {{0x0C, 0x0032, 100, 100, 8, 0}, {0x09, 0x0032, 100, 100, 9, 0}};
    Fault fault;
    fault.matches = OnAtaCommand(0xB0, 0xD1);
    fault.ataError = 0x04;
    refusing.AddFault(fault);

    Notifications seen;
    FeatureCallbacks callbacks{
        &seen,
        [](void* c, uint32_t v) { static_cast<Notifications*>(c)->progress.push_back(v); },
        [](void* c, uint32_t v) { static_cast<Notifications*>(c)->state.push_back(v); },
        [](void* c, uint32_t v) { static_cast<Notifications*>(c)->status.push_back(v); },
    };
    bool emptyCallbacks = false;
    std::vector<int32_t> values;
    SmartDetailsRequest request;
    request.startWithCallbacks = [&](const FeatureCallbacks& given) {
        emptyCallbacks = given.context == nullptr && given.progressFunction == nullptr &&
                         given.stateFunction == nullptr && given.statusFunction == nullptr;
    };
    request.startWithValue = [&](int32_t value) { values.push_back(value); };
    request.provideDrives = [](std::vector<DeviceManagement::Device*>& drives) {
        for (const char* path : {"/dev/sg0", "/dev/sg1", "/dev/sg2"}) {
            auto* drive = new CountedDrive;
            drive->SetProperty(P::DevicePath, std::string(path));
            drive->Connect();
            drive->Identify();
            drives.push_back(drive);
        }
    };
    request.callbacks = &callbacks;

    deletedDrives = 0;
    const std::unique_ptr<OutputMessage> message = RunSmartDetails(request);
    EXPECT_TRUE(emptyCallbacks);
    EXPECT_EQ(values, std::vector<int32_t>{1});
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetAttribute("cimClass"), "SMARTAttribute");
    ASSERT_EQ(message->Lists.size(), 2u) << "the drive whose thresholds failed has no list";
    ASSERT_EQ(message->Lists[0]->Objects.size(), 1u);
    ASSERT_EQ(message->Lists[1]->Objects.size(), 2u);
    EXPECT_EQ(message->Lists[1]->Objects[1]->GetAttribute("row"), "1");
    EXPECT_EQ(message->Lists[1]->Objects[1]->Properties[4]->value, "9");
    EXPECT_EQ(seen.progress, std::vector<uint32_t>{100});
    EXPECT_EQ(seen.state, std::vector<uint32_t>{0});
    EXPECT_EQ(seen.status, std::vector<uint32_t>{22});
    EXPECT_EQ(deletedDrives, 3);

    // Every drive read, or none given: the status stays 5.
    seen = Notifications{};
    request.provideDrives = [](std::vector<DeviceManagement::Device*>& drives) {
        auto* drive = new CountedDrive;
        drive->SetProperty(P::DevicePath, std::string("/dev/sg0"));
        drive->Connect();
        drives.push_back(drive);
    };
    EXPECT_EQ(RunSmartDetails(request)->Lists.size(), 1u);
    request.provideDrives = [](std::vector<DeviceManagement::Device*>&) {};
    EXPECT_TRUE(RunSmartDetails(request)->Lists.empty());
    EXPECT_EQ(seen.status, (std::vector<uint32_t>{5, 5}));
}

TEST_F(SmartDetails, CheckedReadsSetTheReadersStatus)
{
    SmartParser reader(&drive);
    std::vector<uint8_t> buffer(512);
    EXPECT_TRUE(reader.ReadSmartDataChecked(buffer));
    EXPECT_EQ(reader.GetStatus(), 0);
    EXPECT_TRUE(reader.ReadSmartThresholdsChecked(buffer));

    Fault fault;
    fault.matches = OnAtaCommand(0xB0);
    fault.ataError = 0x04;
    fault.count = 2;
    sata.AddFault(fault);
    EXPECT_FALSE(reader.ReadSmartDataChecked(buffer));
    EXPECT_EQ(reader.GetStatus(), 23);
    EXPECT_EQ(reader.GetState(), Feature::StateFailed);
    EXPECT_FALSE(reader.ReadSmartThresholdsChecked(buffer));
    EXPECT_EQ(reader.GetStatus(), 22);

    DeviceManagement::Drive unconnected;
    SmartParser unreachable(&unconnected);
    EXPECT_FALSE(unreachable.ReadSmartDataChecked(buffer));
    EXPECT_EQ(unreachable.GetStatus(), 4);
}
