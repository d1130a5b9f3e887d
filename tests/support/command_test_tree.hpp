// A small command tree for the parser's unit tests, shaped like the real one:
// a root with a version, groups, leaves with argument rules and flags.
#pragma once

#include <memory>

#include "cli/command.hpp"

namespace cli::testing {

inline int succeed(const Invocation&) { return 0; }

inline std::unique_ptr<Command> makeTestTree() {
  auto root = makeCommand("app", "App short", "App long text.\n\nSecond paragraph.  \n\n");
  root->version = "1.0.0";
  auto& remote = root->addChild(makeCommand("remote", "Remote things"));
  remote.addChild(makeCommand("add <name> <url>", "Add a remote", "", ArgRule::kExactly, 2, succeed));
  auto& prune = remote.addChild(makeCommand("prune [name]", "Prune", "", ArgRule::kAtMost, 1, succeed));
  prune.addFlag({.name = "dry-run", .kind = FlagKind::kBool, .usage = "Only show"});
  prune.addFlag({.name = "exclude", .shorthand = 'x', .kind = FlagKind::kStringList, .usage = "Skip these"});
  auto& connect = root->addChild(makeCommand("connect [server]", "Connect", "", ArgRule::kExactly, 1, succeed));
  connect.addFlag(
      {.name = "mode", .shorthand = 'm', .kind = FlagKind::kString, .defaultValue = "fast", .usage = "Mode"});
  auto& secret = root->addChild(makeCommand("secret", "Hidden leaf", "", ArgRule::kNone, 0, succeed));
  secret.hidden = true;
  root->addChild(makeCommand("empty", "Group without listed children"));
  root->addChild(makeCommand("status", "Show status", "", ArgRule::kNone, 0, succeed));
  return root;
}

}  // namespace cli::testing
