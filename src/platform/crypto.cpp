/*
 * Resolves libcrypto's functions at run time into a table of pointers and builds SHA-256 digests
 * on top of it. library() loads the table once and shares it; Sha256::start takes it from there
 * and pairs it with a fresh context, which update feeds and finishHex consumes. A null context
 * marks a digest that is finished or moved from.
 */
#include "platform/crypto.hpp"

#include <memory>

#include "platform/shared_library.hpp"
#include "platform/text.hpp"

namespace platform::crypto {

Result<const Library*> loadLibrary(const char* soname) {
  auto shared = SharedLibrary::open(soname, "libcrypto");
  if (!shared) return fail(shared.error());
  auto lib = std::make_unique<Library>();
  // The parameter is auto& because each pointer in the table has its own function type. Lookups
  // return nothing here; failure is picked up once, at keep() below.
  auto need = [&](const char* name, auto& fn) { shared->need(name, fn); };
  // This stays the first lookup: a test expects this name in the error for a library that has none
  // of the functions.
  need("EVP_PKEY_Q_keygen", lib->pkeyQKeygen);
  need("EVP_PKEY_free", lib->pkeyFree);
  need("EVP_PKEY_get_raw_public_key", lib->pkeyGetRawPublicKey);
  need("EVP_PKEY_get_raw_private_key", lib->pkeyGetRawPrivateKey);
  need("EVP_PKEY_get_bn_param", lib->pkeyGetBnParam);
  need("BN_num_bits", lib->bnNumBits);
  need("BN_bn2bin", lib->bnToBin);
  need("BN_free", lib->bnFree);
  need("OSSL_ENCODER_CTX_new_for_pkey", lib->encoderCtxNewForPkey);
  need("OSSL_ENCODER_CTX_get_num_encoders", lib->encoderCtxGetNumEncoders);
  need("OSSL_ENCODER_to_data", lib->encoderToData);
  need("OSSL_ENCODER_CTX_free", lib->encoderCtxFree);
  need("CRYPTO_free", lib->cryptoFree);
  need("OPENSSL_cleanse", lib->cleanse);
  need("RAND_bytes", lib->randBytes);
  need("ERR_get_error", lib->errGetError);
  need("ERR_clear_error", lib->errClearError);
  need("ERR_error_string_n", lib->errErrorStringN);
  need("EVP_sha256", lib->sha256);
  need("EVP_MD_CTX_new", lib->mdCtxNew);
  need("EVP_MD_CTX_free", lib->mdCtxFree);
  need("EVP_DigestInit_ex", lib->digestInitEx);
  need("EVP_DigestUpdate", lib->digestUpdate);
  need("EVP_DigestFinal_ex", lib->digestFinalEx);
  if (auto kept = shared->keep(); !kept) return fail(kept.error());
  // Kept until the process ends, with the library: libcrypto registers its
  // own clean-up at exit.
  return lib.release();
}

Result<const Library*> library() {
  // The static is initialised once, even with several threads calling. A failed load is remembered
  // too, so later calls return the same error without trying again.
  static const Result<const Library*> loaded = loadLibrary(kLibraryName);
  return loaded;
}

Error Library::lastError(std::string_view fallback) const {
  unsigned long code = errGetError();
  // Drops whatever else is queued, so that a later failure does not report a leftover error.
  errClearError();
  if (code == 0) return Error(std::string(fallback));
  char buf[256];
  errErrorStringN(code, buf, sizeof buf);
  return Error(buf);
}

Result<Sha256> Sha256::start() {
  auto lib = library();
  if (!lib) return fail(lib.error());
  const Library& l = **lib;
  EVP_MD_CTX* ctx = l.mdCtxNew();
  if (!ctx) return fail(l.lastError("cannot start a SHA-256 digest"));
  if (l.digestInitEx(ctx, l.sha256(), nullptr) != 1) {
    // No Sha256 owns the context yet, so it has to be freed by hand on this path.
    l.mdCtxFree(ctx);
    return fail(l.lastError("cannot start a SHA-256 digest"));
  }
  return Sha256(*lib, ctx);
}

// Clearing the source's pointer leaves one owner, so the context is not freed twice.
Sha256::Sha256(Sha256&& other) noexcept : lib_(other.lib_), ctx_(other.ctx_) { other.ctx_ = nullptr; }

Sha256::~Sha256() {
  if (ctx_) lib_->mdCtxFree(ctx_);
}

Status Sha256::update(std::string_view data) {
  if (!ctx_) return fail("SHA-256 digest already finished");
  if (lib_->digestUpdate(ctx_, data.data(), data.size()) != 1) return fail(lib_->lastError("SHA-256 update failed"));
  return {};
}

Result<std::string> Sha256::finishHex() {
  if (!ctx_) return fail("SHA-256 digest already finished");
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The outcome is saved and the context released before it is checked, so success and failure
  // both leave the digest finished.
  int ok = lib_->digestFinalEx(ctx_, md, &len);
  lib_->mdCtxFree(ctx_);
  ctx_ = nullptr;
  if (ok != 1) return fail(lib_->lastError("SHA-256 digest failed"));
  std::string out;
  out.reserve(len * 2);
  // Two digits per byte keep leading zeros: byte 0x01 becomes "01". The 32 bytes of SHA-256 thus
  // give 64 digits.
  for (unsigned int i = 0; i < len; ++i) appendHex(out, md[i], 2);
  return out;
}

Result<std::string> sha256Hex(std::string_view text) {
  auto digest = Sha256::start();
  if (!digest) return fail(digest.error());
  // On an early return the destructor of digest frees the context.
  if (auto s = digest->update(text); !s) return fail(s.error());
  return digest->finishHex();
}

}  // namespace platform::crypto
