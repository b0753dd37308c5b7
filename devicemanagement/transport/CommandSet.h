#pragma once
// A command set builds one protocol family's commands for one device and hands them
// to a command path. It points at the device's property list (for the sector size) and
// at a command path; it owns neither.

#include "devicemanagement/transport/TransportTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace DeviceManagement {

class CommandPath;
class PropertyList;

class CommandSet {
public:
    // Kinds of command set.
    static constexpr int32_t KindAta = 0;
    static constexpr int32_t KindScsi = 1;
    static constexpr int32_t KindNvme = 2;

    virtual ~CommandSet();
    CommandSet(const CommandSet&) = delete;
    CommandSet& operator=(const CommandSet&) = delete;

    // A new set of the same class bound to another device's list and path (for an NVMe
    // namespace, its controller adapter's path).
    virtual std::unique_ptr<CommandSet> Clone(PropertyList& properties,
                                              CommandPath& path) const = 0;
    // DM_NO_SECURITY on a set without security commands; nothing is sent.
    virtual int32_t SecuritySend(uint8_t* buffer, uint8_t protocol, uint16_t protocolSpecific,
                                 uint16_t count);
    virtual int32_t SecurityReceive(uint8_t* buffer, uint8_t protocol,
                                    uint16_t protocolSpecific, uint16_t count);

    int32_t GetKind() const { return kind_; }

    // Sends through the bound path with a data length of sectorCount x SectorSize bytes.
    int32_t SendCommand(uint8_t* firstBlock, uint8_t firstLength, uint8_t* secondBlock,
                        uint8_t secondLength, CommandFlags flags, uint8_t* data,
                        uint32_t sectorCount);

    // Bytes the last command's data phase actually moved (see CommandPath); a decoder
    // must not read past them.
    uint32_t GetTransferredLength() const;

    PropertyList& GetProperties() const { return properties_; }
    CommandPath& GetCommandPath() const { return path_; }

    std::string GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    void Log(const std::string& text) const;
    static void Log(const std::string& tag, const std::string& text);

protected:
    CommandSet(PropertyList& properties, CommandPath& path, int32_t kind);
    // The same send with the data length in bytes.
    int32_t SendCommandBytes(uint8_t* firstBlock, uint8_t firstLength, uint8_t* secondBlock,
                             uint8_t secondLength, CommandFlags flags, uint8_t* data,
                             uint32_t dataLength);
    // The drive's logical sector size from its properties (0 when unknown).
    uint32_t SectorSize() const;

private:
    PropertyList& properties_;
    CommandPath& path_;
    int32_t kind_ = -1;
    std::string name_;
};

}  // namespace DeviceManagement
