// NVMe and SCSI identification through the real command sets and paths, against the
// simulated NVMe controller (with its namespace nodes) and the simulated SAS disk.

#include "devicemanagement/DeviceIdentification.h"

#include "common/FileStream.h"
#include "common/Logger.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "devicemanagement/transport/CommandPath_NVME.h"
#include "devicemanagement/transport/CommandSet_NVME.h"
#include "DeviceTestSupport.h"
#include "support/FakeSystem.h"
#include "support/SimulatedNvmeController.h"
#include "support/SimulatedScsiDisk.h"
#include "support/TempDirectory.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace DeviceManagement;
using DeviceModelTest::TestAdapter;
namespace P = DeviceManagement::Properties;

namespace {

// Returns the property's text, or the marker "<absent>" when the drive holds no record for the
// descriptor. This lets the tests tell a missing property from an empty one, such as the
// short-inquiry serial number.
std::string Value(const Device& device, const PropertyDescriptor& descriptor)
{
    const DeviceProperty* record = device.GetProperties().Find(descriptor);
    return record ? record->GetValue() : "<absent>";
}

// Reports the stored record's type. A missing record fails the current test and yields String, so
// the comparison that follows still runs.
PropertyType Type(const Device& device, const PropertyDescriptor& descriptor)
{
    const DeviceProperty* record = device.GetProperties().Find(descriptor);
    EXPECT_NE(record, nullptr) << descriptor.key;
    return record ? record->GetType() : PropertyType::String;
}

// A namespace drive as the NVMe adapter sets it up: its NVMe commands go through the
// controller's node.
class NvmeIdentification : public ::testing::Test {
protected:
    // The command path goes onto the adapter before the command set is built, because
    // CommandSet_NVME is given the dereferenced path and the drive's property list. The nodes and
    // files added to host are what the code under test opens and reads.
    void SetUp() override
    {
        host.AddNode("/dev/nvme1", &controller);
        adapter.SetCommandPath(std::make_unique<CommandPath_NVME>("/dev/nvme1"));
        drive.SetAdapter(&adapter);
        drive.SetCommandSet(
            std::make_unique<CommandSet_NVME>(drive.GetProperties(), *adapter.GetCommandPath()));
    }

    // Sets the node path and the Lun that the node's name would suggest. The tests then check
    // whether the kernel's namespace id overrides that Lun.
    void OnNode(const std::string& node, int32_t lunFromName)
    {
        drive.SetProperty(P::DevicePath, node);
        drive.SetProperty(P::Lun, lunFromName);
    }

    // The namespace ids of the Identify Namespace commands that reached the controller.
    std::vector<uint32_t> NamespacesIdentified() const
    {
        // Opcode 0x06 with a zero low byte in CDW10 picks the namespace identifications out of the
        // recorded commands. The controller identification carries another value there and is
        // skipped.
        std::vector<uint32_t> ids;
        for (const auto& command : controller.commands) {
            if (command.opcode == 0x06 && (command.cdw[10] & 0xFF) == 0) ids.push_back(command.nsid);
        }
        return ids;
    }

