/*
 * Checks that setting an empty address leaves VAULT_ADDR present with an empty value, which getenv
 * tells apart from an unset one.
 */
#include "vault/login.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "standin_env.hpp"

namespace vault {
namespace {

TEST(SetAddr, EmptyValueIsSetNotRemoved) {
  testing_support::StandinEnv env;
  env.set("VAULT_ADDR", "http://before");
  setAddr("");
  const char* v = std::getenv("VAULT_ADDR");
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v, "");
}

}  // namespace
}  // namespace vault
