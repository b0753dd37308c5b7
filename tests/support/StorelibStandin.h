#pragma once
// Test-side handle on the stand-in RAID library (tests/stub/): loads the same shared
// object the program's loader will open, resets it, and reaches its control functions.
// A simulated host whose loader opens the stand-in for the library's file name.

#include "common/platform/System.h"
#include "stub/StorelibStandin.h"
#include "support/FakeSystem.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

class StorelibStandin {
public:
    StorelibStandin() : handle_(Platform::RealSystem().LoadLibrary(STORELIB_STANDIN_PATH))
    {
        if (handle_ == nullptr) return;
        Find(reset, "StandinReset");
        Find(addController, "StandinAddController");
        Find(addDrive, "StandinAddDrive");
        Find(addLogicalDrive, "StandinAddLogicalDrive");
        Find(addMember, "StandinAddMember");
        Find(failRequest, "StandinFailRequest");
        Find(overrideCount, "StandinOverrideCount");
        Find(overrideDataLength, "StandinOverrideDataLength");
        Find(requestCount, "StandinRequestCount");
        Find(isInitialised, "StandinIsInitialised");
        Find(lastRequest, "StandinLastRequest");
        Find(lastPacket, "StandinLastPacket");
        Find(entry, "ProcessLibCommand");
        reset();
    }
    ~StorelibStandin()
    {
        if (handle_ != nullptr) {
            reset();
            Platform::RealSystem().UnloadLibrary(handle_);
        }
    }
    StorelibStandin(const StorelibStandin&) = delete;
    StorelibStandin& operator=(const StorelibStandin&) = delete;

    bool Loaded() const { return handle_ != nullptr && entry != nullptr; }

    std::array<uint8_t, 40> LastRequest(uint8_t type, uint8_t command) const
    {
        std::array<uint8_t, 40> block{};
        lastRequest(type, command, block.data());
        return block;
    }
    std::vector<uint8_t> LastPacket() const
    {
        std::vector<uint8_t> packet(lastPacket(nullptr, 0));
        lastPacket(packet.data(), static_cast<uint32_t>(packet.size()));
        return packet;
    }

    decltype(&::StandinReset) reset = nullptr;
    decltype(&::StandinAddController) addController = nullptr;
    decltype(&::StandinAddDrive) addDrive = nullptr;
    decltype(&::StandinAddLogicalDrive) addLogicalDrive = nullptr;
    decltype(&::StandinAddMember) addMember = nullptr;
    decltype(&::StandinFailRequest) failRequest = nullptr;
    decltype(&::StandinOverrideCount) overrideCount = nullptr;
    decltype(&::StandinOverrideDataLength) overrideDataLength = nullptr;
    decltype(&::StandinRequestCount) requestCount = nullptr;
    decltype(&::StandinIsInitialised) isInitialised = nullptr;
    decltype(&::StandinLastRequest) lastRequest = nullptr;
    decltype(&::StandinLastPacket) lastPacket = nullptr;
    decltype(&::ProcessLibCommand) entry = nullptr;

private:
    template <class Function>
    void Find(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(Platform::RealSystem().FindSymbol(handle_, name));
    }

    void* handle_ = nullptr;
};

// A simulated host whose dynamic loader is the real one, with the library's file name
// answered by the stand-in; it records every load, lookup and release.
class RaidHost : public FakeSystem {
public:
    RaidHost() { realLoader = true; }

    void* LoadLibrary(const std::string& name) override
    {
        loads.push_back(name);
        if (missingLibrary) return nullptr;
        return FakeSystem::LoadLibrary(name == "libstorelib.so" ? STORELIB_STANDIN_PATH : name);
    }
    void* FindSymbol(void* library, const std::string& symbol) override
    {
        lookups.push_back(symbol);
        return FakeSystem::FindSymbol(library, missingEntry ? symbol + "_missing" : symbol);
    }
    void UnloadLibrary(void* library) override
    {
        ++unloads;
        FakeSystem::UnloadLibrary(library);
    }

    bool missingLibrary = false;
    bool missingEntry = false;
    std::vector<std::string> loads;
    std::vector<std::string> lookups;
    int unloads = 0;
};

}  // namespace TestSupport
