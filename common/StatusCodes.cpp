/*
 * Turns a signed status code into the text the user sees by bisecting one constant table of code
 * and text pairs. The table is built entirely at compile time: the repeated support request is
 * spliced into several entries by adjacent string-literal concatenation, and a static_assert over
 * a constexpr scan stops the build when the entries are not in strictly ascending order.
 * MessageForStatus is the only function outside the anonymous namespace. A code with no entry gets
 * a fallback text whose number comes from ToSignedDecimalString in the string helpers.
 */
#include "common/StatusCodes.h"

#include "common/Strings.h"

#include <algorithm>
#include <iterator>

namespace {

// Where the maker's customer support is reached; the request below names it.
#define CORVANE_SUPPORT_SITE "https://www.quorv.com/support"

// The same request closes the two firmware warnings and stands alone as its own status.
#define CORVANE_SUPPORT_REQUEST                                                              \
    "Please contact Quorv Customer Support for further assistance at the following website: " \
    CORVANE_SUPPORT_SITE "."

// One row of the table; an aggregate, so the whole array can be constexpr and needs no
// construction at startup.
struct StatusText {
    // The search key, signed 32-bit like MessageForStatus's parameter, so a negative code is
    // compared directly and simply never matches a row.
    int32_t code;
    // Points at a string literal with static storage, so rows never own or free anything;
    // MessageForStatus copies it into the std::string it returns.
    const char* text;
};

// Kept in ascending code order so a lookup can bisect. The texts are shown to users and
// matched by scripts, so they stay exactly as released, odd spacing and spelling included.
constexpr StatusText kStatusTexts[] = {
    {0, "Completed successfully."},
    {1, "Ready to run."},
    {2, "Canceled."},
    {3, "The tool cannot communicate with the selected Quorv SSD. Consider changing to another "
        "storage driver compatible with your system and try the tool again."},
    {4, "Error: Could not communicate with drive."},
    {10, "Error: Failed reading a file necessary for the feature. Reboot and try again."},
    {12, "Error: The selected Quorv SSD is in the Security Frozen state. Secure Erase cannot run "
         "until the Security Freeze Lock is cleared.  To remove the lock, power-cycle the SSD "
         "while the operating system is running.  This can be done by unplugging and plugging "
         "in the SSD."},
    {13, "Selected Drive contains a partition"},
    {14, "The selected Quorv SSD has no partition.  This feature requires a partition to run."},
    {15, "Error: Secure Erase Unit command failed. Reboot and try again. If error persists, "
         "consider using a DOS-based tool for Secure Erase."},
    {16, "Error:  Secure Erase Prepare command failed. Reboot your system and try again. If "
         "error persists, consider using a DOS-based tool for Secure Erase."},
    {17, "Error: Security Set Password command failed. Reboot your system and try again. If "
         "error persists, consider using a DOS-based tool for Secure Erase."},
    {18, "The selected Quorv SSD contains current firmware as of this tool release."},
    {19, "Error: Firmware update failed."},
    {20, "Error: Identify device command failed."},
    {22, "Error: SMART read thresholds command failed."},
    {23, "Error: SMART read data command failed."},
    {45, "Error: Drive is not an Quorv SSD."},
    {66, "Your Quorv SSD has pre-production firmware. " CORVANE_SUPPORT_REQUEST},
    {67, "Your Quorv SSD has unsupported firmware. " CORVANE_SUPPORT_REQUEST},
    {68, CORVANE_SUPPORT_REQUEST},
    {69, "The firmware update process cannot be completed in Windows for this firmware. Please "
         "use the Quorv SSD Firmware Update Tool in DOS."},
    {73, "Error: Invalid arguments provided."},
    {77, "Error: This feature cannot run on a RAID member."},
    {81, "Canceled."},
    {84, "Error: Failed to enable SMART."},
    {85, "Error: Failed to disable SMART."},
    {86, "Error: ATA Stand By Immediate command failed."},
    {87, "Error: Given drive index is invalid. Drive could not be found."},
    {97, "This feature cannot run on a RAID volume. Select a specific RAID member to run this "
         "feature."},
    {98, "Your system is in IDE Mode making it incompatible with Windows-based firmware "
         "updates. Please use the Quorv SSD Firmware Update Tool in DOS to complete the "
         "firmware update."},
    {103, "Please contact your system vendor for the most current firmware for this drive."},
    {108, "Error: ATA Set Feature command failed."},
    {109, "Error: ATA read native max command failed."},
    {110, "Error: ATA Set native max command failed."},
    {112, "Error: Failed to read the saved SMART data. Did you reset the SMART attributes?"},
    {113, "Error: Selected SSD Generation does not support Endurance Analyzer."},
    {114, "Error: Failed to start Endurance Analyzer. Invalid SSD Generation. Quorv Drannow SSD "
          "must have firmware version 02M0 or newer."},
    {115, "Error: Given drive serial is invalid. Drive could not be found."},
    {116, "Error: Write SMART Log command failed."},
    {117, "Error: Read SMART Log command failed."},
    {118, "Error: This feature does not support this drive."},
    {119, "Error: Read Log Extended command failed."},
    {120, "Error: Failed to issue SMART execute offline immediate command."},
    {121, "Error: Failed to save SMART attributes file for Endurance Analyzer."},
    {122, "Error: Failed to write file."},
    {124, "Error: Drive does not support DIPM."},
    {125, "Error: Drive does not support Write Cache."},
    {126, "Error: Given drive letter is invalid. Drive could not be found."},
    {127, "Error: ATA Check Power Mode command failed."},
    {136, "The firmware cannot be updated on the selected drive because ATA security is "
          "enabled. Consider turning off ATA security before updating the firmware with the "
          "tool."},
    {141, "Error: The supplied buffer is not large enough for this command."},
    {148, "Error: Invalid drive SKU."},
    {149, "Secure Erase cannot be run on the selected drive because ATA security is enabled. "
          "Consider turning off ATA security before erasing the selected drive with the tool."},
    {150, "Error: Secure Erase could not remove the temporary ATA user password it set: ATA "
          "security is still enabled on the selected drive. The password is the secure erase "
          "setting SecureErasePassword. Unlock the drive and disable its password with it "
          "before the drive is power-cycled."},
    {152, "The selected Quorv SSD is part of a Storage Space. The SSD must be removed from the "
          "Storage Space to use this feature."},
    {155, "Secure Erase cannot be run on the selected drive because it is not a supported "
          "feature under Windows 8 or Windows Server 2012."},
    {157, "Error: Invalid PHY speed given. Supported values are: 1.5 3.0 and 6.0."},
    {158, "Error: Invalid error recovery control option given. See -help for valid options."},
    {159, "Error: Invalid power mode given. Valid modes are 0 1 and 2."},
    {160, "Error: Invalid thermal throttle options give. Valid options are: 'enable' and "
          "'disable'."},
    {161, "Error: Invalid SCT feature control options given. see -help for proper usage."},
    {162, "Error: Invalid time given for termperature logging interval. Value must be between "
          "1 and 65535 (inclusive)."},
    {163, "Error: Invalid write cache state option given. Valid options are: 1 2 and 3."},
    {164, "Error: Invalid value given for PLI test time interval. Valid values are: 0-6 "
          "(inclusive)."},
    {165, "Error: Invalid write cache reordering option given. Valid options are: 'enable' and "
          "'disable'."},
    {166, "Error: Invalid write same options given. See -help for proper usage."},
    {167, "Error: Write same command failed."},
    {168, "Error: Invalid self-test given. Valid tests are: 'short' 'extended' and "
          "'conveyance'."},
    {169, "Error: Drive self-test failed."},
    {170, "Error: Invalid write same parameters. LBA and count must be numeric."},
    {171, "Error: Given LBA is not in user LBA range."},
    {172, "Error: Given count will exceed LBA range."},
    {173, "Error: Invalid write same pattern given."},
    {179, "Error: Standby Immediate command failed. Reboot your system and try again. If error "
          "persists, consider using a DOS-based tool for Secure Erase."},
    {183, "Error: Invalid PHY Config value given. Supported values are: 0 1 and 2."},
    {188, "Error: The device fault is set on the selected drive. This functionality is not "
          "supported in the device fault state."},
    {189, "Error from Windows NVMe Driver."},
    {190, "Error: NVMe Command failed."},
    {192, "Error: Invalid clock speed given. See -help for proper usage."},
    {193, "Error: Invalid NAND speed option given. See -help for proper usage."},
    {197, "Invalid custom PHY settings given."},
    {198, "Error: Scan was not run. Please run Scan before using GetDeviceList or "
          "GetDeviceString."},
    {199, "Error: Given device ID is invalid. Drive could not be found."},
    {201, "Error: Invalid feature ID given."},
    {202, "Error: Invalid log ID given."},
    {203, "Error: Given drive path is invalid. Drive could not be found."},
    {204, "Error: Given CSMI information is invalid. Drive could not be found."},
    {205, "Note: Workload did not induce any wear on the drive. Expected life calculation is "
          "invalid. Ensure that workloads run for an hour or more for valid calculations."},
    {240, "Error: failed to reset Adapter."},
    {241, "Error: System rescan failed."},
    {252, "Error: Selected drive is in a disable logical state."},
};

#undef CORVANE_SUPPORT_REQUEST

// Runs in the compiler, because it is constexpr and used in a static_assert. It checks each
// neighbouring pair, so an entry placed wrongly anywhere is caught: adding {5, ...} after {4, ...}
// passes, but adding it after {10, ...} fails.
constexpr bool IsStrictlyAscending()
{
    for (std::size_t i = 1; i < std::size(kStatusTexts); ++i) {
        // Uses >= rather than > so a duplicated code also fails. With two rows for one code,
        // lower_bound would always return the first and the second text could never be shown.
        // Distinct codes such as 2 and 81 may still share the same text.
        if (kStatusTexts[i - 1].code >= kStatusTexts[i].code) return false;
    }
    return true;
}
// A failure stops the build, so an ordering mistake cannot reach a binary whose lookup would then
// miss codes that are in the table.
static_assert(IsStrictlyAscending(), "status texts must stay in ascending code order");

}  // namespace

// Bisects the table for the first row whose code is not below the wanted one, then accepts that
// row only on an exact match. Worked example: for code 70 the search lands on the row for 73,
// which differs, so the result is "Unknown error: 70"; for 67 it lands on 67 and returns that
// row's text.
std::string MessageForStatus(int32_t code)
{
    const auto* end = std::end(kStatusTexts);
    // The comparator takes the table row first and the searched value second, the order
    // std::lower_bound passes them in; it relies on the ascending order proved above.
    const auto* found = std::lower_bound(
        std::begin(kStatusTexts), end, code,
        [](const StatusText& entry, int32_t wanted) { return entry.code < wanted; });
    // Both tests are needed. found equals end for any code above the last row, e.g. 300, and the
    // equality test rejects a code that falls into a gap, e.g. 5 landing on 10. A negative code
    // lands on the first row, code 0, and fails the equality test.
    if (found != end && found->code == code) return found->text;
    // The int32 is widened to 64 bits without change, so a negative code keeps its minus sign,
    // e.g. -2 gives "Unknown error: -2".
    return "Unknown error: " + ToSignedDecimalString(code);
}
