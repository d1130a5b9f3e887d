/*
 * Condenses one provider's stored identity into a form fit for display, with secrets reduced to
 * set-or-unset flags. summarizeProvider fills in the plain fields first, then passes a stored
 * public key to readPublicKey. That helper answers with an error, an empty optional or a reading,
 * and only the error costs the caller the summary.
 */
#include "git/profile_show.hpp"

#include "platform/process.hpp"
#include "platform/text.hpp"

namespace git {

namespace {

struct KeyReading {
  std::string fingerprint;  // "SHA256:..."
  std::string type;         // lower case: "ed25519", "rsa", "ecdsa", ...
};

// `ssh-keygen -l` of a public key given on stdin: "256 SHA256:... comment (ED25519)".
platform::Result<std::optional<KeyReading>> readPublicKey(const std::string& publicKey) {
  auto r = platform::run(platform::RunSpec{.program = "ssh-keygen",
                                           .args = {"-l", "-E", "sha256", "-f", "-"},
                                           .in = platform::StreamMode::kCollect,
                                           .out = platform::StreamMode::kCollect,
                                           .err = platform::StreamMode::kNull,
                                           .input = publicKey.ends_with('\n') ? publicKey : publicKey + "\n"});
  // Must precede the ok() check: a negative code is a failed run, while other failures just mean
  // an unreadable key.
  if (r.exitCode < 0) return platform::fail(r.error->wrap("failed to fingerprint key"));
  if (!r.ok()) return std::optional<KeyReading>();
  const std::vector<std::string> words = platform::fields(platform::split(r.out, '\n').front());
  if (words.size() < 2 || !words[1].starts_with("SHA256:")) return std::optional<KeyReading>();
  KeyReading reading{.fingerprint = words[1], .type = {}};
  const std::string& last = words.back();
  // The key's comment may hold spaces, so the type is taken from the last word: "(ED25519)" has 9
  // characters, and substr(1, 7) gives "ed25519" once lowered. "()" is too short and leaves the
  // type empty.
  if (words.size() >= 3 && last.size() > 2 && last.front() == '(' && last.back() == ')')
    reading.type = platform::toLower(last.substr(1, last.size() - 2));
  return std::optional<KeyReading>(std::move(reading));
}

}  // namespace

platform::Result<ProviderSummary> summarizeProvider(const ProviderConfig& p) {
  // A value of only whitespace, such as "\n", counts as unset.
  ProviderSummary s{.provider = p.provider,
                    .userName = p.userName,
                    .userEmail = p.userEmail,
                    .alias = p.sshHost,
                    .host = p.sshHostname.empty() ? p.sshHost : p.sshHostname,
                    .login = p.sshUser.empty() ? std::string("git") : p.sshUser,
                    .keyType = p.sshKeyType,
                    .fingerprint = std::nullopt,
                    .privateKeySet = !platform::trimSpace(p.sshPrivateKey).empty(),
                    .publicKeySet = !platform::trimSpace(p.sshPublicKey).empty(),
                    .ghUser = p.ghUsername,
                    .patSet = !platform::trimSpace(p.pat).empty(),
                    .otherFields = p.otherFields};
  // Returning here keeps providers without a public key independent of ssh-keygen.
  if (!s.publicKeySet) return s;
  auto reading = readPublicKey(p.sshPublicKey);
  if (!reading) return platform::fail(reading.error());
  if (*reading) {
    s.publicKeyReadable = true;
    s.fingerprint = (*reading)->fingerprint;
    // A stored type wins, even if the key itself says otherwise.
    if (s.keyType.empty()) s.keyType = (*reading)->type;
  }
  return s;
}

}  // namespace git
