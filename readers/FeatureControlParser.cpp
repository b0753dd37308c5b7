/*
 * Builds the SCT Feature Control readers on a shared base class and runs their command-line
 * options. The base keeps a state query and an option-flags query. A subclass's Initialize hands
 * both queries to InitializeQueries, which takes the status from the state query. A subclass's
 * Execute calls the base Execute, then turns the decimal status word into table rows through
 * AddValueRows. PowerGovernorModeParser instead delegates to an NVMe Get Features reader when the
 * device has an NVMe command set. RunFeatureControlOption, driven by a FeatureControlOption,
 * either shows a reader's table or sends a set request.
 */
#include "readers/FeatureControlParser.h"

#include "commands/sct/SCTCommands.h"
#include "commands/sct/SctValues.h"
#include "common/Markup.h"
#include "common/Strings.h"
#include "devicemanagement/Drive.h"
#include "devicemanagement/PropertyDescriptors.h"
#include "devicemanagement/transport/CommandSet.h"
#include "frontend/QalCLI.h"
#include "readers/GetFeature_NVMe.h"

#include <iostream>

namespace {

namespace P = DeviceManagement::Properties;

std::string SerialOf(DeviceManagement::Device* device)
{
    // A null device yields an empty serial, so the parser names still build, e.g. " - SCT Parser:
    // Feature Control".
    return device != nullptr ? device->GetStringProperty(P::SerialNumber) : std::string();
}

// A query of the feature class: the current state, or the option flags.
template <typename Leaf>
std::unique_ptr<SCT_Feature_Control> Query(DeviceManagement::Device* device, bool optionFlags)
{
    // Both queries of a reader are made here and differ only in optionFlags, so each reader issues
    // the same command class twice.
    return std::make_unique<Leaf>(device, true, optionFlags, false, 0, nullptr);
}

}  // namespace

// ------------------------------------------------------------------ FeatureControlParser

FeatureControlParser::FeatureControlParser(DeviceManagement::Device* device) : Parser(device)
{
    SetName(SerialOf(device) + " - SCT Parser: Feature Control");
    // The qualified call adds the header row while the base is built. Subclass constructors run
    // after this one, so their rows always follow the header.
    FeatureControlParser::Initialize();
}

FeatureControlParser::~FeatureControlParser() = default;

void FeatureControlParser::Initialize()
{
    GetTable().AddHeaderRow("Feature Control Description,Value", ",");
}

void FeatureControlParser::WriteData(boost::property_tree::ptree& /*tree*/) {}

void FeatureControlParser::SetQueries(std::unique_ptr<SCT_Feature_Control> state,
                                      std::unique_ptr<SCT_Feature_Control> optionFlags)
{
    stateQuery_ = std::move(state);
    optionFlagsOwned_ = std::move(optionFlags);
    // With no separate option-flags query, the state query serves both roles. optionFlagsQuery_ is
    // therefore null only when both arguments are null.
    optionFlagsQuery_ = optionFlagsOwned_ ? optionFlagsOwned_.get() : stateQuery_.get();
}

void FeatureControlParser::InitializeQueries(const std::string& title,
                                             std::unique_ptr<SCT_Feature_Control> state,
                                             std::unique_ptr<SCT_Feature_Control> optionFlags)
{
    title_ = title;
    SetQueries(std::move(state), std::move(optionFlags));
    // This dereferences the state query, so callers must pass a non-null state.
    SetStatus(stateQuery_->GetStatus());
    Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
}

bool FeatureControlParser::Execute()
{
    Log("Executing...");
    if (!stateQuery_ || optionFlagsQuery_ == nullptr) {
        return false;
    }
    bool result = false;
    // Neither query runs unless both report status 1. A failed option-flags read leaves its text
    // at "Unknown" while the result stays true. When both pointers name one query, as for the ATA
    // power governor mode, that query runs twice.
    if (stateQuery_->GetStatus() == 1 && optionFlagsQuery_->GetStatus() == 1) {
        if (stateQuery_->Execute()) {
            valueText_ = ToDecimalString(stateQuery_->GetStatusWord());
            result = true;
            if (optionFlagsQuery_->Execute()) {
                optionFlagsText_ = ToDecimalString(optionFlagsQuery_->GetStatusWord());
            }
        }
    }
    // Copied even when nothing ran, so a skipped or failed run reports the state query's own
    // status and state.
    SetStatus(stateQuery_->GetStatus());
    SetState(stateQuery_->GetState());
    return result;
}

