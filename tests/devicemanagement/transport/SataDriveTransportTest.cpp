// ATA commands end to end: command set, ATA pass-through path and sense parser against the
// simulated SATA drive behind libata, with both kernel sense layouts and D_SENSE.

#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"
#include "devicemanagement/transport/CommandPath_ATA_SCSI.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "support/FakeSystem.h"
#include "support/SimulatedSataDrive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace DeviceManagement;
using TestSupport::Bytes;
using TestSupport::Fault;
using TestSupport::SimulatedSataDrive;

namespace {

// One kernel sense configuration for the simulated drive: which kernel's sense layout it reports
// and whether descriptor sense (D_SENSE) is on.
struct SenseSetting {
    const char* name;
    SimulatedSataDrive::Kernel kernel;
    bool descriptorSense;
};

// Two fixed-format layouts and one descriptor format; the tests that loop over these expect the
// same outcome in each.
const SenseSetting kSenseSettings[] = {
    {"6.1", SimulatedSataDrive::Kernel::Linux6_1, false},
    {"6.12", SimulatedSataDrive::Kernel::Linux6_12, false},
    {"D_SENSE", SimulatedSataDrive::Kernel::Linux6_12, true},
};

// Splits the path's received register text on '~' into fields, keeping empty ones: "4~~88" gives
// "4", "" and "88", and text without '~' gives one field. Callers index the result directly, so
// they rely on the text having enough fields.
std::vector<std::string> RegisterFields(const CommandPath& path)
{
    std::vector<std::string> fields;
    std::string text = path.GetReceivedImageText();
    std::size_t start = 0;
    for (std::size_t tilde; (tilde = text.find('~', start)) != std::string::npos; start = tilde + 1)
        fields.push_back(text.substr(start, tilde - start));
    fields.push_back(text.substr(start));
    return fields;
}

class SataTransport : public testing::Test {
protected:
    void SetUp() override
    {
        host.AddNode("/dev/sg0", &drive);
        // The device path property lets OpenScsiGenericPath find the node registered above.
        properties.Add(std::make_unique<DeviceProperty>(Properties::DevicePath, "/dev/sg0"));
        properties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, uint32_t{512}));
    }

    // Changes the drive's sense reporting in place; the drive and its recorded commands carry over
    // between settings within one test.
    void Use(const SenseSetting& setting)
    {
        drive.kernel = setting.kernel;
        drive.descriptorSense = setting.descriptorSense;
    }

    TestSupport::FakeSystem host;
    SimulatedSataDrive drive;
    PropertyList properties;
};

}  // namespace

TEST_F(SataTransport, DriveIsFoundAsAtaWhateverTheSenseLayout)
{
    for (const SenseSetting& setting : kSenseSettings) {
        SCOPED_TRACE(setting.name);
        Use(setting);
        std::unique_ptr<CommandPath> path = OpenScsiGenericPath(properties);
        // ASSERT so that a failed probe stops this setting before the path is dereferenced.
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->GetType(), "ATA");
    }
}

TEST_F(SataTransport, IdentifyAndSmartReadArrive)
{
    drive.SetModel("QUORV TEST DRIVE");
    CommandPath_ATA_SCSI path("/dev/sg0");
    CommandSet_ATA set(properties, path);
    Bytes identify(512);
    ASSERT_EQ(set.IdentifyDevice(identify.data()), 0);
    EXPECT_EQ(identify, drive.IdentifyData());
    EXPECT_EQ(set.GetTransferredLength(), 512u);

    Bytes smart(512);
    ASSERT_EQ(set.SmartReadData(smart.data()), 0);
    EXPECT_EQ(smart, drive.SmartData());
    Bytes thresholds(512);
    ASSERT_EQ(set.SmartReadThresholds(thresholds.data()), 0);
    EXPECT_EQ(thresholds, drive.SmartThresholds());
}

TEST_F(SataTransport, LargeSectorDriveStillMovesFiveTwelveByteBlocks)
{
    drive.SetSectorSizes(4096, 4096);
    // The drive and the property both say 4096-byte sectors; IDENTIFY, SMART READ LOG and READ LOG
    // EXT still move 512-byte blocks, which the loop checks against the drive's expected byte
    // count for each command.
    properties.Add(std::make_unique<DeviceProperty>(Properties::SectorSize, uint32_t{4096}));
    CommandPath_ATA_SCSI path("/dev/sg0");
    CommandSet_ATA set(properties, path);
    Bytes buffer(4096);
    EXPECT_EQ(set.IdentifyDevice(buffer.data()), 0);
    EXPECT_EQ(set.SmartReadLog(buffer.data(), 0x06, 1), 0);
    EXPECT_EQ(set.ReadLogExt(buffer.data(), 0x00, 1, 0), 0);
    for (const auto& command : drive.ataCommands) {
        EXPECT_FALSE(command.transferFailed) << std::hex << int(command.command);
        // scsiIndex links each ATA command to the SG request that carried it, so that request's
        // transfer length can be compared.
        EXPECT_EQ(drive.commands[command.scsiIndex].dxferLength, command.expectedBytes);
    }
}

