/*
 * Simulates a SCSI disk for tests. Execute dispatches each command record on its first CDB byte to
 * a handler. The handler fills a ScsiReply with a status and either sense bytes or data-in bytes
 * cut to the command's allocation length. State kept between calls lets later commands observe
 * earlier ones: MODE SELECT changes which sense format Fail builds and what MODE SENSE reports,
 * SEND DIAGNOSTIC entries show up in log page 0x10, and START STOP UNIT affects TEST UNIT READY
 * and REQUEST SENSE. A Fault carrying scsiSense overrides every opcode.
 */
#include "support/SimulatedScsiDisk.h"

#include <algorithm>

namespace TestSupport {

namespace {

constexpr std::uint8_t kGood = 0x00;
constexpr std::uint8_t kCheckCondition = 0x02;

// Only ever shrinks data to the allocation length and never pads it, so an allocation of 0 yields
// an empty reply.
void CutTo(Bytes& data, std::size_t allocation)
{
    if (data.size() > allocation) data.resize(allocation);
}

}  // namespace

SimulatedScsiDisk::SimulatedScsiDisk()
{
    // Informational exceptions: no failure predicted, with the temperature.
    Bytes exceptions = {0x2F, 0x00, 0x00, 0x08, 0x00, 0x00, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00};
    // LogSense works on a copy of logPages and adds pages 0x0D and 0x10 on each call, so only
    // entries stored here or by tests persist.
    logPages[0x2F] = exceptions;
}

// The sense layout follows descriptorSense, which ModeSelect can change, so the same error is
// encoded differently after a MODE SELECT of the control page.
void SimulatedScsiDisk::Fail(ScsiReply& reply, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) const
{
    reply.status = kCheckCondition;
    reply.sense = descriptorSense ? DescriptorSense(key, asc, ascq) : FixedSense(key, asc, ascq);
}

void SimulatedScsiDisk::InvalidField(ScsiReply& reply, std::uint16_t field, std::uint8_t bit) const
{
    // Sense key 0x05 with ASC 0x24; the field pointer then names CDB byte field and the given bit.
    Fail(reply, 0x05, 0x24, 0x00);
    AddFieldPointer(reply.sense, field, bit, true);
}

void SimulatedScsiDisk::Execute(const ScsiCommandRecord& command, ScsiReply& reply, const Fault* fault)
{
    reply.reportResidual = true;
    // An injected sense wins over every command, including TEST UNIT READY; reportResidual is set
    // first, so faulted replies carry it too.
    if (fault != nullptr && fault->scsiSense) {
        Fail(reply, (*fault->scsiSense)[0], (*fault->scsiSense)[1], (*fault->scsiSense)[2]);
        return;
    }
    // Works on a copy zero-padded to 32 bytes so handlers given cdb can read fixed offsets, such
    // as bytes 10-13 of 16-byte forms, on shorter CDBs; command.cdb itself stays unchanged.
    Bytes cdb = command.cdb;
    cdb.resize(32, 0);
    switch (cdb[0]) {
    case 0x85:
    case 0xA1:
        // passThroughRefusal picks the rejection: invalid opcode, or an invalid field pointing at
        // byte 1 bit 4.
        if (passThroughRefusal == PassThroughRefusal::InvalidOpcode) {
            Fail(reply, 0x05, 0x20, 0x00);
        } else {
            InvalidField(reply, 1, 4);
        }
        return;
    case 0x00:  // TEST UNIT READY
        // stopped is set only by START STOP UNIT, so a new disk answers GOOD.
        if (stopped) {
            Fail(reply, 0x02, 0x04, 0x02);  // initializing command required
            return;
        }
        reply.status = kGood;
        return;
    case 0x03: {  // REQUEST SENSE: no pending sense
        // Byte 1 bit 0 selects descriptor format (0x72, 8 bytes) or fixed format (0x70 with
        // additional length 10, 18 bytes).
        bool descriptor = (cdb[1] & 0x01) != 0;
        Bytes data = descriptor ? Bytes{0x72, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}
                                : Bytes{0x70, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00,
                                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        // While stopped, the same key/ASC/ASCQ that TEST UNIT READY fails with goes into each
        // layout's own positions: bytes 1-3 for descriptor, bytes 2, 12 and 13 for fixed; status
        // stays GOOD either way.
        if (stopped) {
            if (descriptor) {
                data[1] = 0x02;
                data[2] = 0x04;
                data[3] = 0x02;
            } else {
                data[2] = 0x02;
                data[12] = 0x04;
                data[13] = 0x02;
            }
        }
        CutTo(data, cdb[4]);
        reply.status = kGood;
        reply.dataIn = data;
        return;
    }
    case 0x12:
        Inquiry(cdb, reply);
        return;
    case 0x25: {  // READ CAPACITY (10)
        Bytes data(8, 0);
        // Reports the last LBA capped at 32 bits, e.g. blocks = 0x100000001 gives 0x100000000,
        // which is reported as 0xFFFFFFFF.
        PutBe(data, 0, 4, std::min<std::uint64_t>(blocks - 1, 0xFFFFFFFFull));
        PutBe(data, 4, 4, blockLength);
        reply.status = kGood;
        reply.dataIn = data;
        return;
    }
    case 0x9E: {  // SERVICE ACTION IN (16)
        // Only service action 0x10 in the low five bits of byte 1 is served; any other is rejected
        // at byte 1 bit 4.
        if ((cdb[1] & 0x1F) != 0x10) {
            InvalidField(reply, 1, 4);
            return;
        }
        Bytes data(32, 0);
        PutBe(data, 0, 8, blocks - 1);
        PutBe(data, 8, 4, blockLength);
        data[13] = physicalExponent & 0x0F;
        // The allocation length comes from CDB bytes 10-13.
        CutTo(data, static_cast<std::size_t>(GetBe(cdb, 10, 4)));
        reply.status = kGood;
        reply.dataIn = data;
        return;
    }
    case 0x1A:
    case 0x5A:
        ModeSense(cdb, reply);
        return;
    case 0x15:
    case 0x55:
        ModeSelect(command, reply);
        return;
    case 0x4D:
        LogSense(cdb, reply);
        return;
    case 0x1D:
        SendDiagnostic(command, reply);
        return;
    case 0x3B:
        WriteBuffer(command, reply);
        return;
    case 0x3C: {  // READ BUFFER
        // Only mode 3 is served, returning the 24-bit bufferCapacity in bytes 1-3 and cut to the
        // allocation in bytes 6-8.
        if ((cdb[1] & 0x1F) != 0x03) {
            InvalidField(reply, 1, 4);
            return;
        }
        Bytes data(4, 0);
        PutBe(data, 1, 3, bufferCapacity);
        CutTo(data, static_cast<std::size_t>(GetBe(cdb, 6, 3)));
        reply.status = kGood;
        reply.dataIn = data;
        return;
    }
    case 0x04: {  // FORMAT UNIT
        FormatRequest request;
        request.flags = cdb[1];
        // The parameter list is kept only when byte 1 bit 4 is set; every request is recorded and
        // succeeds.
        if (cdb[1] & 0x10) request.parameters = command.dataOut;
        formatRequests.push_back(request);
        reply.status = kGood;
        return;
    }
    case 0x1B:  // START STOP UNIT
        // Stopped only when the START bit is clear and the high nibble of byte 4 is zero: 0x00
        // stops, 0x01 starts, and 0x10 leaves the unit not stopped; startStops records the START
        // bit in every case.
        stopped = (cdb[4] & 0x01) == 0 && (cdb[4] >> 4) == 0;
        startStops.push_back((cdb[4] & 0x01) != 0);
        reply.status = kGood;
        return;
    case 0x35:
    // Accepted with no effect.
    case 0x91:
        reply.status = kGood;
        return;
    case 0xA0: {  // REPORT LUNS
        Bytes data(16, 0);
        // A list length of 8 followed by one all-zero 8-byte LUN entry.
        data[3] = 8;
        CutTo(data, static_cast<std::size_t>(GetBe(cdb, 6, 4)));
        reply.status = kGood;
        reply.dataIn = data;
        return;
    }
    case 0x08:
    case 0x28:
    case 0x88: {  // READ
        std::uint64_t block = 0;
        std::uint64_t count = 0;
        if (cdb[0] == 0x08) {
            // The 6-byte form has a 21-bit LBA, and a transfer length of 0 means 256 blocks.
            block = ((cdb[1] & 0x1Fu) << 16) | (cdb[2] << 8) | cdb[3];
            count = cdb[4] == 0 ? 256 : cdb[4];
        } else if (cdb[0] == 0x28) {
            block = GetBe(cdb, 2, 4);
            count = GetBe(cdb, 7, 2);
        } else {
            block = GetBe(cdb, 2, 8);
            count = GetBe(cdb, 10, 4);
        }
        // Range check, e.g. blocks = 100, block 98, count 3 gives 101 > 100 and fails; a count of
        // 0 in the longer forms passes with empty data.
        if (block + count > blocks) {
            Fail(reply, 0x05, 0x21, 0x00);
            return;
        }
        reply.status = kGood;
        // Data read back is always zero-filled, count * blockLength bytes.
        reply.dataIn.assign(static_cast<std::size_t>(count * blockLength), 0);
        return;
    }
    case 0x0A:
    case 0x2A:
    case 0x8A:
        // Writes succeed and their data is discarded.
        reply.status = kGood;
        return;
    default:
        Fail(reply, 0x05, 0x20, 0x00);
        return;
    }
}

void SimulatedScsiDisk::Inquiry(const Bytes& cdb, ScsiReply& reply) const
{
    // The allocation length comes from CDB bytes 3-4 and is applied to every page below.
    std::size_t allocation = static_cast<std::size_t>(GetBe(cdb, 3, 2));
    Bytes data;
    if ((cdb[1] & 0x01) == 0) {
        // Standard data requires page code 0; anything else is rejected at byte 2.
        if (cdb[2] != 0) {
            InvalidField(reply, 2);
            return;
        }
        data.assign(96, 0);
        data[2] = 0x07;   // SPC-5
        data[3] = 0x12;   // HISUP, response data format 2
        // Additional length 91 is the 96-byte buffer minus the 5 bytes up to and including this
        // field.
        data[4] = 91;
        data[7] = 0x02;   // CMDQUE
        PutPaddedText(data, 8, 8, vendor);
        PutPaddedText(data, 16, 16, product);
        PutPaddedText(data, 32, 4, revision);
        // When vendorSpecific is empty, bytes 36-55 stay zero.
        if (!vendorSpecific.empty()) PutPaddedText(data, 36, 20, vendorSpecific);
        PutBe(data, 58, 2, 0x00A0);  // SAM-5
        PutBe(data, 60, 2, 0x05C0);  // SPC-5
        PutBe(data, 62, 2, 0x0600);  // SBC-4
        PutBe(data, 64, 2, 0x0C60);  // SAS-3
    } else {
        switch (cdb[2]) {
        case 0x00:
            // Page length 5 followed by the five page codes served by the cases below.
            data = {0x00, 0x00, 0x00, 0x05, 0x00, 0x80, 0x83, 0xB0, 0xB1};
            break;
        case 0x80:
            data.assign(4, 0);
            data[1] = 0x80;
            // The page length is the serial size, and the serial bytes are appended after the
            // 4-byte header.
            data[3] = static_cast<std::uint8_t>(serial.size());
            data.insert(data.end(), serial.begin(), serial.end());
            break;
        case 0x83:
            // Page length 12 covers one designator with a 4-byte header and an 8-byte identifier;
            // naa fills bytes 8-15.
            data = {0x00, 0x83, 0x00, 0x0C, 0x01, 0x03, 0x00, 0x08};
            PutBe(data, 8, 8, naa);
            break;
        case 0xB0:
            data.assign(64, 0);
            data[1] = 0xB0;
            data[3] = 0x3C;
            // Bytes 6-7 hold 1 << physicalExponent, e.g. an exponent of 3 gives 8.
            PutBe(data, 6, 2, 1u << physicalExponent);
            break;
        case 0xB1:
            data.assign(64, 0);
            data[1] = 0xB1;
            data[3] = 0x3C;
            PutBe(data, 4, 2, rotationRate);
            data[7] = 0x03;  // 2.5 inch
            break;
        default:
            InvalidField(reply, 2);
            return;
        }
    }
    CutTo(data, allocation);
    reply.status = kGood;
    reply.dataIn = data;
}

void SimulatedScsiDisk::ModeSense(const Bytes& cdb, ScsiReply& reply) const
{
    bool sixByte = cdb[0] == 0x1A;
    // Byte 1 bit 3 set suppresses the block descriptor.
    bool blockDescriptor = !(cdb[1] & 0x08);
    int pageControl = cdb[2] >> 6;
    std::uint8_t page = cdb[2] & 0x3F;
    if (pageControl == 3) {
        Fail(reply, 0x05, 0x39, 0x00);
        return;
    }
    // Only subpage 0 or 0xFF is accepted.
    if (cdb[3] != 0 && cdb[3] != 0xFF) {
        InvalidField(reply, 3);
        return;
    }
    // Changeable values (page control 1) set the bit that ModeSelect can alter; current and
    // default values both report the live state.
    bool changeable = pageControl == 1;
    Bytes pages;
    auto caching = [&]() {
        Bytes p(20, 0);
        p[0] = 0x08;
        p[1] = 18;
        if (changeable ? true : writeCacheEnabled) p[2] = 0x04;
        pages.insert(pages.end(), p.begin(), p.end());
    };
    auto control = [&]() {
        Bytes p(12, 0);
        p[0] = 0x0A;
        p[1] = 10;
        if (changeable ? true : descriptorSense) p[2] = 0x04;
        if (!changeable) {
            p[8] = 0xFF;
            p[9] = 0xFF;
        }
        pages.insert(pages.end(), p.begin(), p.end());
    };
    switch (page) {
    case 0x08: caching(); break;
    case 0x0A: control(); break;
    // Page 0x3F returns the caching page, then the control page.
    case 0x3F:
        caching();
        control();
        break;
    default:
        InvalidField(reply, 2, 5);
        return;
    }
    Bytes descriptor;
    if (blockDescriptor) {
        descriptor.assign(8, 0);
        PutBe(descriptor, 0, 4, std::min<std::uint64_t>(blocks, 0xFFFFFFFFull));
        // The block count is capped at 32 bits, and the block length fills descriptor bytes 5-7.
        PutBe(descriptor, 5, 3, blockLength);
    }
    Bytes data;
    if (sixByte) {
        // The 6-byte header is 4 bytes and the 10-byte header is 8 bytes; the block descriptor
        // length is the last byte of each.
        data = {0, 0, 0, static_cast<std::uint8_t>(descriptor.size())};
    } else {
        data = {0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(descriptor.size())};
    }
    data.insert(data.end(), descriptor.begin(), descriptor.end());
    data.insert(data.end(), pages.begin(), pages.end());
    if (sixByte) {
        // The mode data length excludes itself: a 6-byte request with descriptor and caching page
        // is 4+8+20 = 32 bytes, giving 31; a 10-byte request for 0x3F is 8+8+20+12 = 48 bytes,
        // giving 46.
        data[0] = static_cast<std::uint8_t>(data.size() - 1);
        CutTo(data, cdb[4]);
    } else {
        PutBe(data, 0, 2, data.size() - 2);
        CutTo(data, static_cast<std::size_t>(GetBe(cdb, 7, 2)));
    }
    reply.status = kGood;
    reply.dataIn = data;
}

void SimulatedScsiDisk::ModeSelect(const ScsiCommandRecord& command, ScsiReply& reply)
{
    const Bytes& cdb = command.cdb;
    bool sixByte = cdb[0] == 0x15;
    std::size_t length = sixByte ? static_cast<std::size_t>(GetBe(cdb, 4, 1)) : static_cast<std::size_t>(GetBe(cdb, 7, 2));
    std::size_t header = sixByte ? 4 : 8;
    // The PF bit, byte 1 bit 4, is required.
    if (!(GetBe(cdb, 1, 1) & 0x10)) {
        InvalidField(reply, 1, 4);
        return;
    }
    // The data sent must hold the whole parameter list, and the list must cover the header; e.g. a
    // 6-byte list of 3 bytes fails.
    if (command.dataOut.size() < length || length < header) {
        Fail(reply, 0x05, 0x1A, 0x00);
        return;
    }
    const Bytes& p = command.dataOut;
    // Skips the header and the block descriptors, whose length is read from header byte 3 or bytes
    // 6-7.
    std::size_t at = header + static_cast<std::size_t>(sixByte ? GetBe(p, 3, 1) : GetBe(p, 6, 2));
    while (at + 2 <= length) {
        std::uint8_t page = p[at] & 0x3F;
        std::size_t pageLength = p[at + 1];
        if (at + 2 + pageLength > length) {
            Fail(reply, 0x05, 0x1A, 0x00);
            return;
        }
        // Only the control and caching pages with at least 2 bytes are applied, using bit 2 of
        // their first byte. Pages applied before a later failing page stay applied.
        if (page == 0x0A && pageLength >= 2) {
            descriptorSense = (p[at + 2] & 0x04) != 0;
        } else if (page == 0x08 && pageLength >= 2) {
            writeCacheEnabled = (p[at + 2] & 0x04) != 0;
        } else {
            Fail(reply, 0x05, 0x26, 0x00);
            // The field pointer gives the failing page's offset within the parameter list.
            AddFieldPointer(reply.sense, static_cast<std::uint16_t>(at), 0xFF, false);
            return;
        }
        at += 2 + pageLength;
    }
    reply.status = kGood;
}

void SimulatedScsiDisk::LogSense(const Bytes& cdb, ScsiReply& reply) const
{
    std::uint8_t page = cdb[2] & 0x3F;
    std::size_t allocation = static_cast<std::size_t>(GetBe(cdb, 7, 2));
    // Copied, so pages built per call, including 0x0D from the current temperature, never persist.
    std::map<std::uint8_t, Bytes> pages = logPages;
    pages[0x0D] = {0x0D, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x03, 0x02, 0x00, static_cast<std::uint8_t>(temperature),
                   0x00, 0x01, 0x03, 0x02, 0x00, 70};
    // Page length 0x190 = 400 covers 20 parameters of 20 bytes each.
    Bytes results = {0x10, 0x00, 0x01, 0x90};
    results.resize(4 + 20 * 20, 0);
    for (std::size_t i = 0; i < 20; ++i) {
        std::size_t at = 4 + 20 * i;
        PutBe(results, at, 2, i + 1);
        results[at + 2] = 0x03;
        // Parameter codes run 1 to 20, each with parameter length 16.
        results[at + 3] = 0x10;
        if (i < selfTestResults.size()) {
            // Entries are listed newest first; slots beyond the recorded results stay zeroed.
            const auto& entry = selfTestResults[selfTestResults.size() - 1 - i];
            results[at + 4] = static_cast<std::uint8_t>((entry.code << 5) | (entry.result & 0x0F));
            PutBe(results, at + 6, 2, entry.hours);
            // Results 3 to 7 record LBA 0; every other result records all ones.
            PutBe(results, at + 8, 8, entry.result >= 3 && entry.result <= 7 ? 0 : ~0ull);
        }
    }
    pages[0x10] = results;
    Bytes data;
    if (page == 0x00) {
        data = {0x00, 0x00, 0x00, 0x00};
        // Page 0 is listed first, then the map keys in ascending order; e.g. with 0x0D, 0x10 and
        // 0x2F, four entries give a page length of 4.
        data.push_back(0x00);
        for (const auto& entry : pages) data.push_back(entry.first);
        PutBe(data, 2, 2, data.size() - 4);
    } else {
        auto found = pages.find(page);
        if (found == pages.end() || cdb[3] != 0) {
            // An unknown page is reported at byte 2, and a nonzero subpage at byte 3.
            InvalidField(reply, found == pages.end() ? 2 : 3);
            return;
        }
        data = found->second;
    }
    CutTo(data, allocation);
    reply.status = kGood;
    reply.dataIn = data;
}

void SimulatedScsiDisk::SendDiagnostic(const ScsiCommandRecord& command, ScsiReply& reply)
{
    const Bytes& cdb = command.cdb;
    Diagnostic diagnostic;
    // The code is in the top three bits of byte 1, SELFTEST is bit 2, and PF is bit 4.
    diagnostic.selfTestCode = static_cast<std::uint8_t>(GetBe(cdb, 1, 1) >> 5);
    diagnostic.selfTest = (GetBe(cdb, 1, 1) & 0x04) != 0;
    diagnostic.pageFormat = (GetBe(cdb, 1, 1) & 0x10) != 0;
    diagnostic.parameters = command.dataOut;
    if (diagnostic.selfTest && diagnostic.selfTestCode != 0) {
        InvalidField(reply, 1, 7);
        return;
    }
    std::uint8_t code = diagnostic.selfTestCode;
    if (code == 3 || code == 7) {
        InvalidField(reply, 1, 7);
        return;
    }
    // Recorded before the result check, so failing self-tests still appear in diagnostics.
    diagnostics.push_back(diagnostic);
    if (code == 1 || code == 2 || code == 5 || code == 6) {
        // Each of these codes logs selfTestResult with the current powerOnHours; codes 1 and 2
        // succeed whatever the result.
        selfTestResults.push_back({code, selfTestResult, powerOnHours});
        if ((code == 5 || code == 6) && selfTestResult != 0) {
            Fail(reply, 0x04, 0x3E, 0x03);  // logical unit failed self-test
            return;
        }
    } else if (diagnostic.selfTest) {
        // A default self-test is logged under code 0.
        selfTestResults.push_back({0, selfTestResult, powerOnHours});
    }
    reply.status = kGood;
}

void SimulatedScsiDisk::WriteBuffer(const ScsiCommandRecord& command, ScsiReply& reply)
{
    const Bytes& cdb = command.cdb;
    BufferWrite write;
    write.mode = static_cast<std::uint8_t>(GetBe(cdb, 1, 1) & 0x1F);
    write.bufferId = static_cast<std::uint8_t>(GetBe(cdb, 2, 1));
    write.offset = static_cast<std::uint32_t>(GetBe(cdb, 3, 3));
    write.length = static_cast<std::uint32_t>(GetBe(cdb, 6, 3));
    // The mode, taken from the low five bits of byte 1, must be listed in writeBufferModes.
    if (writeBufferModes.count(write.mode) == 0) {
        InvalidField(reply, 1, 4);
        return;
    }
    // A zero length skips these checks; otherwise a to-device transfer with at least length bytes
    // is required.
    if (write.length > 0 &&
        (command.dataDirection != DataDirection::ToDevice || command.dataOut.size() < write.length)) {
        InvalidField(reply, 6);
        return;
    }
    // dxferLength is kept separately because it may differ from the CDB length.
    write.transferBytes = command.dxferLength;
    write.data.assign(command.dataOut.begin(), command.dataOut.begin() + write.length);
    if (write.mode == 0x07) {
        // The sum is done in 64 bits, so a 24-bit offset plus length cannot wrap.
        if (static_cast<std::uint64_t>(write.offset) + write.length > bufferCapacity) {
            InvalidField(reply, 3);
            return;
        }
        // The image grows with zeros to cover each segment, so writes at rising offsets assemble
        // one image, and any gaps read as zero.
        if (microcodeImage.size() < write.offset + write.length) microcodeImage.resize(write.offset + write.length, 0);
        std::copy(write.data.begin(), write.data.end(), microcodeImage.begin() + write.offset);
    }
    // Only successful writes are recorded.
    bufferWrites.push_back(write);
    reply.status = kGood;
}

}  // namespace TestSupport
