// A run without root: the nodes refuse to open (EACCES) or the ioctls are refused
// (EPERM, or EACCES from the NVMe driver). The statuses stay what they are; the user is
// told once, on standard error, which node refused and that the program needs root.

#include "devicemanagement/transport/AccessNotice.h"

#include "devicemanagement/transport/CommandPath_ATA_SCSI.h"
#include "devicemanagement/transport/CommandPath_NVME.h"
#include "devicemanagement/transport/CommandSet_ATA.h"
#include "devicemanagement/transport/NvmeCommands.h"
#include "frontend/CommandRegistry.h"
#include "frontend/FrontEndHost.h"
#include "support/ConsoleCapture.h"
#include "support/FakeSystem.h"
#include "support/SimulatedNvmeController.h"
#include "support/SimulatedSataDrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>

using namespace DeviceManagement;
using TestSupport::ConsoleCapture;

namespace {

std::string Notice(const std::string& node, const std::string& reason)
{
    return node + ": " + reason + ". Run the program as root to reach the drives.\n";
}

// A host with a SATA drive on /dev/sg0 and an NVMe controller on /dev/nvme0.
struct Rig {
    Rig()
    {
        host.AddNode("/dev/sg0", &sata);
        host.AddNode("/dev/nvme0", &nvme);
    }
    TestSupport::FakeSystem host;
    TestSupport::SimulatedSataDrive sata;
    TestSupport::SimulatedNvmeController nvme;
};

// One ATA command through an ATA path on /dev/sg0.
int32_t SendIdentify(const std::string& node)
{
    CommandPath_ATA_SCSI path(node);
    uint8_t current[8] = {0, 0, 0, 0, 0, 0, 0xEC, 0};
    uint8_t extended[8] = {};
    uint8_t data[512] = {};
    return path.SendCommand(current, 8, extended, 8, CommandFlag::DataIn, data, sizeof data);
}

// NVMe Identify Controller through the controller's path.
int32_t SendNvmeIdentify(const std::string& node)
{
    CommandPath_NVME path(node);
    NvmeAdminCommand command{};
    command.opcode = 0x06;
    command.cdw10 = 1;
    uint8_t completion[16] = {};
    uint8_t data[4096] = {};
    return path.SendCommand(reinterpret_cast<uint8_t*>(&command), sizeof command, completion,
                            sizeof completion, 0, data, sizeof data);
}

}  // namespace

