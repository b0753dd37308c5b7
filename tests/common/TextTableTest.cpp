#include "common/TextTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string Blanks(std::size_t count) { return std::string(count, ' '); }
std::string Dashes(std::size_t count) { return std::string(count, '-'); }

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> CellTexts(const TableRow* row)
{
    std::vector<std::string> texts;
    for (const TableCell* cell : *row) texts.push_back(cell->GetText());
    return texts;
}

using Texts = std::vector<std::string>;

}  // namespace

// ------------------------------------------------------------------ rendering

TEST(TextTableRender, FramedTableWithHeader)
{
    TextTable table;
    table.AddHeaderRow("Drive Index:~0", "~");
    table.AddRow("Model Number:~ABC 123", "~");
    table.AddRow("Firmware:~X1", "~");

    EXPECT_EQ(table.ToString(),
              "---------------------------\n"
              "| Drive Index:  | 0       |\n"
              "---------------------------\n"
              "| Model Number: | ABC 123 |\n"
              "| Firmware:     | X1      |\n"
              "---------------------------");
    // The other public forms with their defaults give the same text.
    EXPECT_EQ(table.Render(false), table.ToString());
    EXPECT_EQ(table.Render(false, true), table.ToString());
}

TEST(TextTableRender, SectionRowClosesABlockWithASeparatorUnderTheLaterColumns)
{
    TextTable table;
    table.AddHeaderRow("H~X", "~");
    table.AddRow("a~1", "~");
    table.AddSectionRow("b~2", "~");
    table.AddRow("c~3", "~");

    EXPECT_EQ(table.ToString(),
              "---------\n"
              "| H | X |\n"
              "---------\n"
              "| a | 1 |\n"
              "| b | 2 |\n"
              "      ---\n"
              "| c | 3 |\n"
              "---------");
}

TEST(TextTableRender, IndentedPlainTableAsThePartitionScreenShowsIt)
{
    TextTable table;
    table.AddHeaderRow("Partition~", "~");
    table.AddRow("Path:~/dev/sda1", "~");
    table.AddRow("Type:~ext4", "~");

    const std::string expected = "    Partition" + Blanks(2 + 9) + "\n" +
                                 "   " + Dashes(21) + "\n" +
                                 "    Path:      /dev/sda1\n" +
                                 "    Type:      ext4" + Blanks(5);
    EXPECT_EQ(table.Render(true, false), expected);
}

TEST(TextTableRender, IndentedFramedTableKeepsItsSeparatorUnindented)
{
    TextTable table;
    table.AddSectionRow("a~1", "~");
    table.AddRow("c~3", "~");

    EXPECT_EQ(table.Render(true),
              "   ---------\n"
              "   | a | 1 |\n"
              "      ---\n"
              "   | c | 3 |\n"
              "   ---------");
}

TEST(TextTableRender, PlainTableJoinsColumnsWithTwoBlanks)
{
    TextTable table;
    table.AddSectionRow("a~1", "~");
    table.AddRow("c~3", "~");

    EXPECT_EQ(table.Render(false, false), "a  1\n   -\nc  3");
}

TEST(TextTableRender, EmptyTable)
{
    TextTable table;
    EXPECT_EQ(table.ToString(), "\n\n");
    EXPECT_EQ(table.Render(false, false), "");
    EXPECT_EQ(table.Render(true, false), "");
    EXPECT_EQ(table.Render(true, true), "   \n\n   ");
    EXPECT_EQ(table.ToCsv(), "");
}

TEST(TextTableRender, TableWithOnlyAHeaderRow)
{
    TextTable table;
    table.AddHeaderRow("H");
    EXPECT_EQ(table.ToString(), "-----\n| H |\n-----\n\n-----");
    EXPECT_EQ(table.Render(false, false), "H\n-\n");
}

TEST(TextTableRender, HiddenHeaderStillCountsForTheRule)
{
    TextTable table;
    table.AddHeaderRow("A much longer header");
    table.AddRow("x");
    EXPECT_EQ(table.RenderText(false, true, false),
              Dashes(24) + "\n| x" + Blanks(19) + " |\n" + Dashes(24));
}

