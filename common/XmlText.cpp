#include "common/XmlText.h"

#include "common/Markup.h"

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>

namespace xml = boost::property_tree::xml_parser;

std::string PtreeToXml(const boost::property_tree::ptree& tree)
{
    std::ostringstream buffer;
    try {
        xml::write_xml(buffer, tree, xml::xml_writer_make_settings<std::string>(' ', 0, "utf-8"));
    } catch (const boost::property_tree::ptree_error&) {
        // What was written before the failure is all there is to give.
    }
    return buffer.str();
}

void XmlToPtree(const std::string& text, boost::property_tree::ptree& tree)
{
    std::stringstream buffer;
    WriteMarkup(buffer, text);
    try {
        // The reader parses into a tree of its own and swaps it in only when the whole
        // text was read, so a failure leaves the caller's tree as it was.
        xml::read_xml(buffer, tree, xml::trim_whitespace);
    } catch (const boost::property_tree::ptree_error&) {
    }
}
