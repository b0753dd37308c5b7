// The command-line parser with the program's own options (the front end registers the
// global ones and those of every command in the map): argument words from bytes, split at NUL bytes, the first word being the
// program path.

#include "frontend/CommandRegistry.h"
#include "frontend/ProgramSetup.h"
#include "frontend/QalCLI.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // The parser reports on the console; keep that text here.
    static std::ostringstream console;
    static std::streambuf* const original = std::cout.rdbuf(console.rdbuf());
    (void)original;
    console.str("");

    static const ScanOptions settings = MakeProgramScanOptions();
    static const CommandMap commands = [] {
        CommandMap map;
        RegisterCommands(map);
        return map;
    }();
    static const ProgramInfo program = [] {
        ProgramInfo info;
        SetUpProgramInfo(info, "corvane");
        return info;
    }();

    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.emplace_back();
        } else {
            words.back() += static_cast<char>(data[i]);
        }
    }
    std::vector<const char*> arguments;
    for (const std::string& word : words) arguments.push_back(word.c_str());
    arguments.push_back(nullptr);

    QalCLI frontEnd(settings, commands, program);
    frontEnd.Parse(static_cast<int>(words.size()), arguments.data());

    const bool failed = console.str().find("ERROR:") != std::string::npos;
    for (const Parameter* parameter : frontEnd.GetParameters()) {
        const std::string& name = parameter->GetName();
        const bool given = frontEnd.IsGiven(name);
        const TextList values = frontEnd.GetValues(name);
        frontEnd.GetValue(name);
        const double number = frontEnd.GetNumber(name);
        // After an error nothing may be left to run on.
        if (failed && (given || !values.empty())) std::abort();
        if (!given && !values.empty()) std::abort();
        if (parameter->GetValueType() == ValueType::Flag && !values.empty()) std::abort();
        if (parameter->GetValueType() == ValueType::Numeric) {
            for (const std::string& value : values) {
                if (!IsNumber(value)) std::abort();
            }
        }
        if (!std::isfinite(number)) std::abort();
    }
    std::ostringstream debug;
    debug << static_cast<const CLIParser&>(frontEnd);
    return 0;
}
