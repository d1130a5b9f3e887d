#include "vault/kv_client.hpp"

#include <unistd.h>

#include "platform/process.hpp"

namespace vault {

using platform::RunSpec;
using platform::StreamMode;

namespace {

platform::Result<std::string> collectKv(const std::vector<std::string>& args) {
  auto r = platform::run(RunSpec{.program = "vault", .args = args, .in = StreamMode::Null,
                                 .out = StreamMode::Collect, .err = StreamMode::Attach});
  if (!r.ok()) return platform::fail(*r.error);
  return std::move(r.out);
}

platform::Status runKv(const std::vector<std::string>& args) {
  return platform::run(RunSpec{.program = "vault", .args = args, .in = StreamMode::Null,
                               .out = StreamMode::Attach, .err = StreamMode::Attach})
      .status();
}

// Removes the files it was given, in the order they were made, whichever way
// the caller leaves.
class TempFiles {
 public:
  TempFiles() = default;
  TempFiles(const TempFiles&) = delete;
  TempFiles& operator=(const TempFiles&) = delete;
  ~TempFiles() {
    for (const auto& p : paths_) ::unlink(p.c_str());
  }
  void add(std::string path) { paths_.push_back(std::move(path)); }

 private:
  std::vector<std::string> paths_;
};

platform::Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return platform::fail(platform::pathError("write", path, errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

platform::Status putThroughTempFiles(const std::string& path, const Secret& data, const TempFileMaker& makeTemp) {
  std::vector<std::string> args = {"kv", "put", path};
  TempFiles cleanup;
  const std::string dir = platform::fs::tempDir();
  for (const auto& [key, value] : data) {
    auto temp = makeTemp(dir, "vaultkv-");
    if (!temp) return platform::fail(temp.error().wrap("failed to create temp file"));
    cleanup.add(temp->path);
    auto written = writeAll(temp->fd, value, temp->path);
    ::close(temp->fd);
    if (!written) return platform::fail(written.error().wrap("failed to write temp file"));
    args.push_back(key + "=@" + temp->path);
  }
  if (auto s = runKv(args); !s) return platform::fail(s.error().wrap("vault kv put failed"));
  return {};
}

platform::Status CLIVaultClient::remove(const std::string& path) {
  if (auto s = runKv({"kv", "delete", path}); !s) return platform::fail(s.error().wrap("vault kv delete failed"));
  return {};
}

platform::Result<Secret> CLIVaultClient::get(const std::string& path) {
  auto out = collectKv({"kv", "get", "-format=json", path});
  if (!out) return platform::fail(out.error().wrap("vault kv get failed"));
  return parseGetResponse(*out);
}

platform::Result<std::vector<std::string>> CLIVaultClient::list(const std::string& path) {
  auto out = collectKv({"kv", "list", "-format=json", path});
  if (!out) return platform::fail(out.error().wrap("vault kv list failed"));
  return parseListResponse(*out);
}

platform::Status CLIVaultClient::put(const std::string& path, const Secret& data) {
  return putThroughTempFiles(path, data, platform::fs::createTemp);
}

}  // namespace vault
