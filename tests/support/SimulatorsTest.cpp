// The simulated devices answer raw ioctls as the Linux drivers and the standards say.
// Command blocks here are built by hand from SAT/SPC/NVMe, not with the program's builders.

#include "common/platform/System.h"
#include "support/FakeSystem.h"
#include "support/SimulatedNvmeController.h"
#include "support/SimulatedSataDrive.h"
#include "support/SimulatedScsiDisk.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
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

TEST_F(SataSimulator, TransportFaultsReachTheHostAsTheDriverReportsThem)
{
    struct Case {
        const char* name;
        TestSupport::Fault fault;
        unsigned char senseLength;
        int resid;
        unsigned char hostStatus;
        unsigned char driverStatus;
    };
    TestSupport::Fault noSense;
    noSense.replaceSense = Bytes{};
    TestSupport::Fault garbage;
    garbage.replaceSense = Bytes{0x12, 0x34, 0x56};
    TestSupport::Fault shortRead;
    shortRead.shortTransferBy = 100;
    TestSupport::Fault hostError;
    hostError.hostStatus = 0x07;
    const Case cases[] = {
        {"missing sense", noSense, 0, 0, 0x00, 0x00},
        {"garbage sense", garbage, 3, 0, 0x00, 0x08},
        {"short transfer", shortRead, 22, 100, 0x00, 0x08},
        {"host error", hostError, 22, 0, 0x07, 0x08},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drive.AddFault(c.fault);
        SgResult r = SendSg("/dev/sg0", kIdentify12, SG_DXFER_FROM_DEV, Bytes(512, 0xEE));
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.header.status, 0x02);
        EXPECT_EQ(r.header.sb_len_wr, c.senseLength);
        EXPECT_EQ(r.header.resid, c.resid);
        EXPECT_EQ(r.header.host_status, c.hostStatus);
        EXPECT_EQ(r.header.driver_status, c.driverStatus);
        EXPECT_EQ(r.data[511], c.resid == 0 ? r.data[511] : 0xEE);
    }
    // DF without ERR completes; only CK_COND brings its sense, in the kernel's format.
    TestSupport::Fault deviceFault;
    deviceFault.deviceFault = true;
    drive.AddFault(deviceFault);
    SgResult r = SendSg("/dev/sg0", kIdentify12, SG_DXFER_FROM_DEV, Bytes(512, 0));
    ASSERT_EQ(r.sense.size(), 18u);
    EXPECT_EQ(r.sense[0], 0xF0);
    EXPECT_EQ(r.sense[2], 0x04);  // HARDWARE ERROR
    EXPECT_EQ(r.sense[4], 0x70);  // STATUS: DRDY DF DSC
    EXPECT_EQ(r.sense[12], 0x44);
}

// ATA PASS-THROUGH (16) with CK_COND: protocol 3 (non-data), 4 (PIO data-in) or 5 (PIO
// data-out), the length in COUNT as 512-byte blocks.
Bytes Ata16(std::uint8_t protocol, std::uint8_t command, std::uint16_t feature, std::uint16_t count, std::uint64_t lba,
            bool extend = false)
{
    std::uint8_t transfer = protocol == 4 ? 0x0E : protocol == 5 ? 0x06 : 0x00;
    return {0x85,
            static_cast<std::uint8_t>((protocol << 1) | (extend ? 1 : 0)),
            static_cast<std::uint8_t>(0x20 | transfer),
            static_cast<std::uint8_t>(feature >> 8),
            static_cast<std::uint8_t>(feature),
            static_cast<std::uint8_t>(count >> 8),
            static_cast<std::uint8_t>(count),
            static_cast<std::uint8_t>(lba >> 24),
            static_cast<std::uint8_t>(lba),
            static_cast<std::uint8_t>(lba >> 32),
            static_cast<std::uint8_t>(lba >> 8),
            static_cast<std::uint8_t>(lba >> 40),
            static_cast<std::uint8_t>(lba >> 16),
            0x40,
            command,
            0x00};
}

