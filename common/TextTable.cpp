/*
 * Builds text tables whose cells wrap their words to a column width, prints them as aligned,
 * optionally framed text or as CSV, and reads such CSV back. Filling methods create cells at width
 * -1 and hand them to the table's grid, which owns them, while rows and columns only list
 * pointers. At output, NormalizeGrid fills every missing position with an empty cell and builds
 * the column objects. ApplyColumnWidths then sets each cell's width, and RenderRow splits each row
 * into one line row per display line. RenderText and ToCsv run these steps themselves, so callers
 * need no particular call order.
 */
#include "common/TextTable.h"

#include "common/FileStream.h"
#include "common/Markup.h"

#include <algorithm>
#include <utility>

namespace {

// Signed, so the result compares directly with the int64_t widths, where -1 means automatic.
int64_t VisibleSize(const std::string& text)
{
    return static_cast<int64_t>(VisibleLength(text));
}

// The line rows of TableRow::GetLines hold cells of their own; they go when the rows go.
struct LineRows {
    std::vector<std::unique_ptr<TableRow>> rows;
    ~LineRows()
    {
        for (auto& row : rows) {
            // TableRow declares no destructor that frees its cells, so without this loop every
            // cell that GetLines allocated would leak when the unique_ptrs destroy their rows.
            row->DeleteCells();
        }
    }
};

// A data cell as a CSV field. Cells come from drives too (model and serial numbers), so
// a cell that holds the separator, a double quote or a line break is enclosed in double
// quotes with its quotes doubled; every other cell is written exactly as it is.
std::string CsvField(const std::string& text, const std::string& separator)
{
    // The empty check matters: find with an empty needle returns 0, so an empty separator would
    // otherwise quote every cell. Example with ",": a"b becomes "a""b" and 12,5 becomes "12,5".
    const bool needsQuotes = text.find_first_of("\"\r\n") != std::string::npos ||
                             (!separator.empty() && text.find(separator) != std::string::npos);
    if (!needsQuotes) {
        return text;
    }
    std::string field = "\"";
    for (char c : text) {
        if (c == '"') {
            field += '"';
        }
        field += c;
    }
    field += '"';
    return field;
}

// One record of CSV text read back: its cells, and whether it held an apostrophe (the
// mark of a header line).
struct CsvRecord {
    TextList cells;
    bool apostrophe = false;
};

// Splits CSV text into records at line feeds and into cells at any of the separators,
// except inside a cell that begins with a double quote: such a cell runs to the next
// lone double quote, may hold separators and line feeds, and reads a doubled quote as
// one. Empty cells and records are kept, as the plain split keeps them.
std::vector<CsvRecord> SplitCsvRecords(const std::string& text, const std::string& separators)
{
    // Only the separators before the first NUL byte count; with no NUL, find gives npos and substr
    // keeps the whole string.
    const std::string set = separators.substr(0, separators.find('\0'));
    // One record exists from the start so the first cell has a place; with the closing endCell,
    // empty text yields one record holding one empty cell, and a trailing line feed yields a last
    // record holding one empty cell.
    std::vector<CsvRecord> records(1);
    std::string cell;
    bool cellStart = true;
    bool quoted = false;
    auto endCell = [&] {
        records.back().cells.push_back(std::move(cell));
        cell.clear();
        cellStart = true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Checked before the quoted branch, so an apostrophe inside a quoted cell marks its record
        // too.
        if (c == '\'') {
            records.back().apostrophe = true;
        }
        if (quoted) {
            if (c != '"') {
                cell += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        // A double quote opens a quoted cell only as the cell's first character; a later quote is
        // kept as text, and characters after a closing quote join the same cell, so "ab"cd reads
        // as abcd.
        if (cellStart && c == '"') {
            quoted = true;
            cellStart = false;
            continue;
        }
        cellStart = false;
        // Example with ",": the text a,"b,""c""" then a line feed then d gives the records [a,
        // b,"c"] and [d].
        if (c == '\n') {
            endCell();
            records.emplace_back();
        } else if (set.find(c) != std::string::npos) {
            endCell();
        } else {
            cell += c;
        }
    }
    endCell();
    return records;
}

}  // namespace

// ---------------------------------------------------------------- TableCell

TableCell::TableCell() = default;

TableCell::TableCell(int64_t width) : width_(width) {}

TableCell::TableCell(const std::string& text) : text_(text) {}

TableCell::TableCell(const std::string& text, int64_t width) : text_(text), width_(width) {}

int64_t TableCell::GetVisibleLength() const
{
    return VisibleSize(text_);
}

std::unique_ptr<TableCell> TableCell::Clone() const
{
    return std::make_unique<TableCell>(CopyString(text_), width_);
}

std::vector<std::string> TableCell::GetLines() const
{
    // Width -1 is the automatic width every cell has until layout sets a real one; such a cell is
    // neither wrapped nor padded.
    if (width_ == -1) {
        return {text_};
    }
    std::vector<std::string> lines = WrapWords();
    PadLines(lines);
    return lines;
}

std::vector<std::string> TableCell::WrapWords() const
{
    // Words are cut at blanks only; a coloured word keeps its colour tags so that it
    // can land on a line of its own. Widths of 0 or below simply put every word on
    // its own line.
    if (!MayHoldMarkup(text_)) {
        return WrapPlainWords();
    }
    TextList pieces;
    SplitKeepingMarkup(text_, pieces, " ");

    std::vector<std::string> lines;
    std::string line;
    std::string visible;
    bool first = true;
    // Taken by value so trimming leaves the list untouched; pieces that trim to nothing are
    // skipped.
    for (std::string piece : pieces) {
        TrimSpaces(piece);
        if (piece.empty()) {
            continue;
        }
        // Only the tag-free text is measured, so colour tags never count toward the width.
        std::string pieceVisible = StripMarkup(piece);
        // Neither the first piece nor a piece that opens a new line is measured against the width;
        // that is how an over-long word stays whole.
        if (first) {
            line = piece;
            visible = pieceVisible;
            first = false;
            continue;
        }
        // The +1 is the blank that would join them. Example at width 5: visible ab and cd give
        // 2+1+2 = 5, not above 5, so they share a line; at width 4 cd starts a new one.
        const int64_t joined = static_cast<int64_t>(visible.size()) + 1 +
                               static_cast<int64_t>(pieceVisible.size());
        if (joined > width_) {
            lines.push_back(std::move(line));
            line = piece;
            visible = pieceVisible;
        } else {
            line += " ";
            line += piece;
            visible += " ";
            visible += pieceVisible;
        }
    }
    // Pushed even when every piece was empty, so an empty or all-blank text still gives one empty
    // line.
    lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> TableCell::WrapPlainWords() const
{
    // The same greedy fill for a text without markup, where a word shows as it is: words
    // are the runs between blanks with their NUL bytes left out, empty ones skipped.
    std::vector<std::string> lines;
    std::string line;
    std::string word;
    bool first = true;
    std::size_t start = 0;
    // The <= lets the run after the last blank be read too; empty text runs the loop once with an
    // empty word. Example: "ab  cd" yields ab, an empty run (skipped) and cd, after which start is
    // size + 1 and the loop stops.
    while (start <= text_.size()) {
        std::size_t end = text_.find(' ', start);
        if (end == std::string::npos) end = text_.size();
        word.assign(text_, start, end - start);
        start = end + 1;
        std::erase(word, '\0');
        if (word.empty()) {
            continue;
        }
        if (first) {
            line = word;
            first = false;
        } else if (static_cast<int64_t>(line.size() + 1 + word.size()) > width_) {
            lines.push_back(std::move(line));
            line = word;
        } else {
            line += ' ';
            line += word;
        }
    }
    lines.push_back(std::move(line));
    return lines;
}

void TableCell::PadLines(std::vector<std::string>& lines) const
{
    for (auto& line : lines) {
        line = PadToWidth(line, width_);
    }
}

// ---------------------------------------------------------------- TableRow

TableRow::TableRow(bool header) : TableRow(header, false) {}

TableRow::TableRow(bool header, bool endsBlock) : header_(header), endsBlock_(endsBlock) {}

void TableRow::AddCell(TableCell* cell)
{
    // A null cell is ignored, so the count and the indexes cover only real cells.
    if (cell != nullptr) {
        cells_.push_back(cell);
    }
}

TableCell* TableRow::GetCell(int64_t index) const
{
    // Out-of-range indexes, negative ones included, give null.
    if (index < 0 || index >= GetCellCount()) {
        return nullptr;
    }
    return cells_[static_cast<std::size_t>(index)];
}

std::string TableRow::ToCsv(const std::string& separator) const
{
    std::string csv;
    bool first = true;
    for (const TableCell* cell : cells_) {
        if (!first) {
            csv += separator;
        }
        first = false;
        // Header cells get apostrophes without any escaping; the parsers recognise header lines by
        // an apostrophe and strip every apostrophe from them.
        if (header_) {
            csv += "'" + cell->GetText() + "'";
        } else {
            csv += CsvField(cell->GetText(), separator);
        }
    }
    return csv;
}

// Three passes: collect every cell's lines and the tallest count, make that many rows carrying
// this row's flags, then deal line k of each cell into row k.
std::vector<std::unique_ptr<TableRow>> TableRow::GetLines() const
{
    std::vector<std::vector<std::string>> cellLines;
    cellLines.reserve(cells_.size());
    std::size_t lineCount = 0;
    for (const TableCell* cell : cells_) {
        cellLines.push_back(cell->GetLines());
        lineCount = std::max(lineCount, cellLines.back().size());
    }

    std::vector<std::unique_ptr<TableRow>> lineRows;
    lineRows.reserve(lineCount);
    for (std::size_t k = 0; k < lineCount; ++k) {
        lineRows.push_back(std::make_unique<TableRow>(header_, endsBlock_));
    }
    for (std::size_t c = 0; c < cells_.size(); ++c) {
        std::vector<std::string>& lines = cellLines[c];
        // Pads shorter cells with empty strings. Example: cells of 3 and 1 lines give 3 line rows,
        // and the second cell contributes its line, then two empty ones. A row without cells gives
        // no line rows.
        lines.resize(lineCount);
        for (std::size_t k = 0; k < lineCount; ++k) {
            // Each new cell keeps the source cell's width, so RenderRow pads even the empty lines
            // to the column; these cells belong to the caller, not to any grid.
            lineRows[k]->AddCell(new TableCell(lines[k], cells_[c]->GetWidth()));
        }
    }
    return lineRows;
}

std::unique_ptr<TableRow> TableRow::Clone() const
{
    auto copy = std::make_unique<TableRow>(header_, endsBlock_);
    for (const TableCell* cell : cells_) {
        copy->AddCell(cell->Clone().release());
    }
    return copy;
}

void TableRow::DeleteCells()
{
    for (TableCell* cell : cells_) {
        delete cell;
    }
    // Clearing leaves no dangling pointers, so a second call deletes nothing.
    cells_.clear();
}

// ---------------------------------------------------------------- TableColumn

TableColumn::TableColumn() = default;

TableColumn::TableColumn(int64_t width) : width_(width) {}

void TableColumn::AddCell(TableCell* cell)
{
    if (cell != nullptr) {
        cells_.push_back(cell);
    }
}

TableCell* TableColumn::GetCell(int64_t index) const
{
    if (index < 0 || index >= GetCellCount()) {
        return nullptr;
    }
    return cells_[static_cast<std::size_t>(index)];
}

void TableColumn::SetWidth(int64_t width)
{
    width_ = width;
    ApplyWidth();
}

void TableColumn::ApplyWidth()
{
    // Example: a fixed width of 10 in a column whose longest word has 14 characters gives 14 to
    // every cell; automatic gives the widest whole text.
    int64_t width = width_;
    if (width == -1) {
        width = GetWidestText();
    } else {
        // GetLongestWord runs first because it leaves every cell at width 1; the loop below then
        // overwrites that with the final width.
        width = std::max(width, GetLongestWord());
    }
    for (TableCell* cell : cells_) {
        cell->SetWidth(width);
    }
}

int64_t TableColumn::GetWidestText() const
{
    int64_t widest = 0;
    for (const TableCell* cell : cells_) {
        // Each full text is measured on one line, without wrapping; a column without cells gives
        // 0.
        widest = std::max(widest, cell->GetVisibleLength());
    }
    return widest;
}

int64_t TableColumn::GetLongestWord()
{
    // At width 1 every word lands on a line of its own.
    int64_t longest = 0;
    for (TableCell* cell : cells_) {
        // Leaves every cell at width 1, so the caller must set widths again afterwards, as
        // ApplyWidth does; this side effect is why the method is not const.
        cell->SetWidth(1);
        for (const std::string& line : cell->GetLines()) {
            longest = std::max(longest, VisibleSize(line));
        }
    }
    return longest;
}

void TableColumn::DeleteCells()
{
    for (TableCell* cell : cells_) {
        delete cell;
    }
    cells_.clear();
}

// ---------------------------------------------------------------- TextTable: filling

TextTable::TextTable() = default;

// Header detection and quoted cells are on here; ParseText does neither.
TextTable::TextTable(const std::string& text, const std::string& separators)
{
    ParseLines(text, separators, true);
}

TextTable::~TextTable() = default;

void TextTable::ParseText(const std::string& text, const std::string& separators)
{
    ParseLines(text, separators, false);
}

void TextTable::ParseLines(const std::string& text, const std::string& separators,
                           bool headerQuoting)
{
    // Any double quote anywhere sends the whole text through the CSV record splitter; otherwise
    // lines are split plainly and quotes stay as text.
    if (headerQuoting && text.find('"') != std::string::npos) {
        ParseQuotedCsv(text, separators);
        return;
    }
    TextList lines;
    SplitString(text, lines, "\n");
    for (std::string& line : lines) {
        bool header = false;
        if (headerQuoting) {
            if (line.find('\'') != std::string::npos) {
                // Every apostrophe on a header line is removed, not only an enclosing pair.
                line.erase(std::remove(line.begin(), line.end(), '\''), line.end());
                header = true;
            } else {
                // Only the leading quoted lines are headers; a quote in data stays.
                headerQuoting = false;
            }
        }
        AddRowFromText(line, separators, header, false);
    }
}

void TextTable::ParseQuotedCsv(const std::string& text, const std::string& separators)
{
    bool headerQuoting = true;
    for (CsvRecord& record : SplitCsvRecords(text, separators)) {
        bool header = false;
        // The flag is set by an apostrophe anywhere in the record, quoted cells included; the
        // first record without one ends header detection for all later records.
        if (headerQuoting && record.apostrophe) {
            for (std::string& cell : record.cells) {
                cell.erase(std::remove(cell.begin(), cell.end(), '\''), cell.end());
            }
            header = true;
        } else {
            headerQuoting = false;
        }
        AddRowFromList(record.cells, header, false);
    }
}

void TextTable::AddRowFromList(TextList& cells, bool header, bool endsBlock)
{
    auto row = std::make_unique<TableRow>(header, endsBlock);
    for (const std::string& text : cells) {
        // Every new cell starts at automatic width -1; real widths are set only at layout.
        row->AddCell(new TableCell(text, -1));
    }
    // The texts were copied into cells; clearing the list keeps the promise that the caller's
    // cells are taken.
    cells.clear();
    AddRowObject(std::move(row));
}

void TextTable::AddRowFromText(const std::string& text, const std::string& separators,
                               bool header, bool endsBlock)
{
    TextList cells;
    SplitString(text, cells, separators);
    AddRowFromList(cells, header, endsBlock);
}

void TextTable::AddRow(TextList& cells) { AddRowFromList(cells, false, false); }
void TextTable::AddRow(const std::string& text, const std::string& separators)
{
    AddRowFromText(text, separators, false, false);
}
// The single-text forms split at ",".
void TextTable::AddRow(const std::string& text) { AddRowFromText(text, ",", false, false); }

void TextTable::AddHeaderRow(TextList& cells) { AddRowFromList(cells, true, false); }
void TextTable::AddHeaderRow(const std::string& text, const std::string& separators)
{
    AddRowFromText(text, separators, true, false);
}
void TextTable::AddHeaderRow(const std::string& text) { AddRowFromText(text, ",", true, false); }

void TextTable::AddSectionRow(TextList& cells) { AddRowFromList(cells, false, true); }
void TextTable::AddSectionRow(const std::string& text, const std::string& separators)
{
    AddRowFromText(text, separators, false, true);
}
void TextTable::AddSectionRow(const std::string& text) { AddRowFromText(text, ",", false, true); }

void TextTable::AddColumn(TextList& cells)
{
    auto column = std::make_unique<TableColumn>(-1);
    for (const std::string& text : cells) {
        column->AddCell(new TableCell(text, -1));
    }
    cells.clear();
    AddColumnObject(std::move(column));
}

void TextTable::AddColumn(const std::string& text, const std::string& separators)
{
    TextList cells;
    SplitString(text, cells, separators);
    AddColumn(cells);
}
void TextTable::AddColumn(const std::string& text) { AddColumn(text, ","); }

void TextTable::AppendRows(const TableRowList& rows)
{
    // The row objects do not move when rows_ grows, only their unique_ptrs do, so pointers taken
    // from this same table stay valid while copies are appended.
    for (const TableRow* row : rows) {
        if (row != nullptr) {
            AddRowObject(row->Clone());
        }
    }
}

void TextTable::AppendRows(const TextTable& other)
{
    // Take the list first: appending a table to itself must copy each row once.
    AppendRows(other.GetRows(true));
}

void TextTable::SetColumnWidth(int64_t column, int64_t width)
{
    // Only stored: it takes effect at the next ApplyColumnWidths, and an index past the table's
    // columns is never read.
    fixedWidths_[column] = width;
}

void TextTable::AddRowObject(std::unique_ptr<TableRow> row)
{
    // Cells go to grid row rowCount_, which matches rows_.size() because AddColumnObject also
    // brings rows_ up to rowCount_; the grid then owns the cells while the row only lists them.
    int64_t column = 0;
    for (TableCell* cell : *row) {
        PlaceCell(rowCount_, column, cell);
        ++column;
    }
    // A longer row widens the table; shorter rows get empty cells at the next NormalizeGrid.
    columnCount_ = std::max(columnCount_, row->GetCellCount());
    ++rowCount_;
    rows_.push_back(std::move(row));
}

void TextTable::AddColumnObject(std::unique_ptr<TableColumn> column)
{
    int64_t rowIndex = 0;
    // Example: with header row 0 and data row 1, a column of three cells lands in rows 1, 2 and 3,
    // and rowCount_ grows to 4. The index columnCount_ lies past every row's cells.
    for (TableCell* cell : *column) {
        // A column's cells are data; header rows keep their own cells.
        while (rowIndex < static_cast<int64_t>(rows_.size()) &&
               rows_[static_cast<std::size_t>(rowIndex)]->IsHeader()) {
            ++rowIndex;
        }
        PlaceCell(rowIndex, columnCount_, cell);
        ++rowIndex;
        rowCount_ = std::max(rowCount_, rowIndex);
    }
    ++columnCount_;
    // Rows the column reached get their objects now, so that a row added later is
    // registered at its own position (the grid index and the list position agree).
    AddMissingRows();
}

void TextTable::AddMissingRows()
{
    while (static_cast<int64_t>(rows_.size()) < rowCount_) {
        rows_.push_back(std::make_unique<TableRow>(false, false));
    }
}

// The grid grows to reach the position and takes the cell; reset deletes any cell already stored
// there.
void TextTable::PlaceCell(int64_t row, int64_t column, TableCell* cell)
{
    const auto r = static_cast<std::size_t>(row);
    const auto c = static_cast<std::size_t>(column);
    if (grid_.size() <= r) {
        grid_.resize(r + 1);
    }
    if (grid_[r].size() <= c) {
        grid_[r].resize(c + 1);
    }
    grid_[r][c].reset(cell);
}

TableCell* TextTable::GridCell(int64_t row, int64_t column)
{
    const auto r = static_cast<std::size_t>(row);
    const auto c = static_cast<std::size_t>(column);
    if (r >= grid_.size() || c >= grid_[r].size() || !grid_[r][c]) {
        // A gap gets an empty automatic cell, so every position a row or column asks for has a
        // cell that the grid owns.
        PlaceCell(row, column, new TableCell("", -1));
    }
    return grid_[r][c].get();
}

// ---------------------------------------------------------------- TextTable: reading

TableRowList TextTable::GetRows(bool includeHeaders) const
{
    TableRowList rows;
    rows.reserve(rows_.size());
    for (const auto& row : rows_) {
        if (includeHeaders || !row->IsHeader()) {
            rows.push_back(row.get());
        }
    }
    return rows;
}

// ---------------------------------------------------------------- TextTable: layout

void TextTable::NormalizeGrid()
{
    // Makes every position of the rowCount_ by columnCount_ rectangle exist: row objects first,
    // then column objects, then each row and each column takes the grid cells it lacks.
    AddMissingRows();
    while (static_cast<int64_t>(columns_.size()) < columnCount_) {
        columns_.push_back(std::make_unique<TableColumn>(-1));
    }
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        TableRow& row = *rows_[r];
        // Only positions past the row's current count are filled, so a row's own cells must sit at
        // 0 to n-1; a repeated call adds only what is new.
        for (int64_t i = row.GetCellCount(); i < columnCount_; ++i) {
            row.AddCell(GridCell(static_cast<int64_t>(r), i));
        }
    }
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        TableColumn& column = *columns_[c];
        // Columns hold no cells until here; each call appends the rows added since the previous
        // one.
        for (int64_t i = column.GetCellCount(); i < rowCount_; ++i) {
            column.AddCell(GridCell(i, static_cast<int64_t>(c)));
        }
    }
}

void TextTable::ApplyColumnWidths()
{
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        // A width from SetColumnWidth wins; any other column uses its own stored width, which
        // stays -1 for automatic.
        auto fixed = fixedWidths_.find(static_cast<int64_t>(c));
        if (fixed != fixedWidths_.end()) {
            columns_[c]->SetWidth(fixed->second);
        } else {
            columns_[c]->ApplyWidth();
        }
    }
}