TEST_F(SataTransport, AbortIsAnAtaErrorWithItsRegistersInEveryLayout)
{
    // The drive aborts SET FEATURES with this subcommand, which gives the ABRT error checked
    // below.
    drive.refusedSubcommands.insert(0x55);
    for (const SenseSetting& setting : kSenseSettings) {
        SCOPED_TRACE(setting.name);
        Use(setting);
        CommandPath_ATA_SCSI path("/dev/sg0");
        CommandSet_ATA set(properties, path);
        EXPECT_EQ(set.SetFeatures(nullptr, 0x55, 0, 0), DM_ATA_ERROR);
        // Field 0 is ERROR and field 6 is STATUS, both written in decimal.
        const std::vector<std::string> fields = RegisterFields(path);
        EXPECT_EQ(fields[0], "4");                                 // ERROR: ABRT
        EXPECT_EQ(std::stoi(fields[6]) & 0x01, 1);                 // STATUS: ERR
        // Bit 7 (BSY) must be clear in the reported status.
        EXPECT_EQ(std::stoi(fields[6]) & 0x80, 0);
    }
}

TEST_F(SataTransport, KernelRefusalIsAFailureWithoutRegisters)
{
    for (const SenseSetting& setting : kSenseSettings) {
        SCOPED_TRACE(setting.name);
        Use(setting);
        CommandPath_ATA_SCSI path("/dev/sg0");
        CommandSet_ATA set(properties, path);
        // SET FEATURES 03h (transfer mode) never reaches the drive.
        const std::size_t before = drive.ataCommands.size();
        // The kernel refuses this before the drive sees it, so no ATA command is recorded and no
        // sense layout is detected.
        EXPECT_EQ(set.SetFeatures(nullptr, 0x03, 0x46, 0), DM_SCSI_NOT_ACCEPTED);
        EXPECT_EQ(drive.ataCommands.size(), before);
        EXPECT_EQ(path.GetLastSenseLayout(), AtaSenseLayout::None);
    }
}

TEST_F(SataTransport, BrokenDataPhaseIsAFailureThoughTheStatusShowsNoError)
{
    // SMART READ DATA moves one 512-byte block whatever COUNT says; a request without a
    // buffer for it ends with the drive still asking for data (STATUS 58h, no ERR) and the
    // kernel reporting ABORTED COMMAND. No data arrived.
    for (const SenseSetting& setting : kSenseSettings) {
        SCOPED_TRACE(setting.name);
        Use(setting);
        CommandPath_ATA_SCSI path("/dev/sg0");
        CommandSet_ATA set(properties, path);
        Bytes data(512, 0xEE);
        EXPECT_EQ(set.SmartCommand(data.data(), 0xD0, 0, 0, CommandFlag::DataIn),
                  DM_SCSI_NOT_ACCEPTED);
        ASSERT_FALSE(drive.ataCommands.empty());
        EXPECT_TRUE(drive.ataCommands.back().transferFailed);
        // Zero bytes were transferred, though the buffer was pre-filled with 0xEE.
        EXPECT_EQ(drive.LastCommand().dxferLength, 0u);
        // Fields are decimal, so 0x58 appears as 88.
        EXPECT_EQ(RegisterFields(path)[6], "88");  // STATUS 58h: DRQ, no ERR
    }
}

TEST_F(SataTransport, StuckDrqAfterAllDataIsSuccess)
{
    // A drive that ends PIO data-in with DRQ still set, after every byte has arrived, gets
    // ABORTED COMMAND from the kernel with STATUS 58h and ERROR 00h: the data is good.
    drive.drqStuckAfterPioIn = true;
    for (const SenseSetting& setting : kSenseSettings) {
        SCOPED_TRACE(setting.name);
        Use(setting);
        CommandPath_ATA_SCSI path("/dev/sg0");
        CommandSet_ATA set(properties, path);
        Bytes identify(512);
        // In every layout the data is kept and the call returns 0, the same as a clean IDENTIFY.
        EXPECT_EQ(set.IdentifyDevice(identify.data()), 0);
        EXPECT_EQ(identify, drive.IdentifyData());
    }
}

