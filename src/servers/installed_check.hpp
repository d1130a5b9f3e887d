// The check of what plain ssh to the configured servers depends on once
// `tarn ssh-config install` has run: the server file ~/.ssh/config includes,
// and the tarn executable its Match line runs before every connection.
#pragma once

#include <optional>

#include "health/finding.hpp"
#include "servers/install.hpp"

namespace servers {

// Nothing when ~/.ssh/config has no marked Include, or when the server file
// is there and the program its Match line runs exists, is executable and
// answers `--version` as tarn. Otherwise the failure (id "ssh_config") with
// the fix: `tarn ssh-config install`, which writes the running executable's
// path.
std::optional<health::Finding> checkInstalled(const Paths& paths);

}  // namespace servers
