// Shell completion of "tarn ssh <server>": the server names of the local
// configuration file, each with its host as the description. Runs only while
// a completion request is answered.
#include "cmd/cmd.hpp"
#include "config/config.hpp"

namespace cmd {

std::vector<std::string> completeServerNames(const std::vector<std::string>& argsSoFar) {
  std::vector<std::string> names;
  if (!argsSoFar.empty()) return names;
  // No file or a broken one offers nothing; "tarn ssh" itself reports it.
  auto cfg = config::load();
  if (!cfg) return names;
  for (const auto& [name, host] : cfg->servers) names.push_back(host.empty() ? name : name + "\t" + host);
  return names;
}

}  // namespace cmd
