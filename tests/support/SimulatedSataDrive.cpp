#include "support/SimulatedSataDrive.h"

#include <algorithm>
#include <cstring>

namespace TestSupport {

namespace {

// ATA status and error bits.
constexpr std::uint8_t kBsy = 0x80;
constexpr std::uint8_t kDf = 0x20;
constexpr std::uint8_t kDrq = 0x08;
constexpr std::uint8_t kErr = 0x01;
constexpr std::uint8_t kAbrt = 0x04;
constexpr std::uint8_t kIdnf = 0x10;

// SCSI.
constexpr std::uint8_t kGood = 0x00;
constexpr std::uint8_t kCheckCondition = 0x02;
constexpr std::uint8_t kDidError = 0x07;
constexpr std::size_t kLibataResponseBuffer = 576;  // libata's ata_scsi_rbuf

// libata's ata_to_sense_error() tables. The "drive ready" row of older kernels, which turned
// every plain abort into ILLEGAL REQUEST, is left out: the kernels this drive stands for
// report ABORTED COMMAND for STATUS 41h/51h with ERROR 04h.
struct SenseRow {
    std::uint8_t bits, key, asc, ascq;
};
constexpr SenseRow kErrorTable[] = {
    {0xD1, 0x0B, 0x00, 0x00}, {0xD0, 0x0B, 0x00, 0x00}, {0x61, 0x04, 0x00, 0x00},
    {0x84, 0x0B, 0x47, 0x00}, {0x37, 0x02, 0x04, 0x00}, {0x09, 0x02, 0x04, 0x00},
    {0x01, 0x03, 0x13, 0x00}, {0x02, 0x04, 0x00, 0x00}, {0x08, 0x02, 0x04, 0x00},
    {0x10, 0x05, 0x21, 0x00}, {0x20, 0x06, 0x28, 0x00}, {0x40, 0x03, 0x11, 0x04},
    {0x80, 0x03, 0x11, 0x04},
};
constexpr SenseRow kStatusTable[] = {
    {0x80, 0x0B, 0x47, 0x00},  // BSY
    {0x20, 0x04, 0x44, 0x00},  // DF
    {0x08, 0x0B, 0x47, 0x00},  // DRQ
    {0x04, 0x01, 0x11, 0x00},  // CORR
};

SenseRow TranslateAtaError(std::uint8_t status, std::uint8_t error)
{
    if (status & kBsy) error = 0;
    if (error != 0) {
        for (const auto& row : kErrorTable) {
            if ((row.bits & error) == row.bits) return row;
        }
    }
    for (const auto& row : kStatusTable) {
        if (row.bits & status) return row;
    }
    return {0, 0x0B, 0x00, 0x00};
}

bool IsMultipleCommand(std::uint8_t command)
{
    return command == 0xC4 || command == 0x29 || command == 0xC5 || command == 0x39 || command == 0xCE;
}

bool IsReadSectors(std::uint8_t command)
{
    return command == 0x20 || command == 0x24 || command == 0x25 || command == 0xC8 ||
           command == 0xC4 || command == 0x29 || command == 0x40 || command == 0x42;
}

bool IsWriteSectors(std::uint8_t command)
{
    return command == 0x30 || command == 0x34 || command == 0x35 || command == 0xCA ||
           command == 0xC5 || command == 0x39 || command == 0x3D || command == 0xCE;
}

bool IsExtCommand(std::uint8_t command)
{
    return command == 0x24 || command == 0x25 || command == 0x29 || command == 0x34 ||
           command == 0x35 || command == 0x39 || command == 0x3D || command == 0xCE || command == 0x42;
}

enum class Phase { None, In, Out };

// The first block and the block count of a READ or WRITE (6), (10) or (16) command block.
std::pair<std::uint64_t, std::uint32_t> BlockRange(const Bytes& cdb)
{
    switch (cdb[0]) {
    case 0x08:
    case 0x0A:
        return {((cdb[1] & 0x1Fu) << 16) | (cdb[2] << 8) | cdb[3], cdb[4] == 0 ? 256u : cdb[4]};
    case 0x28:
    case 0x2A:
        return {GetBe(cdb, 2, 4), static_cast<std::uint32_t>(GetBe(cdb, 7, 2))};
    default:
        return {GetBe(cdb, 2, 8), static_cast<std::uint32_t>(GetBe(cdb, 10, 4))};
    }
}

}  // namespace

struct SimulatedSataDrive::TaskFile {
    std::uint16_t feature = 0;
    std::uint16_t count = 0;
    std::uint64_t lba = 0;
    std::uint8_t device = 0;
    std::uint8_t command = 0;
    bool extend = false;
    std::uint8_t protocol = 0;

