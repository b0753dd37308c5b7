#pragma once
// The SCT Feature Control readers: each shows one feature's current state and option flags
// (two queries, function 2 and 3) as a two-column table. The run functions of the options
// also set a new state through the same command classes.

#include "feature/Parser.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class SCT_Feature_Control;
class QalCLI;

class FeatureControlParser : public Parser {
public:
    explicit FeatureControlParser(DeviceManagement::Device* device);
    ~FeatureControlParser() override;

    // Runs the state query and, when it worked, the option-flags query. True once the
    // state was read; status and state are the state query's.
    bool Execute() override;
    // Adds the header row; the status is left to the subclass.
    void Initialize() override;
    void WriteData(boost::property_tree::ptree& tree) override;

    const std::string& GetValueText() const { return valueText_; }
    const std::string& GetOptionFlagsText() const { return optionFlagsText_; }

protected:
    // Takes the two queries (the same object twice is allowed) and the status of the first.
    void SetQueries(std::unique_ptr<SCT_Feature_Control> state,
                    std::unique_ptr<SCT_Feature_Control> optionFlags);
    // Shared subclass initialisation: the title, the queries, the status, the log line.
    void InitializeQueries(const std::string& title,
                           std::unique_ptr<SCT_Feature_Control> state,
                           std::unique_ptr<SCT_Feature_Control> optionFlags);
    // The value row (title, "," and the text) and the option-flag row.
    void AddValueRows(const std::string& value, bool withOptionFlags);
    const std::string& GetTitle() const { return title_; }

private:
    std::unique_ptr<SCT_Feature_Control> stateQuery_;
    std::unique_ptr<SCT_Feature_Control> optionFlagsOwned_;
    SCT_Feature_Control* optionFlagsQuery_ = nullptr;
    std::string valueText_ = "Unknown";
    std::string optionFlagsText_ = "Unknown";
    std::string title_ = "Feature";
};

class PLICapTestTimeIntervalParser : public FeatureControlParser {
public:
    explicit PLICapTestTimeIntervalParser(DeviceManagement::Device* device);
    bool Execute() override;
    void Initialize() override;
};

class TempLoggingIntervalParser : public FeatureControlParser {
public:
    explicit TempLoggingIntervalParser(DeviceManagement::Device* device);
    bool Execute() override;
    void Initialize() override;
};

class WriteCacheReorderingStateParser : public FeatureControlParser {
public:
    explicit WriteCacheReorderingStateParser(DeviceManagement::Device* device);
    bool Execute() override;
    void Initialize() override;
};

class WriteCacheStateParser : public FeatureControlParser {
public:
    explicit WriteCacheStateParser(DeviceManagement::Device* device);
    bool Execute() override;
    void Initialize() override;
};

// On ATA drives one query (function 2) stands for both and only the mode row is shown.
class PowerGovernorModeParser : public FeatureControlParser {
public:
    explicit PowerGovernorModeParser(DeviceManagement::Device* device);
    ~PowerGovernorModeParser() override;
    bool Execute() override;
    void Initialize() override;

private:
    // The NVMe drive's power governor feature reader; null on drives without NVMe.
    std::unique_ptr<Parser> nvmeReader_;
};

// What differs between the run functions of the five options.
struct FeatureControlOption {
    const char* option;
    const char* logTitle;
    int32_t badValueStatus;
    int32_t tooManyValuesStatus;
    bool readsVolatile;
    std::function<std::unique_ptr<Parser>(DeviceManagement::Drive*)> makeReader;
    // The value on the wire; false for a value the option refuses.
    std::function<bool(const std::string&, uint16_t&)> readValue;
    // The set request; runs the saves check (cancel at zero false) when it is SCT and
    // checksSaves is set.
    std::function<std::unique_ptr<Feature>(DeviceManagement::Drive*, uint16_t value,
                                           bool isVolatile)>
        makeSet;
    bool checksSaves;
};

int32_t RunFeatureControlOption(QalCLI& frontEnd, const std::vector<DeviceManagement::Drive*>& drives,
                                const FeatureControlOption& option);

// A whole decimal number within [lowest, highest], as a 16-bit state.
bool ReadStateInRange(const std::string& text, int64_t lowest, int64_t highest, uint16_t& value);
