#pragma once
// Text fields of NVMe data (model, serial, firmware revisions, the failure-mode text) as
// every NVMe table shows them. As with the ATA texts, NUL bytes are left out; the blanks
// the drive pads a field with stay. Control characters and the separators of the text the
// field goes into become "?", and "<c:" is defused (see DriveTextForTable), so that the
// drive's bytes can neither add cells or rows nor colour the table.

#include "common/ByteFields.h"

#include <cstddef>
#include <string>

// The `length` bytes from `offset` (those of them the span holds).
std::string NvmeDriveText(ByteSpan data, std::size_t offset, std::size_t length,
                          const std::string& separators);

// A text that has already been taken from the data, made safe the same way.
std::string NvmeDriveText(std::string text, const std::string& separators);
