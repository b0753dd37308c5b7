// The NVMe Identify Namespace description: whatever data a controller returns (any
// length: a field the data does not hold reads as 0) is described as "-identify" prints
// it on an NVMe drive, and the description keeps its shape: 106 lines (the fields of
// bytes 0-29 and all 16 LBA formats), each of three cells.
//
// Input: the namespace data.

#include "readers/NvmeIdentifyDescription.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::vector<uint8_t> image(data, data + size);
    const std::string text = DescribeNvmeNamespace(image);

    if (std::count(text.begin(), text.end(), '\n') != 106) std::abort();
    if (text.back() != '\n') std::abort();
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (std::count(text.begin() + static_cast<std::ptrdiff_t>(start),
                       text.begin() + static_cast<std::ptrdiff_t>(end), '~') != 2) {
            std::abort();
        }
        start = end + 1;
    }
    return 0;
}
