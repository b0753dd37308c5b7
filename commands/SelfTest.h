#pragma once
// The ATA SMART self-tests, run in captive mode: one SMART EXECUTE OFF-LINE IMMEDIATE that
// the drive completes only when the test is over, then one SMART READ DATA whose
// self-test execution status byte (363) tells the outcome.

#include "feature/Function.h"

#include <cstdint>

class DriveSelfTest : public Function {
public:
    // How long a captive test may keep the drive busy before the command times out.
    static constexpr int32_t kTimeoutSeconds = 1800;
    // Where the self-test execution status lies in the SMART data sector.
    static constexpr std::size_t kExecutionStatusByte = 363;

    // Readiness: 1, or 4, 97, 45, 3 (no ATA command set), 188, 118 (not a family that
    // runs these tests), 252.
    DriveSelfTest(DeviceManagement::Device* device, uint8_t subcommand,
                  const FeatureCallbacks* callbacks);
    ~DriveSelfTest() override;

    // True with status 0 when the test ran and byte 363 is 0; otherwise 4, 120 (the test
    // command failed or timed out), 23 (the SMART data could not be read) or 169 (the
    // test did not pass). The path's time-out is back to its earlier value afterwards.
    bool Execute() override;
    void Initialize() override;

    uint8_t GetSubcommand() const { return subcommand_; }

private:
    // Steps that run while the long time-out is in force.
    void RunTest();

    uint8_t subcommand_ = 0;
};

class ShortSelfTest : public DriveSelfTest {
public:
    ShortSelfTest(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    ~ShortSelfTest() override;
};

class ExtendedSelfTest : public DriveSelfTest {
public:
    ExtendedSelfTest(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    ~ExtendedSelfTest() override;
};

class ConveyanceSelfTest : public DriveSelfTest {
public:
    ConveyanceSelfTest(DeviceManagement::Device* device, const FeatureCallbacks* callbacks);
    ~ConveyanceSelfTest() override;
};
