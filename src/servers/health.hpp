// What `tarn doctor` says about plain ssh to the configured servers.
#pragma once

#include "health/finding.hpp"
#include "servers/install.hpp"

namespace servers {

// "ssh_servers": nothing to judge while ~/.ssh/config does not include the
// server file; else fails when the installed file has a block for a taken
// name (taken.hpp), and warns for each server of the list that a fresh
// install leaves out, saying why.
health::Finding checkServerFile(const Paths& paths);

}  // namespace servers
