#include "devicemanagement/Adapter_Generic_Linux.h"

#include "common/Strings.h"
#include "common/platform/System.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/NodeListing.h"
#include "devicemanagement/Partition.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/AccessNotice.h"
#include "devicemanagement/transport/BlockDeviceInfo.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>

namespace DeviceManagement {
namespace P = Properties;

namespace {

const std::string kScsiGenericClass = "/sys/class/scsi_generic/";

// A whole sysfs entry, empty when it cannot be read.
std::string ReadSysfsText(const std::string& path)
{
    std::string text;
    if (!Platform::System().ReadTextFile(path, text)) return "";
    return text;
}

// Model and revision entries end in a line feed and are padded with blanks.
std::string ReadSysfsField(const std::string& path)
{
    std::string text = ReplaceFirst(ReadSysfsText(path), "\n", "");
    TrimSpaces(text);
    return text;
}

// Exactly one line: the case every pipeline below waits for.
bool RunForOneLine(const std::string& commandLine, TextList& lines)
{
    return ExecuteCommand(commandLine, lines) && lines.size() == 1;
}

bool IsDrive(const std::unique_ptr<Device>& device)
{
    return device != nullptr && device->GetKind() == Device::KindDrive;
}

}  // namespace

bool IsNvmeNamespaceNode(const std::string& line)
{
    const std::size_t lastN = line.rfind('n');
    return line.find("nvme") == 5 && lastN != std::string::npos && lastN > 9;
}

int32_t KernelNamespaceLun(const std::string& nodePath)
{
    uint32_t namespaceId = 0;
    if (!ReadNamespaceId(nodePath, namespaceId) || namespaceId == 0) return -1;
    return static_cast<int32_t>(namespaceId - 1);
}

Adapter_Generic_Linux::Adapter_Generic_Linux()
{
    SetType("generic");
    SetClassName(BuildIdentifier());
}

Adapter_Generic_Linux::~Adapter_Generic_Linux() = default;

std::string Adapter_Generic_Linux::BuildIdentifier() const { return "GENERIC"; }

std::unique_ptr<Device> Adapter_Generic_Linux::Clone() const
{
    auto copy = std::make_unique<Adapter_Generic_Linux>();
    for (const auto& device : GetPrimaryDevices()) copy->GetPrimaryDevices().push_back(device->Clone());
    for (const auto& device : GetSecondaryDevices())
        copy->GetSecondaryDevices().push_back(device->Clone());
    return copy;
}

void Adapter_Generic_Linux::Create(std::vector<std::unique_ptr<Adapter>>& adapters)
{
    adapters.push_back(std::make_unique<Adapter_Generic_Linux>());
}

void Adapter_Generic_Linux::ScanForDrives(const ScanOptions& options, Adapter*)
{
    Log("Scanning for drives");
    OwnedDevices found;
    FindPhysicalDrives(options, found);
    if (options.partitionScan) {
        FindLogicalDrives(found);
        FindOSPartition(found);
    }
    MergeRescannedDevices(found, GetPrimaryDevices(), options);
}

void Adapter_Generic_Linux::FindPhysicalDrives(const ScanOptions& options, OwnedDevices& drives)
{
    Log("Looking for physical drives");

    // A /dev that cannot be read lists no node; the NVMe part still runs. The class
    // directory is listed once, when the first disk needs its USB check, not once per
    // disk: each listing reads every entry's link.
    std::optional<TextList> classListing;
    for (const std::string& name : ScsiGenericNodeNames()) {
        const std::string type = ReadSysfsText(kScsiGenericClass + name + "/device/type");
        Log("Checking device: " + name);
        // Peripheral device type 0: a direct-access block device.
        if (ReplaceFirst(type, "\n", "") != "0") {
            Log("Device is not a disk drive: " + type);
            continue;
        }
        Log("Device is a disk drive");

        // The node's own sysfs entry: its link target runs through the USB host
        // controller when the disk sits behind one.
        std::string entry;
        if (!classListing) classListing = ListDirectoryLong("/sys/class/scsi_generic");
        if (!ScsiGenericClassLine(*classListing, name, entry)) {
            Log("Failed to check for USB status");
            continue;
        }
        if (ContainsNoCase(entry, "usb") && !options.includeUsb) {
            Log("Not adding. Device is a USB drive and USB scanning is not enabled");
            continue;
        }
        Log("Device is either not USB or USB scanning is enabled");

        const std::string model = ReadSysfsField(kScsiGenericClass + name + "/device/model");
        const std::string firmware = ReadSysfsField(kScsiGenericClass + name + "/device/rev");
        Log("Model: " + model);
        Log("Firmware: " + firmware);

        const std::string path = "/dev/" + name;
        struct stat status {};
        if (Platform::System().Stat(path, &status) != 0) {
            Log("Failed to find " + path);
            continue;
        }
        Log("Found " + path);
        Log("Creating Drive object");
        auto drive = std::make_unique<Drive>(options);
        drive->SetProperty(P::DevicePath, path);
        drive->SetProperty(P::Firmware, firmware);
        drive->SetProperty(P::ModelNumber, model);
        // Kept whether or not a command path answered: the drive still shows in the
        // list, and its commands report that they cannot reach it.
        drive->Connect();
        drive->SetAdapter(this);
        drives.push_back(std::move(drive));
    }

    for (const std::string& line : DeviceDirectoryNLines()) {
        if (!IsNvmeNamespaceNode(line)) continue;
        const int fd = Platform::System().Open(line, O_RDONLY);
        if (fd < 0) {
            ReportRefusedAccess(line, errno);
            continue;
        }
        Platform::System().Close(fd);

        auto drive = std::make_unique<Drive>(options);
        drive->SetProperty(P::DevicePath, line);
        drive->SetProperty(P::Firmware, std::string("FirmwareStr"));
        drive->SetProperty(P::ModelNumber, std::string("ModelStr"));
        if (!drive->Connect()) continue;
        // The namespace the kernel has behind this node, not one read off the node's
        // name: commands go to namespace Lun + 1 of the controller.
        drive->SetProperty(P::Lun, KernelNamespaceLun(line));
        drives.push_back(std::move(drive));
    }
}

void Adapter_Generic_Linux::FindLogicalDrives(OwnedDevices& drives)
{
    Log("Looking for logical drives");
    for (auto& device : drives) {
        if (!IsDrive(device)) continue;
        const std::string devicePath = device->GetStringProperty(P::DevicePath);
        const std::string name = devicePath.substr(devicePath.rfind('/') + 1);
        Log("Checking " + name + " for partitions");

        // The link target ends the listing line; anchoring there keeps sg1 from also
        // matching the start of sg10's target.
        TextList link;
        if (!RunForOneLine("ls -l /sys/class/scsi_generic 2>/dev/null | grep -o " +
                               ShellQuote("../../[[:alnum:][:punct:]]*/" + name + "$"),
                           link)) {
            continue;
        }
        // What is left after "scsi_generic/" and the name is the SCSI device's directory.
        std::string directory = link.front();
        const std::size_t tail = 13 + name.size();
        if (directory.size() < tail) continue;
        directory.erase(directory.size() - tail);
        Log(directory);

        TextList partitions;
        if (!ExecuteCommand("ls -l /sys/class/block 2>/dev/null | grep -o " +
                                ShellQuote(directory +
                                           "block/sd[[:alpha:]]/sd[[:alpha:]][[:digit:]]\\+") +
                                " | grep -o " + ShellQuote("sd[[:alpha:]][[:digit:]]\\+"),
                            partitions)) {
            continue;
        }
        Log("Partitions found: " + ToDecimalString(partitions.size()));
        for (const std::string& partition : partitions) {
            const std::string partitionName = "/dev/" + partition;
            Log("Found a partition: " + partitionName);
            Log("Adding new Partition object for the partition");
            device->AddPartition(std::make_unique<Partition>(partitionName));
        }
    }
}

void Adapter_Generic_Linux::FindOSPartition(OwnedDevices& drives)
{
    Log("Looking for the operating system partition");
    TextList lines;
    if (!RunForOneLine("mount 2>/dev/null | grep \" on / \"", lines)) return;
    const std::string root = lines.front();
    std::string boot;
    Log("Found root: " + root);

    if (!ContainsNoCase(root, "/dev/sd")) {
        Log("Root was not /dev/sd*. Checking partitions for a connection to root.");
        for (auto& device : drives) {
            if (!IsDrive(device)) continue;
            for (const auto& partition : device->GetPartitions()) {
                const std::string& name = partition->GetName();
                if (name == " ") continue;
                TextList volumeGroup;
                if (!RunForOneLine("pvdisplay " + ShellQuote(name) +
                                       " 2>/dev/null | grep \"VG Name\"",
                                   volumeGroup)) {
                    continue;
                }
                Log("Found a VG (" + volumeGroup.front() + ") related to " + name);
                std::string group = ReplaceFirst(volumeGroup.front(), "VG Name", "");
                TrimSpaces(group);
                if (ContainsNoCase(root, group)) {
                    Log("VG matches the root device. Marking Drive as OS");
                    partition->SetOSPartition(true);
                }
            }
        }
    } else {
        Log("Root contains /dev/sd*");
    }

    lines.clear();
    if (RunForOneLine("mount 2>/dev/null | grep \" on /boot \"", lines)) {
        boot = lines.front();
        Log("Found the /boot device: " + boot);
    }

    for (auto& device : drives) {
        if (!IsDrive(device)) continue;
        for (const auto& partition : device->GetPartitions()) {
            const std::string& name = partition->GetName();
            if (name == " ") continue;
            if ((!root.empty() && ContainsNoCase(root, name)) ||
                (!boot.empty() && ContainsNoCase(boot, name))) {
                Log("/boot or / matched to " + name + ". Marking as OS");
                partition->SetOSPartition(true);
            }
        }
    }
}

}  // namespace DeviceManagement
