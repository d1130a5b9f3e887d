/*
 * Finds the user's token by trying the environment, then the client program, then a token file,
 * and stops at the first that applies. findToken sets this order and calls askClient only when the
 * client's configuration file exists. Tokens from all three places pass through checked, whose
 * error names the place and not the token. Finding no token is a success with an empty string, so
 * callers have to tell that from an error.
 */
#include "vault/token.hpp"

#include <cstdlib>
#include <optional>

#include "i18n/text.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "vault/client.hpp"

namespace vault {
namespace {

// A variable's value when it is set, even to the empty text.
std::optional<std::string> variable(const char* name) {
  // Unset and empty stay apart here because findToken treats an empty BAO_TOKEN differently from a
  // missing one.
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// The value of the first of `names` that is set and non-empty.
std::optional<std::string> firstNonEmpty(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (auto v = variable(name); v && !v->empty()) return v;
  return std::nullopt;
}

std::string inHome(const char* name) { return platform::fs::homeDir() + "/" + name; }

bool printable(const std::string& token) {
  // The bytes are read as unsigned: where char is signed, those from 0x80 up would be negative,
  // compare below 0x20 and be refused.
  for (unsigned char c : token)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

platform::Result<std::string> checked(std::string token, const std::string& where) {
  if (!printable(token)) return platform::fail(i18n::text("vault.token.unprintable", where));
  return token;
}

// `<client> print token`: the token the client's token helper gives, as the
// client prints it (one line break added).
platform::Result<std::string> askClient() {
  // The helper gets no input to wait for, and one that hangs is ended after 60 seconds.
  auto r = runClient(platform::RunSpec{.args = {"print", "token"},
                                       .in = platform::StreamMode::kNull,
                                       .out = platform::StreamMode::kCollect,
                                       .err = platform::StreamMode::kCollect,
                                       .timeout = std::chrono::seconds(60)});
  if (!r.ok()) {
    std::string why(platform::trimSpace(r.err));
    // Only the first line of stderr goes into the message; a client that said nothing leaves the
    // run error as the reason.
    if (const auto nl = why.find('\n'); nl != std::string::npos) why.resize(nl);
    if (why.empty()) why = r.error->message;
    return platform::fail(i18n::text("vault.token.helper_failed", clientName(), why));
  }
  std::string token = std::move(r.out);
  // Just the one line break the client adds is dropped. With "abc\n\n" the second one stays, and
  // checked refuses the token.
  if (token.ends_with('\n')) token.pop_back();
  return checked(std::move(token), clientName() + "'s token helper");
}

}  // namespace

platform::Result<std::string> findToken(ClientKind kind) {
  const bool bao = kind == ClientKind::kOpenBao;
  if (bao) {
    if (auto v = variable("BAO_TOKEN")) {
      if (!v->empty()) return checked(std::move(*v), "BAO_TOKEN");
    } else if (auto t = firstNonEmpty({"VAULT_TOKEN"})) {
      return checked(std::move(*t), "VAULT_TOKEN");
    }
  } else if (auto t = firstNonEmpty({"VAULT_TOKEN"})) {
    return checked(std::move(*t), "VAULT_TOKEN");
  }

  auto configFile =
      bao ? firstNonEmpty({"BAO_CONFIG_PATH", "VAULT_CONFIG_PATH"}) : firstNonEmpty({"VAULT_CONFIG_PATH"});
  const std::string config = configFile ? *configFile : inHome(bao ? ".bao" : ".vault");
  // The file's presence alone decides; its content is not looked at here. The client's answer is
  // then final: a failure or an empty token does not lead on to the token file.
  if (platform::fs::exists(config)) return askClient();

  auto tokenFile = bao ? firstNonEmpty({"BAO_TOKEN_PATH", "VAULT_TOKEN_PATH"}) : std::nullopt;
  const std::string path = tokenFile ? *tokenFile : inHome(".vault-token");
  auto text = platform::fs::readFileIfExists(path);
  // Two layers are told apart: the outer result fails when the file cannot be read, while the
  // inner value is absent when there is no file.
  if (!text) return platform::fail(text.error().wrap(i18n::text("vault.token.file_unreadable", path)));
  if (!*text) return std::string();
  return checked(std::string(platform::trimSpace(**text)), path);
}

}  // namespace vault