TEST(TextTableRender, HeaderAddedAfterDataStillComesFirst)
{
    TextTable table;
    table.AddRow("a,1");
    table.AddHeaderRow("H,X");

    EXPECT_EQ(table.ToString(),
              "---------\n"
              "| H | X |\n"
              "---------\n"
              "| a | 1 |\n"
              "---------");
    EXPECT_EQ(table.ToCsv(), "'H','X'\na,1");
    EXPECT_EQ(table.ToCsv(false), "a,1");
}

TEST(TextTableRender, SectionRowAsTheLastRowAddsNoSeparator)
{
    TextTable table;
    table.AddRow("a,1");
    table.AddSectionRow("b,2");
    EXPECT_EQ(table.ToString(), "---------\n| a | 1 |\n| b | 2 |\n---------");
}

TEST(TextTableRender, ShortRowsArePaddedWithEmptyCells)
{
    TextTable table;
    table.AddRow("a,b,c");
    table.AddRow("d");
    EXPECT_EQ(table.ToString(),
              "-------------\n"
              "| a | b | c |\n"
              "| d |   |   |\n"
              "-------------");
    EXPECT_EQ(table.ToCsv(), "a,b,c\nd,,");
}

TEST(TextTableRender, RenderingAgainIncludesRowsAddedSinceAndIsStable)
{
    TextTable table;
    table.AddRow("a,1");
    const std::string first = table.ToString();
    EXPECT_EQ(table.ToString(), first);

    table.AddRow("longer,22");
    EXPECT_EQ(table.ToString(),
              "---------------\n"
              "| a      | 1  |\n"
              "| longer | 22 |\n"
              "---------------");
}

// ------------------------------------------------------------------ widths and wrapping

TEST(TextTableWidth, AutomaticColumnMeasuresTheRawTextAndRendersTrimmedWords)
{
    TextTable table;
    table.AddRow("x  y");
    table.AddRow("  z  ");
    EXPECT_EQ(table.Render(false, false), "x y  \nz    ");
}

TEST(TextTableWidth, FixedWidthIsAMinimumThatTheLongestWordExceeds)
{
    TextTable table;
    table.AddRow("aa bb cccccc dd");
    table.SetColumnWidth(0, 4);
    EXPECT_EQ(table.ToString(),
              "----------\n"
              "| aa bb  |\n"
              "| cccccc |\n"
              "| dd     |\n"
              "----------");
}

TEST(TextTableWidth, LaterFixedWidthReplacesTheEarlierOne)
{
    TextTable table;
    table.AddRow("ab");
    table.SetColumnWidth(0, 8);
    table.SetColumnWidth(0, 5);
    EXPECT_EQ(table.Render(false, false), "ab   ");
}

TEST(TextTableWidth, WrappedCellMakesTheRowTallerAndPadsItsNeighbours)
{
    TextTable table;
    table.AddRow("Key~one two three", "~");
    table.SetColumnWidth(1, 3);
    EXPECT_EQ(table.ToString(),
              "---------------\n"
              "| Key | one   |\n"
              "|     | two   |\n"
              "|     | three |\n"
              "---------------");
}

TEST(TextTableWidth, ZeroAndNegativeFixedWidthsWrapAtTheLongestWord)
{
    struct Case {
        int64_t width;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // The description column of the readers is set to 0: one word per line.
        {0, "Read error rate", "| Read  |\n| error |\n| rate  |"},
        {-5, "ab cd", "| ab |\n| cd |"},
        {-2, "ab cd", "| ab |\n| cd |"},
        // A column of empty cells is still one blank wide.
        {0, "", "|   |"},
        {-1, "ab cd", "| ab cd |"},  // -1 is automatic
    };
    for (const auto& c : cases) {
        TextTable table;
        table.AddRow(c.text);
        table.SetColumnWidth(0, c.width);
        const std::string rule = Dashes(Lines(c.expected).front().size());
        EXPECT_EQ(table.ToString(), rule + "\n" + c.expected + "\n" + rule)
            << "width " << c.width << " text '" << c.text << "'";
    }
}

