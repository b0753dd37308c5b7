// The NVMe feature decoders: Get Features of each feature "-get_feature" offers, whatever
// completion dword 0 the controller answers with (or a refusal), through the real command
// set and path; the reader decodes it into its table, which is rendered as printed.
//
// Input: one byte choosing the feature (and, with bit 7, a refusal), then completion
// dword 0, little-endian (missing bytes are zero).

#include "NvmeReaderFuzz.h"
#include "readers/GetFeature_NVMe.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    static const uint8_t kFeatures[] = {1, 2, 4, 5, 7, 8, 9, 10, 11, 194, 198};
    const uint8_t feature = kFeatures[(data[0] & 0x7F) % sizeof kFeatures];
    uint32_t dword0 = 0;
    for (std::size_t i = 0; i < 4 && 1 + i < size; ++i) dword0 |= uint32_t{data[1 + i]} << (8 * i);

    NvmeReaderFuzz::Controller nvme;
    nvme.controller.features[feature].current = dword0;
    if (data[0] & 0x80) {
        TestSupport::NvmeFault fault;
        fault.matches = TestSupport::OnNvmeOpcode(0x0A);
        fault.status = 0x4002;
        nvme.controller.AddFault(fault);
    }
    auto reader = CreateGetFeature(feature, &nvme.Adapter());
    if (!reader || reader->GetStatus() != 1) std::abort();
    const bool read = reader->Execute();
    if (read != ((data[0] & 0x80) == 0)) std::abort();
    // A read gives the header and at least one row; a refusal none.
    if (reader->GetTable().GetRows(true).empty() == read) std::abort();
    reader->ToString();
    return 0;
}
