#include "feature/Feature.h"
#include "feature/Function.h"
#include "feature/Parser.h"

#include "devicemanagement/Adapter_NVMe_Linux.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "support/FakeSystem.h"
#include "support/SimulatedSataDrive.h"
#include "support/SimulatedScsiDisk.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace P = DeviceManagement::Properties;
using DeviceManagement::Drive;

class ReadyFeature : public Function {
public:
    using Function::Function;
    bool Execute() override { return true; }
    void Initialize() override { SetStatus(1); }
};

class EmptyParser : public Parser {
public:
    using Parser::Parser;
    void WriteData(boost::property_tree::ptree& tree) override { tree.put("data", ""); }
};

// A SATA drive and a SAS disk on the simulated host, connected as a scan connects them.
class FeatureBase : public ::testing::Test {
protected:
    FeatureBase()
    {
        host_.AddNode("/dev/sg0", &sata_);
        host_.AddNode("/dev/sg1", &sas_);
        ata_.SetProperty(P::DevicePath, std::string("/dev/sg0"));
        scsi_.SetProperty(P::DevicePath, std::string("/dev/sg1"));
    }
    void SetUp() override
    {
        ASSERT_TRUE(ata_.Connect());
        ASSERT_TRUE(scsi_.Connect());
        ASSERT_EQ(scsi_.GetCommandPathType(), "SCSI");
    }

    TestSupport::FakeSystem host_;
    TestSupport::SimulatedSataDrive sata_;
    TestSupport::SimulatedScsiDisk sas_;
    Drive ata_;
    Drive scsi_;
};

TEST_F(FeatureBase, ADriveTargetBringsItsAdapterAndCommandSets)
{
    DeviceManagement::Adapter_NVMe_Linux adapter(0, "/dev/nvme9");
    ata_.SetAdapter(&adapter);
    ReadyFeature feature(&ata_, nullptr);
    EXPECT_EQ(feature.GetDevice(), &ata_);
    EXPECT_EQ(feature.GetDrive(), &ata_);
    EXPECT_EQ(feature.GetAdapter(), &adapter);
    EXPECT_EQ(feature.GetDeviceKind(), 1);
    EXPECT_EQ(feature.GetAtaCommandSet(), ata_.GetCommandSet(0));
    EXPECT_NE(feature.GetAtaCommandSet(), nullptr);
    EXPECT_EQ(feature.GetScsiCommandSet(), nullptr);
    EXPECT_EQ(feature.GetNvmeCommandSet(), nullptr);
    EXPECT_EQ(feature.GetCommandSet(3), nullptr);
    EXPECT_EQ(feature.GetCommandSet(4), nullptr);
    EXPECT_EQ(feature.GetCommandSet(-1), nullptr);
    EXPECT_EQ(feature.GetOSName(), "Linux");
    EXPECT_EQ(feature.GetStatus(), 5);
    EXPECT_EQ(feature.GetState(), Feature::StateNotRun);
    EXPECT_EQ(feature.GetProgress(), 0u);
    EXPECT_EQ(feature.GetName(), "Feature");
    EXPECT_FALSE(feature.IsCancelRequested());
    feature.RequestCancel();
    EXPECT_TRUE(feature.IsCancelRequested());
}

TEST_F(FeatureBase, AnAdapterTargetHasNoDriveAndNoTargetHasNothing)
{
    DeviceManagement::Adapter_NVMe_Linux adapter(0, "/dev/nvme9");
    ReadyFeature onAdapter(&adapter, nullptr);
    EXPECT_EQ(onAdapter.GetDeviceKind(), 0);
    EXPECT_EQ(onAdapter.GetDrive(), nullptr);
    EXPECT_EQ(onAdapter.GetAdapter(), &adapter);

    ReadyFeature alone(nullptr, nullptr);
    EXPECT_EQ(alone.GetDeviceKind(), 2);
    EXPECT_EQ(alone.GetDevice(), nullptr);
    EXPECT_EQ(alone.GetDrive(), nullptr);
    EXPECT_EQ(alone.GetAdapter(), nullptr);
    for (int32_t kind = 0; kind < 5; ++kind) EXPECT_EQ(alone.GetCommandSet(kind), nullptr);
    EXPECT_FALSE(alone.StandbyImmediate());
}

struct Heard {
    std::vector<std::string> calls;
};

