#pragma once
// Device nodes for the transport tests that answer with what the test scripts, and
// record what reached them. They stand where the kernel drivers stand, below the
// system-call seam, so the tests go through the real command paths.

#include "support/FakeSystem.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <vector>

namespace TransportTest {

using Bytes = std::vector<uint8_t>;

// One SG_IO request as the driver saw it.
struct SgRequest {
    Bytes cdb;
    int direction = 0;
    unsigned dataLength = 0;
    unsigned timeoutMs = 0;
    unsigned maxSenseLength = 0;
    Bytes dataOut;
};

// What the driver hands back for one request.
struct SgReply {
    int ioctlResult = 0;       // -1: the ioctl fails with `error`
    int error = EIO;
    uint8_t status = 0x00;     // SCSI status byte
    Bytes sense;               // copied up to mx_sb_len; sb_len_wr says how much
    uint16_t hostStatus = 0;
    uint16_t driverStatus = 0; // DRIVER_SENSE is added when sense is returned
    Bytes dataIn;              // copied up to dxfer_len
    int resid = 0;
};

class ScriptedSgNode : public TestSupport::SimulatedNode {
public:
    std::vector<SgRequest> requests;
    std::deque<SgReply> replies;  // one per request; the last one repeats
    SgReply defaultReply;

    int Ioctl(unsigned long request, void* argument, int* error) override
    {
        if (request != SG_IO) {
            *error = ENOTTY;
            return -1;
        }
        auto* header = static_cast<sg_io_hdr_t*>(argument);
        SgRequest seen;
        seen.cdb.assign(header->cmdp, header->cmdp + header->cmd_len);
        seen.direction = header->dxfer_direction;
        seen.dataLength = header->dxfer_len;
        seen.timeoutMs = header->timeout;
        seen.maxSenseLength = header->mx_sb_len;
        if (header->dxfer_direction == SG_DXFER_TO_DEV && header->dxferp != nullptr) {
            auto* out = static_cast<const uint8_t*>(header->dxferp);
            seen.dataOut.assign(out, out + header->dxfer_len);
        }
        requests.push_back(seen);

        SgReply reply = defaultReply;
        if (!replies.empty()) {
            reply = replies.front();
            if (replies.size() > 1) replies.pop_front();
        }
        if (reply.ioctlResult < 0) {
            *error = reply.error;
            return -1;
        }
        header->status = reply.status;
        header->masked_status = static_cast<unsigned char>((reply.status >> 1) & 0x7F);
        header->host_status = reply.hostStatus;
        header->driver_status = reply.driverStatus;
        const std::size_t senseBytes = std::min<std::size_t>(reply.sense.size(), header->mx_sb_len);
        if (senseBytes > 0 && header->sbp != nullptr) {
            std::memcpy(header->sbp, reply.sense.data(), senseBytes);
            header->driver_status |= 0x08;
        }
        header->sb_len_wr = static_cast<unsigned char>(senseBytes);
        if (header->dxfer_direction == SG_DXFER_FROM_DEV && header->dxferp != nullptr) {
            const std::size_t in = std::min<std::size_t>(reply.dataIn.size(), header->dxfer_len);
            if (in > 0) std::memcpy(header->dxferp, reply.dataIn.data(), in);
        }
        header->resid = reply.resid;
        return 0;
    }
};

// Sense that the kernel returns for an ATA PASS-THROUGH command with CK_COND that
// completed: descriptor format, RECOVERED ERROR, 00h/1Dh, ATA Status Return descriptor.
inline Bytes SuccessDescriptorSense(uint8_t status = 0x50, uint8_t error = 0x00)
{
    Bytes sense(22, 0);
    sense[0] = 0x72;
    sense[1] = 0x01;
    sense[3] = 0x1D;
    sense[7] = 0x0E;
    sense[8] = 0x09;
    sense[9] = 0x0C;
    sense[11] = error;
    sense[20] = 0x40;
    sense[21] = status;
    return sense;
}

// The NVMe driver's side of a controller or namespace node.
class ScriptedNvmeNode : public TestSupport::SimulatedNode {
public:
    std::vector<nvme_admin_cmd> adminCommands;
    std::vector<nvme_user_io> ioCommands;
    int adminResult = 0;       // 0, an NVMe status, or -1 (with adminErrno)
    int adminErrno = EIO;
    uint32_t completionDword0 = 0;
    Bytes adminData;           // copied into the buffer of a controller-to-host command
    bool acceptsIo = false;    // a block node accepts I/O; a controller node refuses it

    int Ioctl(unsigned long request, void* argument, int* error) override
    {
        if (request == NVME_IOCTL_ADMIN_CMD) {
            auto* command = static_cast<nvme_admin_cmd*>(argument);
            adminCommands.push_back(*command);
            if (adminResult < 0) {
                *error = adminErrno;
                return -1;
            }
            command->result = completionDword0;
            if (command->addr != 0 && !adminData.empty()) {
                std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(command->addr)),
                            adminData.data(), std::min<std::size_t>(adminData.size(), command->data_len));
            }
            return adminResult;
        }
        if (request == NVME_IOCTL_SUBMIT_IO) {
            ioCommands.push_back(*static_cast<nvme_user_io*>(argument));
            if (!acceptsIo) {
                *error = ENOTTY;
                return -1;
            }
            return 0;
        }
        *error = ENOTTY;
        return -1;
    }
};

}  // namespace TransportTest
