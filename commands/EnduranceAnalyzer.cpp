/*
 * Estimates a drive's wear from the change in five SMART attributes between a saved base table and
 * a fresh read. ResetAttributes restarts the timed-workload attributes, reads the drive, saves the
 * reader's table as a CSV file named after the serial number and reads it back as the base.
 * Execute later reads the drive and the file again, then derives host writes, power-on hours and a
 * life span from the difference. The parsers in the unnamed namespace reject any raw value or file
 * that does not match what the reset run writes. GetAttributeTable prints either set of values
 * together with the computed figures.
 */
#include "commands/EnduranceAnalyzer.h"

#include "catalogue/ProductNames.h"
#include "common/FileStream.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "readers/SmartParser.h"

#include <cstddef>
#include <iterator>
#include <vector>

namespace {

namespace P = DeviceManagement::Properties;

// Vendor-specific off-line routine that restarts the timed-workload attributes E2h to E4h.
constexpr uint8_t kResetTimedWorkload = 0x40;

// What a restarted drive shows in E2h, E3h and E4h until its workload timer has run for
// an hour: no measurement yet.
constexpr uint64_t kHeldTimedWorkload = 0xFFFF;

// A SMART table of 30 attributes with their breakdown rows is a few kilobytes.
constexpr std::size_t kMaxBaseFileBytes = 64 * 1024;

// The raw values are 48 bits.
constexpr uint64_t kLargestRaw = (uint64_t{1} << 48) - 1;

constexpr double kMinutesPerYear = 525948.766;

// The oldest firmware of the Drannow family that keeps the timed-workload attributes.
constexpr char kDrannowMinimumFirmware[] = "02M0";

// The exact header row that the reset run's CSV must carry, cell for cell and in this order;
// ReadEnduranceBaseFile rejects any other.
const char* const kBaseHeader[] = {"ID",        "Description", "Raw",    "Normalized",
                                   "Threshold", "Worst",       "Status", "Result"};

// A missing cell reads as empty text, which ParseRawValue then rejects.
std::string CellText(const TableRow* row, int64_t index)
{
    const TableCell* cell = row->GetCell(index);
    return cell != nullptr ? cell->GetText() : std::string();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c)
{
    if (IsDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A raw value as the SMART table writes it: decimal digits, or "0x" (or "0X") and
// hexadecimal digits, of at most 48 bits. Anything else (blanks, signs, a unit, an empty
// field) is no value: figures computed from it would be nonsense.
bool ParseRawValue(const std::string& text, uint64_t& value)
{
    // Hex needs more than two characters, so a bare "0x" is read as decimal and fails at the x;
    // "0x1F" gives 31 and "123" gives 123.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::size_t start = hex ? 2 : 0;
    const uint64_t base = hex ? 16 : 10;
    // An empty text has no digits and is rejected here.
    if (text.size() <= start) return false;
    uint64_t result = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const int digit = hex ? HexDigitValue(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0) return false;
        result = result * base + static_cast<uint64_t>(digit);
        if (result > kLargestRaw) return false;
    }
    value = result;
    return true;
}

// These characters are kept as they are in a file name; every other byte is written as a percent
// sign and two capital hex digits.
bool IsKeptInFileName(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '-' ||
           c == '_' || c == '.';
}

}  // namespace

// Scans every row for the ids 09 and E1 to E4 and reads each one's Raw column at index 2. The
// values are gathered in a copy and written back only when all five were found, so a failed call
// leaves values unchanged. A malformed raw value in a target row ends the scan at once. A repeated
// id keeps the last row's value, and other ids are ignored.
EnduranceRead FindEnduranceAttributes(const TableRowList& rows, EnduranceAttributes& values)
{
    struct Target {
        const char* id;
        uint64_t EnduranceAttributes::*field;
        bool found;
    };
    Target targets[] = {
        {"09", &EnduranceAttributes::powerOnHours, false},
        {"E1", &EnduranceAttributes::hostWrites, false},
        {"E2", &EnduranceAttributes::mediaWear, false},
        {"E3", &EnduranceAttributes::readPercent, false},
        {"E4", &EnduranceAttributes::workloadTime, false},
    };
    EnduranceAttributes found = values;
    for (const TableRow* row : rows) {
        const std::string id = CellText(row, 0);
        for (Target& target : targets) {
            if (id != target.id) continue;
            uint64_t value = 0;
            if (!ParseRawValue(CellText(row, 2), value)) {
                return EnduranceRead::Malformed;
            }
            found.*target.field = value;
            target.found = true;
        }
    }
    for (const Target& target : targets) {
        if (!target.found) return EnduranceRead::Missing;
    }
    values = found;
    return EnduranceRead::Found;
}

// Before parsing, rejects an empty file, one over the size cap or one that does not end in a line
// feed. It then requires exactly one header row equal to kBaseHeader. The attribute search runs on
// the rows from GetRows() without the true argument.
EnduranceRead ReadEnduranceBaseFile(const std::string& text, EnduranceAttributes& values)
{
    // Every line the reset run writes ends with a line feed: a file that does not was
    // cut short, perhaps in the middle of a number.
    if (text.empty() || text.size() > kMaxBaseFileBytes || text.back() != '\n') {
        return EnduranceRead::Malformed;
    }
    const TextTable table(text, ",");
    const TableRowList all = table.GetRows(true);
    TableRowList headers;
    for (TableRow* row : all) {
        if (row->IsHeader()) headers.push_back(row);
    }
    if (headers.size() != 1) {
        return EnduranceRead::Malformed;
    }
    const TableRow* header = headers.front();
    if (header->GetCellCount() != static_cast<int64_t>(std::size(kBaseHeader))) {
        return EnduranceRead::Malformed;
    }
    for (std::size_t i = 0; i < std::size(kBaseHeader); ++i) {
        if (CellText(header, static_cast<int64_t>(i)) != kBaseHeader[i]) {
            return EnduranceRead::Malformed;
        }
    }
    return FindEnduranceAttributes(table.GetRows(), values);
}

// Example: serial "AB/1" becomes "AB%2F1_baseSmart.csv". A leading dot is escaped too, so ".X"
// gives "%2EX_baseSmart.csv", and an empty serial gives "_baseSmart.csv".
std::string EnduranceBaseFileName(const std::string& serialNumber)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string name;
    for (std::size_t i = 0; i < serialNumber.size(); ++i) {
        const char c = serialNumber[i];
        if (IsKeptInFileName(c) && !(i == 0 && c == '.')) {
            name += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        name += '%';
        name += kHex[byte >> 4];
        name += kHex[byte & 0x0F];
    }
    return name + "_baseSmart.csv";
}

EnduranceAnalyzer::EnduranceAnalyzer(DeviceManagement::Device* device,
                                     const FeatureCallbacks* callbacks)
    : Function(device, callbacks), reader_(std::make_unique<SmartParser>(device))
{
    const std::string serial =
        device != nullptr ? device->GetStringProperty(P::SerialNumber) : std::string();
    SetName(serial + " - Endurance Analyzer");
    baseFileName_ = EnduranceBaseFileName(serial);
    // Runs after the base file name is set; Initialize decides from the drive's product and
    // firmware whether the analysis may run.
    EnduranceAnalyzer::Initialize();
}

EnduranceAnalyzer::~EnduranceAnalyzer() = default;

void EnduranceAnalyzer::Initialize()
{
    ClearCancel();
    // The product rules are applied only when the maker check answers 1; any other answer becomes
    // the status as it is.
    int32_t status = CheckMakersAtaDrive(true);
    if (status == 1) {
        const DeviceManagement::Device* device = GetDevice();
        const std::string product = device->GetStringProperty(P::Product);
        const std::string firmware = device->GetStringProperty(P::Firmware);
        // The revision's family part is its first four characters; the rest orders.
        const std::string revision = firmware.size() >= 5 ? firmware.substr(4) : std::string();
        if (product == ProductFamilyE || product == ProductFamilyF ||
            product == ProductFamilyVessik || product == ProductFamilyG) {
            status = 113;
        } else if (product == ProductFamilyDrannow && revision < kDrannowMinimumFirmware) {
            status = 114;
        } else if (!device->GetStringProperty(P::ErrorString).empty()) {
            status = 252;
        }
    }
    SetStatus(status);
    Log("Initialized with status: " + ToSignedDecimalString(status) + ".");
}

int32_t EnduranceAnalyzer::ReadAttributes(bool fromFile)
{
    if (fromFile) {
        Log("Reading SMART data from file.");
        uint64_t size = 0;
        // Only a regular file of a sane size is read: a FIFO would block, and the table
        // the reset run writes is a few kilobytes.
        std::string text;
        // A failed size query leaves the text empty, which returns 112 just like an oversized or
        // empty file.
        if (FileStream::FileSize(baseFileName_, size) && size <= kMaxBaseFileBytes) {
            text = FileStream::ReadTextFile(baseFileName_);
        }
        if (text.empty()) {
            return 112;
        }
        Log("Successfully read the drives SMART data from the file.");
        EnduranceAttributes values;
        switch (ReadEnduranceBaseFile(text, values)) {
        case EnduranceRead::Found:
            base_ = values;
            return 0;
        case EnduranceRead::Missing:
            Log("The file lacks one of the attributes 09, E1, E2, E3 and E4.");
            return 113;
        case EnduranceRead::Malformed:
            Log("The file is not a SMART table saved by the reset run.");
            return 112;
        }
        // Not reached while the switch names every EnduranceRead value; it keeps every path
        // returning.
        return 112;
    }

    TableRowList rows;
    // Execute is tried only when the reader reports 1. The reader's status afterwards is the
    // answer, so a reader that never ran returns its own status.
    if (reader_->GetStatus() == 1) {
        Log("Reading SMART data from the drive.");
        if (reader_->Execute()) {
            Log("Successfully read the drives SMART data.");
            rows = reader_->GetRows();
        }
    }
    const int32_t result = reader_->GetStatus();
    Log("SMART status code = " + ToSignedDecimalString(result));
    if (result != 0) {
        return result;
    }
    EnduranceAttributes values;
    // current_ is replaced only when all five attributes are in the drive's table.
    if (FindEnduranceAttributes(rows, values) != EnduranceRead::Found) {
        return 113;
    }
    current_ = values;
    return 0;
}

int32_t EnduranceAnalyzer::ResetAttributes()
{
    Log("Resetting SMART attributes.");
    DeviceManagement::Device* device = GetDevice();
    if (device == nullptr || !device->TestConnection()) {
        Log("Drive connection failed.");
        return 4;
    }
    Log("Drive connection successful.");
    DeviceManagement::CommandSet_ATA* ata = GetAtaCommandSet();
    const uint32_t bufferSize = OneSectorBufferSize(*device);
    if (ata == nullptr || bufferSize == 0) {
        return 120;
    }
    std::vector<uint8_t> buffer(bufferSize, 0);
    // Restarts the timed-workload attributes; until an hour has passed they read FFFFh, which
    // Execute treats as no measurement.
    const int32_t code = ata->SmartExecuteOfflineImmediate(buffer.data(), kResetTimedWorkload);
    Log("SMART Execute off line immediate return with status code = " +
        ToSignedDecimalString(code));
    if (code != 0) {
        return 120;
    }

    // A read of the attributes right after the reset; what it returns is not used.
    ata->SmartReadData(buffer.data());

    // The order matters: the drive read fills the reader's table, and SaveCsv writes that table as
    // the base file. Reading the file back then sets base_ and proves that what was written
    // parses.
    const int32_t read = ReadAttributes(false);
    if (read != 0) {
        return read;
    }
    Log("Saving SMART data to file.");
    if (!reader_->SaveCsv(baseFileName_, ",")) {
        return 121;
    }
    if (ReadAttributes(true) != 0) {
        return 10;
    }
    Log("Execute stand by immediate.");
    // The reset ends by putting the drive in standby; a failure here comes after the base file was
    // already written.
    if (!StandbyImmediate()) {
        Log("Stand by immediate failed.");
        return 86;
    }
    Log("Stand by immediate completed successfully.");
    return 0;
}

bool EnduranceAnalyzer::Execute()
{
    Log("Executing...");
    if (ReadAttributes(false) != 0) {
        Log("Failed to read the drives SMART attributes.");
        SetStatus(23);
        SetState(StateFailed);
        return false;
    }
    Log("Successfully read the drives SMART attributes.");
    if (ReadAttributes(true) != 0) {
        Log("Failed to read the SMART attributes from the following file: " + baseFileName_);
        SetStatus(112);
        SetState(StateFailed);
        return false;
    }
    Log("Successfully read the SMART attributes from the following file: " + baseFileName_);

    // Both optionals are set here: each ReadAttributes call above returned 0, which it only does
    // after storing its values.
    const EnduranceAttributes& base = *base_;
    const EnduranceAttributes& current = *current_;
    // Power-on hours and host writes only grow. Less now than in the base file means the
    // file belongs to another drive or the counters were reset since: no workload can be
    // computed from it.
    if (current.powerOnHours < base.powerOnHours || current.hostWrites < base.hostWrites) {
        Log("The drive's power-on hours or host writes are below those of the file: the file "
            "does not belong to the drive as it is now.");
        SetStatus(112);
        SetState(StateFailed);
        return false;
    }
    // These subtractions cannot wrap because of the check above.
    workloadHostWrites_ = current.hostWrites - base.hostWrites;
    workloadPowerOnHours_ = current.powerOnHours - base.powerOnHours;

    Log("Workload Time = " + ToDecimalString(current.workloadTime));
    Log("workload Media Wear = " + ToDecimalString(current.mediaWear));

    // Until its workload timer has run an hour, a restarted drive holds all three
    // timed-workload attributes at FFFFh: there is no wear figure to compute from.
    const bool held = current.mediaWear == kHeldTimedWorkload &&
                      current.readPercent == kHeldTimedWorkload &&
                      current.workloadTime == kHeldTimedWorkload;
    // A media wear of zero is excluded as well, because it is the divisor in the life span.
    const bool measured = current.mediaWear != 0 && !held;
    // Worked example: a workload time of 60000 and a media wear of 2048 give 100 * 60000 / (2048 /
    // 1024) = 3000000, which divided by 525948.766 is about 5.70.
    lifeSpan_ = measured ? (100.0 * static_cast<double>(current.workloadTime)) /
                               (static_cast<double>(current.mediaWear) / 1024.0) / kMinutesPerYear
                         : 0.0;

    Log("Calculated Host Writes = " + ToDecimalString(*workloadHostWrites_));
    Log("Calculated Power on Hours = " + ToDecimalString(*workloadPowerOnHours_));
    Log("Calculated life span = " + ToFixedString(1, 2, *lifeSpan_));

    // A drive with no measurement yet still passes, with status 205 and a life span of 0.
    SetStatus(measured ? 0 : 205);
    SetState(StatePassed);
    return true;
}

std::string EnduranceAnalyzer::GetAttributeTable(int32_t which) const
{
    // Any value other than 0 selects the base values; a set not read yet prints as zeros.
    const std::optional<EnduranceAttributes>& chosen = which == 0 ? current_ : base_;
    const EnduranceAttributes values = chosen.value_or(EnduranceAttributes{});

    TextTable table;
    table.AddHeaderRow("SMART Attribute,Description,Raw Value", ",");
    const struct {
        const char* id;
        const char* label;
        uint64_t value;
    } rows[] = {
        {"09", "Power On Hours", values.powerOnHours},
        {"E1", "Host Writes", values.hostWrites},
        {"E2", "Workload Media Wear", values.mediaWear},
        {"E3", "Workload Host Read/Write", values.readPercent},
        {"E4", "Workload Time", values.workloadTime},
    };
    for (const auto& row : rows) {
        TextList cells{row.id, row.label, ToDecimalString(row.value)};
        table.AddRow(cells);
    }
    std::string text = table.ToString();
    // Only an Execute run that got past the file check sets all three, so the summary lines appear
    // after such a run; a life span of 0 is printed as computed.
    if (workloadHostWrites_ && workloadPowerOnHours_ && lifeSpan_) {
        text += "\nWorkload Power On Hours: " + ToDecimalString(*workloadPowerOnHours_);
        text += "\nWorkload Host Writes: " + ToDecimalString(*workloadHostWrites_);
        text += "\nExpected Life Span: " + ToFixedString(1, 2, *lifeSpan_);
    }
    return text;
}
