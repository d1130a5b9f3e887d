#include "ssh/keygen.hpp"

#include <openssl/core_names.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "ssh/wire.hpp"
#include "platform/format.hpp"

namespace ssh {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The most recent OpenSSL error as text, or `fallback` when the queue is empty.
platform::Error opensslError(std::string_view fallback) {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return platform::Error(std::string(fallback));
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return platform::Error(buf);
}

std::string publicLine(std::string_view type, const std::string& blob) {
  return std::string(type) + " " + wire::base64(blob) + "\n";
}

// OpenSSH's own private-key container: unencrypted, one key, empty comment.
std::string openSSHPrivateKey(const std::string& publicBlob, const std::string& privateSection) {
  uint32_t check = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&check), sizeof check) != 1) return {};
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

platform::Result<std::string> bigEndianParam(EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return platform::fail(opensslError("missing key parameter"));
  std::string bytes(static_cast<size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(bn);
  return bytes;
}

// PKCS #1 RSAPrivateKey in PEM armour ("RSA PRIVATE KEY").
platform::Result<std::string> pkcs1Pem(EVP_PKEY* key) {
  OSSL_ENCODER_CTX* ctx =
      OSSL_ENCODER_CTX_new_for_pkey(key, OSSL_KEYMGMT_SELECT_KEYPAIR, "PEM", "type-specific", nullptr);
  if (!ctx || OSSL_ENCODER_CTX_get_num_encoders(ctx) == 0) {
    OSSL_ENCODER_CTX_free(ctx);
    return platform::fail(opensslError("no PKCS #1 encoder"));
  }
  unsigned char* data = nullptr;
  size_t len = 0;
  int ok = OSSL_ENCODER_to_data(ctx, &data, &len);
  OSSL_ENCODER_CTX_free(ctx);
  if (ok != 1) return platform::fail(opensslError("PKCS #1 encoding failed"));
  std::string pem(reinterpret_cast<char*>(data), len);
  OPENSSL_free(data);
  return pem;
}

}  // namespace

platform::Result<KeyPair> generateED25519() {
  PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
  if (!key) return platform::fail(opensslError("key generation failed").wrap("failed to generate ed25519 key"));

  unsigned char pub[32], secret[32];
  size_t pubLen = sizeof pub, secretLen = sizeof secret;
  if (EVP_PKEY_get_raw_public_key(key.get(), pub, &pubLen) != 1 || pubLen != 32)
    return platform::fail(opensslError("no raw public key").wrap("failed to create SSH public key"));
  if (EVP_PKEY_get_raw_private_key(key.get(), secret, &secretLen) != 1 || secretLen != 32)
    return platform::fail(opensslError("no raw private key").wrap("failed to marshal private key"));
  std::string pubBytes(reinterpret_cast<char*>(pub), 32);
  std::string secretBytes(reinterpret_cast<char*>(secret), 32);
  OPENSSL_cleanse(secret, sizeof secret);

  wire::Writer blob;
  blob.string("ssh-ed25519");
  blob.string(pubBytes);

  wire::Writer priv;
  priv.string("ssh-ed25519");
  priv.string(pubBytes);
  priv.string(secretBytes + pubBytes);  // OpenSSH keeps the 32-byte private half, then the public key
  std::string privateKey = openSSHPrivateKey(blob.bytes(), priv.bytes());
  OPENSSL_cleanse(secretBytes.data(), secretBytes.size());
  if (privateKey.empty())
    return platform::fail(opensslError("no random check value").wrap("failed to marshal private key"));
  return KeyPair{.privateKey = std::move(privateKey), .publicKey = publicLine("ssh-ed25519", blob.bytes())};
}

platform::Result<KeyPair> generateRSA(int bits) {
  PKey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)), &EVP_PKEY_free);
  if (!key) return platform::fail(opensslError("key generation failed").wrap("failed to generate RSA key"));
  auto pem = pkcs1Pem(key.get());
  if (!pem) return platform::fail(pem.error().wrap("failed to marshal private key"));

  auto e = bigEndianParam(key.get(), OSSL_PKEY_PARAM_RSA_E);
  auto n = bigEndianParam(key.get(), OSSL_PKEY_PARAM_RSA_N);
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
