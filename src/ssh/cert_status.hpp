// Everything `tarn cert status` tells about the certificate at
// getCertPath(): what it says, and whether it lets the key pair at
// getKeyPath() log in now, as checkCertificate judges it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/error.hpp"
#include "ssh/cert.hpp"

namespace ssh {

enum class CertFile {
  kRead,        // `cert` holds it
  kMissing,     // no file
  kUnreadable,  // the file cannot be read (`error`)
  kMalformed,   // not a certificate line (`error`)
};

enum class KeyFile {
  kRead,        // the public key was read and `check` holds the verdict
  kMissing,     // no public key file
  kUnreadable,  // cannot be read or is not a public key line (`error`)
};

struct CertStatus {
  CertFile certFile = CertFile::kMissing;
  std::optional<Certificate> cert;
  KeyFile keyFile = KeyFile::kMissing;
  std::optional<CertCheck> check;  // with a certificate and a key
  std::optional<platform::Error> error;

  // Logs in now: the key's, a user certificate naming the principal, within
  // its validity (kUsable, or kEndsSoon: valid, but renewed by the next ensure).
  bool usable() const { return check == CertCheck::kUsable || check == CertCheck::kEndsSoon; }
};

// Reads both files; only what is there is judged.
CertStatus certificateStatus(uint64_t now);

}  // namespace ssh
