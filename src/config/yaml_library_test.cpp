#include "config/yaml_library.hpp"

#include <gtest/gtest.h>

namespace config::yaml {
namespace {

TEST(YamlLibrary, LoadsEveryFunctionUsed) {
  auto lib = library();
  ASSERT_TRUE(lib) << lib.error().message;
  const Library& l = **lib;
  EXPECT_NE(l.parserInitialize, nullptr);
  EXPECT_NE(l.parserSetInputString, nullptr);
  EXPECT_NE(l.parserParse, nullptr);
  EXPECT_NE(l.parserDelete, nullptr);
  EXPECT_NE(l.eventDelete, nullptr);
  // Loaded once: the second call hands back the same table.
  auto again = library();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *lib);
}

TEST(YamlLibrary, MissingLibraryIsAnErrorNamingIt) {
  auto lib = loadLibrary("libyaml-absent-for-test.so.2");
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.error().message.rfind("cannot load libyaml: ", 0), 0u) << lib.error().message;
  EXPECT_NE(lib.error().message.find("libyaml-absent-for-test.so.2"), std::string::npos);
}

TEST(YamlLibrary, LibraryWithoutTheFunctionsIsRefused) {
  // The C library loads but has none of libyaml's functions.
  auto lib = loadLibrary("libc.so.6");
  ASSERT_FALSE(lib);
  EXPECT_EQ(lib.error().message, "libc.so.6 has no yaml_parser_initialize");
}

}  // namespace
}  // namespace config::yaml
