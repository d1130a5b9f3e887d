// SSH key pairs for provider secrets: Ed25519 in OpenSSH's private-key
// format, or RSA in PKCS #1 PEM; the public half as one OpenSSH line.
#pragma once

#include <string>

#include "platform/error.hpp"

namespace ssh {

struct KeyPair {
  std::string privateKey;  // armoured text ending in "\n"
  std::string publicKey;   // "ssh-ed25519 AAAA...\n" or "ssh-rsa AAAA...\n", no comment
};

// "ed25519", "rsa" (4096 bits) or "rsa-2048"; any other word is refused.
platform::Result<KeyPair> generateKeyPair(const std::string& type);
platform::Result<KeyPair> generateED25519();
platform::Result<KeyPair> generateRSA(int bits);

}  // namespace ssh
