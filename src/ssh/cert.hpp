// OpenSSH certificates read from their own encoding (the base64 blob of a
// "<type> <base64> [comment]" line), and the test of whether a certificate
// can still log in. Any text is an answer, never a crash: what cannot be read
// is an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace ssh {

inline constexpr uint32_t kUserCertificate = 1;
inline constexpr uint32_t kHostCertificate = 2;
// valid-before of a certificate that never expires.
inline constexpr uint64_t kForever = UINT64_MAX;

// A public key: its type ("ssh-ed25519") and its fields exactly as encoded
// after the type in its blob.
struct PublicKey {
  std::string type;
  std::string fields;
};

// Seconds since the epoch, now: the clock a certificate's validity is
// judged by.
uint64_t secondsNow();

struct Certificate {
  std::string type;  // "ssh-ed25519-cert-v01@openssh.com"
  PublicKey key;     // the certified key, its plain type ("ssh-ed25519")
  uint64_t serial = 0;
  uint32_t certType = 0;  // kUserCertificate or kHostCertificate
  std::string keyId;
  std::vector<std::string> principals;
  uint64_t validAfter = 0;   // seconds since the epoch
  uint64_t validBefore = 0;  // seconds since the epoch, kForever for none
};

// One line of a .pub file: a plain public key of a known type. A trailing
// newline is allowed; anything else past the one line is an error.
platform::Result<PublicKey> parsePublicKey(std::string_view text);

// One line of a -cert.pub file: a certificate of a known key type, read to its
// end (options, extensions, signature key and signature must be whole and
// nothing may follow).
platform::Result<Certificate> parseCertificate(std::string_view text);

enum class CertCheck {
  kUsable,
  kOtherKey,     // certifies another key
  kNotUser,      // a host certificate (or an unknown kind)
  kNoPrincipal,  // does not name the principal (an empty list names none)
  kNotYetValid,
  kExpired,
  kEndsSoon,  // valid now, but for less than the margin
};

// Whether `cert` lets `key` log in as `principal` at `now` (seconds since the
// epoch) and for a while yet: at least max(60 s, a tenth of its whole
// validity) must remain. A certificate that never expires needs no margin.
CertCheck checkCertificate(const Certificate& cert, const PublicKey& key, std::string_view principal, uint64_t now);

}  // namespace ssh