// Registers of the ATA Status Return descriptor at sense byte 8.
struct Registers {
    std::uint8_t error = 0, status = 0;
    std::uint16_t count = 0;
    std::uint64_t lba = 0;
};

Registers Returned(const SgResult& r)
{
    Registers out;
    EXPECT_GE(r.sense.size(), 22u);
    if (r.sense.size() < 22 || r.sense[8] != 0x09) return out;
    out.error = r.sense[11];
    out.status = r.sense[21];
    out.count = static_cast<std::uint16_t>(r.sense[13] | (r.sense[12] << 8));
    out.lba = r.sense[15] | (r.sense[17] << 8) | (static_cast<std::uint64_t>(r.sense[19]) << 16) |
              (static_cast<std::uint64_t>(r.sense[14]) << 24) | (static_cast<std::uint64_t>(r.sense[16]) << 32) |
              (static_cast<std::uint64_t>(r.sense[18]) << 40);
    return out;
}

unsigned Sum(const Bytes& bytes)
{
    unsigned sum = 0;
    for (auto byte : bytes) sum += byte;
    return sum % 256;
}

TEST_F(SataSimulator, SmartDataSelfTestsAndTheirLog)
{
    drive.descriptorSense = true;  // registers come back on aborts too
    const std::uint64_t signature = 0xC24F00;
    SgResult data = SendSg("/dev/sg0", Ata16(4, 0xB0, 0xD0, 1, signature), SG_DXFER_FROM_DEV, Bytes(512, 0));
    EXPECT_EQ(Sum(data.data), 0u);
    EXPECT_EQ(data.data[2 + 12 * 4], 194);   // fifth attribute
    EXPECT_EQ(data.data[2 + 12 * 4 + 5], 35);  // raw value, low byte first

    SgResult status = SendSg("/dev/sg0", Ata16(3, 0xB0, 0xDA, 0, signature), SG_DXFER_NONE, {});
    EXPECT_EQ(Returned(status).lba, 0xC24F00u);
    drive.SetSmartAttribute({5, 0x0033, 9, 9, 100, 10});
    status = SendSg("/dev/sg0", Ata16(3, 0xB0, 0xDA, 0, signature), SG_DXFER_NONE, {});
    EXPECT_EQ(Returned(status).lba, 0x2CF400u);

    SgResult unsigned_ = SendSg("/dev/sg0", Ata16(3, 0xB0, 0xDA, 0, 0), SG_DXFER_NONE, {});
    EXPECT_EQ(Returned(unsigned_).status, 0x51);
    EXPECT_EQ(Returned(unsigned_).error, 0x04);

    // A short off-line self-test that is in progress for one READ DATA.
    drive.selfTestPolls = 1;
    drive.selfTestOutcome = 0x7;
    drive.selfTestFailingLba = 0x123456;
    SendSg("/dev/sg0", Ata16(3, 0xB0, 0xD4, 0, signature | 0x01), SG_DXFER_NONE, {});
    data = SendSg("/dev/sg0", Ata16(4, 0xB0, 0xD0, 1, signature), SG_DXFER_FROM_DEV, Bytes(512, 0));
    EXPECT_EQ(data.data[363] >> 4, 0xF);
    data = SendSg("/dev/sg0", Ata16(4, 0xB0, 0xD0, 1, signature), SG_DXFER_FROM_DEV, Bytes(512, 0));
    EXPECT_EQ(data.data[363], 0x70);
    SgResult log = SendSg("/dev/sg0", Ata16(4, 0xB0, 0xD5, 1, signature | 0x06), SG_DXFER_FROM_DEV, Bytes(512, 0));
    EXPECT_EQ(Sum(log.data), 0u);
    EXPECT_EQ(log.data[2], 0x01);
    EXPECT_EQ(log.data[3], 0x70);
    EXPECT_EQ(TestSupport::GetLe(log.data, 7, 4), 0x123456u);
    EXPECT_EQ(log.data[508], 1);
}

