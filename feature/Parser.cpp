/*
 * Wraps a Feature around one TextTable that every constructor creates, so table_ is never null and
 * each table call below forwards its arguments unchanged to that table. Defaults, file handling
 * and the meaning of each flag all live in TextTable. Subclasses supply WriteData and their own
 * reading, while this base only sets status and state.
 */
#include "feature/Parser.h"

// Device-bound form; in all three constructors the second Feature argument is null.
Parser::Parser(DeviceManagement::Device* device)
    : Feature(device, nullptr), table_(std::make_unique<TextTable>())
{
}

Parser::Parser() : Feature(nullptr, nullptr), table_(std::make_unique<TextTable>()) {}

// The text is parsed while the table is built, so GetRows can be used at once without Initialize
// or Execute.
Parser::Parser(const std::string& text, const std::string& separator)
    : Feature(nullptr, nullptr), table_(std::make_unique<TextTable>(text, separator))
{
}

Parser::~Parser() = default;

bool Parser::Execute()
{
    return false;
}

void Parser::Initialize()
{
    SetStatus(1);
    SetState(StateNotRun);
}

std::string Parser::ToCsv() { return table_->ToCsv(); }
std::string Parser::ToCsv(bool includeHeaders) { return table_->ToCsv(includeHeaders); }
std::string Parser::ToCsv(const std::string& separator) { return table_->ToCsv(separator); }
std::string Parser::ToCsv(const std::string& separator, bool includeHeaders)
{
    return table_->ToCsv(separator, includeHeaders);
}

bool Parser::SaveCsv(const std::string& path, const std::string& separator)
{
    return table_->SaveCsv(path, separator);
}
bool Parser::SaveCsv(const std::string& path, const std::string& separator, bool append)
{
    return table_->SaveCsv(path, separator, append);
}
bool Parser::SaveCsv(const std::string& path, const std::string& separator, bool append,
                     bool includeHeaders)
{
    return table_->SaveCsv(path, separator, append, includeHeaders);
}

std::string Parser::ToString() { return table_->ToString(); }
std::string Parser::Render(bool indent) { return table_->Render(indent); }
std::string Parser::Render(bool indent, bool frame) { return table_->Render(indent, frame); }

bool Parser::SaveText(const std::string& path, bool indent) { return table_->SaveText(path, indent); }
bool Parser::SaveText(const std::string& path, bool indent, bool append)
{
    return table_->SaveText(path, indent, append);
}
bool Parser::SaveText(const std::string& path, bool indent, bool append, bool frame)
{
    return table_->SaveText(path, indent, append, frame);
}

TableRowList Parser::GetRows() const { return table_->GetRows(); }

// Parses into the table that already exists rather than a new one, so what happens to rows already
// present is up to TextTable.
void Parser::ParseText(const std::string& text, const std::string& separator)
{
    table_->ParseText(text, separator);
}

void Parser::SetColumnWidth(int64_t column, int64_t width) { table_->SetColumnWidth(column, width); }
