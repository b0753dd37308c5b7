// "-firmware_update" as a user runs it: the whole program over a simulated host, the image
// read from a real file, every piece checked where the drive received it (the SATA drive's
// DOWNLOAD MICROCODE segments, the NVMe controller's Firmware Image Download and Commit,
// the SAS disk's WRITE BUFFER), against the image bytes.

#include "frontend/FrontEndHost.h"

#include "catalogue/ProductNames.h"
#include "commands/FirmwareSenders.h"
#include "commands/FirmwareUpdate.h"
#include "frontend/CommandRegistry.h"
#include "readers/CatalogueDrives.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <linux/nvme_ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using FrontEndTest::ProgramHost;
using FrontEndTest::RunResult;
using TestSupport::Bytes;

namespace {

// Drives the whole program over a simulated host with a SATA, a SAS and an NVMe drive, writes
// firmware images to a temporary directory and runs "-firmware_update" on each drive. The fixture
// starts each test with a fresh command map and reads back what each simulated drive recorded: ATA
// commands, NVMe admin commands, SCSI CDBs, the received segments and the image put together from
// them. The tables of expected pieces give offsets and counts in each drive's own units, and each
// piece's payload is compared with the matching slice of the image. Later groups cover SMART and
// standby handling around ATA downloads, how failures are judged, the confirmation prompt, image
// file checks, the Vessik closing step, and the FirmwareUpdate object used directly with its name
// and image callbacks.
constexpr std::size_t kPiece256 = 512 * 256;

// Image bytes that are never zero, so zero padding and shifted pieces both show.
Bytes ImageOf(std::size_t size)
{
    Bytes image(size);
    // The value is 1 + (something mod 255), so it falls in 1..255 and is never zero: i = 0 gives
    // 1, i = 1 gives 8. The i / 251 term moves the pattern once every 251 bytes, so a piece taken
    // from the wrong offset does not match by repeating.
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(1 + (i * 7 + i / 251) % 255);
    return image;
}

// The image's bytes [offset, offset + length), zero-padded where the image ends.
Bytes Slice(const Bytes& image, std::size_t offset, std::size_t length)
{
    Bytes slice(length, 0);
    // The loop stops at whichever comes first, the requested length or the image's end, and leaves
    // the rest zero. For example, Slice of a 4097-byte image at offset 4096 with length 4 gives
    // image[4096] followed by three zeros.
    for (std::size_t i = 0; i < length && offset + i < image.size(); ++i) slice[i] = image[offset + i];
    return slice;
}

// One piece as the drive must see it, in the drive's own units.
struct Expected {
    uint32_t offset;
    uint32_t count;
};

struct SizeCase {
    std::size_t size;
    // ATA rounds up to whole 512-byte blocks, so 4097 bytes become 9 blocks in one piece, and a
    // piece never holds more than 256 blocks (kPiece256 bytes).
    std::vector<Expected> ata;   // 512-byte blocks: offset, count
    // NVMe rounds up to whole dwords and splits into 1024-dword (4096-byte) pieces: 511 bytes
    // become 128 dwords, and 4097 bytes become 1024 dwords plus 1 at offset 1024.
    std::vector<Expected> nvme;  // dwords: offset, count
    // SCSI sends exactly the image's bytes in 4096-byte pieces with no padding, so 511 bytes go as
    // 511 and 4097 as 4096 plus 1.
    std::vector<Expected> scsi;  // bytes: offset, parameter list length
};

std::vector<Expected> Repeat(uint32_t pieces, uint32_t each, Expected last)
{
    std::vector<Expected> all;
    // Builds `pieces` equal pieces starting at 0, each, 2*each and so on, then appends `last`.
    // Repeat(32, 1024, {32768, 1}) gives 32 full 1024-dword pieces ending at 32767 and a final
    // single dword at 32768, which covers kPiece256 + 1 = 131073 bytes.
    for (uint32_t i = 0; i < pieces; ++i) all.push_back({i * each, each});
    all.push_back(last);
    return all;
}

const std::vector<SizeCase>& SizeCases()
{
    // Sizes 1, 511 and 512 test rounding below one unit, one unit and exactly one block; 4097 is
    // one byte past an NVMe or SCSI piece; kPiece256 + 1 is one byte past a full 256-block ATA
    // piece, so every path has to send a one-unit trailing piece.
    static const std::vector<SizeCase> cases = {
        {1, {{0, 1}}, {{0, 1}}, {{0, 1}}},
        {511, {{0, 1}}, {{0, 128}}, {{0, 511}}},
        {512, {{0, 1}}, {{0, 128}}, {{0, 512}}},
        {4097, {{0, 9}}, {{0, 1024}, {1024, 1}}, {{0, 4096}, {4096, 1}}},
        {kPiece256 + 1, {{0, 256}, {256, 1}}, Repeat(32, 1024, {32768, 1}),
         Repeat(32, 4096, {131072, 1})},
    };
    return cases;
}

class FirmwareUpdateRun : public ::testing::Test {
protected:
    FirmwareUpdateRun()
    {
        // Replacing the map before registering means that only the commands RegisterCommands adds
        // are available to the run.
        host_.commands = CommandMap();
        RegisterCommands(host_.commands);
        // These identities are the only ones the fixture sets for the SAS and NVMe drives; the
        // SATA model is set by each test that needs one.
        host_.sas.vendor = "QUORV";
        host_.sas.product = "QUORV SAS SSD";
        host_.nvme.SetModel("QUORV NVMe SSD");
    }

