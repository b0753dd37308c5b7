// The discovery's listings against the utilities they stand in for: on a real directory
// tree with the awkward entries a /dev can hold, what we read must be what `ls` and
// `grep` print in the C locale, GNU's and (when the e2e cache holds it) busybox's.

#include "devicemanagement/NodeListing.h"

#include "common/platform/System.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace DeviceManagement {
namespace {

namespace fs = std::filesystem;

TextList OutputLines(const std::string& commandLine)
{
    std::string output;
    EXPECT_TRUE(Platform::RealSystem().RunPipeline(commandLine, output));
    TextList lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        if (end > start) lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The commands to compare with: "" for the host's own, "busybox " for busybox's applets.
std::vector<std::string> Toolsets()
{
    std::vector<std::string> toolsets{""};
    const char* cache = std::getenv("CORVANE_E2E_CACHE");
    const std::string busybox =
        std::string(cache != nullptr ? cache : "/var/cache/corvane-e2e") + "/busybox/bin/busybox";
    if (fs::exists(busybox)) toolsets.push_back(busybox + " ");
    return toolsets;
}

class ListingsLikeLs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ls -l prints the arguments' whole paths: no "sg" and digit in ours.
        for (int attempt = 0; attempt < 10 && root_.empty(); ++attempt) {
            auto directory = std::make_unique<TestSupport::TempDirectory>();
            if (directory->Made() && !std::regex_search(directory->Path(), std::regex("sg[0-9]"))) {
                root_ = directory->Path();
                fixture_ = std::move(directory);
            }
        }
        ASSERT_FALSE(root_.empty());
        dev_ = root_ + "/dev";
        sys_ = root_ + "/sys/class/scsi_generic";
        fs::create_directories(dev_);
        fs::create_directories(sys_);

        for (const char* name : {"sg0", "sg1", "sg10", "sg11", "sg2", "sg3", "sg100", "null",
                                 "nvme0", "nvme0n1", "nvme0n1p1", "nvme1", "nvme10", "nvme10n1",
                                 "nvme-fabrics", "nvram", "Nvme9", "sgA", ".sg7"})
            TestSupport::TempDirectory::Put(dev_ + "/" + name, "");
        fs::create_symlink("sg3", dev_ + "/sg_boot");         // a link named like a node
        fs::create_symlink("missing", dev_ + "/nvme5n1");     // a link to nothing
        fs::create_directories(dev_ + "/sgx");                // a directory among the nodes
        TestSupport::TempDirectory::Put(dev_ + "/sgx/sg12", "");
        TestSupport::TempDirectory::Put(dev_ + "/sgx/.sg13", "");
        fs::create_directories(dev_ + "/net");
        TestSupport::TempDirectory::Put(dev_ + "/net/tun", "");
        fs::create_directory_symlink("net", dev_ + "/netlink");  // followed without -l

        const std::string ata = "../../devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:";
        for (const char* name : {"sg0", "sg1", "sg10", "sg11", "sg2"})
            fs::create_symlink(ata + name + "/scsi_generic/" + name, sys_ + "/" + name);
        fs::create_symlink("../../devices/pci0000:00/0000:00:14.0/usb2/2-1/host6/scsi_generic/sg3",
                           sys_ + "/sg3");
        fs::create_symlink("../../devices/virtual/sg1_old", sys_ + "/sg1_old");
        TestSupport::TempDirectory::Put(sys_ + "/sg3-sg100", "");
    }

    std::unique_ptr<TestSupport::TempDirectory> fixture_;
    std::string root_, dev_, sys_;
};

