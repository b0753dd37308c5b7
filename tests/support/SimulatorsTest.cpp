// The simulated devices answer raw ioctls as the Linux drivers and the standards say.
// Command blocks here are built by hand from SAT/SPC/NVMe, not with the program's builders.

#include "common/platform/System.h"
#include "support/FakeSystem.h"
#include "support/SimulatedSataDrive.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <scsi/sg.h>

using TestSupport::Bytes;

namespace {

struct SgResult {
    int result = 0;
    int error = 0;
    sg_io_hdr_t header{};
    Bytes sense;
    Bytes data;
};

// One SG_IO request through the system seam, as a program would send it.
SgResult SendSg(const std::string& path, const Bytes& cdb, int direction, Bytes data, unsigned char senseLength = 32,
                unsigned timeoutMs = 5000)
{
    SgResult out;
    out.sense.assign(senseLength, 0xEE);
    out.data = std::move(data);
    int fd = Platform::System().Open(path, O_RDWR | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    sg_io_hdr_t& header = out.header;
    header.interface_id = 'S';
    header.dxfer_direction = direction;
    header.cmd_len = static_cast<unsigned char>(cdb.size());
    header.cmdp = const_cast<unsigned char*>(cdb.data());
    header.mx_sb_len = senseLength;
    header.sbp = out.sense.data();
    header.dxfer_len = static_cast<unsigned>(out.data.size());
    header.dxferp = out.data.empty() ? nullptr : out.data.data();
    header.timeout = timeoutMs;
    errno = 0;
    out.result = Platform::System().Ioctl(fd, SG_IO, &header);
    out.error = errno;
    Platform::System().Close(fd);
    out.sense.resize(header.sb_len_wr);
    return out;
}

// ATA PASS-THROUGH (12): PIO data-in, T_DIR in, BYT_BLOK, T_LENGTH in COUNT, CK_COND.
const Bytes kIdentify12 = {0xA1, 0x08, 0x2E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00, 0x00};

// SMART WRITE LOG to log E0h (an SCT command), PIO data-out, CK_COND.
const Bytes kSctWrite12 = {0xA1, 0x0A, 0x26, 0xD6, 0x01, 0xE0, 0x4F, 0xC2, 0x40, 0xB0, 0x00, 0x00};

class SataSimulator : public ::testing::Test {
protected:
    void SetUp() override { host.AddNode("/dev/sg0", &drive); }
    TestSupport::FakeSystem host;
    TestSupport::SimulatedSataDrive drive;
};

TEST_F(SataSimulator, SuccessWithCheckConditionReturnsDescriptorSenseWhateverTheSenseFormat)
{
    drive.SetModel("ACME EXAMPLE DRIVE");
    const Bytes expectedSense = {0x72, 0x01, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x0E, 0x09, 0x0C, 0x00,
                                 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50};
    for (bool dSense : {false, true}) {
        for (auto kernel : {TestSupport::SimulatedSataDrive::Kernel::Linux6_1,
                            TestSupport::SimulatedSataDrive::Kernel::Linux6_12}) {
            SCOPED_TRACE(dSense);
            drive.descriptorSense = dSense;
            drive.kernel = kernel;
            SgResult r = SendSg("/dev/sg0", kIdentify12, SG_DXFER_FROM_DEV, Bytes(512, 0));
            ASSERT_EQ(r.result, 0);
            EXPECT_EQ(r.header.status, 0x02);
            EXPECT_EQ(r.header.masked_status, 0x01);
            EXPECT_EQ(r.header.driver_status, 0x08);
            EXPECT_EQ(r.header.host_status, 0x00);
            EXPECT_EQ(r.header.info & SG_INFO_CHECK, SG_INFO_CHECK);
            EXPECT_EQ(r.sense, expectedSense);
            // The data arrived: model in words 27-46, first character in the high byte.
            EXPECT_EQ(r.data[54], 'C');
            EXPECT_EQ(r.data[55], 'A');
            EXPECT_EQ(r.data[510], 0xA5);
            unsigned sum = 0;
            for (auto byte : r.data) sum += byte;
            EXPECT_EQ(sum % 256, 0u);
        }
    }
}

TEST_F(SataSimulator, SuccessWithoutCheckConditionIsGoodWithoutSense)
{
    Bytes cdb = kIdentify12;
    cdb[2] = 0x0E;
    SgResult r = SendSg("/dev/sg0", cdb, SG_DXFER_FROM_DEV, Bytes(512, 0));
    ASSERT_EQ(r.result, 0);
    EXPECT_EQ(r.header.status, 0x00);
    EXPECT_EQ(r.header.driver_status, 0x00);
    EXPECT_EQ(r.header.sb_len_wr, 0);
    EXPECT_EQ(r.header.info & SG_INFO_CHECK, 0u);
    EXPECT_EQ(r.header.resid, 0);
}

// The abort of an SCT command on a drive without SCT, as measured on QEMU's AHCI disks.
TEST_F(SataSimulator, AbortedCommandGivesFixedSenseInEitherKernelLayout)
{
    drive.SetIdentifyBit(206, 0, false);
    drive.abortStatus = 0x41;
    struct Case {
        TestSupport::SimulatedSataDrive::Kernel kernel;
        Bytes sense;
    };
    const Case cases[] = {
        {TestSupport::SimulatedSataDrive::Kernel::Linux6_1,
         {0x70, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x04, 0x41, 0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0}},
        {TestSupport::SimulatedSataDrive::Kernel::Linux6_12,
         {0xF0, 0x00, 0x0B, 0x04, 0x41, 0x40, 0x01, 0x0A, 0x00, 0xE0, 0x4F, 0xC2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        drive.kernel = c.kernel;
        SgResult r = SendSg("/dev/sg0", kSctWrite12, SG_DXFER_TO_DEV, Bytes(512, 0));
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.header.status, 0x02);
        EXPECT_EQ(r.header.driver_status, 0x08);
        EXPECT_EQ(r.header.sb_len_wr, 18);
        EXPECT_EQ(r.sense, c.sense);
    }
}

TEST_F(SataSimulator, DescriptorSenseSelectedByModeSelectCarriesTheAbortRegisters)
{
    drive.SetIdentifyBit(206, 0, false);
    drive.abortStatus = 0x41;
    // MODE SELECT (10), PF: header, no block descriptor, control mode page with D_SENSE.
    const Bytes modeSelect = {0x55, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00};
    Bytes parameters = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x0A,
                        0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x1E};
    SgResult select = SendSg("/dev/sg0", modeSelect, SG_DXFER_TO_DEV, parameters);
    ASSERT_EQ(select.header.status, 0x00);
    EXPECT_TRUE(drive.descriptorSense);

    SgResult r = SendSg("/dev/sg0", kSctWrite12, SG_DXFER_TO_DEV, Bytes(512, 0));
    const Bytes expected = {0x72, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0E, 0x09, 0x0C, 0x00,
                            0x04, 0x00, 0x01, 0x00, 0xE0, 0x00, 0x4F, 0x00, 0xC2, 0x40, 0x41};
    EXPECT_EQ(r.sense, expected);
}

TEST_F(SataSimulator, KernelRefusesTransferModeAndUnknownProtocols)
{
    // SET FEATURES 03h (set transfer mode) through ATA PASS-THROUGH (16), non-data.
    const Bytes setXfer = {0x85, 0x06, 0x20, 0x00, 0x03, 0x00, 0x45, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x40, 0xEF, 0x00};
    SgResult r = SendSg("/dev/sg0", setXfer, SG_DXFER_NONE, {});
    const Bytes expected = {0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,
                            0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0xC0, 0x00, 0x04};
    EXPECT_EQ(r.header.status, 0x02);
    EXPECT_EQ(r.sense, expected);
    // Protocol 8 (Execute Device Diagnostic) is refused at byte 1.
    const Bytes diagnostic = {0x85, 0x11, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x90, 0x00};
    SgResult d = SendSg("/dev/sg0", diagnostic, SG_DXFER_NONE, {});
    ASSERT_EQ(d.sense.size(), 18u);
    EXPECT_EQ(d.sense[12], 0x24);
    EXPECT_EQ(d.sense[17], 0x01);
    EXPECT_TRUE(drive.ataCommands.empty());
    EXPECT_TRUE(drive.setFeatures.empty());
}

TEST_F(SataSimulator, StuckDrqAfterPioInReportsAbortedCommandThoughDataArrived)
{
    drive.drqStuckAfterPioIn = true;
    SgResult r = SendSg("/dev/sg0", kIdentify12, SG_DXFER_FROM_DEV, Bytes(512, 0));
    ASSERT_EQ(r.sense.size(), 18u);
    EXPECT_EQ(r.sense[2], 0x0B);
    EXPECT_EQ(r.sense[3], 0x00);  // ERROR
    EXPECT_EQ(r.sense[4], 0x58);  // STATUS
    EXPECT_EQ(r.data[510], 0xA5);
}

TEST_F(SataSimulator, TransferThatDoesNotFitFailsAndIsRecorded)
{
    // IDENTIFY with a 256-byte buffer: the drive has 512 bytes to send.
    SgResult r = SendSg("/dev/sg0", kIdentify12, SG_DXFER_FROM_DEV, Bytes(256, 0));
    EXPECT_EQ(r.header.status, 0x02);
    ASSERT_EQ(drive.ataCommands.size(), 1u);
    EXPECT_TRUE(drive.ataCommands[0].transferFailed);
    EXPECT_EQ(drive.ataCommands[0].expectedBytes, 512u);
    EXPECT_EQ(drive.ataCommands[0].cdbTransferBytes, 512u);
    // T_LENGTH 0 with a buffer is refused by the kernel at byte 2.
    Bytes noLength = kIdentify12;
    noLength[2] = 0x20;
    SgResult k = SendSg("/dev/sg0", noLength, SG_DXFER_FROM_DEV, Bytes(512, 0));
    ASSERT_EQ(k.sense.size(), 18u);
    EXPECT_EQ(k.sense[17], 0x02);
}

TEST_F(SataSimulator, RecordsTheWireAndInjectsFaults)
{
    TestSupport::Fault fault;
    fault.matches = TestSupport::OnAtaCommand(0xEC);
    fault.ataError = 0x04;
    drive.AddFault(fault);
    drive.descriptorSense = true;
    SgResult r = SendSg("/dev/sg0", kIdentify12, SG_DXFER_FROM_DEV, Bytes(512, 0), 32, 7000);
    ASSERT_GE(r.sense.size(), 22u);
    EXPECT_EQ(r.sense[1], 0x0B);
    EXPECT_EQ(r.sense[11], 0x04);
    EXPECT_EQ(r.sense[21], 0x51);
    ASSERT_EQ(drive.commands.size(), 1u);
    EXPECT_EQ(drive.commands[0].cdb, kIdentify12);
    EXPECT_EQ(drive.commands[0].timeoutMs, 7000u);
    EXPECT_EQ(drive.commands[0].direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(drive.commands[0].dxferLength, 512u);

    // The fault is used up: the next IDENTIFY succeeds; then the drive falls silent.
    drive.StopAnsweringAfter(2);
    SgResult ok = SendSg("/dev/sg0", kIdentify12, SG_DXFER_FROM_DEV, Bytes(512, 0));
    EXPECT_EQ(ok.sense[1], 0x01);
    SgResult silent = SendSg("/dev/sg0", kIdentify12, SG_DXFER_FROM_DEV, Bytes(512, 0));
    EXPECT_EQ(silent.header.host_status, 0x03);
    EXPECT_EQ(silent.header.sb_len_wr, 0);

    TestSupport::SimulatedSataDrive other;
    host.AddNode("/dev/sg1", &other);
    TestSupport::Fault refusal;
    refusal.ioctlErrno = EIO;
    other.AddFault(refusal);
    SgResult failed = SendSg("/dev/sg1", kIdentify12, SG_DXFER_FROM_DEV, Bytes(512, 0));
    EXPECT_EQ(failed.result, -1);
    EXPECT_EQ(failed.error, EIO);
}

}  // namespace