TEST(TextTableWidth, FixedWidthForAColumnThatDoesNotExistChangesNothing)
{
    TextTable table;
    table.AddRow("a");
    table.SetColumnWidth(3, 10);
    table.SetColumnWidth(-1, 10);
    EXPECT_EQ(table.ToString(), "-----\n| a |\n-----");
}

TEST(TextTableWidth, VeryLongWordIsNeverBroken)
{
    const std::string word(100000, 'W');
    for (int64_t width : {int64_t{-1}, int64_t{0}, int64_t{-100}, int64_t{1}, int64_t{10}}) {
        TextTable table;
        table.AddRow("short " + word + " end");
        table.SetColumnWidth(0, width);
        const std::vector<std::string> lines = Lines(table.Render(false, false));
        if (width == -1) {
            EXPECT_EQ(lines, Texts{"short " + word + " end"});
        } else {
            EXPECT_EQ(lines, Texts({"short" + Blanks(word.size() - 5), word,
                                    "end" + Blanks(word.size() - 3)}))
                << "width " << width;
        }
    }
}

TEST(TextTableWidth, ColouredCellIsMeasuredByItsVisibleText)
{
    TextTable table;
    table.AddRow("<c:LIGHTRED>red x</c>");
    table.AddRow("abcdefgh");
    EXPECT_EQ(table.ToString(),
              "------------\n"
              "| <c:LIGHTRED>red</c> <c:LIGHTRED>x</c>    |\n"
              "| abcdefgh |\n"
              "------------");
}

TEST(TextTableWidth, ColouredWordNextToPlainCellsLinesUp)
{
    TextTable table;
    table.AddRow("Status~<c:LIGHTGREEN>Pass</c>", "~");
    table.AddRow("Health~Degraded", "~");
    EXPECT_EQ(table.Render(false, false),
              "Status  <c:LIGHTGREEN>Pass</c>    \n"
              "Health  Degraded");
}

// ------------------------------------------------------------------ cells and rows

TEST(TableCellLines, WrapPadAndSingleLineCases)
{
    struct Case {
        std::string text;
        int64_t width;
        Texts expected;
    };
    const std::vector<Case> cases = {
        {"a  b\nc", -1, {"a  b\nc"}},          // not wrapped: one line, breaks kept
        {"one two", 7, {"one two"}},           // exactly fits
        {"one two", 6, {"one   ", "two   "}},  // one short
        {"  ", 3, {"   "}},                    // blanks only: one padded line
        {"", 0, {""}},
        {"a b c", 0, {"a", "b", "c"}},
        {"a b c", -7, {"a", "b", "c"}},  // negative: wrapped, never padded
        {std::string("a\0b c", 5), 5, {"ab c "}},
        {std::string("a \0 \0\0 b", 8), 3, {"a b"}},  // a word of NULs alone is no word
        {"x    y   z", 4, {"x y ", "z   "}},             // runs of blanks count as one
        {"ab abcdef c", 4, {"ab  ", "abcdef", "c   "}},  // a long word stands alone
    };
    for (const auto& c : cases) {
        TableCell cell(c.text, c.width);
        EXPECT_EQ(cell.GetLines(), c.expected) << "width " << c.width;
    }
}

TEST(TableCellLines, ConstructorsAndClone)
{
    EXPECT_EQ(TableCell().GetText(), "");
    EXPECT_EQ(TableCell().GetWidth(), -1);
    EXPECT_EQ(TableCell(int64_t{4}).GetWidth(), 4);
    EXPECT_EQ(TableCell(std::string("t")).GetWidth(), -1);

    TableCell cell(std::string("ab\0cd", 5), 3);
    std::unique_ptr<TableCell> copy = cell.Clone();
    EXPECT_EQ(copy->GetText(), "ab");
    EXPECT_EQ(copy->GetWidth(), 3);
    EXPECT_EQ(TableCell("<c:LIGHTGREEN>Pass</c>").GetVisibleLength(), 4);
}

