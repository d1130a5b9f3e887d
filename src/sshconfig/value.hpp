// Writing values into the OpenSSH client configuration so that the client
// reads back exactly what was meant, and refusing what it cannot carry.
// Every refusal is an Error whose message begins with the field's name
// ("alias", "HostName", "User", "IdentityFile").
#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace sshconfig {

// Blanks and tabs removed at both ends. Aliases and host names are stored and
// compared in this form, so a value that arrives as " gh " finds the block
// written for "gh".
std::string trimBlanks(std::string_view value);

// One argument as it must be written for the client to read it back as
// exactly `value`, a single argument. A value with a blank, quote, backslash
// or "#", or one that begins with "=", is written in double quotes with '"'
// and '\' escaped by a backslash; anything else is written as it is. Refuses
// an empty value and any control character (line feed, carriage return, NUL,
// tab, ...), which no quoting carries. `field` names the value in errors.
platform::Result<std::string> renderArgument(std::string_view field, std::string_view value);

// A host alias for a "Host" line of its own: a literal pattern that matches
// only itself and is safe on a command line and in a git URL. Letters,
// digits, '.', '-' and '_' only, not beginning with '-'. So wildcards and
// negation ("*", "?", "!"), lists (","), blanks, quotes, "#", "%", "@", ":"
// and control characters are all refused, as is an empty alias.
platform::Status checkAlias(std::string_view alias);

// A HostName value: letters, digits, '.', '-', '_', ':' and '%' (an IPv6
// zone), not beginning with '-'. The client reads "%h" in a HostName as the
// alias and refuses unknown "%" tokens, so '%' is written as "%%"; the result
// is the text to put on the line.
platform::Result<std::string> renderHostName(std::string_view hostName);

// The host a HostName argument (as Document reads it) stands for, the way
// the client expands it: "%%" is "%", "%h" is the alias; any other "%" token
// makes the client refuse to connect, and is an error here.
platform::Result<std::string> hostNameFromArgument(std::string_view argument, std::string_view alias);

// A User value: any printable text (quoted as renderArgument does), except
// '%' and "${": newer clients expand tokens and environment variables there.
platform::Result<std::string> renderUser(std::string_view user);

// An IdentityFile path: as renderArgument, except '%' and "${", which the
// client expands in identity file paths. A leading "~/" means the home
// directory, as intended.
platform::Result<std::string> renderIdentityFile(std::string_view path);

}  // namespace sshconfig
