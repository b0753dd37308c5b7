// The stand-in RAID library. It knows only the published shape of the requests: the
// 40-byte request block, the reply layouts of the lists and maps, and the pass-through
// packet (64-byte head, sense data at offset 28, data from offset 64). Everything else
// about a real controller is left out.

#include "stub/StorelibStandin.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// One physical drive behind a controller, found by the pair of controller and device id. `kind`
// takes the StandinDriveKind values and chooses how pass-through packets are answered.
struct Drive {
    uint32_t controller;
    uint16_t deviceId;
    uint8_t typeByte;
    int32_t kind;
    std::string model;
    std::string serial;
    std::string firmware;
};

// One logical drive, keyed by controller and one-byte target. `members` holds the device ids
// listed by the member-map request.
struct Logical {
    uint32_t controller;
    uint8_t target;
    uint32_t osDriveNumber;
    std::vector<uint16_t> members;
};

using Code = std::pair<uint8_t, uint8_t>;

// All simulated state, keyed by the request's type and command bytes. Counts and last requests are
// recorded for every request. Failing flags and count overrides last until StandinReset.
struct State {
    std::vector<uint32_t> controllers;
    std::vector<Drive> drives;
    std::vector<Logical> logicals;
    bool initialised = false;
    std::map<Code, int32_t> counts;
    std::map<Code, std::vector<uint8_t>> lastRequests;
    std::map<Code, bool> failing;
    std::map<Code, uint32_t> countOverrides;
    bool overrideDataLength = false;
    uint32_t dataLengthOverride = 0;
    std::vector<uint8_t> lastPacket;
};

// One function-local static holds the state for the whole loaded object, so every entry point and
// control function shares it. StandinReset replaces it with a default State.
State& Sim()
{
    static State state;
    return state;
}

// Reads up to four bytes little-endian; a width of 2 at offset 8 reads the device id from the
// request block.
uint32_t GetLe(const uint8_t* bytes, std::size_t offset, std::size_t width)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= static_cast<uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

