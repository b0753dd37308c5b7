#include "readers/NvmeDriveText.h"

#include "common/Markup.h"

#include <algorithm>

std::string NvmeDriveText(std::string text, const std::string& separators)
{
    std::erase(text, '\0');
    return DriveTextForTable(text, separators);
}

std::string NvmeDriveText(ByteSpan data, std::size_t offset, std::size_t length,
                          const std::string& separators)
{
    std::string text;
    if (offset < data.size()) {
        const std::size_t count = std::min(length, data.size() - offset);
        text.assign(data.begin() + static_cast<std::ptrdiff_t>(offset),
                    data.begin() + static_cast<std::ptrdiff_t>(offset + count));
    }
    return NvmeDriveText(std::move(text), separators);
}
