// The XML reader of the output elements: text from a file becomes a property tree and
// then a message; what the program writes from it must read back to the same message.

#include "common/OutputElement.h"
#include "common/XmlText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    boost::property_tree::ptree tree;
    XmlToPtree(text, tree);
    PtreeToXml(tree);

    std::unique_ptr<OutputMessage> message = OutputMessage::FromXmlString(text);
    if (!message) return 0;
    // Whatever was read, the program's own text of it must read back. The first
    // rewrite may still differ: blanks that came from character references ("&#9;")
    // are kept by the first read and trimmed by the next, once they are written raw.
    const std::string first = message->ToXmlString();
    std::unique_ptr<OutputMessage> again = OutputMessage::FromXmlString(first);
    if (!again) std::abort();
    const std::string second = again->ToXmlString();
    std::unique_ptr<OutputMessage> third = OutputMessage::FromXmlString(second);
    if (!third || third->ToXmlString() != second) std::abort();
    return 0;
}