TEST(TableRowLines, TallestCellSetsTheLineCountAndFlagsAreKept)
{
    TableCell left("a b", 1);
    TableCell right("x", 3);
    TableRow row(true, true);
    row.AddCell(&left);
    row.AddCell(&right);

    std::vector<std::unique_ptr<TableRow>> lines = row.GetLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(CellTexts(lines[0].get()), Texts({"a", "x  "}));
    EXPECT_EQ(CellTexts(lines[1].get()), Texts({"b", ""}));
    for (auto& line : lines) {
        EXPECT_TRUE(line->IsHeader());
        EXPECT_TRUE(line->EndsBlock());
        EXPECT_EQ(line->GetCell(1)->GetWidth(), 3);
        line->DeleteCells();
    }
}

TEST(TableRowAccess, OutOfRangeIndexesGiveNull)
{
    TableCell cell("a");
    TableRow row(false);
    row.AddCell(&cell);
    row.AddCell(nullptr);
    EXPECT_EQ(row.GetCellCount(), 1);
    EXPECT_EQ(row.GetCell(0), &cell);
    EXPECT_EQ(row.GetCell(1), nullptr);
    EXPECT_EQ(row.GetCell(-1), nullptr);
    EXPECT_FALSE(row.IsHeader());
    EXPECT_FALSE(row.EndsBlock());

    TableColumn column;
    column.AddCell(&cell);
    EXPECT_EQ(column.GetCell(0), &cell);
    EXPECT_EQ(column.GetCell(1), nullptr);
    EXPECT_EQ(column.GetCell(-5), nullptr);
}

TEST(TableRowCsv, DataCellsAreQuotedOnlyWhenTheyWouldBreakTheLine)
{
    struct Case {
        std::string text;
        std::string comma;  // the field with separator ","
        std::string bar;    // the field with separator "|"
    };
    const std::vector<Case> cases = {
        {"plain text 1.0", "plain text 1.0", "plain text 1.0"},
        {"it's", "it's", "it's"},
        {"", "", ""},
        {"a,b", "\"a,b\"", "a,b"},
        {"a|b", "a|b", "\"a|b\""},
        {"say \"x\"", "\"say \"\"x\"\"\"", "\"say \"\"x\"\"\""},
        {"line\nnext", "\"line\nnext\"", "\"line\nnext\""},
        {"cr\r", "\"cr\r\"", "\"cr\r\""},
    };
    for (const Case& c : cases) {
        TableCell first("x");
        TableCell cell(c.text);
        TableRow data(false);
        data.AddCell(&first);
        data.AddCell(&cell);
        EXPECT_EQ(data.ToCsv(), "x," + c.comma) << c.text;
        EXPECT_EQ(data.ToCsv("|"), "x|" + c.bar) << c.text;
    }

    TableCell a("a,b");
    TableRow header(true);
    header.AddCell(&a);
    EXPECT_EQ(header.ToCsv(), "'a,b'");
}

TEST(TableColumnWidth, SetWidthAppliesToEveryCell)
{
    TableCell a("aa bb");
    TableCell b("c");
    TableColumn column;
    column.AddCell(&a);
    column.AddCell(&b);
    EXPECT_EQ(column.GetWidestText(), 5);
    EXPECT_EQ(column.GetLongestWord(), 2);

    column.SetWidth(-1);
    EXPECT_EQ(a.GetWidth(), 5);
    EXPECT_EQ(b.GetWidth(), 5);
    column.SetWidth(0);
    EXPECT_EQ(column.GetWidth(), 0);
    EXPECT_EQ(a.GetWidth(), 2);
    column.SetWidth(9);
    EXPECT_EQ(b.GetWidth(), 9);

    TableColumn empty;
    EXPECT_EQ(empty.GetWidestText(), 0);
    EXPECT_EQ(empty.GetLongestWord(), 0);
}

TEST(TableRowClone, CopiesFlagsAndCellsIndependently)
{
    TableCell a("a", 2);
    TableRow row(true, false);
    row.AddCell(&a);
    std::unique_ptr<TableRow> copy = row.Clone();
    ASSERT_EQ(copy->GetCellCount(), 1);
    EXPECT_NE(copy->GetCell(0), &a);
    EXPECT_EQ(copy->GetCell(0)->GetText(), "a");
    EXPECT_EQ(copy->GetCell(0)->GetWidth(), 2);
    EXPECT_TRUE(copy->IsHeader());
    EXPECT_FALSE(copy->EndsBlock());
    copy->DeleteCells();
    EXPECT_EQ(copy->GetCellCount(), 0);
}

