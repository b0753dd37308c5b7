// The drive scanner on a simulated host: adapters, order, numbering, identification,
// publication, rescans and the scanner's own lookups and forms.

#include "devicemanagement/DriveScanner.h"

#include "common/Strings.h"
#include "common/TextTable.h"
#include "devicemanagement/Adapter_LSI.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"

#include "devicemanagement/DiscoveryHost.h"
#include "devicemanagement/LogRecorder.h"
#include "support/SimulatedSataDrive.h"
#include "support/StorelibStandin.h"
#include "support/TempDirectory.h"

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace DeviceManagement {
namespace {

namespace P = Properties;
using DiscoveryTest::DiscoveryHost;
using DiscoveryTest::LogRecorder;
using DiscoveryTest::NvmeControllerNode;
using DiscoveryTest::NvmeNamespaceNode;
using TestSupport::SimulatedSataDrive;

// One published drive reduced to its scan number and device path, so a whole list can be checked
// with one EXPECT_EQ; the defaulted == compares both fields.
struct Listed {
    int32_t index;
    std::string path;
    bool operator==(const Listed&) const = default;
};

// Lets gtest print a Listed as "index path" when a list comparison fails.
std::ostream& operator<<(std::ostream& out, const Listed& listed)
{
    return out << listed.index << " " << listed.path;
}

// Reads the scanner's published list in list order, which is the order the tests assert; with
// nothing published the result is empty.
std::vector<Listed> ListOf(const DriveScanner& scanner)
{
    std::vector<Listed> listed;
    for (Device* device : scanner.GetDeviceList()->GetDevices())
        listed.push_back({device->GetIntProperty(P::Index), device->GetStringProperty(P::DevicePath)});
    return listed;
}

// Each test lays out the simulated host through host, then builds its own DriveScanner and scans
// with options.
class Scanner : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test relies on the simulated host being in place, so a failed setup stops the test
        // before any scan.
        ASSERT_TRUE(host.Ready());
        // Identification is on by default, so drives carry what the simulated devices answer
        // rather than the sysfs texts; single tests switch it off.
        options.identify = true;
    }

    // Registers a SATA drive behind /dev/<name>; the sysfs model "SYSFS MODEL" differs from the
    // given model, so a test can tell which of the two a drive ended with.
    SimulatedSataDrive& AddSata(const std::string& name, const std::string& model,
                                const std::string& serial)
    {
        sata.push_back(std::make_unique<SimulatedSataDrive>());
        sata.back()->SetModel(model);
        sata.back()->SetSerial(serial);
        sata.back()->SetFirmware("SF01");
        // The host keeps only the raw pointer; the unique_ptr in sata owns the drive and keeps its
        // address stable when the vector grows.
        host.AddScsiGeneric(name, "0\n", "SYSFS MODEL\n", "SYS\n", sata.back().get());
        return *sata.back();
    }

    // Adds a controller whose namespace has the given id and size 1000, and its namespace node
    // named controller + "n" + nsid, e.g. "nvme0" and 1 give "nvme0n1".
    NvmeControllerNode& AddNvme(const std::string& controller, uint32_t nsid, const std::string& serial)
    {
        nvme.push_back(std::make_unique<NvmeControllerNode>());
        nvme.back()->serial = serial;
        nvme.back()->namespaceSizes = {{nsid, 1000}};
        namespaces.push_back(std::make_unique<NvmeNamespaceNode>(nsid));
        host.AddNvmeController(controller, nvme.back().get());
        host.AddNvmeNamespace(controller, controller + "n" + std::to_string(nsid), nsid,
                              namespaces.back().get());
        return *nvme.back();
    }

    DiscoveryHost host;
    // Owners of the simulated devices; the host is given only raw pointers to them, so these must
    // live as long as the test.
    std::vector<std::unique_ptr<SimulatedSataDrive>> sata;
    std::vector<std::unique_ptr<NvmeControllerNode>> nvme;
    std::vector<std::unique_ptr<NvmeNamespaceNode>> namespaces;
    // Shared by all scans of a test; tests flip single switches and scan again.
    ScanOptions options;
};

