#include "common/StatusCodes.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct StatusCase {
    int32_t code;
    const char* text;
};

TEST(MessageForStatus, TextsAreWordForWord)
{
    const StatusCase cases[] = {
        {0, "Completed successfully."},
        {1, "Ready to run."},
        {2, "Canceled."},
        {81, "Canceled."},
        {4, "Error: Could not communicate with drive."},
        {12, "Error: The selected Quorv SSD is in the Security Frozen state. Secure Erase cannot "
             "run until the Security Freeze Lock is cleared.  To remove the lock, power-cycle the "
             "SSD while the operating system is running.  This can be done by unplugging and "
             "plugging in the SSD."},
        {13, "Selected Drive contains a partition"},
        {16, "Error:  Secure Erase Prepare command failed. Reboot your system and try again. If "
             "error persists, consider using a DOS-based tool for Secure Erase."},
        {45, "Error: Drive is not an Quorv SSD."},
        {73, "Error: Invalid arguments provided."},
        {87, "Error: Given drive index is invalid. Drive could not be found."},
        {141, "Error: The supplied buffer is not large enough for this command."},
        {160, "Error: Invalid thermal throttle options give. Valid options are: 'enable' and "
              "'disable'."},
        {161, "Error: Invalid SCT feature control options given. see -help for proper usage."},
        {162, "Error: Invalid time given for termperature logging interval. Value must be "
              "between 1 and 65535 (inclusive)."},
        {203, "Error: Given drive path is invalid. Drive could not be found."},
        {252, "Error: Selected drive is in a disable logical state."},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(MessageForStatus(c.code), c.text);
    }
}

TEST(MessageForStatus, CodesWithoutATextGiveTheNumberInSignedDecimal)
{
    const StatusCase cases[] = {
        {5, "Unknown error: 5"},      {21, "Unknown error: 21"},
        {130, "Unknown error: 130"},  {131, "Unknown error: 131"},
        {135, "Unknown error: 135"},  {251, "Unknown error: 251"},
        {253, "Unknown error: 253"},  {254, "Unknown error: 254"},
        {255, "Unknown error: 255"},  {0x4002, "Unknown error: 16386"},
        {-1, "Unknown error: -1"},    {-22, "Unknown error: -22"},
        {INT32_MIN, "Unknown error: -2147483648"},
        {INT32_MAX, "Unknown error: 2147483647"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(MessageForStatus(c.code), c.text);
    }
}

TEST(MessageForStatus, SupportRequestStandsAloneOrClosesTheFirmwareWarnings)
{
    const std::string request = MessageForStatus(68);
    const std::string lead =
        "Please contact Quorv Customer Support for further assistance at the following website: ";
    ASSERT_EQ(request.substr(0, lead.size()), lead);
    // The site's address follows, and a full stop ends the text.
    EXPECT_GT(request.size(), lead.size() + 1);
    EXPECT_EQ(request.back(), '.');
    EXPECT_EQ(request.find(' ', lead.size()), std::string::npos);
    const std::string preProduction = "Your Quorv SSD has pre-production firmware. ";
    const std::string unsupported = "Your Quorv SSD has unsupported firmware. ";
    EXPECT_EQ(MessageForStatus(66), preProduction + request);
    EXPECT_EQ(MessageForStatus(67), unsupported + request);
}

TEST(MessageForStatus, OnlyTheCodesOfTheTableHaveATextAndAllLieBelow253)
{
    int withText = 0;
    for (int32_t code = -300; code <= 1000; ++code) {
        const bool unknown = MessageForStatus(code).rfind("Unknown error: ", 0) == 0;
        if (!unknown) {
            ++withText;
            EXPECT_GE(code, 0);
            EXPECT_LE(code, 252);
        }
    }
    EXPECT_EQ(withText, 92);
}

}  // namespace