    std::string PutImage(const Bytes& image, const std::string& name = "image.bin")
    {
        const std::string path = directory_ / name;
        // The image is written as a real file so that the program's own file checks and reads run
        // exactly as they do for a user.
        TestSupport::TempDirectory::Put(path, std::string(image.begin(), image.end()));
        return path;
    }

    RunResult Run(const std::vector<std::string>& words, const std::string& answers = "")
    {
        // The answers string is given to the program as console input for the confirmation prompt.
        // An empty string means the prompt reads end of input.
        std::istringstream input(answers);
        ScopedConsoleInput console(input);
        return host_.Run(words);
    }

    RunResult Update(const std::string& index, const std::string& path)
    {
        // "-force" skips the confirmation prompt, so these runs need no console answers.
        return Run({"-drive_index", index, "-firmware_update", path, "-force"});
    }

    std::vector<TestSupport::SimulatedSataDrive::AtaCommand> AtaCommandsOf(uint8_t command) const
    {
        std::vector<TestSupport::SimulatedSataDrive::AtaCommand> found;
        for (const auto& sent : host_.sata.ataCommands) {
            if (sent.command == command) found.push_back(sent);
        }
        return found;
    }
    std::vector<uint16_t> SmartSwitches() const
    {
        std::vector<uint16_t> found;
        for (const auto& sent : host_.sata.ataCommands) {
            // Only the low byte of the feature register is compared, so any high bits the record
            // carries do not stop a match with the SMART ENABLE (0xD8) and SMART DISABLE (0xD9)
            // subcommands of SMART (0xB0).
            const uint8_t feature = sent.feature & 0xFF;
            // The switches are returned in the order they were sent, which lets tests check that
            // disable came before enable.
            if (sent.command == 0xB0 && (feature == 0xD8 || feature == 0xD9)) found.push_back(feature);
        }
        return found;
    }
    std::vector<TestSupport::NvmeCommandRecord> NvmeOf(uint8_t opcode) const
    {
        std::vector<TestSupport::NvmeCommandRecord> found;
        for (const auto& sent : host_.nvme.commands) {
            // Only admin ioctls count, and within them only the given opcode: 0x11 is Firmware
            // Image Download and 0x10 is Firmware Commit.
            if (sent.request == NVME_IOCTL_ADMIN_CMD && sent.opcode == opcode) {
                found.push_back(sent);
            }
        }
        return found;
    }
    std::vector<TestSupport::ScsiCommandRecord> ScsiOf(uint8_t opcode) const
    {
        std::vector<TestSupport::ScsiCommandRecord> found;
        for (const auto& sent : host_.sas.commands) {
            // An empty CDB is skipped before cdb[0] is read; 0x3B is WRITE BUFFER.
            if (!sent.cdb.empty() && sent.cdb[0] == opcode) found.push_back(sent);
        }
        return found;
    }
    // Nothing that writes firmware reached any drive.
    void ExpectNothingSent() const
    {
        // Every path is covered, whichever drive index the test selected: no ATA segments, no
        // SMART switch, no standby, no NVMe download or commit and no SCSI WRITE BUFFER.
        EXPECT_TRUE(host_.sata.microcode.empty());
        EXPECT_TRUE(SmartSwitches().empty());
        EXPECT_EQ(host_.sata.standbyCommands, 0);
        EXPECT_TRUE(NvmeOf(0x11).empty());
        EXPECT_TRUE(NvmeOf(0x10).empty());
        EXPECT_TRUE(ScsiOf(0x3B).empty());
    }

