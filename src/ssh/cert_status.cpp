/*
 * Fills a CertStatus in stages, certificate file, then public key file, then verdict, and returns
 * at the first stage that fails, leaving later fields at their defaults.
 */
#include "ssh/cert_status.hpp"

#include "platform/fs.hpp"
#include "ssh/ssh.hpp"

namespace ssh {

CertStatus certificateStatus(uint64_t now) {
  CertStatus status;
  auto certText = platform::fs::readFileIfExists(getCertPath());
  if (!certText) {
    status.certFile = CertFile::kUnreadable;
    status.error = certText.error();
    return status;
  }
  // The default certFile already says kMissing.
  if (!*certText) return status;
  auto cert = parseCertificate(**certText);
  if (!cert) {
    status.certFile = CertFile::kMalformed;
    status.error = cert.error();
    return status;
  }
  status.certFile = CertFile::kRead;
  status.cert = std::move(*cert);

  auto keyText = platform::fs::readFileIfExists(getKeyPath() + ".pub");
  if (!keyText || !*keyText) {
    // A missing file and a failed read both end here, but only the failed read has an error to
    // pass on. The certificate read above stays in the status.
    status.keyFile = keyText ? KeyFile::kMissing : KeyFile::kUnreadable;
    if (!keyText) status.error = keyText.error();
    return status;
  }
  auto key = parsePublicKey(**keyText);
  if (!key) {
    status.keyFile = KeyFile::kUnreadable;
    status.error = key.error();
    return status;
  }
  status.keyFile = KeyFile::kRead;
  status.check = checkCertificate(*status.cert, *key, kRemoteUser, now);
  return status;
}

}  // namespace ssh
