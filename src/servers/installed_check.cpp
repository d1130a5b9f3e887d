/*
 * Follows the chain that plain ssh depends on, from the marked Include to the server file, to the
 * program named there, and to that program's answer. Each step relies on the one before, so the
 * first broken link is reported and the rest is skipped. Paths and program output are stripped of
 * control characters before they go into a message.
 */
#include "servers/installed_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "sshconfig/include_block.hpp"
#include "sshconfig/server_file.hpp"

namespace servers {
namespace {

constexpr const char* kId = "ssh_config";

// A path as the user's shell would name it: "~/..." below HOME.
std::string shown(const Paths& paths, const std::string& path) {
  const std::string prefix = platform::fs::clean(paths.home) + "/";
  return platform::withoutControls(path.starts_with(prefix) ? "~/" + path.substr(prefix.size()) : path);
}

health::Finding broken(std::string summary) {
  return health::failed(kId, std::move(summary), health::text("doctor.ssh_config.fix.reinstall"));
}

}  // namespace

std::optional<health::Finding> checkInstalled(const Paths& paths) {
  auto config = platform::fs::readFileIfExists(paths.sshConfig);
  // A configuration that cannot be read gives no finding here, just like one without the marked
  // Include.
  if (!config || !*config || !sshconfig::hasIncludeBlock(**config)) return std::nullopt;
  const std::string file = shown(paths, paths.serverFile);
  auto serverFile = platform::fs::readFileIfExists(paths.serverFile);
  if (!serverFile)
    return broken(health::text("doctor.ssh_config.server_file.unreadable", file, serverFile.error().message));
  if (!*serverFile)
    return broken(health::text("doctor.ssh_config.server_file.missing", shown(paths, paths.sshConfig), file));
  auto program = sshconfig::ensureProgram(**serverFile);
  if (!program) return std::nullopt;  // no server: ssh runs nothing
  // This copy is for messages only. The tests and the run below use the unaltered path, which may
  // differ from it.
  const std::string name = platform::withoutControls(*program);
  struct stat st {};
  // The empty test guards front(). A relative path is reported as missing without being looked up,
  // as its meaning would depend on the working directory.
  if (program->empty() || program->front() != '/' || ::stat(program->c_str(), &st) != 0)
    return broken(health::text("doctor.ssh_config.exec.missing", file, name));
  // The execute bit alone is not enough: on a directory it means permission to search, so a
  // regular file is required too. stat followed links, so a link to a program passes.
  if (!S_ISREG(st.st_mode) || ::access(program->c_str(), X_OK) != 0)
    return broken(health::text("doctor.ssh_config.exec.not_executable", file, name));
  // Actually runs the program, since a file can be executable and still fail to start or be
  // something else. The timeout keeps a hanging one from blocking the check.
  auto r = platform::run(platform::RunSpec{.program = *program,
                                           .args = {"--version"},
                                           .out = platform::StreamMode::kCollect,
                                           .err = platform::StreamMode::kCollect,
                                           .timeout = health::kProgramTimeout});
  // A program that ran but answered something else is shown by its first line of output, a failed
  // run by its error message.
  if (!r.ok() || !r.out.starts_with("tarn "))
    return broken(health::text("doctor.ssh_config.exec.silent", file, name,
                               platform::withoutControls(r.ok() ? health::firstLine(r.out) : r.error->message)));
  return std::nullopt;
}

}  // namespace servers
