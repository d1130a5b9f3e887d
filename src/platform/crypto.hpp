// OpenSSL's libcrypto, loaded the first time a command needs it (key
// generation, comparing key texts, checking a download) so that no other
// command pays for mapping and relocating it at start-up. The executable does
// not link libcrypto: without libcrypto.so.3 on the machine only those
// operations fail, with an error that names the library.
#pragma once

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform::crypto {

inline constexpr const char* kLibraryName = "libcrypto.so.3";

// The libcrypto functions used, each named after its OpenSSL function.
struct Library {
  decltype(&::EVP_PKEY_Q_keygen) pkeyQKeygen = nullptr;
  decltype(&::EVP_PKEY_free) pkeyFree = nullptr;
  decltype(&::EVP_PKEY_get_raw_public_key) pkeyGetRawPublicKey = nullptr;
  decltype(&::EVP_PKEY_get_raw_private_key) pkeyGetRawPrivateKey = nullptr;
  decltype(&::EVP_PKEY_get_bn_param) pkeyGetBnParam = nullptr;
  decltype(&::BN_num_bits) bnNumBits = nullptr;
  decltype(&::BN_bn2bin) bnToBin = nullptr;
  decltype(&::BN_free) bnFree = nullptr;
  decltype(&::OSSL_ENCODER_CTX_new_for_pkey) encoderCtxNewForPkey = nullptr;
  decltype(&::OSSL_ENCODER_CTX_get_num_encoders) encoderCtxGetNumEncoders = nullptr;
  decltype(&::OSSL_ENCODER_to_data) encoderToData = nullptr;
  decltype(&::OSSL_ENCODER_CTX_free) encoderCtxFree = nullptr;
  decltype(&::CRYPTO_free) cryptoFree = nullptr;
  decltype(&::OPENSSL_cleanse) cleanse = nullptr;
  decltype(&::RAND_bytes) randBytes = nullptr;
  decltype(&::ERR_get_error) errGetError = nullptr;
  decltype(&::ERR_clear_error) errClearError = nullptr;
  decltype(&::ERR_error_string_n) errErrorStringN = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
  decltype(&::EVP_MD_CTX_new) mdCtxNew = nullptr;
  decltype(&::EVP_MD_CTX_free) mdCtxFree = nullptr;
  decltype(&::EVP_DigestInit_ex) digestInitEx = nullptr;
  decltype(&::EVP_DigestUpdate) digestUpdate = nullptr;
  decltype(&::EVP_DigestFinal_ex) digestFinalEx = nullptr;

  // The most recent error of libcrypto's queue as text (the queue is
  // cleared), or `fallback` when the queue is empty.
  Error lastError(std::string_view fallback) const;
};

// libcrypto.so.3 with every function above, loaded once per process. Error:
// "cannot load libcrypto: <loader's reason>" or "libcrypto.so.3 has no <name>".
Result<const Library*> library();

// Loads the named shared object afresh; what library() does once. For tests.
Result<const Library*> loadLibrary(const char* soname);

// SHA-256 of data, fed piece by piece.
class Sha256 {
 public:
  // Fails only when libcrypto cannot be loaded or refuses to start a digest.
  static Result<Sha256> start();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&&) = delete;
  Sha256(const Sha256&) = delete;
  ~Sha256();

  Status update(std::string_view data);
  // The digest as 64 lower-case hexadecimal digits; ends the digest.
  Result<std::string> finishHex();

 private:
  Sha256(const Library* lib, EVP_MD_CTX* ctx) : lib_(lib), ctx_(ctx) {}
  const Library* lib_;
  EVP_MD_CTX* ctx_;
};

// SHA-256 of text as 64 lower-case hexadecimal digits.
Result<std::string> sha256Hex(std::string_view text);

}  // namespace platform::crypto
