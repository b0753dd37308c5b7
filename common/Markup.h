#pragma once
// Colour markup: "<c:NAME>text</c>". On Linux no colour is shown: writers drop the
// tags, and tables measure only the visible text.

#include "common/Strings.h"

#include <cstddef>
#include <ostream>
#include <string>

std::ostream& WriteMarkup(std::ostream& stream, const std::string& text);
void WriteColouredText(std::ostream& stream, const std::string& colour, const std::string& text);
std::string StripMarkup(const std::string& text);
std::wstring StripMarkup(const std::wstring& text);
void SplitMarkupSegments(const std::string& text, TextList& segments);
std::string GetMarkupColour(const std::string& segment);
void SplitKeepingMarkup(const std::string& text, TextList& pieces, const std::string& delimiters);
std::string PadToWidth(std::string text, int64_t width);
std::size_t VisibleLength(const std::string& text);