// ------------------------------------------------------------------ filling

TEST(TextTableFill, ListFormsTakeTheCellsAndEmptyTheList)
{
    TextTable table;
    TextList cells = {"Index", "Model"};
    table.AddHeaderRow(cells);
    EXPECT_TRUE(cells.empty());
    cells = {"0", "M"};
    table.AddRow(cells);
    EXPECT_TRUE(cells.empty());
    cells = {"1", "N"};
    table.AddSectionRow(cells);
    EXPECT_TRUE(cells.empty());

    TableRowList all = table.GetRows(true);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[0]->IsHeader());
    EXPECT_FALSE(all[1]->IsHeader());
    EXPECT_FALSE(all[1]->EndsBlock());
    EXPECT_TRUE(all[2]->EndsBlock());
    EXPECT_EQ(CellTexts(all[2]), Texts({"1", "N"}));
    EXPECT_EQ(table.GetRows().size(), 2u);
}

TEST(TextTableFill, TextFormsSplitAtEverySeparatorAndKeepEmptyPieces)
{
    TextTable table;
    table.AddRow("a~~b~", "~");
    table.AddRow("x,y");       // "," when no separator is given
    table.AddRow("p|q~r", "|~");
    table.AddRow("");
    TableRowList rows = table.GetRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(CellTexts(rows[0]), Texts({"a", "", "b", ""}));
    EXPECT_EQ(CellTexts(rows[1]), Texts({"x", "y"}));
    EXPECT_EQ(CellTexts(rows[2]), Texts({"p", "q", "r"}));
    EXPECT_EQ(CellTexts(rows[3]), Texts({""}));
}

TEST(TextTableFill, AppendRowsCopiesRowsThatOutliveTheirTable)
{
    TextTable target;
    {
        TextTable source;
        source.AddHeaderRow("H,X");
        source.AddRow("a,1");
        source.AddSectionRow("b,2");
        target.AppendRows(source.GetRows(true));
    }
    EXPECT_EQ(target.ToCsv(), "'H','X'\na,1\nb,2");
    TableRowList rows = target.GetRows(true);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0]->IsHeader());
    EXPECT_TRUE(rows[2]->EndsBlock());

    // Appending a table to itself copies each row once.
    target.AppendRows(target);
    EXPECT_EQ(target.GetRows(true).size(), 6u);
    EXPECT_EQ(target.ToCsv(), "'H','X'\n'H','X'\na,1\nb,2\na,1\nb,2");
}

TEST(TextTableFill, ColumnsFillDataRowsFromTheTopSkippingHeaders)
{
    TextTable table;
    table.AddHeaderRow("H1,H2");
    table.AddColumn("x,y");
    EXPECT_EQ(table.ToCsv(), "'H1','H2',''\n,,x\n,,y");

    TextTable columns;
    columns.AddColumn("Name,Path");
    TextList second = {"sda", "/dev/sda"};
    columns.AddColumn(second);
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(columns.Render(false, false), "Name  sda     \nPath  /dev/sda");
}

TEST(TextTableFill, RowAddedAfterAColumnKeepsItsOwnPlace)
{
    TextTable table;
    table.AddColumn("c0,c1,c2");
    table.AddRow("x");
    EXPECT_EQ(table.ToCsv(), "c0\nc1\nc2\nx");
    EXPECT_EQ(table.Render(false, false), "c0\nc1\nc2\nx ");
}

// ------------------------------------------------------------------ reading text back

TEST(TextTableParse, LeadingQuotedLinesBecomeHeaders)
{
    TextTable table("'A'~'B'\nx~y\n'z'~w", "~");
    TableRowList all = table.GetRows(true);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[0]->IsHeader());
    EXPECT_EQ(CellTexts(all[0]), Texts({"A", "B"}));
    EXPECT_EQ(CellTexts(all[1]), Texts({"x", "y"}));
    EXPECT_FALSE(all[2]->IsHeader());
    EXPECT_EQ(CellTexts(all[2]), Texts({"'z'", "w"}));
    EXPECT_EQ(table.GetRows().size(), 2u);
}