// ---------------------------------------------------------------- TextTable: output

std::string TextTable::RenderRow(const TableRow& row, bool indent, bool frame,
                                 int64_t& widestLine, int64_t& widestTail) const
{
    // Example, framed and not indented, with cells ab and c at widths 2 and 1: the prefix "| ",
    // then "ab | ", then "c |" give | ab | c |, 10 wide, with a tail of 3 for "c |".
    const std::string bar = frame ? "|" : "";
    std::string prefix;
    if (indent) {
        // Indented means three blanks and then the bar, or four blanks in all without a frame.
        prefix = "   " + bar + " ";
    } else if (frame) {
        prefix = bar + " ";
    }
    const std::string between = frame ? " | " : "  ";
    const std::string after = frame ? " |" : "";

    // LineRows deletes the cells of these temporary rows when it leaves scope.
    LineRows lineRows{row.GetLines()};
    std::string text;
    bool firstLine = true;
    for (const auto& lineRow : lineRows.rows) {
        std::string line = prefix;
        int64_t tail = 0;
        const int64_t count = lineRow->GetCellCount();
        for (int64_t i = 0; i < count; ++i) {
            // Re-wrapping a line at its column width gives back that line, padded; a
            // line without markup (nearly all) is only padded, which is the same.
            const TableCell& cell = *lineRow->GetCell(i);
            std::string piece;
            if (!MayHoldMarkup(cell.GetText())) {
                piece = cell.GetWidth() == -1 ? cell.GetText()
                                              : PadToWidth(cell.GetText(), cell.GetWidth());
            } else {
                std::vector<std::string> pieceLines = cell.GetLines();
                piece = pieceLines.empty() ? std::string() : pieceLines.front();
            }
            piece += (i + 1 < count) ? between : after;
            // The tail leaves out the prefix and the first cell with its separator, so it runs
            // from the second cell to the line end; RenderText sizes the block separator by it.
            if (i > 0) {
                tail += VisibleSize(piece);
            }
            line += piece;
        }
        widestLine = std::max(widestLine, VisibleSize(line));
        widestTail = std::max(widestTail, tail);
        if (!firstLine) {
            text += "\n";
        }
        firstLine = false;
        text += line;
    }
    return text;
}

