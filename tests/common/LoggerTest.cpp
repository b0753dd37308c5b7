/*
 * Tests for Logger, which appends one line per message to a file and is reached mostly through the
 * static Log, which forwards to whichever logger SetCurrent last installed. The fixture pins the
 * time zone to UTC and sets a fake clock, so each line's stamp can be predicted. Log does nothing
 * while no logger is installed. SetCurrent takes ownership and destroys the logger it replaces, so
 * TearDown clears it to keep the shared logger out of the next test.
 */
#include "common/Logger.h"

#include "support/FakeSystem.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using TestSupport::TempDirectory;

namespace {

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT in SetUp stops the test before any file is written if the temporary directory
        // could not be created.
        ASSERT_TRUE(dir_.Made());
        // Every expected line shows this instant, 01/05/2015 07:08:09, unless a test moves the
        // clock.
        host_.SetNow(TestSupport::UtcTime(2015, 1, 5, 7, 8, 9));
    }
    // The current logger is shared by every test, so it is destroyed here rather than left for the
    // next test.
    void TearDown() override { Logger::SetCurrent(nullptr); }

    // Members are built in declaration order, so UTC is in force before the clock and directory
    // exist and stays until after they are destroyed.
    TestSupport::ScopedTimeZone utc_{"UTC"};
    TestSupport::FakeSystem host_;
    TempDirectory dir_;
};

TEST_F(LoggerTest, LinesAreAppendedInCallOrderWithTheirOwnTimeStamps)
{
    const std::string log = dir_ / "run.txt";
    // With false, an existing file is appended to, as the next test shows.
    Logger::SetCurrent(std::make_unique<Logger>(log, false));

    Logger::Log("Drive Scanning", "Start");
    // Only lines logged after this carry 07:08:10; the first line keeps its own stamp.
    host_.SetNow(TestSupport::UtcTime(2015, 1, 5, 7, 8, 10));
    // The colour tags are dropped in the file, leaving "Status: failed".
    Logger::Log("Drive Self Test - Run CLI", "Status: <c:LIGHTRED>failed</c>");
    // An embedded line break is written as is, with no stamp for the second line.
    Logger::Log("Drive", "two\nlines");

    EXPECT_EQ(TempDirectory::Contents(log),
              "[01/05/2015 07:08:09:00] Drive Scanning - Start\n"
              "[01/05/2015 07:08:10:00] Drive Self Test - Run CLI - Status: failed\n"
              "[01/05/2015 07:08:10:00] Drive - two\nlines\n");
}

TEST_F(LoggerTest, OpeningWithoutTruncateKeepsAnEarlierLog)
{
    const std::string log = dir_ / "run.txt";
    TempDirectory::Put(log, "earlier run\n");
    Logger::SetCurrent(std::make_unique<Logger>(log, false));
    Logger::Log("GENERIC", "Start");
    EXPECT_EQ(TempDirectory::Contents(log),
              "earlier run\n[01/05/2015 07:08:09:00] GENERIC - Start\n");
}

TEST_F(LoggerTest, TruncateEmptiesTheFileAtOnce)
{
    const std::string log = dir_ / "run.txt";
    TempDirectory::Put(log, "earlier run\n");
    Logger logger(log, true);
    // Truncating leaves a single line break at once, before anything is written.
    EXPECT_EQ(TempDirectory::Contents(log), "\n");
    // Write on the instance works even though it was never made current.
    logger.Write("Drive", "Sent:");
    EXPECT_EQ(TempDirectory::Contents(log), "\n[01/05/2015 07:08:09:00] Drive - Sent:\n");
}

TEST_F(LoggerTest, NothingIsWrittenWithoutACurrentLogger)
{
    Logger::Log("Drive Scanning", "Start");
    EXPECT_TRUE(dir_.IsEmpty());

    const std::string log = dir_ / "run.txt";
    Logger::SetCurrent(std::make_unique<Logger>(log, false));
    Logger::Log("Drive Scanning", "first");
    Logger::SetCurrent(nullptr);
    Logger::Log("Drive Scanning", "second");
    EXPECT_EQ(TempDirectory::Contents(log), "[01/05/2015 07:08:09:00] Drive Scanning - first\n");
}

TEST_F(LoggerTest, ALineThatCannotBeWrittenIsDroppedAndLoggingGoesOn)
{
    // The parent directory does not exist, so the file cannot be opened.
    const std::string unwritable = dir_ / "missing/run.txt";
    Logger::SetCurrent(std::make_unique<Logger>(unwritable, false));
    // The line is dropped without an exception, and no file appears.
    Logger::Log("Drive", "lost");
    EXPECT_TRUE(dir_.IsEmpty());

    const std::string log = dir_ / "run.txt";
    Logger::SetCurrent(std::make_unique<Logger>(log, false));
    Logger::Log("Drive", "kept");
    EXPECT_EQ(TempDirectory::Contents(log), "[01/05/2015 07:08:09:00] Drive - kept\n");
}

// Records what reaches it and when it is destroyed.
class RecordingLogger : public Logger {
public:
    RecordingLogger(std::vector<std::string>& events, std::string name)
        : events_(events), name_(std::move(name))
    {
    }
    ~RecordingLogger() override { events_.push_back(name_ + " destroyed"); }
    // Log reaches this override, which records the line without writing any file.
    void Write(const std::string& tag, const std::string& text) override
    {
        events_.push_back(name_ + ": " + tag + " - " + text);
    }

private:
    std::vector<std::string>& events_;
    std::string name_;
};

TEST_F(LoggerTest, SetCurrentOwnsTheLoggerAndReplacesThePreviousOne)
{
    std::vector<std::string> events;
    Logger::SetCurrent(std::make_unique<RecordingLogger>(events, "a"));
    Logger::Log("Drive", "one");
    // Replacing the logger destroys "a" at once, before "b" receives anything.
    Logger::SetCurrent(std::make_unique<RecordingLogger>(events, "b"));
    Logger::Log("Drive", "two");
    Logger::SetCurrent(nullptr);
    // With no logger installed, "three" is recorded nowhere.
    Logger::Log("Drive", "three");

    const std::vector<std::string> expected = {"a: Drive - one", "a destroyed", "b: Drive - two",
                                               "b destroyed"};
    EXPECT_EQ(events, expected);
}

}  // namespace
