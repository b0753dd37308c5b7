/*
 * Tests for the output element types: properties, objects, lists, subjects and messages, which
 * hold attributes in a name-ordered map and own their children through unique_ptr. An element
 * writes itself by adding a child node to a property tree. Attributes go under "<xmlattr>", and
 * children are grouped by kind in a fixed order, whatever order they were appended in. ToXmlString
 * and PtreeToXml give unindented XML after a fixed declaration line, while FromXmlString parses
 * text back and returns nullptr on any failure. The XmlText helpers and the FileStream XML file
 * functions are tested at the end with the same golden text.
 */
#include "common/OutputElement.h"

#include "common/FileStream.h"
#include "common/XmlText.h"
#include "support/TempDirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using boost::property_tree::ptree;

namespace {

// Every written text starts with this declaration and its line break, and an empty tree writes
// only this (see WritesAnyTreeWithoutIndentation).
const std::string kHeader = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Builds a property carrying a "name" attribute and a value, returned as unique_ptr because
// element child lists hold unique_ptr.
std::unique_ptr<OutputProperty> MakeProperty(const std::string& name, const std::string& value)
{
    auto property = std::make_unique<OutputProperty>();
    property->SetAttribute("name", name);
    property->value = value;
    return property;
}

std::string ToXml(const OutputProperty& property)
{
    // The property adds itself as the only child of this empty tree, so that child becomes the XML
    // root.
    ptree tree;
    property.ToPtree(tree);
    return PtreeToXml(tree);
}

// Keys of a node's children, in order.
std::vector<std::string> ChildKeys(const ptree& node)
{
    std::vector<std::string> keys;
    // A property tree keeps children in insertion order and allows repeated keys, so "<xmlattr>"
    // and duplicate names each show up.
    for (const auto& [key, child] : node) {
        keys.push_back(key);
    }
    return keys;
}

// --- attributes

TEST(OutputElement, AttributesAreSetReplacedAndListedByName)
{
    OutputProperty element;
    // A missing attribute reads as an empty string, the same as one set to "".
    EXPECT_EQ(element.GetAttribute("name"), "");
    element.SetAttribute("type", "string");
    element.SetAttribute("name", "first");
    element.SetAttribute("name", "second");
    element.SetAttribute("empty", "");
    EXPECT_EQ(element.GetAttribute("name"), "second");
    EXPECT_EQ(element.GetAttribute("empty"), "");
    // Names come back in sorted order, not in the order they were set, and an attribute set to ""
    // is still listed.
    EXPECT_EQ(element.GetAttributeNames(), (std::vector<std::string>{"empty", "name", "type"}));
}

TEST(OutputElement, ReadAttributesMergesIntoTheMap)
{
    OutputObject element;
    element.SetAttribute("keep", "k");
    element.SetAttribute("name", "old");

    ptree plain;
    plain.put("Child", "x");
    // A tree with no "<xmlattr>" child leaves the existing attributes untouched.
    element.ReadAttributes(plain);
    EXPECT_EQ(element.GetAttributeNames(), (std::vector<std::string>{"keep", "name"}));
    EXPECT_EQ(element.GetAttribute("name"), "old");

    ptree node;
    ptree& attributes = node.add_child("<xmlattr>", ptree());
    attributes.push_back({"name", ptree("new")});
    attributes.push_back({"extra", ptree("e")});
    attributes.push_back({"name", ptree("newer")}); // a later duplicate wins
    element.ReadAttributes(node);
    // Reading merges: attributes absent from the node keep their old values.
    EXPECT_EQ(element.GetAttribute("keep"), "k");
    EXPECT_EQ(element.GetAttribute("name"), "newer");
    EXPECT_EQ(element.GetAttribute("extra"), "e");
}

// --- property-tree form

TEST(OutputElement, TreeFormOfAnElement)
{
    OutputObject object;
    object.SetAttribute("type", "t");
    object.SetAttribute("name", "n");
    object.Properties.push_back(MakeProperty("p1", "1"));
    object.Properties.push_back(MakeProperty("p2", ""));
    object.Lists.push_back(std::make_unique<OutputList>());

    ptree parent;
    // An existing child named "Object" checks that ToPtree adds a node instead of overwriting one.
    parent.put("Object", "already here");
    object.ToPtree(parent);

    // Added beside the existing child of the same name, not over it.
    ASSERT_EQ(ChildKeys(parent), (std::vector<std::string>{"Object", "Object"}));
    // The second child is the one just added by ToPtree.
    const ptree& node = std::next(parent.begin())->second;
    EXPECT_EQ(node.data(), "");
    // Attributes come first, then properties, then lists; an object's data stays empty.
    EXPECT_EQ(ChildKeys(node), (std::vector<std::string>{"<xmlattr>", "Property", "Property", "List"}));
    EXPECT_EQ(ChildKeys(node.get_child("<xmlattr>")), (std::vector<std::string>{"name", "type"}));
    // The first child is "<xmlattr>", holding the attributes in sorted order.
    EXPECT_EQ(node.begin()->second.get<std::string>("name"), "n");

    const ptree& firstProperty = std::next(node.begin())->second;
    // A property's value becomes the node's data.
    EXPECT_EQ(firstProperty.data(), "1");
    // The list has no attributes, so no "<xmlattr>" child.
    EXPECT_TRUE(node.get_child("List").empty());
}

// --- XML text, golden

TEST(OutputXml, EmptyMessage)
{
    OutputMessage message;
    // An element with nothing in it is written self-closed straight after the header, with no
    // trailing line break.
    EXPECT_EQ(message.ToXmlString(), kHeader + "<Message/>");
}

TEST(OutputXml, PropertyForms)
{
    const struct {
        const char* what;
        std::string value;
        std::string xml;
    } cases[] = {
        {"value", "5", "<Property name=\"x\">5</Property>"},
        {"empty value", "", "<Property name=\"x\"/>"},
        {"special characters", "a<b&c", "<Property name=\"x\">a&lt;b&amp;c</Property>"},
    };
    for (const auto& c : cases) {
        // Labels any failure inside the loop with the case being checked.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToXml(*MakeProperty("x", c.value)), kHeader + c.xml);
    }

    OutputProperty bare;
    // A property with no attributes and no value still writes its element name.
    EXPECT_EQ(ToXml(bare), kHeader + "<Property/>");
}

TEST(OutputXml, AttributesInNameOrder)
{
    OutputProperty property;
    property.SetAttribute("type", "uint64");
    property.SetAttribute("name", "WWID");
    property.SetAttribute("a", "quote\"amp&");
    // Attributes are written in name order, a then name then type, with the quote and ampersand
    // escaped.
    EXPECT_EQ(ToXml(property),
              kHeader + "<Property a=\"quote&quot;amp&amp;\" name=\"WWID\" type=\"uint64\"/>");
}

// A message that uses every kind of child, appended in an order other than the
// written one.
std::unique_ptr<OutputMessage> FullMessage()
{
    // Children are appended lists first and properties last, the reverse of the written order, so
    // the golden text checks the grouping.
    auto message = std::make_unique<OutputMessage>();
    message->SetAttribute("version", "1");

    auto list = std::make_unique<OutputList>();
    list->SetAttribute("name", "drives");
    for (const char* serial : {"S1", "S2"}) {
        auto drive = std::make_unique<OutputObject>();
        drive->Properties.push_back(MakeProperty("SerialNumber", serial));
        list->Objects.push_back(std::move(drive));
    }
    message->Lists.push_back(std::move(list));

    auto subject = std::make_unique<OutputSubject>();
    subject->SetAttribute("name", "s");
    subject->Lists.push_back(std::make_unique<OutputList>());
    auto inner = std::make_unique<OutputObject>();
    inner->Lists.push_back(std::make_unique<OutputList>());
    inner->Properties.push_back(MakeProperty("p", "v"));
    subject->Objects.push_back(std::move(inner));
    subject->Properties.push_back(MakeProperty("sp", "1"));
    message->Subjects.push_back(std::move(subject));

    message->Objects.push_back(std::make_unique<OutputObject>());
    message->Properties.push_back(MakeProperty("status", "0"));
    message->Properties.push_back(MakeProperty("text", "Ready to run."));
    return message;
}

// Written order inside each element is properties, subjects, objects, lists, regardless of push
// order; for example the inner object's property comes before its empty list.
const std::string kFullMessageXml =
    "<Message version=\"1\">"
    "<Property name=\"status\">0</Property>"
    "<Property name=\"text\">Ready to run.</Property>"
    "<Subject name=\"s\">"
    "<Property name=\"sp\">1</Property>"
    "<Object><Property name=\"p\">v</Property><List/></Object>"
    "<List/>"
    "</Subject>"
    "<Object/>"
    "<List name=\"drives\">"
    "<Object><Property name=\"SerialNumber\">S1</Property></Object>"
    "<Object><Property name=\"SerialNumber\">S2</Property></Object>"
    "</List>"
    "</Message>";

TEST(OutputXml, ChildrenAreWrittenGroupedByKind)
{
    EXPECT_EQ(FullMessage()->ToXmlString(), kHeader + kFullMessageXml);
}

TEST(OutputXml, RoundTrip)
{
    // Parsing rebuilds the element types from the golden text, including the nested subject and
    // the two list objects.
    auto read = OutputMessage::FromXmlString(kHeader + kFullMessageXml);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetAttribute("version"), "1");
    ASSERT_EQ(read->Subjects.size(), 1u);
    ASSERT_EQ(read->Subjects[0]->Objects.size(), 1u);
    EXPECT_EQ(read->Subjects[0]->Objects[0]->Properties[0]->value, "v");
    ASSERT_EQ(read->Lists.size(), 1u);
    EXPECT_EQ(read->Lists[0]->Objects.size(), 2u);
    // Writing the parsed message again gives the identical text.
    EXPECT_EQ(read->ToXmlString(), kHeader + kFullMessageXml);