TEST_F(SataSimulator, SctErrorRecoveryControlThroughTheLogs)
{
    const std::uint64_t commandLog = 0xC24F00 | 0xE0;
    Bytes set(512, 0);
    TestSupport::PutLe(set, 0, 2, 3);   // Error Recovery Control
    TestSupport::PutLe(set, 2, 2, 1);   // set
    TestSupport::PutLe(set, 4, 2, 1);   // read timer
    TestSupport::PutLe(set, 6, 2, 70);  // 7 s
    SgResult r = SendSg("/dev/sg0", Ata16(5, 0xB0, 0xD6, 1, commandLog), SG_DXFER_TO_DEV, set);
    EXPECT_EQ(Returned(r).status, 0x50);
    EXPECT_EQ(drive.ercReadTimer, 70);

    Bytes get = set;
    TestSupport::PutLe(get, 2, 2, 2);  // return current value
    TestSupport::PutLe(get, 6, 2, 0);
    r = SendSg("/dev/sg0", Ata16(5, 0xB0, 0xD6, 1, commandLog), SG_DXFER_TO_DEV, get);
    EXPECT_EQ(Returned(r).count & 0xFF, 70);
    EXPECT_EQ(Returned(r).lba & 0xFF, 0);

    SgResult sctStatus = SendSg("/dev/sg0", Ata16(4, 0x2F, 0, 1, 0xE0, true), SG_DXFER_FROM_DEV, Bytes(512, 0));
    EXPECT_EQ(TestSupport::GetLe(sctStatus.data, 14, 2), 0u);
    EXPECT_EQ(TestSupport::GetLe(sctStatus.data, 16, 2), 3u);
    EXPECT_EQ(TestSupport::GetLe(sctStatus.data, 18, 2), 2u);

    // An unknown action code is aborted with its extended status in COUNT and LBA (7:0).
    drive.descriptorSense = true;
    Bytes unknown(512, 0);
    TestSupport::PutLe(unknown, 0, 2, 0x99);
    r = SendSg("/dev/sg0", Ata16(5, 0xB0, 0xD6, 1, commandLog), SG_DXFER_TO_DEV, unknown);
    EXPECT_EQ(Returned(r).status, 0x51);
    EXPECT_EQ(Returned(r).count & 0xFF, 0x10);
    ASSERT_EQ(drive.sctCommands.size(), 3u);
    EXPECT_EQ(drive.sctCommands[2].action(), 0x99);
}

TEST_F(SataSimulator, SecurityEraseAndMaximumAddress)
{
    Bytes password(512, 0);
    std::copy_n("secret", 6, password.begin() + 2);
    SendSg("/dev/sg0", Ata16(5, 0xF1, 0, 1, 0), SG_DXFER_TO_DEV, password);
    EXPECT_TRUE(drive.securityEnabled);
    SgResult id = SendSg("/dev/sg0", kIdentify12, SG_DXFER_FROM_DEV, Bytes(512, 0));
    EXPECT_EQ(TestSupport::GetLe(id.data, 256, 2) & 0x0003, 0x0003u);

    // ERASE UNIT needs ERASE PREPARE right before it.
    SendSg("/dev/sg0", Ata16(5, 0xF4, 0, 1, 0), SG_DXFER_TO_DEV, password);
    EXPECT_TRUE(drive.erases.empty());
    SendSg("/dev/sg0", Ata16(3, 0xF3, 0, 0, 0), SG_DXFER_NONE, {});
    SendSg("/dev/sg0", Ata16(5, 0xF4, 0, 1, 0), SG_DXFER_TO_DEV, password);
    ASSERT_EQ(drive.erases.size(), 1u);
    EXPECT_FALSE(drive.securityEnabled);

    SendSg("/dev/sg0", Ata16(3, 0xF5, 0, 0, 0), SG_DXFER_NONE, {});
    SendSg("/dev/sg0", Ata16(5, 0xF1, 0, 1, 0), SG_DXFER_TO_DEV, password);
    EXPECT_FALSE(drive.securityEnabled);  // frozen

    // READ NATIVE MAX ADDRESS EXT, then SET MAX ADDRESS EXT 1000 blocks lower.
    SgResult native = SendSg("/dev/sg0", Ata16(3, 0x27, 0, 0, 0, true), SG_DXFER_NONE, {});
    EXPECT_EQ(Returned(native).lba, drive.nativeMaxLba);
    std::uint64_t newMax = drive.nativeMaxLba - 1000;
    SendSg("/dev/sg0", Ata16(3, 0x37, 0, 0, newMax, true), SG_DXFER_NONE, {});
    EXPECT_EQ(drive.UserSectors(), newMax + 1);
    const Bytes capacity16 = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0};
    SgResult capacity = SendSg("/dev/sg0", capacity16, SG_DXFER_FROM_DEV, Bytes(32, 0));
    EXPECT_EQ(TestSupport::GetBe(capacity.data, 0, 8), newMax);
    // Without the READ NATIVE MAX ADDRESS EXT right before, SET MAX is aborted.
    SendSg("/dev/sg0", Ata16(3, 0x37, 0, 0, newMax - 1, true), SG_DXFER_NONE, {});
    EXPECT_EQ(drive.UserSectors(), newMax + 1);
}

