// The check for a newer release. Asking may fail (no network, a proxy):
// that is a warning, never a failure.
#pragma once

#include "health/finding.hpp"

namespace update {

health::Finding checkRelease();

}  // namespace update
