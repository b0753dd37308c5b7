#include "readers/IdentifyParser.h"

#include "common/Strings.h"
#include "devicemanagement/Device.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet.h"

#include <vector>

namespace P = DeviceManagement::Properties;
using DeviceManagement::CommandSet;
using DeviceManagement::Device;

// No device fills this slot; a set found there is taken for an ATA one.
static constexpr int32_t kOtherAtaKind = 3;

ParseIdentify::ParseIdentify(Device* device) : Parser(device)
{
    SetStatus(1);
}

ParseIdentify::~ParseIdentify() = default;

IdentifyParser::IdentifyParser(Device* device) : Parser(device)
{
    // The device kind as the feature holds it: a missing device counts as a plain one.
    std::string name = "(" + ToSignedDecimalString(GetDeviceKind()) + ") - Identify Parser";
    if (device != nullptr) {
        name = device->GetStringProperty(P::SerialNumber) + name;
    }
    SetName(name);
    Initialize();
}

IdentifyParser::~IdentifyParser() = default;

void IdentifyParser::Initialize()
{
    ClearCancel();
    Device* device = GetDevice();
    const int32_t kind = device != nullptr ? device->GetKind() : Device::KindDevice;
    int32_t status = 200;

    if (kind == Device::KindDrive) {
        if (CannotTalkToDevice()) {
            status = 4;
        } else if (device->GetBoolProperty(P::RAID)) {
            status = 97;
        } else {
            if (GetCommandSet(CommandSet::KindAta) != nullptr ||
                GetCommandSet(kOtherAtaKind) != nullptr) {
                GetTable().AddHeaderRow("Word,Description,Hex Value", ",");
                subParser_ = std::make_unique<ParseIdentify_ATA>(device);
            } else if (GetCommandSet(CommandSet::KindNvme) != nullptr) {
                GetTable().AddHeaderRow("Byte,Description,Hex Value", ",");
                subParser_ = std::make_unique<ParseIdentify_NVMe_Namespace>(device);
            }
            status = subParser_ ? subParser_->GetStatus() : 118;
        }
    } else if (kind == Device::KindAdapter) {
        if (GetCommandSet(CommandSet::KindNvme) != nullptr) {
            GetTable().AddHeaderRow("Byte,Description,Hex Value", ",");
            subParser_ = std::make_unique<ParseIdentify_NVMe_Controller>(device);
        }
        status = subParser_ ? subParser_->GetStatus() : 118;
    }

    SetStatus(status);
    Log("Initialized with status: " + ToSignedDecimalString(status) + ".");
}

bool IdentifyParser::Execute()
{
    Log("Executing...");
    Device* device = GetDevice();
    if (device != nullptr) {
        // Fresh properties for the texts that the description shows.
        device->Identify();
    }
    const bool connected =
        device != nullptr && ((device->GetKind() == Device::KindDrive && device->TestConnection()) ||
                              device->GetKind() == Device::KindAdapter);
    if (!connected) {
        Log("Drive connection failed.");
        SetStatus(4);
        SetState(StateFailed);
        return false;
    }
    Log("Drive connection successful.");

    std::vector<uint8_t> buffer(kIdentifyBufferBytes, 0);
    bool result = false;
    if (subParser_ && subParser_->ReadIdentify(buffer)) {
        Log("IDENTIFY DEVICE successful. Parsing.");
        SetStatus(0);
        SetState(StatePassed);
        subParser_->SetStatus(0);
        subParser_->SetState(StatePassed);
        const std::string text = subParser_->DescribeBuffer(buffer);
        GetTable().ParseText(text, "~");
        subParser_->ParseText(text, "~");
        Log("Passed.");
        result = true;
    } else {
        Log("IDENTIFY DEVICE failed.");
        SetStatus(20);
        SetState(StateFailed);
    }
    return result;
}

void IdentifyParser::WriteData(boost::property_tree::ptree& tree)
{
    if (subParser_) {
        subParser_->WriteData(tree);
    }
}

bool IdentifyParser::ReadIdentifyData(std::span<uint8_t> buffer)
{
    Device* device = GetDevice();
    if (device == nullptr || device->GetKind() != Device::KindDrive || !device->TestConnection()) {
        SetStatus(4);
        SetState(StateFailed);
        return false;
    }
    if (subParser_ && subParser_->ReadIdentify(buffer)) {
        SetStatus(0);
        SetState(StatePassed);
        return true;
    }
    SetStatus(20);
    SetState(StateFailed);
    return false;
}