TEST_F(ListingsLikeLs, NodeNamesNamespaceLinesAndUsbEntriesAreWhatTheUtilitiesPrint)
{
    TextList names;
    for (const std::string& line : ListMatchingEntries(dev_, "sg", true))
        names.splice(names.end(), ScsiGenericNamesIn(line));
    // sg100 before sg11 before sg2; the link adds its target; the directory its heading
    // (no digits) and its visible entry.
    EXPECT_EQ(names, (TextList{"sg0", "sg1", "sg10", "sg100", "sg11", "sg2", "sg3", "sg3", "sg12"}));

    for (const std::string& tools : Toolsets()) {
        SCOPED_TRACE(tools.empty() ? "host tools" : tools);
        EXPECT_EQ(names, OutputLines("LC_ALL=C " + tools + "ls -l " + dev_ + "/sg* 2>/dev/null | " +
                                     tools + "grep -E -o \"sg[[:digit:]]+\""));
        TextList lines = ListMatchingEntries(dev_, "n", false);
        // The one place the two differ: busybox leaves out a link to nothing (it follows
        // the link and complains), GNU lists it. Either way nothing can open it.
        if (!tools.empty()) lines.remove(dev_ + "/nvme5n1");
        EXPECT_EQ(lines, OutputLines("LC_ALL=C " + tools + "ls " + dev_ + "/n* 2>/dev/null"));
        for (const char* node : {"sg0", "sg1", "sg10", "sg11", "sg2", "sg3", "sg100", "sg4"}) {
            SCOPED_TRACE(node);
            TextList matching;
            for (const std::string& line : ListDirectoryLong(sys_))
                if (ContainsWholeWord(line, node)) matching.push_back(line);
            const TextList printed = OutputLines("LC_ALL=C " + tools + "ls -l " + sys_ + "/ 2>/dev/null | " +
                                                 tools + "grep -w '" + node + "'");
            ASSERT_EQ(matching.size(), printed.size());
            // Our line is the tail of ls's: the name and the link target.
            for (auto ours = matching.cbegin(), theirs = printed.cbegin(); ours != matching.cend();
                 ++ours, ++theirs) {
                EXPECT_TRUE(theirs->ends_with(" " + *ours)) << *theirs;
            }
        }
    }
}

// The pieces of a single name argument: one directory alone gets no heading; nothing at
// all when the pattern matches nothing or the directory cannot be read.
TEST_F(ListingsLikeLs, ASingleDirectoryAndAnEmptyMatchAreListedAsLsDoes)
{
    for (const std::string& tools : Toolsets()) {
        SCOPED_TRACE(tools.empty() ? "host tools" : tools);
        EXPECT_EQ(ListMatchingEntries(dev_ + "/sgx", "", false),
                  OutputLines("LC_ALL=C " + tools + "ls " + dev_ + "/sgx/* 2>/dev/null"));
        EXPECT_EQ(ListMatchingEntries(dev_, "ne", false),
                  OutputLines("LC_ALL=C " + tools + "ls " + dev_ + "/ne* 2>/dev/null"));
        EXPECT_TRUE(ListMatchingEntries(dev_, "zz", false).empty());
        EXPECT_TRUE(OutputLines("LC_ALL=C " + tools + "ls " + dev_ + "/zz* 2>/dev/null").empty());
    }
    EXPECT_TRUE(ListMatchingEntries(root_ + "/absent", "sg", true).empty());
    EXPECT_TRUE(ListDirectoryLong(root_ + "/absent").empty());
}

TEST(GrepLikeMatches, NodeNamesAndWholeWords)
{
    EXPECT_EQ(ScsiGenericNamesIn("/dev/sg_boot -> sg3"), (TextList{"sg3"}));
    EXPECT_EQ(ScsiGenericNamesIn("sgsg12 ssg4x sg"), (TextList{"sg12", "sg4"}));
    EXPECT_TRUE(ScsiGenericNamesIn("/dev/sgx:").empty());

    struct Case {
        const char* line;
        const char* word;
        bool found;
    };
    const Case cases[] = {
        {"sg1 -> ../../devices/x/scsi_generic/sg1", "sg1", true},
        {"sg10 -> ../../devices/x/scsi_generic/sg10", "sg1", false},
        {"sg1_old -> ../../devices/virtual/sg1_old", "sg1", false},
        {"sg3-sg100", "sg3", true},        // "-" ends a word
        {"sg3-sg100", "sg10", false},
        {"xsg1 sg1", "sg1", true},         // a later occurrence counts
        {"", "sg1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ContainsWholeWord(c.line, c.word), c.found) << c.line;
}

}  // namespace
}  // namespace DeviceManagement
