#include "frontend/CLIParser.h"

#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The options of a typical run: global options, selectors, a modifier and commands
// of every value type.
class ParserFixture {
public:
    ParserFixture()
    {
        Add("-help", ValueType::Optional, ParameterCategory::Global);
        Add("-log", ValueType::Optional, ParameterCategory::Global);
        Add("-drive_index", ValueType::Numeric, ParameterCategory::DriveSelector);
        Add("-drive_serial", ValueType::Single, ParameterCategory::DriveSelector);
        Add("-force", ValueType::Flag, ParameterCategory::Modifier);
        Add("-smart", ValueType::Optional, ParameterCategory::Command);
        Add("-set_temp_threshold", ValueType::Numeric, ParameterCategory::Command);
        Add("-get_feature", ValueType::Single, ParameterCategory::Command);
        Add("-<c:LIGHTRED>marked</c>", ValueType::Single, ParameterCategory::Command);
    }

    // Parses "corvane" followed by the words and returns what was printed.
    std::string Parse(const std::vector<std::string>& words)
    {
        std::vector<const char*> argv{"corvane"};
        for (const std::string& word : words) {
            argv.push_back(word.c_str());
        }
        TestSupport::ConsoleCapture console;
        parser.Parse(static_cast<int>(argv.size()), argv.data());
        return console.Text();
    }

    // Given options and their values.
    std::map<std::string, TextList> GivenState() const
    {
        std::map<std::string, TextList> state;
        for (const Parameter* parameter : parser.GetParameters()) {
            if (parameter->IsGiven()) {
                state[parameter->GetName()] = parameter->GetValues();
            }
        }
        return state;
    }

    bool AnyValueLeft() const
    {
        for (const Parameter* parameter : parser.GetParameters()) {
            if (!parameter->GetValues().empty()) {
                return true;
            }
        }
        return false;
    }

    CLIParser parser;

private:
    void Add(const std::string& name, int32_t type, int32_t category)
    {
        owned_.push_back(std::make_unique<Parameter>(name, type, category, "", ""));
        parser.AddParameter(owned_.back().get());
    }

    std::vector<std::unique_ptr<Parameter>> owned_;
};

struct ParseCase {
    const char* title;
    std::vector<std::string> words;
    std::string printed;
    std::map<std::string, TextList> given;
};

void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.title;
}

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, PrintsErrorsAndLeavesState)
{
    const ParseCase& c = GetParam();
    ParserFixture fixture;
    EXPECT_EQ(fixture.Parse(c.words), c.printed);
    EXPECT_EQ(fixture.GivenState(), c.given);
    if (c.given.empty()) {
        // A failed parse leaves nothing to act on: no flag and no value survive.
        EXPECT_FALSE(fixture.AnyValueLeft());
    }
}

