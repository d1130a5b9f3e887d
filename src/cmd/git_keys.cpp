#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"
#include "ssh/keygen.hpp"
#include "git/provider_write.hpp"
#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "platform/terminal.hpp"
#include "platform/text.hpp"
#include "vault/kv_client.hpp"
#include "vault/login.hpp"
#include "vault/paths.hpp"

namespace cmd {

using i18n::T;
using platform::printErr;
using platform::printOut;
using platform::formatf;

namespace {

// Sets `fields` in the provider's secret, keeping every other stored field.
bool saveFields(const std::string& profile, const std::string& provider, const vault::Secret& fields) {
  vault::CLIVaultClient client;
  auto secret = git::beginProviderWrite(client, profile, provider);
  platform::Status saved;
  if (secret) {
    for (const auto& [key, value] : fields) (*secret)[key] = value;
    saved = client.put(vault::providerPath(profile, provider), *secret);
  } else {
    saved = platform::fail(secret.error());
  }
  if (!saved) printErr(formatf("Failed to save to Vault: %v\n", saved.error()));
  return bool(saved);
}

}  // namespace

int runGitSshGenerate(const cli::Invocation& inv) {
  const std::string& profile = inv.args.at(0);
  const std::string& provider = inv.args.at(1);
  if (!namesAccepted(profile, &provider)) return 1;
  if (!vault::runLoginGate()) return 1;
  const std::string type = inv.stringFlag("type");
  auto pair = ssh::generateKeyPair(type);
  if (!pair) {
    printErr(formatf("Failed to generate key pair: %v\n", pair.error()));
    return 1;
  }
  if (!saveFields(profile, provider,
                  {{"ssh_private_key", pair->privateKey}, {"ssh_public_key", pair->publicKey}, {"ssh_key_type", type}}))
    return 1;
  printOut(formatf(T("git.ssh.generate.success"), type, vault::kProfileRoot, profile, provider) + "\n");
  return 0;
}

int runGitPatSet(const cli::Invocation& inv) {
  const std::string& profile = inv.args.at(0);
  const std::string& provider = inv.args.at(1);
  if (!namesAccepted(profile, &provider)) return 1;
  if (!vault::runLoginGate()) return 1;
  printOut(T("git.pat.set.prompt"));
  auto line = platform::terminal::readHiddenLine();
  printOut("\n");
  if (!line) {
    printErr(formatf("Failed to read PAT: %v\n", line.error()));
    return 1;
  }
  std::string token(platform::trimSpace(*line));
  if (token.empty()) {
    printErr("PAT cannot be empty\n");
    return 1;
  }
  if (!saveFields(profile, provider, {{"pat", token}})) return 1;
  printOut(formatf(T("git.pat.set.success"), profile, provider) + "\n");
  return 0;
}

}  // namespace cmd