    std::uint8_t Feature8() const { return static_cast<std::uint8_t>(feature); }
    std::uint8_t Count8() const { return static_cast<std::uint8_t>(count); }
    std::uint8_t LbaLow() const { return static_cast<std::uint8_t>(lba); }
    std::uint8_t LbaMid() const { return static_cast<std::uint8_t>(lba >> 8); }
    std::uint8_t LbaHigh() const { return static_cast<std::uint8_t>(lba >> 16); }
    std::uint32_t Lba28() const { return static_cast<std::uint32_t>(lba & 0xFFFFFF) | ((device & 0x0Fu) << 24); }
};

struct SimulatedSataDrive::Outcome {
    std::uint8_t status = 0;
    std::uint8_t error = 0;
    std::uint16_t count = 0;
    std::uint64_t lba = 0;
    std::uint8_t device = 0;
    Bytes dataIn;
    bool transferFailed = false;
};

// ---------------------------------------------------------------- set-up and state helpers

SimulatedSataDrive::SimulatedSataDrive()
{
    auto& w = identify;
    w[0] = 0x0040;
    w[1] = 16383;
    w[2] = 0xC837;
    w[3] = 16;
    w[6] = 63;
    w[47] = 0x8001;
    w[49] = 0x2F00;
    w[50] = 0x4000;
    w[53] = 0x0007;
    w[59] = 0x0101;
    w[63] = 0x0007;
    w[64] = 0x0003;
    w[65] = w[66] = w[67] = w[68] = 0x0078;
    w[69] = 0x4020;
    w[75] = 0x001F;
    w[76] = 0x070E;
    w[77] = 0x0006;
    w[78] = 0x0048;
    w[79] = 0x0040;
    w[80] = 0x0FF0;
    w[81] = 0x0110;
    w[82] = 0x746B;
    w[83] = 0x7501;
    w[84] = 0x6163;
    w[85] = 0x7469;
    w[86] = 0xB401;
    w[87] = 0x6163;
    w[88] = 0x407F;
    w[89] = 0x0002;
    w[90] = 0x0002;
    w[92] = 0xFFFE;
    w[93] = 0x0000;
    w[106] = 0x4000;
    w[108] = 0x5001;
    w[109] = 0x2345;
    w[110] = 0x6789;
    w[111] = 0xABCD;
    w[119] = 0x4010;
    w[120] = 0x4010;
    w[169] = 0x0001;
    w[206] = 0x003D;
    w[209] = 0x4000;
    w[217] = 0x0001;
    w[222] = 0x107F;
    w[234] = 0x0001;
    w[235] = 0x0200;
    SetModel("SIMULATED SATA SSD 480GB");
    SetSerial("SIM0000000001");
    SetFirmware("SIM1.00");
    SetCapacity(937703088ull);

    smartAttributes = {
        {1, 0x000F, 100, 100, 0, 50},     {5, 0x0033, 100, 100, 0, 10},
        {9, 0x0032, 100, 100, 1000, 0},   {12, 0x0032, 100, 100, 120, 0},
        {194, 0x0022, 65, 60, 35, 0},     {241, 0x0032, 100, 100, 123456, 0},
    };

    // Summary SMART error log: version 1, no entries.
    Bytes errorLog(512, 0);
    errorLog[0] = 0x01;
    FixPageChecksums(errorLog);
    smartLogs[0x01] = errorLog;

    sctFeatures[0x0001] = {1, 1, 1, 1, 3, false};
    sctFeatures[0x0002] = {1, 1, 1, 1, 2, false};
    sctFeatures[0x0003] = {1, 1, 1, 1, 0xFFFF, false};
    sctFeatures[0xD000] = {3, 1, 3, 0, 6, false};
    sctFeatures[0xD001] = {0, 1, 0, 0, 2, false};
    sctFeatures[0xD003] = {9000, 1, 9000, 0, 0xFFFF, true};
    sctFeatures[0xD004] = {6000, 1, 6000, 0, 0xFFFF, true};
    sctFeatures[0xD800] = {0, 1, 0, 0, 1, false};
    sctFeatures[0xD801] = {0, 1, 0, 0, 1, false};

    // Temperature history table: format 2, one-minute samples, 128 entries, all at the
    // current temperature.
    Bytes history(512, 0);
    PutLe(history, 0, 2, 2);
    PutLe(history, 2, 2, 1);
    PutLe(history, 4, 2, 1);
    history[6] = 70;
    history[7] = 80;
    history[8] = 0;
    history[9] = static_cast<std::uint8_t>(-10);
    PutLe(history, 30, 2, 128);
    PutLe(history, 32, 2, 127);
    for (int i = 0; i < 128; ++i) history[34 + i] = static_cast<std::uint8_t>(temperature);
    sctTables[2] = history;
}

void SimulatedSataDrive::PutAtaString(std::array<std::uint16_t, 256>& words, int firstWord,
                                       int wordCount, const std::string& text)
{
    for (int i = 0; i < wordCount; ++i) {
        std::size_t at = static_cast<std::size_t>(2 * i);
        std::uint8_t high = at < text.size() ? static_cast<std::uint8_t>(text[at]) : ' ';
        std::uint8_t low = at + 1 < text.size() ? static_cast<std::uint8_t>(text[at + 1]) : ' ';
        words[firstWord + i] = static_cast<std::uint16_t>((high << 8) | low);
    }
}

void SimulatedSataDrive::SetModel(const std::string& text) { PutAtaString(identify, 27, 20, text); }
void SimulatedSataDrive::SetSerial(const std::string& text) { PutAtaString(identify, 10, 10, text); }
void SimulatedSataDrive::SetFirmware(const std::string& text) { PutAtaString(identify, 23, 4, text); }

void SimulatedSataDrive::SetCapacity(std::uint64_t sectors)
{
    std::uint64_t small = std::min<std::uint64_t>(sectors, 0x0FFFFFFF);
    identify[60] = static_cast<std::uint16_t>(small);
    identify[61] = static_cast<std::uint16_t>(small >> 16);
    for (int i = 0; i < 4; ++i) identify[100 + i] = static_cast<std::uint16_t>(sectors >> (16 * i));
    nativeMaxLba = sectors == 0 ? 0 : sectors - 1;
}

void SimulatedSataDrive::SetSectorSizes(std::uint32_t logical, std::uint32_t physical)
{
    std::uint16_t word = 0x4000;
    if (logical > 512) {
        word |= 0x1000;
        std::uint32_t words = logical / 2;
        identify[117] = static_cast<std::uint16_t>(words);
        identify[118] = static_cast<std::uint16_t>(words >> 16);
    } else {
        identify[117] = identify[118] = 0;
    }
    std::uint32_t perPhysical = logical == 0 ? 1 : physical / logical;
    int exponent = 0;
    while ((1u << (exponent + 1)) <= perPhysical && exponent < 15) ++exponent;
    if (exponent > 0) word |= 0x2000 | static_cast<std::uint16_t>(exponent);
    identify[106] = word;
}

void SimulatedSataDrive::SetIdentifyBit(int word, int bit, bool on)
{
    if (on) {
        identify[word] = static_cast<std::uint16_t>(identify[word] | (1u << bit));
    } else {
        identify[word] = static_cast<std::uint16_t>(identify[word] & ~(1u << bit));
    }
}

std::uint64_t SimulatedSataDrive::UserSectors() const
{
    if (identify[83] & 0x0400) {
        std::uint64_t sectors = 0;
        for (int i = 3; i >= 0; --i) sectors = (sectors << 16) | identify[100 + i];
        return sectors;
    }
    return identify[60] | (static_cast<std::uint64_t>(identify[61]) << 16);
}

std::uint32_t SimulatedSataDrive::LogicalSectorSize() const
{
    if ((identify[106] & 0xC000) == 0x4000 && (identify[106] & 0x1000)) {
        return 2u * (identify[117] | (static_cast<std::uint32_t>(identify[118]) << 16));
    }
    return 512;
}

Bytes SimulatedSataDrive::IdentifyData() const
{
    auto w = identify;
    auto setBit = [&w](int word, int bit, bool on) {
        if (on) {
            w[word] = static_cast<std::uint16_t>(w[word] | (1u << bit));
        } else {
            w[word] = static_cast<std::uint16_t>(w[word] & ~(1u << bit));
        }
    };
    setBit(85, 0, smartEnabled);
    setBit(82, 1, securitySupported);
    setBit(85, 1, securityEnabled);
    setBit(85, 5, writeCacheEnabled);
    setBit(85, 6, readLookAheadEnabled);
    setBit(79, 3, sataFeaturesEnabled.count(0x03) != 0);
    std::uint16_t security = 0;
    if (securitySupported) security |= 0x0001;
    if (securityEnabled) security |= 0x0002;
    if (securityLocked) security |= 0x0004;
    if (securityFrozen) security |= 0x0008;
    if (unlockAttemptsLeft == 0) security |= 0x0010;
    if (enhancedEraseSupported) security |= 0x0020;
    if (masterPasswordMaximum) security |= 0x0100;
    w[128] = security;
    w[92] = masterPasswordIdentifier;

    Bytes bytes(512, 0);
    for (int i = 0; i < 256; ++i) PutLe(bytes, 2 * i, 2, w[i]);
    if (fixIdentifyChecksum) {
        bytes[510] = 0xA5;
        bytes[511] = AtaChecksum(bytes, 0, 511);
    }
    return bytes;
}

void SimulatedSataDrive::SetSmartAttribute(const SmartAttribute& attribute)
{
    for (auto& existing : smartAttributes) {
        if (existing.id == attribute.id) {
            existing = attribute;
            return;
        }
    }
    smartAttributes.push_back(attribute);
}

Bytes SimulatedSataDrive::SmartData() const
{
    Bytes data(512, 0);
    PutLe(data, 0, 2, smartRevision);
    for (std::size_t i = 0; i < smartAttributes.size() && i < 30; ++i) {
        const auto& attribute = smartAttributes[i];
        std::size_t at = 2 + 12 * i;
        data[at] = attribute.id;
        PutLe(data, at + 1, 2, attribute.flags);
        data[at + 3] = attribute.value;
        data[at + 4] = attribute.worst;
        PutLe(data, at + 5, 6, attribute.raw);
    }
    data[362] = offlineCollectionStatus;
    data[363] = selfTestExecutionStatus;
    data[367] = offlineCapability;
    PutLe(data, 368, 2, smartCapability);
    data[370] = 0x01;
    data[372] = shortTestMinutes;
    if (extendedTestMinutes >= 0xFF) {
        data[373] = 0xFF;
        PutLe(data, 375, 2, extendedTestMinutes);
    } else {
        data[373] = static_cast<std::uint8_t>(extendedTestMinutes);
    }
    data[374] = conveyanceTestMinutes;
    for (const auto& [offset, value] : smartDataPatches) {
        if (offset < data.size()) data[offset] = value;
    }
    data[511] = fixSmartChecksums ? AtaChecksum(data, 0, 511) : static_cast<std::uint8_t>(AtaChecksum(data, 0, 511) + 1);
    return data;
}

Bytes SimulatedSataDrive::SmartThresholds() const
{
    Bytes data(512, 0);
    PutLe(data, 0, 2, smartRevision);
    for (std::size_t i = 0; i < smartAttributes.size() && i < 30; ++i) {
        data[2 + 12 * i] = smartAttributes[i].id;
        data[3 + 12 * i] = smartAttributes[i].threshold;
    }
    data[511] = fixSmartChecksums ? AtaChecksum(data, 0, 511) : static_cast<std::uint8_t>(AtaChecksum(data, 0, 511) + 1);
    return data;
}

void SimulatedSataDrive::SetPhyEventCounters(const std::vector<std::pair<std::uint16_t, std::uint64_t>>& counters)
{
    Bytes page(512, 0);
    std::size_t at = 4;
    for (const auto& [id, value] : counters) {
        int width = 2 * ((id >> 12) & 0x7);
        if (width == 0) width = 2;
        if (at + 2 + static_cast<std::size_t>(width) > 510) break;
        PutLe(page, at, 2, id);
        PutLe(page, at + 2, width, value);
        at += 2 + static_cast<std::size_t>(width);
    }
    FixPageChecksums(page);
    gpLogs[0x11] = page;
}

Bytes SimulatedSataDrive::SctStatus() const
{
    Bytes page(512, 0);
    PutLe(page, 0, 2, 3);
    PutLe(page, 2, 2, 0x0100);
    PutLe(page, 4, 2, 1);
    page[10] = writeSameRunning_ ? 0x05 : runningSelfTest_ != 0 ? 0x03 : 0x00;
    PutLe(page, 14, 2, sctLastStatus_);
    PutLe(page, 16, 2, sctLastAction_);
    PutLe(page, 18, 2, sctLastFunction_);
    PutLe(page, 482, 2, sctSavesRemaining);
    if (writeSameRunning_ || !writeSameJobs.empty()) PutLe(page, 40, 8, writeSameNext_);
    page[200] = static_cast<std::uint8_t>(temperature);
    page[201] = static_cast<std::uint8_t>(temperature - 5);
    page[202] = static_cast<std::uint8_t>(temperature + 5);
    page[203] = static_cast<std::uint8_t>(temperature - 10);
    page[204] = static_cast<std::uint8_t>(temperature + 20);
    page[205] = 70;
    bool exceeded = false;
    if (thresholdExceeded) {
        exceeded = *thresholdExceeded;
    } else {
        for (const auto& attribute : smartAttributes) {
            if (attribute.threshold != 0 && attribute.value <= attribute.threshold) exceeded = true;
        }
    }
    PutLe(page, 214, 2, exceeded ? 0x2CF4 : 0xC24F);
    return page;
}

// ---------------------------------------------------------------- SCSI side

Bytes SimulatedSataDrive::KernelSense(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) const
{
    return descriptorSense ? DescriptorSense(key, asc, ascq) : FixedSense(key, asc, ascq);
}

void SimulatedSataDrive::InvalidField(ScsiReply& reply, std::uint16_t field, std::uint8_t bit) const
{
    reply.status = kCheckCondition;
    reply.sense = KernelSense(0x05, 0x24, 0x00);
    AddFieldPointer(reply.sense, field, bit, true);
}

void SimulatedSataDrive::Execute(const ScsiCommandRecord& command, ScsiReply& reply, const Fault* fault)
{
    // libata takes command blocks up to 32 bytes; longer ones end with DID_ERROR.
    if (command.cdb.size() > 32) {
        reply.hostStatus = kDidError;
        return;
    }
    std::uint8_t opcode = command.cdb[0];
    if (opcode == 0xA1 || opcode == 0x85) {
        PassThrough(command, reply, fault);
        return;
    }
    SimulateScsi(command, reply);
}

void SimulatedSataDrive::PassThrough(const ScsiCommandRecord& command, ScsiReply& reply, const Fault* fault)
{
    Bytes cdb = command.cdb;
    cdb.resize(32, 0);  // the kernel's command buffer is zeroed beyond cmd_len
    bool sixteen = cdb[0] == 0x85;

    TaskFile in;
    in.protocol = static_cast<std::uint8_t>((cdb[1] >> 1) & 0x0F);
    switch (in.protocol) {
    case 3:   // non-data
    case 4:   // PIO data-in
    case 5:   // PIO data-out
    case 6:   // DMA
    case 10:  // UDMA data-in
    case 11:  // UDMA data-out
    case 12:  // FPDMA
        break;
    default:  // hard reset, SRST, device diagnostic, device reset, DMA queued, response info
        InvalidField(reply, 1);
        return;
    }
    std::uint8_t tLength = cdb[2] & 0x03;
    if (tLength == 0 && command.dataDirection != DataDirection::None) {
        InvalidField(reply, 2);
        return;
    }
    if (sixteen) {
        in.extend = (cdb[1] & 0x01) != 0;
        if (in.extend) {
            in.feature = static_cast<std::uint16_t>(cdb[3] << 8);
            in.count = static_cast<std::uint16_t>(cdb[5] << 8);
            in.lba = (static_cast<std::uint64_t>(cdb[7]) << 24) | (static_cast<std::uint64_t>(cdb[9]) << 32) |
                     (static_cast<std::uint64_t>(cdb[11]) << 40);
        }
        in.feature |= cdb[4];
        in.count |= cdb[6];
        in.lba |= cdb[8] | (cdb[10] << 8) | (static_cast<std::uint64_t>(cdb[12]) << 16);
        in.device = cdb[13];
        in.command = cdb[14];
    } else {
        in.feature = cdb[3];
        in.count = cdb[4];
        in.lba = cdb[5] | (cdb[6] << 8) | (static_cast<std::uint64_t>(cdb[7]) << 16);
        in.device = cdb[8];
        in.command = cdb[9];
    }
    in.device &= static_cast<std::uint8_t>(~0x10);  // libata enforces device 0

    bool isLong = in.command == 0x22 || in.command == 0x23 || in.command == 0x32 || in.command == 0x33;
    if (isLong && (in.protocol < 4 || in.protocol > 5 || (in.count & 0xFF) != 1)) {
        InvalidField(reply, 1);
        return;
    }
    if ((cdb[1] & 0xE0) && !IsMultipleCommand(in.command)) {
        InvalidField(reply, 1);
        return;
    }
    if (in.command == 0xEF && in.Feature8() == 0x03) {
        InvalidField(reply, sixteen ? 4 : 3);
        return;
    }
    if (in.command >= 0x5C && in.command <= 0x5F) {
        InvalidField(reply, sixteen ? 14 : 9);
        return;
    }

    AtaCommand record;
    record.scsiIndex = command.index;
    record.sixteenByte = sixteen;
    record.protocol = in.protocol;
    record.extend = in.extend;
    record.ckCond = (cdb[2] & 0x20) != 0;
    record.tDirIn = (cdb[2] & 0x08) != 0;
    record.byteBlock = (cdb[2] & 0x04) != 0;
    record.tType = (cdb[2] & 0x10) != 0;
    record.tLength = tLength;
    record.feature = in.feature;
    record.count = in.count;
    record.lba = in.lba;
    record.device = in.device;
    record.command = in.command;
    std::uint32_t announced = tLength == 1 ? in.feature : tLength == 2 ? in.count : 0;
    if (tLength == 1 || tLength == 2) {
        if (!record.byteBlock) {
            record.cdbTransferBytes = announced;
        } else {
            record.cdbTransferBytes = announced * (record.tType ? LogicalSectorSize() : 512u);
        }
    }

    // What the ATA command itself moves.
    Phase phase = Phase::None;
    std::uint32_t bytes = 0;
    std::uint8_t feature8 = in.Feature8();
    std::uint32_t count16 = in.count;
    switch (in.command) {
    case 0xEC:
        phase = Phase::In;
        bytes = 512;
        break;
    case 0xB0:
        if (feature8 == 0xD0 || feature8 == 0xD1) {
            phase = Phase::In;
            bytes = 512;
        } else if (feature8 == 0xD5) {
            phase = Phase::In;
            bytes = 512u * in.Count8();
        } else if (feature8 == 0xD6) {
            phase = Phase::Out;
            bytes = 512u * in.Count8();
        }
        break;
    case 0x2F:
    case 0x47:
        phase = Phase::In;
        bytes = 512u * count16;
        break;
    case 0x3F:
    case 0x57:
        phase = Phase::Out;
        bytes = 512u * count16;
        break;
    case 0xF1:
    case 0xF2:
    case 0xF4:
    case 0xF6:
        phase = Phase::Out;
        bytes = 512;
        break;
    case 0x92:
    case 0x93:
        if (feature8 != 0x0F) {
            phase = Phase::Out;
            bytes = 512u * (in.Count8() | (static_cast<std::uint32_t>(in.LbaLow()) << 8));
        }
        break;
    case 0x06:
        phase = Phase::Out;
        bytes = 512u * count16;
        break;
    default:
        if (IsReadSectors(in.command) || IsWriteSectors(in.command)) {
            std::uint32_t sectors = IsExtCommand(in.command) ? count16 : in.Count8();
            if (sectors == 0) sectors = IsExtCommand(in.command) ? 65536u : 256u;
            phase = IsReadSectors(in.command) ? Phase::In : Phase::Out;
            if (in.command == 0x40 || in.command == 0x42) phase = Phase::None;  // READ VERIFY
            bytes = phase == Phase::None ? 0 : sectors * LogicalSectorSize();
        }
        break;
    }
    if (bytes == 0) phase = Phase::None;
    record.expectedBytes = bytes;

    Outcome out;
    out.status = goodStatus;
    out.count = in.count;
    out.lba = in.lba;
    out.device = in.device;

    bool fits = true;
    if (phase == Phase::In) {
        fits = command.dataDirection == DataDirection::FromDevice && command.dxferLength >= bytes && in.protocol != 3;
    } else if (phase == Phase::Out) {
        fits = command.dataDirection == DataDirection::ToDevice && command.dxferLength >= bytes && in.protocol != 3;
    }

    if (fault != nullptr && (fault->ataError || fault->deviceFault)) {
        out.status = fault->ataError ? abortStatus : goodStatus;
        if (fault->deviceFault) out.status |= kDf;
        out.error = fault->ataError.value_or(0);
    } else if (!fits) {
        // The host and the drive disagree about the data phase: the HBA ends the command with
        // the drive still asking for data.
        out.transferFailed = true;
        out.status = static_cast<std::uint8_t>((goodStatus & ~kErr) | kDrq);
        out.error = 0;
    } else {
        Bytes dataOut;
        if (phase == Phase::Out) dataOut.assign(command.dataOut.begin(), command.dataOut.begin() + bytes);
        RunAta(in, dataOut, out);
        if (out.status & kErr) out.dataIn.clear();
        if (phase == Phase::In && !(out.status & kErr)) out.dataIn.resize(bytes, 0);
        if (drqStuckAfterPioIn && phase == Phase::In && in.protocol == 4 && !(out.status & kErr)) {
            out.status = static_cast<std::uint8_t>(goodStatus | kDrq);
            out.error = 0;
        }
    }
    previousCommand_ = in.command;
    record.transferFailed = out.transferFailed;
    ataCommands.push_back(record);

    bool failed = out.transferFailed || (out.status & kErr);
    bool ckCond = (cdb[2] & 0x20) != 0;
    reply.dataIn = out.dataIn;
    if (!failed && !ckCond) {
        reply.status = kGood;
        return;
    }

    // ata_gen_passthru_sense(): the sense block with the returned registers.
    reply.status = kCheckCondition;
    Bytes& sense = reply.sense;
    if (failed || (out.status & (kBsy | kDf | kErr | kDrq))) {
        SenseRow row = TranslateAtaError(out.status, out.error);
        sense = KernelSense(row.key, row.asc, row.ascq);
    } else {
        sense = DescriptorSense(0x01, 0x00, 0x1D);  // always descriptor format
    }
    if ((sense[0] & 0x7F) >= 0x72) {
        std::size_t at = 8u + sense[7];
        sense[7] = static_cast<std::uint8_t>(sense[7] + 14);
        sense[at] = 0x09;
        sense[at + 1] = 0x0C;
        sense[at + 2] = in.extend ? 0x01 : 0x00;
        sense[at + 3] = out.error;
        sense[at + 5] = static_cast<std::uint8_t>(out.count);
        sense[at + 7] = static_cast<std::uint8_t>(out.lba);
        sense[at + 9] = static_cast<std::uint8_t>(out.lba >> 8);
        sense[at + 11] = static_cast<std::uint8_t>(out.lba >> 16);
        sense[at + 12] = out.device;
        sense[at + 13] = out.status;
        if (in.extend) {
            sense[at + 4] = static_cast<std::uint8_t>(out.count >> 8);
            sense[at + 6] = static_cast<std::uint8_t>(out.lba >> 24);
            sense[at + 8] = static_cast<std::uint8_t>(out.lba >> 32);
            sense[at + 10] = static_cast<std::uint8_t>(out.lba >> 40);
        }
        return;
    }
    std::uint8_t extendFlags = 0;
    if (in.extend) {
        extendFlags = 0x80;
        if (out.count >> 8) extendFlags |= 0x40;
        if (out.lba >> 24) extendFlags |= 0x20;
    }
    if (kernel == Kernel::Linux6_1) {
        sense[8] = out.error;
        sense[9] = out.status;
        sense[10] = out.device;
        sense[11] = static_cast<std::uint8_t>(out.count);
        sense[15] = 0;
        sense[16] = extendFlags;
        sense[17] = static_cast<std::uint8_t>(out.lba);
        sense[18] = static_cast<std::uint8_t>(out.lba >> 8);
        sense[19] = static_cast<std::uint8_t>(out.lba >> 16);
    } else {
        sense[0] |= 0x80;
        sense[3] = out.error;
        sense[4] = out.status;
        sense[5] = out.device;
        sense[6] = static_cast<std::uint8_t>(out.count);
        sense[8] = extendFlags;
        sense[9] = static_cast<std::uint8_t>(out.lba);
        sense[10] = static_cast<std::uint8_t>(out.lba >> 8);
        sense[11] = static_cast<std::uint8_t>(out.lba >> 16);
    }
}

void SimulatedSataDrive::SimulateScsi(const ScsiCommandRecord& command, ScsiReply& reply)
{
    Bytes cdb = command.cdb;
    cdb.resize(32, 0);
    Bytes data(kLibataResponseBuffer, 0);
    auto fill = [&]() {
        reply.status = kGood;
        reply.dataIn = data;
    };
    std::uint64_t lastLba = UserSectors() == 0 ? 0 : UserSectors() - 1;
    std::uint32_t sectorSize = LogicalSectorSize();
    int log2PerPhysical = (identify[106] & 0xE000) == 0x6000 ? (identify[106] & 0x0F) : 0;

    switch (cdb[0]) {
    case 0x12: {  // INQUIRY
        if (cdb[1] & 0x02) {
            InvalidField(reply, 1);
            return;
        }
        Bytes id = IdentifyData();
        auto idString = [&id](std::size_t to, Bytes& target, int firstWord, int length) {
            for (int i = 0; i < length; i += 2) {
                target[to + i] = id[2 * firstWord + i + 1];
                target[to + i + 1] = id[2 * firstWord + i];
            }
        };
        if ((cdb[1] & 0x01) == 0) {
            const std::uint8_t header[] = {0x00, 0x00, 0x05, 0x02, 95 - 4, 0x00, 0x00, 0x02};
            std::copy(std::begin(header), std::end(header), data.begin());
            if (identify[0] & 0x0080) data[1] |= 0x80;
            std::memcpy(&data[8], "ATA     ", 8);
            idString(16, data, 27, 16);
            idString(32, data, 25, 4);
            if (std::memcmp(&data[32], "    ", 4) == 0) idString(32, data, 23, 4);
            if (data[32] == 0 || data[32] == ' ') std::memcpy(&data[32], "n/a ", 4);
            const std::uint8_t versions[] = {0x00, 0x60, 0x03, 0x20, 0x03, 0x00};
            std::copy(std::begin(versions), std::end(versions), data.begin() + 58);
            fill();
            return;
        }
        switch (cdb[2]) {
        case 0x00: {
            const std::uint8_t pages[] = {0x00, 0x80, 0x83, 0x89, 0xB0, 0xB1, 0xB2};
            data[3] = sizeof(pages);
            std::copy(std::begin(pages), std::end(pages), data.begin() + 4);
            break;
        }
        case 0x80:
            data[1] = 0x80;
            data[3] = 20;
            idString(4, data, 10, 20);
            break;
        case 0x83: {
            data[1] = 0x83;
            std::size_t at = 4;
            data[at] = 2;
            data[at + 3] = 20;
            at += 4;
            idString(at, data, 10, 20);
            at += 20;
            data[at] = 2;
            data[at + 1] = 1;
            data[at + 3] = 68;
            at += 4;
            std::memcpy(&data[at], "ATA     ", 8);
            at += 8;
            idString(at, data, 27, 40);
            at += 40;
            idString(at, data, 10, 20);
            at += 20;
            if ((identify[87] & 0xC100) == 0x4100) {
                data[at] = 1;
                data[at + 1] = 3;
                data[at + 3] = 8;
                at += 4;
                idString(at, data, 108, 8);
                at += 8;
            }
            data[3] = static_cast<std::uint8_t>(at - 4);
            break;
        }
        case 0x89:
            data[1] = 0x89;
            data[2] = 0x02;
            data[3] = 0x38;
            std::memcpy(&data[8], "linux   ", 8);
            std::memcpy(&data[16], "libata          ", 16);
            std::memcpy(&data[32], "3.00", 4);
            data[36] = 0x34;
            data[37] = 0x80;
            data[38] = 0x40;
            data[40] = 0x01;
            data[48] = 0x01;
            data[56] = 0xEC;
            std::copy(id.begin(), id.end(), data.begin() + 60);
            break;
        case 0xB0:
            data[1] = 0xB0;
            data[3] = 0x3C;
            PutBe(data, 6, 2, 1u << log2PerPhysical);
            if (identify[169] & 0x0001) {
                PutBe(data, 36, 8, 65535ull * 64);
                PutBe(data, 28, 4, 1);
            }
            break;
        case 0xB1:
            data[1] = 0xB1;
            data[3] = 0x3C;
            PutBe(data, 4, 2, identify[217]);
            data[7] = static_cast<std::uint8_t>(identify[168] & 0x0F);
            break;
        case 0xB2:
            data[1] = 0xB2;
            data[3] = 0x04;
            data[5] = 0x40;
            break;
        default:
            InvalidField(reply, 2);
            return;
        }
        fill();
        return;
    }
    case 0x03:  // REQUEST SENSE: libata answers with NO SENSE in the sense buffer
        reply.status = kCheckCondition;
        reply.sense = KernelSense(0x00, 0x00, 0x00);
        return;
    case 0x25:  // READ CAPACITY (10)
        PutBe(data, 0, 4, std::min<std::uint64_t>(lastLba, 0xFFFFFFFFull));
        PutBe(data, 4, 4, sectorSize);
        fill();
        return;
    case 0x9E:  // SERVICE ACTION IN (16)
        if ((cdb[1] & 0x1F) != 0x10) {
            InvalidField(reply, 1);
            return;
        }
        PutBe(data, 0, 8, lastLba);
        PutBe(data, 8, 4, sectorSize);
        data[13] = static_cast<std::uint8_t>(log2PerPhysical);
        data[14] = static_cast<std::uint8_t>((identify[209] >> 8) & 0x3F);
        data[15] = static_cast<std::uint8_t>(identify[209]);
        if ((identify[209] & 0xC000) != 0x4000) data[14] = data[15] = 0;
        if (identify[169] & 0x0001) data[14] |= 0x80;
        fill();
        return;
    case 0xA0:  // REPORT LUNS
        data[3] = 8;
        fill();
        return;
    case 0x00:  // TEST UNIT READY
    case 0x01:  // REZERO UNIT
    case 0x0B:  // SEEK (6)
    case 0x2B:  // SEEK (10)
        reply.status = kGood;
        return;
    case 0x35:  // SYNCHRONIZE CACHE
    case 0x91:
        reply.status = kGood;
        return;
    case 0x1D: {  // SEND DIAGNOSTIC: only the default self-test, a no-op
        std::uint8_t bits = cdb[1] & static_cast<std::uint8_t>(~0x08);
        if (bits != 0x04 || cdb[3] || cdb[4]) {
            InvalidField(reply, 1);
            return;
        }
        reply.status = kGood;
        return;
    }
    case 0x1B:  // START STOP UNIT
        if (cdb[4] & 0x02) {
            InvalidField(reply, 4, 1);
            return;
        }
        if (cdb[4] >> 4) {
            InvalidField(reply, 4, 3);
            return;
        }
        if (cdb[4] & 0x01) {
            powerMode = PowerMode::Active;
        } else {
            powerMode = PowerMode::Standby;
            ++standbyCommands;
        }
        previousCommand_ = (cdb[4] & 0x01) ? 0x40 : 0xE0;
        reply.status = kGood;
        return;
    case 0x1A:    // MODE SENSE (6)
    case 0x5A: {  // MODE SENSE (10)
        bool sixByte = cdb[0] == 0x1A;
        bool blockDescriptor = !(cdb[1] & 0x08);
        int pageControl = cdb[2] >> 6;
        if (pageControl == 3) {
            reply.status = kCheckCondition;
            reply.sense = KernelSense(0x05, 0x39, 0x00);
            return;
        }
        std::uint8_t page = cdb[2] & 0x3F;
        std::uint8_t subpage = cdb[3];
        if (subpage != 0 && subpage != 0xFF) {
            InvalidField(reply, 3);
            return;
        }
        bool changeable = pageControl == 1;
        std::size_t at = (sixByte ? 4 : 8) + (blockDescriptor ? 8 : 0);
        auto recovery = [&]() {
            data[at] = 0x01;
            data[at + 1] = 10;
            if (!changeable) data[at + 2] = 0x80;
            at += 12;
        };
        auto caching = [&]() {
            data[at] = 0x08;
            data[at + 1] = 18;
            if (changeable) {
                data[at + 2] = 0x04;
            } else {
                if (writeCacheEnabled) data[at + 2] |= 0x04;
                if (!readLookAheadEnabled) data[at + 12] |= 0x20;
            }
            at += 20;
        };
        auto control = [&]() {
            data[at] = 0x0A;
            data[at + 1] = 10;
            if (changeable) {
                data[at + 2] = 0x04;
            } else {
                data[at + 2] = static_cast<std::uint8_t>(0x02 | (descriptorSense ? 0x04 : 0x00));
                data[at + 8] = 0xFF;
                data[at + 9] = 0xFF;
                data[at + 11] = 30;
            }
            at += 12;
        };
        switch (page) {
        case 0x01: recovery(); break;
        case 0x08: caching(); break;
        case 0x0A: control(); break;
        case 0x3F:
            recovery();
            caching();
            control();
            break;
        default:
            InvalidField(reply, 2);
            return;
        }
        if (sixByte) {
            data[0] = static_cast<std::uint8_t>(at - 1);
            if (blockDescriptor) {
                data[3] = 8;
                data[10] = 0x02;
            }
        } else {
            PutBe(data, 0, 2, at - 2);
            if (blockDescriptor) {
                data[7] = 8;
                data[14] = 0x02;
            }
        }
        fill();
        return;
    }
    case 0x15:  // MODE SELECT (6)
    case 0x55:  // MODE SELECT (10)
        ModeSelect(command, reply);
        return;
    case 0x08:
    case 0x28:
    case 0x88: {  // READ (6/10/16): zeros
        const auto [block, blocks] = BlockRange(cdb);
        if (block + blocks > UserSectors()) {
            reply.status = kCheckCondition;
            reply.sense = KernelSense(0x05, 0x21, 0x00);
            return;
        }
        if (securityLocked) {
            reply.status = kCheckCondition;
            reply.sense = KernelSense(0x0B, 0x00, 0x00);
            return;
        }
        reply.status = kGood;
        reply.dataIn = ReadImage(block, blocks);
        powerMode = PowerMode::Active;
        return;
    }
    case 0x0A:
    case 0x2A:
    case 0x8A: {  // WRITE (6/10/16)
        const auto [block, blocks] = BlockRange(cdb);
        if (block + blocks > UserSectors()) {
            reply.status = kCheckCondition;
            reply.sense = KernelSense(0x05, 0x21, 0x00);
            return;
        }
        if (securityLocked) {
            reply.status = kCheckCondition;
            reply.sense = KernelSense(0x0B, 0x00, 0x00);
            return;
        }
        WriteImage(block, blocks, command.dataOut);
        reply.status = kGood;
        powerMode = PowerMode::Active;
        return;
    }
    default:
        reply.status = kCheckCondition;
        reply.sense = KernelSense(0x05, 0x20, 0x00);
        return;
    }
}

void SimulatedSataDrive::ModeSelect(const ScsiCommandRecord& command, ScsiReply& reply)
{
    Bytes cdb = command.cdb;
    cdb.resize(32, 0);
    bool sixByte = cdb[0] == 0x15;
    unsigned length = sixByte ? cdb[4] : static_cast<unsigned>(GetBe(cdb, 7, 2));
    unsigned headerLength = sixByte ? 4 : 8;
    auto invalidParameter = [&](std::uint16_t field) {
        reply.status = kCheckCondition;
        reply.sense = KernelSense(0x05, 0x26, 0x00);
        AddFieldPointer(reply.sense, field, 0xFF, false);
    };
    auto lengthError = [&]() {
        reply.status = kCheckCondition;
        reply.sense = KernelSense(0x05, 0x1A, 0x00);
    };
    if ((cdb[1] & 0x11) != 0x10) {
        InvalidField(reply, 1, (cdb[1] & 0x01) ? 1 : 5);
        return;
    }
    if (command.dataDirection != DataDirection::ToDevice || command.dxferLength < length) {
        lengthError();
        return;
    }
    if (length < headerLength) {
        lengthError();
        return;
    }
    Bytes p(command.dataOut.begin(), command.dataOut.begin() + std::min<std::size_t>(command.dataOut.size(), 64));
    p.resize(64, 0);
    unsigned blockDescriptorLength = sixByte ? p[3] : static_cast<unsigned>(GetBe(p, 6, 2));
    int left = static_cast<int>(length) - static_cast<int>(headerLength);
    std::size_t at = headerLength;
    if (left < static_cast<int>(blockDescriptorLength)) {
        lengthError();
        return;
    }
    if (blockDescriptorLength != 0 && blockDescriptorLength != 8) {
        invalidParameter(static_cast<std::uint16_t>((sixByte ? 3 : 6) + blockDescriptorLength + headerLength));
        return;
    }
    left -= static_cast<int>(blockDescriptorLength);
    at += blockDescriptorLength;
    if (left == 0) {
        reply.status = kGood;
        return;
    }
    std::uint8_t page = p[at] & 0x3F;
    std::uint8_t subpage = 0;
    unsigned pageLength = 0;
    if (p[at] & 0x40) {
        if (left < 4) {
            lengthError();
            return;
        }
        subpage = p[at + 1];
        pageLength = static_cast<unsigned>(GetBe(p, at + 2, 2));
        at += 4;
        left -= 4;
    } else {
        if (left < 2) {
            lengthError();
            return;
        }
        pageLength = p[at + 1];
        at += 2;
        left -= 2;
    }
    if (subpage != 0 && subpage != 0xFF) {
        invalidParameter(static_cast<std::uint16_t>(headerLength + blockDescriptorLength));
        return;
    }
    if (static_cast<int>(pageLength) > left) {
        lengthError();
        return;
    }
    if (page == 0x0A) {
        if (pageLength != 10) {
            invalidParameter(static_cast<std::uint16_t>(std::min(pageLength, 10u) + headerLength + blockDescriptorLength));
            return;
        }
        const std::uint8_t current[10] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 30};
        for (unsigned i = 1; i < 10; ++i) {
            if (p[at + i] != current[i]) {
                invalidParameter(static_cast<std::uint16_t>(i + headerLength + blockDescriptorLength));
                return;
            }
        }
        descriptorSense = (p[at] & 0x04) != 0;
        reply.status = kGood;
        return;
    }
    if (page == 0x08) {
        if (pageLength != 18) {
            invalidParameter(static_cast<std::uint16_t>(std::min(pageLength, 18u) + headerLength + blockDescriptorLength));
            return;
        }
        for (unsigned i = 1; i < 18; ++i) {
            std::uint8_t expected = (i == 10 && !readLookAheadEnabled) ? 0x20 : 0x00;
            if (p[at + i] != expected) {
                invalidParameter(static_cast<std::uint16_t>(i + headerLength + blockDescriptorLength));
                return;
            }
        }
        if (left > static_cast<int>(pageLength)) {
            invalidParameter(0xFFFF);
            return;
        }
        writeCacheEnabled = (p[at] & 0x04) != 0;
        setFeatures.push_back({static_cast<std::uint8_t>(writeCacheEnabled ? 0x02 : 0x82), 0, 0});
        previousCommand_ = 0xEF;
        reply.status = kGood;
        return;
    }
    invalidParameter(static_cast<std::uint16_t>(blockDescriptorLength + headerLength));
}

