#include "devicemanagement/transport/CommandSet.h"

#include "common/Logger.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/PropertyList.h"
#include "devicemanagement/transport/CommandPath.h"

namespace DeviceManagement {

CommandSet::CommandSet(PropertyList& properties, CommandPath& path, int32_t kind)
    : properties_(properties), path_(path), kind_(kind)
{
}

CommandSet::~CommandSet() = default;

int32_t CommandSet::SecuritySend(uint8_t*, uint8_t, uint16_t, uint16_t) { return DM_NO_SECURITY; }

int32_t CommandSet::SecurityReceive(uint8_t*, uint8_t, uint16_t, uint16_t)
{
    return DM_NO_SECURITY;
}

uint32_t CommandSet::SectorSize() const { return properties_.GetUInt(Properties::SectorSize); }

int32_t CommandSet::SendCommand(uint8_t* firstBlock, uint8_t firstLength, uint8_t* secondBlock,
                                uint8_t secondLength, CommandFlags flags, uint8_t* data,
                                uint32_t sectorCount)
{
    return SendCommandBytes(firstBlock, firstLength, secondBlock, secondLength, flags, data,
                            sectorCount * SectorSize());
}

int32_t CommandSet::SendCommandBytes(uint8_t* firstBlock, uint8_t firstLength,
                                     uint8_t* secondBlock, uint8_t secondLength,
                                     CommandFlags flags, uint8_t* data, uint32_t dataLength)
{
    return path_.SendCommand(firstBlock, firstLength, secondBlock, secondLength, flags, data,
                             dataLength);
}

uint32_t CommandSet::GetTransferredLength() const { return path_.GetTransferredLength(); }

void CommandSet::Log(const std::string& text) const { Logger::Log(name_, text); }

void CommandSet::Log(const std::string& tag, const std::string& text) { Logger::Log(tag, text); }

}  // namespace DeviceManagement
