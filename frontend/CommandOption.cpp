/*
 * Allocates a command-category Parameter with new and returns a reference so the caller can go on
 * setting it up.
 */
#include "frontend/CommandOption.h"

Parameter& AddCommandOption(CLIParser& parser, const std::string& name, int32_t valueType,
                            const std::string& firstDescriptionLine,
                            const std::string& firstExample)
{
    auto* parameter = new Parameter(name, valueType, ParameterCategory::Command,
                                    firstDescriptionLine, firstExample);
    parser.AddParameter(parameter);
    return *parameter;
}