    ProgramHost host_;
    TestSupport::TempDirectory directory_;
};

// Drive indices as given to "-drive_index", in the order in which the simulated host presents its
// drives.
const std::string kSata = "0";
const std::string kSas = "1";
const std::string kNvme = "2";

// ------------------------------------------------------------------ pieces on the wire

TEST_F(FirmwareUpdateRun, AtaPiecesAreWhole512ByteBlocksOnEverySectorSize)
{
    for (const uint32_t sectorSize : {512u, 4096u}) {
        for (const SizeCase& c : SizeCases()) {
            SCOPED_TRACE("sector size " + std::to_string(sectorSize) + ", image of " +
                         std::to_string(c.size) + " bytes");
            // The drive is replaced on each pass because its segment and command records
            // accumulate, and the sector size has to be set before the program identifies it.
            host_.sata = TestSupport::SimulatedSataDrive();
            host_.sata.SetModel("QUORV SSD SC2KB480G8");
            // The logical and physical sector size do not change the pieces: the expected ATA
            // pieces are the same 512-byte blocks for 512 and 4096.
            host_.sata.SetSectorSizes(sectorSize, sectorSize);
            const Bytes image = ImageOf(c.size);
            const RunResult run = Update(kSata, PutImage(image));
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_NE(run.output.find("Firmware Update Successful.\nPlease reboot the system.\n"),
                      std::string::npos);

            const auto& segments = host_.sata.microcode;
            ASSERT_EQ(segments.size(), c.ata.size());
            for (std::size_t i = 0; i < segments.size(); ++i) {
                SCOPED_TRACE("piece " + std::to_string(i));
                // Subcommand 0x03 is DOWNLOAD MICROCODE with offsets; bufferOffset and blockCount
                // are both counted in 512-byte blocks.
                EXPECT_EQ(segments[i].subcommand, 0x03);
                EXPECT_EQ(segments[i].bufferOffset, c.ata[i].offset);
                EXPECT_EQ(segments[i].blockCount, c.ata[i].count);
                EXPECT_EQ(segments[i].data, Slice(image, 512u * c.ata[i].offset, 512u * c.ata[i].count));
            }
            // Every command carried exactly its blocks and ran under the 10-second time-out,
            // but the last: with it the drive may switch to the new microcode before it
            // answers, and gets two minutes.
            const auto downloads = AtaCommandsOf(0x92);
            ASSERT_EQ(downloads.size(), c.ata.size());
            for (std::size_t i = 0; i < downloads.size(); ++i) {
                const auto& sent = downloads[i];
                // scsiIndex ties each ATA command to the pass-through transfer that carried it,
                // which is where the transfer length and time-out were recorded.
                EXPECT_EQ(host_.sata.commands.at(sent.scsiIndex).dxferLength, sent.expectedBytes);
                EXPECT_EQ(host_.sata.commands.at(sent.scsiIndex).timeoutMs,
                          i + 1 == downloads.size() ? 120000u : 10000u)
                    << "piece " << i;
                EXPECT_FALSE(sent.transferFailed);
            }
            // The drive's assembled image is the file padded with zeros up to whole blocks: 4097
            // bytes compare against 4608, the last 511 of them zero.
            EXPECT_EQ(host_.sata.microcodeImage, Slice(image, 0, (c.size + 511) / 512 * 512));
        }
    }
}

TEST_F(FirmwareUpdateRun, NvmePiecesAndCommit)
{
    for (const SizeCase& c : SizeCases()) {
        SCOPED_TRACE("image of " + std::to_string(c.size) + " bytes");
        // Only the command records are cleared; firmwareCommits keeps growing, so the checks below
        // read its last entry.
        host_.nvme.commands.clear();
        const Bytes image = ImageOf(c.size);
        const RunResult run = Update(kNvme, PutImage(image));
        ASSERT_EQ(run.status, 0) << run.output;

        const auto downloads = NvmeOf(0x11);
        ASSERT_EQ(downloads.size(), c.nvme.size());
        for (std::size_t i = 0; i < downloads.size(); ++i) {
            SCOPED_TRACE("piece " + std::to_string(i));
            // For example, a 1024-dword piece carries 1023 in cdw10, and its byte length is 4 *
            // 1024 = 4096.
            EXPECT_EQ(downloads[i].cdw[10], c.nvme[i].count - 1);  // 0's based
            EXPECT_EQ(downloads[i].cdw[11], c.nvme[i].offset);
            EXPECT_EQ(downloads[i].dataLength, 4u * c.nvme[i].count);
            EXPECT_EQ(downloads[i].dataOut, Slice(image, 4u * c.nvme[i].offset, 4u * c.nvme[i].count));
            EXPECT_EQ(downloads[i].timeoutMs, 200000u);
        }
        const auto commits = NvmeOf(0x10);
        ASSERT_EQ(commits.size(), 1u);
        // 9 is 1 | (1 << 3): the slot is in bits 0-2 and the commit action starts at bit 3.
        EXPECT_EQ(commits[0].cdw[10], 9u);  // slot 1, action 1: activate at the next reset
        EXPECT_EQ(commits[0].timeoutMs, 200000u);
        ASSERT_FALSE(host_.nvme.firmwareCommits.empty());
        EXPECT_EQ(host_.nvme.firmwareCommits.back().slot, 1);
        EXPECT_EQ(host_.nvme.firmwareCommits.back().action, 1);
    }
}

TEST_F(FirmwareUpdateRun, ScsiPiecesNeverCarryMoreThanTheImage)
{
    for (const uint32_t blockLength : {512u, 4096u}) {
        for (const SizeCase& c : SizeCases()) {
            SCOPED_TRACE("block length " + std::to_string(blockLength) + ", image of " +
                         std::to_string(c.size) + " bytes");
            host_.sas.blockLength = blockLength;
            // Commands, buffer writes and the assembled image are all cleared, because the SAS
            // drive is not replaced between passes.
            host_.sas.commands.clear();
            host_.sas.bufferWrites.clear();
            host_.sas.microcodeImage.clear();
            const Bytes image = ImageOf(c.size);
            const RunResult run = Update(kSas, PutImage(image));
            ASSERT_EQ(run.status, 0) << run.output;

            const auto writes = ScsiOf(0x3B);
            ASSERT_EQ(writes.size(), c.scsi.size());
            for (std::size_t i = 0; i < writes.size(); ++i) {
                SCOPED_TRACE("piece " + std::to_string(i));
                const Bytes& cdb = writes[i].cdb;
                ASSERT_EQ(cdb.size(), 10u);
                EXPECT_EQ(cdb[1], 0x07);  // download microcode with offsets, save and activate
                EXPECT_EQ(cdb[2], 0x00);
                // The buffer offset and the parameter list length are 3-byte big-endian fields at
                // CDB bytes 3-5 and 6-8, both counted in bytes.
                EXPECT_EQ(TestSupport::GetBe(cdb, 3, 3), c.scsi[i].offset);
                EXPECT_EQ(TestSupport::GetBe(cdb, 6, 3), c.scsi[i].count);
                EXPECT_EQ(writes[i].dxferLength, c.scsi[i].count);
                EXPECT_EQ(writes[i].dataOut, Slice(image, c.scsi[i].offset, c.scsi[i].count));
                EXPECT_EQ(writes[i].timeoutMs, 200000u);
            }
            // The received image equals the file byte for byte, with no padding, which is what the
            // test name claims.
            EXPECT_EQ(host_.sas.microcodeImage, image);
        }
    }
}

// The time-outs are the path's own again once the senders are done.
TEST_F(FirmwareUpdateRun, TimeOutsComeBackAfterTheUpdate)
{
    const std::string path = PutImage(ImageOf(4097));
    ASSERT_EQ(Update(kSata, path).status, 0);
    const auto identifies = AtaCommandsOf(0xEC);
    // At least two IDENTIFY DEVICE commands are needed: the first from before the update and the
    // last from after it.
    ASSERT_GE(identifies.size(), 2u);
    EXPECT_EQ(host_.sata.commands.at(identifies.back().scsiIndex).timeoutMs,
              host_.sata.commands.at(identifies.front().scsiIndex).timeoutMs);
    // The later IDENTIFY must not still carry the 10-second download time-out.
    EXPECT_NE(host_.sata.commands.at(identifies.back().scsiIndex).timeoutMs, 10000u);

    host_.nvme.commands.clear();
    ASSERT_EQ(Update(kNvme, path).status, 0);
    const auto commit = std::find_if(host_.nvme.commands.begin(), host_.nvme.commands.end(),
                                     [](const auto& sent) { return sent.request == NVME_IOCTL_ADMIN_CMD && sent.opcode == 0x10; });
    ASSERT_NE(commit, host_.nvme.commands.end());
    // The search starts after the commit, so it only finds an Identify (0x06) sent once the update
    // was over.
    const auto after = std::find_if(commit + 1, host_.nvme.commands.end(),
                                    [](const auto& sent) { return sent.request == NVME_IOCTL_ADMIN_CMD && sent.opcode == 0x06; });
    ASSERT_NE(after, host_.nvme.commands.end());
    EXPECT_EQ(after->timeoutMs, 60000u);  // the NVMe path's own
}

// ------------------------------------------------------------------ the ATA preparation

TEST_F(FirmwareUpdateRun, SmartIsLeftAsItWas)
{
    const std::string path = PutImage(ImageOf(600));

    ASSERT_EQ(Update(kSata, path).status, 0);
    // With SMART enabled the program first disables it (0xD9) and afterwards enables it again
    // (0xD8), in that order, and sends two standby commands.
    EXPECT_EQ(SmartSwitches(), (std::vector<uint16_t>{0xD9, 0xD8}));
    EXPECT_TRUE(host_.sata.smartEnabled);
    EXPECT_EQ(host_.sata.standbyCommands, 2);

    host_.sata.ataCommands.clear();
    // Clearing the ATA records and turning SMART off gives a second run whose switches can be
    // checked on their own.
    host_.sata.smartEnabled = false;
    const RunResult disabled = Update(kSata, path);
    ASSERT_EQ(disabled.status, 0) << disabled.output;
    // A drive that had SMART off gets no switch in either direction.
    EXPECT_TRUE(SmartSwitches().empty());
    EXPECT_FALSE(host_.sata.smartEnabled);
}

TEST_F(FirmwareUpdateRun, SmartLeftOffAfterADeliveredImageIsShownBeforeTheSuccess)
{
    TestSupport::Fault refuse;
    // Only the re-enable (0xD8) fails; the disable before the download still succeeds.
    refuse.matches = TestSupport::OnAtaCommand(0xB0, 0xD8);
    refuse.ataError = 0x04;
    host_.sata.AddFault(refuse);
    const RunResult run = Update(kSata, PutImage(ImageOf(600)));
    // The image was delivered: the update passed, and the drive is left without SMART.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(host_.sata.microcode.size(), 1u);
    EXPECT_EQ(SmartSwitches(), (std::vector<uint16_t>{0xD9, 0xD8}));
    EXPECT_FALSE(host_.sata.smartEnabled);
    const std::string tail = FrontEndTest::StatusLine("Error: Failed to enable SMART.") +
                             "Firmware Update Successful.\nPlease reboot the system.\n" +
                             FrontEndTest::StatusLine("Completed successfully.");
    ASSERT_GE(run.output.size(), tail.size());
    // The failed enable is reported before the success lines, and the run still ends with the
    // program's final status line.
    EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail) << run.output;
}