    // Values and attributes that need escaping, and a dotted attribute name, survive.
    OutputMessage message;
    // Property-tree paths use '.' as the separator, so a dotted attribute name must still come
    // back as one key.
    message.SetAttribute("a.b", "dotted");
    // The attribute name and the value both need XML escaping.
    message.Properties.push_back(MakeProperty("<&\"'>", " x < y & \"z\" "));
    auto again = OutputMessage::FromXmlString(message.ToXmlString());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetAttribute("a.b"), "dotted");
    ASSERT_EQ(again->Properties.size(), 1u);
    EXPECT_EQ(again->Properties[0]->GetAttribute("name"), "<&\"'>");
    // Reading trims the surrounding blanks of element text.
    EXPECT_EQ(again->Properties[0]->value, "x < y & \"z\"");
}

TEST(OutputXml, NulBytesAreLeftOutSoTheTextReadsBack)
{
    // A drive's string with a NUL in it, and "&#0;" read from a file, both give a value
    // holding a NUL byte; written raw, the reader would stop there.
    OutputMessage message;
    // NUL bytes sit in an attribute's name and value and in a property value.
    message.SetAttribute(std::string("a\0b", 3), std::string("c\0d", 3));
    message.Properties.push_back(MakeProperty("serial", std::string("ZC1\0A2", 6)));
    const std::string written = message.ToXmlString();
    // The written text holds no NUL at all.
    EXPECT_EQ(written.find('\0'), std::string::npos);
    auto again = OutputMessage::FromXmlString(written);
    ASSERT_NE(again, nullptr);
    // Each NUL is simply removed, so "a\0b" reads back as "ab".
    EXPECT_EQ(again->GetAttribute("ab"), "cd");
    ASSERT_EQ(again->Properties.size(), 1u);
    EXPECT_EQ(again->Properties[0]->value, "ZC1A2");

    auto fromReference = OutputMessage::FromXmlString("<Message><Property>x&#0;y</Property></Message>");
    ASSERT_NE(fromReference, nullptr);
    auto reread = OutputMessage::FromXmlString(fromReference->ToXmlString());
    ASSERT_NE(reread, nullptr);
    // The NUL from "&#0;" is also left out on the second write, giving "xy".
    EXPECT_EQ(reread->Properties[0]->value, "xy");
}

