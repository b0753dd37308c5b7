#pragma once
// The command-line parser: an ordered list of options that a command line is parsed
// against, plus the yes/no confirmation that destructive commands ask.

#include "common/Strings.h"
#include "frontend/Parameter.h"

#include <istream>
#include <ostream>
#include <string>
#include <vector>

class CLIParser {
public:
    CLIParser() = default;
    // Forgets the list; the parameters belong to whoever created or adopted them.
    virtual ~CLIParser() = default;
    CLIParser(const CLIParser&) = delete;
    CLIParser& operator=(const CLIParser&) = delete;

    // Parses the words against the listed parameters (word 0 is the program path).
    // Errors are printed one line each; after any error no parameter is left given
    // and none keeps a value.
    virtual void Parse(int argumentCount, const char* const* arguments);

    // Appends without a duplicate check; the parser does not take ownership.
    void AddParameter(Parameter* parameter) { parameters_.push_back(parameter); }
    const std::vector<Parameter*>& GetParameters() const { return parameters_; }
    // The first parameter named exactly so, or null.
    Parameter* FindParameter(const std::string& name) const;

    const std::string& GetProgramPath() const { return programPath_; }
    void SetProgramPath(const std::string& path) { programPath_ = path; }

    // Accessors by option name; an unknown name gives false, "" or an empty list.
    bool IsGiven(const std::string& name) const;
    std::string GetValue(const std::string& name) const;
    TextList GetValues(const std::string& name) const;
    // The option's first value read as a number (leading blanks skipped, the longest
    // numeric prefix taken). When the option is unknown, has no value, or its value
    // does not begin with a number, the result is NotANumber (-1). A value word never
    // begins with "-", so a parsed value cannot read as -1 itself; callers that accept
    // only non-negative numbers reject it with their range check and never mistake a
    // typo for 0.
    static constexpr double NotANumber = -1.0;
    double GetNumber(const std::string& name) const;

    std::string GetHelpText() const;
    std::string ToDebugText() const;

private:
    std::string programPath_;
    std::vector<Parameter*> parameters_;
};

// Writes the debug text through the markup writer.
std::ostream& operator<<(std::ostream& stream, const CLIParser& parser);

// Shows the message as a table 70 columns wide, then the question and " (Y|N): ",
// and reads the answer from the console input. Yes only when the first character is
// "y" or "Y"; the rest of that line is consumed, so a second question reads the next
// line and never the leftovers of this one. The end of input is no.
bool PromptYesNo(const std::string& message, const std::string& question);

// The stream confirmations read from: standard input unless a test has put its own in.
std::istream& ConsoleInput();

class ScopedConsoleInput {
public:
    explicit ScopedConsoleInput(std::istream& input);
    ~ScopedConsoleInput();
    ScopedConsoleInput(const ScopedConsoleInput&) = delete;
    ScopedConsoleInput& operator=(const ScopedConsoleInput&) = delete;

private:
    std::istream* previous_;
};
