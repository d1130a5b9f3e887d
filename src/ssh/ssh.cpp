#include "ssh/ssh.hpp"

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "vault/sign.hpp"

namespace ssh {

std::string GetKeyPath() { return platform::fs::join(platform::fs::join(platform::fs::homeDir(), ".ssh"), "vault-ssh"); }

std::string GetCertPath() {
  return platform::fs::join(platform::fs::join(platform::fs::homeDir(), ".ssh"), "vault-ssh-cert.pub");
}

platform::Status SignCertificate() {
  auto publicKey = platform::fs::readFile(GetKeyPath() + ".pub");
  if (!publicKey) return platform::fail(publicKey.error().wrap("failed to read public key"));
  auto cert = vault::SignSSHKey(*publicKey);
  if (!cert) return platform::fail(cert.error().wrap("vault sign failed"));
  return platform::fs::writeFile(GetCertPath(), *cert, 0600);
}

platform::Status Connect(const std::string& host) {
  return platform::run(platform::RunSpec{.program = "ssh",
                                         .args = {"-i", GetKeyPath(), "-o", "CertificateFile=" + GetCertPath(), "-o",
                                                  "StrictHostKeyChecking=accept-new", "ec2-user@" + host},
                                         .in = platform::StreamMode::Attach,
                                         .out = platform::StreamMode::Attach,
                                         .err = platform::StreamMode::Attach})
      .status();
}

}  // namespace ssh
