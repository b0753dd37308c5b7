#include "devicemanagement/NodeListing.h"

#include "common/platform/System.h"

#include <sys/stat.h>
#include <vector>

namespace DeviceManagement {
namespace {

// Entries as ls shows them without -a. The seam's listing is already in byte order,
// which is ls's order in the C locale.
std::vector<std::string> VisibleEntries(const std::string& directory, bool& readable)
{
    std::vector<std::string> names;
    readable = Platform::System().ListDirectory(directory, names);
    std::vector<std::string> visible;
    for (std::string& name : names)
        if (!name.empty() && name.front() != '.') visible.push_back(std::move(name));
    return visible;
}

// The name column of a long-format line, with the link target when the entry is a link.
std::string LongLine(const std::string& path, const std::string& shown)
{
    struct stat status {};
    std::string target;
    if (Platform::System().LinkStatus(path, &status) == 0 && S_ISLNK(status.st_mode) &&
        Platform::System().ReadLink(path, target)) {
        return shown + " -> " + target;
    }
    return shown;
}

bool IsWordCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

TextList ListMatchingEntries(const std::string& directory, const std::string& prefix,
                             bool longFormat)
{
    // The shell's pattern: the entries whose names start with the prefix. A pattern that
    // matches nothing reaches ls as it stands and ls prints nothing.
    bool readable = false;
    std::vector<std::string> arguments;
    for (const std::string& name : VisibleEntries(directory, readable))
        if (name.compare(0, prefix.size(), prefix) == 0) arguments.push_back(directory + "/" + name);

    // ls lists the plain arguments first and the directories after them. The long format
    // shows a link as a link; the short one follows a link to a directory. An argument
    // that vanished in between is only a complaint on ls's error output.
    TextList files;
    std::vector<std::string> directories;
    for (const std::string& path : arguments) {
        struct stat status {};
        bool exists = false;
        if (longFormat) {
            exists = Platform::System().LinkStatus(path, &status) == 0;
        } else if (Platform::System().Stat(path, &status) == 0) {
            exists = true;
        } else {
            // A link to nothing is still listed, as a plain entry.
            exists = Platform::System().LinkStatus(path, &status) == 0;
        }
        if (!exists) continue;
        if (S_ISDIR(status.st_mode)) {
            directories.push_back(path);
        } else {
            files.push_back(longFormat ? LongLine(path, path) : path);
        }
    }

    TextList lines = std::move(files);
    for (const std::string& path : directories) {
        bool contentsReadable = false;
        const std::vector<std::string> entries = VisibleEntries(path, contentsReadable);
        // An unreadable directory gets a complaint on the error output, not a heading.
        if (!contentsReadable) continue;
        if (arguments.size() > 1) lines.push_back(path + ":");
        for (const std::string& entry : entries)
            lines.push_back(longFormat ? LongLine(path + "/" + entry, entry) : entry);
    }
    return lines;
}

TextList ListDirectoryLong(const std::string& directory)
{
    bool readable = false;
    TextList lines;
    for (const std::string& entry : VisibleEntries(directory, readable))
        lines.push_back(LongLine(directory + "/" + entry, entry));
    return lines;
}

TextList ScsiGenericNamesIn(const std::string& line)
{
    TextList names;
    std::size_t at = line.find("sg");
    while (at != std::string::npos) {
        std::size_t end = at + 2;
        while (end < line.size() && IsDigit(line[end])) ++end;
        if (end > at + 2) {
            names.push_back(line.substr(at, end - at));
            at = line.find("sg", end);
        } else {
            at = line.find("sg", at + 1);
        }
    }
    return names;
}

bool ContainsWholeWord(const std::string& line, const std::string& word)
{
    if (word.empty()) return false;
    for (std::size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        const bool startsWord = at == 0 || !IsWordCharacter(line[at - 1]);
        const bool endsWord = end == line.size() || !IsWordCharacter(line[end]);
        if (startsWord && endsWord) return true;
    }
    return false;
}

TextList ScsiGenericNodeNames()
{
    TextList names;
    for (const std::string& line : ListMatchingEntries("/dev", "sg", true))
        names.splice(names.end(), ScsiGenericNamesIn(line));
    return names;
}

TextList DeviceDirectoryNLines() { return ListMatchingEntries("/dev", "n", false); }

bool ScsiGenericClassLine(const TextList& classListing, const std::string& nodeName,
                          std::string& line)
{
    int found = 0;
    for (const std::string& entry : classListing) {
        if (!ContainsWholeWord(entry, nodeName)) continue;
        line = entry;
        ++found;
    }
    return found == 1;
}

}  // namespace DeviceManagement
