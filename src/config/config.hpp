// The local configuration file ~/.tarn/config.yaml: the Vault address in use
// when `tarn init` ran and the servers `tarn ssh` may reach.
#pragma once

#include <map>
#include <string>

#include "platform/error.hpp"

namespace config {

struct Config {
  std::string vaultAddr;                       // vault_addr
  std::map<std::string, std::string> servers;  // servers: name -> host
  std::string vaultTransport;  // vault_transport as written ("auto", "http", "client"); empty when unset
};

// $HOME/.tarn/config.yaml (relative .tarn/config.yaml when HOME is empty).
std::string defaultPath();

// Reads the file. A file that cannot be read is "config not found: run 'tarn
// init' first"; content that is not a valid record is "invalid config: ...".
// An empty file is an empty record; unknown keys are ignored.
platform::Result<Config> load();

// Writes the whole file: directory 0700 and file 0600 when new, an existing
// file keeps its mode. The first failing step's error comes back unchanged.
// A record YAML cannot hold (text that is not valid UTF-8) is refused with
// "cannot save config: ..." before anything is written.
platform::Status save(const Config& cfg);

// Whether anything exists at defaultPath(); failures count as absent.
bool exists();

// The decoding and encoding behind load and save. parse(encode(cfg)) gives
// cfg back for every record that checkEncodable accepts.
platform::Result<Config> parse(const std::string& yaml);
platform::Status checkEncodable(const Config& cfg);
std::string encode(const Config& cfg);

}  // namespace config
