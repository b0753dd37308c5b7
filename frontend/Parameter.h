#pragma once
// One command-line option: its value rules, what the last parse left in it, and the
// texts its help entry is built from.

#include "common/Strings.h"

#include <cstdint>
#include <list>
#include <ostream>
#include <string>
#include <vector>

// What an option takes after it on the command line.
namespace ValueType {
constexpr int32_t Flag = 0;      // nothing
constexpr int32_t Numeric = 1;   // one or more values, each passing IsNumber
constexpr int32_t Single = 2;    // exactly one value
constexpr int32_t Optional = 3;  // none or more values
}  // namespace ValueType

// What an option does in a run; the front end handles them in this spirit.
namespace ParameterCategory {
constexpr int32_t Global = 0;         // ends or shapes the run (-help, -log, -drive_list ...)
constexpr int32_t DriveSelector = 1;  // picks the drive a command acts on
constexpr int32_t Command = 2;        // one command of the command map
constexpr int32_t Modifier = 3;       // read by commands (-force, -volatile, -controller)
}  // namespace ParameterCategory

// One named value of an option as the help shows it, e.g. "[filename]" and its lines.
class Argument {
public:
    Argument(const std::string& name, const std::string& firstLine);

    const std::string& GetName() const { return name_; }
    const TextList& GetLines() const { return lines_; }
    void AddLine(const std::string& line) { lines_.push_back(line); }

private:
    std::string name_;
    TextList lines_;
};

class Parameter {
public:
    // The first description line and the first example are kept even when empty:
    // they become empty rows of the help text.
    Parameter(const std::string& name, int32_t valueType, int32_t category,
              const std::string& firstDescriptionLine, const std::string& firstExample);
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    const std::string& GetName() const { return name_; }
    const std::string& GetProgramPath() const { return programPath_; }
    int32_t GetValueType() const { return valueType_; }
    bool IsGiven() const { return given_; }
    bool IsHidden() const { return hidden_; }
    int32_t GetCategory() const { return category_; }
    const TextList& GetValues() const { return values_; }
    // The first value; empty when there is none.
    std::string GetValue() const;
    const TextList& GetDescriptionLines() const { return descriptionLines_; }
    const TextList& GetExamples() const { return examples_; }
    const std::list<Argument>& GetArguments() const { return arguments_; }

    void SetName(const std::string& name) { name_ = name; }
    void SetProgramPath(const std::string& path) { programPath_ = path; }
    void SetValueType(int32_t valueType) { valueType_ = valueType; }
    void SetGiven(bool given) { given_ = given; }
    void SetHidden(bool hidden) { hidden_ = hidden; }

    void AddValue(const std::string& value) { values_.push_back(value); }
    void ClearValues() { values_.clear(); }
    // An option given more than once keeps the values of its last occurrence; the values
    // of each earlier one are kept here, in command-line order, so that a drive selector
    // given twice can tell whether both name the same drive.
    const std::vector<TextList>& GetEarlierValues() const { return earlierValues_; }
    void KeepValuesAsEarlier() { earlierValues_.push_back(values_); }
    void ClearEarlierValues() { earlierValues_.clear(); }
    void AddDescriptionLine(const std::string& line) { descriptionLines_.push_back(line); }
    void AddExample(const std::string& example) { examples_.push_back(example); }
    // Adds the line to the argument of that name, or appends a new argument with it.
    void AddArgument(const std::string& name, const std::string& line);

    // Usage line, Description, Arguments and Example tables; empty when hidden.
    std::string GetHelpText() const;
    std::string ToDebugText() const;

private:
    std::string name_;
    std::string programPath_;
    int32_t valueType_;
    bool given_ = false;
    bool hidden_ = false;
    int32_t category_;
    TextList values_;
    std::vector<TextList> earlierValues_;
    TextList descriptionLines_;
    TextList examples_;
    std::list<Argument> arguments_;
};

// Writes the debug text through the markup writer.
std::ostream& operator<<(std::ostream& stream, const Parameter& parameter);
