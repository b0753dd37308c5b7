#include "common/Markup.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

namespace {

std::vector<std::string> ToVector(const TextList& list) { return {list.begin(), list.end()}; }

std::vector<std::string> Segments(const std::string& text)
{
    TextList segments;
    SplitMarkupSegments(text, segments);
    return ToVector(segments);
}

std::string Written(const std::string& text)
{
    std::ostringstream out;
    WriteMarkup(out, text);
    return out.str();
}

TEST(StripMarkup, WellFormedAndSpecifiedOddCases)
{
    const struct {
        std::string text, visible;
    } cases[] = {
        {"<c:LIGHTRED>Fail</c>", "Fail"},
        {"Native MAX LBA:~<c:LIGHTRED>Failed to read native max.</c>",
         "Native MAX LBA:~Failed to read native max."},
        {"a <c:RED>b</c> c <c:BLUE>d</c> e", "a b c d e"},
        {"<c:RED>b</c><c:BLUE>d</c>", "bd"},
        {"x>y <c:RED>z</c>", "x>y z"},
        {"plain", "plain"},
        {"", ""},
        // A stray closing tag with no opening tag is plain text.
        {"plain </c> text", "plain </c> text"},
        // Upper-case tags are not markup.
        {"<C:RED>x</C>", "<C:RED>x</C>"},
        {"<c:RED>x</C>", "x</C>"},
        // Last opening tag unclosed, a closing tag earlier: runs to the end, stray tag kept.
        {"a</c>b<c:RED>tail", "a</c>btail"},
        // No nesting: the inner opening tag is text, the outer closing tag is plain.
        {"<c:A>x<c:B>y</c>z</c>", "x<c:B>yz</c>"},
        {"<c:>x</c>", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripMarkup(c.text), c.visible) << c.text;
        EXPECT_EQ(VisibleLength(c.text), c.visible.size()) << c.text;
    }
}

// Only a text holding both tags, in any letter case, is looked at for markup; the
// rest is shown and measured exactly as it is.
TEST(MayHoldMarkup, BothTagsInAnyLetterCase)
{
    const struct {
        std::string text;
        bool may;
    } cases[] = {
        {"", false},           {"plain", false},        {"a < b > c", false},
        {"<c:RED>x", false},   {"x</c>", false},        {"<c:</c>", true},
        {"<C:a>b</C>", true},  {"<c:a>b</C", false},    {"a<c", false},
        {"</c", false},        {"<<c:x></c>>", true},   {"</c><c:", true},
        {std::string("<c:\0</c>", 8), true},
    };
    for (const auto& c : cases) EXPECT_EQ(MayHoldMarkup(c.text), c.may) << c.text;
}

// An opening tag without its ">" before the next closing tag is not a tag; it stays
// visible, so a drive string holding such bytes is shown as it came.
TEST(StripMarkup, MalformedOpeningTagsStayAsText)
{
    const struct {
        std::string text, visible;
    } cases[] = {
        {"<c:RED</c>", "<c:RED</c>"},
        {"</c><c:", "</c><c:"},
        {"x</c><c:RED", "x</c><c:RED"},
        {"<c:A</c>>", "<c:A</c>>"},
        {"<c:RED</c> then <c:BLUE>ok</c>", "<c:RED</c> then ok"},
        {"<c:<c:</c>", "<c:<c:</c>"},
        {"<c:RED>x</c><c:", "x<c:"},
        {"<c:RED>", "<c:RED>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StripMarkup(c.text), c.visible) << c.text;
        EXPECT_EQ(Written(c.text), c.visible) << c.text;
    }
}

TEST(SplitMarkupSegments, PlainStretchesAndWholeSegments)
{
    const struct {
        std::string text;
        std::vector<std::string> segments;
    } cases[] = {
        {"plain", {"plain"}},
        {"", {""}},
        {"a <c:RED>b</c> c", {"a ", "<c:RED>b</c>", " c"}},
        {"<c:RED>b</c>", {"<c:RED>b</c>"}},
        {"<c:RED>b</c><c:BLUE>d</c>", {"<c:RED>b</c>", "<c:BLUE>d</c>"}},
        {"x</c>", {"x</c>"}},
        {"<C:RED>b</C>", {"<C:RED>b</C>"}},
        {"a</c> <c:RED>tail", {"a</c> ", "<c:RED>tail"}},
        {"<c:A>x<c:B>y</c>z</c>", {"<c:A>x<c:B>y</c>", "z</c>"}},
        {"<c:RED</c> <c:B>y</c>", {"<c:RED</c> ", "<c:B>y</c>"}},
    };
    for (const auto& c : cases) {
        TextList segments{"old"};
        SplitMarkupSegments(c.text, segments);
        std::vector<std::string> expected{"old"};
        expected.insert(expected.end(), c.segments.begin(), c.segments.end());
        EXPECT_EQ(ToVector(segments), expected) << c.text;
    }
}

TEST(GetMarkupColour, NameOfTheFirstOpeningTag)
{
    const struct {
        std::string segment, colour;
    } cases[] = {
        {"<c:LIGHTGREEN>Pass</c>", "LIGHTGREEN"},
        {"x <c:NOSUCH>y</c>", "NOSUCH"},
        {"plain", ""},
        {"<C:RED>x</C>", ""},
        {"<c:RED>x", ""},
        {"<c:RED</c>", ""},
        {"<c:>x</c>", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetMarkupColour(c.segment), c.colour) << c.segment;
}

TEST(WriteMarkup, WritesVisibleTextWithoutColourOrLineBreak)
{
    const struct {
        std::string text, written;
    } cases[] = {
        {"<c:LIGHTGREEN>Pass</c>", "Pass"},
        {"a <c:RED>b</c> c", "a b c"},
        {std::string("no tags\0hidden", 14), "no tags"},
        {"a</c>", "a</c>"},
        {"<C:RED>x</C>", "<C:RED>x</C>"},
        {"<c:A>x<c:B>y</c>z</c>", "x<c:B>yz</c>"},
        // The unclosed last segment no longer holds both tags by itself.
        {"<c:RED>a</c> <c:BLUE>b", "a <c:BLUE>b"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        std::ostream& returned = WriteMarkup(out, c.text);
        EXPECT_EQ(&returned, &out);
        EXPECT_EQ(out.str(), c.written) << c.text;
    }
}

TEST(WriteColouredText, ColourNameNeverChangesTheBytes)
{
    for (const char* colour : {"WHITE", "LIGHTGREEN", "NOT A COLOUR", ""}) {
        std::ostringstream out;
        WriteColouredText(out, colour, std::string("text\0more", 9));
        EXPECT_EQ(out.str(), "text") << colour;
    }
}

TEST(SplitKeepingMarkup, PiecesKeepTheirColour)
{
    const struct {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a b", {"a", "b"}},
        {"a</c> b", {"a</c>", "b"}},
        {"<c:RED>a b</c>", {"<c:RED>a</c>", "<c:RED>b</c>"}},
        {"<c:RED>a  b</c>", {"<c:RED>a</c>", "<c:RED></c>", "<c:RED>b</c>"}},
        {"Drive <c:LIGHTRED>not ready</c>",
         {"Drive", "", "<c:LIGHTRED>not</c>", "<c:LIGHTRED>ready</c>"}},
        {"<c:RED>x</c>y z", {"<c:RED>x</c>", "y", "z"}},
        {"<c:>a b</c>", {"<c:>a", "b</c>"}},
    };
    for (const auto& c : cases) {
        TextList pieces;
        SplitKeepingMarkup(c.text, pieces, " ");
        EXPECT_EQ(ToVector(pieces), c.pieces) << c.text;
    }
    // Without markup it is the plain split.
    TextList plain, split;
    SplitKeepingMarkup("a~~b~", plain, "~");
    SplitString("a~~b~", split, "~");
    EXPECT_EQ(plain, split);
}

TEST(PadToWidth, PadsTheVisibleText)
{
    const struct {
        std::string text;
        int64_t width;
        std::string padded;
    } cases[] = {
        {"<c:LIGHTGREEN>Pass</c>", 6, "<c:LIGHTGREEN>Pass</c>  "},
        {"abc", 2, "abc"},
        {"abc", 3, "abc"},
        {"abc", -1, "abc"},
        {"", 3, "   "},
    };
    for (const auto& c : cases) EXPECT_EQ(PadToWidth(c.text, c.width), c.padded) << c.text;
}

TEST(StripMarkup, WideFormFollowsTheSameRules)
{
    for (const char* text : {"a <c:RED>b</c> c", "a</c>b<c:RED>tail", "<c:RED</c>", "plain"}) {
        EXPECT_EQ(StripMarkup(ToWide(text)), ToWide(StripMarkup(text))) << text;
    }
}

// Text from a drive can hold any bytes. Random texts built from markup fragments must
// never make the operations read outside the text or hang, and the segments must
// always put the whole text back together.
TEST(MarkupRobustness, RandomFragmentsAreHandledSafely)
{
    const std::vector<std::string> fragments = {"<c:", "</c>", ">", "<", "c", ":", "/", "A",
                                                " ", std::string(1, '\0'), "<C:", "</C>"};
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) text += fragments[random() % fragments.size()];

        std::string joined;
        for (const auto& segment : Segments(text)) joined += segment;
        ASSERT_EQ(joined, text);

        const std::string visible = StripMarkup(text);
        ASSERT_LE(visible.size(), text.size());
        ASSERT_EQ(VisibleLength(text), visible.size());
        ASSERT_GE(PadToWidth(text, 40).size(), text.size());
        (void)Written(text);
        (void)GetMarkupColour(text);
        TextList pieces;
        SplitKeepingMarkup(text, pieces, " ");
        ASSERT_FALSE(pieces.empty());
    }
}

}  // namespace

// ------------------------------------------------------------------ drive text

TEST(DriveTextForTable, OrdinaryDriveStringsPassUnchanged)
{
    for (const std::string text : {"", "INTEL SSDSC2KB480G8", "  PHYF1234000A480BGN  ",
                                   "XCV10100", "a,b 'c' \"d\" <b> c: <C:RED>", "~|;"}) {
        EXPECT_EQ(DriveTextForTable(text), text);
    }
}

TEST(DriveTextForTable, MarkupAndLineBreaksAndSeparatorsAreDefused)
{
    struct Case {
        std::string text;
        std::string separators;
        std::string safe;
    };
    const std::vector<Case> cases = {
        {"<c:RED>red</c>", "", "<c\\:RED>red</c>"},
        {"a<c:<c:b", "", "a<c\\:<c\\:b"},
        {"two\nlines\r", "", "two?lines?"},
        {std::string("nul\0tab\t\x7f", 9), "", "nul?tab??"},
        {"S~N~1", "~", "S?N?1"},
        {"a,b~c", ",~", "a?b?c"},
        {"\x80\xff", "", "\x80\xff"},
    };
    for (const Case& c : cases) {
        const std::string safe = DriveTextForTable(c.text, c.separators);
        EXPECT_EQ(safe, c.safe);
        // Whatever follows, the drive's part never turns into a colour segment: the
        // writer shows it as it is.
        std::ostringstream out;
        WriteMarkup(out, safe + "<c:LIGHTGREEN>Pass</c>");
        EXPECT_EQ(out.str(), safe + "Pass");
        EXPECT_EQ(VisibleLength(safe), safe.size());
    }
}