// A family that the catalogue marks as sitting behind the RAID library: the drive gets no
// SMART switch and no standby around the download.
TEST_F(FirmwareUpdateRun, ADriveBehindTheRaidLibraryIsNotPrepared)
{
    const ReaderTest::CatalogueDrive drive = ReaderTest::CatalogueModel(ProductFamilyLunavik, nullptr);
    ASSERT_FALSE(drive.model.empty());
    host_.sata.SetModel(drive.model);
    // kPiece256 + 1 bytes make two pieces, so the download itself is the same as for any other
    // SATA drive.
    const RunResult run = Update(kSata, PutImage(ImageOf(kPiece256 + 1)));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(host_.sata.microcode.size(), 2u);
    EXPECT_TRUE(SmartSwitches().empty());
    // Neither STANDBY IMMEDIATE (0xE0) nor any other standby is sent to this family.
    EXPECT_TRUE(AtaCommandsOf(0xE0).empty());
    EXPECT_EQ(host_.sata.standbyCommands, 0);
    EXPECT_TRUE(host_.sata.smartEnabled);
}

TEST_F(FirmwareUpdateRun, RefusedPieceFailsAndStillRestoresSmart)
{
    // Only the second segment (index 1) is refused; the first is taken.
    host_.sata.refuseMicrocode = [](const auto&, std::size_t index) { return index == 1; };
    const RunResult run = Update(kSata, PutImage(ImageOf(kPiece256 + 1)));
    EXPECT_EQ(run.status, 19);
    EXPECT_NE(run.output.find("Error: Firmware update failed."), std::string::npos);
    // Both segments reach the drive, the refused one included, and no retry follows.
    EXPECT_EQ(host_.sata.microcode.size(), 2u);
    EXPECT_EQ(SmartSwitches(), (std::vector<uint16_t>{0xD9, 0xD8}));
    EXPECT_TRUE(host_.sata.smartEnabled);
    // The run records exactly one sleep, of 5, on the host.
    EXPECT_EQ(host_.host.sleeps, (std::vector<int>{5}));
}

