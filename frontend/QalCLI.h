#pragma once
// The command-line front end: one object per run. It registers the global options and
// every command's options, prints the banner, help, licence and drive screens, selects
// the drives, hands them to the one command given and ends with the status line.

#include "frontend/CLIParser.h"
#include "frontend/Parameter.h"
#include "frontend/ProgramRecords.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace DeviceManagement {
class Device;
class Drive;
class DriveScanner;
}  // namespace DeviceManagement

class QalCLI : public CLIParser {
public:
    // Copies the settings and the program information, creates the drive scanner and
    // registers the global options, then every command option of the map in map order.
    QalCLI(const ScanOptions& settings, const CommandMap& commands, const ProgramInfo& program);
    ~QalCLI() override;

    // One whole run; the result is the status code of the status line printed last.
    int32_t Run(int argumentCount, const char* const* arguments);

    // Carries out one global option: 1 to go on with the run, anything else ends it
    // with that status (0 for an option that has done its work).
    int32_t HandleGlobalOption(Parameter& parameter, SelectedDrives& drives);

    // Prints the status line of the code and returns the code unchanged. Every run
    // function ends with it.
    int32_t Finish(int32_t statusCode) const;

    // One log line under the tag; nothing when no log file was asked for.
    static void Log(const std::string& tag, const std::string& text);

    // The Drive Information screen of the first device when a drive was selected,
    // otherwise the Drive List of every device. Prints nothing.
    static std::string BuildDriveScreen(const QalCLI& frontEnd,
                                        const std::vector<DeviceManagement::Device*>& devices);

    void PrintBanner() const;
    std::string GetStatusText(int32_t statusCode) const;
    // The text wrapped at 77 columns, markup not counted.
    static std::string WrapLine(const std::string& text);

    bool IsDriveSelected() const { return driveSelected_; }
    const ProgramInfo& GetProgramInfo() const { return *program_; }
    const ScanOptions& GetScanOptions() const { return *settings_; }
    DeviceManagement::DriveScanner& GetScanner() const { return *scanner_; }
    // The command's run function of a command option, or null.
    RunFunction FindRunFunction(const Parameter* parameter) const;

private:
    void RegisterGlobalOptions();
    void RegisterCommandOptions();
    Parameter& AddGlobalOption(const std::string& name, int32_t valueType, int32_t category,
                               const std::string& description, const std::string& example);

    void PrintHelp();
    void PrintLicence() const;
    // Opens the log file of "-log" and makes its logger current; false, with no logger
    // made current, when the file cannot be written.
    bool OpenLog();
    int32_t ListDrives(const Parameter& parameter);
    // The drive a selector's values name, or none and the selector's not-found status.
    struct DriveLookup {
        DeviceManagement::Drive* drive = nullptr;
        int32_t notFound = 73;
    };
    DriveLookup FindDrive(const std::string& name, const TextList& values) const;
    int32_t SelectDrive(const Parameter& parameter, SelectedDrives& drives);
    std::vector<DeviceManagement::Device*> ToDevices(const SelectedDrives& drives) const;
    void PrintDriveScreen(const std::vector<DeviceManagement::Device*>& devices) const;

    bool driveSelected_ = false;
    std::unique_ptr<DeviceManagement::DriveScanner> scanner_;
    std::unique_ptr<ScanOptions> settings_;
    const CommandMap& commands_;
    std::map<const Parameter*, RunFunction> runFunctions_;
    std::unique_ptr<ProgramInfo> program_;
    // Every registered parameter, global and adopted alike, lives as long as the front end.
    std::vector<std::unique_ptr<Parameter>> ownedParameters_;
};

// The process exit status of a run's status code. A code from 0 to 255 is its own exit
// status; any other (a raw NVMe status, a negative driver result) exits with 254, so a
// failure can never reach the shell as 0 or as some other status by losing its high bits.
int ToExitStatus(int32_t statusCode);
