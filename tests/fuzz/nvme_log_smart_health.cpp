// SMART / health information (02h): see NvmeLogFuzz.h.

#include "NvmeLogFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    return NvmeReaderFuzz::ReadLog(0x02, data, size);
}
