#include "common/Markup.h"

namespace {

// Model and serial strings come straight from drives and end up in marked-up text, so
// every search below is bounded by the text and every loop moves forward: whatever the
// bytes are, the worst outcome is that they show as plain text.

template <typename Char>
struct Tags {
    std::basic_string<Char> open;
    std::basic_string<Char> close;
};

Tags<char> NarrowTags() { return {"<c:", "</c>"}; }
Tags<wchar_t> WideTags() { return {ToWide("<c:"), ToWide("</c>")}; }

// Only texts that hold both tags in some letter case are looked at for markup at all.
// Of the tags' characters only the "c" has a letter case, so each "<" of the text is
// checked in place for "<c:" and "</c>"; a text without "<" (most texts) is plain at
// once.
template <typename Char>
bool MayHoldMarkupOf(const std::basic_string<Char>& text, const Tags<Char>&)
{
    auto isC = [](Char c) { return c == Char('c') || c == Char('C'); };
    bool open = false;
    bool close = false;
    for (std::size_t at = text.find(Char('<')); at != std::basic_string<Char>::npos;
         at = text.find(Char('<'), at + 1)) {
        const std::size_t left = text.size() - at;
        if (left >= 3 && isC(text[at + 1]) && text[at + 2] == Char(':')) open = true;
        if (left >= 4 && text[at + 1] == Char('/') && isC(text[at + 2]) && text[at + 3] == Char('>')) {
            close = true;
        }
        if (open && close) return true;
    }
    return false;
}

// One opening tag: where its "<c:" starts, where its ">" stands, and where the first
// closing tag after it starts (npos when the segment runs to the end).
struct OpeningTag {
    std::size_t begin = std::string::npos;
    std::size_t nameEnd = std::string::npos;
    std::size_t close = std::string::npos;
    bool found() const { return begin != std::string::npos; }
};

// The next well-formed opening tag at or after `from`. A "<c:" whose ">" is missing,
// or whose first ">" only comes at or after the next closing tag, is not a tag: it
// stays in the text as plain bytes.
template <typename Char>
OpeningTag FindOpeningTag(const std::basic_string<Char>& text, std::size_t from,
                          const Tags<Char>& tags)
{
    const auto npos = std::basic_string<Char>::npos;
    while (from < text.size()) {
        std::size_t begin = text.find(tags.open, from);
        if (begin == npos) break;
        std::size_t nameStart = begin + tags.open.size();
        std::size_t nameEnd = text.find(Char('>'), nameStart);
        if (nameEnd == npos) break;  // no ">" anywhere further on: no tag can follow
        std::size_t close = text.find(tags.close, nameStart);
        if (close != npos && close < nameEnd) {
            from = nameStart;
            continue;
        }
        OpeningTag tag;
        tag.begin = begin;
        tag.nameEnd = nameEnd;
        tag.close = text.find(tags.close, nameEnd + 1);
        return tag;
    }
    return {};
}

template <typename Char>
std::basic_string<Char> Strip(const std::basic_string<Char>& text, const Tags<Char>& tags)
{
    if (!MayHoldMarkupOf(text, tags)) return text;
    std::basic_string<Char> visible;
    std::size_t position = 0;
    for (OpeningTag tag = FindOpeningTag(text, position, tags); tag.found();
         tag = FindOpeningTag(text, position, tags)) {
        visible.append(text, position, tag.begin - position);
        if (tag.close == std::string::npos) {
            // An unclosed segment runs to the end of the text.
            visible.append(text, tag.nameEnd + 1);
            return visible;
        }
        visible.append(text, tag.nameEnd + 1, tag.close - tag.nameEnd - 1);
        position = tag.close + tags.close.size();
    }
    visible.append(text, position);
    return visible;
}

void WriteUpToNul(std::ostream& stream, const std::string& text)
{
    stream.write(text.data(), static_cast<std::streamsize>(text.find('\0') == std::string::npos
                                                               ? text.size()
                                                               : text.find('\0')));
}

}  // namespace

std::ostream& WriteMarkup(std::ostream& stream, const std::string& text)
{
    if (!MayHoldMarkupOf(text, NarrowTags())) {
        WriteUpToNul(stream, text);
        return stream;
    }
    TextList segments;
    SplitMarkupSegments(text, segments);
    for (const auto& segment : segments) {
        WriteColouredText(stream, GetMarkupColour(segment), StripMarkup(segment));
    }
    return stream;
}

// The console shows no colour on Linux: the name is accepted and ignored, and no
// escape sequence is ever written.
void WriteColouredText(std::ostream& stream, const std::string&, const std::string& text)
{
    WriteUpToNul(stream, text);
}

bool MayHoldMarkup(const std::string& text) { return MayHoldMarkupOf(text, NarrowTags()); }

std::string StripMarkup(const std::string& text) { return Strip(text, NarrowTags()); }

std::wstring StripMarkup(const std::wstring& text) { return Strip(text, WideTags()); }

void SplitMarkupSegments(const std::string& text, TextList& segments)
{
    const Tags<char> tags = NarrowTags();
    if (!MayHoldMarkupOf(text, tags)) {
        segments.push_back(text);
        return;
    }
    std::size_t position = 0;
    for (OpeningTag tag = FindOpeningTag(text, position, tags); tag.found();
         tag = FindOpeningTag(text, position, tags)) {
        if (tag.begin > position) segments.push_back(text.substr(position, tag.begin - position));
        if (tag.close == std::string::npos) {
            segments.push_back(text.substr(tag.begin));
            return;
        }
        position = tag.close + tags.close.size();
        segments.push_back(text.substr(tag.begin, position - tag.begin));
    }
    if (position < text.size()) segments.push_back(text.substr(position));
}

std::string GetMarkupColour(const std::string& segment)
{
    const Tags<char> tags = NarrowTags();
    if (!MayHoldMarkupOf(segment, tags)) return {};
    OpeningTag tag = FindOpeningTag(segment, 0, tags);
    if (!tag.found()) return {};
    std::size_t nameStart = tag.begin + tags.open.size();
    return segment.substr(nameStart, tag.nameEnd - nameStart);
}

void SplitKeepingMarkup(const std::string& text, TextList& pieces, const std::string& delimiters)
{
    if (!MayHoldMarkupOf(text, NarrowTags())) {
        SplitString(text, pieces, delimiters);
        return;
    }
    TextList segments;
    SplitMarkupSegments(text, segments);
    for (const auto& segment : segments) {
        const std::string colour = GetMarkupColour(segment);
        if (colour.empty()) {
            SplitString(segment, pieces, delimiters);
            continue;
        }
        TextList words;
        SplitString(StripMarkup(segment), words, delimiters);
        for (const auto& word : words) pieces.push_back("<c:" + colour + ">" + word + "</c>");
    }
}

std::string PadToWidth(std::string text, int64_t width)
{
    const int64_t visible = static_cast<int64_t>(VisibleLength(text));
    if (visible < width) text.append(static_cast<std::size_t>(width - visible), ' ');
    return text;
}

std::size_t VisibleLength(const std::string& text)
{
    return MayHoldMarkup(text) ? StripMarkup(text).size() : text.size();
}

std::string DriveTextForTable(const std::string& text, const std::string& separators)
{
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || separators.find(c) != std::string::npos) {
            safe += '?';
        } else if (text.compare(i, 3, "<c:") == 0) {
            safe += "<c\\:";
            i += 2;
        } else {
            safe += c;
        }
    }
    return safe;
}