// SATA drives first, in the text order of their paths, then each NVMe adapter's drives;
// numbered in that order and identified on the way.
TEST_F(Scanner, NumbersSataDrivesBeforeNvmeDrivesInPathTextOrder)
{
    // Added out of order: sorted as text, sg10 lands between sg0 and sg2 rather than after sg2.
    AddSata("sg2", "QUORV TWO", "S2");
    AddSata("sg10", "QUORV TEN", "S10");
    AddSata("sg0", "QUORV ZERO", "S0");
    AddNvme("nvme0", 1, "N0");
    // The recorder makes its logger current on construction, so it has to exist before the scan to
    // catch the scan's lines.
    LogRecorder log;
    DriveScanner scanner;
    scanner.Scan(options);

    // Numbers follow list order: the three SATA drives take 0 to 2, the NVMe drive 3.
    EXPECT_EQ(ListOf(scanner), (std::vector<Listed>{{0, "/dev/sg0"}, {1, "/dev/sg10"}, {2, "/dev/sg2"},
                                                    {3, "/dev/nvme0"}}));
    const DeviceList& list = *scanner.GetDeviceList();
    EXPECT_EQ(list.FindByIndex(1)->GetStringProperty(P::ModelNumber), "QUORV TEN");
    EXPECT_EQ(list.FindByIndex(1)->GetStringProperty(P::SerialNumber), "S10");
    EXPECT_EQ(list.FindByIndex(3)->GetStringProperty(P::SerialNumber), "N0");
    // The list's serial lookup finds "N0" from "n0", so it ignores case, unlike the scanner's
    // FindDevice further down.
    EXPECT_EQ(list.FindBySerial("n0"), list.FindByIndex(3));

    // Each drive's block in the log opens with a "Device N" line, and the identified fields follow
    // as "Name = value" lines.
    const auto texts = log.TextsOf("Drive Scanning");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Device 0");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Device 3"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Serial Number = S10"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Index = 2"), texts.end());

    TestSupport::TempDirectory directory;
    const std::string csv = directory / "list.csv";
    // AddNvme sets only the serial, so the last row's model and firmware are whatever
    // NvmeControllerNode reports by itself.
    ASSERT_TRUE(SaveDeviceListTableCsv(list, csv));
    EXPECT_EQ(TestSupport::TempDirectory::Contents(csv),
              "'Index','Model','Serial','Firmware','Device Path'\n"
              "0,QUORV ZERO,S0,SF01,/dev/sg0\n"
              "1,QUORV TEN,S10,SF01,/dev/sg10\n"
              "2,QUORV TWO,S2,SF01,/dev/sg2\n"
              "3,QUORV NVME TEST,N0,NF01,/dev/nvme0\n");
}

TEST_F(Scanner, WithoutIdentificationDrivesKeepWhatDiscoveryFound)
{
    AddSata("sg0", "QUORV ZERO", "S0");
    // Without identification only discovery's data stays: the sysfs model text, and no serial
    // property at all (Find gives null, not an empty string).
    options.identify = false;
    DriveScanner scanner;
    scanner.Scan(options);
    ASSERT_EQ(ListOf(scanner), (std::vector<Listed>{{0, "/dev/sg0"}}));
    const Device& drive = *scanner.GetDeviceList()->GetDevices()[0];
    EXPECT_EQ(drive.GetStringProperty(P::ModelNumber), "SYSFS MODEL");
    EXPECT_EQ(drive.GetProperties().Find(P::SerialNumber), nullptr);
}

