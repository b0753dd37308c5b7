#pragma once
// Colour markup: "<c:NAME>text</c>". On Linux no colour is shown: writers drop the
// tags, and tables measure only the visible text.

#include "common/Strings.h"

#include <cstddef>
#include <ostream>
#include <string>

std::ostream& WriteMarkup(std::ostream& stream, const std::string& text);
void WriteColouredText(std::ostream& stream, const std::string& colour, const std::string& text);
// False for a text that cannot hold a colour segment: it lacks "<c:" or "</c>" in every
// letter case, and is then shown exactly as it is.
bool MayHoldMarkup(const std::string& text);
std::string StripMarkup(const std::string& text);
std::wstring StripMarkup(const std::wstring& text);
void SplitMarkupSegments(const std::string& text, TextList& segments);
std::string GetMarkupColour(const std::string& segment);
void SplitKeepingMarkup(const std::string& text, TextList& pieces, const std::string& delimiters);
std::string PadToWidth(std::string text, int64_t width);
std::size_t VisibleLength(const std::string& text);

// Text that came from a drive (model, serial, firmware ...), made safe to put into a
// table cell or any marked-up text: every "<c:" becomes "<c\:" so that it shows as it
// is and never opens a colour segment, and control characters (line breaks among them)
// and the characters of `separators` (the cell separators of the text it goes into)
// become "?", so that the text can neither add cells or rows nor break a line. Printable
// text without "<c:" and without those separators comes back unchanged.
std::string DriveTextForTable(const std::string& text, const std::string& separators = "");
