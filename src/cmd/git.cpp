#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"
#include "i18n/i18n.hpp"

namespace cmd {

using cli::ArgRule;
using cli::FlagKind;
using cli::makeCommand;
using i18n::T;

std::unique_ptr<cli::Command> newGitCommand() {
  auto git = makeCommand("git", std::string(T("git.short")), std::string(T("git.long")));

  auto profile = makeCommand("profile", std::string(T("git.profile.short")));
  profile->addChild(makeCommand("list", std::string(T("git.profile.list.short")), "", ArgRule::None, 0,
                                runGitProfileList));
  profile->addChild(makeCommand("set <profile>", std::string(T("git.profile.set.short")),
                                std::string(T("git.profile.set.long")), ArgRule::Exactly, 1, runGitProfileSet));
  profile->addChild(makeCommand("delete <profile>", std::string(T("git.profile.delete.short")), "",
                                ArgRule::Exactly, 1, runGitProfileDelete));
  git->addChild(std::move(profile));

  auto sync = makeCommand("sync", std::string(T("git.sync.short")));
  sync->addChild(makeCommand("pull <profile>", std::string(T("git.sync.pull.short")), "", ArgRule::Exactly, 1,
                             runGitSyncPull));
  auto& push = sync->addChild(makeCommand("push <profile>", std::string(T("git.sync.push.short")), "",
                                          ArgRule::Exactly, 1, runGitSyncPush));
  push.addFlag({.name = "provider", .shorthand = 'p', .kind = FlagKind::StringList, .defaultValue = "",
                .usage = "Providers to push (e.g., github,gitlab)"});
  sync->addChild(makeCommand("status <profile>", std::string(T("git.sync.status.short")), "", ArgRule::Exactly,
                             1, runGitSyncStatus));
  git->addChild(std::move(sync));

  auto ssh = makeCommand("ssh", std::string(T("git.ssh.short")));
  auto& generate = ssh->addChild(makeCommand("generate <profile> <provider>",
                                             std::string(T("git.ssh.generate.short")),
                                             std::string(T("git.ssh.generate.long")), ArgRule::Exactly, 2,
                                             runGitSshGenerate));
  generate.addFlag({.name = "type", .shorthand = 't', .kind = FlagKind::String, .defaultValue = "ed25519",
                    .usage = "Key type: ed25519, rsa, rsa-2048"});
  git->addChild(std::move(ssh));

  auto pat = makeCommand("pat", "PAT management");
  pat->addChild(makeCommand("set <profile> <provider>", std::string(T("git.pat.set.short")), "", ArgRule::Exactly,
                            2, runGitPatSet));
  git->addChild(std::move(pat));

  git->addChild(makeCommand("backup [profile]", std::string(T("git.backup.short")),
                            std::string(T("git.backup.long")), ArgRule::AtMost, 1, runGitBackup));
  git->addChild(makeCommand("restore [profile]", std::string(T("git.restore.short")),
                            std::string(T("git.restore.long")), ArgRule::AtMost, 1, runGitRestore));
  return git;
}

}  // namespace cmd
