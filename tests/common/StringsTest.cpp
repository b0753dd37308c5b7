#include "common/Strings.h"
#include "support/FakeSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

std::vector<std::string> ToVector(const TextList& list) { return {list.begin(), list.end()}; }

// --- platform layer

TEST(ExecuteCommand, AppendsNonEmptyLinesThroughTheSeam)
{
    TestSupport::FakeSystem host;
    host.SetPipelineOutput("list", "a\n\nb");
    host.SetPipelineOutput("crlf", "x\r\n\n\n");
    TextList lines{"kept"};
    EXPECT_TRUE(ExecuteCommand("list", lines));
    EXPECT_TRUE(ExecuteCommand("crlf", lines));
    EXPECT_TRUE(ExecuteCommand("silent", lines));
    EXPECT_EQ(ToVector(lines), (std::vector<std::string>{"kept", "a", "b", "x\r"}));
    EXPECT_EQ(host.commandLines, (std::vector<std::string>{"list", "crlf", "silent"}));
}

TEST(ExecuteCommand, PipeThatCannotOpenAppendsNothing)
{
    struct BrokenPipes : TestSupport::FakeSystem {
        bool RunPipeline(const std::string&, std::string& output) override
        {
            output = "should not be read\n";
            return false;
        }
    } host;
    TextList lines;
    EXPECT_FALSE(ExecuteCommand("ls", lines));
    EXPECT_TRUE(lines.empty());
}

TEST(ExecuteCommand, RealShellFinalLineWithoutLineFeed)
{
    TextList lines;
    EXPECT_TRUE(ExecuteCommand("printf 'a\\n\\nb'; exit 3", lines));
    EXPECT_EQ(ToVector(lines), (std::vector<std::string>{"a", "b"}));
}

