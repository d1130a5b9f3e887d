#include "vault/kv_client.hpp"

#include "platform/format.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "vault/client.hpp"

namespace vault {

using platform::RunSpec;
using platform::StreamMode;

namespace {

// The client's only words for "absent"; every other failure reads differently.
constexpr std::string_view kAbsentText = "No value found at";

// The prefix of a failed call's error, naming the client that was run.
std::string failed(std::string_view call) { return platform::formatf("%s %s failed", clientName(), call); }

// True when the client said "absent": in words on stderr, or, for a listing
// in JSON, by exit status 2 with an empty object on stdout and nothing on
// stderr (its errors always come with text on stderr).
bool saysAbsent(const platform::RunResult& r) {
  if (r.exitCode <= 0) return false;
  if (r.err.find(kAbsentText) != std::string::npos) return true;
  return r.exitCode == 2 && platform::trimSpace(r.out) == "{}" && platform::trimSpace(r.err).empty();
}

// How a read's stderr reaches the user.
enum class AbsentText {
  kShown,   // all of it, as the client prints it
  kHidden,  // all of it, unless the client only said the secret is absent
};

// A refusal by the server's policy ("Code: 403" ... "* permission denied").
bool isPermissionDenied(const std::string& err) {
  return err.find("Code: 403") != std::string::npos || err.find("* permission denied") != std::string::npos;
}

// Runs a read whose stderr is searched for the client's "absent" answer (the
// error's kind is then kNotFound) or a policy's refusal (kDenied).
platform::Result<std::string> collectKv(const std::vector<std::string>& args,
                                        std::optional<std::chrono::milliseconds> timeout,
                                        AbsentText absentText = AbsentText::kShown) {
  const bool hide = absentText == AbsentText::kHidden;
  auto r = runClient(RunSpec{.args = args,
                             .in = StreamMode::kNull,
                             .out = StreamMode::kCollect,
                             .err = hide ? StreamMode::kCollect : StreamMode::kTee,
                             .timeout = timeout});
  if (!r.ok()) {
    platform::Error e = *r.error;
    if (saysAbsent(r)) {
      e.kind = platform::ErrorKind::kNotFound;
    } else {
      if (r.exitCode > 0 && isPermissionDenied(r.err)) e.kind = platform::ErrorKind::kDenied;
      if (hide) platform::printErr(r.err);
    }
    return platform::fail(std::move(e));
  }
  if (hide) platform::printErr(r.err);  // warnings of a read that succeeded
  return std::move(r.out);
}

// The client's words for a check-and-set write that met another version.
constexpr std::string_view kCasMismatchText = "check-and-set parameter did not match the current version";

// A write's report on stdout (the "==== Secret Path ====" table, "Success!
// Data deleted ...") is the client's, not the user's business: it is shown
// only when the write fails, beside the client's error on stderr.
platform::Status runKv(const std::vector<std::string>& args) {
  auto r = runClient(
      RunSpec{.args = args, .in = StreamMode::kNull, .out = StreamMode::kCollect, .err = StreamMode::kAttach});
  if (!r.ok()) platform::printOut(r.out);
  return r.status();
}

}  // namespace

platform::Status putThroughTempFiles(const std::string& path, const Secret& data, const TempFileMaker& makeTemp,
                                     std::optional<uint64_t> expected) {
  std::vector<std::string> args = {"kv", "put"};
  if (expected) args.push_back("-cas=" + std::to_string(*expected));
  args.push_back(path);
  // Each file removes itself when this function returns, however it returns.
  std::vector<platform::fs::TempFile> files;
  const std::string dir = platform::fs::tempDir();
  for (const auto& [key, value] : data) {
    auto temp = makeTemp(dir, "vaultkv-");
    if (!temp) return platform::fail(temp.error().wrap("failed to create temp file"));
    files.push_back(std::move(*temp));
    platform::fs::TempFile& file = files.back();
    auto written = platform::fs::writeAll(file.get(), value);
    file.fd().reset();
    if (!written)
      return platform::fail(
          platform::pathError("write", file.path(), written.error().sysErrno).wrap("failed to write temp file"));
    args.push_back(key + "=@" + file.path());
  }
  if (!expected) {
    if (auto s = runKv(args); !s) return platform::fail(s.error().wrap(failed("kv put")));
    return {};
  }
  // The mismatch is the caller's to handle (it reads again and retries), so
  // only the other failures' texts are passed on to the user.
  auto r = runClient(
      RunSpec{.args = args, .in = StreamMode::kNull, .out = StreamMode::kCollect, .err = StreamMode::kCollect});
  if (r.ok()) return {};
  platform::Error e = *r.error;
  if (r.exitCode > 0 && r.err.find(kCasMismatchText) != std::string::npos) {
    e.kind = platform::ErrorKind::kConflict;
  } else {
    platform::printOut(r.out);
    platform::printErr(r.err);
  }
  return platform::fail(e.wrap(failed("kv put")));
}

platform::Status CLIVaultClient::remove(const std::string& path) {
  if (auto s = runKv({"kv", "delete", path}); !s) return platform::fail(s.error().wrap(failed("kv delete")));
  return {};
}

namespace {

platform::Result<Secret> getSecret(const std::string& path, std::optional<std::chrono::milliseconds> timeout,
                                   AbsentText absentText) {
  auto out = collectKv({"kv", "get", "-format=json", path}, timeout, absentText);
  if (!out) return platform::fail(out.error().wrap(failed("kv get")));
  if (isDeletedVersion(*out)) {
    platform::Error deleted(path + " is deleted", platform::ErrorKind::kNotFound);
    return platform::fail(deleted.wrap(failed("kv get")));
  }
  return parseGetResponse(*out);
}

}  // namespace

platform::Result<Secret> CLIVaultClient::get(const std::string& path) {
  return getSecret(path, readTimeout_, AbsentText::kShown);
}

platform::Result<Secret> CLIVaultClient::getQuiet(const std::string& path) {
  return getSecret(path, readTimeout_, AbsentText::kHidden);
}

platform::Result<VersionedSecret> CLIVaultClient::getVersioned(const std::string& path) {
  auto out = collectKv({"kv", "get", "-format=json", path}, readTimeout_, AbsentText::kHidden);
  if (!out) {
    if (out.error().isNotFound()) return VersionedSecret{};
    return platform::fail(out.error().wrap(failed("kv get")));
  }
  auto version = readKvVersion(*out);
  if (!version) return platform::fail(version.error().wrap("failed to parse get response"));
  if (isDeletedVersion(*out)) return VersionedSecret{.data = {}, .version = *version, .exists = false};
  auto data = parseGetResponse(*out);
  if (!data) return platform::fail(data.error());
  return VersionedSecret{.data = std::move(*data), .version = *version, .exists = true};
}

platform::Status CLIVaultClient::putChecked(const std::string& path, const Secret& data, uint64_t expected) {
  return putThroughTempFiles(path, data, platform::fs::createTemp, expected);
}

platform::Status CLIVaultClient::destroy(const std::string& path) {
  auto r = runClient(RunSpec{.args = {"kv", "metadata", "delete", path},
                             .in = StreamMode::kNull,
                             .out = StreamMode::kCollect,
                             .err = StreamMode::kTee});
  if (r.ok()) return {};
  platform::printOut(r.out);
  platform::Error e = *r.error;
  if (r.exitCode > 0 && isPermissionDenied(r.err)) e.kind = platform::ErrorKind::kDenied;
  return platform::fail(e.wrap(failed("kv metadata delete")));
}

platform::Result<std::vector<std::string>> CLIVaultClient::list(const std::string& path) {
  auto out = collectKv({"kv", "list", "-format=json", path}, readTimeout_);
  if (!out) return platform::fail(out.error().wrap(failed("kv list")));
  return parseListResponse(*out);
}

platform::Result<std::vector<std::string>> CLIVaultClient::listQuiet(const std::string& path) {
  auto out = collectKv({"kv", "list", "-format=json", path}, readTimeout_, AbsentText::kHidden);
  if (!out) return platform::fail(out.error().wrap(failed("kv list")));
  return parseListResponse(*out);
}

platform::Status CLIVaultClient::put(const std::string& path, const Secret& data) {
  return putThroughTempFiles(path, data, platform::fs::createTemp);
}

}  // namespace vault
