// The endurance analyzer's base file as the analysis run reads it back from the working
// directory, where anything may have replaced it; and the file name made from a serial
// number, which the drive reports.
//
// Input: the file's bytes, which are also taken as a serial number.

#include "commands/EnduranceAnalyzer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr uint64_t kLargestRaw = (uint64_t{1} << 48) - 1;
const std::string kSuffix = "_baseSmart.csv";

bool Kept(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.' || c == '%';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    EnduranceAttributes values;
    values.powerOnHours = 1;
    const EnduranceRead read = ReadEnduranceBaseFile(text, values);
    if (read == EnduranceRead::Found) {
        // Only whole 48-bit raw values come out, and only from a file that ends its lines.
        if (values.powerOnHours > kLargestRaw || values.hostWrites > kLargestRaw ||
            values.mediaWear > kLargestRaw || values.readPercent > kLargestRaw ||
            values.workloadTime > kLargestRaw || text.empty() || text.back() != '\n') {
            std::abort();
        }
    } else if (values.powerOnHours != 1) {
        std::abort();  // a failed read leaves the values alone
    }

    // The name is one plain component: no separator, not hidden, nothing but the kept
    // characters, the serial's own characters in front of the fixed ending.
    const std::string name = EnduranceBaseFileName(text);
    if (name.size() < kSuffix.size() || name.compare(name.size() - kSuffix.size(),
                                                     kSuffix.size(), kSuffix) != 0) {
        std::abort();
    }
    if (!text.empty() && name.front() == '.') std::abort();
    for (char c : name) {
        if (!Kept(c)) std::abort();
    }
    return 0;
}
