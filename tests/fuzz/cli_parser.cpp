// The command-line parser: argument words from bytes, split at NUL bytes (the first
// word is the program path), parsed against options of every value type.

#include "frontend/CLIParser.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Option {
    const char* name;
    int32_t valueType;
    int32_t category;
};

const Option kOptions[] = {
    {"-help", ValueType::Flag, ParameterCategory::Global},
    {"-drive_list", ValueType::Flag, ParameterCategory::Global},
    {"-log", ValueType::Optional, ParameterCategory::Global},
    {"-drive", ValueType::Numeric, ParameterCategory::DriveSelector},
    {"-serial", ValueType::Single, ParameterCategory::DriveSelector},
    {"-smart", ValueType::Optional, ParameterCategory::Command},
    {"-firmware_update", ValueType::Single, ParameterCategory::Command},
    {"-set_temp_threshold", ValueType::Numeric, ParameterCategory::Command},
    {"-force", ValueType::Flag, ParameterCategory::Modifier},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The parser reports on the console; keep that text here.
    static std::ostringstream console;
    static std::streambuf* const original = std::cout.rdbuf(console.rdbuf());
    (void)original;
    console.str("");

    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    words.push_back(word);
    std::vector<const char*> arguments;
    for (const std::string& w : words) arguments.push_back(w.c_str());
    arguments.push_back(nullptr);

    std::vector<std::unique_ptr<Parameter>> parameters;
    CLIParser parser;
    for (const Option& option : kOptions) {
        parameters.push_back(std::make_unique<Parameter>(option.name, option.valueType,
                                                         option.category, "Does a thing.",
                                                         "prog " + std::string(option.name)));
        parameters.back()->AddArgument("[value]", "What it takes.");
        parser.AddParameter(parameters.back().get());
    }
    parser.Parse(static_cast<int>(words.size()), arguments.data());

    const bool failed = console.str().find("ERROR:") != std::string::npos;
    for (const Option& option : kOptions) {
        const bool given = parser.IsGiven(option.name);
        const TextList values = parser.GetValues(option.name);
        parser.GetValue(option.name);
        const double number = parser.GetNumber(option.name);
        // After an error nothing may be left to run on.
        if (failed && (given || !values.empty())) std::abort();
        if (!given && !values.empty()) std::abort();
        if (option.valueType == ValueType::Flag && !values.empty()) std::abort();
        if (option.valueType == ValueType::Numeric) {
            for (const std::string& value : values) {
                if (!IsNumber(value)) std::abort();
            }
        }
        if (!std::isfinite(number)) std::abort();
    }
    // The help text does not depend on the words; once is enough.
    static const std::string help = parser.GetHelpText();
    std::ostringstream debug;
    debug << parser;
    return 0;
}
