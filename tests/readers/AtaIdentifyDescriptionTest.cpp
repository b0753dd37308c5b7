// The description of IDENTIFY DEVICE data: every word, every bit field, the value
// forms of the multi-word rows and the drive's texts.

#include "readers/AtaIdentifyDescription.h"

#include "support/SimulatedSataDrive.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using TestSupport::Bytes;
using Texts = std::vector<std::string>;

namespace {

Texts Split(const std::string& text, char separator)
{
    Texts pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) return pieces;
        start = end + 1;
    }
}

Bytes Words(const std::map<int, uint16_t>& words)
{
    Bytes data(512, 0);
    for (const auto& [word, value] : words) {
        data[2 * word] = static_cast<uint8_t>(value);
        data[2 * word + 1] = static_cast<uint8_t>(value >> 8);
    }
    return data;
}

const AtaIdentifyStrings kStrings{"SN123", "FW1", "MODEL 1"};

// The rows of one field: its own row and its sub-rows, each as cells.
std::vector<Texts> RowsOfField(const std::string& text, const std::string& label)
{
    std::vector<Texts> rows;
    bool inside = false;
    for (const std::string& line : Split(text, '\n')) {
        Texts cells = Split(line, '~');
        if (!cells[0].empty()) inside = cells[0] == label;
        if (inside) rows.push_back(cells);
    }
    return rows;
}

std::string ValueOf(const std::string& text, const std::string& label)
{
    const std::vector<Texts> rows = RowsOfField(text, label);
    return rows.empty() ? "(missing)" : rows.front().at(2);
}

}  // namespace

TEST(AtaIdentifyDescription, EveryWordIsDescribedOnceInOrder)
{
    const std::string text = DescribeAtaIdentify(Words({}), kStrings);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    const Texts lines = Split(text, '\n');
    EXPECT_EQ(lines.size(), 403u);

    int fields = 0;
    int nextWord = 0;
    for (const std::string& line : lines) {
        const Texts cells = Split(line, '~');
        ASSERT_EQ(cells.size(), 3u) << line;
        if (cells[0].empty()) continue;
        ++fields;
        // The offsets tile words 0 to 255: each row starts where the last one ended.
        const Texts range = Split(cells[0], '-');
        ASSERT_LE(range.size(), 2u);
        EXPECT_EQ(std::stoi(range.front()), nextWord) << line;
        nextWord = std::stoi(range.back()) + 1;
        if (range.size() == 2) {
            EXPECT_LT(std::stoi(range[0]), std::stoi(range[1]));
        }
    }
    EXPECT_EQ(fields, 95);
    EXPECT_EQ(nextWord, 256);
}

TEST(AtaIdentifyDescription, BitFieldsCoverTheirWordAndShowItsBits)
{
    // A different value in every word, so a sub-row reading the wrong word shows.
    std::map<int, uint16_t> words;
    for (int w = 0; w < 256; ++w) words[w] = static_cast<uint16_t>(0x9E37u * (w + 1) ^ (w << 3));
    const std::string text = DescribeAtaIdentify(Words(words), kStrings);

    uint16_t word = 0;
    int field = -1;
    int nextBit = 15;
    int subRows = 0;
    auto fieldDone = [&] {
        if (field >= 0 && nextBit != 15) {
            EXPECT_EQ(nextBit, -1) << "bits left out of word " << field;
        }
    };
    for (const std::string& line : Split(text, '\n')) {
        const Texts cells = Split(line, '~');
        if (!cells[0].empty()) {
            fieldDone();
            field = std::stoi(cells[0]);
            word = words[field];
            nextBit = 15;
            continue;
        }
        ++subRows;
        // "    Bit h:l - name", "    Bit h" or, without a name, the bits alone.
        const std::string& label = cells[1];
        ASSERT_EQ(label.rfind("    Bit ", 0), 0u) << line;
        const std::string bits = label.substr(8, label.find(" - ") == std::string::npos
                                                     ? std::string::npos
                                                     : label.find(" - ") - 8);
        const Texts ends = Split(bits, ':');
        const int high = std::stoi(ends.front());
        const int low = std::stoi(ends.back());
        EXPECT_EQ(high, nextBit) << "word " << field << ": " << line;
        nextBit = low - 1;

        int digits = (high - low + 1 + 3) / 4;
        if (field == 50 && high == 13) digits = 4;
        if (field == 206 && high == 11) digits = 2;
        const unsigned value = (word >> low) & ((1u << (high - low + 1)) - 1u);
        std::string expected(32, '\0');
        expected.resize(static_cast<std::size_t>(
            std::snprintf(expected.data(), expected.size(), "%0*X", digits, value)));
        EXPECT_EQ(cells[2], expected) << "word " << field << " = " << std::hex << word << ": "
                                      << line;
    }
    fieldDone();
    EXPECT_EQ(subRows, 308);
}

