// Splits the lines of a velmora-host script into words.
#pragma once

#include <string>
#include <vector>

namespace velmora::harness {

// Words are separated by blanks or tabs. A word in double quotes may hold
// blanks; "" inside it stands for one double quote. Backslashes are plain
// characters, so remote paths need no escaping. A line whose first word
// starts with "#" is a comment and gives no words. ${NAME} in a word is
// replaced by the environment variable NAME (the ports of the test server);
// an unset variable throws std::runtime_error.
std::vector<std::wstring> SplitScriptLine(const std::wstring& line);

// The lines of a UTF-8 script file (a byte-order mark is skipped); "-" reads
// standard input. Throws std::runtime_error when the file cannot be read.
std::vector<std::wstring> ReadScriptLines(const std::wstring& path);

}  // namespace velmora::harness
