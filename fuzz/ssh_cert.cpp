// The certificate and public-key readers with any text, and with any blob
// behind each known type: an answer, never a crash or a read past the end.
#include <cstdint>
#include <string>
#include <string_view>

#include "ssh/cert.hpp"
#include "ssh/wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = ssh::parsePublicKey(text);
  auto cert = ssh::parseCertificate(text);
  (void)ssh::wire::unbase64(text);
  // The bytes as the blob of a certificate line: past the base64 layer at once.
  const std::string b64 = ssh::wire::base64(text);
  for (std::string_view type :
       {"ssh-ed25519-cert-v01@openssh.com", "ssh-rsa-cert-v01@openssh.com", "ecdsa-sha2-nistp256-cert-v01@openssh.com",
        "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com"}) {
    auto c = ssh::parseCertificate(std::string(type) + " " + b64 + "\n");
    if (c && key) (void)ssh::checkCertificate(*c, *key, "ec2-user", size);
  }
  auto k = ssh::parsePublicKey("ssh-ed25519 " + b64);
  if (cert && k) (void)ssh::checkCertificate(*cert, *k, "ec2-user", 0);
  return 0;
}
