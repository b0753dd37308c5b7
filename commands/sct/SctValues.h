#pragma once
// Reading a value the user gave for an SCT setting.

#include <cstdint>
#include <string>

// A whole decimal number: an optional "-" and at least one digit, nothing else. An empty
// text, a fraction or a word is no number, so it can never reach a drive as 0.
bool ReadSctValue(const std::string& text, int64_t& value);