TEST_F(SataSimulator, ALockedDriveCountsWrongPasswordsAndKeepsItsData)
{
    // A drive that was powered up with a user password set: locked, its data unreadable.
    Bytes password(512, 0);
    std::copy_n("secret", 6, password.begin() + 2);
    Bytes wrong(512, 0);
    std::copy_n("guess", 5, wrong.begin() + 2);
    drive.securityEnabled = true;
    drive.securityLocked = true;
    drive.userPassword.assign(password.begin() + 2, password.begin() + 34);
    Bytes marker(512, 0x5A);
    drive.image[0] = marker;
    const Bytes read10 = {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(SendSg("/dev/sg0", read10, SG_DXFER_FROM_DEV, Bytes(512, 0)).header.status, 0x02);

    // Five wrong UNLOCKs expire the count: the right one is refused too, until a reset.
    for (int i = 0; i < 5; ++i) SendSg("/dev/sg0", Ata16(5, 0xF2, 0, 1, 0), SG_DXFER_TO_DEV, wrong);
    SgResult id = SendSg("/dev/sg0", kIdentify12, SG_DXFER_FROM_DEV, Bytes(512, 0));
    EXPECT_EQ(TestSupport::GetLe(id.data, 256, 2) & 0x0016, 0x0016u);  // enabled, locked, expired
    SendSg("/dev/sg0", Ata16(5, 0xF2, 0, 1, 0), SG_DXFER_TO_DEV, password);
    EXPECT_TRUE(drive.securityLocked);

    // After a reset the right password unlocks, and the data is there again.
    drive.unlockAttemptsLeft = 5;
    SendSg("/dev/sg0", Ata16(5, 0xF2, 0, 1, 0), SG_DXFER_TO_DEV, password);
    EXPECT_FALSE(drive.securityLocked);
    EXPECT_EQ(SendSg("/dev/sg0", read10, SG_DXFER_FROM_DEV, Bytes(512, 0)).data, marker);

    // An erase takes every written block.
    SendSg("/dev/sg0", Ata16(3, 0xF3, 0, 0, 0), SG_DXFER_NONE, {});
    SendSg("/dev/sg0", Ata16(5, 0xF4, 0, 1, 0), SG_DXFER_TO_DEV, password);
    EXPECT_EQ(SendSg("/dev/sg0", read10, SG_DXFER_FROM_DEV, Bytes(512, 0xEE)).data, Bytes(512, 0));
}

// ---------------------------------------------------------------- SCSI disk

class ScsiDiskSimulator : public ::testing::Test {
protected:
    void SetUp() override { host.AddNode("/dev/sg2", &disk); }
    TestSupport::FakeSystem host;
    TestSupport::SimulatedScsiDisk disk;
};

TEST_F(ScsiDiskSimulator, RefusesAtaPassThroughAsAnUnknownOperationCode)
{
    SgResult fixed = SendSg("/dev/sg2", kIdentify12, SG_DXFER_FROM_DEV, Bytes(512, 0));
    const Bytes expected = {0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,
                            0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(fixed.header.status, 0x02);
    EXPECT_EQ(fixed.sense, expected);

    disk.descriptorSense = true;
    SgResult descriptor = SendSg("/dev/sg2", kIdentify12, SG_DXFER_FROM_DEV, Bytes(512, 0));
    EXPECT_EQ(descriptor.sense, (Bytes{0x72, 0x05, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00}));

    disk.passThroughRefusal = TestSupport::SimulatedScsiDisk::PassThroughRefusal::InvalidField;
    SgResult field = SendSg("/dev/sg2", kIdentify12, SG_DXFER_FROM_DEV, Bytes(512, 0));
    ASSERT_GE(field.sense.size(), 4u);
    EXPECT_EQ(field.sense[2], 0x24);
}

TEST_F(ScsiDiskSimulator, AnswersSpcCommandsWithResidualCounts)
{
    const Bytes inquiry = {0x12, 0x00, 0x00, 0x00, 0xFF, 0x00};
    SgResult r = SendSg("/dev/sg2", inquiry, SG_DXFER_FROM_DEV, Bytes(255, 0));
    EXPECT_EQ(r.header.status, 0x00);
    EXPECT_EQ(r.header.resid, 255 - 96);
    EXPECT_EQ(std::string(r.data.begin() + 8, r.data.begin() + 14), "SIMSAS");

    const Bytes requestSense = {0x03, 0x00, 0x00, 0x00, 0xFF, 0x00};
    SgResult s = SendSg("/dev/sg2", requestSense, SG_DXFER_FROM_DEV, Bytes(512, 0));
    EXPECT_EQ(s.header.status, 0x00);
    EXPECT_EQ(s.header.sb_len_wr, 0);
    EXPECT_EQ(s.data[0], 0x70);
    EXPECT_EQ(s.header.resid, 512 - 18);

    const Bytes capacity16 = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0};
    SgResult c = SendSg("/dev/sg2", capacity16, SG_DXFER_FROM_DEV, Bytes(32, 0));
    EXPECT_EQ(TestSupport::GetBe(c.data, 0, 8), disk.blocks - 1);
    EXPECT_EQ(TestSupport::GetBe(c.data, 8, 4), 512u);

    // WRITE BUFFER, download microcode with offsets and save, 4 KiB at offset 8 KiB.
    const Bytes writeBuffer = {0x3B, 0x07, 0x00, 0x00, 0x20, 0x00, 0x00, 0x10, 0x00, 0x00};
    SgResult w = SendSg("/dev/sg2", writeBuffer, SG_DXFER_TO_DEV, Bytes(4096, 0x5A));
    EXPECT_EQ(w.header.status, 0x00);
    ASSERT_EQ(disk.bufferWrites.size(), 1u);
    EXPECT_EQ(disk.bufferWrites[0].offset, 0x2000u);
    EXPECT_EQ(disk.bufferWrites[0].data, Bytes(4096, 0x5A));
}

// ---------------------------------------------------------------- NVMe controller

class NvmeSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.AddNode("/dev/nvme0", &controller);
        host.AddNode("/dev/nvme0n1", &controller.NamespaceNode(1));
    }

    // One admin command through the system seam; `command` gets the driver's `result`.
    int Admin(nvme_admin_cmd& command, Bytes& data, int* error = nullptr, const std::string& path = "/dev/nvme0")
    {
        command.addr = data.empty() ? 0 : reinterpret_cast<std::uintptr_t>(data.data());
        command.data_len = static_cast<std::uint32_t>(data.size());
        int fd = Platform::System().Open(path, O_RDWR | O_NONBLOCK);
        errno = 0;
        int result = Platform::System().Ioctl(fd, NVME_IOCTL_ADMIN_CMD, &command);
        if (error != nullptr) *error = errno;
        Platform::System().Close(fd);
        return result;
    }

    static nvme_admin_cmd LogPage(std::uint8_t id, std::uint32_t numd0Based, std::uint64_t offset = 0)
    {
        nvme_admin_cmd command{};
        command.opcode = 0x02;
        command.nsid = 0xFFFFFFFF;
        command.cdw10 = id | ((numd0Based & 0xFFFF) << 16);
        command.cdw11 = numd0Based >> 16;
        command.cdw12 = static_cast<std::uint32_t>(offset);
        command.cdw13 = static_cast<std::uint32_t>(offset >> 32);
        return command;
    }

    TestSupport::FakeSystem host;
    TestSupport::SimulatedNvmeController controller;
};