TEST_F(FirmwareUpdateRun, StandbyRefusedEndsBeforeAnyPiece)
{
    TestSupport::Fault refuse;
    // Every STANDBY IMMEDIATE fails, so the run stops before any segment is sent.
    refuse.matches = TestSupport::OnAtaCommand(0xE0);
    refuse.ataError = 0x04;
    host_.sata.AddFault(refuse);
    const RunResult run = Update(kSata, PutImage(ImageOf(600)));
    EXPECT_EQ(run.status, 86);
    EXPECT_TRUE(host_.sata.microcode.empty());
    // The program leaves SMART enabled after the failed standby.
    EXPECT_TRUE(host_.sata.smartEnabled);
}

// ------------------------------------------------------------------ the verdict

TEST_F(FirmwareUpdateRun, AChangedFirmwareRevisionPassesWhateverTheSenderSaid)
{
    // The drive takes the image, switches to it, and only then refuses the last piece.
    host_.sata.refuseMicrocode = [this](const auto&, std::size_t index) {
        if (index != 1) return false;
        // The revision changes before the refusal is returned, so when the program re-reads the
        // drive it sees new firmware even though the last segment failed.
        host_.sata.SetFirmware("XCV10200");
        return true;
    };
    const RunResult run = Update(kSata, PutImage(ImageOf(kPiece256 + 1)));
    // Status 0 despite the refused segment shows that the changed revision decides the result.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Firmware Update Successful."), std::string::npos);
}

