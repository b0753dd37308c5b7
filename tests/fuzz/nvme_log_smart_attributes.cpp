// SMART attribute records (CAh): see NvmeLogFuzz.h.

#include "NvmeLogFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return NvmeReaderFuzz::ReadLog(0xCA, data, size);
}