TEST(ShellQuote, QuotesOneWordEvenWithQuotesAndShellSyntax)
{
    const struct {
        std::string word, quoted;
    } cases[] = {
        {"sda", "'sda'"},
        {"", "''"},
        {"a'b", "'a'\\''b'"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShellQuote(c.word), c.quoted) << c.word;

    // The real shell gets back exactly the word, one argument, nothing expanded.
    for (const std::string& word :
         std::vector<std::string>{"it's $(echo no) `x` *; | & \"q\"", "'", "a b"}) {
        std::string output;
        ASSERT_TRUE(Platform::RealSystem().RunPipeline("printf '%s|' " + ShellQuote(word), output));
        EXPECT_EQ(output, word + "|");
    }
}

class DeleteTestFilesTest : public ::testing::Test {
protected:
    const std::string folder = "/mnt/QuorvTestFolder";
    TestSupport::FakeSystem host;

    bool Exists(const std::string& name)
    {
        struct stat info {};
        return host.Stat(folder + "/" + name, &info) == 0;
    }
};

TEST_F(DeleteTestFilesTest, RemovesOnlyRegularFilesWhoseNamesBeginWithThePrefixLiterally)
{
    host.AddFile(folder + "/run_1", "x");
    host.AddFile(folder + "/run_2.bin", "x");
    host.AddFile(folder + "/other", "x");
    host.AddFile(folder + "/xrun_1", "x");
    host.AddDirectory(folder + "/run_dir");
    host.AddFile(folder + "/run_dir/run_inner", "x");
    TestSupport::SimulatedNode* noNode = nullptr;
    host.AddNode(folder + "/run_node", noNode);

    DeleteTestFiles("ignored", "run_");

    EXPECT_FALSE(Exists("run_1"));
    EXPECT_FALSE(Exists("run_2.bin"));
    EXPECT_TRUE(Exists("other"));
    EXPECT_TRUE(Exists("xrun_1"));
    EXPECT_TRUE(Exists("run_dir"));
    EXPECT_TRUE(Exists("run_dir/run_inner"));
    EXPECT_TRUE(Exists("run_node"));
    EXPECT_TRUE(host.commandLines.empty());
}

TEST_F(DeleteTestFilesTest, QuotesAndWildcardsInThePrefixAreJustBytes)
{
    host.AddFile(folder + "/it's*1", "x");
    host.AddFile(folder + "/its_1", "x");
    host.AddFile(folder + "/it's_1", "x");
    host.AddFile(folder + "/a", "x");

    DeleteTestFiles("", "it's*");
    EXPECT_FALSE(Exists("it's*1"));
    EXPECT_TRUE(Exists("its_1"));
    EXPECT_TRUE(Exists("it's_1"));

    DeleteTestFiles("", "*");
    DeleteTestFiles("", "?");
    DeleteTestFiles("", "'; rm -rf / #");
    EXPECT_TRUE(Exists("its_1"));
    EXPECT_TRUE(Exists("a"));
    EXPECT_TRUE(host.commandLines.empty());
}

TEST_F(DeleteTestFilesTest, MissingFolderIsQuiet)
{
    DeleteTestFiles("", "run_");
    EXPECT_TRUE(host.commandLines.empty());
}

TEST(Platform, SleepBuffersAndName)
{
    TestSupport::FakeSystem host;
    SleepSeconds(3);
    EXPECT_EQ(host.sleeps, std::vector<int>{3});

    uint8_t* buffer = AllocateBuffer(512);
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(buffer[i], 0) << i;
    FreeBuffer(buffer);
    uint8_t* empty = AllocateBuffer(0);
    EXPECT_NE(empty, nullptr);
    FreeBuffer(empty);
    FreeBuffer(nullptr);

    EXPECT_EQ(GetOSName(), "Linux");
}

// --- byte-level helpers

TEST(SwapAtaString, SwapsPairsAndBlanksBytesOutsideBangToLowerZ)
{
    const struct {
        Bytes in, out;
    } cases[] = {
        {{'O', 'M', 'E', 'D', ' ', 'L'}, {'M', 'O', 'D', 'E', 'L', ' '}},
        {{'A', 0xFF, 0x80, '!'}, {' ', 'A', '!', ' '}},
        {{'z', '{', '|', '}', '~', 0x7F, 0x00, '\t'}, {' ', 'z', ' ', ' ', ' ', ' ', ' ', ' '}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        Bytes bytes = c.in;
        SwapAtaString(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(bytes, c.out);
    }
}

TEST(ByteHelpers, SwapsAndLittleEndianReads)
{
    EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(ByteSwap64(0x0102030405060708ull), 0x0807060504030201ull);
    const uint8_t bytes[] = {0xAA, 0x01, 0x02, 0x03, 0x84};
    EXPECT_EQ(ReadLittleEndian32(bytes, 1), 0x84030201u);
    EXPECT_EQ(ReadLittleEndian16(bytes, 0), 0x01AAu);
}

TEST(RandomInRange, StaysInsideTheRange)
{
    EXPECT_EQ(RandomInRange(7, 7), 7u);
    for (int i = 0; i < 1000; ++i) {
        uint64_t value = RandomInRange(10, 20);
        ASSERT_GE(value, 10u);
        ASSERT_LE(value, 20u);
    }
}

// --- text tests and edits

TEST(TextTests, CaseInsensitiveAndPrefixChecks)
{
    EXPECT_TRUE(ContainsNoCase("DRIVE", "rive"));
    EXPECT_TRUE(ContainsNoCase("", ""));
    EXPECT_TRUE(ContainsNoCase("abc", ""));
    EXPECT_TRUE(ContainsNoCase("abc", std::string("B\0zz", 4)));  // the part ends at its NUL
    EXPECT_FALSE(ContainsNoCase("abc", "abcd"));
    EXPECT_FALSE(ContainsNoCase("\xC4", "\xE4"));  // only A-Z fold

    EXPECT_TRUE(EqualsNoCase("Ab", "aB"));
    EXPECT_FALSE(EqualsNoCase("ab", "ab "));
    EXPECT_TRUE(EqualsNoCase("", ""));

    EXPECT_TRUE(StartsWith("abc", ""));
    EXPECT_TRUE(StartsWith("abc", "ab"));
    EXPECT_FALSE(StartsWith("ab", "abc"));
    EXPECT_FALSE(StartsWith("Abc", "ab"));

    EXPECT_EQ(ToLower("AbZ@[\xC4z"), "abz@[\xC4z");
}

TEST(TextEdits, ReplaceTrimAndCopy)
{
    EXPECT_EQ(ReplaceFirst("a-b-c", "-", "+"), "a+b-c");
    EXPECT_EQ(ReplaceFirst("abc", "x", "y"), "abc");
    EXPECT_EQ(ReplaceFirst("abc", "", "<"), "<abc");

    const struct {
        std::string in, out;
    } trims[] = {
        {"  A B  ", "A B"},
        {std::string("A\0B\0", 4), "AB"},
        {std::string(" \0 x", 4), "x"},
        {"\tA ", "\tA"},
        {"A\n", "A\n"},
        {"    ", ""},
        {"", ""},
    };
    for (const auto& c : trims) {
        std::string text = c.in;
        TrimSpaces(text);
        EXPECT_EQ(text, c.out);
    }

    EXPECT_EQ(CopyString(std::string("ab\0cd", 5)), "ab");
    EXPECT_EQ(CopyString("abc"), "abc");

    char* copy = ToCString(std::string("a\0b", 3));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::string(copy, 4), std::string("a\0b\0", 4));
    std::free(copy);
}

// --- number checks and parsing

TEST(NumberChecks, AcceptanceRules)
{
    const struct {
        std::string text;
        bool decimalDigits, number, hexNumber;
    } cases[] = {
        {"", true, true, true},
        {"0123", true, true, true},
        {"-", false, true, false},
        {"-12", false, true, false},
        {"1.2.3", false, true, false},
        {"+1", false, false, false},
        {"1e5", false, false, true},
        {" 1", false, false, false},
        {"1-", false, false, false},
        {"--1", false, false, false},
        {"0x1F", false, false, true},
        {"0XaB", false, false, true},
        {"1F", false, false, true},
        {"0xG1", false, false, false},
        {"x1", false, false, false},
        {"0x", false, false, true},
        {"0xx", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDecimalDigits(c.text), c.decimalDigits) << '"' << c.text << '"';
        EXPECT_EQ(IsNumber(c.text), c.number) << '"' << c.text << '"';
        EXPECT_EQ(IsHexNumber(c.text), c.hexNumber) << '"' << c.text << '"';
    }
}

TEST(NumberParsing, ParseLongReadsLikeAStreamAndSaturates)
{
    const struct {
        std::string text;
        int64_t value;
    } cases[] = {
        {"99999999999999999999", kMax},
        {"-99999999999999999999", kMin},
        {"9223372036854775807", kMax},
        {"9223372036854775808", kMax},
        {"-9223372036854775808", kMin},
        {"-9223372036854775809", kMin},
        {"  42", 42},
        {"\t\n-3x", -3},
        {"+7", 7},
        {"12abc", 12},
        {"- 3", 0},
        {"abc", 0},
        {"", 0},
        {"0x10", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseLong(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberParsing, ParseHexLongReadsBase16AndIgnoresMarkup)
{
    const struct {
        std::string text;
        int64_t value;
    } cases[] = {
        {"0x1F", 31},
        {"1f", 31},
        {"0X7fffffffffffffff", kMax},
        {"0xFFFFFFFFFFFFFFFF", kMax},
        {"8000000000000000", kMax},
        {"-8000000000000000", kMin},
        {"-0x10", -16},
        {" ff zz", 255},
        {"<c:LIGHTRED>0x1A</c>", 26},
        {"0xG", 0},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHexLong(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberParsing, ParseNumberPicksHexOnlyForAPrefixedHexText)
{
    const struct {
        std::string text;
        int64_t value;
    } cases[] = {
        {"0x", 0},
        {"", 0},
        {"abc", 0},
        {"0xFFFFFFFFFFFFFFFF", kMax},
        {"12abc", 12},
        {"0X10", 16},
        {"0x1A", 26},
        {"26", 26},
        {"0x1G", 0},
        {" 0x10", 0},
        {"-5", -5},
        {"1F", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

// --- number formatting

TEST(NumberFormatting, DecimalPaddedFixedAndHex)
{
    EXPECT_EQ(ToDecimalString(static_cast<uint64_t>(int64_t(-1))), "18446744073709551615");
    EXPECT_EQ(ToDecimalString(0), "0");
    EXPECT_EQ(ToSignedDecimalString(-1), "-1");
    EXPECT_EQ(ToSignedDecimalString(kMin), "-9223372036854775808");

    EXPECT_EQ(ToZeroPaddedString(5, 3), "005");
    EXPECT_EQ(ToZeroPaddedString(7, 0), "7");
    EXPECT_EQ(ToZeroPaddedString(12345, 3), "12345");

    EXPECT_EQ(ToFixedString(0, 2, 465.7571), "465.76");
    EXPECT_EQ(ToFixedString(6, 2, 1.5), "001.50");
    EXPECT_EQ(ToFixedString(7, 2, -1.5), "00-1.50");
    EXPECT_EQ(ToFixedString(0, 0, 3.0), "3");

    const struct {
        uint64_t value;
        int32_t width;
        std::string text;
    } hex[] = {
        {255, 2, "FF"},
        {10, 4, "000A"},
        {0, 0, "0"},
        {0xABC, 2, "ABC"},
        {~0ull, 0, "FFFFFFFFFFFFFFFF"},
        {5, -3, "5"},
    };
    for (const auto& c : hex) EXPECT_EQ(ToHexString(c.value, c.width), c.text);
}

TEST(NumberFormatting, FormatSize)
{
    const struct {
        int64_t count;
        bool decimalUnits, wholeNumber;
        std::string text;
    } cases[] = {
        {0, false, false, "0.00 MB"},
        {1048576, false, false, "1.00 MB"},
        {500107862016, false, false, "465.76 GB"},
        {2000398934016, false, false, "1.82 TB"},
        {500107862016, true, true, "500 GB"},
        {1073741823, false, false, "1024.00 MB"},
        {1073741824, false, false, "1.00 GB"},
        {1073741823, false, true, "1023 MB"},
        {int64_t(1) << 61, false, false, "2048.00 PB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatSize(c.count, c.decimalUnits, c.wholeNumber), c.text) << c.count;
    }
}

TEST(NumberFormatting, JoinBytesDecimal)
{
    const uint8_t bytes[] = {0, 12, 255};
    EXPECT_EQ(JoinBytesDecimal(bytes, 3), "0~12~255");
    EXPECT_EQ(JoinBytesDecimal(bytes, 0), "");
}

TEST(HexDump, LaysOutOffsetsGroupsAndCharacterColumn)
{
    const Bytes sample = {0xEC, 0x00, 0x41, 0x42, 0x20, 0x7F, 0x80, 0x7E,
                          0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37};
    EXPECT_EQ(HexDump(sample.data(), 16, 16),
              "0000: EC 00 41 42 20 7F 80 7E  30 31 32 33 34 35 36 37  ..AB...~01234567");

    const Bytes nine = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'};
    EXPECT_EQ(HexDump(nine.data(), 9, 16), "0000: 41 42 43 44 45 46 47 48  49  ABCDEFGHI");

    Bytes seventeen(17, 0x50);
    EXPECT_EQ(HexDump(seventeen.data(), 17, 16),
              "0000: 50 50 50 50 50 50 50 50  50 50 50 50 50 50 50 50  PPPPPPPPPPPPPPPP\n"
              "0010: 50  P");

    // Twenty bytes per line: a second extra blank before the 17th byte.
    Bytes twenty(20, 0x21);
    EXPECT_EQ(HexDump(twenty.data(), 20, 20),
              "0000: 21 21 21 21 21 21 21 21  21 21 21 21 21 21 21 21  21 21 21 21  "
              "!!!!!!!!!!!!!!!!!!!!");

    Bytes image(64, 0x00);
    std::string dump = HexDump(image.data(), 64, 16);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 3);
    EXPECT_NE(dump.back(), '\n');
    EXPECT_EQ(dump.substr(dump.rfind('\n') + 1, 6), "0030: ");

    EXPECT_EQ(HexDump(image.data(), 0, 16), "");
    EXPECT_EQ(HexDump(image.data(), 4, 0), "");  // outside the contract: nothing, no endless loop
}

TEST(HexDump, CompactFormGroupsFourBytes)
{
    Bytes bytes;
    for (int i = 0; i < 18; ++i) bytes.push_back(static_cast<uint8_t>(i < 16 ? i : 0x41));
    EXPECT_EQ(HexDumpCompact(bytes.data(), 18),
              "0000: 00010203 04050607 08090A0B 0C0D0E0F ................\n"
              "0010: 4141 AA");
}

// --- splitting

TEST(SplitString, PiecesBetweenDelimitersAppended)
{
    const struct {
        std::string text, delimiters;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a~~b~", "~", {"a", "", "b", ""}},
        {"", "~", {""}},
        {"x", "", {"x"}},
        {"~x", "~", {"", "x"}},
        {"a b,c", " ,", {"a", "b", "c"}},
        {" a ", " ", {"", "a", ""}},
        {"ab~c", std::string("~\0b", 3), {"ab", "c"}},  // the set ends at its NUL
    };
    for (const auto& c : cases) {
        TextList list{"old"};
        SplitString(c.text, list, c.delimiters);
        std::vector<std::string> expected{"old"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(ToVector(list), expected) << '"' << c.text << '"';

        std::vector<std::string> vector{"old"};
        SplitString(c.text, vector, c.delimiters);
        EXPECT_EQ(vector, expected) << '"' << c.text << '"';
    }
}

TEST(WideText, ByteForByteConversionsAndSameRules)
{
    EXPECT_EQ(ToWide("A\xC4"), (std::wstring{L'A', static_cast<wchar_t>(-60)}));
    EXPECT_EQ(ToNarrow(ToWide("A\xC4z")), "A\xC4z");
    EXPECT_EQ(ToNarrow(std::wstring{static_cast<wchar_t>(0x141)}), "A");

    EXPECT_TRUE(ContainsNoCase(std::wstring(L"DRIVE"), std::wstring(L"rive")));
    EXPECT_TRUE(ContainsNoCase(std::wstring(L""), std::wstring(L"")));
    EXPECT_TRUE(EqualsNoCase(std::wstring(L"Ab"), std::wstring(L"aB")));
    EXPECT_FALSE(EqualsNoCase(std::wstring(L"ab"), std::wstring(L"ab ")));

    std::list<std::wstring> list;
    SplitString(std::wstring(L"a~~b~"), list, std::wstring(L"~"));
    EXPECT_EQ(list, (std::list<std::wstring>{L"a", L"", L"b", L""}));
    std::vector<std::wstring> vector;
    SplitString(std::wstring(L"x"), vector, std::wstring());
    EXPECT_EQ(vector, std::vector<std::wstring>{L"x"});
}

}  // namespace
