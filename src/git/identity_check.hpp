// Whether git commits as the identity a command set: the global identity
// read back as git reads it outside any repository (every scope, includes
// followed), and where a value that wins over it comes from.
#pragma once

#include <string>
#include <vector>

#include "change/plan.hpp"
#include "platform/error.hpp"

namespace git {

// A setting the plan sets that git takes from another line.
struct IdentityShadowed {
  std::string key;    // "user.name" or "user.email"
  std::string value;  // what git takes
  std::string file;   // the file that gives it, absolute
};

// After the plan was carried out: its settings as git now reads them. Only
// advice: a reading that fails gives none.
std::vector<IdentityShadowed> identityShadowed(const change::Plan& plan);

// Before: the same, for the global configuration as the plan would leave it
// (composed in a scratch copy, which stands for the file in the result).
std::vector<IdentityShadowed> identityShadowedAfter(const change::Plan& plan);

}  // namespace git