TEST(TextTableParse, ParseTextHasNoHeaderHandling)
{
    TextTable table;
    table.ParseText("'A'~B\n~x", "~");
    TableRowList rows = table.GetRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(CellTexts(rows[0]), Texts({"'A'", "B"}));
    EXPECT_EQ(CellTexts(rows[1]), Texts({"", "x"}));
}

TEST(TextTableParse, LineBreaksGiveRowsOfOneEmptyCell)
{
    struct Case {
        std::string text;
        std::vector<Texts> rows;
    };
    const std::vector<Case> cases = {
        {"a~b\n", {{"a", "b"}, {""}}},
        {"", {{""}}},
        {"\n\n", {{""}, {""}, {""}}},
        {"~", {{"", ""}}},
        {"a\r\nb", {{"a\r"}, {"b"}}},  // only "\n" ends a line
    };
    for (const auto& c : cases) {
        TextTable table;
        table.ParseText(c.text, "~");
        std::vector<Texts> rows;
        for (const TableRow* row : table.GetRows()) rows.push_back(CellTexts(row));
        EXPECT_EQ(rows, c.rows) << "text '" << c.text << "'";
    }
}

TEST(TextTableParse, CsvTextReadsBackWithItsHeaders)
{
    TextTable table;
    table.AddHeaderRow("ID,Attribute,Value");
    table.AddRow("5,Reallocated Sectors,100");
    table.AddRow("9,Power On Hours");  // short row: padded in CSV
    const std::string csv = table.ToCsv();
    EXPECT_EQ(csv, "'ID','Attribute','Value'\n5,Reallocated Sectors,100\n9,Power On Hours,");

    TextTable back(csv, ",");
    TableRowList all = back.GetRows(true);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(all[0]->IsHeader());
    EXPECT_EQ(CellTexts(all[0]), Texts({"ID", "Attribute", "Value"}));
    EXPECT_EQ(CellTexts(all[2]), Texts({"9", "Power On Hours", ""}));
    EXPECT_EQ(back.ToCsv(), csv);
}

TEST(TextTableParse, QuotedCsvCellsReadBackAsTheyWere)
{
    const Texts hostile = {"a,b", "say \"x\"", "two\nlines", "cr\r\n", "\"", ",", "it's", ""};
    TextTable table;
    table.AddHeaderRow("ID,Text,Tail");
    for (const std::string& text : hostile) {
        TextList cells = {"01", text, "end"};
        table.AddRow(cells);
    }
    const std::string csv = table.ToCsv();

    TextTable back(csv, ",");
    TableRowList all = back.GetRows(true);
    ASSERT_EQ(all.size(), hostile.size() + 1);
    EXPECT_TRUE(all[0]->IsHeader());
    EXPECT_EQ(CellTexts(all[0]), Texts({"ID", "Text", "Tail"}));
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        EXPECT_FALSE(all[i + 1]->IsHeader());
        EXPECT_EQ(CellTexts(all[i + 1]), Texts({"01", hostile[i], "end"})) << i;
    }
    EXPECT_EQ(back.ToCsv(), csv);

    // The file form ends with a line feed: as without quotes, that gives a last row of
    // one empty cell.
    TextTable file(csv + "\n", ",");
    EXPECT_EQ(CellTexts(file.GetRows().back()), Texts({""}));
    EXPECT_EQ(file.GetRows().size(), hostile.size() + 1);
}

TEST(TextTableParse, QuotesInsideAPlainCellStayText)
{
    // Only a cell that begins with a quote is a quoted cell; the plain split and the
    // "~" parser never treat quotes specially.
    TextTable csv("'H','I'\nab\"c,\"d\"\"e\"\n\"open,to end", ",");
    TableRowList rows = csv.GetRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(CellTexts(rows[0]), Texts({"ab\"c", "d\"e"}));
    EXPECT_EQ(CellTexts(rows[1]), Texts({"open,to end"}));

    TextTable tilde;
    tilde.ParseText("\"a~b\"~c", "~");
    EXPECT_EQ(CellTexts(tilde.GetRows()[0]), Texts({"\"a", "b\"", "c"}));
}