// Writes the low `width` bytes of `value` little-endian, dropping higher bytes, so a count of
// 0x12345 written at width 2 becomes 0x2345.
void PutLe(uint8_t* bytes, std::size_t offset, uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// An override, when set for the code, replaces only the count field written into a reply. The
// entries already written still reflect the real number.
uint32_t CountFor(const Code& code, uint32_t real)
{
    auto found = Sim().countOverrides.find(code);
    return found == Sim().countOverrides.end() ? real : found->second;
}

Drive* FindDrive(uint32_t controller, uint16_t deviceId)
{
    for (auto& drive : Sim().drives)
        if (drive.controller == controller && drive.deviceId == deviceId) return &drive;
    return nullptr;
}

// ATA strings: two characters per 16-bit word, the first in the high byte.
void PutAtaString(uint8_t* identify, int firstWord, int words, const std::string& text)
{
    std::string padded = text;
    padded.resize(static_cast<std::size_t>(words) * 2, ' ');
    for (int i = 0; i < words; ++i) {
        identify[(firstWord + i) * 2 + 1] = static_cast<uint8_t>(padded[static_cast<std::size_t>(i) * 2]);
        identify[(firstWord + i) * 2] = static_cast<uint8_t>(padded[static_cast<std::size_t>(i) * 2 + 1]);
    }
}

void PutWord(uint8_t* identify, int word, uint16_t value) { PutLe(identify, static_cast<std::size_t>(word) * 2, value, 2); }

constexpr uint32_t kSectors = 1000000;

// The sector count 1000000 (0xF4240) is split into words as low 0x4240 and high 0x000F, and is
// written into both word pairs 60–61 and 100–101.
void BuildIdentify(const Drive& drive, uint8_t* identify)
{
    std::memset(identify, 0, 512);
    PutWord(identify, 0, 0x0040);
    PutAtaString(identify, 10, 10, drive.serial);
    PutAtaString(identify, 23, 4, drive.firmware);
    PutAtaString(identify, 27, 20, drive.model);
    PutWord(identify, 60, kSectors & 0xFFFF);
    PutWord(identify, 61, kSectors >> 16);
    PutWord(identify, 83, 1u << 10);
    PutWord(identify, 100, kSectors & 0xFFFF);
    PutWord(identify, 101, kSectors >> 16);
    PutWord(identify, 217, 1);
    identify[510] = 0xA5;
    // Byte 511 is chosen so that all 512 bytes sum to zero modulo 256. If bytes 0..510 sum to
    // 0x37, byte 511 is 0xC9. A sum of 0 gives 0x100, which casts to 0.
    uint8_t sum = 0;
    for (int i = 0; i < 511; ++i) sum = static_cast<uint8_t>(sum + identify[i]);
    identify[511] = static_cast<uint8_t>(0x100 - sum);
}

// Sense data written at the packet's sense offset.
constexpr std::size_t kSenseOffset = 28;
// The 32 bytes of sense room start at offset 28 and end exactly at the 64-byte head's end, so
// sense never overwrites data.
constexpr std::size_t kSenseRoom = 32;
constexpr std::size_t kHeadSize = 64;

// Clears the sense room, then writes the key and ASCQ near the top. It places the ATA error and
// status registers inside a descriptor that begins at byte 8.
void PutAtaReturn(uint8_t* sense, uint8_t key, uint8_t ascq, uint8_t error, uint8_t status)
{
    std::memset(sense, 0, kSenseRoom);
    sense[0] = 0x72;
    sense[1] = key;
    sense[2] = 0x00;
    sense[3] = ascq;
    sense[7] = 14;
    uint8_t* descriptor = sense + 8;
    descriptor[0] = 0x09;
    descriptor[1] = 0x0C;
    descriptor[3] = error;
    descriptor[12] = 0x40;
    descriptor[13] = status;
}

void PutIllegalRequest(uint8_t* sense)
{
    std::memset(sense, 0, kSenseRoom);
    sense[0] = 0x70;
    sense[2] = 0x05;
    sense[7] = 10;
    sense[12] = 0x20;  // INVALID COMMAND OPERATION CODE
}

// Answers one command block; returns how many data bytes it moved to the host.
uint32_t Answer(const Drive& drive, const uint8_t* cdb, uint8_t* sense, uint8_t* data,
                uint32_t dataLength)
{
    const uint8_t opcode = cdb[0];
    // Only drives of kind StandinSata answer the two ATA pass-through opcodes; any other kind gets
    // illegal-request sense and moves no data. The ATA command byte sits at cdb[9] for 0xA1 and at
    // cdb[14] for 0x85.
    if (opcode == 0xA1 || opcode == 0x85) {
        if (drive.kind != StandinSata) {
            PutIllegalRequest(sense);
            return 0;
        }
        const uint8_t command = opcode == 0xA1 ? cdb[9] : cdb[14];
        switch (command) {
        case 0xEC: {  // IDENTIFY DEVICE
            uint8_t identify[512];
            BuildIdentify(drive, identify);
            const uint32_t moved = std::min<uint32_t>(dataLength, sizeof identify);
            std::memcpy(data, identify, moved);
            PutAtaReturn(sense, 0x01, 0x1D, 0x00, 0x50);
            return moved;
        }
        case 0xC8:  // READ DMA
        // Here 0x25 is an ATA command byte, matched apart from the SCSI opcode 0x25 handled in the
        // outer switch. Both reads return up to 512 zero bytes.
        case 0x25: {
            const uint32_t moved = std::min<uint32_t>(dataLength, 512);
            std::memset(data, 0, moved);
            PutAtaReturn(sense, 0x01, 0x1D, 0x00, 0x50);
            return moved;
        }
        default:  // NOP and everything else: aborted
            // Any other ATA command, including one with a null command byte, returns the abort
            // pattern: error 0x04 with status 0x51, and no data.
            PutAtaReturn(sense, 0x0B, 0x00, 0x04, 0x51);
            return 0;
        }
    }
    switch (opcode) {
    case 0x03: {  // REQUEST SENSE: nothing pending
        uint8_t reply[18] = {0x70, 0, 0, 0, 0, 0, 0, 10};
        // The reply is cut to the smallest of the host's room, the allocation byte cdb[4] and the
        // 18 bytes built.
        const uint32_t moved = std::min<uint32_t>({dataLength, cdb[4], sizeof reply});
        std::memcpy(data, reply, moved);
        return moved;
    }
    // Vendor, product, revision and serial are each cut or space-padded to their fixed widths of
    // 8, 16, 4 and 8. The allocation length is read big-endian from cdb[3] and cdb[4].
    case 0x12: {  // INQUIRY, standard data
        uint8_t reply[44] = {};
        reply[2] = 0x06;
        reply[3] = 0x02;
        reply[4] = sizeof reply - 5;
        std::string vendor = drive.kind == StandinSata ? "ATA" : "SASCORP";
        vendor.resize(8, ' ');
        std::string product = drive.model.substr(0, 16);
        product.resize(16, ' ');
        std::string revision = drive.firmware.substr(0, 4);
        revision.resize(4, ' ');
        std::string serial = drive.serial.substr(0, 8);
        serial.resize(8, ' ');
        std::memcpy(reply + 8, vendor.data(), 8);
        std::memcpy(reply + 16, product.data(), 16);
        std::memcpy(reply + 32, revision.data(), 4);
        std::memcpy(reply + 36, serial.data(), 8);
        const uint32_t allocation = (static_cast<uint32_t>(cdb[3]) << 8) | cdb[4];
        const uint32_t moved = std::min<uint32_t>({dataLength, allocation, sizeof reply});
        std::memcpy(data, reply, moved);
        return moved;
    }
    case 0x25: {  // READ CAPACITY (10)
        uint8_t reply[8] = {};
        const uint32_t last = kSectors - 1;
        // The last block address, 999999, is written big-endian. With byte 6 set to 0x02, bytes
        // 4..7 read big-endian give 0x200, which is 512.
        for (int i = 0; i < 4; ++i) reply[i] = static_cast<uint8_t>(last >> (24 - 8 * i));
        reply[6] = 0x02;
        const uint32_t moved = std::min<uint32_t>(dataLength, sizeof reply);
        std::memcpy(data, reply, moved);
        return moved;
    }
    default:
        PutIllegalRequest(sense);
        return 0;
    }
}

int32_t PassThrough(uint32_t controller, uint16_t deviceId, uint8_t* packet, uint32_t size)
{
    // The data length in bytes 60..63 must make the head plus data equal the packet size. The sum
    // is computed in 64 bits, so a length near 2^32 cannot wrap around to a match.
    if (packet == nullptr || size < kHeadSize) return -1;
    const uint32_t dataLength = GetLe(packet, 60, 4);
    if (static_cast<uint64_t>(dataLength) + kHeadSize != size) return -1;
    // The packet is kept before the drive lookup. StandinLastPacket therefore shows packets sent
    // to unknown or silent drives too.
    Sim().lastPacket.assign(packet, packet + size);

    Drive* drive = FindDrive(controller, deviceId);
    if (drive == nullptr || drive->kind == StandinSilent) return -1;
    const uint8_t cdbLength = packet[11];
    // The command block starts at byte 12, so 16 bytes is the most that fits before the sense data
    // at byte 28.
    if (cdbLength == 0 || cdbLength > 16) return -1;

    uint8_t* sense = packet + kSenseOffset;
    std::memset(sense, 0, kSenseRoom);
    const uint32_t moved = Answer(*drive, packet + 12, sense, packet + kHeadSize, dataLength);
    // A data-in command reports what moved; others leave the length as sent.
    if (packet[4] == 2) PutLe(packet, 60, moved, 4);
    // An override replaces the reported length on every pass-through that reaches this point,
    // including ones that are not data-in.
    if (Sim().overrideDataLength) PutLe(packet, 60, Sim().dataLengthOverride, 4);
    return 0;
}

}  // namespace