// ---------------------------------------------------------------- ATA side

void SimulatedSataDrive::RunAta(const TaskFile& in, const Bytes& dataOut, Outcome& out)
{
    auto abort = [&](std::uint8_t error = kAbrt) {
        out.status = abortStatus;
        out.error = error;
    };
    std::uint8_t command = in.command;

    if (securityLocked && (IsReadSectors(command) || IsWriteSectors(command) || command == 0x06 ||
                           command == 0x92 || command == 0x93 || command == 0xF9 || command == 0x37)) {
        abort();
        return;
    }

    switch (command) {
    case 0xEC:  // IDENTIFY DEVICE
        out.dataIn = IdentifyData();
        return;
    case 0xB0:
        Smart(in, dataOut, out);
        return;
    case 0x2F:  // READ LOG EXT
    case 0x47: {  // READ LOG DMA EXT
        if (!(identify[84] & 0x0020)) {
            abort();
            return;
        }
        std::uint32_t page = static_cast<std::uint32_t>(((in.lba >> 8) & 0xFF) | (((in.lba >> 32) & 0xFFFF) << 8));
        ReadLog(true, in.LbaLow(), page, in.count, in.feature, out);
        return;
    }
    case 0x3F:  // WRITE LOG EXT
    case 0x57: {  // WRITE LOG DMA EXT
        if (!(identify[84] & 0x0020)) {
            abort();
            return;
        }
        std::uint32_t page = static_cast<std::uint32_t>(((in.lba >> 8) & 0xFF) | (((in.lba >> 32) & 0xFFFF) << 8));
        WriteLog(true, in.LbaLow(), page, in.count, dataOut, out);
        return;
    }
    case 0xF1:
    case 0xF2:
    case 0xF3:
    case 0xF4:
    case 0xF5:
    case 0xF6:
        Security(in, dataOut, out);
        return;
    case 0x92:    // DOWNLOAD MICROCODE
    case 0x93: {  // DOWNLOAD MICROCODE DMA
        if (!(identify[83] & 0x0001)) {
            abort();
            return;
        }
        MicrocodeSegment segment;
        segment.subcommand = in.Feature8();
        segment.blockCount = static_cast<std::uint16_t>(in.Count8() | (in.LbaLow() << 8));
        segment.bufferOffset = static_cast<std::uint16_t>((in.lba >> 8) & 0xFFFF);
        segment.dma = command == 0x93;
        segment.data = dataOut;
        const std::size_t index = microcode.size();
        auto refuse = [&]() {
            segment.accepted = false;
            microcode.push_back(segment);
            microcodeImage.clear();
            microcodeNextOffset = 0;
            abort();
        };
        switch (segment.subcommand) {
        case 0x03:
        case 0x0E: {
            if (segment.subcommand == 0x03 && !(identify[119] & 0x0010)) {
                refuse();
                return;
            }
            std::uint16_t minimum = identify[234], maximum = identify[235];
            bool limits = minimum != 0 && minimum != 0xFFFF && maximum != 0 && maximum != 0xFFFF;
            if (segment.blockCount == 0 || (limits && (segment.blockCount < minimum || segment.blockCount > maximum))) {
                refuse();
                return;
            }
            // A segment at offset 0 starts the download afresh; any other continues it.
            if (segment.bufferOffset != 0 && segment.bufferOffset != microcodeNextOffset) {
                refuse();
                return;
            }
            break;
        }
        case 0x07:
            if (segment.blockCount == 0 || (microcodeGuard && segment.bufferOffset != *microcodeGuard)) {
                refuse();
                return;
            }
            break;
        case 0x0F:
            break;
        default:
            refuse();
            return;
        }
        if (refuseMicrocode && refuseMicrocode(segment, index)) {
            refuse();
            return;
        }
        microcode.push_back(segment);
        if (segment.subcommand == 0x03 || segment.subcommand == 0x0E) {
            const std::size_t bytes = 512u * segment.blockCount;
            if (segment.bufferOffset == 0) microcodeImage.clear();
            microcodeImage.insert(microcodeImage.end(), segment.data.begin(),
                                  segment.data.begin() + static_cast<std::ptrdiff_t>(std::min(bytes, segment.data.size())));
            microcodeNextOffset = segment.bufferOffset + segment.blockCount;
        } else {
            microcodeNextOffset = 0;
        }
        std::uint8_t result = 0;
        if (microcodeCount) {
            result = microcodeCount(segment);
        } else {
            result = (segment.subcommand == 0x03 || segment.subcommand == 0x0E) ? 0x01 : 0x02;
        }
        out.count = static_cast<std::uint16_t>((out.count & 0xFF00) | result);
        return;
    }
    case 0xEF: {  // SET FEATURES
        std::uint8_t subcommand = in.Feature8();
        if (refusedSubcommands.count(subcommand) != 0) {
            abort();
            return;
        }
        if (ignoredSubcommands.count(subcommand) != 0) {
            setFeatures.push_back({subcommand, in.count, in.lba});
            return;
        }
        switch (subcommand) {
        case 0x02: writeCacheEnabled = true; break;
        case 0x82: writeCacheEnabled = false; break;
        case 0xAA: readLookAheadEnabled = true; break;
        case 0x55: readLookAheadEnabled = false; break;
        case 0x10:
            if (in.Count8() == 0x03 && !(identify[78] & 0x0008)) {
                abort();
                return;
            }
            sataFeaturesEnabled.insert(in.Count8());
            break;
        case 0x90:
            sataFeaturesEnabled.erase(in.Count8());
            break;
        default:
            break;
        }
        setFeatures.push_back({subcommand, in.count, in.lba});
        return;
    }
    case 0xF8:
    case 0x27:
    case 0xF9:
    case 0x37:
    case 0x78:
        MaxAddress(in, out);
        return;
    case 0xE0:  // STANDBY IMMEDIATE
    case 0x94:
    case 0xE2:  // STANDBY
    case 0x96:
        powerMode = standbyLeavesIdle ? PowerMode::Idle : PowerMode::Standby;
        ++standbyCommands;
        return;
    case 0xE1:  // IDLE IMMEDIATE
    case 0x95:
    case 0xE3:  // IDLE
    case 0x97:
        powerMode = PowerMode::Idle;
        return;
    case 0xE5:  // CHECK POWER MODE
    case 0x98: {
        std::uint8_t mode = powerMode == PowerMode::Standby ? 0x00 : powerMode == PowerMode::Idle ? 0x80 : 0xFF;
        if (checkPowerModeAlwaysActive) mode = 0xFF;
        out.count = static_cast<std::uint16_t>((out.count & 0xFF00) | mode);
        return;
    }
    case 0xE7:  // FLUSH CACHE
    case 0xEA:  // FLUSH CACHE EXT
        return;
    case 0x90:  // EXECUTE DEVICE DIAGNOSTIC: device 0 passed
        out.error = 0x01;
        return;
    case 0x06:  // DATA SET MANAGEMENT
        if (!(identify[169] & 0x0001)) abort();
        return;
    default:
        break;
    }

    if (IsReadSectors(command) || IsWriteSectors(command)) {
        std::uint64_t lba = IsExtCommand(command) ? in.lba : in.Lba28();
        std::uint32_t sectors = IsExtCommand(command) ? in.count : in.Count8();
        if (sectors == 0) sectors = IsExtCommand(command) ? 65536u : 256u;
        if (lba + sectors > UserSectors()) {
            abort(kIdnf);
            return;
        }
        powerMode = PowerMode::Active;
        if (IsReadSectors(command) && command != 0x40 && command != 0x42) {
            out.dataIn = ReadImage(lba, sectors);
        } else if (IsWriteSectors(command)) {
            WriteImage(lba, sectors, dataOut);
        }
        return;
    }
    abort();  // NOP and everything this drive does not know
}

