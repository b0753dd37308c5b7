/*
 * Matches command-line words against a registered list of Parameter objects, and lets prompts read
 * from an input stream that can be swapped. Parse walks the words left to right: each must name a
 * parameter exactly, and the words after it that do not begin with "-" become its values, checked
 * against its value type. A file-scope pointer holds the input stream; ScopedConsoleInput swaps a
 * stream in and back out, and ConsoleInput and PromptYesNo read through it.
 */
#include "frontend/CLIParser.h"

#include "common/Markup.h"
#include "common/TextTable.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

namespace {

// Null selects std::cin; each ScopedConsoleInput saves the pointer and restores it, so nested ones
// must end in the reverse order of their creation.
std::istream* consoleInput = nullptr;

std::string Word(const char* const* arguments, int index)
{
    const char* word = arguments[index];
    // A null entry becomes an empty word; IsOptionWord rejects it, so after an option it is taken
    // as a value.
    return word == nullptr ? std::string() : std::string(word);
}

// Anything that starts with "-" names an option, so a negative number is never a value.
bool IsOptionWord(const std::string& word)
{
    return !word.empty() && word[0] == '-';
}

}  // namespace

void CLIParser::Parse(int argumentCount, const char* const* arguments)
{
    if (arguments == nullptr || argumentCount <= 0) {
        return;
    }
    programPath_ = Word(arguments, 0);

    std::ostream& out = std::cout;
    bool failed = false;
    for (Parameter* parameter : parameters_) {
        // Earlier values left by a previous Parse call are dropped first, so repeats are counted
        // only within this command line.
        parameter->ClearEarlierValues();
    }
    int index = 1;
    while (index < argumentCount) {
        const std::string word = Word(arguments, index);
        Parameter* parameter = FindParameter(word);
        if (parameter == nullptr) {
            out << "ERROR: Given parameter not supported: " << word << "\n";
            failed = true;
            ++index;
            continue;
        }

        // A repeated option keeps its first values aside before the value loop clears them: for
        // "-a 1 -a 2" the second -a moves {1} to the earlier values and then holds {2}.
        if (parameter->IsGiven()) {
            parameter->KeepValuesAsEarlier();
        }
        const int32_t type = parameter->GetValueType();
        // For "prog -x -y" at index 1 the next word "-y" starts with a dash, so -x gets no value;
        // the same holds when -x is the last word.
        const bool valueFollows =
            index + 1 < argumentCount && !IsOptionWord(Word(arguments, index + 1));

        if (!valueFollows) {
            if (type == ValueType::Numeric || type == ValueType::Single) {
                out << "ERROR: Parameter is not a bool type. ";
                WriteMarkup(out, parameter->GetName()) << "\n";
                failed = true;
            } else if (type == ValueType::Optional) {
                // An optional-value option given bare drops any values it already held, leaving it
                // given with an empty list.
                parameter->ClearValues();
            }
            parameter->SetGiven(true);
            ++index;
            continue;
        }

        if (type == ValueType::Flag) {
            out << "ERROR: Provided a value to a bool type argument: " << word << "\n";
            failed = true;
            parameter->SetGiven(true);
            // Only the first value word is passed over; any further ones come round
            // as option names and are reported as such.
            index += 2;
            continue;
        }

        parameter->ClearValues();
        ++index;
        while (index < argumentCount) {
            const std::string value = Word(arguments, index);
            if (IsOptionWord(value)) {
                break;
            }
            ++index;
            if (type == ValueType::Numeric && !IsNumber(value)) {
                out << "ERROR: Value is not numeric type: " << value << "\n";
                failed = true;
            } else if (type == ValueType::Single && !parameter->GetValues().empty()) {
                out << "ERROR: Value already added for given paramter: ";
                WriteMarkup(out, parameter->GetName()) << "\n";
                failed = true;
            }
            // The value is stored even when it caused an error, because the clean-up after the
            // loop empties every parameter anyway.
            parameter->AddValue(value);
            // failed covers the whole line, so once any error has been seen, each later run of
            // values stops after its first value.
            if (failed) {
                // One report per run of values is enough; the rest are passed over.
                while (index < argumentCount && !IsOptionWord(Word(arguments, index))) {
                    ++index;
                }
                break;
            }
        }
        parameter->SetGiven(true);
    }

    if (failed) {
        // A half-parsed command line must not run anything: nothing stays given.
        for (Parameter* parameter : parameters_) {
            parameter->SetGiven(false);
            parameter->ClearValues();
            parameter->ClearEarlierValues();
        }
    }
}