TEST_F(Scanner, WithoutGenericDrivesOnlyTheOtherAdaptersDrivesAreListed)
{
    AddSata("sg0", "QUORV ZERO", "S0");
    // With generic drives off, the SATA drive on sg0 is neither listed nor logged.
    options.genericDrives = false;
    {
        LogRecorder log;
        DriveScanner scanner;
        scanner.Scan(options);
        EXPECT_TRUE(ListOf(scanner).empty());
        // rfind(prefix, 0) returns 0 only when the text starts with the prefix, so this checks
        // that no line begins with "Device ".
        for (const std::string& text : log.TextsOf("Drive Scanning")) EXPECT_NE(text.rfind("Device ", 0), 0u);
    }
    // A fresh scanner after adding a controller shows the switch drops only the generic adapter's
    // drives; the NVMe drive then takes index 0.
    AddNvme("nvme0", 1, "N0");
    DriveScanner scanner;
    scanner.Scan(options);
    EXPECT_EQ(ListOf(scanner), (std::vector<Listed>{{0, "/dev/nvme0"}}));
}

// Drives are numbered before the filter, so the list can start at any number.
TEST_F(Scanner, TheProductFilterPublishesMatchingDrivesWithTheirScanNumbers)
{
    AddSata("sg0", "PLAIN DISK A", "S0");
    AddSata("sg1", "QUORV BW01A1920N", "S1");
    AddSata("sg2", "PLAIN DISK B", "S2");
    DriveScanner scanner;
    scanner.Scan(options);
    const DeviceList& list = *scanner.GetDeviceList();
    // The product is taken from what identification derived, and the two plain drives must not
    // contain it, or the filter below could not tell them apart.
    const std::string product = list.FindByIndex(1)->GetStringProperty(P::Product);
    ASSERT_FALSE(product.empty());
    ASSERT_FALSE(ContainsNoCase(list.FindByIndex(0)->GetStringProperty(P::Product), product));
    ASSERT_FALSE(ContainsNoCase(list.FindByIndex(2)->GetStringProperty(P::Product), product));

    // The filter is given in lower case, so matching ignores case; sg1 keeps index 1 after the
    // rescan because numbering comes before filtering.
    options.productFilter = {ToLower(product)};
    scanner.Scan(options);
    EXPECT_EQ(ListOf(scanner), (std::vector<Listed>{{1, "/dev/sg1"}}));
}

// A rescan keeps the adapters whose identifiers reappear (the same objects) and deletes
// the adapter of a controller that is gone, with its drives.
TEST_F(Scanner, ARescanKeepsKnownAdaptersAndDropsVanishedOnes)
{
    AddNvme("nvme0", 1, "N0");
    AddNvme("nvme1", 1, "N1");
    DriveScanner scanner;
    scanner.Scan(options);
    ASSERT_EQ(scanner.GetAdapters().size(), 2u);
    // The adapter's address is kept to show that the rescan reuses the same object rather than
    // building an equal one.
    const Adapter* kept = scanner.GetAdapters()[0].get();

    // Without its node, controller nvme1 is no longer discovered.
    host.Remove("/dev/nvme1");
    scanner.Scan(options);
    ASSERT_EQ(scanner.GetAdapters().size(), 1u);
    EXPECT_EQ(scanner.GetAdapters()[0].get(), kept);
    EXPECT_EQ(ListOf(scanner), (std::vector<Listed>{{0, "/dev/nvme0"}}));
}

