#pragma once
// A simulated host for drive discovery. Device nodes, directory listings, sysfs entries
// and links, file status and opens are answered by the fake system. The partition scan's
// shell pipelines (never part of a run of the program) run for real (ls, grep) against
// a fixture tree that mirrors /sys/class, so their patterns are tested, not assumed.
// Only the paths of a command line are moved into the fixture; its redirections to
// /dev/null stay where they are.

#include "common/platform/System.h"
#include "support/FakeSystem.h"
#include "support/ScsiGenericNode.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace DiscoveryTest {

using TestSupport::Bytes;

inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class DiscoveryHost : public TestSupport::FakeSystem {
public:
    DiscoveryHost()
    {
        // The real `ls -l` prints the fixture's own path; keep "sg" and a digit out of it.
        const std::regex nodeName("sg[0-9]");
        for (int attempt = 0; attempt < 10 && root_.empty(); ++attempt) {
            auto directory = std::make_unique<TestSupport::TempDirectory>();
            if (directory->Made() && !std::regex_search(directory->Path(), nodeName)) {
                root_ = directory->Path();
                fixture_ = std::move(directory);
            }
        }
        std::filesystem::create_directories(root_ + "/sys/class/scsi_generic");
        AddFile("/dev/null", "");
        AddFile("/dev/net/tun", "");
        AddDirectory("/sys/class/scsi_generic");
        // The partition scan's listings run in the fixture; anything else (mount,
        // pvdisplay, df) answers only what a test sets up for it.
        pipelineFallback = [this](const std::string& commandLine) {
            return commandLine.rfind("ls ", 0) == 0 ? RunInFixture(commandLine) : std::string();
        };
    }

    bool Ready() const { return !root_.empty(); }

    // A SCSI generic node: its /dev entry and sysfs link, its type, model and revision
    // entries, and the node itself (null: /dev lists it but it is gone by the time its
    // file status is asked for).
    void AddScsiGeneric(const std::string& name, const std::string& type,
                        const std::string& model, const std::string& revision,
                        TestSupport::SimulatedNode* node, bool usb = false)
    {
        if (node == nullptr) AddVanishingEntry("/dev/" + name);
        const std::string device = DeviceDirectory(name, usb);
        AddLink("/sys/class/scsi_generic/" + name, device + "/scsi_generic/" + name);
        std::filesystem::create_symlink(device + "/scsi_generic/" + name,
                                        root_ + "/sys/class/scsi_generic/" + name);
        const std::string sysfs = "/sys/class/scsi_generic/" + name + "/device/";
        AddFile(sysfs + "type", type);
        AddFile(sysfs + "model", model);
        AddFile(sysfs + "rev", revision);
        if (node != nullptr) AddNode("/dev/" + name, node);
    }

    // An NVMe controller's character node.
    void AddNvmeController(const std::string& name, TestSupport::SimulatedNode* node)
    {
        if (node == nullptr) AddFile("/dev/" + name, "");
        AddDirectory("/sys/class/nvme/" + name);
        if (node != nullptr) AddNode("/dev/" + name, node);
    }

    // A namespace block node of a controller, with the id sysfs gives it and the device
    // numbers the driver gives it (major 259, minors counted from 0 per controller, 16 apart).
    void AddNvmeNamespace(const std::string& controller, const std::string& name, uint32_t nsid,
                          TestSupport::SimulatedNode* node)
    {
        const unsigned minor = 16 * static_cast<unsigned>(std::stoul(controller.substr(4))) + nsid - 1;
        if (node == nullptr) AddFile("/dev/" + name, "");
        AddFile("/sys/class/nvme/" + controller + "/" + name + "/nsid", std::to_string(nsid) + "\n");
        AddFile("/sys/class/block/" + name + "/nsid", std::to_string(nsid) + "\n");
        AddFile("/sys/class/block/" + name + "/dev", "259:" + std::to_string(minor) + "\n");
        if (node != nullptr) AddBlockNode("/dev/" + name, 259, minor, node);
    }

    // A partition of the disk behind a SCSI generic node, as /sys/class/block links it.
    void AddSdPartition(const std::string& node, const std::string& disk,
                        const std::string& partition)
    {
        std::filesystem::create_directories(root_ + "/sys/class/block");
        const std::string device = DeviceDirectory(node, false);
        std::error_code exists;
        std::filesystem::create_symlink(device + "/block/" + disk, root_ + "/sys/class/block/" + disk,
                                        exists);
        std::filesystem::create_symlink(device + "/block/" + disk + "/" + partition,
                                        root_ + "/sys/class/block/" + partition);
    }

    // Any other /dev entry (nvme-fabrics, ...), listed but not answering.
    void AddDevEntry(const std::string& name) { AddFile("/dev/" + name, ""); }

    const std::string& Root() const { return root_; }

private:
    // The SCSI device directory of a node: one target per node number.
    static std::string DeviceDirectory(const std::string& node, bool usb)
    {
        const std::string number = node.substr(node.find_first_of("0123456789"));
        if (usb)
            return "../../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:" + number +
                   "/6:0:" + number + ":0";
        return "../../devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:" + number + "/0:0:" +
               number + ":0";
    }

    std::string RunInFixture(const std::string& commandLine)
    {
        const std::string quiet = "2>/dev/null";
        std::string moved = ReplaceAll(commandLine, quiet, "\x01");
        moved = ReplaceAll(moved, "/dev/", root_ + "/dev/");
        moved = ReplaceAll(moved, "/sys/class/", root_ + "/sys/class/");
        moved = ReplaceAll(moved, "\x01", quiet);
        std::string output;
        Platform::RealSystem().RunPipeline(moved, output);
        return ReplaceAll(output, root_, "");
    }

    std::unique_ptr<TestSupport::TempDirectory> fixture_;
    std::string root_;
};