    TestSupport::FakeSystem host;
    TestSupport::SimulatedNvmeController controller;
    TestAdapter adapter{"nvme"};
    Drive drive;
};

TEST_F(NvmeIdentification, ControllerAndNamespaceDataBecomeProperties)
{
    controller.SetModel("QUORV NVME MODEL");
    controller.SetSerial("NVSERIAL0001");
    controller.SetFirmware("NVFW0001");
    TestSupport::PutPaddedText(controller.identifyController, 3076, 20, "LOCKED STATE");
    controller.identifyController[262] = 63;
    controller.identifyController[256] = 0x17;  // security send/receive and others
    // Namespace 1 holds 1000 blocks, so MaximumLBA is 999. PhysicalSize is 999 * 512 = 511488: the
    // last address times the 512-byte sector, not the block count times it.
    controller.AddNamespace(1, 1000);
    controller.namespaces[1][28] = 0x1F;
    controller.namespaces[1][25] = 1;
    // The kernel's sysfs nsid of 1 is what makes the drive address namespace 1 and set Lun 0.
    host.AddFile("/sys/class/block/nvme1n1/nsid", "1\n");
    OnNode("/dev/nvme1n1", 0);

    EXPECT_TRUE(drive.Identify().result);

    EXPECT_EQ(NamespacesIdentified(), std::vector<uint32_t>{1});
    EXPECT_EQ(Value(drive, P::ModelNumber), "QUORV NVME MODEL");
    EXPECT_EQ(Value(drive, P::SerialNumber), "NVSERIAL0001");
    EXPECT_EQ(Value(drive, P::Firmware), "NVFW0001");
    EXPECT_EQ(Value(drive, P::ErrorString), "LOCKED STATE");
    EXPECT_EQ(Value(drive, P::NumErrorLogPageEntries), "63");
    EXPECT_EQ(Type(drive, P::NumErrorLogPageEntries), PropertyType::UInt16);
    EXPECT_EQ(Value(drive, P::TCGSupported), "True");
    EXPECT_EQ(Value(drive, P::MaximumLBA), "999");
    EXPECT_EQ(Type(drive, P::MaximumLBA), PropertyType::UInt64);
    EXPECT_EQ(Value(drive, P::EndToEndDataProtCapabilities), "31");
    EXPECT_EQ(Type(drive, P::EndToEndDataProtCapabilities), PropertyType::SInt32);
    EXPECT_EQ(Value(drive, P::NumLBAFormats), "1");
    EXPECT_EQ(Value(drive, P::SectorSize), "512") << "the LBA format in use is not read";
    EXPECT_EQ(Value(drive, P::PhysicalSize), "511488");
    EXPECT_EQ(Value(drive, P::Quorv), "True") << "the catalogue ran on the identified model";
    EXPECT_EQ(Value(drive, P::Lun), "0");

    // Clearing only the lowest bit of the same byte (0x17 to 0x16) turns TCGSupported to False on
    // the next Identify, so that bit alone decides it.
    controller.identifyController[256] = 0x16;
    drive.Identify();
    EXPECT_EQ(Value(drive, P::TCGSupported), "False");
}

TEST_F(NvmeIdentification, TheKernelsNamespaceIdWinsOverTheNodeName)
{
    // /dev/nvme1n1 whose namespace the kernel reports as 2, and /dev/nvme1n3 answering 5
    // through the namespace-id ioctl.
    controller.AddNamespace(1, 1000);
    controller.AddNamespace(2, 2000);
    controller.AddNamespace(5, 5000);
    host.AddFile("/sys/class/block/nvme1n1/nsid", "2\n");
    host.AddNode("/dev/nvme1n3", &controller.NamespaceNode(5));

    struct Case {
        const char* node;
        int32_t lunFromName;
        uint32_t addressed;
        const char* maximumLba;
    };
    // Each case gives a node, the Lun its name suggests, the namespace actually addressed and that
    // namespace's size minus one. nvme1n1 names namespace 1, but sysfs says 2, whose 2000 blocks
    // give 1999. nvme1n3 suggests Lun 2, but its node answers 5, whose 5000 blocks give 4999 and
    // Lun 4.
    for (const Case& c : {Case{"/dev/nvme1n1", 0, 2, "1999"}, Case{"/dev/nvme1n3", 2, 5, "4999"}}) {
        // Commands are cleared per case so that NamespacesIdentified sees only this Identify's
        // commands.
        controller.commands.clear();
        OnNode(c.node, c.lunFromName);
        EXPECT_TRUE(drive.Identify().result);
        EXPECT_EQ(NamespacesIdentified(), std::vector<uint32_t>{c.addressed}) << c.node;
        EXPECT_EQ(Value(drive, P::MaximumLBA), c.maximumLba) << c.node;
        EXPECT_EQ(drive.GetIntProperty(P::Lun) + 1, static_cast<int32_t>(c.addressed))
            << "readers and commands address Lun + 1";
    }
}

TEST_F(NvmeIdentification, APlaceholderOnTheControllerAddressesANamespaceThatExists)
{
    // The controller of /dev/nvme1 carries only namespace 1; its number (1) would have made
    // it namespace 2.
    controller.AddNamespace(1, 1000);
    // The nsid is read from the controller's own sysfs directory for its first namespace, under
    // /sys/class/nvme rather than /sys/class/block, because the node is the controller. That gives
    // 1, so Lun becomes 0 instead of the 1 passed in.
    host.AddFile("/sys/class/nvme/nvme1/nvme1n1/nsid", "1\n");
    OnNode("/dev/nvme1", 1);

    EXPECT_TRUE(drive.Identify().result);
    EXPECT_EQ(NamespacesIdentified(), std::vector<uint32_t>{1});
    EXPECT_EQ(Value(drive, P::Lun), "0");
    EXPECT_EQ(Value(drive, P::MaximumLBA), "999");
}

TEST_F(NvmeIdentification, WhenTheKernelCannotTellNoNamespaceIsGuessed)
{
    // No nsid file exists for /dev/nvme1, so the Lun becomes -1 and no namespace is addressed,
    // while the controller's properties still arrive.
    OnNode("/dev/nvme1", 1);
    EXPECT_TRUE(drive.Identify().result) << "the controller still identified";
    EXPECT_TRUE(NamespacesIdentified().empty());
    EXPECT_EQ(Value(drive, P::Lun), "-1") << "namespace 0: names none";
    EXPECT_EQ(Value(drive, P::MaximumLBA), "<absent>");
    EXPECT_NE(Value(drive, P::ModelNumber), "<absent>");
}

TEST_F(NvmeIdentification, ADeviceOffAnyNvmeNodeAddressesLunPlusOne)
{
    // No DevicePath is set, so nothing is looked up and the given Lun 1 addresses namespace 2,
    // whose 300 blocks give 299.
    drive.SetProperty(P::Lun, int32_t{1});
    controller.AddNamespace(2, 300);
    EXPECT_TRUE(drive.Identify().result);
    EXPECT_EQ(NamespacesIdentified(), std::vector<uint32_t>{2});
    EXPECT_EQ(Value(drive, P::MaximumLBA), "299");
}

TEST_F(NvmeIdentification, EmptyNamespaceHasNoLastAddress)
{
    host.AddFile("/sys/class/block/nvme1n1/nsid", "1\n");
    // A namespace of zero size, where NSZE - 1 would wrap. No MaximumLBA is stored, while the
    // other namespace fields still are.
    controller.SetNamespaceSize(1, 0, 0, 0);
    OnNode("/dev/nvme1n1", 0);
    EXPECT_TRUE(drive.Identify().result);
    EXPECT_EQ(Value(drive, P::MaximumLBA), "<absent>") << "NSZE - 1 wraps to all ones";
    EXPECT_NE(Value(drive, P::NumLBAFormats), "<absent>") << "the rest of the namespace data still counts";
}

TEST_F(NvmeIdentification, FailuresLeaveWhatTheyCouldNotRead)
{
    host.AddFile("/sys/class/block/nvme1n1/nsid", "1\n");
    OnNode("/dev/nvme1n1", 0);

    // The namespace refused: controller properties only.
    TestSupport::NvmeFault namespaceFails;
    // Only the namespace identification fails, and it fails with an NVMe status, so Identify still
    // succeeds on the controller data.
    namespaceFails.matches = [](const TestSupport::NvmeCommandRecord& command) {
        return command.opcode == 0x06 && (command.cdw[10] & 0xFF) == 0;
    };
    namespaceFails.status = TestSupport::NvmeStatus::kInvalidNamespace;
    controller.AddFault(namespaceFails);
    EXPECT_TRUE(drive.Identify().result);
    EXPECT_EQ(Value(drive, P::MaximumLBA), "<absent>");
    EXPECT_NE(Value(drive, P::SerialNumber), "<absent>");

    // The controller refused: nothing new, and no namespace command at all.
    Drive other;
    // A second drive on the same adapter and controller; the namespace fault added above stays in
    // place.
    other.SetAdapter(&adapter);
    other.SetCommandSet(
        std::make_unique<CommandSet_NVME>(other.GetProperties(), *adapter.GetCommandPath()));
    other.SetProperty(P::DevicePath, std::string("/dev/nvme1n1"));
    other.SetProperty(P::Lun, int32_t{4});
    TestSupport::NvmeFault controllerFails;
    // Every opcode 0x06 now fails at the ioctl with EIO, controller identification included. That
    // is why exactly one command reaches the controller and Identify reports failure.
    controllerFails.matches = TestSupport::OnNvmeOpcode(0x06);
    controllerFails.ioctlErrno = EIO;
    controller.AddFault(controllerFails);
    controller.commands.clear();
    EXPECT_FALSE(other.Identify().result);
    EXPECT_EQ(controller.commands.size(), 1u);
    EXPECT_EQ(Value(other, P::SerialNumber), "<absent>");
    // SectorSize keeps 512 although nothing was read. Lun moves from 4 to 0 because the sysfs nsid
    // of 1 is applied even though the controller failed.
    EXPECT_EQ(Value(other, P::SectorSize), "512");
    EXPECT_EQ(Value(other, P::Lun), "0") << "the kernel's namespace, even so";
}

// A SAS disk reached through plain SCSI (it refuses ATA pass-through).
class ScsiIdentification : public ::testing::Test {
protected:
    // FakeSystem serves the simulated disk at /dev/sg2. Connect must choose the SCSI command path
    // because the disk refuses ATA pass-through. A failed ASSERT here stops the test before its
    // body runs.
    void SetUp() override
    {
        host.AddNode("/dev/sg2", &disk);
        disk.vendor = "QUORV";
        disk.product = "SAS SSD 800";
        disk.revision = "R101";
        disk.vendorSpecific = "SASSER01";
        // 0x20000 = 131072 blocks, so the last address is 131071 and PhysicalSize is 131071 * 512.
        disk.blocks = 0x20000;
        drive.SetProperty(P::DevicePath, std::string("/dev/sg2"));
        ASSERT_TRUE(drive.Connect());
        ASSERT_EQ(drive.GetCommandPathType(), "SCSI");
    }