// The drives of a controller that vanished come back as gone devices; their snapshot must
// not lean on the adapter (and its controller path) that the scan deleted.
TEST_F(Scanner, AChangeScanReportsTheDrivesOfAVanishedControllerAsGone)
{
    AddNvme("nvme0", 1, "N0");
    AddNvme("nvme1", 1, "N1");
    DriveScanner scanner;
    scanner.Scan(options);
    ASSERT_EQ(scanner.GetDeviceList()->GetDevices().size(), 2u);

    host.Remove("/dev/nvme1");
    // ScanForChanges moves the devices that appeared and those that went away since the last scan
    // into these vectors, which then own them.
    std::vector<std::unique_ptr<Device>> added;
    std::vector<std::unique_ptr<Device>> removed;
    scanner.ScanForChanges(options, added, removed);
    EXPECT_TRUE(added.empty());
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0]->GetStringProperty(P::SerialNumber), "N1");
    EXPECT_EQ(removed[0]->GetStringProperty(P::DevicePath), "/dev/nvme1");
    // What a gone drive still holds is its own: no adapter link, no set on a deleted path.
    EXPECT_EQ(removed[0]->GetAdapter(), nullptr);
    // Each remaining set is compared by address with the drive's own command path; kind names the
    // failing set in the message.
    for (const auto& [kind, set] : removed[0]->GetCommandSets())
        EXPECT_EQ(&set->GetCommandPath(), removed[0]->GetCommandPath()) << kind;
}

TEST_F(Scanner, FindsAdaptersByIdentifierAndDevicesBySerial)
{
    AddSata("sg0", "QUORV ZERO", "S0");
    AddNvme("nvme0", 1, "N0");
    DriveScanner scanner;
    scanner.Scan(options);

    boost::property_tree::ptree request;
    // FindDevice takes the key at the top level or under "adapter." or "drive."; "GENERIC" names
    // the generic adapter.
    request.put("identifier", "GENERIC");
    EXPECT_EQ(scanner.FindDevice(request), scanner.GetGenericAdapter());
    request.clear();
    // The NVMe adapter is found by the identifier it builds for the controller on /dev/nvme0.
    request.put("adapter.identifier", "/dev/nvme00");
    EXPECT_EQ(scanner.FindDevice(request), scanner.GetAdapters()[0].get());
    request.clear();
    request.put("drive.serial", "N0");
    // Index 1 is the NVMe drive, since the SATA drive on sg0 takes 0.
    EXPECT_EQ(scanner.FindDevice(request), scanner.GetDeviceList()->FindByIndex(1));
    request.clear();
    request.put("serial", "n0");  // exact, case included
    EXPECT_EQ(scanner.FindDevice(request), nullptr);
    // An empty request matches nothing.
    EXPECT_EQ(scanner.FindDevice(boost::property_tree::ptree()), nullptr);
}

TEST_F(Scanner, TheTableHasOneBlockPerAdapterGenericFirst)
{
    AddSata("sg0", "QUORV ZERO", "S0");
    AddSata("sg1", "QUORV ONE", "S1");
    AddNvme("nvme0", 1, "N0");
    DriveScanner scanner;
    scanner.Scan(options);
    // One block per adapter: the adapter's name shows only on its first row, a row of empty cells
    // separates blocks, and the text has no final newline.
    EXPECT_EQ(PrintScannerTable(scanner),
              "'Adapter','Model','Serial','Firmware'\n"
              "generic,QUORV ZERO,S0,SF01\n"
              ",QUORV ONE,S1,SF01\n"
              ",,,\n"
              "nvme,QUORV NVME TEST,N0,NF01");

    boost::property_tree::ptree tree;
    // The tree lists the adapters in the same order, the generic adapter first.
    scanner.ToPtree(tree);
    const auto& adapters = tree.get_child("adapters");
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters.front().second.get<std::string>("identifier"), "GENERIC");
}

// Redirects a file descriptor of the process into a file for the guard's lifetime, so
// that what child processes (the pipelines) write there is seen too.
class DescriptorCapture {
public:
    // Flushing first keeps text buffered before the redirection out of the file; the duplicate
    // saved here is what Restore puts back.
    DescriptorCapture(int fd, const std::string& path) : fd_(fd), path_(path)
    {
        std::fflush(nullptr);
        saved_ = ::dup(fd);
        // O_TRUNC with mode 0600 gives an empty file for each capture.
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, fd);
        ::close(file);
    }
    ~DescriptorCapture() { Restore(); }
    // Can run more than once: saved_ is -1 after the first call, so the destructor after Text()
    // does nothing.
    void Restore()
    {
        if (saved_ < 0) return;
        // Flushes again so buffered output reaches the file before the descriptor points back.
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
    }
    std::string Text()
    {
        // Restoring first flushes and closes the redirection, so the file holds everything before
        // it is read.
        Restore();
        return TestSupport::TempDirectory::Contents(path_);
    }