// The NVMe driver's side of a controller's character node: Identify of the controller
// and of the namespaces it has; I/O commands refused, as on every controller node.
class NvmeControllerNode : public TestSupport::SimulatedNode {
public:
    std::string model = "QUORV NVME TEST";
    std::string serial = "NVME0001";
    std::string firmware = "NF01";
    std::map<uint32_t, uint64_t> namespaceSizes{{1, 1000}};
    std::vector<nvme_admin_cmd> adminCommands;

    int Ioctl(unsigned long request, void* argument, int* error) override
    {
        if (request != NVME_IOCTL_ADMIN_CMD) {
            *error = ENOTTY;
            return -1;
        }
        auto* command = static_cast<nvme_admin_cmd*>(argument);
        adminCommands.push_back(*command);
        if (command->opcode != 0x06 || command->addr == 0 || command->data_len < 4096) return 0x4002;
        auto* data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(command->addr));
        std::memset(data, 0, 4096);
        const uint32_t cns = command->cdw10 & 0xFF;
        if (cns == 1) {
            Put(data + 4, 20, serial);
            Put(data + 24, 40, model);
            Put(data + 64, 8, firmware);
            return 0;
        }
        if (cns == 0) {
            auto found = namespaceSizes.find(command->nsid);
            if (found == namespaceSizes.end()) return 0x400B;  // Invalid Namespace, DNR
            for (int i = 0; i < 8; ++i) data[i] = static_cast<uint8_t>(found->second >> (8 * i));
            return 0;
        }
        return 0x4002;
    }

    // The namespace ids Identify Namespace was asked about.
    std::vector<uint32_t> IdentifiedNamespaces() const
    {
        std::vector<uint32_t> ids;
        for (const auto& command : adminCommands)
            if (command.opcode == 0x06 && (command.cdw10 & 0xFF) == 0) ids.push_back(command.nsid);
        return ids;
    }

private:
    static void Put(uint8_t* field, std::size_t size, const std::string& text)
    {
        std::memset(field, ' ', size);
        std::memcpy(field, text.data(), std::min(size, text.size()));
    }
};

// A namespace block node of a current kernel: it answers the namespace-id ioctl and
// refuses SCSI commands (the driver translates none).
class NvmeNamespaceNode : public TestSupport::SimulatedNode {
public:
    explicit NvmeNamespaceNode(uint32_t nsid) : nsid_(nsid) {}
    int sgRequests = 0;

    int Ioctl(unsigned long request, void*, int* error) override
    {
        if (request == NVME_IOCTL_ID) return static_cast<int>(nsid_);
        ++sgRequests;
        *error = ENOTTY;
        return -1;
    }

private:
    uint32_t nsid_;
};

// A namespace block node of an older kernel that translated SCSI commands: REQUEST SENSE
// answered, ATA PASS-THROUGH refused as an unknown opcode.
class TranslatingNamespaceNode : public TestSupport::ScsiGenericNode {
public:
    explicit TranslatingNamespaceNode(uint32_t nsid) : nsid_(nsid) {}

    int Ioctl(unsigned long request, void* argument, int* error) override
    {
        if (request == NVME_IOCTL_ID) return static_cast<int>(nsid_);
        return ScsiGenericNode::Ioctl(request, argument, error);
    }

protected:
    void Execute(const TestSupport::ScsiCommandRecord& command, TestSupport::ScsiReply& reply,
                 const TestSupport::Fault*) override
    {
        if (!command.cdb.empty() && command.cdb[0] == 0x03) {
            reply.status = 0x00;
            reply.dataIn = Bytes{0x70, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
            return;
        }
        reply.status = 0x02;
        reply.sense = TestSupport::FixedSense(0x05, 0x20, 0x00);
    }

private:
    uint32_t nsid_;
};

}  // namespace DiscoveryTest
