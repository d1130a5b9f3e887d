// Whether a failed Vault call was the server's state (sealed, or no answer at
// all) rather than the token's: a login helps only with the latter. Fed with
// what the client program printed; another transport feeds its own error kind
// to the same messages.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace vault {

// kSealed when the client's stderr says the server is sealed; kUnreachable
// when it says no connection was made or no answer came in time (or the run
// was killed at its deadline: `timedOut`); kFailure for anything else, such
// as a refused or missing token.
platform::ErrorKind failureKind(std::string_view clientErr, bool timedOut);

// A sealed, unreachable or untrusted server (kind kSealed, kUnreachable or
// kUntrusted): a login cannot help.
bool serverDown(const platform::Error& e);

// The one line that says so, naming `addr`: "Vault at <addr> is sealed: ...",
// "Vault at <addr> is unreachable: ..." or "Vault at <addr> is not trusted:
// <reason>; ...". Empty for any other kind.
std::string serverDownText(const platform::Error& e, const std::string& addr);

}  // namespace vault
