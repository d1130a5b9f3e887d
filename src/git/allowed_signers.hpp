// The allowed-signers files of signing bindings. Every signing binding has a
// line in ~/.config/tarn/git/allowed_signers, marked by a comment of its own
// (signerTag) so that it can be replaced or taken out alone; a binding whose
// directory already trusts a signers file of the user's gets a file of its
// own ("<tag>.allowed_signers") holding that file's entries and its line.
// Values from a profile are checked before they become a line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gitconfig/binding_includes.hpp"
#include "platform/error.hpp"

namespace git {

// The comment that marks the binding's line in allowed_signers:
// "tarn-binding-<16 hex digits>", after the binding file's name.
std::string signerTag(const std::string& dir);

// Why an e-mail address cannot stand as the principal of an allowed-signers
// line, empty when it can: the field ends at a blank, a comma separates
// principals, '*', '?' and '!' make it a pattern, a quote or a leading '#'
// changes how the line reads.
std::string principalProblem(std::string_view email);

// "<type> <base64>" of a stored public key line (its comment dropped), or
// why it is not one.
platform::Result<std::string> publicKeyFields(std::string_view stored);

// Puts `line` (when given) in place of the binding's line in allowed_signers,
// or only removes it. Other lines stay as they are. The caller holds the
// bindings lock.
platform::Status updateSigners(const gitconfig::BindPaths& bindPaths, const std::string& tag, const std::string* line);

// The signers file of a binding that keeps the user's own: "<tag>.allowed_signers".
std::string mergedSignersPath(const gitconfig::BindPaths& bindPaths, const std::string& tag);

// The allowed-signers file the user already has where dir is (git's value
// there, includes followed), unless it is one of tarn's; its content, or
// nothing when there is none or it does not exist.
platform::Result<std::optional<std::string>> usersSigners(const std::string& dir,
                                                          const gitconfig::BindPaths& bindPaths);

}  // namespace git
