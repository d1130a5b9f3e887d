// Certificate-based SSH access: the user's key pair ~/.ssh/vault-ssh, the
// certificate Vault signs for it, and the interactive connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "ssh/cert.hpp"

namespace ssh {

// The remote account of every connection, and the principal its certificate must name.
inline constexpr std::string_view kRemoteUser = "ec2-user";

std::string getKeyPath();   // ~/.ssh/vault-ssh
std::string getCertPath();  // ~/.ssh/vault-ssh-cert.pub

// Has Vault sign the public key (getKeyPath() + ".pub") and writes the
// certificate to getCertPath() (0600 when new). Errors: "failed to read public
// key: ...", "vault sign failed: ...", or the write error unchanged.
// `timeout`: how long the Vault run may take.
platform::Status signCertificate(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// The certificate at getCertPath() when checkCertificate finds it usable at
// `now` (seconds since the epoch) for the key of getKeyPath() + ".pub" and the
// principal kRemoteUser. Nothing when either file is absent, unreadable or
// damaged, or the certificate is not usable.
std::optional<Certificate> usableCertificate(uint64_t now);

// The ssh command line for a connection as kRemoteUser to host. ssh reads an
// -o value as a configuration line (blanks split it; quotes, backslashes and
// '#' are syntax) and expands '%' tokens, "${VAR}" and a leading '~' in both
// the key and the certificate path. A path holding none of that goes as it
// is; one holding only configuration syntax goes quoted by ssh_config's rules
// (the key path as the -i argument needs no quoting); one that ssh would
// expand goes as "${VAR}" with the path in `env`, which ssh substitutes once
// without reading the value again.
struct SshCommand {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // to set for ssh
};
SshCommand sshCommand(const std::string& keyPath, const std::string& certPath, const std::string& host);

// Runs ssh as kRemoteUser@host with the key and certificate, on our terminal.
platform::Status connect(const std::string& host);

}  // namespace ssh