void SimulatedSataDrive::Smart(const TaskFile& in, const Bytes& dataOut, Outcome& out)
{
    auto abort = [&]() {
        out.status = abortStatus;
        out.error = kAbrt;
    };
    if (!(identify[82] & 0x0001) || in.LbaMid() != 0x4F || in.LbaHigh() != 0xC2) {
        abort();
        return;
    }
    std::uint8_t subcommand = in.Feature8();
    bool sctLog = (subcommand == 0xD5 || subcommand == 0xD6) && (in.LbaLow() == 0xE0 || in.LbaLow() == 0xE1);
    if (!smartEnabled && subcommand != 0xD8 && !sctLog) {
        abort();
        return;
    }
    switch (subcommand) {
    case 0xD0:  // READ DATA
        if (runningSelfTest_ != 0) {
            if (selfTestPollsLeft_ > 0) {
                --selfTestPollsLeft_;
                int total = std::max(1, selfTestPolls);
                int tenths = 1 + (8 * selfTestPollsLeft_) / total;
                selfTestExecutionStatus = static_cast<std::uint8_t>(0xF0 | tenths);
            } else {
                FinishSelfTest(runningSelfTest_, selfTestOutcome);
            }
        }
        out.dataIn = SmartData();
        return;
    case 0xD1:  // READ ATTRIBUTE THRESHOLDS
        out.dataIn = SmartThresholds();
        return;
    case 0xD2:  // ENABLE/DISABLE ATTRIBUTE AUTOSAVE
        if (in.Count8() != 0xF1 && in.Count8() != 0x00) abort();
        return;
    case 0xD3:  // SAVE ATTRIBUTE VALUES
    case 0xDB:  // ENABLE/DISABLE AUTOMATIC OFF-LINE
        return;
    case 0xD4:
        OfflineImmediate(in.LbaLow(), out);
        return;
    case 0xD5:
        ReadLog(false, in.LbaLow(), 0, in.Count8(), 0, out);
        return;
    case 0xD6:
        WriteLog(false, in.LbaLow(), 0, in.Count8(), dataOut, out);
        return;
    case 0xD8:
        smartEnabled = true;
        return;
    case 0xD9:
        smartEnabled = false;
        return;
    case 0xDA: {  // RETURN STATUS
        bool exceeded = false;
        if (thresholdExceeded) {
            exceeded = *thresholdExceeded;
        } else {
            for (const auto& attribute : smartAttributes) {
                if (attribute.threshold != 0 && attribute.value <= attribute.threshold) exceeded = true;
            }
        }
        std::uint64_t keep = out.lba & ~0xFFFF00ull;
        out.lba = keep | (exceeded ? 0x2CF400ull : 0xC24F00ull);
        return;
    }
    default:
        abort();
        return;
    }
}

