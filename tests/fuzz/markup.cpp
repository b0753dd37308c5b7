// Colour markup as it arrives in drive model and serial strings: splitting into
// segments, stripping, writing, splitting into words and padding.

#include "common/Markup.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::string visible = StripMarkup(text);
    // Stripping only ever removes tags.
    if (visible.size() > text.size() || VisibleLength(text) != visible.size()) std::abort();
    // The wide form treats every byte as one character, so it must agree byte for byte.
    if (ToNarrow(StripMarkup(ToWide(text))) != visible) std::abort();

    TextList segments;
    SplitMarkupSegments(text, segments);
    std::string joined;
    for (const std::string& segment : segments) {
        joined += segment;
        GetMarkupColour(segment);
        StripMarkup(segment);
    }
    // The segments cut the text; together they are the text.
    if (joined != text) std::abort();

    std::ostringstream written;
    WriteMarkup(written, text);
    if (written.str().size() > text.size()) std::abort();

    TextList words;
    SplitKeepingMarkup(text, words, " ,");
    for (const std::string& word : words) {
        VisibleLength(word);
    }

    const int64_t width = size > 0 ? static_cast<int64_t>(data[0]) - 8 : 0;
    const std::string padded = PadToWidth(text, width);
    if (VisibleLength(padded) < visible.size()) std::abort();
    return 0;
}
