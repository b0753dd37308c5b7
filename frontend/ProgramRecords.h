#pragma once
// What a run is told before it looks at a drive: how to scan (ScanOptions), who the
// program is and what its drive screens show (ProgramInfo), and which commands exist
// (CommandMap). The entry point fills them; the front end and the device layer keep
// their own copies.

#include "common/Strings.h"
#include "devicemanagement/PropertyList.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CLIParser;
class QalCLI;
namespace DeviceManagement {
class Drive;
}

struct ScanOptions {
    // Identify every drive found (bus identification and product detection).
    bool identify = false;
    // Passed to each adapter inverted: off lists secondary devices after the primary
    // list, on lists each drive's member devices right after it.
    bool memberCollection = false;
    // At a rescan an adapter drops the devices it had; off merges with the known ones.
    bool replaceOnRescan = true;
    // List and measure partitions; also what makes "-drive_letter" exist.
    bool partitionScan = false;
    bool includeUsb = false;
    // One NVMe adapter per NVMe controller; also what makes "-controller" exist.
    bool nvmeAdapters = true;
    // The generic adapter's drives go into the device list, ahead of all others.
    bool genericDrives = true;
    bool raidLibraryAdapters = false;
    // Keep only drives whose Product contains one of these (ignoring case); empty keeps all.
    TextList productFilter;

    // A separate copy for each holder; nothing is shared.
    std::unique_ptr<ScanOptions> Clone() const { return std::make_unique<ScanOptions>(*this); }
};

// The status line's text of a status code.
using StatusTextFunction = std::function<std::string(int32_t)>;

// A copy is a deep copy: every record of both property lists is copied, so a copy
// outlives its source.
struct ProgramInfo {
    ProgramInfo();
    ProgramInfo(const ProgramInfo&) = default;
    ProgramInfo& operator=(const ProgramInfo&) = delete;

    std::string displayName;
    std::string programPath;
    std::string version;
    std::string recipient;
    // Which distribution notice the banner shows (0, 1 or 2; others show none).
    int32_t distributionKind = 0;
    std::string description;
    // 1 shows the licence agreement with "-license"; anything else an error text.
    int32_t licenceTextKind = 1;
    std::string helpOption = "-help";
    // Without one the status line shows "Status: " and the code.
    StatusTextFunction statusText;
    // Among "-force", "-volatile" and "-controller": options the front end leaves out.
    TextList unregisteredOptions;
    // Copies of property descriptors (empty values): the columns of the Drive List
    // screen and the rows of the Drive Information screen, in order.
    DeviceManagement::PropertyList driveListProperties;
    DeviceManagement::PropertyList driveInformationProperties;
};

// The drives a command acts on, in selection order; the device list owns them.
using SelectedDrives = std::vector<DeviceManagement::Drive*>;

// Returns a new parser, owned by the caller, holding the command's one option (two
// for an enable/disable pair). The parser does not own its parameters: whoever takes
// them (the front end) keeps them for the run. Never null.
using DescribeFunction = std::unique_ptr<CLIParser> (*)();

// Runs the command on the selected drives, prints its status line through
// QalCLI::Finish and returns that status.
using RunFunction = int32_t (*)(QalCLI& frontEnd, const SelectedDrives& drives);

// Every command's place in the map. The order is the order of the command options in
// the help and their priority when several are given, whatever order they were
// registered in.
enum class CommandSlot : int32_t {
    SelfTest = 1,
    EnduranceAnalyzer,
    FirmwareUpdate,
    Format,
    ReadGPL,
    SetPhyConfig,
    NCQSupport,
    SetPhySpeed,
    PhysicalSectorSize,
    PowerGovernorAverage,
    PowerGovernorBurst,
    SSC,
    WriteSame,
    SecureErase,
    DIPM,
    SetTempThreshold,
    WriteCache,
    MaxAddress,
    StandbyImmediate,
    GetFeature,
    Identify,
    GetLog,
    PhyCounters,
    ErrorRecoveryControl,
    PLITestTimeInterval,
    PowerGovernorMode,
    TempLoggingInterval,
    WriteCacheReorderingState,
    WriteCacheState,
    ReadPhySettings,
    EMStatus,
    HDATemperature,
    Smart,
};

struct CommandEntry {
    CommandSlot slot;
    DescribeFunction describe;
    RunFunction run;
};

class CommandMap {
public:
    // Sets the run function of a describe function at its slot. Setting the same
    // describe function again replaces its run function; a slot holds one entry.
    void Set(CommandSlot slot, DescribeFunction describe, RunFunction run);
    // The run function set for a describe function, or null.
    RunFunction Find(DescribeFunction describe) const;
    // The entries in command order.
    std::vector<CommandEntry> GetEntries() const;
    std::size_t Size() const { return entries_.size(); }

private:
    std::map<CommandSlot, CommandEntry> entries_;
};
