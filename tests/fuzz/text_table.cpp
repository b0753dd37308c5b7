// Text tables read from "~"- or ","-separated text (the endurance base file is read
// back this way), their rows read back, rendered and written as CSV again.
//
// Input: one byte of options, one byte of column width, then the text.

#include "common/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char* const kSeparators[] = {",", "~", ",~", ";"};

// Every row's cell texts, to touch each cell the table hands out.
std::size_t ReadBack(const TextTable& table)
{
    std::size_t bytes = 0;
    for (const TableRow* row : table.GetRows(true)) {
        for (const TableCell* cell : *row) {
            bytes += cell->GetText().size();
        }
        row->GetCell(row->GetCellCount());  // one past the end is refused, not read
    }
    return bytes;
}

using CellTexts = std::vector<std::vector<std::string>>;

CellTexts Cells(const TextTable& table)
{
    CellTexts cells;
    for (const TableRow* row : table.GetRows(true)) {
        cells.emplace_back();
        for (const TableCell* cell : *row) cells.back().push_back(cell->GetText());
    }
    return cells;
}

bool HoldsApostrophe(const TextTable& table)
{
    for (const auto& row : Cells(table)) {
        for (const std::string& cell : row) {
            if (cell.find('\'') != std::string::npos) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const uint8_t options = data[0];
    const int64_t width = static_cast<int64_t>(data[1] % 64) - 2;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string separators = kSeparators[options & 3];
    const std::string separator = separators.substr(0, 1);
    const bool indent = (options & 4) != 0;
    const bool frame = (options & 8) != 0;
    const bool showHeader = (options & 16) != 0;

    {
        // The reading form: leading quoted lines are headers.
        TextTable table(text, separators);
        ReadBack(table);
        table.SetColumnWidth(options >> 5, width);
        table.RenderText(indent, frame, showHeader);
        table.ToCsv(separator, true);
        TextTable copy;
        copy.AppendRows(table);
        copy.AppendRows(copy);
        copy.ToString();
    }

    {
        // Data rows written as CSV and read back by the reading form come back as they
        // were, cells with separators or quotes included. A data cell with an apostrophe
        // is the exception the file format makes: in a leading line it marks a header.
        TextTable table;
        table.ParseText(text, separators);
        const std::string csv = table.ToCsv(separator, false);
        TextTable again(csv, separators);
        if (!HoldsApostrophe(table) && Cells(again) != Cells(table)) std::abort();
        again.SetColumnWidth(0, width);
        again.Render(indent, frame);
    }

    {
        TextList lines;
        SplitString(text, lines, "\n");
        TextTable::LinesToText(lines, frame);
    }
    return 0;
}