std::string TextTable::RenderText(bool indent, bool frame, bool showHeader)
{
    // Order matters: NormalizeGrid gives every row all its columns, and ApplyColumnWidths sets the
    // widths that GetLines and RenderRow read.
    NormalizeGrid();
    ApplyColumnWidths();

    int64_t widestLine = 0;
    int64_t widestTail = 0;
    std::string headerText;
    std::string block;
    std::vector<std::string> blocks;
    auto append = [](std::string& to, const std::string& text) {
        if (!to.empty()) {
            to += "\n";
        }
        to += text;
    };

    for (const auto& row : rows_) {
        // Header rows are measured even when they are not shown.
        std::string text = RenderRow(*row, indent, frame, widestLine, widestTail);
        if (row->IsHeader()) {
            append(headerText, text);
        } else if (row->EndsBlock()) {
            append(block, text);
            blocks.push_back(std::move(block));
            block.clear();
        } else {
            append(block, text);
        }
    }
    // Rows after the last section row form a final block.
    if (!block.empty()) {
        blocks.push_back(std::move(block));
    }

    // The rule is exactly as wide as the widest line, its indent included.
    const int64_t dashes = indent ? std::max<int64_t>(0, widestLine - 3) : widestLine;
    const std::string rule =
        (indent ? std::string("   ") : std::string()) + std::string(static_cast<std::size_t>(dashes), '-');
    // The block separator stands under the second and later columns, never indented.
    const std::string separator =
        std::string(static_cast<std::size_t>(std::max<int64_t>(0, dashes - widestTail)), ' ') +
        std::string(static_cast<std::size_t>(widestTail), '-');

    std::string result;
    const bool headerShown = showHeader && !headerText.empty();
    // Framed with a header: rule, header, rule, blocks, rule. Unframed: the header and one rule,
    // or no rule at all when no header is shown. Separator lines stand between blocks.
    if (headerShown) {
        if (frame) {
            result += rule + "\n";
        }
        result += headerText + "\n";
    }
    if (frame || headerShown) {
        result += rule + "\n";
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) {
            result += "\n" + separator + "\n";
        }
        result += blocks[i];
    }
    if (frame) {
        result += "\n" + rule;
    }
    return result;
}