TEST_F(NvmeSimulator, IdentifiesControllerAndNamespace)
{
    controller.SetModel("ACME NVME EXAMPLE");
    nvme_admin_cmd identify{};
    identify.opcode = 0x06;
    identify.cdw10 = 1;
    identify.timeout_ms = 1234;
    Bytes data(4096, 0);
    ASSERT_EQ(Admin(identify, data), 0);
    EXPECT_EQ(std::string(data.begin() + 24, data.begin() + 41), "ACME NVME EXAMPLE");
    EXPECT_EQ(data[41], ' ');
    EXPECT_EQ(controller.LastCommand().timeoutMs, 1234u);
    EXPECT_EQ(controller.LastCommand().dataLength, 4096u);

    nvme_admin_cmd ns{};
    ns.opcode = 0x06;
    ns.nsid = 1;
    Bytes nsData(4096, 0);
    ASSERT_EQ(Admin(ns, nsData), 0);
    EXPECT_EQ(TestSupport::GetLe(nsData, 0, 8), 1953525168u);
    EXPECT_EQ(nsData[25], 1);  // two LBA formats

    // No namespace 0: Invalid Namespace or Format, with DNR (bit 14).
    ns.nsid = 0;
    EXPECT_EQ(Admin(ns, nsData), TestSupport::NvmeStatus::kInvalidNamespace);
    EXPECT_TRUE(TestSupport::NvmeStatus::kInvalidNamespace & 0x4000);

    // The driver refuses flags.
    identify.flags = 1;
    int error = 0;
    EXPECT_EQ(Admin(identify, data, &error), -1);
    EXPECT_EQ(error, EINVAL);
}

