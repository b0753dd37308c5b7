/*
 * Checks that Parameter starts empty, groups argument lines by name and renders fixed-width help
 * text, and that CLIParser leaves hidden parameters out of its help but still parses them. Each
 * expected help text is rebuilt from small padding helpers that copy the layout: a four-blank
 * indent, cells padded to fixed widths and dash rules under section headers. Whole strings are
 * compared, so any change of width, spacing or section order fails these tests.
 */
#include "frontend/CLIParser.h"
#include "frontend/Parameter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pads with blanks up to width but never cuts: Pad("ab", 4) is "ab  ", while a text already at or
// past the width comes back unchanged.
std::string Pad(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string Dashes(std::size_t count)
{
    return std::string(count, '-');
}

// One line of a one-column help table: four blanks, then the cell padded to 75.
std::string Wide(const std::string& text)
{
    // Every one-column line is 4 + 75 = 79 characters wide, even when it is only a header such as
    // "Description".
    return "    " + Pad(text, 75);
}

// The rule under a one-column help table's header: as wide as its lines (79).
const std::string kWideRule = "   " + Dashes(76);

// A fresh parameter has no values, and GetValue then gives an empty text; the description and
// example texts passed to the constructor become the first entries of their lists.
TEST(Parameter, NewParameterState)
{
    Parameter parameter("-smart", ValueType::Optional, ParameterCategory::Command, "line", "ex");
    EXPECT_EQ(parameter.GetName(), "-smart");
    EXPECT_EQ(parameter.GetValueType(), ValueType::Optional);
    EXPECT_EQ(parameter.GetCategory(), ParameterCategory::Command);
    EXPECT_FALSE(parameter.IsGiven());
    EXPECT_FALSE(parameter.IsHidden());
    EXPECT_TRUE(parameter.GetValues().empty());
    EXPECT_EQ(parameter.GetValue(), "");
    EXPECT_EQ(parameter.GetProgramPath(), "");
    EXPECT_EQ(parameter.GetDescriptionLines(), TextList{"line"});
    EXPECT_EQ(parameter.GetExamples(), TextList{"ex"});
    EXPECT_TRUE(parameter.GetArguments().empty());

    // Empty first texts are kept: they are rows of the help text.
    Parameter empty("-firmware_update", ValueType::Optional, ParameterCategory::Command, "", "");
    EXPECT_EQ(empty.GetDescriptionLines(), TextList{""});
    EXPECT_EQ(empty.GetExamples(), TextList{""});
}

// A repeated argument name adds its line to the existing argument instead of creating a second
// one, so names keep the order they first appeared in and lines keep the order they were added in.
TEST(Parameter, ArgumentsCollectTheirLinesByName)
{
    Parameter parameter("-format", ValueType::Optional, ParameterCategory::Command, "", "");
    parameter.AddArgument("[SES]", "one");
    parameter.AddArgument("[PI]", "two");
    parameter.AddArgument("[SES]", "three");
    parameter.AddArgument("[PI]", "");
    ASSERT_EQ(parameter.GetArguments().size(), 2u);
    EXPECT_EQ(parameter.GetArguments().front().GetName(), "[SES]");
    EXPECT_EQ(parameter.GetArguments().front().GetLines(), (TextList{"one", "three"}));
    EXPECT_EQ(parameter.GetArguments().back().GetName(), "[PI]");
    // An empty line is stored as a line of its own rather than being dropped.
    EXPECT_EQ(parameter.GetArguments().back().GetLines(), (TextList{"two", ""}));
}

TEST(ParameterHelp, FlagWithoutArguments)
{
    // A flag with no arguments gets a header line with the name alone, then the Description and
    // Example sections, each closed by a blank line.
    Parameter parameter("-license", ValueType::Flag, ParameterCategory::Global,
                        "Display the tool's software license.", "-license");
    parameter.SetProgramPath("./corvane");
    // Each example is printed with the program path and a blank in front of it.
    const std::string expected =
        "-license\n\n" +
        Wide("Description") + "\n" + kWideRule + "\n" +
        Wide("Display the tool's software license.") + "\n\n" +
        Wide("Example") + "\n" + kWideRule + "\n" +
        Wide("./corvane -license") + "\n\n";
    EXPECT_EQ(parameter.GetHelpText(), expected);
}

// The header line lists argument names after the parameter name in the order they were added, and
// a name with two lines appears there only once.
TEST(ParameterHelp, ArgumentsTable)
{
    Parameter parameter("-write_same", ValueType::Optional, ParameterCategory::Command,
                        "Issue a command.", "-drive_index 1 -write_same 0 8 0");
    parameter.AddDescriptionLine("Second line.");
    parameter.AddExample("-write_same 1 1 1");
    parameter.SetProgramPath("corvane");
    // Name column: "(start_lba)" makes it 13; "(sector_count)" is longer, so 16;
    // "(data_pattern16)" fits within the slack and leaves it at 16.
    parameter.AddArgument("(start_lba)", "The first LBA.");
    parameter.AddArgument("(sector_count)", "How many.");
    parameter.AddArgument("(data_pattern16)", "First of two.");
    parameter.AddArgument("(data_pattern16)", "Second of two.");

    // Widths 16, 1 and 52: four blanks, then the cells joined by two blanks.
    auto row = [](const std::string& name, const std::string& dash, const std::string& line) {
        return "    " + Pad(name, 16) + "  " + Pad(dash, 1) + "  " + Pad(line, 52);
    };
    // A row of blank cells follows every argument line, continuation lines included.
    const std::string empty = row("", "", "");
    const std::string expected =
        "-write_same (start_lba) (sector_count) (data_pattern16)\n\n" +
        Wide("Description") + "\n" + kWideRule + "\n" +
        Wide("Issue a command.") + "\n" +
        Wide("Second line.") + "\n\n" +
        row("Arguments", "", "") + "\n" + "   " + Dashes(74) + "\n" +
        row("(start_lba)", "-", "The first LBA.") + "\n" + empty + "\n" +
        row("(sector_count)", "-", "How many.") + "\n" + empty + "\n" +
        row("(data_pattern16)", "-", "First of two.") + "\n" + empty + "\n" +
        row("", "", "Second of two.") + "\n" + empty + "\n\n" +
        Wide("Example") + "\n" + kWideRule + "\n" +
        Wide("corvane -drive_index 1 -write_same 0 8 0") + "\n" +
        Wide("corvane -write_same 1 1 1") + "\n\n";
    EXPECT_EQ(parameter.GetHelpText(), expected);
}

TEST(ParameterHelp, LongDescriptionWrapsAtSeventyFive)
{
    const std::string words =
        "Run the endurance analyzer calculation to determine drives life expectancy. "
        "Follow these steps:";
    Parameter parameter("-endurance_analyzer", ValueType::Optional, ParameterCategory::Command,
                        words, "");
    parameter.SetProgramPath("corvane");
    const std::string help = parameter.GetHelpText();
    // The first sentence is exactly 75 characters: it fills the first line.
    EXPECT_NE(help.find(Wide("Run the endurance analyzer calculation to determine drives life "
                             "expectancy.") +
                        "\n" + Wide("Follow these steps:") + "\n\n"),
              std::string::npos)
        << help;
    // An empty example is the program path alone.
    EXPECT_NE(help.find(Wide("corvane") + "\n\n"), std::string::npos) << help;
}

TEST(ParameterHelp, HiddenParameterHasNoHelpButParses)
{
    Parameter hidden("-enable_ncq_support", ValueType::Flag, ParameterCategory::Command, "", "");
    hidden.SetHidden(true);
    Parameter shown("-smart", ValueType::Optional, ParameterCategory::Command, "Show.", "-smart");
    EXPECT_EQ(hidden.GetHelpText(), "");

    CLIParser parser;
    parser.AddParameter(&hidden);
    parser.AddParameter(&shown);
    // The parser's help is a newline, then the help of each shown parameter, then a newline; the
    // hidden parameter adds nothing.
    EXPECT_EQ(parser.GetHelpText(), "\n" + shown.GetHelpText() + "\n");

    const char* argv[] = {"corvane", "-enable_ncq_support"};
    // The count includes argv[0], the program name, so only one option word is parsed.
    parser.Parse(2, argv);
    EXPECT_TRUE(parser.IsGiven("-enable_ncq_support"));
}

}  // namespace
