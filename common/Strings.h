#pragma once
// Text, number and byte helpers shared by every layer. Text is a string of 8-bit
// bytes with no character-set awareness; case-insensitive means A-Z only.

#include <cstdint>
#include <list>
#include <string>
#include <vector>

using TextList = std::list<std::string>;

// --- platform layer
// Runs the command line through the shell (via the system seam) and appends each
// non-empty output line. False only when the pipe cannot be opened.
bool ExecuteCommand(const std::string& commandLine, TextList& lines);
void SleepSeconds(int32_t seconds);
uint8_t* AllocateBuffer(uint32_t size);
void FreeBuffer(uint8_t* buffer);
std::string GetOSName();
void PrepareDeviceScan();
void DeleteTestFiles(const std::string& ignored, const std::string& prefix);
// Wraps a word in single quotes for the shell, a quote inside written as '\''.
std::string ShellQuote(const std::string& word);

// --- byte-level helpers
void SwapAtaString(uint8_t* bytes, uint32_t length);
uint64_t RandomInRange(uint64_t low, uint64_t high);
uint32_t ByteSwap32(uint32_t value);
uint64_t ByteSwap64(uint64_t value);
uint32_t ReadLittleEndian32(const uint8_t* bytes, uint32_t position);
uint16_t ReadLittleEndian16(const uint8_t* bytes, uint32_t position);

// --- text tests and edits
bool ContainsNoCase(const std::string& text, const std::string& part);
bool EqualsNoCase(const std::string& a, const std::string& b);
bool StartsWith(const std::string& text, const std::string& prefix);
std::string ReplaceFirst(const std::string& text, const std::string& search,
                         const std::string& replacement);
void TrimSpaces(std::string& text);
std::string CopyString(const std::string& text);
// A malloc'ed NUL-terminated copy, to be released with free(); null when out of memory.
char* ToCString(const std::string& text);
std::string ToLower(const std::string& text);

// --- number checks and parsing
bool IsDecimalDigits(const std::string& text);
bool IsNumber(const std::string& text);
bool IsHexNumber(const std::string& text);
int64_t ParseLong(const std::string& text);
int64_t ParseHexLong(const std::string& text);
int64_t ParseNumber(const std::string& text);

// --- number formatting
std::string ToDecimalString(uint64_t value);
std::string ToSignedDecimalString(int64_t value);
std::string ToZeroPaddedString(uint64_t value, int32_t width);
std::string ToFixedString(int32_t width, int32_t precision, double value);
std::string ToHexString(uint64_t value, int32_t width);
std::string FormatSize(int64_t byteCount, bool decimalUnits, bool wholeNumber);
std::string JoinBytesDecimal(const uint8_t* bytes, int32_t count);
std::string HexDump(const uint8_t* bytes, int32_t count, int32_t bytesPerLine);
std::string HexDumpCompact(const uint8_t* bytes, int32_t count);

// --- splitting
void SplitString(const std::string& text, TextList& pieces, const std::string& delimiters);
void SplitString(const std::string& text, std::vector<std::string>& pieces,
                 const std::string& delimiters);

// --- wide text: each byte is one wide character of the same (signed) value, no decoding.
std::wstring ToWide(const std::string& text);
std::string ToNarrow(const std::wstring& text);
bool ContainsNoCase(const std::wstring& text, const std::wstring& part);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
void SplitString(const std::wstring& text, std::list<std::wstring>& pieces,
                 const std::wstring& delimiters);
void SplitString(const std::wstring& text, std::vector<std::wstring>& pieces,
                 const std::wstring& delimiters);
