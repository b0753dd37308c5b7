// The SATA PHY event counter page (general-purpose log 11h) as a drive might return it:
// any length, any entries, with or without the end marker. The walk must stay inside the
// bytes it was given, and every counter it returns must be one the page really holds.

#include "common/TextTable.h"
#include "common/Strings.h"
#include "readers/PhyCountersParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // An exact-size copy, so the sanitizer sees any read past the page.
    const std::vector<uint8_t> page(data, data + size);
    const std::vector<PhyEventCounter> counters = DecodePhyEventCounters(page);

    std::size_t offset = 4;
    TextTable table;
    table.AddHeaderRow("Counter ID,Description,Counter Value", ",");
    for (const PhyEventCounter& counter : counters) {
        // Each entry is the identifier word at the offset and its value right after it.
        if (counter.identifier == 0 || counter.identifier > 0x0FFF) std::abort();
        if (counter.width != 2 && counter.width != 4 && counter.width != 6 && counter.width != 8) {
            std::abort();
        }
        if (offset + 2 + counter.width > page.size()) std::abort();
        const uint16_t word = static_cast<uint16_t>(page[offset] | page[offset + 1] << 8);
        if ((word & 0x0FFF) != counter.identifier) std::abort();
        uint64_t value = 0;
        for (std::size_t i = 0; i < counter.width; ++i) {
            value |= static_cast<uint64_t>(page[offset + 2 + i]) << (8 * i);
        }
        if (value != counter.value) std::abort();
        offset += 2 + counter.width;
        table.AddRow("0x" + ToHexString(counter.identifier, 3) + "~" +
                         GetPhyEventName(counter.identifier) + "~" + ToDecimalString(counter.value),
                     "~");
    }
    (void)table.ToString();
    return 0;
}
