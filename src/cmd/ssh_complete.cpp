// Shell completion of "tarn ssh <server>": the server names of the local
// configuration file. Runs only while a completion request is answered.
#include <algorithm>

#include <yaml-cpp/yaml.h>

#include "cmd/cmd.hpp"
#include "platform/fs.hpp"

namespace cmd {

std::vector<std::string> completeServerNames(const std::vector<std::string>& argsSoFar) {
  std::vector<std::string> names;
  if (!argsSoFar.empty()) return names;
  auto text = platform::fs::readFile(platform::fs::join(platform::fs::homeDir(), ".tarn/config.yaml"));
  if (!text) return names;
  try {
    YAML::Node servers = YAML::Load(*text)["servers"];
    if (!servers.IsMap()) return names;
    for (const auto& entry : servers) {
      std::string name = entry.first.as<std::string>();
      std::string host = entry.second.IsScalar() ? entry.second.as<std::string>() : std::string();
      names.push_back(host.empty() ? name : name + "\t" + host);
    }
  } catch (const YAML::Exception&) {
    // A broken file offers nothing; "tarn ssh" itself reports it.
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace cmd