std::string TextTable::ToString() { return RenderText(false, true, true); }
std::string TextTable::Render(bool indent) { return RenderText(indent, true, true); }
std::string TextTable::Render(bool indent, bool frame) { return RenderText(indent, frame, true); }

std::string TextTable::ToCsv(const std::string& separator, bool includeHeaders)
{
    // Normalizing first gives every record columnCount_ fields: with ",", rows of 3 and 1 cells
    // give a,b,c and x,,.
    NormalizeGrid();
    std::string headerPart;
    std::string dataPart;
    bool firstHeader = true;
    bool firstData = true;
    // All header rows come first, then all data rows, each group in table order, wherever the
    // headers stood among the rows.
    for (const auto& row : rows_) {
        if (row->IsHeader()) {
            if (!includeHeaders) {
                continue;
            }
            if (!firstHeader) {
                headerPart += "\n";
            }
            firstHeader = false;
            headerPart += row->ToCsv(separator);
        } else {
            if (!firstData) {
                dataPart += "\n";
            }
            firstData = false;
            dataPart += row->ToCsv(separator);
        }
    }
    // The joining line feed is added only when headers were written, so no blank line leads the
    // data.
    if (!headerPart.empty()) {
        headerPart += "\n";
    }
    return headerPart + dataPart;
}

