#include "cmd/cmd.hpp"
#include "constants/constants.hpp"
#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "update/update.hpp"

namespace cmd {
namespace {

using i18n::T;
using platform::printErr;
using platform::printOut;
using platform::formatf;

int runUpdate(const cli::Invocation&) {
  printOut(std::string(T("update.checking")) + "\n");
  printOut(formatf(std::string(T("update.current")) + "\n", constants::kAppVersion));

  auto latest = update::fetchLatestVersion();
  if (!latest) {
    printErr(formatf("%v\n", latest.error()));
    return 1;
  }
  printOut(formatf(std::string(T("update.latest")) + "\n", *latest));

  if (!update::isNewer(constants::kAppVersion, *latest)) {
    printOut(std::string(T("update.already_latest")) + "\n");
    return 0;
  }

  printOut(formatf(std::string(T("update.downloading")) + "\n", update::binaryName()));
  auto downloaded = update::downloadBinary(*latest);
  if (!downloaded) {
    printErr(formatf("%v\n", downloaded.error()));
    return 1;
  }

  if (auto replaced = update::replaceBinary(*downloaded); !replaced) {
    if (replaced.error().isPermission())
      printErr(std::string(T("update.permission")) + "\n");
    else
      printErr(formatf("%v\n", replaced.error()));
    return 1;
  }
  printOut(formatf(std::string(T("update.success")) + "\n", *latest));
  return 0;
}

}  // namespace

std::unique_ptr<cli::Command> newUpdateCommand() {
  return cli::makeCommand("update", std::string(T("update.short")), std::string(T("update.long")),
                          cli::ArgRule::None, 0, runUpdate);
}

}  // namespace cmd
