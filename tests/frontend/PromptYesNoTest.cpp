/*
 * Checks PromptYesNo, which prints a padded message and a question and reads one answer line from
 * the console input for each question. ScopedConsoleInput points console input at a test stream
 * for the length of a scope and then restores std::cin. Because one stream is shared across calls,
 * each question reads the next line.
 */
#include "frontend/CLIParser.h"

#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

struct AnswerCase {
    const char* title;
    std::string input;
    std::vector<bool> answers;  // one per question asked, in order
};

// Google Test prints a parameter through this function, so failure messages show the case title.
void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.title;
}

class PromptAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(PromptAnswers, ReadsOneAnswerPerLine)
{
    // The guard swaps in the case's stream and the capture keeps prompt output off the real
    // console; the loop asks exactly as many questions as the case has answers.
    const AnswerCase& c = GetParam();
    std::istringstream input(c.input);
    ScopedConsoleInput guard(input);
    TestSupport::ConsoleCapture console;
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
        EXPECT_EQ(PromptYesNo("Warning", "Proceed?"), c.answers[i]) << "question " << i;
    }
}

// An answer is yes only when the first character of its line is y or Y: a leading blank, an empty
// line or the end of input counts as no.
const AnswerCase kAnswerCases[] = {
    {"lower_y", "y\n", {true}},
    {"upper_y", "Y\n", {true}},
    {"yes", "yes\n", {true}},
    {"Yes_without_line_break", "Yes", {true}},
    {"no", "n\n", {false}},
    {"leading_blank", " y\n", {false}},
    {"empty_line", "\n", {false}},
    {"end_of_input", "", {false}},
    // Each answer is the first character of its own line, whatever followed before.
    {"yes_then_no", "yes\nn\n", {true, false}},
    {"no_then_yes", "nope, y\ny\n", {false, true}},
    {"empty_line_then_yes", "\ny\n", {false, true}},
    {"yes_then_end_of_input", "yes\n", {true, false}},
    {"three_questions", "y\n\nYES\n", {true, false, true}},
};

// Each case is named after its title.
INSTANTIATE_TEST_SUITE_P(PromptYesNo, PromptAnswers, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(PromptYesNo, PrintsMessageTableAndQuestion)
{
    std::istringstream input("n\n");
    ScopedConsoleInput guard(input);
    TestSupport::ConsoleCapture console;
    // The message and the question each carry text, so both the message rows and the question line
    // can be checked.
    EXPECT_FALSE(PromptYesNo("WARNING! You have selected to format the drive!\n"
                             "WARNING! Tool has detected a partition on the drive! ",
                             "Proceed with the <c:YELLOW>format</c>?"));
    // One row per message line, padded to 70, no frame and no indent; markup dropped.
    const std::string first = "WARNING! You have selected to format the drive!";
    const std::string second = "WARNING! Tool has detected a partition on the drive!";
    // Each message row is padded to 70 characters, and the question is followed by " (Y|N): " with
    // no line break.
    EXPECT_EQ(console.Text(), first + std::string(70 - first.size(), ' ') + "\n" + second +
                                  std::string(70 - second.size(), ' ') + "\n" +
                                  "Proceed with the format? (Y|N): ");
}

TEST(PromptYesNo, LongMessageWrapsAtSeventy)
{
    // The input has no final line break and is still read as yes.
    std::istringstream input("y");
    ScopedConsoleInput guard(input);
    TestSupport::ConsoleCapture console;
    // 59 + 1 + 10 characters fill the first line exactly; "c" goes to the next.
    const std::string a(59, 'a');
    const std::string b(10, 'b');
    EXPECT_TRUE(PromptYesNo(a + " " + b + " c", "Go?"));
    EXPECT_EQ(console.Text(),
              a + " " + b + "\n" + "c" + std::string(69, ' ') + "\n" + "Go? (Y|N): ");
}

TEST(PromptYesNo, GuardRestoresStandardInput)
{
    std::istream* before = &ConsoleInput();
    // Without a guard, console input is std::cin.
    EXPECT_EQ(before, &std::cin);
    {
        std::istringstream input("y");
        ScopedConsoleInput guard(input);
        EXPECT_EQ(&ConsoleInput(), &input);
    }
    // Leaving the guard's scope restores std::cin.
    EXPECT_EQ(&ConsoleInput(), &std::cin);
}

}  // namespace