TEST(AtaIdentifyDescription, WordZeroBrokenIntoItsFields)
{
    const std::string text = DescribeAtaIdentify(Words({{0, 0x045A}}), kStrings);
    EXPECT_EQ(RowsOfField(text, "0"), (std::vector<Texts>{
                                          {"0", "General Configuration", "045A"},
                                          {"", "    Bit 15 - ATA Device Identifier", "0"},
                                          {"", "    Bit 14:8 - Retired", "04"},
                                          {"", "    Bit 7:6 - Obsolete", "1"},
                                          {"", "    Bit 5:3 - Retired", "3"},
                                          {"", "    Bit 2 - Response Incomplete", "0"},
                                          {"", "    Bit 1 - Retired", "1"},
                                          {"", "    Bit 0 - Reserved", "0"},
                                      }));
    // The two sub-rows without a name.
    const std::string sata = DescribeAtaIdentify(Words({{47, 0x8010}, {76, 0x0001}}), kStrings);
    EXPECT_EQ(RowsOfField(sata, "47")[1], (Texts{"", "    Bit 15:8", "80"}));
    EXPECT_EQ(RowsOfField(sata, "47")[2], (Texts{"", "    Bit 7:0 - Maximum Sectors", "10"}));
    EXPECT_EQ(RowsOfField(sata, "76").back(), (Texts{"", "    Bit 0", "1"}));
}

TEST(AtaIdentifyDescription, MultiWordValues)
{
    std::map<int, uint16_t> words = {{60, 0xFFFF}, {61, 0x0FFF}, {100, 1}, {101, 2},
                                     {102, 3},     {103, 4},     {117, 0x0100}, {118, 0}};
    for (int w = 70; w <= 74; ++w) words[w] = static_cast<uint16_t>(0x7000 + w);
    for (int w = 129; w <= 159; ++w) words[w] = static_cast<uint16_t>(w);
    words[7] = 0x0707;
    words[8] = 0x0808;
    const std::string text = DescribeAtaIdentify(Words(words), kStrings);

    EXPECT_EQ(ValueOf(text, "60-61"), "0FFFFFFF");
    EXPECT_EQ(ValueOf(text, "100-103"), "0004000300020001");
    EXPECT_EQ(ValueOf(text, "117-118"), "01000000");
    EXPECT_EQ(ValueOf(text, "7-8"), "07070808");
    EXPECT_EQ(ValueOf(text, "70-74"), "704670477048 7049704A");
    EXPECT_EQ(ValueOf(text, "129-159"),
              "0081008200830084 0085008600870088 0089008A008B008C 008D008E008F0090 "
              "0091009200930094 0095009600970098 0099009A009B009C 009D009E009F");
    EXPECT_EQ(ValueOf(text, "112-116"), "0000000000000000 0000");
    EXPECT_EQ(ValueOf(text, "236-254").size(), 19u * 4 + 4);
}

TEST(AtaIdentifyDescription, FieldsWithTheirOwnWidth)
{
    std::string text = DescribeAtaIdentify(Words({{50, 0x4001}, {206, 0x053D}}), kStrings);
    EXPECT_EQ(RowsOfField(text, "50")[3], (Texts{"", "    Bit 13:2 - Reserved", "0000"}));
    EXPECT_EQ(RowsOfField(text, "206")[2], (Texts{"", "    Bit 11:8 - Reserved", "05"}));
    text = DescribeAtaIdentify(Words({{50, 0x7FFC}}), kStrings);
    EXPECT_EQ(RowsOfField(text, "50")[3][2], "0FFF");
}

TEST(AtaIdentifyDescription, DriveTextsComeFromIdentification)
{
    // The words of the buffer are not looked at for the three texts.
    TestSupport::SimulatedSataDrive drive;
    const std::string text = DescribeAtaIdentify(drive.IdentifyData(), {"", "FW 2", "A MODEL"});
    EXPECT_EQ(RowsOfField(text, "10-19"), (std::vector<Texts>{{"10-19", "Serial Number", ""}}));
    EXPECT_EQ(ValueOf(text, "23-26"), "FW 2");
    EXPECT_EQ(ValueOf(text, "27-46"), "A MODEL");
    EXPECT_NE(text.find("\n10-19~Serial Number~\n20-21~Reserved~"), std::string::npos);
}

TEST(AtaIdentifyDescription, HostileDriveTextsStayInTheirCell)
{
    const AtaIdentifyStrings hostile{"SN~1~2", "F\nW\r", "<c:RED>MODEL</c>,\"x\""};
    const std::string text = DescribeAtaIdentify(Words({}), hostile);
    const Texts lines = Split(text, '\n');
    ASSERT_EQ(lines.size(), 403u);
    for (const std::string& line : lines) EXPECT_EQ(Split(line, '~').size(), 3u) << line;
    EXPECT_EQ(ValueOf(text, "10-19"), "SN?1?2");
    EXPECT_EQ(ValueOf(text, "23-26"), "F?W?");
    EXPECT_EQ(ValueOf(text, "27-46"), "<c\\:RED>MODEL</c>,\"x\"");
}

TEST(AtaIdentifyDescription, ShortDataReadsAsZeroBeyondItsEnd)
{
    Bytes data = Words({{0, 0x1234}, {255, 0xA5A5}});
    const std::string whole = DescribeAtaIdentify(data, kStrings);
    EXPECT_EQ(ValueOf(whole, "255"), "A5A5");
    data.resize(3);  // word 0 and half of word 1
    const std::string cut = DescribeAtaIdentify(data, kStrings);
    EXPECT_EQ(ValueOf(cut, "0"), "1234");
    EXPECT_EQ(ValueOf(cut, "1"), "0000");
    EXPECT_EQ(ValueOf(cut, "255"), "0000");
    EXPECT_EQ(Split(DescribeAtaIdentify({}, kStrings), '\n').size(), 403u);
}
