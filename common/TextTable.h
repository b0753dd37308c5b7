#pragma once
// Console text tables: every table the program prints, saves as CSV or reads back
// from "~"- or ","-separated text goes through these four classes.
//
// Ownership: a TextTable owns its rows, its columns and, through its cell grid, every
// cell. Rows and columns only list cell pointers; a row or column that holds cells
// outside a table (a clone, the line rows of TableRow::GetLines) releases them with
// DeleteCells. Widths are measured on the visible text, so colour markup never takes
// room in a table.

#include "common/Strings.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TableCell {
public:
    TableCell();
    explicit TableCell(int64_t width);
    explicit TableCell(const std::string& text);
    TableCell(const std::string& text, int64_t width);

    std::string GetText() const { return text_; }
    void SetText(const std::string& text) { text_ = text; }
    int64_t GetWidth() const { return width_; }
    void SetWidth(int64_t width) { width_ = width; }

    int64_t GetVisibleLength() const;
    std::unique_ptr<TableCell> Clone() const;

    // Width -1 yields the text as one line. Any other width wraps the words at blanks
    // (a word wider than the width stands alone, unbroken) and pads every line to the
    // width; there is always at least one line.
    std::vector<std::string> GetLines() const;

private:
    std::vector<std::string> WrapWords() const;
    std::vector<std::string> WrapPlainWords() const;
    void PadLines(std::vector<std::string>& lines) const;

    std::string text_;
    int64_t width_ = -1;
};

class TableRow {
public:
    using CellList = std::vector<TableCell*>;

    explicit TableRow(bool header);
    TableRow(bool header, bool endsBlock);
    TableRow(const TableRow&) = delete;
    TableRow& operator=(const TableRow&) = delete;

    void AddCell(TableCell* cell);
    TableCell* GetCell(int64_t index) const;
    int64_t GetCellCount() const { return static_cast<int64_t>(cells_.size()); }
    CellList::const_iterator begin() const { return cells_.begin(); }
    CellList::const_iterator end() const { return cells_.end(); }
    bool IsHeader() const { return header_; }
    bool EndsBlock() const { return endsBlock_; }

    // The cells' texts joined by the separator; header cells are enclosed in "'". A
    // data cell that holds the separator, a double quote, CR or LF is enclosed in double
    // quotes with its double quotes doubled; any other cell is written as it is.
    std::string ToCsv(const std::string& separator = ",") const;

    // One line row per display line of the tallest cell; shorter cells get empty
    // lines. The rows and their cells belong to the caller (DeleteCells).
    std::vector<std::unique_ptr<TableRow>> GetLines() const;

    // A new row with the same flags and a copy of every cell; the copied cells belong
    // to the caller until a table registers the row.
    std::unique_ptr<TableRow> Clone() const;

    void DeleteCells();

private:
    bool header_;
    bool endsBlock_;
    CellList cells_;
};

class TableColumn {
public:
    using CellList = std::vector<TableCell*>;

    TableColumn();
    explicit TableColumn(int64_t width);
    TableColumn(const TableColumn&) = delete;
    TableColumn& operator=(const TableColumn&) = delete;

    void AddCell(TableCell* cell);
    TableCell* GetCell(int64_t index) const;
    int64_t GetCellCount() const { return static_cast<int64_t>(cells_.size()); }
    CellList::const_iterator begin() const { return cells_.begin(); }
    CellList::const_iterator end() const { return cells_.end(); }
    int64_t GetWidth() const { return width_; }

    // Stores the width (-1 automatic) and applies it to the cells at once.
    void SetWidth(int64_t width);
    // Automatic: the widest visible text. Fixed: a minimum that the longest word of
    // the column may exceed; text is never cut.
    void ApplyWidth();
    int64_t GetWidestText() const;
    int64_t GetLongestWord();

    void DeleteCells();

private:
    int64_t width_ = -1;
    CellList cells_;
};

using TableRowList = std::vector<TableRow*>;

