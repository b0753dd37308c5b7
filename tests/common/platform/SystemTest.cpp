#include "common/platform/System.h"
#include "support/FakeSystem.h"

#include <gtest/gtest.h>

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
