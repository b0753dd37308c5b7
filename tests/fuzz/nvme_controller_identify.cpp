// The NVMe Identify Controller description: whatever data a controller returns (any
// length: a field the data does not hold reads as 0) is described as "-identify
// -controller" prints it, and the description keeps its shape: the fixed rows, one block
// per valid power state (never more than the 32 descriptors the data holds), the vendor
// rows, every line with its three or four cells.
//
// Input: the controller data.

#include "readers/NvmeIdentifyDescription.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kPowerStateLines = 13;

std::size_t Lines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::vector<uint8_t> image(data, data + size);
    const std::string text = DescribeNvmeController(image);

    // Data of zeros has NPSS 0: one power-state block.
    static const std::size_t baseline = Lines(DescribeNvmeController(std::vector<uint8_t>(4096, 0)));
    const std::size_t npss = size > 263 ? data[263] : 0;
    const std::size_t blocks = std::min<std::size_t>(npss, 31) + 1;
    if (Lines(text) != baseline + (blocks - 1) * kPowerStateLines) std::abort();
    if (text.empty() || text.back() != '\n') std::abort();

    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const auto separators = std::count(text.begin() + static_cast<std::ptrdiff_t>(start),
                                           text.begin() + static_cast<std::ptrdiff_t>(end), '~');
        if (separators != 2 && separators != 3) std::abort();
        start = end + 1;
    }
    return 0;
}
