#pragma once
// The descriptions of the NVMe Identify Controller and Identify Namespace data: one
// "~"-separated line per field (byte or byte range, description, value) and one per bit
// field below it (empty offset, label, value); every line ends with a line break.

#include "common/ByteFields.h"

#include <cstddef>
#include <string>

// Identify (CNS 0 and 1) returns one 4096-byte data structure.
inline constexpr std::size_t kNvmeIdentifyBytes = 4096;

// The controller data: bytes 0-531, the valid power-state descriptors (NPSS + 1 of them,
// never more than the 32 the data holds) and the vendor fields at bytes 3075-3097.
std::string DescribeNvmeController(ByteSpan data);

// The namespace data: bytes 0-29 and all 16 LBA format descriptors (bytes 128-191).
std::string DescribeNvmeNamespace(ByteSpan data);

// Both read only what the span holds: a field outside it reads as 0 (the readers refuse
// short answers before they describe them).