void SimulatedSataDrive::OfflineImmediate(std::uint8_t subcommand, Outcome& out)
{
    auto abort = [&]() {
        out.status = abortStatus;
        out.error = kAbrt;
    };
    offlineSubcommands.push_back(subcommand);
    bool selfTests = (identify[84] & 0x0002) != 0;
    switch (subcommand) {
    case 0x00:  // off-line data collection
        offlineCollectionStatus = 0x02;
        return;
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
        if (!selfTests || runningSelfTest_ != 0) {
            abort();
            return;
        }
        if (selfTestPolls <= 0) {
            FinishSelfTest(subcommand, selfTestOutcome);
        } else {
            runningSelfTest_ = subcommand;
            selfTestPollsLeft_ = selfTestPolls;
            selfTestExecutionStatus = 0xF9;
        }
        return;
    case 0x40:  // vendor specific: restart the timed workload
        if (!timedWorkloadReset) {
            abort();
            return;
        }
        for (auto& attribute : smartAttributes) {
            if (attribute.id >= 0xE2 && attribute.id <= 0xE4) attribute.raw = 0xFFFF;
        }
        return;
    case 0x7F:  // abort the off-line self-test
        if (runningSelfTest_ != 0) FinishSelfTest(runningSelfTest_, 0x1);
        return;
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x84:
        if (!selfTests || runningSelfTest_ != 0) {
            abort();
            return;
        }
        FinishSelfTest(subcommand, selfTestOutcome);
        if (selfTestOutcome != 0) {
            // A failed captive test ends with ERR and the "threshold exceeded" signature.
            abort();
            out.lba = (out.lba & ~0xFFFF00ull) | 0x2CF400ull;
        }
        return;
    default:
        abort();
        return;
    }
}