TEST_F(FirmwareUpdateRun, NvmeCommitErrorFailsWithoutReset)
{
    TestSupport::NvmeFault refuse;
    refuse.matches = TestSupport::OnNvmeOpcode(0x10);
    refuse.status = TestSupport::NvmeStatus::kInvalidFirmwareImage;
    host_.nvme.AddFault(refuse);
    const RunResult run = Update(kNvme, PutImage(ImageOf(4097)));
    EXPECT_EQ(run.status, 19);
    // Both download pieces of the 4097-byte image went before the commit failed.
    EXPECT_EQ(NvmeOf(0x11).size(), 2u);
    // A failed commit leads to no controller reset.
    EXPECT_EQ(host_.nvme.resets, 0);
}

TEST_F(FirmwareUpdateRun, NvmeDownloadRefusedSendsNoCommit)
{
    TestSupport::NvmeFault refuse;
    refuse.matches = TestSupport::OnNvmeOpcode(0x11);
    refuse.status = TestSupport::NvmeStatus::kInvalidOpcode;
    host_.nvme.AddFault(refuse);
    const RunResult run = Update(kNvme, PutImage(ImageOf(4097)));
    EXPECT_EQ(run.status, 19);
    // The first download is refused, so the second piece is never sent and no commit follows.
    EXPECT_EQ(NvmeOf(0x11).size(), 1u);
    EXPECT_TRUE(NvmeOf(0x10).empty());
}

TEST_F(FirmwareUpdateRun, ScsiPieceRefusedFails)
{
    TestSupport::Fault refuse;
    refuse.matches = TestSupport::OnOpcode(0x3B);
    // Every WRITE BUFFER ends with this sense data, so the update stops after its first piece.
    refuse.scsiSense = std::array<uint8_t, 3>{0x05, 0x24, 0x00};
    host_.sas.AddFault(refuse);
    const RunResult run = Update(kSas, PutImage(ImageOf(4097)));
    EXPECT_EQ(run.status, 19);
    EXPECT_EQ(ScsiOf(0x3B).size(), 1u);
}

// ------------------------------------------------------------------ the prompt

TEST_F(FirmwareUpdateRun, OnlyYesAtThePromptSendsAnything)
{
    const std::string path = PutImage(ImageOf(600));
    const std::string prompt = "Proceed with the update? (Y|N): ";
    for (const auto& [answer, status] : std::vector<std::pair<std::string, int32_t>>{
             {"n\n", 81}, {"N\n", 81}, {"", 81}, {"x\n", 81}, {"y\n", 0}, {"Y\n", 0}}) {
        SCOPED_TRACE("answer '" + answer + "'");
        // A fresh drive for each answer keeps the segment count of one accepted run from showing
        // up in the next.
        host_.sata = TestSupport::SimulatedSataDrive();
        host_.sata.SetModel("QUORV SSD SC2KB480G8");
        const RunResult run = Run({"-drive_index", kSata, "-firmware_update", path}, answer);
        EXPECT_EQ(run.status, status);
        EXPECT_NE(run.output.find("WARNING! You have selected to update the drives firmware!"),
                  std::string::npos);
        EXPECT_NE(run.output.find(prompt), std::string::npos);
        if (status == 81) {
            EXPECT_EQ(run.output.find("Updating the drive's firmware..."), std::string::npos);
            // A declined update must send nothing firmware-related to any of the three drives.
            ExpectNothingSent();
        } else {
            EXPECT_NE(run.output.find("Given firmware binary: " + path + "\nUpdating the drive's "
                                      "firmware...\n"),
                      std::string::npos);
            EXPECT_EQ(host_.sata.microcode.size(), 1u);
        }
    }
}

TEST_F(FirmwareUpdateRun, SecurityEnabledEndsWithoutPrompt)
{
    host_.sata.securityEnabled = true;
    // A "y" answer is ready but never read, because the run ends with 136 before the prompt.
    const RunResult run = Run({"-drive_index", kSata, "-firmware_update", PutImage(ImageOf(600))}, "y\n");
    EXPECT_EQ(run.status, 136);
    EXPECT_EQ(run.output.find("(Y|N)"), std::string::npos);
    ExpectNothingSent();
}

TEST_F(FirmwareUpdateRun, NoFileOrNoSelectionIsInvalid)
{
    const std::string path = PutImage(ImageOf(600));
    // In order: no image path, no drive selected, and two image paths. Each is rejected with 73
    // before anything is sent.
    EXPECT_EQ(Run({"-drive_index", kSata, "-firmware_update"}, "y\n").status, 73);
    EXPECT_EQ(Run({"-firmware_update", path, "-force"}).status, 73);
    EXPECT_EQ(Run({"-drive_index", kSata, "-firmware_update", path, "other.bin", "-force"}).status, 73);
    ExpectNothingSent();
}

// ------------------------------------------------------------------ the image file

