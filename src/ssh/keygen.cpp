#include "ssh/keygen.hpp"

#include <openssl/core_names.h>

#include <memory>

#include "platform/crypto.hpp"
#include "platform/format.hpp"
#include "ssh/wire.hpp"

namespace ssh {

namespace {

using platform::crypto::Library;
using PKey = std::unique_ptr<EVP_PKEY, decltype(Library::pkeyFree)>;

std::string publicLine(std::string_view type, const std::string& blob) {
  return std::string(type) + " " + wire::base64(blob) + "\n";
}

// OpenSSH's own private-key container: unencrypted, one key, empty comment.
std::string openSSHPrivateKey(const Library& lib, const std::string& publicBlob, const std::string& privateSection) {
  uint32_t check = 0;
  if (lib.randBytes(reinterpret_cast<unsigned char*>(&check), sizeof check) != 1) return {};
  wire::Writer inner;
  inner.u32(check);
  inner.u32(check);
  inner.raw(privateSection);
  inner.string("");  // comment
  std::string section = inner.bytes();
  for (char pad = 1; section.size() % 8 != 0; ++pad) section += pad;

  wire::Writer outer;
  outer.raw(std::string_view("openssh-key-v1\0", 15));
  outer.string("none");  // cipher
  outer.string("none");  // kdf
  outer.string("");      // kdf options
  outer.u32(1);
  outer.string(publicBlob);
  outer.string(section);
  return wire::armour("OPENSSH PRIVATE KEY", outer.bytes(), 70);
}

platform::Result<std::string> bigEndianParam(const Library& lib, EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (lib.pkeyGetBnParam(key, name, &bn) != 1) return platform::fail(lib.lastError("missing key parameter"));
  std::string bytes(static_cast<size_t>((lib.bnNumBits(bn) + 7) / 8), '\0');
  lib.bnToBin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  lib.bnFree(bn);
  return bytes;
}

// PKCS #1 RSAPrivateKey in PEM armour ("RSA PRIVATE KEY").
platform::Result<std::string> pkcs1Pem(const Library& lib, EVP_PKEY* key) {
  OSSL_ENCODER_CTX* ctx = lib.encoderCtxNewForPkey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM", "type-specific", nullptr);
  if (!ctx || lib.encoderCtxGetNumEncoders(ctx) == 0) {
    lib.encoderCtxFree(ctx);
    return platform::fail(lib.lastError("no PKCS #1 encoder"));
  }
  unsigned char* data = nullptr;
  size_t len = 0;
  int ok = lib.encoderToData(ctx, &data, &len);
  lib.encoderCtxFree(ctx);
  if (ok != 1) return platform::fail(lib.lastError("PKCS #1 encoding failed"));
  std::string pem(reinterpret_cast<char*>(data), len);
  lib.cleanse(data, len);
  lib.cryptoFree(data, __FILE__, __LINE__);
  return pem;
}

}  // namespace

platform::Result<KeyPair> generateED25519() {
  auto loaded = platform::crypto::library();
  if (!loaded) return platform::fail(loaded.error().wrap("failed to generate ed25519 key"));
  const Library& lib = **loaded;
  PKey key(lib.pkeyQKeygen(nullptr, nullptr, "ED25519"), lib.pkeyFree);
  if (!key) return platform::fail(lib.lastError("key generation failed").wrap("failed to generate ed25519 key"));

  unsigned char pub[32], secret[32];
  size_t pubLen = sizeof pub, secretLen = sizeof secret;
  if (lib.pkeyGetRawPublicKey(key.get(), pub, &pubLen) != 1 || pubLen != 32)
    return platform::fail(lib.lastError("no raw public key").wrap("failed to create SSH public key"));
  if (lib.pkeyGetRawPrivateKey(key.get(), secret, &secretLen) != 1 || secretLen != 32)
    return platform::fail(lib.lastError("no raw private key").wrap("failed to marshal private key"));
  std::string pubBytes(reinterpret_cast<char*>(pub), 32);
  std::string secretBytes(reinterpret_cast<char*>(secret), 32);
  lib.cleanse(secret, sizeof secret);

  wire::Writer blob;
  blob.string("ssh-ed25519");
  blob.string(pubBytes);

  wire::Writer priv;
  priv.string("ssh-ed25519");
  priv.string(pubBytes);
  priv.string(secretBytes + pubBytes);  // OpenSSH keeps the 32-byte private half, then the public key
  std::string privateKey = openSSHPrivateKey(lib, blob.bytes(), priv.bytes());
  lib.cleanse(secretBytes.data(), secretBytes.size());
  if (privateKey.empty())
    return platform::fail(lib.lastError("no random check value").wrap("failed to marshal private key"));
  return KeyPair{.privateKey = std::move(privateKey), .publicKey = publicLine("ssh-ed25519", blob.bytes())};
}

platform::Result<KeyPair> generateRSA(int bits) {
  auto loaded = platform::crypto::library();
  if (!loaded) return platform::fail(loaded.error().wrap("failed to generate RSA key"));
  const Library& lib = **loaded;
  PKey key(lib.pkeyQKeygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)), lib.pkeyFree);
  if (!key) return platform::fail(lib.lastError("key generation failed").wrap("failed to generate RSA key"));
  auto pem = pkcs1Pem(lib, key.get());
  if (!pem) return platform::fail(pem.error().wrap("failed to marshal private key"));

  auto e = bigEndianParam(lib, key.get(), OSSL_PKEY_PARAM_RSA_E);
  auto n = bigEndianParam(lib, key.get(), OSSL_PKEY_PARAM_RSA_N);
  if (!e || !n) return platform::fail((e ? n.error() : e.error()).wrap("failed to create SSH public key"));
  wire::Writer blob;
  blob.string("ssh-rsa");
  blob.mpint(*e);
  blob.mpint(*n);
  return KeyPair{.privateKey = std::move(*pem), .publicKey = publicLine("ssh-rsa", blob.bytes())};
}

platform::Result<KeyPair> generateKeyPair(const std::string& type) {
  if (type == "ed25519") return generateED25519();
  if (type == "rsa") return generateRSA(4096);
  if (type == "rsa-2048") return generateRSA(2048);
  return platform::fail(platform::formatf("unsupported key type: %s (supported: ed25519, rsa, rsa-2048)", type));
}

}  // namespace ssh
