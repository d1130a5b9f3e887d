#include "update/health.hpp"

#include "constants/constants.hpp"
#include "update/update.hpp"

namespace update {

using health::text;

namespace {
constexpr const char* kId = "update";
}  // namespace

health::Finding checkRelease() {
  // Two servers may be asked; together they stay within one program's limit.
  auto latest = fetchLatestVersion(health::kProgramTimeout / 2);
  if (!latest) return health::warn(kId, text("doctor.update.unknown", latest.error()), text("doctor.update.fix.retry"));
  if (isNewer(constants::kAppVersion, *latest))
    return health::warn(kId, text("doctor.update.newer", *latest, constants::kAppVersion),
                        text("doctor.update.fix.update"));
  return health::ok(kId, text("doctor.update.current", constants::kAppVersion));
}

}  // namespace update
