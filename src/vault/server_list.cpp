#include "vault/server_list.hpp"

#include "platform/process.hpp"
#include "vault/client.hpp"
#include "vault/kv_json.hpp"
#include "vault/paths.hpp"

namespace vault {

platform::Result<ConfigData> fetchConfig() {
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