TEST_F(NvmeSimulator, LogPageLengthIsZeroBasedInDwords)
{
    Bytes data(512, 0xEE);
    nvme_admin_cmd health = LogPage(0x02, 127);  // 128 dwords = 512 bytes
    ASSERT_EQ(Admin(health, data), 0);
    EXPECT_EQ(data, controller.logPages[0x02]);

    // One dword too many for the buffer: the controller cannot complete the transfer.
    nvme_admin_cmd tooLong = LogPage(0x02, 128);
    EXPECT_EQ(Admin(tooLong, data), TestSupport::NvmeStatus::kDataTransferError);

    // An offset moves the window; bytes past the page read as zero.
    Bytes window(16, 0xEE);
    nvme_admin_cmd offset = LogPage(0x02, 3, 504);
    ASSERT_EQ(Admin(offset, window), 0);
    EXPECT_EQ(Bytes(window.begin(), window.begin() + 8),
              Bytes(controller.logPages[0x02].begin() + 504, controller.logPages[0x02].end()));
    EXPECT_EQ(Bytes(window.begin() + 8, window.end()), Bytes(8, 0));

    nvme_admin_cmd unknown = LogPage(0x77, 127);
    EXPECT_EQ(Admin(unknown, data), TestSupport::NvmeStatus::kInvalidLogPage);
}

