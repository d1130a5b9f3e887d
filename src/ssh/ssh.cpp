#include "ssh/ssh.hpp"

#include <stdlib.h>

#include "platform/fs.hpp"
#include "platform/local_paths.hpp"
#include "platform/process.hpp"
#include "vault/client.hpp"
#include "vault/sign.hpp"

namespace ssh {
namespace {

constexpr const char* kKeyVariable = "TARN_SSH_KEY";
constexpr const char* kCertVariable = "TARN_SSH_CERTIFICATE";

// ssh would change the path: a '%' token, an environment variable, a home directory.
bool expandedBySsh(std::string_view path) {
  return path.find('%') != std::string_view::npos || path.find("${") != std::string_view::npos || path.starts_with('~');
}

// A configuration line would not read the path as one plain word.
bool needsQuotes(std::string_view path) {
  for (unsigned char c : path)
    if (c <= ' ' || c == 0x7f || c == '"' || c == '\'' || c == '\\' || c == '#') return true;
  return path.empty();
}

// Double quotes, and a backslash before each '"' and '\' inside them.
std::string quoted(std::string_view path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string getKeyPath() { return platform::local::sshKeyPath(platform::fs::homeDir()); }

std::string getCertPath() { return platform::local::sshCertPath(platform::fs::homeDir()); }

platform::Status signCertificate(std::optional<std::chrono::milliseconds> timeout) {
  auto publicKey = platform::fs::readFile(getKeyPath() + ".pub");
  if (!publicKey) return platform::fail(publicKey.error().wrap("failed to read public key"));
  auto cert = vault::signSSHKey(*publicKey, timeout);
  if (!cert) return platform::fail(cert.error().wrap(vault::clientName() + " sign failed"));
  return platform::fs::replaceFile(getCertPath(), *cert, 0600);
}

std::optional<Certificate> usableCertificate(uint64_t now) {
  auto keyText = platform::fs::readFile(getKeyPath() + ".pub");
  if (!keyText) return std::nullopt;
  auto key = parsePublicKey(*keyText);
  if (!key) return std::nullopt;
  auto certText = platform::fs::readFile(getCertPath());
  if (!certText) return std::nullopt;
  auto cert = parseCertificate(*certText);
  if (!cert || checkCertificate(*cert, *key, kRemoteUser, now) != CertCheck::kUsable) return std::nullopt;
  return std::move(*cert);
}

SshCommand sshCommand(const std::string& keyPath, const std::string& certPath, const std::string& host) {
  SshCommand cmd;
  if (expandedBySsh(keyPath)) {
    cmd.args = {"-o", "IdentityFile=${" + std::string(kKeyVariable) + "}"};
    cmd.env.emplace_back(kKeyVariable, keyPath);
  } else {
    cmd.args = {"-i", keyPath};
  }
  cmd.args.push_back("-o");
  if (expandedBySsh(certPath)) {
    cmd.args.push_back("CertificateFile=${" + std::string(kCertVariable) + "}");
    cmd.env.emplace_back(kCertVariable, certPath);
  } else {
    cmd.args.push_back("CertificateFile=" + (needsQuotes(certPath) ? quoted(certPath) : certPath));
  }
  cmd.args.insert(cmd.args.end(), {"-o", "StrictHostKeyChecking=accept-new", std::string(kRemoteUser) + "@" + host});
  return cmd;
}

platform::Status connect(const std::string& host) {
  SshCommand cmd = sshCommand(getKeyPath(), getCertPath(), host);
  // ssh inherits our environment; the process ends after this connection.
  for (const auto& [name, value] : cmd.env) ::setenv(name.c_str(), value.c_str(), 1);
  return platform::run(platform::RunSpec{.program = "ssh",
                                         .args = std::move(cmd.args),
                                         .in = platform::StreamMode::kAttach,
                                         .out = platform::StreamMode::kAttach,
                                         .err = platform::StreamMode::kAttach})
      .status();
}

}  // namespace ssh
