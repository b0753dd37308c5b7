#include "commands/sct/SctValues.h"

#include "common/Strings.h"

bool ReadSctValue(const std::string& text, int64_t& value)
{
    const std::string digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (digits.empty() || !IsDecimalDigits(digits)) {
        return false;
    }
    value = ParseLong(text);
    return true;
}
