// The check of ~/.tarn/config.yaml.
#pragma once

#include "health/finding.hpp"

namespace config {

// The file is there, reads as a record, names at least one server, and is
// not writable by others (whoever can write it chooses the Vault address).
health::Finding checkFile();

}  // namespace config
