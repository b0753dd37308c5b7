#include "common/platform/System.h"
#include "support/FakeSystem.h"
#include "support/TempDirectory.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

TEST(SystemSeam, OverrideIsActiveForItsLifetimeOnly)
{
    Platform::SystemInterface* before = &Platform::System();
    {
        TestSupport::FakeSystem host;
        host.SetPipelineOutput("ls /dev", "sg0\n");
        std::string output;
        EXPECT_TRUE(Platform::System().RunPipeline("ls /dev", output));
        EXPECT_EQ(output, "sg0\n");
        EXPECT_EQ(host.commandLines.size(), 1u);
    }
    EXPECT_EQ(&Platform::System(), before);
}

TEST(SystemSeam, RealPipelineReturnsTheWholeOutput)
{
    std::string output;
    ASSERT_TRUE(Platform::RealSystem().RunPipeline("printf 'a\\n\\nb'", output));
    EXPECT_EQ(output, "a\n\nb");
}

// A table read only in part would read as one that lists less (no swap, nothing
// mounted): a read that fails after a good open is a failure, not a short file.
TEST(SystemSeam, ReadTextFileFailsWhenAReadFails)
{
    TestSupport::TempDirectory directory;
    ASSERT_TRUE(directory.Made());
    const std::string whole(10000, 'x');
    TestSupport::TempDirectory::Put(directory / "table", whole + "\nlast line\n");

    std::string contents = "before";
    ASSERT_TRUE(Platform::RealSystem().ReadTextFile(directory / "table", contents));
    EXPECT_EQ(contents, whole + "\nlast line\n") << "read whole, past one read's worth";

    const struct {
        const char* what;
        std::string path;
    } failing[] = {
        {"missing", directory / "missing"},
        {"opens, then read() fails with EISDIR", directory.Path()},
        {"opens, then read() fails with EIO", "/proc/self/mem"},
    };
    for (const auto& c : failing) {
        contents = "before";
        EXPECT_FALSE(Platform::RealSystem().ReadTextFile(c.path, contents)) << c.what;
        EXPECT_EQ(contents, "before") << c.what;
    }
}

// Started with a standard descriptor closed, the program fills it before opening anything,
// so no drive node can take its number. Each row runs in a child process of its own.
TEST(SystemSeam, ClosedStandardDescriptorsAreFilledBeforeAnythingIsOpened)
{
    const struct {
        const char* what;
        std::vector<int> closed;
    } cases[] = {
        {"standard input", {0}},
        {"standard output", {1}},
        {"standard error", {2}},
        {"output and error", {1, 2}},
        {"all three", {0, 1, 2}},
    };
    for (const auto& c : cases) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int fd : c.closed) ::close(fd);
            // Exit codes: 0 right; 1 not filled; 2 a descriptor of the wrong kind or
            // direction; 3 the next open still lands below 3.
            if (!Platform::OpenStandardDescriptors()) ::_exit(1);
            for (int fd = 0; fd <= 2; ++fd) {
                const int flags = ::fcntl(fd, F_GETFL);
                if (flags < 0) ::_exit(1);
                const bool closedHere =
                    std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end();
                struct stat status {};
                if (closedHere &&
                    (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) ||
                     status.st_rdev != makedev(1, 3) ||
                     (flags & O_ACCMODE) != (fd == 0 ? O_RDONLY : O_WRONLY))) {
                    ::_exit(2);
                }
            }
            const int next = ::open("/dev/null", O_RDONLY);
            ::_exit(next >= 3 ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
    }
}

// Open descriptors are left as they are.
TEST(SystemSeam, OpenStandardDescriptorsLeavesOpenOnesAlone)
{
    struct stat before[3] {};
    for (int fd = 0; fd <= 2; ++fd) ASSERT_EQ(::fstat(fd, &before[fd]), 0);
    ASSERT_TRUE(Platform::OpenStandardDescriptors());
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat after {};
        ASSERT_EQ(::fstat(fd, &after), 0);
        EXPECT_EQ(after.st_dev, before[fd].st_dev);
        EXPECT_EQ(after.st_ino, before[fd].st_ino);
    }
}
