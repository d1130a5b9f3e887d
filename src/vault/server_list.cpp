/*
 * Reads the central server list through the client program and turns it into a map of names to
 * hosts. The mount is asked about first, because its KV version is needed to decode the answer. A
 * failure while asking and a failure while decoding get different prefixes, so the message tells
 * which step went wrong.
 */
#include "vault/server_list.hpp"

#include "platform/process.hpp"
#include "vault/client.hpp"
#include "vault/kv_client.hpp"
#include "vault/kv_json.hpp"
#include "vault/paths.hpp"

namespace vault {

platform::Result<ConfigData> fetchConfig() {
  const std::string path(kServerListPath);
  auto mount = askKvMount(path, std::nullopt, nullptr);
  if (!mount) return platform::fail(mount.error().wrap("failed to fetch config"));
  auto r = runClient(platform::RunSpec{.args = {"kv", "get", "-format=json", std::string(kServerListPath)},
                                       .in = platform::StreamMode::kNull,
                                       .out = platform::StreamMode::kCollect,
                                       .err = platform::StreamMode::kCollect});
  if (!r.ok()) return platform::fail(r.error->wrap("failed to fetch config"));
  // Version 2 nests the fields one level deeper in the client's JSON than version 1.
  auto servers = readKvData(r.out, mount->version);
  if (!servers) return platform::fail(servers.error().wrap("failed to parse response"));
  // Every field is a server's host.
  if (auto typed = requireAllText(*servers, path); !typed)
    return platform::fail(typed.error().wrap("failed to parse response"));
  // The move takes the map out of `servers`, so the type check has to come before it.
  return ConfigData{std::move(static_cast<std::map<std::string, std::string>&>(*servers))};
}

}  // namespace vault
