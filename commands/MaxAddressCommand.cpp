#include "commands/DriveCommands.h"

#include "commands/MaxAddress.h"
#include "commands/SecureErase.h"
#include "common/Strings.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"

#include <iostream>
#include <limits>
#include <vector>

std::unique_ptr<CLIParser> DescribeMaxAddress()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& maximum = AddCommandOption(
        *parser, "-max_address", ValueType::Optional,
        "Set the drive's maximum LBA value. THIS FEATURE WILL FORMAT THE DRIVE BEFORE CHANGING "
        "THE MAX LBA! The Tool will prompt prior to formatting the drive. The max LBA can be set "
        "based on different metrics: value, percent, capacity, and native. Use this function if "
        "you wish to over provision your drive.",
        "-drive_index 1 -max_address native");
    // The empty lines keep a blank row between the metrics in the help.
    for (const char* line :
         {"(Required) Specify how you want to determine the max LBA value. Supported metric "
          "values are:",
          "value; Must specify (value) argument. This represents a specific LBA value.", "",
          "percent; Must specify (value) argument. This represents a percentage of overall drive "
          "capacity. Given value must be between 1-100",
          "",
          "capacity; Must specify (value) argument. This represents the size in GB to set . Must "
          "be a decimal integer literal.",
          "",
          "native; (value) argument is not required. This will reset the selected drive back to "
          "it's native max."}) {
        maximum.AddArgument("(metric)", line);
    }
    maximum.AddArgument("(value)", "(Required) The value is required for all metrics except "
                                   "native.");
    maximum.AddExample("-drive_index 1 -max_address capacity 50");
    maximum.AddExample("-drive_index 1 -max_address percent 25");
    maximum.AddExample("-drive_index 1 -max_address value 12345");
    maximum.AddExample("-drive_index 1 -max_address native");
    return parser;
}

int32_t RunMaxAddress(QalCLI& frontEnd, const SelectedDrives& drives)
{
    const std::string tag = "Set Max Address - Run CLI";
    QalCLI::Log(tag, "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven("-max_address") || drives.empty()) {
        return frontEnd.Finish(73);
    }
    const TextList given = frontEnd.GetValues("-max_address");
    const std::vector<std::string> values(given.begin(), given.end());
    DeviceManagement::Drive* drive = drives.front();

    SetMaxAddress setMax(drive, std::numeric_limits<uint64_t>::max(), nullptr);
    int32_t status = setMax.GetStatus();
    if (status == 1) {
        const uint64_t native = setMax.GetNativeMax();
        // An unreadable native maximum is no maximum to go back to or take a share of:
        // stop before the erase.
        constexpr int32_t kReadNativeMaxFailed = 109;
        const bool withNumber = values.size() == 2 && IsNumber(values[1]);
        const std::string metric = values.empty() ? std::string() : values[0];
        if (values.size() == 1 && metric == "native") {
            setMax.Log("native option set.");
            if (!setMax.HasNativeMax()) {
                status = kReadNativeMaxFailed;
            } else {
                setMax.SetNewMaxLba(native);
            }
        } else if (withNumber && metric == "percent") {
            // Checked as given: a value past 32 bits is out of range, not its low bits.
            const int64_t percent = ParseLong(values[1]);
            setMax.Log("percent option set with value of " + ToDecimalString(percent));
            if (percent < 1 || percent > 100) {
                std::cout << "Invalid percent value given." << "\n";
                status = 73;
            } else if (!setMax.HasNativeMax()) {
                status = kReadNativeMaxFailed;
            } else {
                const double share = static_cast<double>(native) *
                                     (static_cast<double>(percent) / 100.0);
                setMax.SetNewMaxLba(static_cast<uint64_t>(share));
            }
        } else if (withNumber && metric == "capacity") {
            const int64_t capacity = ParseLong(values[1]);
            const uint64_t sectorSize = drive->GetUIntProperty(DeviceManagement::Properties::SectorSize);
            const uint64_t maxCapacity = ((native + 1) * sectorSize) / 1000000000ull;
            if (capacity < 1 || capacity > static_cast<int64_t>(maxCapacity)) {
                std::cout << "Invalid capacity value given: " << capacity
                          << ". Max Capacity = " << static_cast<int64_t>(maxCapacity) << "\n";
                status = 73;
            } else {
                setMax.SetNewMaxLba(static_cast<uint64_t>(
                    (capacity * 1000000000ll) / static_cast<int64_t>(sectorSize)));
            }
        } else if (withNumber && metric == "value") {
            const int64_t value = ParseLong(values[1]);
            if (value < 1 || value > static_cast<int64_t>(native)) {
                std::cout << "Invalid LBA value given: " << value
                          << ". Max value = " << static_cast<int64_t>(native) << "\n";
                status = 73;
            } else {
                setMax.Log("value option set with value " + ToSignedDecimalString(value));
                setMax.SetNewMaxLba(static_cast<uint64_t>(value));
            }
        } else {
            setMax.Log("Invalid options given for -max_address.");
            status = 73;
        }
    }
    if (status == 1) {
        std::cout << "WARNING! Changing the drive's MAX LBA requires a Secure Erase! " << "\n";
        status = SecureEraseDrive(drive, frontEnd.IsGiven("-force"));
    }
    if (status == 0) {
        std::cout << "Setting Max LBA..." << "\n";
        setMax.Execute();
        status = setMax.GetStatus();
        if (status == 0) {
            std::cout << "Successfully set MAX LBA. Please power cycle the drive." << "\n";
        }
    }
    return frontEnd.Finish(status);
}