void SimulatedSataDrive::FinishSelfTest(std::uint8_t subcommand, std::uint8_t status)
{
    SelfTestEntry entry;
    entry.subcommand = subcommand;
    entry.status = static_cast<std::uint8_t>(status << 4);
    entry.hours = powerOnHours;
    if (status >= 3 && status <= 8) entry.failingLba = selfTestFailingLba;
    selfTestLog.push_back(entry);
    selfTestExecutionStatus = static_cast<std::uint8_t>(status << 4);
    runningSelfTest_ = 0;
    selfTestPollsLeft_ = 0;
}

Bytes SimulatedSataDrive::SelfTestLogPage(bool extended) const
{
    Bytes page(512, 0);
    if (!extended) {
        PutLe(page, 0, 2, 1);
        std::size_t entries = std::min<std::size_t>(selfTestLog.size(), 21);
        std::size_t first = selfTestLog.size() - entries;
        for (std::size_t i = 0; i < entries; ++i) {
            const auto& entry = selfTestLog[first + i];
            std::size_t at = 2 + 24 * i;
            page[at] = entry.subcommand;
            page[at + 1] = entry.status;
            PutLe(page, at + 2, 2, entry.hours);
            PutLe(page, at + 5, 4, entry.failingLba & 0xFFFFFFFF);
        }
        page[508] = static_cast<std::uint8_t>(entries);
    } else {
        page[0] = 0x01;
        std::size_t entries = std::min<std::size_t>(selfTestLog.size(), 19);
        std::size_t first = selfTestLog.size() - entries;
        for (std::size_t i = 0; i < entries; ++i) {
            const auto& entry = selfTestLog[first + i];
            std::size_t at = 4 + 26 * i;
            page[at] = entry.subcommand;
            page[at + 1] = entry.status;
            PutLe(page, at + 2, 2, entry.hours);
            PutLe(page, at + 5, 6, entry.failingLba);
        }
        PutLe(page, 2, 2, entries);
    }
    page[511] = AtaChecksum(page, 0, 511);
    return page;
}

