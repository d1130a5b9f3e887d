/*
 * Picks the address from VAULT_ADDR, the loaded configuration and a built-in constant, and records
 * which of them won. The one-argument overload gathers this process's inputs and passes them to
 * the other, which reads no global state, so each rule can be run on made-up inputs.
 */
#include "vault/address.hpp"

#include <cstdlib>

#include "constants/constants.hpp"
#include "i18n/text.hpp"

namespace vault {

Address chooseAddr(AddrRule rule, const char* env, const platform::Result<config::Config>& cfg) {
  const Address builtIn{std::string(constants::kDefaultVaultAddr), AddrSource::kBuiltIn};
  if (rule == AddrRule::kConfigured) return cfg ? Address{cfg->vaultAddr, AddrSource::kConfigFile} : builtIn;
  if (env && *env) return {env, AddrSource::kEnvironment};
  if (cfg && !cfg->vaultAddr.empty()) return {cfg->vaultAddr, AddrSource::kConfigFile};
  return builtIn;
}

Address chooseAddr(AddrRule rule) {
  const char* env = std::getenv("VAULT_ADDR");
  // A non-empty VAULT_ADDR decides the common rule without the file read.
  if (rule == AddrRule::kCommon && env && *env) return {env, AddrSource::kEnvironment};
  // Nothing is cached: each call that gets this far loads the configuration again.
  return chooseAddr(rule, env, config::load());
}

std::string sourceText(AddrSource source) {
  switch (source) {
    case AddrSource::kEnvironment:
      return i18n::text("doctor.vault.addr.env");
    case AddrSource::kConfigFile:
      return i18n::text("doctor.vault.addr.config");
    case AddrSource::kBuiltIn:
      // Shares the return below, which also covers a value outside the enum.
      break;
  }
  return i18n::text("doctor.vault.addr.builtin");
}

std::string addrInUse() {
  const char* env = std::getenv("VAULT_ADDR");
  return env ? env : "";
}

}  // namespace vault