class TextTable {
public:
    TextTable();
    // Leading lines holding "'" become header rows with their quotes removed, the
    // form in which ToCsv writes headers. A cell that begins with a double quote is
    // read as ToCsv quotes it: up to the closing quote, separators and line feeds
    // included, a doubled quote standing for one.
    TextTable(const std::string& text, const std::string& separators);
    ~TextTable();
    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;

    // --- filling
    // Every line becomes one data row split at any of the separators.
    void ParseText(const std::string& text, const std::string& separators);

    // The list forms take the caller's cells and leave the list empty.
    void AddRow(TextList& cells);
    void AddRow(const std::string& text, const std::string& separators);
    void AddRow(const std::string& text);
    void AddHeaderRow(TextList& cells);
    void AddHeaderRow(const std::string& text, const std::string& separators);
    void AddHeaderRow(const std::string& text);
    void AddSectionRow(TextList& cells);
    void AddSectionRow(const std::string& text, const std::string& separators);
    void AddSectionRow(const std::string& text);
    void AddColumn(TextList& cells);
    void AddColumn(const std::string& text, const std::string& separators);
    void AddColumn(const std::string& text);

    // Adds a copy of each given row (flags and cells), in order.
    void AppendRows(const TableRowList& rows);
    // Copies of all rows of the other table, header rows included.
    void AppendRows(const TextTable& other);

    // A minimum width for the column; a later call for the same column replaces it.
    void SetColumnWidth(int64_t column, int64_t width);

    // --- reading
    TableRowList GetRows(bool includeHeaders = false) const;

    // --- output; no result ends with a line break
    std::string RenderText(bool indent, bool frame, bool showHeader);
    std::string ToString();
    std::string Render(bool indent);
    std::string Render(bool indent, bool frame);

    std::string ToCsv(const std::string& separator, bool includeHeaders);
    std::string ToCsv();
    std::string ToCsv(bool includeHeaders);
    std::string ToCsv(const std::string& separator);
    // Keeps a literal separator from binding to the bool form.
    std::string ToCsv(const char* separator);

    // False when the file cannot be written.
    bool SaveCsv(const std::string& path, const std::string& separator);
    bool SaveCsv(const std::string& path, const std::string& separator, bool append);
    bool SaveCsv(const std::string& path, const std::string& separator, bool append,
                 bool includeHeaders);
    bool SaveText(const std::string& path, bool indent);
    bool SaveText(const std::string& path, bool indent, bool append);
    bool SaveText(const std::string& path, bool indent, bool append, bool frame);

    // A one-column table (at least 75 wide), one row per line split at ",": framed
    // text, or its CSV text.
    static std::string LinesToText(const TextList& lines, bool framed);

private:
    void AddRowObject(std::unique_ptr<TableRow> row);
    // Hands the column's cells to the grid; the column object itself is rebuilt from
    // the grid at the next layout.
    void AddColumnObject(std::unique_ptr<TableColumn> column);
    void AddRowFromList(TextList& cells, bool header, bool endsBlock);
    void AddRowFromText(const std::string& text, const std::string& separators, bool header,
                        bool endsBlock);
    void ParseLines(const std::string& text, const std::string& separators, bool headerQuoting);
    void ParseQuotedCsv(const std::string& text, const std::string& separators);

    TableCell* GridCell(int64_t row, int64_t column);
    void PlaceCell(int64_t row, int64_t column, TableCell* cell);
    void AddMissingRows();
    void NormalizeGrid();
    void ApplyColumnWidths();
    std::string RenderRow(const TableRow& row, bool indent, bool frame, int64_t& widestLine,
                          int64_t& widestTail) const;

    std::vector<std::unique_ptr<TableRow>> rows_;
    std::vector<std::unique_ptr<TableColumn>> columns_;
    // Owns every cell: grid_[row][column], null where no cell was placed yet.
    std::vector<std::vector<std::unique_ptr<TableCell>>> grid_;
    std::map<int64_t, int64_t> fixedWidths_;
    int64_t rowCount_ = 0;
    int64_t columnCount_ = 0;
};
