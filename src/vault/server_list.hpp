// The central server list: the secret at secret/tarn-cli/config, one field
// per server (name -> host).
#pragma once

#include <map>
#include <string>

#include "platform/error.hpp"

namespace vault {

struct ConfigData {
  std::map<std::string, std::string> servers;
};

// Learns the mount's KV version, then runs `vault kv get -format=json
// secret/tarn-cli/config`; a field of another type than string is refused. The client's stderr
// is collected and dropped. Errors: "failed to fetch config: <run error>",
// "failed to parse response: <decoder message>".
platform::Result<ConfigData> fetchConfig();

}  // namespace vault
