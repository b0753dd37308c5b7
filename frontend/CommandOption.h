#pragma once
// Building a command's option inside its describe function.

#include "frontend/CLIParser.h"
#include "frontend/Parameter.h"

#include <cstdint>
#include <string>

// Creates a command option (category command) with its first description line and first
// example and lists it in the parser. The parser only lists it: the front end adopts it
// and keeps it for the whole run, so whoever describes without handing the parser to the
// front end must delete the listed parameters itself.
Parameter& AddCommandOption(CLIParser& parser, const std::string& name, int32_t valueType,
                            const std::string& firstDescriptionLine,
                            const std::string& firstExample);
