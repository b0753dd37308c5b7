// Error information (01h): see NvmeLogFuzz.h.

#include "NvmeLogFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return NvmeReaderFuzz::ReadLog(0x01, data, size);
}