void FeatureControlParser::AddValueRows(const std::string& value, bool withOptionFlags)
{
    // Example: title "Write Cache State" and value "1" give the row "Write Cache State,1", split
    // into two columns at the comma.
    GetTable().AddRow(title_ + "," + value, ",");
    if (withOptionFlags) {
        GetTable().AddRow("Option Flag: Non-volatile bit," + optionFlagsText_, ",");
    }
}

// ------------------------------------------------------------------ the five readers

PLICapTestTimeIntervalParser::PLICapTestTimeIntervalParser(DeviceManagement::Device* device)
    : FeatureControlParser(device)
{
    SetName(SerialOf(device) + " - SCT Parser: PLI Cap Test Time Interval");
    PLICapTestTimeIntervalParser::Initialize();
}

void PLICapTestTimeIntervalParser::Initialize()
{
    InitializeQueries("PLI Cap Test Time Interval",
                      Query<SCT_PLI_Cap_Test_Time_Interval>(GetDevice(), false),
                      Query<SCT_PLI_Cap_Test_Time_Interval>(GetDevice(), true));
}

bool PLICapTestTimeIntervalParser::Execute()
{
    if (!FeatureControlParser::Execute()) return false;
    // The value text is the decimal status word, e.g. a word of 10 shows "10 minute(s)".
    AddValueRows(GetValueText() + " minute(s)", true);
    return true;
}

TempLoggingIntervalParser::TempLoggingIntervalParser(DeviceManagement::Device* device)
    : FeatureControlParser(device)
{
    SetName(SerialOf(device) + " - SCT Parser: Temp Logging Interval");
    TempLoggingIntervalParser::Initialize();
}

void TempLoggingIntervalParser::Initialize()
{
    InitializeQueries("Temperature Logging interval",
                      Query<SCT_Temperature_Logging_Interval>(GetDevice(), false),
                      Query<SCT_Temperature_Logging_Interval>(GetDevice(), true));
}

bool TempLoggingIntervalParser::Execute()
{
    if (!FeatureControlParser::Execute()) return false;
    AddValueRows(GetValueText() + " minute(s)", true);
    return true;
}

WriteCacheReorderingStateParser::WriteCacheReorderingStateParser(DeviceManagement::Device* device)
    : FeatureControlParser(device)
{
    SetName(SerialOf(device) + " - SCT Parser: Write Cache Reordering State");
    WriteCacheReorderingStateParser::Initialize();
}

void WriteCacheReorderingStateParser::Initialize()
{
    InitializeQueries("Write Cache Reordering State",
                      Query<SCT_Write_Cache_Reordering_State>(GetDevice(), false),
                      Query<SCT_Write_Cache_Reordering_State>(GetDevice(), true));
}

bool WriteCacheReorderingStateParser::Execute()
{
    if (!FeatureControlParser::Execute()) return false;
    const std::string& value = GetValueText();
    // Only 1 and 2 have meanings here; any other word falls to the last text.
    AddValueRows(value == "1" ? "enabled" : value == "2" ? "disabled" : "Unkown", true);
    return true;
}

WriteCacheStateParser::WriteCacheStateParser(DeviceManagement::Device* device)
    : FeatureControlParser(device)
{
    SetName(SerialOf(device) + " - SCT Parser: Write Cache State");
    WriteCacheStateParser::Initialize();
}

void WriteCacheStateParser::Initialize()
{
    InitializeQueries("Write Cache State", Query<SCT_Write_Cache_State>(GetDevice(), false),
                      Query<SCT_Write_Cache_State>(GetDevice(), true));
}

bool WriteCacheStateParser::Execute()
{
    if (!FeatureControlParser::Execute()) return false;
    AddValueRows(GetValueText(), true);
    return true;
}

PowerGovernorModeParser::PowerGovernorModeParser(DeviceManagement::Device* device)
    : FeatureControlParser(device)
{
    SetName(SerialOf(device) + " - SCT Parser: Power Governor Mode");
    PowerGovernorModeParser::Initialize();
}

PowerGovernorModeParser::~PowerGovernorModeParser() = default;