TEST(OutputXml, ReadingRegroupsMixedChildren)
{
    auto message = OutputMessage::FromXmlString(
        "<Message><Property>1</Property><Subject/><Property>2</Property></Message>");
    ASSERT_NE(message, nullptr);
    ASSERT_EQ(message->Properties.size(), 2u);
    EXPECT_EQ(message->Properties[0]->value, "1");
    EXPECT_EQ(message->Properties[1]->value, "2");
    EXPECT_EQ(message->Subjects.size(), 1u);
    // The output regroups them: both properties first, then the subject.
    EXPECT_EQ(message->ToXmlString(),
              kHeader + "<Message><Property>1</Property><Property>2</Property><Subject/></Message>");
}

TEST(OutputXml, ReadingTakesOnlyTheChildrenEachKindAccepts)
{
    auto message = OutputMessage::FromXmlString(
        "<?xml version=\"1.0\"?>"
        "<!-- before the root -->"
        "<Message>"
        "<Unknown><Property>lost</Property></Unknown>"
        "<Object name=\"o\">"
        "<Subject/><Object/>"                       // not taken by an Object
        "<Property name=\"p\">5<Object/></Property>" // a Property takes no children
        "<List><Property/><Object/><List/></List>"  // a List takes Objects only
        "<!-- inside -->"
        "</Object>"
        "</Message>");
    ASSERT_NE(message, nullptr);
    // The unknown element is ignored along with its children, so its property is lost.
    EXPECT_TRUE(message->Properties.empty());
    ASSERT_EQ(message->Objects.size(), 1u);
    const OutputObject& object = *message->Objects[0];
    EXPECT_EQ(object.GetAttribute("name"), "o");
    ASSERT_EQ(object.Properties.size(), 1u);
    // The property keeps its text "5", while the object inside it is dropped.
    EXPECT_EQ(object.Properties[0]->value, "5");
    ASSERT_EQ(object.Lists.size(), 1u);
    // Of the list's three children only the object is kept.
    EXPECT_EQ(object.Lists[0]->Objects.size(), 1u);
}

