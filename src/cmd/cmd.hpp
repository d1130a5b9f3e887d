// The command handlers, one source file per top-level command. Each file
// declares its own sub-tree as a constant table; root.cpp builds the tree from
// them in registration order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_table.hpp"
#include "config/config.hpp"
#include "health/finding.hpp"
#include "i18n/i18n.hpp"
#include "vault/kv_client.hpp"
#include "vault/login.hpp"

namespace cmd {

// Builds the tree and runs it over the process arguments; returns the exit status.
int execute(int argc, char** argv);

// The whole tree, its help texts in the language chosen in i18n, without the
// parser's built-in commands (cli::installBuiltins adds them). Each command's
// children are built when first asked for.
std::unique_ptr<cli::Command> newRootCommand();

// The sub-trees, in the root's registration order.
extern const cli::CommandEntry kCertCommand;
extern const cli::CommandEntry kDoctorCommand;
extern const cli::CommandEntry kGhCommand;
extern const cli::CommandEntry kGitCommand;
extern const cli::CommandEntry kInitCommand;
extern const cli::CommandEntry kK8sCommand;
extern const cli::CommandEntry kSshCommand;
extern const cli::CommandEntry kSshConfigCommand;
extern const cli::CommandEntry kUpdateCommand;
extern const cli::CommandEntry kVaultCommand;

// The flag of the commands that print a JSON form with --json.
inline constexpr cli::FlagEntry kJsonFlags[] = {
    {.name = "json", .kind = cli::FlagKind::kBool, .usageKey = "json.flag"},
};

// The flag of the commands that ask for confirmation: --yes answers yes
// without asking (cmd::answeredYes).
inline constexpr cli::FlagEntry kYesFlag{
    .name = "yes", .shorthand = 'y', .kind = cli::FlagKind::kBool, .usageKey = "confirm.yes.flag"};
inline constexpr cli::FlagEntry kYesFlags[] = {kYesFlag};

// The preconditions of the handlers, each printing its own refusal and
// returning false (or nothing) when the handler must exit with status 1.

// Checks a profile name (and a provider name, when given) before any Vault
// call; prints the refusal and returns false for a name that cannot be used.
bool namesAccepted(const std::string& profile, const std::string* provider = nullptr);

// The check every command that reads or writes under the home directory
// makes before any Vault call or write: HOME must be set to an absolute path,
// or relative names like ".ssh/config" would land in the working directory.
// Prints the refusal and returns false otherwise.
bool homeAccepted();

// The login gate: sets VAULT_ADDR to the common rule's address
// (vault::chooseAddr); when the token check
// fails, prints the login-required text and runs loginOrReport().
bool loginGate();
// loginGate, with the handler's first reads asked for beside the token check
// on the HTTP transport.
bool loginGateReading(const vault::FirstReads& first);

// The gate's token check at the address already set: true for a usable
// token. A sealed or unreachable server is said on stderr (false, no login:
// it cannot help); any other failure prints `loginText` and runs
// loginOrReport().
bool tokenOrLogin(i18n::Key loginText, const vault::FirstReads& first);
inline bool tokenOrLogin(i18n::Key loginText) { return tokenOrLogin(loginText, {}); }

// When `e` is a sealed or unreachable server, says so on stderr, naming the
// address in use, and returns true; false for any other error.
bool reportedServerDown(const platform::Error& e);

// Why a signing failed, for the warning that goes on with the certificate at
// hand: a sealed server said as such (the client's bare exit status says
// nothing), any other failure as the error reads.
std::string signFailureReason(const platform::Error& e);

// Runs vault::login(); on failure prints "Vault login failed: ..." to stderr
// and returns false. The gate, `tarn init` and `tarn vault login` share it so
// the failure looks the same everywhere.
bool loginOrReport();

// The key pair ~/.ssh/vault-ssh made when neither half exists, with one line
// saying so; false (after the line saying why) when it could not be made.
bool keyPairReady();

// The Vault address `tarn vault login` logs in to: the configured vault_addr,
// even when empty; the default address when no configuration can be loaded.
// VAULT_ADDR is not consulted.
std::string vaultAddr();

// How the gate may ask for a login: on the terminal, or not at all (a
// command printing JSON keeps stdout for its document: without a token it
// says so on stderr and fails).
enum class LoginPrompt { kInteractive, kNever };

// The login gate passed, the client for the handler's Vault calls (on the
// transport vault::makeClient chooses); null, the failure reported, when not.
// first: the handler's first reads, asked for beside the token check on the
// HTTP transport.
std::shared_ptr<vault::VaultClient> loggedInClient(LoginPrompt prompt, const vault::FirstReads& first);
inline std::shared_ptr<vault::VaultClient> loggedInClient(LoginPrompt prompt = LoginPrompt::kInteractive) {
  return loggedInClient(prompt, {});
}

// The reads that loading `profile` makes first: the listing of its folder,
// its secrets of the usual providers (github, gitlab) and its own secret (a
// profile kept as a single secret).
vault::FirstReads profileReads(const std::string& profile);

// The reads that changing `provider`'s secret of `profile` makes first: the
// listing of the profile's folder, that secret and the profile's own secret
// (a profile kept as a single secret is carried over).
vault::FirstReads providerReads(const std::string& profile, const std::string& provider);

// Whether a handler writes under the home directory, and so checks $HOME.
enum class HomeUse { kNotUsed, kWrites };

// What a handler working on a profile kept in Vault checks first, in this
// order: the names (namesAccepted), $HOME when it writes there
// (homeAccepted), then the login gate; a bad name is refused before the gate,
// so the user need not log in to learn that. Then the client; `first` as for
// loggedInClient.
std::shared_ptr<vault::VaultClient> profileClient(const std::string& profile, const std::string* provider = nullptr,
                                                  HomeUse home = HomeUse::kNotUsed,
                                                  LoginPrompt prompt = LoginPrompt::kInteractive,
                                                  const vault::FirstReads& first = {});

// kubectl is installed and its current context is the organisation's.
health::Finding checkKubectl();

// After `tarn init` saved `cfg`, or `tarn update` replaced the executable:
// rewrites ~/.tarn/ssh_config when `tarn ssh-config install` put it in
// place, saying so with `rewritten` when anything changed. Returns the exit
// status.
int refreshServerFile(const config::Config& cfg, i18n::Key rewritten);
// refreshServerFile with the usual report, "ssh_config.refresh.success".
int refreshServerFile(const config::Config& cfg);

// The names shell completion offers for an argument of `kind` (a
// cli::NameLister): servers of ~/.tarn/config.yaml; profiles, the providers
// of the profile typed first, and backups as Vault lists them, with the token
// as it is and within about 2 s. Nothing, silently, when they cannot be had.
std::vector<std::string> completionNames(cli::Complete kind, const std::vector<std::string>& argsSoFar);

// What the arguments of the commands name, for completion.
inline constexpr cli::Complete kProfileArg[] = {cli::Complete::kProfile};
inline constexpr cli::Complete kProfileProviderArgs[] = {cli::Complete::kProfile, cli::Complete::kProvider};
inline constexpr cli::Complete kServerArg[] = {cli::Complete::kServer};

}  // namespace cmd