void PowerGovernorModeParser::Initialize()
{
    // An NVMe command set decides the path. The SCT queries are then never created, so the base
    // Execute is never reached on this drive.
    if (GetCommandSet(DeviceManagement::CommandSet::KindNvme) != nullptr) {
        // An NVMe drive keeps the mode in the vendor feature C6h, read by Get Features.
        nvmeReader_ = std::make_unique<GetFeature_NVMe_PowerGovernor>(GetDevice());
        // This path skips InitializeQueries, so the title and query pointers keep their defaults.
        SetStatus(nvmeReader_->GetStatus());
        Log("Initialized with status: " + ToSignedDecimalString(GetStatus()) + ".");
        return;
    }
    // The mode query doubles as the option-flags query: the mode has no flags to show.
    InitializeQueries("Power Governor Mode",
                      std::make_unique<SCT_Power_Governor_Mode>(GetDevice(), true, 0, nullptr),
                      nullptr);
}

bool PowerGovernorModeParser::Execute()
{
    if (nvmeReader_) {
        const bool read = nvmeReader_->Execute();
        // The NVMe reader's rows are appended whether or not its read succeeded, and its status
        // and state replace this parser's.
        GetTable().AppendRows(nvmeReader_->GetTable());
        SetStatus(nvmeReader_->GetStatus());
        SetState(nvmeReader_->GetState());
        return read;
    }
    if (!FeatureControlParser::Execute()) return false;
    const std::string& value = GetValueText();
    // Example: a status word of 2 gives "2 (Low)". Only this one row is added, because there are
    // no option flags to show.
    const char* meaning = value == "0"   ? "(Unconstrained. Limited by maximum budget)"
                          : value == "1" ? "(Typical)"
                          : value == "2" ? "(Low)"
                                         : "(Unknown)";
    AddValueRows(value + " " + meaning, false);
    return true;
}

// ------------------------------------------------------------------ run functions

bool ReadStateInRange(const std::string& text, int64_t lowest, int64_t highest, uint16_t& value)
{
    int64_t number = 0;
    // Example: "5" within [0, 10] gives 5; "11" or a non-number gives false, and value is left
    // untouched.
    if (!ReadSctValue(text, number) || number < lowest || number > highest) {
        return false;
    }
    // The cast keeps the number only while callers pass ranges inside 0..65535.
    value = static_cast<uint16_t>(number);
    return true;
}

int32_t RunFeatureControlOption(QalCLI& frontEnd, const std::vector<DeviceManagement::Drive*>& drives,
                                const FeatureControlOption& option)
{
    int32_t status = 73;
    QalCLI::Log(option.logTitle, "Start");
    if (!frontEnd.IsDriveSelected() || !frontEnd.IsGiven(option.option) || drives.empty()) {
        return frontEnd.Finish(status);
    }
    const TextList values = frontEnd.GetValues(option.option);
    // -volatile counts only for options whose readsVolatile is set; otherwise it is ignored.
    const bool isVolatile = option.readsVolatile && frontEnd.IsGiven("-volatile");
    DeviceManagement::Drive* drive = drives.front();

    // No values means a read: the reader's table is printed only when it ends with status 0.
    if (values.empty()) {
        std::unique_ptr<Parser> reader = option.makeReader(drive);
        status = reader->GetStatus();
        if (status == 1) {
            reader->Execute();
            status = reader->GetStatus();
        }
        if (status == 0) {
            WriteMarkup(std::cout, reader->ToString()) << "\n";
        }
        return frontEnd.Finish(status);
    }
    // Several values are refused with the option's own status before any value is parsed.
    if (values.size() > 1) {
        return frontEnd.Finish(option.tooManyValuesStatus);
    }
    uint16_t value = 0;
    if (!option.readValue(values.front(), value)) {
        return frontEnd.Finish(option.badValueStatus);
    }
    std::unique_ptr<Feature> set = option.makeSet(drive, value, isVolatile);
    status = set->GetStatus();
    // The saves check runs only for a request that is an SCT command and when the option asks for
    // it. Its result replaces the status, so any value other than 1 stops the set.
    if (status == 1 && option.checksSaves) {
        if (auto* sct = dynamic_cast<SCT*>(set.get())) {
            status = sct->CheckSavesRemaining(false);
        }
    }
    // The set request runs only if it still reports 1 after the optional saves check.
    if (status == 1) {
        set->Execute();
        status = set->GetStatus();
    }
    return frontEnd.Finish(status);
}
