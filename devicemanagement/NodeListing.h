#pragma once
// The listings of /dev and /sys/class that drive discovery reads, taken straight from
// the directories. They give the lines, and the order, that `ls` prints in the C locale
// (GNU coreutils and busybox alike): names in byte order, so sg10 sorts before sg2;
// plain entries before directories when several are named; a directory's entries under
// a "PATH:" heading when it is one of several; hidden entries left out. No shell, no
// child process: the scan does not depend on the search path, the locale or the output
// format of other programs.
//
// A line holds the columns of ls's line that name something: the path (or, inside a
// listed directory, the entry name), and in the long format " -> " and the target of a
// symbolic link. Mode, owner, size and date never name a node and are left out.

#include "common/Strings.h"

#include <string>

namespace DeviceManagement {

// What `ls [-l] DIRECTORY/PREFIX*` prints, one line per element (empty lines dropped).
// Nothing when the directory cannot be read or no entry starts with the prefix.
TextList ListMatchingEntries(const std::string& directory, const std::string& prefix,
                             bool longFormat);

// What `ls -l DIRECTORY/` prints: one line per entry (the "total" line carries no name
// and is left out). Nothing when the directory cannot be read.
TextList ListDirectoryLong(const std::string& directory);

// The names of the SCSI generic nodes: every "sg" followed by digits in the long listing
// of /dev/sg*, in listing order (what `grep -E -o "sg[[:digit:]]+"` takes from it).
TextList ScsiGenericNodeNames();

// The lines of /dev/n*'s listing: the NVMe nodes among the rest.
TextList DeviceDirectoryNLines();

// The one line of the long listing of /sys/class/scsi_generic (ListDirectoryLong of it,
// read once for all the nodes of a scan) in which the node's name stands as a whole word:
// its own entry, with the target of its sysfs link. False when there is not exactly one
// such line; an unreadable directory lists nothing.
bool ScsiGenericClassLine(const TextList& classListing, const std::string& nodeName,
                          std::string& line);

// Every text matching "sg" followed by one or more digits, left to right, each as long as
// it goes (grep -o's matches).
TextList ScsiGenericNamesIn(const std::string& line);

// Whether the word occurs in the line with neither a letter, a digit nor "_" right
// before or after it (grep -w's test).
bool ContainsWholeWord(const std::string& line, const std::string& word);

}  // namespace DeviceManagement
