/*
 * Judges the installed server file and returns a single finding, from the first test that settles
 * the matter. It looks first at whether the file is in use, then at the blocks on disk that carry
 * a taken name, and last at what a fresh render would leave out. It only reads: the rendered file
 * is used for its lists of names and is not written.
 */
#include "servers/health.hpp"

#include "change/show.hpp"
#include "config/config.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "servers/taken.hpp"
#include "sshconfig/document.hpp"

namespace servers {

using health::text;

namespace {

constexpr const char* kId = "ssh_servers";

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}

}  // namespace

health::Finding checkServerFile(const Paths& paths) {
  const std::string serverFile = change::displayPath(paths.serverFile, paths.home);
  const std::string sshConfig = change::displayPath(paths.sshConfig, paths.home);
  auto agent = installed(paths);
  if (!agent) return health::failed(kId, agent.error().message, text("doctor.servers.fix.edit", sshConfig));
  // The inner optional is empty when there is no marked Include. Otherwise it holds the agent
  // setting of the installed file, which is handed to render below.
  if (!*agent) return health::ok(kId, text("doctor.servers.not_installed", sshConfig, serverFile));
  auto cfg = config::load();
  if (!cfg) return health::skipped(kId, text("doctor.servers.skip.config"));
  auto taken = takenNames(paths);
  if (!taken) return health::failed(kId, taken.error().message, text("doctor.servers.fix.edit", sshConfig));

  // A block written before the name was taken, by an older tarn or by hand.
  std::vector<std::string> takenOver;
  auto current = platform::fs::readFileIfExists(paths.serverFile);
  if (!current) return health::failed(kId, current.error().message, text("doctor.servers.fix.install"));
  // A missing server file has no blocks to judge, so the check goes on to the render.
  if (*current) {
    for (const auto& block : sshconfig::Document::parse(**current).blocks()) {
      if (block.kind != sshconfig::BlockKind::kHost) continue;
      // A Host line can hold several patterns, and each is looked up in lower case: "Web" is
      // searched as "web". The message keeps the spelling of the file.
      for (const auto& pattern : block.patterns)
        if (auto t = taken->find(platform::toLower(pattern)); t != taken->end())
          takenOver.push_back(text("doctor.servers.takes_over", serverFile, pattern, t->second));
    }
  }
  // Comes before the render, so a block that is already in effect is reported as a failure rather
  // than hidden behind the warning about names left out.
  if (!takenOver.empty()) return health::failed(kId, joined(takenOver), text("doctor.servers.fix.install"));

  auto file = render(*cfg, paths, **agent);
  if (!file) return health::failed(kId, file.error().message, text("doctor.servers.fix.install"));
  if (!file->leftOut.empty()) {
    std::vector<std::string> left;
    for (const auto& l : file->leftOut) left.push_back(text("doctor.servers.left_out", l.name, serverFile, l.why));
    return health::warn(kId, joined(left), text("doctor.servers.fix.rename"));
  }
  return health::ok(kId, text("doctor.servers.ok", serverFile, static_cast<long long>(file->names.size())));
}

}  // namespace servers
