#pragma once
// One NVMe log page read and decoded as "-get_log" does it: the controller answers Get
// Log Page of the log with the input (as many bytes as were asked for; missing ones are
// zero), the reader decodes it and the table is rendered as printed.
//
// Input: one byte, the controller's Error Log Page Entries field (0's based; it sizes the
// error information log's read), then the log page.

#include "NvmeReaderFuzz.h"
#include "readers/NVMeLogParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace NvmeReaderFuzz {

inline int ReadLog(uint8_t logId, const uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    Controller nvme;
    nvme.controller.logPages[logId].assign(data + 1, data + size);
    nvme.Adapter().SetProperty(DeviceManagement::Properties::NumErrorLogPageEntries,
                               static_cast<uint16_t>(data[0]));
    auto reader = CreateLogParser(logId, &nvme.Adapter());
    if (!reader || reader->GetStatus() != 1) std::abort();
    if (!reader->Execute()) std::abort();
    // Whatever the page holds, the read never asks for more than one command carries.
    const TestSupport::NvmeCommandRecord& sent = nvme.controller.LastCommand();
    if (sent.dataLength == 0 || sent.dataLength > 16384) std::abort();
    reader->ToString();
    return 0;
}

}  // namespace NvmeReaderFuzz