Bytes SimulatedSataDrive::LogDirectory(bool gpl) const
{
    std::map<std::uint8_t, std::size_t> sizes;
    for (const auto& [address, data] : gpl ? gpLogs : smartLogs) sizes[address] = data.size() / 512;
    sizes[gpl ? 0x07 : 0x06] = 1;
    if (identify[206] & 0x0001) {
        sizes[0xE0] = 1;
        sizes[0xE1] = 1;
    }
    Bytes page(512, 0);
    PutLe(page, 0, 2, 1);
    for (const auto& [address, pages] : sizes) {
        if (address != 0) PutLe(page, 2u * address, 2, pages);
    }
    return page;
}

bool SimulatedSataDrive::LogPages(bool gpl, std::uint8_t address, Bytes& pages) const
{
    if (address == 0x00) {
        pages = LogDirectory(gpl);
        return true;
    }
    if (address == (gpl ? 0x07 : 0x06) && (identify[84] & 0x0002)) {
        pages = SelfTestLogPage(gpl);
        return true;
    }
    const auto& logs = gpl ? gpLogs : smartLogs;
    auto found = logs.find(address);
    if (found == logs.end() || found->second.empty()) return false;
    pages = found->second;
    pages.resize((pages.size() + 511) / 512 * 512, 0);
    return true;
}

void SimulatedSataDrive::ReadLog(bool gpl, std::uint8_t address, std::uint32_t page, std::uint16_t pages,
                                 std::uint16_t feature, Outcome& out)
{
    auto abort = [&]() {
        out.status = abortStatus;
        out.error = kAbrt;
    };
    logReads.push_back({gpl, address, static_cast<std::uint16_t>(page), pages, feature});
    if (pages == 0) {
        abort();
        return;
    }
    Bytes content;
    if (address == 0xE0 || address == 0xE1) {
        if (!(identify[206] & 0x0001) || page != 0) {
            abort();
            return;
        }
        if (address == 0xE0) {
            AdvanceWriteSame();
            content = SctStatus();
            if (editSctStatus) editSctStatus(content);
        } else {
            if (sctPendingData_.empty()) {
                // A data transfer without an SCT command that has data for the host.
                sctLastStatus_ = 0x000B;
                abort();
                return;
            }
            // The data of an SCT command moves in order: each read of E1h continues where
            // the last one ended.
            std::size_t from = std::min<std::size_t>(512u * sctDataBlocksRead_, sctPendingData_.size());
            content.assign(sctPendingData_.begin() + static_cast<std::ptrdiff_t>(from), sctPendingData_.end());
            content.resize(std::max<std::size_t>(content.size(), 512u * pages), 0);
            content.resize((content.size() + 511) / 512 * 512, 0);
            sctDataBlocksRead_ += pages;
        }
    } else if (!LogPages(gpl, address, content)) {
        abort();
        return;
    }
    std::size_t available = content.size() / 512;
    if (page + pages > available) {
        abort();
        return;
    }
    out.dataIn.assign(content.begin() + 512 * page, content.begin() + 512 * (page + pages));
}

void SimulatedSataDrive::WriteLog(bool gpl, std::uint8_t address, std::uint32_t page, std::uint16_t pages,
                                  const Bytes& data, Outcome& out)
{
    auto abort = [&]() {
        out.status = abortStatus;
        out.error = kAbrt;
    };
    if (pages == 0) {
        abort();
        return;
    }
    if (address == 0xE0) {
        if (page != 0 || pages != 1) {
            abort();
            return;
        }
        RunSct(data, out);
        return;
    }
    if (address == 0xE1) {
        if (!(identify[206] & 0x0001)) {
            abort();
            return;
        }
        sctDataFromHost = data;
        return;
    }
    if (address < 0x80 || address > 0x9F) {
        abort();
        return;
    }
    auto& logs = gpl ? gpLogs : smartLogs;
    Bytes& log = logs[address];
    std::size_t end = 512u * (page + pages);
    if (log.size() < end) log.resize(end, 0);
    std::copy(data.begin(), data.end(), log.begin() + 512 * page);
    logWrites.push_back({gpl, address, static_cast<std::uint16_t>(page), data});
}

void SimulatedSataDrive::RunSct(const Bytes& keyPage, Outcome& out)
{
    if (!(identify[206] & 0x0001)) {
        out.status = abortStatus;
        out.error = kAbrt;
        return;
    }
    SctCommand command;
    command.keyPage = keyPage;
    sctCommands.push_back(command);
    SctResult result = sctHandler ? sctHandler(command) : BuiltInSct(command);
    sctLastAction_ = command.action();
    sctLastFunction_ = command.function();
    sctLastStatus_ = writeSameRunning_ && command.action() == 2 ? 0xFFFF : result.extendedStatus;
    sctPendingData_ = result.dataForHost;
    sctDataBlocksRead_ = 0;
    if (result.extendedStatus != 0) {
        out.status = abortStatus;
        out.error = kAbrt;
        out.count = static_cast<std::uint16_t>((out.count & 0xFF00) | (result.extendedStatus & 0xFF));
        out.lba = (out.lba & ~0xFFull) | (result.extendedStatus >> 8);
        return;
    }
    if (result.value) {
        out.count = static_cast<std::uint16_t>((out.count & 0xFF00) | (*result.value & 0xFF));
        out.lba = (out.lba & ~0xFFull) | (*result.value >> 8);
    }
}

