// The command handlers, one source file per top-level command. Each file
// builds its own sub-tree; root.cpp assembles them in registration order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.hpp"

namespace cmd {

// Builds the tree and runs it over the process arguments; returns the exit status.
int Execute(int argc, char** argv);

// The whole tree, its help texts in the language chosen in i18n, without the
// parser's built-in commands (cli::installBuiltins adds them).
std::unique_ptr<cli::Command> newRootCommand();

// The sub-trees, in the root's registration order.
std::unique_ptr<cli::Command> newGhCommand();
std::unique_ptr<cli::Command> newGitCommand();
std::unique_ptr<cli::Command> newInitCommand();
std::unique_ptr<cli::Command> newK8sCommand();
std::unique_ptr<cli::Command> newSshCommand();
std::unique_ptr<cli::Command> newUpdateCommand();
std::unique_ptr<cli::Command> newVaultCommand();

// Checks a profile name (and a provider name, when given) before any Vault
// call; prints the refusal and returns false for a name that cannot be used.
bool namesAccepted(const std::string& profile, const std::string* provider = nullptr);

// Completion of "tarn ssh": the server names of ~/.tarn/config.yaml.
std::vector<std::string> completeServerNames(const std::vector<std::string>& argsSoFar);

}  // namespace cmd