TEST(TextTableParse, CsvOptionsAndSeparators)
{
    TextTable table;
    table.AddHeaderRow("H~X", "~");
    table.AddRow("a~1", "~");
    EXPECT_EQ(table.ToCsv("|"), "'H'|'X'\na|1");
    EXPECT_EQ(table.ToCsv(std::string(";")), "'H';'X'\na;1");
    EXPECT_EQ(table.ToCsv(";", false), "a;1");
    EXPECT_EQ(table.ToCsv(true), "'H','X'\na,1");
}

// ------------------------------------------------------------------ hostile text

// Model and serial strings come from drives and can hold anything.
TEST(TextTableHostile, DriveStringsRenderAndReadBackWithoutHarm)
{
    const std::vector<std::string> texts = {
        "MODEL~WITH~TILDES",
        "serial,with,commas",
        "quote ' \" '' end",
        "line\nbreak\r\n",
        std::string("nul\0inside", 10),
        "<c:RED>unclosed",
        "</c> stray close",
        "<c:no close angle </c>",
        "<c:RED><c:BLUE>nested</c> tail</c>",
        "<C:RED>upper</C>",
        "<c:>empty name</c>",
        "<c:RED></c>",
        "<c:RED>a    b</c>",
        "x<c:RED>y</c>z",
        "\x01\x7f\x80\xff",
        std::string(1000, ' '),
        std::string(300, '~'),
        "'",
    };
    for (const auto& text : texts) {
        for (int64_t width : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{3}, int64_t{-9}}) {
            TextTable table;
            table.AddHeaderRow("'Key'~<c:LIGHTRED>Va'lue</c>", "~");
            table.AddRow("Model:~" + text, "~");
            table.AddSectionRow(text + "~" + text, "~");
            table.AddRow(text);
            table.SetColumnWidth(1, width);

            for (bool indent : {false, true}) {
                for (bool frame : {false, true}) {
                    (void)table.Render(indent, frame);
                }
            }
            const std::string csv = table.ToCsv("~", true);
            TextTable back(csv, "~");
            (void)back.ToString();
            (void)back.ToCsv();
            TextTable parsed;
            parsed.ParseText(csv, ",~");
            (void)parsed.Render(true, false);
        }
    }
}

TEST(TextTableHostile, PlainDriveStringsKeepEveryFramedLineTheSameWidth)
{
    TextTable table;
    table.AddHeaderRow("Index~Model~Serial", "~");
    table.AddRow("0~SAMSUNG   MZ7LH960HAJR-00005~  S45NNA0M123456   ", "~");
    table.AddSectionRow("1~" + std::string(200, 'Q') + "~", "~");
    table.AddRow("2~a b c d e f~x", "~");
    table.SetColumnWidth(1, 7);
    table.SetColumnWidth(2, 0);
    for (bool indent : {false, true}) {
        const std::vector<std::string> lines = Lines(table.Render(indent));
        ASSERT_GT(lines.size(), 2u);
        const std::size_t width = lines.front().size();  // the rule
        for (const auto& line : lines) {
            if (line.find('|') != std::string::npos || line == lines.front()) {
                EXPECT_EQ(line.size(), width) << "'" << line << "'";
            } else {
                // The block separator is never indented.
                EXPECT_EQ(line.size(), indent ? width - 3 : width) << "'" << line << "'";
            }
        }
    }
}