TEST(OutputXml, UnreadableTextGivesNoMessage)
{
    // Each of these fails to parse or has no Message as the root element.
    const char* const texts[] = {
        "",
        "not xml at all",
        "<Other><Message/></Other>", // a Message below the root is not looked for
        "<Message>",
        "<Message><Property></Message>",
        "<Message attr=\"unterminated></Message>",
        "\x01\xff<",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(OutputMessage::FromXmlString(text), nullptr);
    }

    // Nothing after a NUL byte is read.
    const std::string withNul("<Message/>\0<Message>", 20);
    EXPECT_NE(OutputMessage::FromXmlString(withNul), nullptr);
    const std::string nulInside("<Message>\0</Message>", 20);
    // Cut at the NUL this leaves "<Message>" unclosed, so reading fails.
    EXPECT_EQ(OutputMessage::FromXmlString(nulInside), nullptr);
}

TEST(OutputXml, FirstTopLevelMessageIsTaken)
{
    // A leading element that is not a Message is skipped, and of the two messages the first wins.
    auto message = OutputMessage::FromXmlString("<Other/><Message n=\"1\"/><Message n=\"2\"/>");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetAttribute("n"), "1");
}

// Deep nesting is refused before the reader recurses into it. Close tags hidden where
// the reader does not take them as close tags must not lower the depth counted.
TEST(OutputXml, DeepNestingIsRefusedNotFatal)
{
    // Five thousand nested openings, each followed by matching closes, must be refused.
    const int levels = 5000;
    const std::vector<std::string> openings = {
        "<Message>",
        "<Message><!-- > </Message> -->",
        "<Message><![CDATA[ > </Message>]]>",
        "<Message a=\"> </Message>\" b='> </Message>'>",
        "<Message><?pi > </Message> ?>",
        "<Message><!DOCTYPE [ > </Message> ]>",
    };
    for (const std::string& opening : openings) {
        SCOPED_TRACE(opening);
        std::string text;
        // Reserving space avoids repeated reallocation while the long text is built.
        text.reserve(levels * (opening.size() + 10));
        for (int i = 0; i < levels; ++i) {
            text += opening;
        }
        for (int i = 0; i < levels; ++i) {
            text += "</Message>";
        }
        // A refused text gives nullptr instead of crashing the test process.
        EXPECT_EQ(OutputMessage::FromXmlString(text), nullptr);
    }

    // Ordinary nesting, and many elements side by side, read fine.
    std::string nested = "<Message>";
    std::string flat = "<Message>";
    for (int i = 0; i < 50; ++i) {
        nested += "<Object><List>";
    }
    for (int i = 0; i < 50; ++i) {
        nested += "</List></Object>";
    }
    for (int i = 0; i < levels; ++i) {
        flat += "<Property/>";
    }
    nested += "</Message>";
    flat += "</Message>";
    auto deep = OutputMessage::FromXmlString(nested);
    ASSERT_NE(deep, nullptr);
    std::string written = nested;
    // The innermost empty list, the only place "<List></List>" occurs, comes back self-closed; 13
    // is the length of "<List></List>".
    written.replace(written.find("<List></List>"), 13, "<List/>");
    EXPECT_EQ(deep->ToXmlString(), kHeader + written);
    auto wide = OutputMessage::FromXmlString(flat);
    ASSERT_NE(wide, nullptr);
    // Five thousand sibling properties are accepted, since the limit is on depth, not element
    // count.
    EXPECT_EQ(wide->Properties.size(), static_cast<std::size_t>(levels));
}

