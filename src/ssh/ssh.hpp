// Certificate-based SSH access: the user's key pair ~/.ssh/vault-ssh, the
// certificate Vault signs for it, and the interactive connection.
#pragma once

#include <string>

#include "platform/error.hpp"

namespace ssh {

std::string getKeyPath();   // ~/.ssh/vault-ssh
std::string getCertPath();  // ~/.ssh/vault-ssh-cert.pub

// Has Vault sign the public key (getKeyPath() + ".pub") and writes the
// certificate to getCertPath() (0600 when new). Errors: "failed to read public
// key: ...", "vault sign failed: ...", or the write error unchanged.
platform::Status signCertificate();

// Runs ssh as ec2-user@host with the key and certificate, on our terminal.
platform::Status connect(const std::string& host);

}  // namespace ssh
