/*
 * Byte-oriented text, number and buffer helpers. The narrow and wide public overloads are thin
 * wrappers over shared templates in the anonymous namespace, so both character types match, split
 * and lower case the same way. Integer parsing goes through ReadInteger, which mimics a formatted
 * stream read and clamps values out of range. Shell, sleep and file operations go through the
 * Platform::System() seam. Both hex dumps build their lines from ToHexString and PrintableOrDot.
 */
#include "common/Strings.h"

#include "common/Markup.h"
#include "common/platform/System.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>
#include <sys/stat.h>

namespace {

// DeleteTestFiles ignores its first argument and only ever looks in this fixed folder.
const char* const kTestFolder = "/mnt/QuorvTestFolder";

template <typename Char>
Char LowerByte(Char c)
{
    // Only A-Z shift. Every other value, including bytes above 127 and wide characters, passes
    // unchanged: 'Q' becomes 'q', but 0xC9 stays 0xC9.
    return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

template <typename Char>
std::basic_string<Char> LowerText(const std::basic_string<Char>& text)
{
    std::basic_string<Char> lowered(text);
    for (auto& c : lowered) c = LowerByte(c);
    return lowered;
}

// The part is only used up to its first NUL, as the C string it used to be.
template <typename Char>
std::basic_string<Char> UpToNul(const std::basic_string<Char>& text)
{
    // With no NUL, find returns npos and substr(0, npos) keeps the whole text.
    return text.substr(0, text.find(Char(0)));
}

// Whether `part`, up to its first NUL, stands in `text` in any letter case. Compares in
// place: this runs for every word of every table cell.
template <typename Char>
bool ContainsNoCaseOf(const std::basic_string<Char>& text, const std::basic_string<Char>& part)
{
    // With no NUL, find gives npos and min picks the size. An empty part has length 0 and matches
    // at position 0, so it is found even in empty text. Example: "Serial" contains "RIA" at
    // position 2.
    const std::size_t length = std::min(part.size(), part.find(Char(0)));
    // A part longer than the text fits at no position.
    if (length > text.size()) return false;
    for (std::size_t at = 0; at + length <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < length && LowerByte(text[at + i]) == LowerByte(part[i])) ++i;
        if (i == length) return true;
    }
    return false;
}

template <typename Char, typename Container>
void SplitInto(const std::basic_string<Char>& text, Container& pieces,
               const std::basic_string<Char>& delimiters)
{
    // An empty delimiter set, or one that starts with NUL, yields the whole text as a single
    // piece.
    const std::basic_string<Char> set = UpToNul(delimiters);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = set.empty() ? std::basic_string<Char>::npos
                                      : text.find_first_of(set, start);
        if (end == std::basic_string<Char>::npos) {
            // The last piece is appended even when empty, and adjacent delimiters give empty
            // pieces: "a,,b," gives "a", "", "b", "". Pieces are appended, and the container is
            // not cleared first.
            pieces.push_back(text.substr(start));
            return;
        }
        pieces.push_back(text.substr(start, end - start));
        // Skips exactly one delimiter character, never a run of them.
        start = end + 1;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsStreamSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A formatted stream read of a 64-bit integer: blanks skipped, an optional sign, then
// digits up to the first byte that is not one; out-of-range values stick at the limit.
int64_t ReadInteger(const std::string& text, unsigned base)
{
    std::size_t i = 0;
    while (i < text.size() && IsStreamSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // "0x" is skipped only when a hex digit follows it, so "0x" alone reads the '0', stops at 'x'
    // and gives 0. A sign may come before it: "-0x1F" gives -31.
    if (base == 16 && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && HexValue(text[i + 2]) >= 0) {
        i += 2;
    }
    // Accumulate the magnitude, remembering when it passed what int64 can hold.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    // Text with no digits gives 0, e.g. "abc".
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        int digit = base == 16 ? HexValue(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
        if (digit < 0) break;
        if (overflow) continue;
        // Tests whether magnitude * base + digit would pass the limit without computing it. Base
        // 10, positive, magnitude 922337203685477580: digit 7 gives (limit - 7) / 10 =
        // 922337203685477580, not greater, so 9223372036854775807 is read; digit 8 gives ...579,
        // so it overflows.
        if (magnitude > (limit - unsigned(digit)) / base) {
            overflow = true;
        } else {
            magnitude = magnitude * base + unsigned(digit);
        }
    }
    if (overflow) {
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    // A negative limit is one larger than int64 max, and only -9223372036854775808 reaches it.
    // Negating that magnitude as an int64 would overflow, so min is returned directly.
    if (negative) return magnitude == limit ? std::numeric_limits<int64_t>::min()
                                            : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

std::string PadLeft(std::string digits, int32_t width, char fill)
{
    // Pads on the left only; a text that is already wide enough is never cut.
    if (width > 0 && digits.size() < std::size_t(width)) {
        digits.insert(0, std::size_t(width) - digits.size(), fill);
    }
    return digits;
}

char PrintableOrDot(uint8_t byte)
{
    // Space (32), control bytes and bytes from 127 up all show as dots.
    return (byte > 32 && byte < 127) ? static_cast<char>(byte) : '.';
}

}  // namespace

// --- platform layer

bool ExecuteCommand(const std::string& commandLine, TextList& lines)
{
    std::string output;
    // On failure the list is left untouched.
    if (!Platform::System().RunPipeline(commandLine, output)) return false;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        // Empty lines are dropped and a '\r' before '\n' is kept: "a\n\nb\n" gives "a" and "b".
        if (end > start) lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

void SleepSeconds(int32_t seconds)
{
    // A zero or negative count does nothing.
    if (seconds > 0) Platform::System().SleepSeconds(seconds);
}

// Zero-filled by value-initialization. Release it with FreeBuffer, because new[] needs delete[].
uint8_t* AllocateBuffer(uint32_t size) { return new uint8_t[size](); }

void FreeBuffer(uint8_t* buffer) { delete[] buffer; }

std::string GetOSName() { return "Linux"; }

void PrepareDeviceScan() {}

// The folder is a scratch mount point of our own; only the regular files directly in
// it whose names begin with the prefix go. No shell and no pattern ever sees the prefix,
// so a prefix holding quotes or wildcards means nothing but its own bytes.
void DeleteTestFiles(const std::string&, const std::string& prefix)
{
    std::vector<std::string> names;
    if (!Platform::System().ListDirectory(kTestFolder, names)) return;
    for (const auto& name : names) {
        // A byte-wise prefix test; an empty prefix matches every name.
        if (!name.starts_with(prefix)) continue;
        const std::string path = std::string(kTestFolder) + "/" + name;
        struct stat info {};
        // Names that cannot be stat'ed or are not regular files, such as directories, are skipped.
        if (Platform::System().Stat(path, &info) != 0 || !S_ISREG(info.st_mode)) continue;
        Platform::System().RemoveFile(path);
    }
}

std::string ShellQuote(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            // Closes the quote, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += "'";
    return quoted;
}

// --- byte-level helpers

void SwapAtaString(uint8_t* bytes, uint32_t length)
{
    if (bytes == nullptr) return;
    // Bytes outside 33..122 become spaces, including 123..126 ('{' to '~').
    auto clean = [](uint8_t byte) -> uint8_t { return (byte >= 33 && byte <= 122) ? byte : 0x20; };
    // Swaps each byte pair. For an odd length, the last byte is only cleaned, with no partner to
    // swap with.
    for (uint32_t i = 0; i < length; i += 2) {
        if (i + 1 >= length) {
            bytes[i] = clean(bytes[i]);
            break;
        }
        uint8_t first = bytes[i];
        bytes[i] = clean(bytes[i + 1]);
        bytes[i + 1] = clean(first);
    }
}

uint64_t RandomInRange(uint64_t low, uint64_t high)
{
    // rand is called five times before the range checks, whatever the range, so each call advances
    // the rand sequence equally.
    uint64_t r1 = uint64_t(std::rand()) & 0x7FFFFFFF;
    uint64_t r2 = uint64_t(std::rand()) & 0x7FFFFFFF;
    uint64_t r3 = uint64_t(std::rand()) & 0x7FFFFFFF;
    uint64_t r4 = uint64_t(std::rand());
    uint64_t r5 = uint64_t(std::rand());
    uint64_t r = r1 | (r2 << 15) | (r3 << 30) | (r4 << 45) | (r5 << 60);
    // An empty or reversed range returns low.
    if (high <= low) return low;
    uint64_t span = high - low + 1;
    // span wraps to 0 only for the full range 0..UINT64_MAX, where r is used as is. Example: low
    // 10, high 19 gives span 10 and 10 + r % 10.
    return span == 0 ? r : low + r % span;
}

uint32_t ByteSwap32(uint32_t value) { return __builtin_bswap32(value); }

uint64_t ByteSwap64(uint64_t value) { return __builtin_bswap64(value); }

uint32_t ReadLittleEndian32(const uint8_t* bytes, uint32_t position)
{
    // The caller must keep position + 3 inside the buffer. Bytes 78 56 34 12 give 0x12345678.
    return uint32_t(bytes[position]) | uint32_t(bytes[position + 1]) << 8 |
           uint32_t(bytes[position + 2]) << 16 | uint32_t(bytes[position + 3]) << 24;
}

uint16_t ReadLittleEndian16(const uint8_t* bytes, uint32_t position)
{
    return static_cast<uint16_t>(bytes[position] | bytes[position + 1] << 8);
}

// --- text tests and edits

bool ContainsNoCase(const std::string& text, const std::string& part)
{
    return ContainsNoCaseOf(text, part);
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return LowerText(a) == LowerText(b); }

bool StartsWith(const std::string& text, const std::string& prefix)
{
    if (text.size() < prefix.size()) return false;
    // strncmp stops at a NUL, so bytes after an embedded NUL in the prefix are not compared.
    return std::strncmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::string ReplaceFirst(const std::string& text, const std::string& search,
                         const std::string& replacement)
{
    std::string result(text);
    // Replaces the first match only; an empty search matches at 0, so the replacement is
    // prepended.
    std::size_t at = result.find(search);
    if (at != std::string::npos) result.replace(at, search.size(), replacement);
    return result;
}

void TrimSpaces(std::string& text)
{
    // NULs are removed everywhere first. Only ' ' is trimmed afterwards, so tabs and newlines
    // stay.
    std::erase(text, '\0');
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // The end is trimmed first, so that `first` still indexes the same byte when the front is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, first);
}

std::string CopyString(const std::string& text) { return UpToNul(text); }

char* ToCString(const std::string& text)
{
    // One extra byte holds the terminator. Embedded NULs are copied, so C readers see a shorter
    // string.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

std::string ToLower(const std::string& text) { return LowerText(text); }

// --- number checks and parsing

bool IsDecimalDigits(const std::string& text)
{
    // Empty text counts as digits.
    for (char c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

bool IsNumber(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        // One leading '-' is allowed and dots may appear any number of times, so "", "-" and
        // "1.2.3" all pass.
        if (i == 0 && text[i] == '-') continue;
        if (!IsDigit(text[i]) && text[i] != '.') return false;
    }
    return true;
}

bool IsHexNumber(const std::string& text)
{
    std::size_t i = 0;
    // A bare "0x" and empty text both pass.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) i = 2;
    for (; i < text.size(); ++i) {
        if (HexValue(text[i]) < 0) return false;
    }
    return true;
}

int64_t ParseLong(const std::string& text) { return ReadInteger(text, 10); }

int64_t ParseHexLong(const std::string& text) { return ReadInteger(StripMarkup(text), 16); }

int64_t ParseNumber(const std::string& text)
{
    bool hexPrefix = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // Hex is read only when the prefix and every digit are hex. "0x1G" falls to ParseLong, which
    // reads the '0', stops at 'x' and gives 0.
    if (hexPrefix && IsHexNumber(text)) return ParseHexLong(text);
    return ParseLong(text);
}

// --- number formatting

std::string ToDecimalString(uint64_t value) { return std::to_string(value); }

std::string ToSignedDecimalString(int64_t value) { return std::to_string(value); }

std::string ToZeroPaddedString(uint64_t value, int32_t width)
{
    return PadLeft(std::to_string(value), width, '0');
}

std::string ToFixedString(int32_t width, int32_t precision, double value)
{
    std::ostringstream out;
    // Negative width or precision counts as 0. Width 6, precision 2 and 3.14159 give "003.14".
    out << std::fixed << std::setprecision(precision < 0 ? 0 : precision) << std::setfill('0')
        << std::setw(width < 0 ? 0 : width) << value;
    return out.str();
}

std::string ToHexString(uint64_t value, int32_t width)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    // The do-while makes 0 print "0". Digits are upper case: 0x1F at width 4 gives "001F".
    do {
        hex.insert(hex.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return PadLeft(hex, width, '0');
}

std::string FormatSize(int64_t byteCount, bool decimalUnits, bool wholeNumber)
{
    const double base = decimalUnits ? 1000.0 : 1024.0;
    double x = static_cast<double>(byteCount) / base / base;
    const char* unit = "MB";
    // Scaling starts at MB and stops at PB, so larger sizes stay in PB. Example: 5368709120 bytes
    // in binary units is 5120 MB, which is at least 1024, so it becomes 5 GB.
    for (const char* larger : {"GB", "TB", "PB"}) {
        if (x < base) break;
        x /= base;
        unit = larger;
    }
    // A negative count is nonsense from the caller, but show it as the signed number it
    // is rather than converting it through an unsigned 64-bit value.
    std::string number = wholeNumber ? ToSignedDecimalString(static_cast<int64_t>(x))
                                     : ToFixedString(0, 2, x);
    return number + " " + unit;
}

std::string JoinBytesDecimal(const uint8_t* bytes, int32_t count)
{
    std::string joined;
    if (bytes == nullptr) return joined;
    for (int32_t i = 0; i < count; ++i) {
        // Bytes {1, 22, 3} give "1~22~3". A count of 0 or less gives empty text.
        if (i != 0) joined += '~';
        joined += std::to_string(bytes[i]);
    }
    return joined;
}

std::string HexDump(const uint8_t* bytes, int32_t count, int32_t bytesPerLine)
{
    std::string dump;
    if (bytes == nullptr || bytesPerLine < 1) return dump;
    const int64_t n = count;
    const int64_t k = bytesPerLine;
    // Each line holds a hex offset of at least 4 digits, ": ", each byte as two hex digits and a
    // space, then a space and the printable column. Lines are separated by newlines, with none
    // after the last.
    for (int64_t offset = 0; offset < n; offset += k) {
        std::string hex = ToHexString(uint64_t(offset), 4) + ": ";
        std::string column;
        int groupCount = 0;
        for (int64_t i = offset; i < offset + k && i < n; ++i) {
            // An extra space goes before the 9th, 17th and each later group of 8 bytes in a line.
            if (groupCount == 8) {
                hex += ' ';
                groupCount = 0;
            }
            hex += ToHexString(bytes[i], 2) + " ";
            column += PrintableOrDot(bytes[i]);
            ++groupCount;
        }
        if (offset + k < n) column += '\n';
        dump += hex + " " + column;
    }
    return dump;
}

std::string HexDumpCompact(const uint8_t* bytes, int32_t count)
{
    std::string dump;
    if (bytes == nullptr) return dump;
    const int64_t n = count;
    const int64_t k = 16;
    for (int64_t offset = 0; offset < n; offset += k) {
        std::string hex = ToHexString(uint64_t(offset), 4) + ": ";
        std::string column;
        for (int64_t i = offset; i < offset + k && i < n; ++i) {
            int64_t inLine = i - offset;
            // Compact form: no space between bytes, one space after every 4 bytes, e.g. "0000:
            // 00010203 04050607".
            if (inLine != 0 && inLine % 4 == 0) hex += ' ';
            hex += ToHexString(bytes[i], 2);
            column += PrintableOrDot(bytes[i]);
        }
        if (offset + k < n) column += '\n';
        dump += hex + " " + column;
    }
    return dump;
}

// --- splitting

void SplitString(const std::string& text, TextList& pieces, const std::string& delimiters)
{
    SplitInto(text, pieces, delimiters);
}

void SplitString(const std::string& text, std::vector<std::string>& pieces,
                 const std::string& delimiters)
{
    SplitInto(text, pieces, delimiters);
}

// --- wide text

std::wstring ToWide(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    // The byte passes through signed char, so 0xE9 becomes -23. ToNarrow's mask turns it back into
    // 0xE9, so the round trip keeps every byte.
    for (char c : text) wide += static_cast<wchar_t>(static_cast<signed char>(c));
    return wide;
}

std::string ToNarrow(const std::wstring& text)
{
    std::string narrow;
    narrow.reserve(text.size());
    // Values above 0xFF lose their high bits: 0x263A becomes 0x3A, ':'.
    for (wchar_t c : text) narrow += static_cast<char>(static_cast<unsigned>(c) & 0xFF);
    return narrow;
}

bool ContainsNoCase(const std::wstring& text, const std::wstring& part)
{
    return ContainsNoCaseOf(text, part);
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) { return LowerText(a) == LowerText(b); }

void SplitString(const std::wstring& text, std::list<std::wstring>& pieces,
                 const std::wstring& delimiters)
{
    SplitInto(text, pieces, delimiters);
}

void SplitString(const std::wstring& text, std::vector<std::wstring>& pieces,
                 const std::wstring& delimiters)
{
    SplitInto(text, pieces, delimiters);
}
