#pragma once
// Every outcome in the program is a signed status code; the last one shown also
// becomes the process exit status. MessageForStatus gives the text the user sees.

#include <cstdint>
#include <string>

// The user text of a status code. Codes without an entry (device-layer internals,
// raw NVMe driver results, negative operating-system failures) read
// "Unknown error: " and the code in signed decimal.
std::string MessageForStatus(int32_t code);
