// tarn ssh-config: plain ssh, scp, sftp, rsync and git to the configured
// servers, through a file of server blocks that ~/.ssh/config includes.
#include "change/show.hpp"
#include "cmd/cmd.hpp"
#include "cmd/git_change.hpp"
#include "cmd/report.hpp"
#include "config/config.hpp"
#include "platform/fs.hpp"
#include "servers/install.hpp"
#include "servers/installed_check.hpp"

namespace cmd {
namespace {

std::string shown(const std::string& path) { return change::displayPath(path, platform::fs::homeDir()); }

// The server file for the configuration, with a warning per server left out.
platform::Result<sshconfig::ServerFile> serverFile(const config::Config& cfg, const servers::Paths& paths, bool agent) {
  // A render failure goes back unprinted, so that each caller can report it under its own message
  // key.
  auto file = servers::render(cfg, paths, agent);
  if (!file) return file;
  // Servers left out do not fail the command. The warnings go to stderr, so they do not mix with
  // the file text that show prints on stdout.
  for (const auto& left : file->leftOut)
    platform::printErr(text("ssh_config.left_out", left.name, left.host, shown(paths.serverFile), left.why) + "\n");
  return file;
}

struct Start {
  config::Config cfg;
  servers::Paths paths;
};

// Checks the home directory, the configuration and the paths in that order. On an empty result the
// caller just returns 1, since load and path failures are already printed here; failKey labels
// only the path failure.
std::optional<Start> start(i18n::Key failKey) {
  if (!homeAccepted()) return std::nullopt;
  auto cfg = config::load();
  if (!cfg) {
    failWith(cfg.error());
    return std::nullopt;
  }
  auto paths = servers::defaultPaths();
  if (!paths) {
    fail(failKey, paths.error());
    return std::nullopt;
  }
  return Start{std::move(*cfg), std::move(*paths)};
}

int runInstall(const cli::Invocation& inv) {
  auto s = start("ssh_config.install.failed");
  if (!s) return 1;
  auto file = serverFile(s->cfg, s->paths, inv.boolFlag("agent"));
  if (!file) return fail("ssh_config.install.failed", file.error());
  // A callable rather than a finished plan: the dry run calls it at once, while apply is handed
  // the callable itself. It refers to file and s, so both must outlive the apply call.
  auto plan = [&] { return servers::planInstall(*file, s->paths); };
  if (inv.boolFlag("dry-run")) return showPlan(plan(), "ssh_config.install.failed");
  std::string saved;
  auto changed = servers::apply(plan, s->paths, saveUndoInto(saved));
  if (!changed) return fail("ssh_config.install.failed", changed.error());
  // The blocks name ~/.ssh/vault-ssh: on a new machine it is made now.
  const bool keyReady = keyPairReady();
  // Errors were handled above; false here means success with nothing to change, so no undo is
  // announced.
  if (!*changed) {
    say("ssh_config.install.unchanged", shown(s->paths.sshConfig), shown(s->paths.serverFile));
  } else {
    say("ssh_config.install.success", shown(s->paths.sshConfig), shown(s->paths.serverFile),
        static_cast<long long>(file->names.size()));
    sayUndoSaved(saved);
  }
  // The key pair decides the status even when the files were unchanged, so a repeated install
  // returns 1 until the pair is ready.
  return keyReady ? 0 : 1;
}

int runRemove(const cli::Invocation& inv) {
  if (!homeAccepted()) return 1;
  auto paths = servers::defaultPaths();
  if (!paths) return fail("ssh_config.remove.failed", paths.error());
  auto plan = [&] { return servers::planRemove(*paths); };
  if (inv.boolFlag("dry-run")) return showPlan(plan(), "ssh_config.remove.failed");
  std::string saved;
  auto changed = servers::apply(plan, *paths, saveUndoInto(saved));
  if (!changed) return fail("ssh_config.remove.failed", changed.error());
  if (!*changed) {
    say("ssh_config.remove.nothing", shown(paths->sshConfig));
    return 0;
  }
  say("ssh_config.remove.success", shown(paths->sshConfig), shown(paths->serverFile));
  sayUndoSaved(saved);
  return 0;
}

int runShow(const cli::Invocation& inv) {
  auto s = start("ssh_config.show.failed");
  if (!s) return 1;
  auto file = serverFile(s->cfg, s->paths, inv.boolFlag("agent"));
  if (!file) return fail("ssh_config.show.failed", file.error());
  // Printed directly, because say() would append a newline to the file's text.
  platform::printOut(file->text);
  // What is written here is not what ssh runs until it is installed: the
  // installed one is judged as doctor judges it.
  if (auto installed = servers::checkInstalled(s->paths))
    platform::printErr(text("ssh_config.show.installed_broken", installed->summary, installed->fix) + "\n");
  // A broken installed file is only a warning; the status stays 0 once the text has been rendered.
  return 0;
}

// The names must equal the strings the handlers pass to boolFlag.
constexpr cli::FlagEntry kInstallFlags[] = {
    {.name = "agent", .kind = cli::FlagKind::kBool, .usageKey = "ssh_config.flag.agent"},
    {.name = "dry-run", .kind = cli::FlagKind::kBool, .usageKey = "git.dry_run.flag"},
};

constexpr cli::FlagEntry kRemoveFlags[] = {
    {.name = "dry-run", .kind = cli::FlagKind::kBool, .usageKey = "git.dry_run.flag"},
};

constexpr cli::FlagEntry kShowFlags[] = {
    {.name = "agent", .kind = cli::FlagKind::kBool, .usageKey = "ssh_config.flag.agent"},
};

constexpr cli::CommandEntry kSshConfigCommands[] = {
    {.use = "install",
     .shortKey = "ssh_config.install.short",
     .longKey = "ssh_config.install.long",
     .rule = cli::ArgRule::kExactly,
     .count = 0,
     .handler = runInstall,
     .flags = kInstallFlags},
    {.use = "remove",
     .shortKey = "ssh_config.remove.short",
     .longKey = "ssh_config.remove.long",
     .rule = cli::ArgRule::kExactly,
     .count = 0,
     .handler = runRemove,
     .flags = kRemoveFlags},
    {.use = "show",
     .shortKey = "ssh_config.show.short",
     .rule = cli::ArgRule::kExactly,
     .count = 0,
     .handler = runShow,
     .flags = kShowFlags},
};

}  // namespace

constinit const cli::CommandEntry kSshConfigCommand{
    .use = "ssh-config", .shortKey = "ssh_config.short", .longKey = "ssh_config.long", .children = kSshConfigCommands};

// Called by `tarn init` once the new server list is saved: an installed
// server file follows it. Returns the exit status.
int refreshServerFile(const config::Config& cfg) { return refreshServerFile(cfg, "ssh_config.refresh.success"); }

int refreshServerFile(const config::Config& cfg, i18n::Key rewritten) {
  auto paths = servers::defaultPaths();
  if (!paths) return fail("ssh_config.refresh.failed", paths.error());
  // The outer layer carries an error; the inner one is empty when no server file is installed,
  // which ends the refresh silently with 0. Otherwise it holds the agent setting, which goes on to
  // serverFile below so that a refresh keeps it.
  auto agent = servers::installed(*paths);
  if (!agent) return fail("ssh_config.refresh.failed", agent.error());
  if (!*agent) return 0;
  auto file = serverFile(cfg, *paths, **agent);
  if (!file) return fail("ssh_config.refresh.failed", file.error());
  // Plans the server file alone: unlike an install, a refresh puts no change to ~/.ssh/config in
  // its plan.
  auto plan = [&]() -> platform::Result<change::Plan> {
    change::Plan p;
    p.put({.path = paths->serverFile, .content = file->text, .mode = 0600});
    return p;
  };
  // The empty last argument stands where install and remove pass saveUndoInto, so there is no
  // saved undo to announce afterwards.
  auto changed = servers::apply(plan, *paths, {});
  if (!changed) return fail("ssh_config.refresh.failed", changed.error());
  if (*changed) say(rewritten, shown(paths->serverFile), static_cast<long long>(file->names.size()));
  return 0;
}

}  // namespace cmd
