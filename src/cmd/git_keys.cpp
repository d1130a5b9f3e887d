/*
 * Puts a generated SSH key pair or a typed token into a provider's secret in Vault. Both handlers
 * open a client for the profile and provider first, then obtain the credential and hand it to
 * saveFields(), so nothing is generated or asked for when the client cannot be had.
 */
#include "cmd/cmd.hpp"
#include "cmd/git_handlers.hpp"
#include "cmd/report.hpp"
#include "git/provider_write.hpp"
#include "platform/format.hpp"
#include "platform/terminal.hpp"
#include "platform/text.hpp"
#include "ssh/keygen.hpp"
#include "vault/kv_client.hpp"
#include "vault/paths.hpp"

namespace cmd {
namespace {

// Sets `fields` in the provider's secret, keeping every other stored field.
bool saveFields(vault::VaultClient& client, const std::string& profile, const std::string& provider,
                const vault::Secret& fields) {
  // The callback assigns onto the secret it is handed, so a field of the same name, such as an
  // earlier token, is overwritten.
  auto saved = git::updateProviderSecret(client, profile, provider, [&](vault::Secret& secret) -> platform::Status {
    for (const auto& [key, value] : fields) secret[key] = value;
    return {};
  });
  // The failure is printed here; callers just return 1.
  if (!saved) fail("git.save_failed", saved.error());
  return bool(saved);
}

}  // namespace

int runGitSshGenerate(const cli::Invocation& inv) {
  const std::string& profile = inv.args.at(0);
  const std::string& provider = inv.args.at(1);
  auto client =
      profileClient(profile, &provider, HomeUse::kNotUsed, LoginPrompt::kInteractive, providerReads(profile, provider));
  if (!client) return 1;
  const std::string type = inv.stringFlag("type");
  auto pair = ssh::generateKeyPair(type);
  if (!pair) return fail("git.ssh.generate.failed", pair.error());
  // The three fields go in one update, so the public key and type match the private key.
  if (!saveFields(*client, profile, provider,
                  {{"ssh_private_key", pair->privateKey}, {"ssh_public_key", pair->publicKey}, {"ssh_key_type", type}}))
    return 1;
  say("git.ssh.generate.success", type, vault::kProfileRoot, profile, provider);
  return 0;
}

int runGitPatSet(const cli::Invocation& inv) {
  const std::string& profile = inv.args.at(0);
  const std::string& provider = inv.args.at(1);
  // Read after the token is typed, not ahead of it: the user may take a while.
  auto client = profileClient(profile, &provider);
  if (!client) return 1;
  platform::printOut(text("git.pat.set.prompt"));
  auto line = platform::terminal::readHiddenLine();
  // The hidden prompt does not echo Enter, so the line is ended here, also when reading failed.
  platform::printOut("\n");
  if (!line) return fail("git.pat.set.read_failed", line.error());
  // Input of blanks alone trims to nothing and is refused before the stored token is touched.
  std::string token(platform::trimSpace(*line));
  if (token.empty()) return fail("git.pat.set.empty");
  if (!saveFields(*client, profile, provider, {{"pat", token}})) return 1;
  say("git.pat.set.success", profile, provider);
  return 0;
}

}  // namespace cmd
