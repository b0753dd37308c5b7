#pragma once
// The XML text form of a property tree, through Boost's XML writer and reader.
// Neither throws: the library's exceptions stop here.

#include <boost/property_tree/ptree.hpp>

#include <string>

// The tree as XML: the header line naming version 1.0 and utf-8, a line feed, then the
// elements without indentation. After a failed write, the text written up to the
// failure. NUL bytes in names or values are left out.
std::string PtreeToXml(const boost::property_tree::ptree& tree);

// Reads XML text into the tree, colour markup removed first and element text trimmed.
// Attributes land under "<xmlattr>" children; the root element becomes the tree's
// top-level child. When the text cannot be read the tree is left as it was.
void XmlToPtree(const std::string& text, boost::property_tree::ptree& tree);