// Scopes as NVMe 1.4 keeps them, on a controller with two namespaces: a controller
// feature is set with 0 or FFFFFFFFh only; a namespace feature is read and set per
// namespace and never with 0; the maker's features take any namespace id.
TEST_F(NvmeSimulator, FeaturesKeepTheirScope)
{
    controller.AddNamespace(2, 1000);
    controller.features[0xC6] = {};
    struct Case {
        std::uint8_t opcode;  // 0Ah Get Features, 09h Set Features
        std::uint8_t fid;
        std::uint32_t nsid;
        std::uint32_t value;
        int status;
    };
    const Case cases[] = {
        {0x09, 0x04, 0, 350, 0},
        {0x09, 0x04, 0xFFFFFFFF, 351, 0},
        {0x09, 0x04, 1, 352, TestSupport::NvmeStatus::kFeatureNotNamespaceSpecific},
        {0x0A, 0x04, 1, 351, 0},  // a controller feature is read whatever the id
        {0x09, 0x05, 1, 30, 0},
        {0x09, 0x05, 2, 60, 0},
        {0x09, 0x05, 0, 90, TestSupport::NvmeStatus::kInvalidNamespace},
        {0x09, 0x05, 3, 90, TestSupport::NvmeStatus::kInvalidNamespace},
        {0x0A, 0x05, 1, 30, 0},
        {0x0A, 0x05, 2, 60, 0},
        {0x0A, 0x05, 0, 0, TestSupport::NvmeStatus::kInvalidNamespace},
        {0x0A, 0x05, 0xFFFFFFFF, 0, TestSupport::NvmeStatus::kInvalidNamespace},
        {0x09, 0x05, 0xFFFFFFFF, 10, 0},  // every namespace
        {0x0A, 0x05, 2, 10, 0},
        {0x09, 0xC6, 1, 2, 0},
        {0x0A, 0xC6, 0, 2, 0},
    };
    Bytes none;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.opcode) + " " + std::to_string(c.fid) + " " + std::to_string(c.nsid));
        nvme_admin_cmd command{};
        command.opcode = c.opcode;
        command.nsid = c.nsid;
        command.cdw10 = c.fid;
        command.cdw11 = c.opcode == 0x09 ? c.value : 0;
        EXPECT_EQ(Admin(command, none), c.status);
        if (c.opcode == 0x0A && c.status == 0) {
            EXPECT_EQ(command.result, c.value);
        }
    }
}

// Writes are counted per namespace: the SMART / health log of one namespace holds its
// own, that of the whole controller (FFFFFFFFh) the page's figures and every namespace's.
TEST_F(NvmeSimulator, HealthLogCountsTheWritesOfEachNamespace)
{
    controller.AddNamespace(2, 100000);
    host.AddNode("/dev/nvme0n2", &controller.NamespaceNode(2));
    const std::uint64_t before = TestSupport::GetLe(controller.logPages[0x02], 80, 8);
    auto write = [&](const std::string& node, std::uint16_t blocks) {
        Bytes data((blocks + 1u) * 512u, 0x5A);
        nvme_user_io io{};
        io.opcode = 0x01;
        io.nblocks = blocks;
        io.addr = reinterpret_cast<std::uintptr_t>(data.data());
        int fd = Platform::System().Open(node, O_RDWR);
        EXPECT_EQ(Platform::System().Ioctl(fd, NVME_IOCTL_SUBMIT_IO, &io), 0);
        Platform::System().Close(fd);
    };
    write("/dev/nvme0n1", 1999);  // 2000 units
    write("/dev/nvme0n1", 0);     // 1
    write("/dev/nvme0n2", 999);   // 1000
    auto health = [&](std::uint32_t nsid) {
        Bytes data(512, 0);
        nvme_admin_cmd log = LogPage(0x02, 127);
        log.nsid = nsid;
        EXPECT_EQ(Admin(log, data), 0);
        return data;
    };
    const Bytes first = health(1);
    EXPECT_EQ(TestSupport::GetLe(first, 48, 8), 3u);  // 2001 units: thousands, rounded up
    EXPECT_EQ(TestSupport::GetLe(first, 80, 8), 2u);
    const Bytes second = health(2);
    EXPECT_EQ(TestSupport::GetLe(second, 48, 8), 1u);
    EXPECT_EQ(TestSupport::GetLe(second, 80, 8), 1u);
    const Bytes whole = health(0xFFFFFFFF);
    EXPECT_EQ(TestSupport::GetLe(whole, 48, 8),
              TestSupport::GetLe(controller.logPages[0x02], 48, 8) + 4u);  // 3001 units
    EXPECT_EQ(TestSupport::GetLe(whole, 80, 8), before + 3u);
    EXPECT_EQ(TestSupport::GetLe(whole, 1, 2), TestSupport::GetLe(controller.logPages[0x02], 1, 2));
}