TEST(RefusedAccess, EachRefusalNamesItsNodeAndReason)
{
    struct Case {
        const char* what;
        std::function<void(Rig&)> refuse;
        std::function<int32_t()> send;
        int32_t status;  // what the command path answers, as without the notice
        std::string notice;
    };
    const Case cases[] = {
        {"SG node that does not open", [](Rig& t) { t.host.RefuseOpen("/dev/sg0", EACCES); },
         [] { return SendIdentify("/dev/sg0"); }, -1, Notice("/dev/sg0", "Permission denied")},
        {"SG_IO refused", [](Rig& t) {
             TestSupport::Fault fault;
             fault.ioctlErrno = EPERM;
             t.sata.AddFault(fault);
         },
         [] { return SendIdentify("/dev/sg0"); }, -1, Notice("/dev/sg0", "Operation not permitted")},
        {"NVMe node that does not open", [](Rig& t) { t.host.RefuseOpen("/dev/nvme0", EACCES); },
         [] { return SendNvmeIdentify("/dev/nvme0"); }, -1, Notice("/dev/nvme0", "Permission denied")},
        {"NVMe admin command refused", [](Rig& t) {
             TestSupport::NvmeFault fault;
             fault.ioctlErrno = EACCES;
             t.nvme.AddFault(fault);
         },
         [] { return SendNvmeIdentify("/dev/nvme0"); }, -1, Notice("/dev/nvme0", "Permission denied")},
        {"NVMe probe refused", [](Rig& t) {
             TestSupport::NvmeFault fault;
             fault.ioctlErrno = EPERM;
             t.nvme.AddFault(fault);
         },
         [] { return CommandPath_NVME("/dev/nvme0").TestDevice() ? 1 : 0; }, 0,
         Notice("/dev/nvme0", "Operation not permitted")},
        // Failures that are not about privilege say nothing.
        {"no such node", [](Rig&) {}, [] { return SendIdentify("/dev/sg7"); }, -1, ""},
        {"SG_IO input/output error", [](Rig& t) {
             TestSupport::Fault fault;
             fault.ioctlErrno = EIO;
             t.sata.AddFault(fault);
         },
         [] { return SendIdentify("/dev/sg0"); }, -1, ""},
        {"NVMe node busy", [](Rig& t) { t.host.RefuseOpen("/dev/nvme0", EBUSY); },
         [] { return SendNvmeIdentify("/dev/nvme0"); }, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        c.refuse(rig);
        ResetRefusedAccessNotice();
        ConsoleCapture errors(std::cerr);
        EXPECT_EQ(c.send(), c.status);
        EXPECT_EQ(errors.Text(), c.notice);
    }
}

TEST(RefusedAccess, SaidOncePerRun)
{
    Rig rig;
    rig.host.RefuseOpen("/dev/sg0", EACCES);
    rig.host.RefuseOpen("/dev/nvme0", EACCES);
    ResetRefusedAccessNotice();
    ConsoleCapture errors(std::cerr);
    SendIdentify("/dev/sg0");
    SendNvmeIdentify("/dev/nvme0");
    SendIdentify("/dev/sg0");
    EXPECT_EQ(errors.Text(), Notice("/dev/sg0", "Permission denied"));

    errors.Clear();
    ResetRefusedAccessNotice();
    SendNvmeIdentify("/dev/nvme0");
    EXPECT_EQ(errors.Text(), Notice("/dev/nvme0", "Permission denied"));
}

// Whole runs as a user without root: what a run prints and ends with is what it is when
// the nodes fail for any other reason; standard error adds the one notice.
TEST(RefusedAccess, ARunWithoutRootKeepsItsStatusAndSaysWhyOnce)
{
    const std::vector<std::string> nodes = {"/dev/sg0", "/dev/sg1", "/dev/nvme0", "/dev/nvme0n1"};
    const std::vector<std::vector<std::string>> runs = {
        {"-drive_list"},
        {"-drive_index", "0", "-smart"},
        {"-drive_index", "2", "-identify"},
    };
    for (const std::vector<std::string>& words : runs) {
        SCOPED_TRACE(words.back());
        FrontEndTest::RunResult busy;
        {
            FrontEndTest::ProgramHost program;
            program.commands = CommandMap();
        RegisterCommands(program.commands);
            for (const std::string& node : nodes) program.host.RefuseOpen(node, EBUSY);
            ConsoleCapture errors(std::cerr);
            busy = program.Run(words);
            EXPECT_EQ(errors.Text(), "");
        }
        FrontEndTest::ProgramHost program;
        program.commands = CommandMap();
        RegisterCommands(program.commands);
        for (const std::string& node : nodes) program.host.RefuseOpen(node, EACCES);
        for (int run = 0; run < 2; ++run) {
            ConsoleCapture errors(std::cerr);
            const FrontEndTest::RunResult refused = program.Run(words);
            EXPECT_EQ(refused.status, busy.status);
            EXPECT_EQ(refused.output, busy.output);
            const std::string said = errors.Text();
            const std::string tail = ": Permission denied. Run the program as root to reach the drives.\n";
            ASSERT_GT(said.size(), tail.size());
            EXPECT_EQ(said.substr(said.size() - tail.size()), tail);
            EXPECT_NE(std::find(nodes.begin(), nodes.end(), said.substr(0, said.size() - tail.size())),
                      nodes.end())
                << said;
        }
    }
}

// Nodes that open but ioctls that need root's capabilities: SG_IO refused with EPERM, the
// NVMe driver's EACCES.
TEST(RefusedAccess, IoctlsRefusedForWantOfCapabilities)
{
    FrontEndTest::ProgramHost program;
    program.commands = CommandMap();
    RegisterCommands(program.commands);
    for (TestSupport::ScsiGenericNode* node :
         std::initializer_list<TestSupport::ScsiGenericNode*>{&program.sata, &program.sas}) {
        TestSupport::Fault fault;
        fault.ioctlErrno = EPERM;
        fault.count = -1;
        node->AddFault(fault);
    }
    TestSupport::NvmeFault fault;
    fault.ioctlErrno = EACCES;
    fault.count = -1;
    program.nvme.AddFault(fault);
    ConsoleCapture errors(std::cerr);
    const FrontEndTest::RunResult run = program.Run({"-drive_list"});
    EXPECT_EQ(run.status, 0);
    const std::string said = errors.Text();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said == Notice("/dev/sg0", "Operation not permitted") ||
                said == Notice("/dev/sg1", "Operation not permitted") ||
                said == Notice("/dev/nvme0", "Permission denied"))
        << said;
}