const ParseCase kParseCases[] = {
    {"selector_and_command", {"-drive_index", "1", "-smart"}, "",
     {{"-drive_index", {"1"}}, {"-smart", {}}}},
    {"log_as_last_word", {"-log"}, "", {{"-log", {}}}},
    {"log_with_file", {"-log", "myLog.txt"}, "", {{"-log", {"myLog.txt"}}}},
    {"optional_takes_several", {"-smart", "a", "b", "-force"}, "",
     {{"-smart", {"a", "b"}}, {"-force", {}}}},
    {"point_number_is_numeric", {"-drive_index", "1.5"}, "", {{"-drive_index", {"1.5"}}}},
    {"empty_word_is_a_numeric_value", {"-drive_index", ""}, "", {{"-drive_index", {""}}}},
    {"later_occurrence_replaces", {"-drive_index", "1", "-drive_index", "2"}, "",
     {{"-drive_index", {"2"}}}},
    {"optional_again_without_value_clears", {"-smart", "x", "-smart"}, "", {{"-smart", {}}}},
    {"negative_number_is_an_option",
     {"-drive_index", "-5"},
     "ERROR: Parameter is not a bool type. -drive_index\n"
     "ERROR: Given parameter not supported: -5\n",
     {}},
    {"single_with_two_values",
     {"-drive_serial", "A1", "B2"},
     "ERROR: Value already added for given paramter: -drive_serial\n",
     {}},
    {"single_with_three_values_reports_once",
     {"-drive_serial", "A1", "B2", "C3", "-smart"},
     "ERROR: Value already added for given paramter: -drive_serial\n",
     {}},
    {"flag_with_value", {"-force", "yes"},
     "ERROR: Provided a value to a bool type argument: -force\n", {}},
    {"flag_with_two_values_skips_only_one",
     {"-force", "yes", "more"},
     "ERROR: Provided a value to a bool type argument: -force\n"
     "ERROR: Given parameter not supported: more\n",
     {}},
    {"hex_is_not_numeric", {"-set_temp_threshold", "0x10"},
     "ERROR: Value is not numeric type: 0x10\n", {}},
    {"only_first_bad_value_reported",
     {"-drive_index", "abc", "def"},
     "ERROR: Value is not numeric type: abc\n",
     {}},
    {"first_value_still_examined_after_earlier_error",
     {"-bogus", "-drive_index", "abc", "def"},
     "ERROR: Given parameter not supported: -bogus\n"
     "ERROR: Value is not numeric type: abc\n",
     {}},
    {"rest_of_run_skipped_after_earlier_error",
     {"-bogus", "-drive_serial", "A1", "B2"},
     "ERROR: Given parameter not supported: -bogus\n",
     {}},
    {"earlier_given_options_are_reset",
     {"-smart", "out.csv", "-drive_index", "1", "-nosuch"},
     "ERROR: Given parameter not supported: -nosuch\n",
     {}},
    {"names_match_case", {"-SMART"}, "ERROR: Given parameter not supported: -SMART\n", {}},
    {"numeric_without_value", {"-set_temp_threshold"},
     "ERROR: Parameter is not a bool type. -set_temp_threshold\n", {}},
    {"single_followed_by_option",
     {"-get_feature", "-force"},
     "ERROR: Parameter is not a bool type. -get_feature\n",
     {}},
    {"stray_value_word", {"value"}, "ERROR: Given parameter not supported: value\n", {}},
    // The option name of these two messages goes through the markup writer, the
    // unsupported word does not.
    {"names_written_without_markup",
     {"-<c:LIGHTRED>marked</c>", "-<c:X>y</c>"},
     "ERROR: Parameter is not a bool type. -marked\n"
     "ERROR: Given parameter not supported: -<c:X>y</c>\n",
     {}},
};

INSTANTIATE_TEST_SUITE_P(CLIParser, ParseTable, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(CLIParser, ProgramPathIsWordZero)
{
    ParserFixture fixture;
    const char* argv[] = {"/usr/sbin/corvane"};
    fixture.parser.Parse(1, argv);
    EXPECT_EQ(fixture.parser.GetProgramPath(), "/usr/sbin/corvane");
    EXPECT_TRUE(fixture.GivenState().empty());
}

TEST(CLIParser, AccessorsByName)
{
    ParserFixture fixture;
    EXPECT_EQ(fixture.Parse({"-smart", "a.csv", "b.csv", "-force"}), "");
    EXPECT_TRUE(fixture.parser.IsGiven("-smart"));
    EXPECT_TRUE(fixture.parser.IsGiven("-force"));
    EXPECT_FALSE(fixture.parser.IsGiven("-log"));
    EXPECT_EQ(fixture.parser.GetValue("-smart"), "a.csv");
    EXPECT_EQ(fixture.parser.GetValues("-smart"), (TextList{"a.csv", "b.csv"}));
    EXPECT_EQ(fixture.parser.GetValue("-force"), "");

    EXPECT_FALSE(fixture.parser.IsGiven("-nosuch"));
    EXPECT_EQ(fixture.parser.GetValue("-nosuch"), "");
    EXPECT_TRUE(fixture.parser.GetValues("-nosuch").empty());
    EXPECT_EQ(fixture.parser.FindParameter("-nosuch"), nullptr);
    ASSERT_NE(fixture.parser.FindParameter("-smart"), nullptr);
    EXPECT_EQ(fixture.parser.FindParameter("-smart")->GetName(), "-smart");
}

TEST(CLIParser, FindParameterTakesTheFirstOfTwins)
{
    Parameter first("-x", ValueType::Flag, ParameterCategory::Global, "", "");
    Parameter second("-x", ValueType::Flag, ParameterCategory::Global, "", "");
    CLIParser parser;
    parser.AddParameter(&first);
    parser.AddParameter(&second);
    EXPECT_EQ(parser.GetParameters().size(), 2u);
    EXPECT_EQ(parser.FindParameter("-x"), &first);
}

struct NumberCase {
    const char* title;
    std::vector<std::string> words;
    double expected;
};

void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.title;
}

class NumberTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTable, ReadsFirstValue)
{
    const NumberCase& c = GetParam();
    ParserFixture fixture;
    fixture.Parse(c.words);
    EXPECT_DOUBLE_EQ(fixture.parser.GetNumber(c.words.empty() ? "-set_temp_threshold" : c.words[0]),
                     c.expected);
}

const NumberCase kNumberCases[] = {
    {"whole", {"-set_temp_threshold", "65535"}, 65535.0},
    {"zero", {"-set_temp_threshold", "0"}, 0.0},
    {"fraction", {"-set_temp_threshold", "300.7"}, 300.7},
    {"trailing_point", {"-set_temp_threshold", "5."}, 5.0},
    {"leading_point", {"-set_temp_threshold", ".5"}, 0.5},
    {"longest_prefix", {"-set_temp_threshold", "1.2.3"}, 1.2},
    {"first_of_several", {"-set_temp_threshold", "7", "8"}, 7.0},
    {"leading_blanks_skipped", {"-get_feature", "  9"}, 9.0},
    // Values that are no number must not read as 0: a threshold of 0 K would be sent.
    {"empty_value", {"-set_temp_threshold", ""}, CLIParser::NotANumber},
    {"lone_point", {"-set_temp_threshold", "."}, CLIParser::NotANumber},
    {"word", {"-get_feature", "abc"}, CLIParser::NotANumber},
    {"no_value", {"-smart"}, CLIParser::NotANumber},
    {"not_given", {}, CLIParser::NotANumber},
    {"beyond_double", {"-set_temp_threshold", "1" + std::string(400, '0')}, CLIParser::NotANumber},
};

INSTANTIATE_TEST_SUITE_P(CLIParser, NumberTable, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(CLIParser, NotANumberFailsTheThresholdRangeCheck)
{
    ParserFixture fixture;
    fixture.Parse({"-set_temp_threshold", "."});
    const double value = fixture.parser.GetNumber("-set_temp_threshold");
    EXPECT_FALSE(value >= 0 && value <= 65535);
    EXPECT_EQ(fixture.parser.GetNumber("-unknown"), CLIParser::NotANumber);
}

TEST(CLIParser, DebugText)
{
    ParserFixture fixture;
    fixture.Parse({"-drive_index", "1", "2", "-force"});
    const Parameter* index = fixture.parser.FindParameter("-drive_index");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->ToDebugText(), "Parameter: -drive_index; Type: 1; Value: 1, 2, ");

    CLIParser small;
    Parameter marked("-<c:RED>m</c>", ValueType::Flag, ParameterCategory::Global, "", "");
    Parameter values("-v", ValueType::Optional, ParameterCategory::Global, "", "");
    values.AddValue("a");
    small.AddParameter(&marked);
    small.AddParameter(&values);
    EXPECT_EQ(small.ToDebugText(),
              "Parameter: -<c:RED>m</c>; Type: 0; Value: \nParameter: -v; Type: 3; Value: a, \n");

    std::ostringstream written;
    written << small;
    EXPECT_EQ(written.str(), "Parameter: -m; Type: 0; Value: \nParameter: -v; Type: 3; Value: a, \n");
    std::ostringstream one;
    one << marked;
    EXPECT_EQ(one.str(), "Parameter: -m; Type: 0; Value: ");
}

}  // namespace