TEST_F(FirmwareUpdateRun, UnusableImagesAreRefusedBeforeThePromptWithNothingSent)
{
    const std::string directory = directory_ / "folder";
    std::filesystem::create_directory(directory);
    const std::string fifo = directory_ / "fifo";
    // A FIFO exists on disk but is not a regular file, and so is a directory; "/dev/null" is a
    // device.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string empty = PutImage({}, "empty.bin");
    // Sparse files: one byte beyond what each download's offset field addresses.
    const std::string ataTooLarge = directory_ / "ata.bin";
    const std::string scsiTooLarge = directory_ / "scsi.bin";
    TestSupport::TempDirectory::Put(ataTooLarge, "");
    // 65536 blocks of 512 bytes is the most the ATA 16-bit block offset can address (33554432
    // bytes); resize_file makes the file one byte larger without writing its contents.
    std::filesystem::resize_file(ataTooLarge, 65536ull * 512 + 1);
    TestSupport::TempDirectory::Put(scsiTooLarge, "");
    // 1 << 24 = 16777216 bytes is the reach of the 3-byte SCSI buffer offset; here too the file is
    // one byte over.
    std::filesystem::resize_file(scsiTooLarge, (1ull << 24) + 1);

    struct Case {
        std::string index;
        std::string path;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {kSata, directory, "must be a regular file"},
             {kSata, fifo, "must be a regular file"},
             {kSata, "/dev/null", "must be a regular file"},
             {kSata, directory_ / "missing.bin", "Cannot read the firmware image file"},
             {kSata, empty, "is empty"},
             {kNvme, empty, "is empty"},
             {kSas, empty, "is empty"},
             {kSata, ataTooLarge, "is larger than the 33554432 bytes"},
             {kSas, scsiTooLarge, "is larger than the 16777216 bytes"},
         }) {
        SCOPED_TRACE(c.path + " on drive " + c.index);
        const RunResult run = Run({"-drive_index", c.index, "-firmware_update", c.path}, "y\n");
        // Every unusable file gives status 10, shows no prompt and prints both its own message and
        // the general file error.
        EXPECT_EQ(run.status, 10);
        EXPECT_EQ(run.output.find("(Y|N)"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Updating the drive's firmware..."), std::string::npos);
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Error: Failed reading a file necessary for the feature."),
                  std::string::npos);
        ExpectNothingSent();
    }
}

TEST_F(FirmwareUpdateRun, AtaImageAtTheLargestOffsetIsSentWhole)
{
    // 65536 * 512 bytes is the largest image that passes the ATA size check.
    const Bytes image = ImageOf(65536ull * 512);
    const RunResult run = Update(kSata, PutImage(image));
    ASSERT_EQ(run.status, 0) << run.output;
    // 65536 blocks split into 256 pieces of 256 blocks, so the last piece starts at block 255 *
    // 256 = 65280.
    ASSERT_EQ(host_.sata.microcode.size(), 256u);
    EXPECT_EQ(host_.sata.microcode.back().bufferOffset, 65280);
    EXPECT_EQ(host_.sata.microcodeImage, image);
}

// ------------------------------------------------------------------ the Vessik step

class VessikRun : public FirmwareUpdateRun {
protected:
    VessikRun()
    {
        const ReaderTest::CatalogueDrive drive = ReaderTest::CatalogueModel(ProductFamilyVessik, nullptr);
        // EXPECT rather than ASSERT is used here, so a missing model is reported but the
        // constructor still completes.
        EXPECT_FALSE(drive.model.empty());
        host_.sata.SetModel(drive.model);
    }
};

TEST_F(VessikRun, ClosingStepCarriesTheGuardAndTheFirstBlock)
{
    // The simulated drive accepts the closing step only when its offset field carries this guard
    // value.
    host_.sata.microcodeGuard = kVessikDownloadGuard;
    // Size 100 gives one data piece plus the closing step; kPiece256 + 1 gives two data pieces
    // plus the closing step.
    for (const std::size_t size : {std::size_t{100}, kPiece256 + 1}) {
        SCOPED_TRACE(size);
        host_.sata.microcode.clear();
        const Bytes image = ImageOf(size);
        const RunResult run = Update(kSata, PutImage(image));
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_GE(host_.sata.microcode.size(), 2u);
        const auto& last = host_.sata.microcode.back();
        EXPECT_EQ(last.subcommand, 0x07);
        // The closing step may switch the microcode too: it gets the activation time-out.
        const auto downloads = AtaCommandsOf(0x92);
        ASSERT_FALSE(downloads.empty());
        EXPECT_EQ(host_.sata.commands.at(downloads.back().scsiIndex).timeoutMs, 120000u);
        // The closing step uses subcommand 0x07 and puts the guard in the offset field instead of
        // a block offset, with one block of data: the first 512 bytes of the image.
        EXPECT_EQ(last.blockCount, 1);
        EXPECT_EQ(last.bufferOffset, kVessikDownloadGuard);
        EXPECT_EQ(last.data, Slice(image, 0, 512));
        EXPECT_EQ(host_.sata.microcode.front().subcommand, 0x03);
    }
}