    TestSupport::FakeSystem host;
    TestSupport::SimulatedScsiDisk disk;
    Drive drive;
};

TEST_F(ScsiIdentification, InquiryAndReadCapacityBecomeProperties)
{
    EXPECT_TRUE(drive.Identify().result);
    EXPECT_EQ(Value(drive, P::Vendor), "QUORV");
    EXPECT_EQ(Value(drive, P::ModelNumber), "SAS SSD 800");
    EXPECT_EQ(Value(drive, P::Firmware), "R101");
    EXPECT_EQ(Value(drive, P::SerialNumber), "SASSER01");
    EXPECT_EQ(Value(drive, P::MaximumLBA), "131071") << "the last block's address";
    // The SCSI path stores MaximumLBA and SectorSize as SInt64, unlike the NVMe path's UInt64
    // MaximumLBA.
    EXPECT_EQ(Type(drive, P::MaximumLBA), PropertyType::SInt64);
    EXPECT_EQ(Value(drive, P::SectorSize), "512");
    EXPECT_EQ(Type(drive, P::SectorSize), PropertyType::SInt64);
    EXPECT_EQ(Value(drive, P::PhysicalSize), std::to_string(131071 * 512));

    // Changing only the block length changes SectorSize and PhysicalSize on the next Identify, so
    // both come from READ CAPACITY and not from a fixed value.
    disk.blockLength = 4096;
    drive.Identify();
    EXPECT_EQ(Value(drive, P::SectorSize), "4096");
    EXPECT_EQ(Value(drive, P::PhysicalSize), std::to_string(131071ull * 4096));
}

TEST_F(ScsiIdentification, ReadCapacityFailingKeepsInquiryAnd512ByteSectors)
{
    // With READ CAPACITY (10) refused, the 4096-byte block length is never learned. SectorSize
    // therefore stays at 512 and MaximumLBA is left out, while the INQUIRY strings remain.
    disk.blockLength = 4096;
    TestSupport::Fault refuse;
    refuse.matches = TestSupport::OnOpcode(0x25);
    refuse.scsiSense = std::array<std::uint8_t, 3>{0x05, 0x20, 0x00};
    refuse.count = -1;
    disk.AddFault(refuse);
    EXPECT_TRUE(drive.Identify().result);
    EXPECT_EQ(Value(drive, P::MaximumLBA), "<absent>");
    EXPECT_EQ(Value(drive, P::SectorSize), "512");
    EXPECT_EQ(Value(drive, P::ModelNumber), "SAS SSD 800");
}

TEST_F(ScsiIdentification, OnlyTheInquiryBytesThatArrivedAreRead)
{
    // 36 of the 96 bytes arrive: no serial number, everything before it.
    TestSupport::Fault shortInquiry;
    shortInquiry.matches = TestSupport::OnOpcode(0x12);
    // Falling 60 short of the 96 bytes requested leaves 36, which end before the serial number, so
    // SerialNumber is empty rather than absent.
    shortInquiry.shortTransferBy = 60;
    disk.AddFault(shortInquiry);
    EXPECT_TRUE(drive.Identify().result);
    EXPECT_EQ(Value(drive, P::Firmware), "R101");
    EXPECT_EQ(Value(drive, P::SerialNumber), "");
}

// Past 2^32 blocks READ CAPACITY (10) answers FFFFFFFFh, which is no address: the 16-byte
// command gives the real figures, and without them the size stays unknown.
TEST_F(ScsiIdentification, ADiskBeyondFourByteAddressesIsMeasuredWithReadCapacity16)
{
    // 15628053168 blocks exceed 2^32, so READ CAPACITY (16) must be sent; it gives the last
    // address 15628053167.
    disk.blocks = 15628053168ull;  // an 8 TB disk of 512-byte blocks
    disk.blockLength = 512;
    disk.commands.clear();
    EXPECT_TRUE(drive.Identify().result);
    EXPECT_EQ(Value(drive, P::MaximumLBA), std::to_string(disk.blocks - 1));
    EXPECT_EQ(Value(drive, P::PhysicalSize), std::to_string((disk.blocks - 1) * 512));
    const auto capacity16 = std::find_if(disk.commands.begin(), disk.commands.end(),
                                         [](const auto& c) { return c.cdb[0] == 0x9E; });
    ASSERT_NE(capacity16, disk.commands.end());
    EXPECT_EQ(capacity16->cdb[1] & 0x1F, 0x10) << "service action READ CAPACITY (16)";

    // 2^32 + 10 blocks is just past the four-byte limit, and the 4096-byte length also comes from
    // the 16-byte answer.
    disk.blocks = 0x100000000ull + 10;
    disk.blockLength = 4096;
    EXPECT_TRUE(drive.Identify().result);
    EXPECT_EQ(Value(drive, P::MaximumLBA), std::to_string(disk.blocks - 1));
    EXPECT_EQ(Value(drive, P::SectorSize), "4096");

    // A disk small enough for four bytes is not asked twice.
    disk.blocks = 0x20000;
    disk.commands.clear();
    drive.Identify();
    for (const auto& command : disk.commands) EXPECT_NE(command.cdb[0], 0x9E);
}

TEST_F(ScsiIdentification, ALargeDiskThatRefusesReadCapacity16KeepsItsSizeUnknown)
{
    // 2^33 blocks with READ CAPACITY (16) refused. The 10-byte answer still gives the 4096-byte
    // length, but only FFFFFFFFh as address.
    disk.blocks = 0x200000000ull;
    disk.blockLength = 4096;
    TestSupport::Fault refuse;
    refuse.matches = TestSupport::OnOpcode(0x9E);
    refuse.scsiSense = std::array<std::uint8_t, 3>{0x05, 0x20, 0x00};
    disk.AddFault(refuse);
    EXPECT_TRUE(drive.Identify().result);
    EXPECT_EQ(Value(drive, P::MaximumLBA), "<absent>") << "FFFFFFFFh is no last address";
    EXPECT_EQ(Value(drive, P::SectorSize), "4096");
    EXPECT_EQ(Value(drive, P::ModelNumber), "SAS SSD 800");
}

TEST_F(ScsiIdentification, ShortCapacityDataIsNotDecoded)
{
    TestSupport::Fault shortCapacity;
    shortCapacity.matches = TestSupport::OnOpcode(0x25);
    // Four of the eight READ CAPACITY (10) bytes arrive; the partial data is not decoded, so no
    // MaximumLBA is stored.
    shortCapacity.shortTransferBy = 4;
    disk.AddFault(shortCapacity);
    EXPECT_TRUE(drive.Identify().result);
    EXPECT_EQ(Value(drive, P::MaximumLBA), "<absent>");
}

TEST_F(ScsiIdentification, InquiryFailingIdentifiesNothing)
{
    TestSupport::Fault refuse;
    refuse.matches = TestSupport::OnOpcode(0x12);
    // With INQUIRY refused, Identify fails and neither the strings nor the capacity are stored.
    refuse.scsiSense = std::array<std::uint8_t, 3>{0x04, 0x44, 0x00};
    disk.AddFault(refuse);
    EXPECT_FALSE(drive.Identify().result);
    EXPECT_EQ(Value(drive, P::ModelNumber), "<absent>");
    EXPECT_EQ(Value(drive, P::MaximumLBA), "<absent>");
}

TEST_F(ScsiIdentification, EachStrategyLogsItsNameUnderTheDrivesTag)
{
    TestSupport::TempDirectory directory;
    ASSERT_TRUE(directory.Made());
    const std::string log = directory.Path() + "/log.txt";
    // Logging goes to a file while Identify runs; the logger is reset to nullptr before the file
    // is read.
    Logger::SetCurrent(std::make_unique<Logger>(log, true));
    drive.Identify();
    Logger::SetCurrent(nullptr);

    const std::string text = FileStream::ReadTextFile(log);
    const auto system = text.find("Drive - DeviceIdentification_System::Identify");
    const auto scsi = text.find("Drive - DeviceIdentification_SCSI::Identify");
    ASSERT_NE(system, std::string::npos) << text;
    ASSERT_NE(scsi, std::string::npos) << text;
    // The system strategy logs before the SCSI one, and no ATA strategy runs for a drive that
    // carries only a SCSI set.
    EXPECT_LT(system, scsi);
    EXPECT_EQ(text.find("DeviceIdentification_ATA"), std::string::npos);
}

TEST_F(ScsiIdentification, AnAtaSetTakesPrecedenceOverTheScsiSet)
{
    // An ATA command set on the same SCSI path makes Identify use ATA alone. It fails there and
    // does not go on to INQUIRY.
    drive.SetCommandSet(
        std::make_unique<CommandSet_ATA>(drive.GetProperties(), *drive.GetCommandPath()));
    disk.commands.clear();
    EXPECT_FALSE(drive.Identify().result) << "the SAS disk refuses IDENTIFY DEVICE";
    for (const auto& command : disk.commands) EXPECT_NE(command.cdb[0], 0x12) << "no INQUIRY";
    // IdentifyDevice on a null device reports neither answered nor result.
    const IdentifyResult none = IdentifyDevice(nullptr);
    EXPECT_FALSE(none.answered);
    EXPECT_FALSE(none.result);
}

}  // namespace
