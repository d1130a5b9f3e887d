#include "vault/server_list.hpp"

#include "platform/process.hpp"
#include "vault/client.hpp"
#include "vault/connect.hpp"
#include "vault/kv_json.hpp"
#include "vault/paths.hpp"

namespace vault {

platform::Result<ConfigData> fetchConfig() {
  if (auto http = httpClient()) {
    auto servers = http->getQuiet(std::string(kServerListPath));
    if (!servers) return platform::fail(servers.error().wrap("failed to fetch config"));
    return ConfigData{std::move(*servers)};
  }
  auto r = runClient(platform::RunSpec{.args = {"kv", "get", "-format=json", std::string(kServerListPath)},
                                       .in = platform::StreamMode::kNull,
                                       .out = platform::StreamMode::kCollect,
                                       .err = platform::StreamMode::kCollect});
  if (!r.ok()) return platform::fail(r.error->wrap("failed to fetch config"));
  auto servers = readKvData(r.out);
  if (!servers) return platform::fail(servers.error().wrap("failed to parse response"));
  return ConfigData{std::move(*servers)};
}

}  // namespace vault
