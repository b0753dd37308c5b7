#include "common/XmlText.h"

#include "common/FileStream.h"
#include "common/Markup.h"

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <cstddef>
#include <sstream>
#include <string_view>

namespace xml = boost::property_tree::xml_parser;

namespace {

// The reader and the tree walk one stack frame per level of element nesting, so a
// small text of ten thousand nested elements would overflow the stack. Nothing this
// program writes comes near this depth.
constexpr int kMaxElementDepth = 256;

// Index just past the first occurrence of the end marker at or after from, or the
// text's size when it does not occur.
std::size_t SkipPast(std::string_view text, std::size_t from, std::string_view end)
{
    std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

// Whether the elements of the text nest deeper than the limit. Tokenises the way the
// reader does (comments, CDATA sections, processing instructions and the document
// type declaration are passed over, attribute values are quoted), so the depth found
// is never less than the depth the reader reaches.
bool NestsTooDeep(std::string_view text, int limit)
{
    int depth = 0;
    std::size_t at = 0;
    while ((at = text.find('<', at)) != std::string_view::npos) {
        std::string_view rest = text.substr(at);
        if (rest.starts_with("</")) {
            depth = depth > 0 ? depth - 1 : 0;
            at += 2;
        } else if (rest.starts_with("<?")) {
            at = SkipPast(text, at + 2, "?>");
        } else if (rest.starts_with("<!--")) {
            at = SkipPast(text, at + 4, "-->");
        } else if (rest.starts_with("<![CDATA[")) {
            at = SkipPast(text, at + 9, "]]>");
        } else if (rest.starts_with("<!DOCTYPE") && rest.size() > 9 &&
                   (rest[9] == ' ' || rest[9] == '\t' || rest[9] == '\r' || rest[9] == '\n')) {
            // Up to the first '>' outside square brackets, quotes not considered.
            int brackets = 0;
            for (at += 9; at < text.size(); ++at) {
                if (text[at] == '[') {
                    ++brackets;
                } else if (text[at] == ']' && brackets > 0) {
                    --brackets;
                } else if (text[at] == '>' && brackets == 0) {
                    break;
                }
            }
            ++at;
        } else if (rest.starts_with("<!")) {
            at = SkipPast(text, at + 2, ">");
        } else {
            // A start tag: up to its '>' outside quoted attribute values.
            char quote = 0;
            for (++at; at < text.size(); ++at) {
                char c = text[at];
                if (quote != 0) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            bool empty = at < text.size() && text[at - 1] == '/';
            if (!empty && ++depth > limit) {
                return true;
            }
            ++at;
        }
    }
    return false;
}

} // namespace

std::string PtreeToXml(const boost::property_tree::ptree& tree)
{
    std::ostringstream buffer;
    try {
        xml::write_xml(buffer, tree, xml::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
    } catch (const boost::property_tree::ptree_error&) {
        // What was written before the failure is all there is to give.
    }
    // No XML text may hold a NUL byte, and the reader stops at the first one, so a
    // value that carries one (a drive's string, or "&#0;" in a file read earlier)
    // would leave a file that cannot be read back. The NUL bytes are left out.
    std::string text = buffer.str();
    std::erase(text, '\0');
    return text;
}

namespace {

// XmlToPtree, saying whether the text was read.
bool ReadXml(const std::string& text, boost::property_tree::ptree& tree)
{
    std::stringstream buffer;
    WriteMarkup(buffer, text);
    // The reader stops at a NUL byte; so does the depth check.
    const std::string plain = buffer.str();
    if (NestsTooDeep(std::string_view(plain.c_str()), kMaxElementDepth)) {
        return false;
    }
    try {
        // The reader parses into a tree of its own and swaps it in only when the whole
        // text was read, so a failure leaves the caller's tree as it was.
        xml::read_xml(buffer, tree, xml::trim_whitespace);
        return true;
    } catch (const boost::property_tree::ptree_error&) {
        return false;
    }
}

} // namespace

void XmlToPtree(const std::string& text, boost::property_tree::ptree& tree)
{
    ReadXml(text, tree);
}

bool FileStream::ReadXmlFile(const std::string& path, boost::property_tree::ptree& tree)
{
    const std::string text = ReadTextFile(path);
    // A file that is there but not readable XML is a failed read, not a success.
    return !text.empty() && ReadXml(text, tree);
}

bool FileStream::WriteXmlFile(const std::string& path, const boost::property_tree::ptree& tree)
{
    return WriteFile(path, PtreeToXml(tree));
}