// Linear scan in the order parameters were added; with two parameters of one name, the later one
// is never found.
Parameter* CLIParser::FindParameter(const std::string& name) const
{
    for (Parameter* parameter : parameters_) {
        if (parameter->GetName() == name) {
            return parameter;
        }
    }
    return nullptr;
}

bool CLIParser::IsGiven(const std::string& name) const
{
    const Parameter* parameter = FindParameter(name);
    return parameter != nullptr && parameter->IsGiven();
}

std::string CLIParser::GetValue(const std::string& name) const
{
    const Parameter* parameter = FindParameter(name);
    return parameter == nullptr ? std::string() : parameter->GetValue();
}

TextList CLIParser::GetValues(const std::string& name) const
{
    const Parameter* parameter = FindParameter(name);
    return parameter == nullptr ? TextList() : parameter->GetValues();
}

double CLIParser::GetNumber(const std::string& name) const
{
    const Parameter* parameter = FindParameter(name);
    if (parameter == nullptr || parameter->GetValues().empty()) {
        return NotANumber;
    }
    std::istringstream stream(parameter->GetValue());
    double number = 0.0;
    // A value that overflows a double, such as 1e999, sets the stream's fail bit and so also gives
    // NotANumber.
    if (!(stream >> number) || !std::isfinite(number)) {
        return NotANumber;
    }
    return number;
}

std::string CLIParser::GetHelpText() const
{
    std::string text;
    for (const Parameter* parameter : parameters_) {
        text += parameter->GetHelpText() + "\n";
    }
    return text;
}

std::string CLIParser::ToDebugText() const
{
    std::string text;
    for (const Parameter* parameter : parameters_) {
        text += parameter->ToDebugText() + "\n";
    }
    return text;
}

std::ostream& operator<<(std::ostream& stream, const CLIParser& parser)
{
    return WriteMarkup(stream, parser.ToDebugText());
}

std::istream& ConsoleInput()
{
    return consoleInput == nullptr ? std::cin : *consoleInput;
}

ScopedConsoleInput::ScopedConsoleInput(std::istream& input) : previous_(consoleInput)
{
    consoleInput = &input;
}

ScopedConsoleInput::~ScopedConsoleInput()
{
    consoleInput = previous_;
}

bool PromptYesNo(const std::string& message, const std::string& question)
{
    std::ostream& out = std::cout;
    // One row per line of the message, each line one cell as it stands: a "~" or a quote
    // in a warning is text, not a column break or a header mark.
    TextTable table;
    // Splits at each newline; a message of "x" followed by a newline gives a row x and then an
    // empty row, because the last substr starts just past that newline.
    std::size_t start = 0;
    while (true) {
        const std::size_t end = message.find('\n', start);
        TextList cells{message.substr(start, end == std::string::npos ? end : end - start)};
        table.AddRow(cells);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    table.SetColumnWidth(0, 70);
    WriteMarkup(out, table.Render(false, false)) << "\n";
    WriteMarkup(out, question + " (Y|N): ");
    out.flush();

    std::istream& in = ConsoleInput();
    // An empty line returns its newline here, which is neither y nor Y, so it answers no and
    // leaves nothing to skip.
    const int answer = in.get();
    if (answer == std::char_traits<char>::eof()) {
        // Clearing the end-of-file state lets a later prompt try to read again instead of failing
        // at once.
        in.clear();
        return false;
    }
    // Take the rest of the line too: "yes" followed by a second question must not
    // answer that question with "e".
    if (answer != '\n') {
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return answer == 'y' || answer == 'Y';
}