// --- the XML text functions

TEST(XmlText, ReadingDropsColourMarkupAndTrims)
{
    ptree tree;
    // Reading strips the colour tags and trims the surrounding blanks, so "  <c:LIGHTRED>5</c>  "
    // becomes "5".
    XmlToPtree("<Message><Property name=\"n\">  <c:LIGHTRED>5</c>  </Property></Message>", tree);
    EXPECT_EQ(tree.get<std::string>("Message.Property"), "5");
    EXPECT_EQ(tree.get<std::string>("Message.Property.<xmlattr>.name"), "n");
}

TEST(XmlText, FailedReadLeavesTheTreeAsItWas)
{
    ptree tree;
    tree.put("Kept", "yes");
    // A text that fails to parse leaves the tree as it was.
    XmlToPtree("<Message><Property></Message>", tree);
    EXPECT_EQ(ChildKeys(tree), std::vector<std::string>{"Kept"});
    EXPECT_EQ(tree.get<std::string>("Kept"), "yes");

    // A successful read replaces the tree's contents, so "Kept" is gone.
    XmlToPtree("<Root/>", tree);
    EXPECT_EQ(ChildKeys(tree), std::vector<std::string>{"Root"});
}

TEST(XmlText, WritesAnyTreeWithoutIndentation)
{
    ptree tree;
    tree.put("A.B", "1");
    tree.put("A.C.<xmlattr>.x", "2");
    // No indentation, and C, which has only an attribute, is self-closed.
    EXPECT_EQ(PtreeToXml(tree), kHeader + "<A><B>1</B><C x=\"2\"/></A>");
    EXPECT_EQ(PtreeToXml(ptree()), kHeader);
}

// --- XML files

TEST(XmlFile, WriteThenRead)
{
    TestSupport::TempDirectory directory;
    ASSERT_TRUE(directory.Made());
    const std::string path = directory / "message.xml";

    ptree written;
    FullMessage()->ToPtree(written);
    // Longer old content checks that writing replaces the file instead of overwriting its start.
    TestSupport::TempDirectory::Put(path, "old content that is longer than nothing");
    ASSERT_TRUE(FileStream::WriteXmlFile(path, written));
    // Unlike ToXmlString, the file ends with a line break after the root.
    EXPECT_EQ(TestSupport::TempDirectory::Contents(path), kHeader + kFullMessageXml + "\n");

    ptree read;
    ASSERT_TRUE(FileStream::ReadXmlFile(path, read));
    // The file reads back into a tree that writes the same text.
    EXPECT_EQ(PtreeToXml(read), kHeader + kFullMessageXml);

    // Writing fails when the directory does not exist.
    EXPECT_FALSE(FileStream::WriteXmlFile(directory / "missing/dir/file.xml", written));
}

TEST(XmlFile, UnreadableFilesLeaveTheTreeAlone)
{
    TestSupport::TempDirectory directory;
    ASSERT_TRUE(directory.Made());
    TestSupport::TempDirectory::Put(directory / "empty.xml", "");
    TestSupport::TempDirectory::Put(directory / "broken.xml", "<Message><Property></Message>");

    // A missing file, an empty file and malformed XML each fail and leave the tree unchanged.
    for (const char* name : {"missing.xml", "empty.xml", "broken.xml"}) {
        SCOPED_TRACE(name);
        ptree tree;
        tree.put("Kept", "yes");
        EXPECT_FALSE(FileStream::ReadXmlFile(directory / name, tree));
        EXPECT_EQ(ChildKeys(tree), std::vector<std::string>{"Kept"});
    }
}

} // namespace
