/*
 * Decodes public key and certificate lines and judges whether a certificate fits a key, a
 * principal and a moment. Both parsers split the line, look its type up in kKeyKinds and read the
 * decoded blob in field order; the table's field count tells them how much of it is the key. Key
 * fields are kept as encoded bytes, so checkCertificate can match a certificate to its key by
 * plain comparison.
 */
#include "ssh/cert.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "ssh/wire.hpp"

namespace ssh {

uint64_t secondsNow() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 gives 0 instead of wrapping to a huge unsigned value.
  return s.count() < 0 ? 0 : static_cast<uint64_t>(s.count());
}

namespace {

// The key types a certificate can hold: the plain type, the certificate type,
// and how many strings (mpints are strings too) make up the key's fields.
struct KeyKind {
  std::string_view plain;
  std::string_view cert;
  int fields;
};

constexpr KeyKind kKeyKinds[] = {
    {"ssh-ed25519", "ssh-ed25519-cert-v01@openssh.com", 1},
    {"ssh-rsa", "ssh-rsa-cert-v01@openssh.com", 2},
    {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp256-cert-v01@openssh.com", 2},
    {"ecdsa-sha2-nistp384", "ecdsa-sha2-nistp384-cert-v01@openssh.com", 2},
    {"ecdsa-sha2-nistp521", "ecdsa-sha2-nistp521-cert-v01@openssh.com", 2},
    {"ssh-dss", "ssh-dss-cert-v01@openssh.com", 4},
    {"sk-ssh-ed25519@openssh.com", "sk-ssh-ed25519-cert-v01@openssh.com", 2},
    {"sk-ecdsa-sha2-nistp256@openssh.com", "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", 3},
};

const KeyKind* byPlain(std::string_view type) {
  for (const auto& k : kKeyKinds)
    if (k.plain == type) return &k;
  return nullptr;
}

const KeyKind* byCert(std::string_view type) {
  for (const auto& k : kKeyKinds)
    if (k.cert == type) return &k;
  return nullptr;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The type is a view into the caller's text and must not outlive it; the blob is decoded into its
// own storage.
struct Line {
  std::string_view type;
  std::string blob;
};

// "<type> <base64> [comment]" with at most one trailing newline (CR LF too).
platform::Result<Line> splitLine(std::string_view text, std::string_view what) {
  // The newline goes first so that the CR of a CR LF ending is then last. Any CR or LF still left
  // means a second line.
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text.find_first_of("\r\n") != std::string_view::npos)
    return platform::fail(std::string(what) + ": more than one line");
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  size_t end = 0;
  while (end < text.size() && !blank(text[end])) ++end;
  std::string_view type = text.substr(0, end);
  text.remove_prefix(end);
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  end = 0;
  while (end < text.size() && !blank(text[end])) ++end;
  // Here end is the length of the base64 word, so zero means that word is missing.
  if (type.empty() || end == 0) return platform::fail(std::string(what) + ": not a \"<type> <base64>\" line");
  auto blob = wire::unbase64(text.substr(0, end));
  if (!blob) return platform::fail(std::string(what) + ": not valid base64");
  return Line{type, std::move(*blob)};
}

// `count` strings in a row; their encoding, length prefixes included.
std::optional<std::string_view> fieldsOf(wire::Reader& in, int count) {
  // The span is measured as what the reader consumed: one 32-byte ed25519 string gives 4 + 32 = 36
  // bytes. The result points into the reader's data, so callers copy it before the blob goes away.
  std::string_view start = in.rest();
  for (int i = 0; i < count; ++i) {
    std::string_view s;
    if (!in.string(s)) return std::nullopt;
  }
  return start.substr(0, start.size() - in.rest().size());
}

}  // namespace

platform::Result<PublicKey> parsePublicKey(std::string_view text) {
  auto line = splitLine(text, "public key");
  if (!line) return platform::fail(line.error());
  const KeyKind* kind = byPlain(line->type);
  if (!kind) return platform::fail("public key: unknown key type");
  wire::Reader in(line->blob);
  std::string_view type;
  // The type stands both in the text and inside the blob, and the two must agree before the field
  // count chosen from the text can be applied.
  if (!in.string(type) || type != line->type) return platform::fail("public key: the blob names another type");
  auto fields = fieldsOf(in, kind->fields);
  if (!fields || !in.done()) return platform::fail("public key: damaged key fields");
  return PublicKey{std::string(type), std::string(*fields)};
}

platform::Result<Certificate> parseCertificate(std::string_view text) {
  auto line = splitLine(text, "certificate");
  if (!line) return platform::fail(line.error());
  const KeyKind* kind = byCert(line->type);
  if (!kind) return platform::fail("certificate: not a certificate type");
  wire::Reader in(line->blob);
  std::string_view type, nonce, keyId, principals, options, extensions, reserved, signatureKey, signature;
  Certificate cert;
  if (!in.string(type) || type != line->type) return platform::fail("certificate: the blob names another type");
  // The results of these reads are not tested one by one; the done() test after the signature is
  // what rejects a blob that ends early.
  in.string(nonce);
  auto fields = fieldsOf(in, kind->fields);
  if (!fields) return platform::fail("certificate: damaged key fields");
  in.u64(cert.serial);
  in.u32(cert.certType);
  in.string(keyId);
  in.string(principals);
  in.u64(cert.validAfter);
  in.u64(cert.validBefore);
  in.string(options);
  in.string(extensions);
  in.string(reserved);
  in.string(signatureKey);
  in.string(signature);
  if (!in.done()) return platform::fail("certificate: truncated or followed by extra data");
  // The principals field is itself a run of length-prefixed strings: "ec2-user" and "deploy" take
  // 4 + 8 + 4 + 6 = 22 bytes. A damaged entry ends the loop through ok() and is reported after it.
  wire::Reader names(principals);
  while (names.ok() && !names.rest().empty()) {
    std::string_view name;
    if (names.string(name)) cert.principals.emplace_back(name);
  }
  if (!names.ok()) return platform::fail("certificate: damaged principal list");
  cert.type = std::string(type);
  // Stored under the plain type, so it compares equal to the key parsePublicKey reads from the
  // .pub file.
  cert.key = PublicKey{std::string(kind->plain), std::string(*fields)};
  cert.keyId = std::string(keyId);
  return cert;
}

// The first failing test decides the verdict, so another key is reported even when the certificate
// has also expired.
CertCheck checkCertificate(const Certificate& cert, const PublicKey& key, std::string_view principal, uint64_t now) {
  if (cert.key.type != key.type || cert.key.fields != key.fields) return CertCheck::kOtherKey;
  if (cert.certType != kUserCertificate) return CertCheck::kNotUser;
  if (std::ranges::find(cert.principals, principal) == cert.principals.end()) return CertCheck::kNoPrincipal;
  if (now < cert.validAfter) return CertCheck::kNotYetValid;
  // Returned before the margin arithmetic, since kForever is a marker and not a real end time.
  if (cert.validBefore == kForever) return CertCheck::kUsable;
  if (now >= cert.validBefore) return CertCheck::kExpired;
  // validAfter <= now < validBefore, so neither difference wraps.
  const uint64_t left = cert.validBefore - now;
  const uint64_t lifetime = cert.validBefore - cert.validAfter;
  // Rounds up without adding to lifetime first, which could overflow: 3605 gives 360 + 1 = 361.
  const uint64_t tenth = lifetime / 10 + (lifetime % 10 != 0);
  // The 60 s floor outweighs the tenth for lifetimes up to 600 s, so a certificate issued for 50 s
  // is kEndsSoon from its first second.
  return left >= std::max<uint64_t>(60, tenth) ? CertCheck::kUsable : CertCheck::kEndsSoon;
}

}  // namespace ssh