TEST_F(SataTransport, NativeMaxAddressComesBackInTheExtendedRegisters)
{
    drive.SetCapacity(0x0000001234567890ull);
    CommandPath_ATA_SCSI path("/dev/sg0");
    CommandSet_ATA set(properties, path);
    ASSERT_EQ(set.ReadNativeMaxAddressExt(nullptr), 0);
    const std::vector<std::string> fields = RegisterFields(path);
    // Rebuilds the 48-bit address from fields 2 to 4 for bits 0 to 23 and fields 10 to 12 for bits
    // 24 to 47; stoull yields unsigned long long, so the shift by 40 cannot overflow.
    const uint64_t nativeMax = std::stoull(fields[2]) | std::stoull(fields[3]) << 8 |
                               std::stoull(fields[4]) << 16 | std::stoull(fields[10]) << 24 |
                               std::stoull(fields[11]) << 32 | std::stoull(fields[12]) << 40;
    EXPECT_EQ(nativeMax, drive.nativeMaxLba);
}

TEST_F(SataTransport, MicrocodePiecesLandAtTheirOffsets)
{
    CommandPath_ATA_SCSI path("/dev/sg0");
    CommandSet_ATA set(properties, path);
    Bytes first(2 * 512, 0x11);
    Bytes second(512, 0x22);
    ASSERT_EQ(set.DownloadMicrocode(first.data(), 0x03, 2, 0), 0);
    // Offsets count 512-byte blocks: the first piece is 2 blocks at block 0, so the second starts
    // at block 2.
    ASSERT_EQ(set.DownloadMicrocode(second.data(), 0x03, 1, 2), 0);
    ASSERT_EQ(drive.microcode.size(), 2u);
    EXPECT_EQ(drive.microcode[0].blockCount, 2);
    EXPECT_EQ(drive.microcode[0].bufferOffset, 0);
    EXPECT_EQ(drive.microcode[0].data, first);
    EXPECT_EQ(drive.microcode[1].bufferOffset, 2);
    EXPECT_EQ(drive.microcode[1].data, second);
}

TEST_F(SataTransport, TransportAndDriveFaultsAreFailures)
{
    struct Case {
        const char* name;
        Fault fault;
        int32_t result;
    };
    Fault timeout;
    timeout.timeout = true;
    Fault ioctlError;
    ioctlError.ioctlErrno = EIO;
    Fault shortTransfer;
    shortTransfer.shortTransferBy = 12;
    Fault deviceFault;
    deviceFault.deviceFault = true;
    Fault noSense;
    noSense.replaceSense = Bytes{};
    Fault errorBit;
    errorBit.ataError = 0x40;
    Fault hostStatus;
    hostStatus.hostStatus = 0x07;
    // Only an ioctl error gives -1; faults the drive reports through its registers (device fault,
    // error bit) give DM_ATA_ERROR, and the other transport problems give DM_SCSI_NOT_ACCEPTED.
    const Case cases[] = {
        {"time-out", timeout, DM_SCSI_NOT_ACCEPTED},
        {"ioctl error", ioctlError, -1},
        {"short transfer", shortTransfer, DM_SCSI_NOT_ACCEPTED},
        {"device fault", deviceFault, DM_ATA_ERROR},
        {"no sense", noSense, DM_SCSI_NOT_ACCEPTED},
        {"error bit", errorBit, DM_ATA_ERROR},
        {"host status", hostStatus, DM_SCSI_NOT_ACCEPTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh path and set per case, so neither carries state over from the previous fault's
        // command.
        CommandPath_ATA_SCSI path("/dev/sg0");
        CommandSet_ATA set(properties, path);
        drive.AddFault(c.fault);
        Bytes identify(512);
        EXPECT_EQ(set.IdentifyDevice(identify.data()), c.result);
        // The fault was used up; the next command is clean again.
        EXPECT_EQ(set.IdentifyDevice(identify.data()), 0);
    }
}

TEST_F(SataTransport, DeviceFaultIsKeptOnThePath)
{
    CommandPath_ATA_SCSI path("/dev/sg0");
    CommandSet_ATA set(properties, path);
    Fault fault;
    fault.deviceFault = true;
    drive.AddFault(fault);
    EXPECT_EQ(set.CheckPowerMode(nullptr), DM_ATA_ERROR);
    // The device fault stays readable on the path after the call returns.
    EXPECT_TRUE(path.GetDeviceFault());
    EXPECT_EQ(set.CheckPowerMode(nullptr), 0);
    // The next clean command clears it, so the flag reflects only the most recent command.
    EXPECT_FALSE(path.GetDeviceFault());
}

TEST_F(SataTransport, TimeoutReachesTheDriver)
{
    CommandPath_ATA_SCSI path("/dev/sg0");
    CommandSet_ATA set(properties, path);
    // In seconds; the drive sees 600000 ms.
    path.SetTimeout(600);
    set.SmartExecuteOfflineImmediate(nullptr, 0x01);
    // The result is not checked, only the timeout the driver received.
    EXPECT_EQ(drive.LastCommand().timeoutMs, 600000u);
}