private:
    int fd_;
    std::string path_;
    // -1 while nothing is left to restore.
    int saved_ = -1;
};

// A host without drives: the scan writes nothing to either stream about the missing
// /dev/sg* and /dev/n* nodes, and starts no child process to find that out.
TEST_F(Scanner, AHostWithoutDrivesScansSilently)
{
    // Without these two nodes nothing under /dev matches /dev/sg* or /dev/n*, so the scan has no
    // candidate at all.
    host.Remove("/dev/null");
    host.Remove("/dev/net");
    TestSupport::TempDirectory directory;
    ASSERT_TRUE(directory.Made());
    // Both standard streams go to files, so output from the scanner and from any child process is
    // caught.
    DescriptorCapture out(1, directory / "out");
    DescriptorCapture err(2, directory / "err");
    {
        DriveScanner scanner;
        scanner.Scan(options);
        EXPECT_TRUE(ListOf(scanner).empty());
    }
    EXPECT_EQ(out.Text(), "");
    EXPECT_EQ(err.Text(), "");
    // commandLines records each pipeline the host was asked to run; none is expected.
    EXPECT_TRUE(host.commandLines.empty());
}

// The RAID library is loaded only with its switch on; its drives come after the other
// adapters' drives, and a rescan keeps the known adapter on the library already in use
// instead of starting (and, with the duplicate, stopping) the library again.
TEST(ScannerWithRaidLibrary, RaidAdaptersAreMadeOnlyWhenSwitchedOnAndKeptAcrossScans)
{
    TestSupport::StorelibStandin standin;
    ASSERT_TRUE(standin.Loaded());
    TestSupport::RaidHost host;
    standin.addController(1);
    // The drive at position 4 on controller 1 is listed with device path "LSI4".
    standin.addDrive(1, 4, 0, StandinSata, "QUORV RAID SSD", "R4", "RF01");
    ScanOptions options;
    options.identify = true;

    DriveScanner scanner;
    scanner.Scan(options);
    // With the switch off the library is never loaded: no adapter, and no load recorded by the
    // host.
    EXPECT_TRUE(scanner.GetAdapters().empty());
    EXPECT_TRUE(host.loads.empty());

    // Switched on, the same scanner now makes one adapter named after the library, and its drive
    // takes index 0.
    options.raidLibraryAdapters = true;
    scanner.Scan(options);
    ASSERT_EQ(scanner.GetAdapters().size(), 1u);
    const Adapter* adapter = scanner.GetAdapters()[0].get();
    EXPECT_EQ(adapter->BuildIdentifier(), "libstorelib.so1");
    EXPECT_EQ(ListOf(scanner), (std::vector<Listed>{{0, "LSI4"}}));
    EXPECT_EQ(scanner.GetDeviceList()->FindByIndex(0)->GetStringProperty(P::SerialNumber), "R4");

    scanner.Scan(options);
    ASSERT_EQ(scanner.GetAdapters().size(), 1u);
    EXPECT_EQ(scanner.GetAdapters()[0].get(), adapter);
    EXPECT_EQ(standin.requestCount(0, 0), 1);
    EXPECT_EQ(standin.requestCount(0, 9), 0);
    EXPECT_EQ(standin.isInitialised(), 1);
    EXPECT_EQ(ListOf(scanner), (std::vector<Listed>{{0, "LSI4"}}));
    EXPECT_EQ(RescanSystemDevices(), 0);
}

}  // namespace
}  // namespace DeviceManagement