TEST_F(VessikRun, DriveThatExpectsAnotherGuardRefusesTheStep)
{
    // XOR with 0xFFFF flips all 16 bits, so the guard the drive expects can never equal the one
    // the program sends.
    host_.sata.microcodeGuard = static_cast<uint16_t>(kVessikDownloadGuard ^ 0xFFFF);
    const RunResult run = Update(kSata, PutImage(ImageOf(100)));
    EXPECT_EQ(run.status, 19);
    ASSERT_FALSE(host_.sata.microcode.empty());
    // The step that fails is the last recorded segment, which the drive marked as not accepted.
    EXPECT_FALSE(host_.sata.microcode.back().accepted);
}

// ------------------------------------------------------------------ image names

class FirmwareUpdateObject : public FirmwareUpdateRun {
protected:
    // The SATA drive as the scan leaves it: connected and identified.
    DeviceManagement::Drive* Sata()
    {
        // Each call builds a new Drive on the SATA drive's path, owned by drive_, and returns null
        // if connecting or identifying fails.
        drive_ = std::make_unique<DeviceManagement::Drive>();
        drive_->SetProperty(DeviceManagement::Properties::DevicePath, std::string("/dev/sg0"));
        if (!drive_->Connect() || !drive_->Identify().result) return nullptr;
        // The identify commands are cleared so that later checks see only what the update itself
        // sends.
        host_.sata.ataCommands.clear();
        return drive_.get();
    }
    std::unique_ptr<DeviceManagement::Drive> drive_;
};

TEST_F(FirmwareUpdateObject, StatusWordsOfTheImageNameFunction)
{
    DeviceManagement::Drive* drive = Sata();
    ASSERT_NE(drive, nullptr);
    for (const auto& [word, status] : std::vector<std::pair<std::string, int32_t>>{
             {"NUP", 18}, {"PPF", 66}, {"UNS", 67}, {"ICS", 68}, {"DOS", 69}, {"CVEN", 103},
             {"nup", 1}, {"NUP ", 1}, {"CVE", 1}, {"image-a", 1}}) {
        SCOPED_TRACE(word);
        FirmwareUpdate update(
            drive, false, [word = word](const DeviceManagement::PropertyList&) { return word; },
            [](const std::string&, int32_t&) -> const uint8_t* { return nullptr; }, nullptr);
        EXPECT_EQ(update.GetStatus(), status);
        // A sender exists exactly when the status is 1, that is, when the word was taken as an
        // image name.
        EXPECT_EQ(update.GetSender() != nullptr, status == 1);
    }
    ExpectNothingSent();
}

TEST_F(FirmwareUpdateObject, ChainedImagesEachGoWholeAndTheLastDecides)
{
    DeviceManagement::Drive* drive = Sata();
    ASSERT_NE(drive, nullptr);
    const Bytes first = ImageOf(700);
    const Bytes second = ImageOf(1500);
    std::vector<std::string> asked;
    FirmwareUpdate update(
        drive, false,
        [&asked](const DeviceManagement::PropertyList& properties) {
            // The name function gets the previous image's name in the Product property. Anything
            // other than "first" or "second", such as on the first call, yields "first", then
            // "second", and "NUP" ends the chain.
            const std::string previous = properties.GetString(DeviceManagement::Properties::Product);
            asked.push_back(previous);
            if (previous == "first") return std::string("second");
            if (previous == "second") return std::string("NUP");
            return std::string("first");
        },
        [&](const std::string& name, int32_t& size) -> const uint8_t* {
            const Bytes* image = name == "first" ? &first : name == "second" ? &second : nullptr;
            if (image == nullptr) return nullptr;
            // The loader reports the size through its out-parameter and returns the bytes, which
            // the test's vectors own and keep alive for the whole test.
            size = static_cast<int32_t>(image->size());
            return image->data();
        },
        nullptr);
    ASSERT_EQ(update.GetStatus(), 1);
    // The second image is refused: the verdict is the last pass's.
    host_.sata.refuseMicrocode = [](const auto& segment, std::size_t) {
        // 1500 bytes round up to 3 blocks while 700 bytes need only 2, so only the second image's
        // segment is refused.
        return segment.blockCount == 3;
    };
    EXPECT_FALSE(update.Execute());
    // The first image was taken, yet the update fails with 19 because the result comes from the
    // last image.
    EXPECT_EQ(update.GetStatus(), 19);
    ASSERT_EQ(host_.sata.microcode.size(), 2u);
    // Each image went whole as one segment, padded to blocks: 700 bytes as 1024 and 1500 as 1536.
    EXPECT_EQ(host_.sata.microcode[0].data, Slice(first, 0, 1024));
    EXPECT_EQ(host_.sata.microcode[1].data, Slice(second, 0, 1536));
}

}  // namespace