extern "C" {

int32_t ProcessLibCommand(void* request)
{
    if (request == nullptr) return -1;
    auto* block = static_cast<uint8_t*>(request);
    const Code code{block[0], block[1]};
    State& sim = Sim();
    // The count and the 40-byte block are recorded before any check, so failing, malformed and
    // uninitialised requests are still counted and visible to StandinLastRequest.
    sim.counts[code] += 1;
    sim.lastRequests[code].assign(block, block + 40);

    const uint32_t controller = GetLe(block, 4, 4);
    const uint32_t size = GetLe(block, 28, 4);
    uint64_t address = 0;
    for (int i = 0; i < 8; ++i) address |= static_cast<uint64_t>(block[32 + i]) << (8 * i);
    auto* data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));

    // An injected failure returns 1 ahead of every other check, including for the initialise
    // request itself.
    if (sim.failing[code]) return 1;
    // Initialise needs a 68-byte buffer. Every other request except a failing one returns 3 until
    // it succeeds, and again after the {0, 9} request clears the flag.
    if (code == Code{0, 0}) {
        if (size != 68 || data == nullptr) return 2;
        sim.initialised = true;
        return 0;
    }
    if (!sim.initialised) return 3;

    if (code == Code{0, 9}) {
        sim.initialised = false;
        return 0;
    }
    if (code == Code{0, 3}) {
        if (size != 68 || data == nullptr) return 2;
        // At most 16 ids are listed. A 2-byte count at offset 0 and ids from offset 4 with a
        // stride of 4 fill exactly 4 + 4 × 16 = 68 bytes.
        const auto count = static_cast<uint32_t>(std::min<std::size_t>(sim.controllers.size(), 16));
        PutLe(data, 0, CountFor(code, count), 2);
        for (uint32_t i = 0; i < count; ++i) PutLe(data, 4 + 4 * i, sim.controllers[i], 4);
        return 0;
    }
    // The initialise, release and controller-list requests are handled above. Every later request
    // needs a controller that was added, or it returns 4.
    if (std::find(sim.controllers.begin(), sim.controllers.end(), controller) ==
        sim.controllers.end()) {
        return 4;
    }
    if (code == Code{1, 4}) {
        // 6152 bytes is 8 + 24 × 256, room for exactly 256 entries. Drives past the 256th are
        // skipped, not reported.
        if (size != 6152 || data == nullptr) return 2;
        uint32_t count = 0;
        for (const auto& drive : sim.drives) {
            if (drive.controller != controller || count == 256) continue;
            const std::size_t entry = 8 + 24 * static_cast<std::size_t>(count);
            PutLe(data, entry, drive.deviceId, 2);
            data[entry + 6] = drive.typeByte;
            ++count;
        }
        PutLe(data, 4, CountFor(code, count), 4);
        return 0;
    }
    if (code == Code{1, 13}) {
        // 1032 bytes is 8 + 16 × 64, so at most 64 targets are listed, each as one byte at the
        // start of its 16-byte entry.
        if (size != 1032 || data == nullptr) return 2;
        uint32_t count = 0;
        for (const auto& logical : sim.logicals) {
            if (logical.controller != controller || count == 64) continue;
            data[8 + 16 * static_cast<std::size_t>(count)] = logical.target;
            ++count;
        }
        PutLe(data, 0, CountFor(code, count), 4);
        return 0;
    }
    if (code == Code{1, 12}) {
        // 9220 bytes is 4 + 36 × 256. Each entry gives the target and the OS drive number, 4 bytes
        // each.
        if (size != 9220 || data == nullptr) return 2;
        uint32_t count = 0;
        for (const auto& logical : sim.logicals) {
            if (logical.controller != controller || count == 256) continue;
            const std::size_t entry = 4 + 36 * static_cast<std::size_t>(count);
            PutLe(data, entry, logical.target, 4);
            PutLe(data, entry + 4, logical.osDriveNumber, 4);
            ++count;
        }
        PutLe(data, 0, CountFor(code, count), 4);
        return 0;
    }
    if (code == Code{3, 11}) {
        // 516 bytes is 4 + 2 × 256, for up to 256 member ids. The first logical drive matching
        // controller and target answers, and 6 means none matched.
        if (size != 516 || data == nullptr) return 2;
        if (block[11] != 0) return 5;  // the target id is one byte
        for (const auto& logical : sim.logicals) {
            if (logical.controller != controller || logical.target != block[10]) continue;
            const auto count = static_cast<uint32_t>(std::min<std::size_t>(logical.members.size(), 256));
            for (uint32_t j = 0; j < count; ++j) PutLe(data, 4 + 2 * j, logical.members[j], 2);
            PutLe(data, 0, CountFor(code, count), 4);
            return 0;
        }
        return 6;
    }
    if (code == Code{6, 0}) {
        // The device id comes from block bytes 8..9. The packet is the request's data buffer, and
        // its size must match the head's data length.
        return PassThrough(controller, static_cast<uint16_t>(GetLe(block, 8, 2)), data, size);
    }
    return 7;
}

