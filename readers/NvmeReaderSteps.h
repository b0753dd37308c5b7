#pragma once
// What the two NVMe readers, Get Features ("-get_feature") and Get Log Page ("-get_log"),
// share: their checks before anything is sent and the end of their Execute.

#include "feature/Parser.h"

#include <cstdint>

// The checks in this order, the first that holds setting the status: 4 (the drive's
// identification failed: the program could not talk to it), 45 (not the maker's drive),
// 118 (no NVMe command set); else 1. Logs the status.
void InitializeNvmeReader(Parser& reader);

// Ends Execute with the command's result: on 0 the reader decodes what it read
// (SetParseData) and passes, otherwise it fails; the status becomes the result.
template <class Reader>
bool FinishNvmeRead(Reader& reader, int32_t result)
{
    if (result == 0) {
        reader.SetParseData();
        reader.SetState(Feature::StatePassed);
    } else {
        reader.SetState(Feature::StateFailed);
    }
    reader.SetStatus(result);
    return result == 0;
}