void SimulatedSataDrive::AdvanceWriteSame()
{
    if (!writeSameRunning_ || writeSameStalls) return;
    const std::uint64_t left = writeSameEnd_ - writeSameNext_;
    std::uint64_t step = writeSameSectorsPerPoll == 0 ? left : std::min(writeSameSectorsPerPoll, left);
    if (writeSameStopAt && *writeSameStopAt > writeSameNext_ && *writeSameStopAt < writeSameNext_ + step) {
        step = *writeSameStopAt - writeSameNext_;
    }
    const std::uint32_t pattern = writeSameJobs.back().pattern;
    Bytes sector(LogicalSectorSize());
    for (std::size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<std::uint8_t>(pattern >> (8 * (i % 4)));
    for (std::uint64_t i = 0; i < step; ++i) WriteImage(writeSameNext_ + i, 1, sector);
    writeSameNext_ += step;
    if (writeSameError) {
        writeSameRunning_ = false;
        sctLastStatus_ = *writeSameError;
    } else if (writeSameNext_ == writeSameEnd_) {
        writeSameRunning_ = false;
        sctLastStatus_ = 0;
    } else if (writeSameStopAt && writeSameNext_ == *writeSameStopAt) {
        writeSameRunning_ = false;
        sctLastStatus_ = 0;
        writeSameStopAt.reset();
    }
}

void SimulatedSataDrive::PowerCycleSct()
{
    for (auto& [code, feature] : sctFeatures) {
        feature.state = feature.savedState;
        feature.options = 1;
    }
    sctPendingData_.clear();
}

SimulatedSataDrive::SctResult SimulatedSataDrive::BuiltInSct(const SctCommand& command)
{
    SctResult result;
    std::uint16_t function = command.function();
    switch (command.action()) {
    case 2: {  // Write Same
        if (!(identify[206] & 0x0004)) {
            result.extendedStatus = 0x0010;
            return result;
        }
        if (function != 0x0001 && function != 0x0101) {
            result.extendedStatus = 0x0001;  // the data-transfer forms are not modelled
            return result;
        }
        const std::uint64_t lba = GetLe(command.keyPage, 4, 8);
        const std::uint64_t count = GetLe(command.keyPage, 12, 8);
        const std::uint64_t sectors = UserSectors();
        if (lba >= sectors || count > sectors - lba) {
            result.extendedStatus = 0x0002;  // input LBA out of range
            return result;
        }
        writeSameJobs.push_back({lba, count, static_cast<std::uint32_t>(GetLe(command.keyPage, 20, 4))});
        writeSameRunning_ = true;
        writeSameNext_ = lba;
        writeSameEnd_ = count == 0 ? sectors : lba + count;
        // The status reads that follow show the request running.
        result.extendedStatus = 0;
        return result;
    }
    case 3: {  // Error Recovery Control
        if (!(identify[206] & 0x0008)) {
            result.extendedStatus = 0x0010;
            return result;
        }
        std::uint16_t selection = command.Word(2);
        std::uint16_t* timer = selection == 1 ? &ercReadTimer : selection == 2 ? &ercWriteTimer : nullptr;
        if (function != 1 && function != 2) {
            result.extendedStatus = 0x0004;
        } else if (timer == nullptr) {
            result.extendedStatus = 0x0005;
        } else if (function == 1) {
            *timer = command.Word(3);
        } else {
            result.value = *timer;
        }
        return result;
    }
    case 4: {  // Feature Control
        if (!(identify[206] & 0x0010)) {
            result.extendedStatus = 0x0010;
            return result;
        }
        std::uint16_t code = command.Word(2);
        auto found = sctFeatures.find(code);
        if (function < 1 || function > 3) {
            result.extendedStatus = 0x000C;
        } else if (found == sctFeatures.end()) {
            result.extendedStatus = 0x000D;
        } else if (function == 1) {
            SctFeature& feature = found->second;
            std::uint16_t state = command.Word(3);
            std::uint16_t options = command.Word(4);
            if (feature.readOnly) {
                result.extendedStatus = 0x000C;
            } else if (state < feature.lowest || state > feature.highest) {
                result.extendedStatus = 0x000E;
            } else if (options & ~0x0001) {
                result.extendedStatus = 0x000F;
            } else {
                feature.state = state;
                feature.options = options;
                if ((options & 0x0001) && sctSavesRemaining > 0) {
                    feature.savedState = state;
                    --sctSavesRemaining;
                }
                if (code == 1 && state == 2) writeCacheEnabled = true;
                if (code == 1 && state == 3) writeCacheEnabled = false;
            }
        } else if (function == 2) {
            result.value = found->second.state;
        } else {
            result.value = found->second.options;
        }
        return result;
    }
    case 5: {  // Data Table
        if (!(identify[206] & 0x0020)) {
            result.extendedStatus = 0x0010;
            return result;
        }
        if (function != 1) {
            result.extendedStatus = 0x0001;
            return result;
        }
        auto found = sctTables.find(command.Word(2));
        if (found == sctTables.end()) {
            result.extendedStatus = 0x0011;
        } else {
            result.dataForHost = found->second;
        }
        return result;
    }
    default:
        if (vendorSctActions.count(command.action()) != 0) {
            vendorSctSettings[command.action()] = function;
        } else {
            result.extendedStatus = 0x0010;
        }
        return result;
    }
}

void SimulatedSataDrive::Security(const TaskFile& in, const Bytes& data, Outcome& out)
{
    auto abort = [&]() {
        out.status = abortStatus;
        out.error = kAbrt;
    };
    if (!securitySupported) {
        abort();
        return;
    }
    std::uint16_t control = static_cast<std::uint16_t>(GetLe(data, 0, 2));
    bool master = (control & 0x0001) != 0;
    Bytes password;
    if (data.size() >= 34) password.assign(data.begin() + 2, data.begin() + 34);
    auto matches = [&]() {
        if (master) return !masterPasswordMaximum && password == masterPassword;
        return password == userPassword;
    };
    switch (in.command) {
    case 0xF1:  // SET PASSWORD
        if (securityFrozen || securityLocked) {
            abort();
            return;
        }
        if (master) {
            masterPassword = password;
            std::uint16_t identifier = static_cast<std::uint16_t>(GetLe(data, 34, 2));
            if (identifier != 0x0000 && identifier != 0xFFFF) masterPasswordIdentifier = identifier;
        } else {
            userPassword = password;
            securityEnabled = true;
            masterPasswordMaximum = (control & 0x0100) != 0;
        }
        return;
    case 0xF2:  // UNLOCK
        if (securityFrozen || unlockAttemptsLeft == 0) {
            abort();
            return;
        }
        if (!securityEnabled) return;
        if (!matches()) {
            if (securityLocked) --unlockAttemptsLeft;
            abort();
            return;
        }
        securityLocked = false;
        return;
    case 0xF3:  // ERASE PREPARE
        if (securityFrozen) abort();
        return;
    case 0xF4: {  // ERASE UNIT
        bool enhanced = (control & 0x0002) != 0;
        if (securityFrozen || previousCommand_ != 0xF3 || (enhanced && !enhancedEraseSupported)) {
            abort();
            return;
        }
        if (securityEnabled) {
            // Master erases whatever the level; only unlocking is barred at maximum.
            bool ok = master ? password == masterPassword : password == userPassword;
            if (unlockAttemptsLeft == 0 || !ok) {
                if (!ok && unlockAttemptsLeft > 0) --unlockAttemptsLeft;
                abort();
                return;
            }
        }
        erases.push_back({enhanced, master});
        // Every user block, the ones beyond a host protected area too, reads as zeros.
        image.clear();
        securityEnabled = false;
        securityLocked = false;
        userPassword.clear();
        unlockAttemptsLeft = 5;
        return;
    }
    case 0xF5:  // FREEZE LOCK
        if (securityLocked) {
            abort();
            return;
        }
        securityFrozen = true;
        return;
    case 0xF6:  // DISABLE PASSWORD
        if (securityFrozen || securityLocked) {
            abort();
            return;
        }
        if (!securityEnabled) return;
        if (!matches()) {
            abort();
            return;
        }
        securityEnabled = false;
        userPassword.clear();
        return;
    default:
        abort();
        return;
    }
}

void SimulatedSataDrive::MaxAddress(const TaskFile& in, Outcome& out)
{
    auto abort = [&](std::uint8_t error = kAbrt) {
        out.status = abortStatus;
        out.error = error;
    };
    auto apply = [&](std::uint64_t maxLba, bool volatileValue) {
        std::uint64_t sectors = maxLba + 1;
        std::uint64_t small = std::min<std::uint64_t>(sectors, 0x0FFFFFFF);
        identify[60] = static_cast<std::uint16_t>(small);
        identify[61] = static_cast<std::uint16_t>(small >> 16);
        for (int i = 0; i < 4; ++i) identify[100 + i] = static_cast<std::uint16_t>(sectors >> (16 * i));
        maxAddressChanges.push_back({in.command, maxLba, volatileValue});
    };
    bool hpa = (identify[82] & 0x0400) != 0;
    switch (in.command) {
    case 0xF8: {  // READ NATIVE MAX ADDRESS
        if (!hpa) {
            abort();
            return;
        }
        std::uint64_t native = std::min<std::uint64_t>(nativeMaxLba, 0x0FFFFFFF);
        out.lba = (out.lba & ~0xFFFFFFull) | (native & 0xFFFFFF);
        out.device = static_cast<std::uint8_t>((out.device & 0xF0) | ((native >> 24) & 0x0F));
        return;
    }
    case 0x27:  // READ NATIVE MAX ADDRESS EXT
        if (!hpa || !(identify[83] & 0x0400)) {
            abort();
            return;
        }
        out.lba = nativeMaxLba & 0xFFFFFFFFFFFFull;
        return;
    case 0xF9: {  // SET MAX ADDRESS
        if (!hpa || in.Feature8() != 0x00 || previousCommand_ != 0xF8) {
            abort();
            return;
        }
        std::uint64_t maxLba = in.Lba28();
        if (maxLba > nativeMaxLba) {
            abort(kIdnf);
            return;
        }
        apply(maxLba, (in.count & 0x01) != 0);
        return;
    }
    case 0x37: {  // SET MAX ADDRESS EXT
        if (!hpa || !(identify[83] & 0x0400) || previousCommand_ != 0x27) {
            abort();
            return;
        }
        if (in.lba > nativeMaxLba) {
            abort(kIdnf);
            return;
        }
        apply(in.lba, (in.count & 0x01) != 0);
        return;
    }
    case 0x78:  // ACCESSIBLE MAX ADDRESS CONFIGURATION
        if (!(identify[119] & 0x0100)) {
            abort();
            return;
        }
        switch (in.feature) {
        case 0x0000:
            out.lba = nativeMaxLba & 0xFFFFFFFFFFFFull;
            return;
        case 0x0001:
            if (in.lba > nativeMaxLba) {
                abort(kIdnf);
                return;
            }
            apply(in.lba, false);
            return;
        case 0x0002:
            return;
        default:
            abort();
            return;
        }
    default:
        abort();
        return;
    }
}

Bytes SimulatedSataDrive::ReadImage(std::uint64_t lba, std::uint32_t sectors) const
{
    const std::size_t size = LogicalSectorSize();
    Bytes data(static_cast<std::size_t>(sectors) * size, 0);
    for (std::uint32_t i = 0; i < sectors; ++i) {
        auto found = image.find(lba + i);
        if (found == image.end()) continue;
        std::copy_n(found->second.begin(), std::min(size, found->second.size()), data.begin() + i * size);
    }
    return data;
}

void SimulatedSataDrive::WriteImage(std::uint64_t lba, std::uint32_t sectors, const Bytes& data)
{
    const std::size_t size = LogicalSectorSize();
    for (std::uint32_t i = 0; i < sectors; ++i) {
        Bytes sector(size, 0);
        const std::size_t at = static_cast<std::size_t>(i) * size;
        if (at < data.size()) std::copy_n(data.begin() + at, std::min(size, data.size() - at), sector.begin());
        image[lba + i] = sector;
    }
}

}  // namespace TestSupport