void HeardProgress(void* context, uint32_t value)
{
    static_cast<Heard*>(context)->calls.push_back("progress " + std::to_string(value));
}
void HeardState(void* context, uint32_t value)
{
    static_cast<Heard*>(context)->calls.push_back("state " + std::to_string(value));
}
void HeardStatus(void* context, uint32_t value)
{
    static_cast<Heard*>(context)->calls.push_back("status " + std::to_string(value));
}

TEST(FeatureCallbacksOfSetters, OnlyAChangedValueIsReported)
{
    Heard heard;
    const FeatureCallbacks callbacks{&heard, HeardProgress, HeardState, HeardStatus};
    ReadyFeature feature(nullptr, &callbacks);
    EXPECT_TRUE(heard.calls.empty()) << "construction reports nothing";

    feature.SetStatus(5);  // the initial value
    feature.SetStatus(1);
    feature.SetStatus(1);
    feature.SetState(Feature::StateNotRun);
    feature.SetState(Feature::StatePassed);
    feature.SetProgress(0);
    feature.SetProgress(40);
    feature.SetProgress(40);
    feature.SetStatus(-22);  // a driver failure keeps its bits
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"status 1", "state 0", "progress 40",
                                                     "status 4294967274"}));
    EXPECT_EQ(feature.GetStatus(), -22);

    // Missing functions are skipped; the values are stored all the same.
    const FeatureCallbacks partial{&heard, nullptr, nullptr, nullptr};
    ReadyFeature quiet(nullptr, &partial);
    quiet.SetStatus(3);
    quiet.SetState(1);
    quiet.SetProgress(9);
    EXPECT_EQ(quiet.GetStatus(), 3);
    EXPECT_EQ(quiet.GetState(), 1u);
    EXPECT_EQ(quiet.GetProgress(), 9u);
    EXPECT_EQ(heard.calls.size(), 4u);
}

TEST_F(FeatureBase, StandbyImmediateGoesOnlyToAnAtaDrive)
{
    ReadyFeature onAta(&ata_, nullptr);
    EXPECT_TRUE(onAta.StandbyImmediate());
    EXPECT_EQ(sata_.standbyCommands, 1);
    EXPECT_EQ(sata_.ataCommands.back().command, 0xE0);
    EXPECT_EQ(sata_.ataCommands.back().expectedBytes, 0u);

    // A sector size that cannot be true changes nothing for a command without data.
    ata_.SetProperty(P::SectorSize, int32_t{-1});
    ReadyFeature oddSize(&ata_, nullptr);
    EXPECT_TRUE(oddSize.StandbyImmediate());
    EXPECT_EQ(sata_.standbyCommands, 2);

    TestSupport::Fault refuse;
    refuse.matches = TestSupport::OnAtaCommand(0xE0);
    refuse.ataError = 0x04;
    sata_.AddFault(refuse);
    EXPECT_FALSE(onAta.StandbyImmediate());

    const std::size_t sent = sas_.commands.size();
    ReadyFeature onScsi(&scsi_, nullptr);
    EXPECT_FALSE(onScsi.StandbyImmediate());
    EXPECT_EQ(sas_.commands.size(), sent);

    Drive unconnected;
    ReadyFeature onNothing(&unconnected, nullptr);
    EXPECT_FALSE(onNothing.StandbyImmediate());
}

TEST(ParserBase, DoesNothingItselfAndOwnsItsTable)
{
    EmptyParser parser;
    parser.SetStatus(7);
    EXPECT_FALSE(parser.Execute());
    EXPECT_EQ(parser.GetStatus(), 7);
    EXPECT_EQ(parser.GetState(), Feature::StateNotRun);
    parser.Parser::Initialize();
    EXPECT_EQ(parser.GetStatus(), 1);
    EXPECT_EQ(parser.GetState(), Feature::StateNotRun);

    EmptyParser parsed("'Name'~'Value'\nalpha~1\nbeta~2", "~");
    EXPECT_EQ(parsed.GetDevice(), nullptr);
    EXPECT_EQ(parsed.GetRows().size(), 2u);
    EXPECT_EQ(parsed.ToCsv(), "'Name','Value'\nalpha,1\nbeta,2");
    EXPECT_EQ(parsed.ToCsv(";", false), "alpha;1\nbeta;2");
    parsed.ParseText("gamma~3", "~");
    EXPECT_EQ(parsed.GetTable().GetRows().size(), 3u);
}

}  // namespace
