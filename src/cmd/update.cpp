#include "update/update.hpp"
#include "cmd/cmd.hpp"
#include "cmd/report.hpp"
#include "config/config.hpp"
#include "constants/constants.hpp"

namespace cmd {
namespace {

int runUpdate(const cli::Invocation&) {
  say("update.checking");
  say("update.current", constants::kAppVersion);

  auto latest = update::fetchLatestVersion();
  if (!latest) return failWith(latest.error());
  say("update.latest", *latest);

  if (!update::isNewer(constants::kAppVersion, *latest)) {
    say("update.already_latest");
    return 0;
  }

  say("update.downloading", update::binaryName());
  auto downloaded = update::downloadBinary(*latest);
  if (!downloaded) return failWith(downloaded.error());

  if (auto replaced = update::replaceBinary(std::move(*downloaded), *latest); !replaced)
    return replaced.error().isPermission() ? fail("update.permission") : failWith(replaced.error());
  say("update.success", *latest);
  // An installed server file names the executable ssh runs for the servers:
  // it names the one just replaced from now on.
  if (auto cfg = config::load()) return refreshServerFile(*cfg, "ssh_config.refresh.updated");
  return 0;
}

}  // namespace

constinit const cli::CommandEntry kUpdateCommand{
    .use = "update", .shortKey = "update.short", .longKey = "update.long", .handler = runUpdate};

}  // namespace cmd
