#include "frontend/Parameter.h"

#include "common/Markup.h"
#include "common/TextTable.h"

#include <cstddef>

namespace {

// Help tables line up under the usage line: indented, no frame.
std::string RenderHelpTable(TextTable& table)
{
    return table.Render(true, false) + "\n\n";
}

}  // namespace

Argument::Argument(const std::string& name, const std::string& firstLine) : name_(name)
{
    lines_.push_back(firstLine);
}

Parameter::Parameter(const std::string& name, int32_t valueType, int32_t category,
                     const std::string& firstDescriptionLine, const std::string& firstExample)
    : name_(name), valueType_(valueType), category_(category)
{
    descriptionLines_.push_back(firstDescriptionLine);
    examples_.push_back(firstExample);
}

std::string Parameter::GetValue() const
{
    return values_.empty() ? std::string() : values_.front();
}

void Parameter::AddArgument(const std::string& name, const std::string& line)
{
    for (Argument& argument : arguments_) {
        if (argument.GetName() == name) {
            argument.AddLine(line);
            return;
        }
    }
    arguments_.emplace_back(name, line);
}

std::string Parameter::GetHelpText() const
{
    if (hidden_) {
        return std::string();
    }

    std::string text = name_;
    for (const Argument& argument : arguments_) {
        text += " " + argument.GetName();
    }
    text += "\n\n";

    {
        TextTable description;
        description.SetColumnWidth(0, 75);
        description.AddHeaderRow("Description", "~");
        for (const std::string& line : descriptionLines_) {
            description.AddRow(line, "~");
        }
        text += RenderHelpTable(description);
    }

    if (!arguments_.empty()) {
        // The name column grows only when a name no longer fits with its two blanks
        // of slack, so similar names keep one column width.
        int64_t nameWidth = 0;
        for (const Argument& argument : arguments_) {
            const int64_t length = static_cast<int64_t>(argument.GetName().size());
            if (length > nameWidth) {
                nameWidth = length + 2;
            }
        }
        TextTable table;
        table.SetColumnWidth(0, nameWidth);
        table.SetColumnWidth(1, 1);
        table.SetColumnWidth(2, 68 - nameWidth);
        table.AddHeaderRow("Arguments", "~");
        for (const Argument& argument : arguments_) {
            bool first = true;
            for (const std::string& line : argument.GetLines()) {
                if (first) {
                    table.AddRow(argument.GetName() + "~-~" + line, "~");
                    first = false;
                } else {
                    table.AddRow("~~" + line, "~");
                }
                table.AddRow("", "~");
            }
        }
        text += RenderHelpTable(table);
    }

    {
        TextTable examples;
        examples.SetColumnWidth(0, 75);
        examples.AddHeaderRow("Example", "~");
        for (const std::string& example : examples_) {
            examples.AddRow(programPath_ + " " + example, "~");
        }
        text += RenderHelpTable(examples);
    }
    return text;
}

std::string Parameter::ToDebugText() const
{
    std::string text = "Parameter: " + name_ + "; Type: " + std::to_string(valueType_) + "; Value: ";
    for (const std::string& value : values_) {
        text += value + ", ";
    }
    return text;
}

std::ostream& operator<<(std::ostream& stream, const Parameter& parameter)
{
    return WriteMarkup(stream, parameter.ToDebugText());
}
