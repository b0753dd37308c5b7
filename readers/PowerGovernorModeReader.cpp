/*
 * Describes and runs -pg_mode, which shows the power governor mode or sets it when a value is
 * given. The help text lists each mode's meaning for ATA and NVMe. The run hands
 * RunFeatureControlOption a FeatureControlOption. That option bundles a factory for
 * PowerGovernorModeParser, a reader that accepts only 0 to 2, and a factory that builds the
 * setting command for the drive.
 */
#include "readers/ReaderCommands.h"

#include "commands/SetFeatures.h"
#include "commands/sct/SCTCommands.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/transport/CommandSet.h"
#include "frontend/CommandOption.h"
#include "frontend/QalCLI.h"
#include "readers/FeatureControlParser.h"

std::unique_ptr<CLIParser> DescribePowerGovernorMode()
{
    auto parser = std::make_unique<CLIParser>();
    Parameter& mode = AddCommandOption(*parser, "-pg_mode", ValueType::Optional,
                                       "Display the selected drive's power governor mode.",
                                       "-drive_index 1 -pg_mode");
    // Each string becomes a separate help line under the same "[mode]" argument, kept in this
    // order.
    for (const char* line : {"(Optional) Set the power governor mode. Valid mode values are: 0, "
                             "1, 2.",
                             "0 - ", "ATA: Unconstrained. Power will be limited by maximum "
                             "budget only.",
                             "NVMe: 25W", "1 - ", "ATA: Typical (7W).", "NVMe: 20W", "2 - ",
                             "ATA: Low (5W).", "NVMe: 15W"}) {
        mode.AddArgument("[mode]", line);
    }
    mode.AddExample("-drive_index 1 -pg_mode 2");
    return parser;
}

int32_t RunPowerGovernorMode(QalCLI& frontEnd, const SelectedDrives& drives)
{
    // Anything but one mode 0, 1 or 2 is a bad mode here, several values included; the
    // mode has no volatile form.
    FeatureControlOption option{
        "-pg_mode", "Power Governor Mode Parser - Run CLI", 159, 159, false,
        [](DeviceManagement::Drive* drive) { return std::make_unique<PowerGovernorModeParser>(drive); },
        [](const std::string& text, uint16_t& value) { return ReadStateInRange(text, 0, 2, value); },
        [](DeviceManagement::Drive* drive, uint16_t value,
           bool /*isVolatile*/) -> std::unique_ptr<Feature> {
            // An NVMe drive takes the mode through Set Features C6h, without a saves check.
            if (drive->GetCommandSet(DeviceManagement::CommandSet::KindNvme) != nullptr) {
                // NVMe is checked first; any other drive goes through SCT. Narrowing the mode to
                // uint8_t cannot lose bits, because the reader limits it to 0 to 2.
                return std::make_unique<NVMe_PowerGovernor>(drive, static_cast<uint8_t>(value),
                                                            nullptr);
            }
            return std::make_unique<SCT_Power_Governor_Mode>(drive, false, value, nullptr);
        },
        true};
    return RunFeatureControlOption(frontEnd, drives, option);
}