std::string TextTable::ToCsv() { return ToCsv(",", true); }
std::string TextTable::ToCsv(bool includeHeaders) { return ToCsv(",", includeHeaders); }
std::string TextTable::ToCsv(const std::string& separator) { return ToCsv(separator, true); }
std::string TextTable::ToCsv(const char* separator)
{
    // A null separator becomes an empty one: cells are then joined directly, and only a quote, CR
    // or LF makes CsvField quote a cell.
    return ToCsv(std::string(separator != nullptr ? separator : ""), true);
}

bool TextTable::SaveCsv(const std::string& path, const std::string& separator)
{
    return SaveCsv(path, separator, false, true);
}

bool TextTable::SaveCsv(const std::string& path, const std::string& separator, bool append)
{
    return SaveCsv(path, separator, append, true);
}

bool TextTable::SaveCsv(const std::string& path, const std::string& separator, bool append,
                        bool includeHeaders)
{
    // Returns what FileStream::WriteFile returns; the CSV text is built in full before the write.
    return FileStream::WriteFile(path, ToCsv(separator, includeHeaders), append);
}

bool TextTable::SaveText(const std::string& path, bool indent)
{
    return SaveText(path, indent, false, true);
}

bool TextTable::SaveText(const std::string& path, bool indent, bool append)
{
    return SaveText(path, indent, append, true);
}

bool TextTable::SaveText(const std::string& path, bool indent, bool append, bool frame)
{
    // The header is always shown here; frame only changes the rules and bars.
    return FileStream::WriteFile(path, Render(indent, frame), append);
}

std::string TextTable::LinesToText(const TextList& lines, bool framed)
{
    TextTable table;
    // Only column 0 gets the minimum of 75; a line holding "," spreads over further automatic
    // columns.
    table.SetColumnWidth(0, 75);
    for (const std::string& line : lines) {
        table.AddRow(line);
    }
    // This table has no header rows, so ToCsv gives one record per input line.
    return framed ? table.ToString() : table.ToCsv();
}
