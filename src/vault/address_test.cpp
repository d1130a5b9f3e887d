/*
 * Runs the three-argument chooseAddr over a table of five common-rule and three configured-rule
 * cases, comparing url and source in each. The inputs are passed in directly, so the VAULT_ADDR
 * and configuration file of the machine running the tests have no effect.
 */
#include "vault/address.hpp"

#include <gtest/gtest.h>

#include "constants/constants.hpp"

namespace vault {
namespace {

// A load that succeeded. With an empty addr it is still a success, which the configured rule
// treats differently from unreadable().
platform::Result<config::Config> configured(const std::string& addr) { return config::Config{addr, {}}; }
platform::Result<config::Config> unreadable() { return platform::fail("config not found: run 'tarn init' first"); }

TEST(ChooseAddr, EachRuleOverEachInput) {
  const std::string builtIn(constants::kDefaultVaultAddr);
  struct Case {
    const char* name;
    AddrRule rule;
    const char* env;
    platform::Result<config::Config> cfg;
    std::string url;
    // Compared as well as the url, since a url alone cannot tell a configured address equal to the
    // built-in one from the built-in one.
    AddrSource source;
  };
  const Case cases[] = {
      {"common: VAULT_ADDR wins over the file", AddrRule::kCommon, "http://env:1", configured("http://cfg:2"),
       "http://env:1", AddrSource::kEnvironment},
      {"common: unset VAULT_ADDR takes the file", AddrRule::kCommon, nullptr, configured("http://cfg:2"),
       "http://cfg:2", AddrSource::kConfigFile},
      {"common: empty VAULT_ADDR takes the file", AddrRule::kCommon, "", configured("http://cfg:2"), "http://cfg:2",
       AddrSource::kConfigFile},
      {"common: empty vault_addr falls to the built-in", AddrRule::kCommon, nullptr, configured(""), builtIn,
       AddrSource::kBuiltIn},
      {"common: no file falls to the built-in", AddrRule::kCommon, nullptr, unreadable(), builtIn,
       AddrSource::kBuiltIn},
      {"configured: VAULT_ADDR is not consulted", AddrRule::kConfigured, "http://env:1", configured("http://cfg:2"),
       "http://cfg:2", AddrSource::kConfigFile},
      {"configured: an empty vault_addr stays empty", AddrRule::kConfigured, "http://env:1", configured(""), "",
       AddrSource::kConfigFile},
      {"configured: no file is the built-in", AddrRule::kConfigured, "http://env:1", unreadable(), builtIn,
       AddrSource::kBuiltIn},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, as all rows share the two checks below.
    SCOPED_TRACE(c.name);
    const Address got = chooseAddr(c.rule, c.env, c.cfg);
    EXPECT_EQ(got.url, c.url);
    EXPECT_EQ(got.source, c.source);
  }
}

}  // namespace
}  // namespace vault
