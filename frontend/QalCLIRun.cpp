// One run of the front end: banner, parse, log, scan, global options, drive selection
// and the dispatch of the one command given.

#include "frontend/QalCLI.h"

#include "frontend/DriveScreen.h"

#include "common/Markup.h"
#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/DeviceList.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/DriveScanner.h"

#include <iostream>
#include <limits>

namespace {

using DeviceManagement::Device;

// "Error: Failed to write file."
constexpr int32_t kFailedToWriteFile = 122;

// A drive index is a plain decimal number that fits the index: no sign, no point, no
// blank, not empty. Anything else must select nothing; read leniently, "", "." or
// "1.2.3" would read as 0 or 1 and a forced destructive command would act on a drive
// nobody named.
bool ReadDriveIndex(const std::string& text, int32_t& index)
{
    if (text.empty() || !IsDecimalDigits(text)) {
        return false;
    }
    uint64_t value = 0;
    for (char digit : text) {
        value = value * 10 + static_cast<uint64_t>(digit - '0');
        if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            return false;
        }
    }
    index = static_cast<int32_t>(value);
    return true;
}

}  // namespace

std::vector<Device*> QalCLI::ToDevices(const SelectedDrives& drives) const
{
    return std::vector<Device*>(drives.begin(), drives.end());
}

std::string QalCLI::BuildDriveScreen(const QalCLI& frontEnd, const std::vector<Device*>& devices)
{
    return BuildDriveScreenText(frontEnd.IsDriveSelected(), frontEnd.GetProgramInfo(), devices);
}

void QalCLI::PrintDriveScreen(const std::vector<Device*>& devices) const
{
    WriteMarkup(std::cout, "\n" + BuildDriveScreen(*this, devices) + "\n\n");
}

int32_t QalCLI::Run(int argumentCount, const char* const* arguments)
{
    SelectedDrives drives;
    PrintBanner();
    Parse(argumentCount, arguments);

    bool logGiven = false;
    if (Parameter* log = FindParameter("-log"); log != nullptr && log->IsGiven()) {
        OpenLog();
        logGiven = true;
        log->SetGiven(false);
    }

    scanner_->Scan(*settings_);

    for (Parameter* parameter : GetParameters()) {
        if (parameter->IsGiven() && parameter->GetCategory() != ParameterCategory::Command) {
            const int32_t result = HandleGlobalOption(*parameter, drives);
            if (result != 1) {
                return Finish(result);
            }
        }
    }

    if (!driveSelected_) {
        std::vector<Device*> devices;
        scanner_->GetDeviceList()->AddAll(devices);
        for (Device* device : devices) {
            if (device != nullptr && device->GetKind() == Device::KindDrive) {
                drives.push_back(static_cast<DeviceManagement::Drive*>(device));
            }
        }
    }

    for (Parameter* parameter : GetParameters()) {
        if (parameter->IsGiven() && parameter->GetCategory() == ParameterCategory::Command) {
            if (driveSelected_) {
                PrintDriveScreen(ToDevices(drives));
            }
            const RunFunction run = FindRunFunction(parameter);
            return run == nullptr ? Finish(73) : run(*this, drives);
        }
    }

    if (argumentCount <= 1 || (argumentCount == 2 && logGiven)) {
        Parameter* help = FindParameter(program_->helpOption);
        if (help == nullptr) {
            return Finish(73);
        }
        help->SetGiven(true);
        if (help->GetCategory() == ParameterCategory::Command) {
            const RunFunction run = FindRunFunction(help);
            return run == nullptr ? Finish(73) : run(*this, drives);
        }
        return Finish(HandleGlobalOption(*help, drives));
    }
    if (driveSelected_) {
        PrintDriveScreen(ToDevices(drives));
        return Finish(0);
    }
    return Finish(73);
}

int32_t QalCLI::HandleGlobalOption(Parameter& parameter, SelectedDrives& drives)
{
    const std::string& name = parameter.GetName();
    if (name == "-help") {
        PrintHelp();
        return 0;
    }
    if (name == "-drive_list") {
        return ListDrives(parameter);
    }
    if (name == "-drive_index" || name == "-drive_letter" || name == "-drive_serial" ||
        name == "-drive_id" || name == "-drive_path" || name == "-drive_csmi") {
        return SelectDrive(parameter, drives);
    }
    if (name == "-log") {
        OpenLog();
        return 1;
    }
    if (name == "-license") {
        PrintLicence();
        return 0;
    }
    return 1;
}

int32_t QalCLI::ListDrives(const Parameter& parameter)
{
    DeviceManagement::DeviceList& list = *scanner_->GetDeviceList();
    std::vector<Device*> devices;
    list.AddAll(devices);
    PrintDriveScreen(devices);
    if (parameter.GetValues().size() == 1 &&
        !DeviceManagement::SaveDeviceListTableCsv(list, parameter.GetValue(), ",", false, true)) {
        // Nothing is said about the file on the way, but a script that asked for the list
        // in a file must not be told that it got one when nothing was written.
        return kFailedToWriteFile;
    }
    return 0;
}

int32_t QalCLI::SelectDrive(const Parameter& parameter, SelectedDrives& drives)
{
    DeviceManagement::DeviceList& list = *scanner_->GetDeviceList();
    const std::string& name = parameter.GetName();
    const std::string value = parameter.GetValue();

    Device* found = nullptr;
    int32_t notFound = 73;
    // "" is a value word too (an unset shell variable in a script). A drive that reported
    // no serial number or path would match it, and a forced command would act on a drive
    // nobody named: an empty name selects nothing.
    const bool named = !value.empty();
    if (name == "-drive_index") {
        notFound = 87;
        int32_t index = 0;
        if (ReadDriveIndex(value, index)) {
            found = list.FindByIndex(index);
        }
    } else if (name == "-drive_letter") {
        notFound = 126;
        found = named ? list.FindByPartition(value) : nullptr;
    } else if (name == "-drive_serial") {
        notFound = 115;
        found = named ? list.FindBySerial(value) : nullptr;
    } else if (name == "-drive_id") {
        notFound = 199;
        found = named ? list.FindById(value) : nullptr;
    } else if (name == "-drive_path") {
        notFound = 203;
        found = named ? list.FindByPath(value) : nullptr;
    } else if (name == "-drive_csmi") {
        const TextList& values = parameter.GetValues();
        if (values.size() != 2) {
            return 73;
        }
        notFound = 204;
        found = list.FindByCsmi(ParseLong(values.front()), ParseLong(values.back()));
    }

    // Commands act on drives; anything else that a lookup might return selects nothing.
    if (found == nullptr || found->GetKind() != Device::KindDrive) {
        return notFound;
    }
    drives.push_back(static_cast<DeviceManagement::Drive*>(found));
    driveSelected_ = true;
    return 1;
}