TEST_F(NvmeSimulator, NodesAnswerAsTheDriverDoes)
{
    Bytes block(1024, 0xEE);
    nvme_user_io read{};
    read.opcode = 0x02;
    read.nblocks = 1;
    read.addr = reinterpret_cast<std::uintptr_t>(block.data());
    int controllerFd = Platform::System().Open("/dev/nvme0", O_RDWR);
    int namespaceFd = Platform::System().Open("/dev/nvme0n1", O_RDWR);
    errno = 0;
    EXPECT_EQ(Platform::System().Ioctl(controllerFd, NVME_IOCTL_SUBMIT_IO, &read), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(Platform::System().Ioctl(namespaceFd, NVME_IOCTL_SUBMIT_IO, &read), 0);
    EXPECT_EQ(block, Bytes(1024, 0));
    EXPECT_EQ(Platform::System().Ioctl(namespaceFd, NVME_IOCTL_ID, nullptr), 1);
    EXPECT_EQ(Platform::System().Ioctl(controllerFd, NVME_IOCTL_ID, nullptr), -1);
    Platform::System().Close(controllerFd);
    Platform::System().Close(namespaceFd);
}

TEST_F(NvmeSimulator, FirmwareSelfTestAndFaults)
{
    // Two 4 KiB pieces, then commit to slot 2 for the next reset.
    for (std::uint32_t piece = 0; piece < 2; ++piece) {
        nvme_admin_cmd download{};
        download.opcode = 0x11;
        download.cdw10 = 4096 / 4 - 1;
        download.cdw11 = piece * 4096 / 4;
        Bytes chunk(4096, static_cast<std::uint8_t>(piece + 1));
        ASSERT_EQ(Admin(download, chunk), 0);
    }
    ASSERT_EQ(controller.firmwareChunks.size(), 2u);
    EXPECT_EQ(controller.firmwareChunks[1].offsetBytes, 4096u);
    nvme_admin_cmd commit{};
    commit.opcode = 0x10;
    commit.cdw10 = 2 | (1 << 3);
    Bytes none;
    EXPECT_EQ(Admin(commit, none), 0);
    EXPECT_EQ(Admin(commit, none), TestSupport::NvmeStatus::kInvalidFirmwareImage);

    // A short self-test that stays in progress for one poll of the self-test log.
    controller.selfTestPolls = 1;
    nvme_admin_cmd start{};
    start.opcode = 0x14;
    start.nsid = 0xFFFFFFFF;
    start.cdw10 = 1;
    ASSERT_EQ(Admin(start, none), 0);
    EXPECT_EQ(Admin(start, none), TestSupport::NvmeStatus::kSelfTestInProgress);
    Bytes log(564, 0);
    nvme_admin_cmd poll = LogPage(0x06, 564 / 4 - 1);
    ASSERT_EQ(Admin(poll, log), 0);
    EXPECT_EQ(log[0], 1);
    ASSERT_EQ(Admin(poll, log), 0);
    EXPECT_EQ(log[0], 0);
    EXPECT_EQ(log[4], 0x10);  // short test, no error

    TestSupport::NvmeFault status;
    status.matches = TestSupport::OnNvmeOpcode(0x06);
    status.status = 0x4002;
    controller.AddFault(status);
    TestSupport::NvmeFault timeout;
    timeout.timeout = true;
    controller.AddFault(timeout);
    nvme_admin_cmd identify{};
    identify.opcode = 0x06;
    identify.cdw10 = 1;
    Bytes data(4096, 0);
    EXPECT_EQ(Admin(identify, data), 0x4002);
    int error = 0;
    EXPECT_EQ(Admin(identify, data, &error), -1);
    EXPECT_EQ(error, EINTR);
    EXPECT_EQ(Admin(identify, data), 0);
}

}  // namespace
