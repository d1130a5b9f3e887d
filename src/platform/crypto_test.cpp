/*
 * Checks the digests against published values and against feeding the same bytes in pieces, then
 * the two ways loading can fail. The digest tests need libcrypto on the machine; the failure tests
 * call loadLibrary directly, which leaves the instance cached by library() alone.
 */
#include "platform/crypto.hpp"

#include <gtest/gtest.h>

namespace platform::crypto {
namespace {

TEST(Crypto, Sha256OfKnownTexts) {
  struct Case {
    std::string_view text;
    std::string_view hex;
  };
  // The last text is 56 bytes long, so with SHA-256's padding it no longer fits one 64-byte block
  // and a second is processed.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) {
    auto hex = sha256Hex(c.text);
    ASSERT_TRUE(hex) << hex.error().message;
    EXPECT_EQ(*hex, c.hex) << c.text;
  }
}

TEST(Crypto, Sha256FedInPiecesEqualsWhole) {
  // The explicit length of 11 (5 + 1 + 5) keeps the zero byte and what follows; built from the
  // bare literal, the view would stop at "hello".
  auto whole = sha256Hex(std::string_view("hello\0world", 11));
  ASSERT_TRUE(whole);
  auto digest = Sha256::start();
  ASSERT_TRUE(digest) << digest.error().message;
  ASSERT_TRUE(digest->update("hel"));
  ASSERT_TRUE(digest->update(std::string_view("lo\0", 3)));
  ASSERT_TRUE(digest->update("world"));
  auto hex = digest->finishHex();
  ASSERT_TRUE(hex);
  EXPECT_EQ(*hex, *whole);
  // A finished digest refuses more input instead of touching a freed context.
  EXPECT_FALSE(digest->update("more"));
  EXPECT_FALSE(digest->finishHex());
}

TEST(Crypto, MissingLibraryIsAnErrorNamingIt) {
  auto lib = loadLibrary("libcrypto-absent-for-test.so.3");
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.error().message.rfind("cannot load libcrypto: ", 0), 0u) << lib.error().message;
  EXPECT_NE(lib.error().message.find("libcrypto-absent-for-test.so.3"), std::string::npos);
}

TEST(Crypto, LibraryWithoutTheFunctionsIsRefused) {
  // The C library loads but has none of libcrypto's functions.
  auto lib = loadLibrary("libc.so.6");
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.error().message, "libc.so.6 has no EVP_PKEY_Q_keygen");
}

}  // namespace
}  // namespace platform::crypto
