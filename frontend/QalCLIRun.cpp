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
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/AccessNotice.h"

#include <algorithm>
#include <iostream>
#include <limits>

namespace {

using DeviceManagement::Device;

// "Error: Invalid arguments provided."
constexpr int32_t kInvalidArguments = 73;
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

// Whether another drive of the list reports the same serial number, compared as the
// serial selector compares it.
bool SharesItsSerial(const DeviceManagement::DeviceList& list, const Device& drive)
{
    namespace P = DeviceManagement::Properties;
    const std::string serial = drive.GetStringProperty(P::SerialNumber);
    for (const Device* other : list.GetDevices()) {
        if (other != &drive && other != nullptr && other->GetKind() == Device::KindDrive &&
            EqualsNoCase(other->GetStringProperty(P::SerialNumber), serial)) {
            return true;
        }
    }
    return false;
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
    DeviceManagement::ResetRefusedAccessNotice();
    PrintBanner();
    Parse(argumentCount, arguments);

    bool logGiven = false;
    if (Parameter* log = FindParameter("-log"); log != nullptr && log->IsGiven()) {
        // A log the user asked for that cannot be written ends the run before the scan:
        // nothing may run unlogged that was meant to be logged.
        if (!OpenLog()) {
            return Finish(kFailedToWriteFile);
        }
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
    // Selectors that found different drives leave it open which one the user meant, and
    // a command acts on one drive: select nothing. The same drive named twice is clear.
    if (std::any_of(drives.begin(), drives.end(),
                    [&drives](const DeviceManagement::Drive* drive) { return drive != drives.front(); })) {
        return Finish(kInvalidArguments);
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
        return OpenLog() ? 1 : kFailedToWriteFile;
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

QalCLI::DriveLookup QalCLI::FindDrive(const std::string& name, const TextList& values) const
{
    DeviceManagement::DeviceList& list = *scanner_->GetDeviceList();
    const std::string value = values.empty() ? std::string() : values.front();

    DriveLookup lookup;
    Device* found = nullptr;
    // "" is a value word too (an unset shell variable in a script). A drive that reported
    // no serial number or path would match it, and a forced command would act on a drive
    // nobody named: an empty name selects nothing.
    const bool named = !value.empty();
    if (name == "-drive_index") {
        lookup.notFound = 87;
        int32_t index = 0;
        if (ReadDriveIndex(value, index)) {
            found = list.FindByIndex(index);
        }
    } else if (name == "-drive_letter") {
        lookup.notFound = 126;
        found = named ? list.FindByPartition(value) : nullptr;
    } else if (name == "-drive_serial") {
        lookup.notFound = 115;
        // A serial that more than one drive reports names none of them: SCSI disks of one
        // model can share the text they report, and some bridges repeat serials.
        found = named ? list.FindBySerial(value) : nullptr;
        if (found != nullptr && SharesItsSerial(list, *found)) {
            found = nullptr;
        }
    } else if (name == "-drive_id") {
        lookup.notFound = 199;
        found = named ? list.FindById(value) : nullptr;
    } else if (name == "-drive_path") {
        lookup.notFound = 203;
        found = named ? list.FindByPath(value) : nullptr;
    } else if (name == "-drive_csmi") {
        if (values.size() != 2) {
            return lookup;
        }
        lookup.notFound = 204;
        found = list.FindByCsmi(ParseLong(values.front()), ParseLong(values.back()));
    }

    // Commands act on drives; anything else that a lookup might return selects nothing.
    if (found != nullptr && found->GetKind() == Device::KindDrive) {
        lookup.drive = static_cast<DeviceManagement::Drive*>(found);
    }
    return lookup;
}

int32_t QalCLI::SelectDrive(const Parameter& parameter, SelectedDrives& drives)
{
    const DriveLookup lookup = FindDrive(parameter.GetName(), parameter.GetValues());
    // A selector given again with a value that names another drive (or none) leaves it
    // open which drive the user meant: select nothing rather than let the last one win.
    for (const TextList& earlier : parameter.GetEarlierValues()) {
        if (FindDrive(parameter.GetName(), earlier).drive != lookup.drive) {
            return kInvalidArguments;
        }
    }
    if (lookup.drive == nullptr) {
        return lookup.notFound;
    }
    drives.push_back(lookup.drive);
    driveSelected_ = true;
    return 1;
}