TEST(TextTableHostile, MalformedCsvTextNeverBreaksTheReader)
{
    // A saved table is a file the user can edit or truncate: feed the reader a
    // deterministic stream of short texts made of the characters that matter.
    const std::string alphabet = "'~,\n\r <c:/>RED\"x";
    uint32_t state = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = round % 40;
        for (int i = 0; i < length; ++i) {
            state = state * 1103515245u + 12345u;
            text += alphabet[(state >> 16) % alphabet.size()];
        }
        TextTable table(text, ",~");
        for (const TableRow* row : table.GetRows(true)) {
            for (int64_t i = -1; i <= row->GetCellCount(); ++i) {
                const TableCell* cell = row->GetCell(i);
                if (i < 0 || i == row->GetCellCount()) {
                    EXPECT_EQ(cell, nullptr);
                } else {
                    ASSERT_NE(cell, nullptr);
                    (void)cell->GetText();
                }
            }
        }
        table.SetColumnWidth(0, (round % 5) - 2);
        (void)table.ToString();
        (void)table.Render(true, false);
        TextTable again(table.ToCsv(), ",");
        (void)again.ToString();
    }
}

// ------------------------------------------------------------------ files

class TextTableFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        directory_ = std::filesystem::temp_directory_path() /
                     ("corvane_texttable_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(directory_);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::string Path(const std::string& name) const { return (directory_ / name).string(); }

    static std::string Contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static void Fill(TextTable& table)
    {
        table.AddHeaderRow("Attribute,Result");
        table.AddRow("Wear,<c:LIGHTGREEN>Pass</c>");
    }

    std::filesystem::path directory_;
};

TEST_F(TextTableFiles, SaveCsvWritesTheCsvTextAndOneLineBreakWithoutMarkup)
{
    TextTable table;
    Fill(table);
    const std::string path = Path("table.csv");
    ASSERT_TRUE(table.SaveCsv(path, ","));
    EXPECT_EQ(Contents(path), "'Attribute','Result'\nWear,Pass\n");

    ASSERT_TRUE(table.SaveCsv(path, ";", true, false));
    EXPECT_EQ(Contents(path), "'Attribute','Result'\nWear,Pass\nWear;Pass\n");

    ASSERT_TRUE(table.SaveCsv(path, "~", false));
    EXPECT_EQ(Contents(path), "'Attribute'~'Result'\nWear~Pass\n");

    // The saved file reads back as the table it came from.
    TextTable back(Contents(path), "~");
    EXPECT_EQ(back.GetRows(true).size(), 3u);  // the final line break gives an empty row
    EXPECT_EQ(CellTexts(back.GetRows().front()), Texts({"Wear", "Pass"}));
}

TEST_F(TextTableFiles, SaveTextWritesTheRenderedTable)
{
    TextTable table;
    Fill(table);
    const std::string path = Path("table.txt");
    ASSERT_TRUE(table.SaveText(path, false));
    const std::string framed =
        "----------------------\n"
        "| Attribute | Result |\n"
        "----------------------\n"
        "| Wear      | Pass   |\n"
        "----------------------\n";
    EXPECT_EQ(Contents(path), framed);

    ASSERT_TRUE(table.SaveText(path, false, true, false));
    EXPECT_EQ(Contents(path), framed +
                                  "Attribute  Result\n"
                                  "-----------------\n"
                                  "Wear       Pass  \n");

    ASSERT_TRUE(table.SaveText(path, true, false));
    EXPECT_EQ(Lines(Contents(path)).front(), "   " + Dashes(22));
}

TEST_F(TextTableFiles, UnwritablePathGivesFalseAndLeavesTheTableAlone)
{
    TextTable table;
    Fill(table);
    const std::string before = table.ToCsv();
    const std::string path = Path("missing/dir/table.csv");
    EXPECT_FALSE(table.SaveCsv(path, ","));
    EXPECT_FALSE(table.SaveText(path, false));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(table.ToCsv(), before);
}

// ------------------------------------------------------------------ lines helper

TEST(TextTableLines, LinesToTextUsesAWideFirstColumn)
{
    const TextList lines = {"first,1", "second"};
    EXPECT_EQ(TextTable::LinesToText(lines, false), "first,1\nsecond,");

    const std::string framed = TextTable::LinesToText(lines, true);
    const std::string rule = Dashes(2 + 75 + 3 + 1 + 2);
    EXPECT_EQ(framed, rule + "\n" +
                          "| first" + Blanks(70) + " | 1 |\n" +
                          "| second" + Blanks(69) + " |   |\n" + rule);
}
