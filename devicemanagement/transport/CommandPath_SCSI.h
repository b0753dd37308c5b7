#pragma once
// SCSI command descriptor blocks through the Linux SCSI generic driver (SG_IO).

#include "devicemanagement/transport/CommandPath.h"

namespace DeviceManagement {

// What the SCSI generic driver reported for one SG_IO request.
struct ScsiTransportResult {
    int ioctlResult = 0;       // the ioctl's own result; negative: the request never ran
    uint8_t status = 0;        // SCSI status byte (02h CHECK CONDITION, 08h BUSY ...)
    uint16_t hostStatus = 0;   // non-zero: the host adapter could not complete the request
    uint16_t driverStatus = 0; // 08h: sense data available; anything else is a failure
    uint8_t senseLength = 0;   // sense bytes the driver wrote (never more than were offered)
    uint32_t residual = 0;     // bytes of the data phase that did not move

    // The request reached the device and came back without a host, driver or time-out
    // failure, so its SCSI status and sense data mean something.
    bool Delivered() const;
};

class CommandPath_SCSI : public CommandPath {
public:
    explicit CommandPath_SCSI(const std::string& devicePath);
    ~CommandPath_SCSI() override;

    // firstBlock: the CDB (6, 10, 12, 16 bytes); secondBlock: the sense buffer.
    // 0 when the command completed (GOOD, CONDITION MET, or CHECK CONDITION with NO SENSE
    // or RECOVERED ERROR); DM_SCSI_NOT_ACCEPTED for any other SCSI status or sense, and
    // for a host, driver or time-out failure; the negative ioctl result when the request
    // could not be made. The sense bytes the driver wrote go to the Received image, the
    // CDB to the Sent image.
    int32_t SendOpcode(uint8_t* firstBlock, uint8_t firstLength, uint8_t* secondBlock,
                       uint8_t secondLength, CommandFlags flags, uint8_t* data,
                       uint32_t dataLength, void* asyncRequest) override;
    // REQUEST SENSE: the node answers SCSI.
    bool TestDevice() override;
    std::unique_ptr<CommandPath> Clone() const override;

    // The driver's report on the last request.
    const ScsiTransportResult& GetLastTransportResult() const { return lastTransport_; }

protected:
    // One SG_IO request. Records the residual count and last error, and copies the sense
    // bytes the driver wrote into the Received image (the rest of it cleared); a failed
    // ioctl leaves the images alone. A request the host gave back undone ("try again") is
    // made again, after a pause, when the command may be repeated (IsSafeToResend); the
    // result is that of the last request.
    ScsiTransportResult Transport(const uint8_t* cdb, uint8_t cdbLength, uint8_t* sense,
                                  uint8_t senseLength, CommandFlags flags, uint8_t* data,
                                  uint32_t dataLength);
    // Logs what went wrong below the SCSI status, if anything did.
    void LogTransportFailure(const ScsiTransportResult& result) const;

private:
    ScsiTransportResult TransportOnce(const uint8_t* cdb, uint8_t cdbLength, uint8_t* sense,
                                      uint8_t senseLength, CommandFlags flags, uint8_t* data,
                                      uint32_t dataLength);

    ScsiTransportResult lastTransport_;
};

// SG_IO data direction for a flag byte, the later test winning: data in, then data
// out, then no data; 0 when none of the three bits is set.
int ScsiDataDirection(CommandFlags flags);

}  // namespace DeviceManagement
