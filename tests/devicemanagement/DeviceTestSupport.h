#pragma once
// Small stand-ins for the device-model tests: a concrete plain device, an adapter that
// scans nothing, a drive whose connection test answers as told, and a node that answers
// no ioctl at all.

#include "common/TextTable.h"
#include "devicemanagement/Adapter.h"
#include "devicemanagement/Drive.h"
#include "support/FakeSystem.h"

#include <boost/property_tree/ptree.hpp>
#include <cerrno>
#include <memory>
#include <string>

namespace DeviceModelTest {

class PlainDevice : public DeviceManagement::Device {
public:
    PlainDevice() = default;
    explicit PlainDevice(const ScanOptions& settings) : Device(settings) {}
    std::unique_ptr<Device> Clone() const override
    {
        auto copy = std::make_unique<PlainDevice>();
        copy->CopyFrom(*this);
        return copy;
    }
    std::unique_ptr<TextTable> ToTable() const override
    {
        auto table = std::make_unique<TextTable>();
        table->AddRow("plain," + GetStringProperty(DeviceManagement::Properties::DevicePath), ",");
        return table;
    }
    void ToPtree(boost::property_tree::ptree& node) const override { node.add("plain", ""); }
};

class TestAdapter : public DeviceManagement::Adapter {
public:
    explicit TestAdapter(const std::string& type = "test") { SetType(type); }
    std::unique_ptr<Device> Clone() const override { return std::make_unique<TestAdapter>(GetType()); }
    std::string BuildIdentifier() const override { return "TEST-" + GetType(); }
    void ScanForDrives(const ScanOptions&, Adapter*) override {}
    int32_t Reset() override { return 0; }
};

// A drive that answers its connection test as told and counts its own destruction.
class ScriptedDrive : public DeviceManagement::Drive {
public:
    ScriptedDrive(const std::string& model, const std::string& serial, const std::string& path,
                  bool answers = true, int* destroyed = nullptr)
        : answers_(answers), destroyed_(destroyed)
    {
        SetProperty(DeviceManagement::Properties::ModelNumber, model);
        SetProperty(DeviceManagement::Properties::SerialNumber, serial);
        SetProperty(DeviceManagement::Properties::DevicePath, path);
    }
    ~ScriptedDrive() override
    {
        if (destroyed_ != nullptr) ++*destroyed_;
    }
    bool TestConnection() override { return answers_; }

private:
    bool answers_;
    int* destroyed_;
};

// A node that exists but refuses every request.
class DeadNode : public TestSupport::SimulatedNode {
public:
    int Ioctl(unsigned long, void*, int* error) override
    {
        ++requests;
        *error = EIO;
        return -1;
    }
    int requests = 0;
};

}  // namespace DeviceModelTest
