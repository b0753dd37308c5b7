#pragma once
// The two command blocks of the Linux NVMe driver's pass-through ioctls, laid out as
// the driver defines them. The path tells them apart by their length.

#include <cstddef>
#include <cstdint>

namespace DeviceManagement {

// nvme_admin_cmd (nvme_passthru_cmd), sent with NVME_IOCTL_ADMIN_CMD.
struct NvmeAdminCommand {
    uint8_t opcode;
    uint8_t flags;
    uint16_t rsvd1;
    uint32_t nsid;
    uint32_t cdw2;
    uint32_t cdw3;
    uint64_t metadata;
    uint64_t addr;          // filled by the path: the data buffer
    uint32_t metadata_len;
    uint32_t data_len;      // filled by the path: the data length in bytes
    uint32_t cdw10;
    uint32_t cdw11;
    uint32_t cdw12;
    uint32_t cdw13;
    uint32_t cdw14;
    uint32_t cdw15;
    uint32_t timeout_ms;    // filled by the path from its time-out
    uint32_t result;        // filled by the driver: completion dword 0
};

// nvme_user_io, sent with NVME_IOCTL_SUBMIT_IO.
struct NvmeUserIo {
    uint8_t opcode;
    uint8_t flags;
    uint16_t control;
    uint16_t nblocks;       // 0's based
    uint16_t rsvd;
    uint64_t metadata;
    uint64_t addr;
    uint64_t slba;
    uint32_t dsmgmt;
    uint32_t reftag;
    uint16_t apptag;
    uint16_t appmask;
};

static_assert(sizeof(NvmeAdminCommand) == 72);
static_assert(offsetof(NvmeAdminCommand, nsid) == 4);
static_assert(offsetof(NvmeAdminCommand, metadata) == 16);
static_assert(offsetof(NvmeAdminCommand, addr) == 24);
static_assert(offsetof(NvmeAdminCommand, data_len) == 36);
static_assert(offsetof(NvmeAdminCommand, cdw10) == 40);
static_assert(offsetof(NvmeAdminCommand, timeout_ms) == 64);
static_assert(offsetof(NvmeAdminCommand, result) == 68);
static_assert(sizeof(NvmeUserIo) == 48);
static_assert(offsetof(NvmeUserIo, addr) == 16);
static_assert(offsetof(NvmeUserIo, slba) == 24);
static_assert(offsetof(NvmeUserIo, appmask) == 42);

// _IOWR('N', 0x41, struct nvme_admin_cmd) and _IOW('N', 0x42, struct nvme_user_io).
inline constexpr unsigned long kNvmeIoctlAdminCommand = 0xC0484E41ul;
inline constexpr unsigned long kNvmeIoctlSubmitIo = 0x40304E42ul;

}  // namespace DeviceManagement
