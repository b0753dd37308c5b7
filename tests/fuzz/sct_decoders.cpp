// What the SCT readers and commands take from a drive: the status word from the returned
// register text, the saves count from the SCT status sector and the fields of the three
// data tables, whose rows then go into a printed table.
//
// Input: a selector byte (0 register text, 1 SCT status, 2 PHY settings, 3 endurance
// manager status, 4 temperature history), then the drive's answer, of any length.

#include "commands/sct/SCT.h"
#include "common/TextTable.h"
#include "readers/SctReaders.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const ByteSpan answer(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0: {
        uint16_t word = 0;
        DecodeSctStatusWord(std::string(answer.begin(), answer.end()), word);
        break;
    }
    case 1: {
        const int32_t saves = DecodeSctSavesRemaining(answer);
        if (saves < -1 || saves > 0xFFFF) std::abort();
        break;
    }
    default: {
        std::vector<std::string> rows;
        bool (*const decoders[])(ByteSpan, std::vector<std::string>&) = {
            DecodeCustomPhySettings, DecodeEMStatus, DecodeHDATemperature};
        if (!decoders[data[0] % 5 - 2](answer, rows)) {
            if (!rows.empty()) std::abort();
            break;
        }
        TextTable table;
        table.AddHeaderRow("Field Name,Description", ",");
        for (const std::string& row : rows) table.AddRow(row, ",");
        table.ToString();
        break;
    }
    }
    return 0;
}
