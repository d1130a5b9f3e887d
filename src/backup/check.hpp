// The checks a stored backup passes before a restore writes any of it. A
// backup is outside input: whatever it holds must not add lines to the
// configuration file, nor make the client refuse the file.
#pragma once

#include <string_view>

#include "backup/backup.hpp"
#include "platform/error.hpp"

namespace backup {

// A host block that restoredSSHConfig can write: no field holds a control
// character (line feed, carriage return, NUL, tab, ...), every other-option
// keyword is a keyword (letters and digits), the host patterns are not empty,
// and each line written reads back, as the client cuts it, as that keyword
// with at least one argument and no unclosed quote. The error names the field
// ("field \"user\" holds a line feed").
platform::Status checkHostBlock(const HostBlock& host);

// A configuration file's text that the client can read: no NUL byte (the
// client would cut the line there) and no line with an unclosed quote (the
// client refuses such a file). The error names the line.
platform::Status checkSSHConfigText(std::string_view text);

}  // namespace backup
