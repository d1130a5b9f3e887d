#include "ssh/ssh.hpp"

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "vault/sign.hpp"

namespace ssh {

std::string getKeyPath() {
  return platform::fs::join(platform::fs::join(platform::fs::homeDir(), ".ssh"), "vault-ssh");
}

std::string getCertPath() {
  return platform::fs::join(platform::fs::join(platform::fs::homeDir(), ".ssh"), "vault-ssh-cert.pub");
}

platform::Status signCertificate() {
  auto publicKey = platform::fs::readFile(getKeyPath() + ".pub");
  if (!publicKey) return platform::fail(publicKey.error().wrap("failed to read public key"));
  auto cert = vault::signSSHKey(*publicKey);
  if (!cert) return platform::fail(cert.error().wrap("vault sign failed"));
  return platform::fs::writeFile(getCertPath(), *cert, 0600);
}

platform::Status connect(const std::string& host) {
  return platform::run(platform::RunSpec{.program = "ssh",
                                         .args = {"-i", getKeyPath(), "-o", "CertificateFile=" + getCertPath(), "-o",
                                                  "StrictHostKeyChecking=accept-new", "ec2-user@" + host},
                                         .in = platform::StreamMode::Attach,
                                         .out = platform::StreamMode::Attach,
                                         .err = platform::StreamMode::Attach})
      .status();
}

}  // namespace ssh
