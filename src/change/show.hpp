// Showing a plan before it is carried out: text files as unified diffs made by
// git (`git diff --no-index` of private temporary copies, relabelled with the
// path under ~), key files only by their fingerprint as `ssh-keygen -l` gives
// it (never their content), and the global git identity as a diff of its
// user.name and user.email lines.
#pragma once

#include <string>
#include <vector>

#include "change/plan.hpp"
#include "platform/error.hpp"

namespace change {

// The path as the user knows it: "~/.ssh/config" under `home`, else as it is;
// control characters make it the quoted form.
std::string displayPath(const std::string& path, const std::string& home);

// What the plan would change, against the files and identity as they are
// (`before` in the plan's order, from currentFiles). Empty when nothing would
// change. Once something changes, every key file of the plan is listed, the
// unchanged ones too. `colour`: git's colours, for a terminal.
platform::Result<std::string> describe(const Plan& plan, const std::vector<FileState>& before, const Identity& identity,
                                       const std::string& home, bool colour);

}  // namespace change
