#pragma once
// The endurance analyzer: estimates how long a drive lasts under the user's workload
// from the drive's timed-workload SMART attributes (E2h media wear, E3h read ratio, E4h
// minutes). The reset run restarts those attributes and keeps the SMART table as a base
// file in the working directory; the analysis run, after the workload, compares the
// drive with that file.

#include "common/TextTable.h"
#include "feature/Function.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class SmartParser;

// The raw values of the five attributes the analysis works with, whole (48 bits).
struct EnduranceAttributes {
    uint64_t powerOnHours = 0;  // 09
    uint64_t hostWrites = 0;    // E1
    uint64_t mediaWear = 0;     // E2, percent x 1024 during the timed workload
    uint64_t readPercent = 0;   // E3, shown only
    uint64_t workloadTime = 0;  // E4, minutes since the reset
};

enum class EnduranceRead {
    Found,      // all five found, each with a whole number
    Missing,    // one of the five has no row
    Malformed,  // not a SMART table as the reset run saves it, or a value that is no number
};

// Takes the five values from SMART table rows (field 0 the id, field 2 the raw value in
// decimal or after "0x" in hexadecimal); a later row of an id wins over an earlier one.
// The values are left alone unless all five were found.
EnduranceRead FindEnduranceAttributes(const TableRowList& rows, EnduranceAttributes& values);

// Reads the text of a base file: the SMART table's header line, its rows, each line
// ended by a line feed. A file that was cut short, edited into another shape or is far
// larger than any SMART table is malformed.
EnduranceRead ReadEnduranceBaseFile(const std::string& text, EnduranceAttributes& values);

// The base file's name for a drive serial number: the serial followed by
// "_baseSmart.csv". Letters, digits, "-", "_" and "." stay as they are; every other
// byte, and a "." at the start, becomes "%" and two hexadecimal digits, so that the name
// is one plain file-name component (no "/", no "..", not hidden, no blanks or control
// bytes) and two serials never share a name.
std::string EnduranceBaseFileName(const std::string& serialNumber);

class EnduranceAnalyzer : public Function {
public:
    // Builds its SMART reader on the same drive, then runs the readiness checks; call
    // Execute or ResetAttributes only at status 1.
    EnduranceAnalyzer(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    ~EnduranceAnalyzer() override;

    // The analysis: reads the drive, then the base file, and computes the workload and
    // the expected life span. True with status 0 (or 205 when the workload wore nothing
    // measurable); false with 23 (drive) or 112 (base file missing, unreadable, or not
    // this drive's: a counter would have gone backwards).
    bool Execute() override;
    // 4, 97, 45, 255 (RAID member), 3, 188, 113 (excluded family), 114 (firmware too
    // old), 252, else 1.
    void Initialize() override;

    // Reads the five values from the base file or from the drive (through the SMART
    // reader, which reads the drive once). 0 when all five were found; otherwise 112
    // (base file missing, unreadable or malformed), the reader's status, or 113 (an
    // attribute missing).
    int32_t ReadAttributes(bool fromFile);
    // The reset run: restart the timed workload, read and save the SMART table as the
    // base file, read it back, put the drive in standby. 0, or 4, 120, the reader's
    // status, 113, 121, 10 or 86.
    int32_t ResetAttributes();

    // The five values of one set (0 the drive's, 1 the base file's) as a framed table;
    // after an analysis also the workload lines.
    std::string GetAttributeTable(int32_t which) const;

    const std::string& GetBaseFileName() const { return baseFileName_; }

private:
    std::unique_ptr<SmartParser> reader_;
    std::string baseFileName_;
    std::optional<EnduranceAttributes> base_;
    std::optional<EnduranceAttributes> current_;
    // The results of the analysis; unset until it computed them.
    std::optional<uint64_t> workloadPowerOnHours_;
    std::optional<uint64_t> workloadHostWrites_;
    std::optional<double> lifeSpan_;
};
