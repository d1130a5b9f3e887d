// The one decision of which Vault server a run talks to. Every transport
// (the client program through VAULT_ADDR, or a direct HTTP connection) takes
// the address from here, so that every command of one run agrees.
#pragma once

#include <string>

#include "config/config.hpp"
#include "platform/error.hpp"

namespace vault {

// Where the address in use came from.
enum class AddrSource { kEnvironment, kConfigFile, kBuiltIn };

// Which rule a command follows.
enum class AddrRule {
  // Most commands: a non-empty VAULT_ADDR, else the configured vault_addr
  // when the configuration loads and holds a non-empty one, else the
  // built-in address.
  kCommon,
  // `tarn ssh`, `tarn cert`, `tarn vault login` and `tarn vault status`: the
  // configured vault_addr, even an empty one; the built-in address when no
  // configuration can be loaded. VAULT_ADDR is not consulted.
  kConfigured,
};

// The address chosen and where it came from.
struct Address {
  std::string url;
  AddrSource source;
};

// The rule applied to given inputs: env is VAULT_ADDR (null when unset), cfg
// the configuration as config::load() returned it.
Address chooseAddr(AddrRule rule, const char* env, const platform::Result<config::Config>& cfg);

// The rule applied to this process: VAULT_ADDR as it is now and the
// configuration file as it reads now.
Address chooseAddr(AddrRule rule = AddrRule::kCommon);

// The address this run gives the client: VAULT_ADDR as setAddr left it
// (empty when unset), for messages that name the server that did not answer.
std::string addrInUse();

// The text naming a source in messages ("from VAULT_ADDR", ...), in the
// user's language.
std::string sourceText(AddrSource source);

}  // namespace vault