void StandinReset(void) { Sim() = State{}; }

void StandinAddController(uint32_t controllerId) { Sim().controllers.push_back(controllerId); }

void StandinAddDrive(uint32_t controllerId, uint16_t deviceId, uint8_t typeByte, int32_t kind,
                     const char* model, const char* serial, const char* firmware)
{
    // Null strings become empty, so the answers to identify and inquiry pad them to all spaces.
    Sim().drives.push_back({controllerId, deviceId, typeByte, kind, model ? model : "",
                            serial ? serial : "", firmware ? firmware : ""});
}

void StandinAddLogicalDrive(uint32_t controllerId, uint8_t targetId, uint32_t osDriveNumber)
{
    Sim().logicals.push_back({controllerId, targetId, osDriveNumber, {}});
}

// Every logical drive matching the controller and target gets the member, so two logical drives
// added with the same pair both receive it.
void StandinAddMember(uint32_t controllerId, uint8_t targetId, uint16_t deviceId)
{
    for (auto& logical : Sim().logicals)
        if (logical.controller == controllerId && logical.target == targetId)
            logical.members.push_back(deviceId);
}

void StandinFailRequest(uint8_t type, uint8_t command) { Sim().failing[{type, command}] = true; }

void StandinOverrideCount(uint8_t type, uint8_t command, uint32_t count)
{
    Sim().countOverrides[{type, command}] = count;
}

void StandinOverrideDataLength(uint32_t length)
{
    Sim().overrideDataLength = true;
    Sim().dataLengthOverride = length;
}

int32_t StandinRequestCount(uint8_t type, uint8_t command)
{
    auto found = Sim().counts.find({type, command});
    return found == Sim().counts.end() ? 0 : found->second;
}

int32_t StandinIsInitialised(void) { return Sim().initialised ? 1 : 0; }

int32_t StandinLastRequest(uint8_t type, uint8_t command, uint8_t* block)
{
    auto found = Sim().lastRequests.find({type, command});
    if (found == Sim().lastRequests.end()) return 0;
    std::memcpy(block, found->second.data(), 40);
    return 1;
}

// Returns the full packet length even when the buffer is null or smaller, so a call with size 0
// reports how much room to allot.
uint32_t StandinLastPacket(uint8_t* buffer, uint32_t size)
{
    const auto& packet = Sim().lastPacket;
    const std::size_t count = std::min<std::size_t>(size, packet.size());
    if (buffer != nullptr && count != 0) std::memcpy(buffer, packet.data(), count);
    return static_cast<uint32_t>(packet.size());
}

}  // extern "C"
