#include "vault/kv_client.hpp"

#include "platform/format.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "vault/address.hpp"
#include "vault/client.hpp"
#include "vault/reach.hpp"

namespace vault {

using platform::RunSpec;
using platform::StreamMode;

namespace {

// The client's own words (the server's error texts among them) as they reach
// the terminal: line by line, every other control character inert.
void showClientText(std::string_view said) { platform::printErr(platform::caretNotation(said)); }

// The client's report on stdout, shown beside a failure: inert the same way.
void showClientReport(std::string_view said) { platform::printOut(platform::caretNotation(said)); }

// The client's only words for "absent"; every other failure reads differently.
constexpr std::string_view kAbsentText = "No value found at";

// The prefix of a failed call's error, naming the client that was run.
std::string failed(std::string_view call) { return platform::formatf("%s %s failed", clientName(), call); }

// A failed run's error. When no answer came (the client said so, or the run
// was killed at its deadline), the error says so and names the address that
// did not answer.
platform::Error runError(const platform::RunResult& r) {
  platform::Error e = *r.error;
  if (failureKind(r.err, r.timedOut) == platform::ErrorKind::kUnreachable) {
    e.kind = platform::ErrorKind::kUnreachable;
    e.message += ": no answer from " + addrInUse();
  }
  return e;
}

// True when the client said "absent": in words on stderr, or, for a listing
// in JSON, by exit status 2 with an empty object on stdout and nothing on
// stderr (its errors always come with text on stderr).
bool saysAbsent(const platform::RunResult& r) {
  if (r.exitCode <= 0) return false;
  if (r.err.find(kAbsentText) != std::string::npos) return true;
  return r.exitCode == 2 && platform::trimSpace(r.out) == "{}" && platform::trimSpace(r.err).empty();
}

// How a read's stderr reaches the user (always through showClientText).
enum class AbsentText {
  kShown,   // all of it, as the client says it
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
                             .err = StreamMode::kCollect,
                             .timeout = timeout});
  if (!r.ok()) {
    platform::Error e = runError(r);
    if (saysAbsent(r)) {
      e.kind = platform::ErrorKind::kNotFound;
      if (!hide) showClientText(r.err);
    } else {
      if (r.exitCode > 0 && isPermissionDenied(r.err)) e.kind = platform::ErrorKind::kDenied;
      showClientText(r.err);
    }
    return platform::fail(std::move(e));
  }
  showClientText(r.err);  // warnings of a read that succeeded
  return std::move(r.out);
}

// The client's words for a check-and-set write that met another version.
constexpr std::string_view kCasMismatchText = "check-and-set parameter did not match the current version";

// A write's report on stdout (the "==== Secret Path ====" table, "Success!
// Data deleted ...") is the client's, not the user's business: it is shown
// only when the write fails, beside the client's error on stderr.
platform::Status runKv(const std::vector<std::string>& args) {
  auto r = runClient(
      RunSpec{.args = args, .in = StreamMode::kNull, .out = StreamMode::kCollect, .err = StreamMode::kCollect});
  showClientText(r.err);
  if (!r.ok()) showClientReport(r.out);
  if (r.ok()) return {};
  return platform::fail(runError(r));
}

}  // namespace

namespace {

// A server too old to know the mount look-up answers it with 404: it has
// version 1 mounts only.
bool isOldServer(const platform::RunResult& r) {
  return r.exitCode > 0 &&
         (r.err.find("Code: 404") != std::string::npos || r.err.find(kAbsentText) != std::string::npos);
}

// Writes the whole secret through the client's standard input. With
// `expected`, the put is check-and-set ("-cas=N"): a version mismatch fails
// with ErrorKind::kConflict, its client text kept off the terminal (the
// caller retries); any other failure's text reaches the terminal as usual.
platform::Status putWhole(const std::string& path, const Secret& data, std::optional<uint64_t> expected) {
  auto json = secretJson(data);
  if (!json) return platform::fail(json.error().wrap("failed to write " + path));
  std::vector<std::string> args = {"kv", "put"};
  if (expected) args.push_back("-cas=" + std::to_string(*expected));
  args.push_back(path);
  args.push_back("-");
  auto r = runClient(RunSpec{.args = args,
                             .in = StreamMode::kCollect,
                             .out = StreamMode::kCollect,
                             .err = StreamMode::kCollect,
                             .input = std::move(*json)});
  if (r.ok()) return {};
  platform::Error e = runError(r);
  // The mismatch is the caller's to handle (it reads again and retries), so
  // only the other failures' texts are passed on to the user.
  if (expected && r.exitCode > 0 && r.err.find(kCasMismatchText) != std::string::npos) {
    e.kind = platform::ErrorKind::kConflict;
  } else {
    showClientReport(r.out);
    showClientText(r.err);
  }
  return platform::fail(e.wrap(failed("kv put")));
}

}  // namespace

platform::Result<KvMount> askKvMount(const std::string& path, std::optional<std::chrono::milliseconds> timeout,
                                     std::string* clientText) {
  auto r = runClient(RunSpec{.args = {"read", "-format=json", "sys/internal/ui/mounts/" + path},
                             .in = StreamMode::kNull,
                             .out = StreamMode::kCollect,
                             .err = StreamMode::kCollect,
                             .timeout = timeout});
  if (!r.ok()) {
    // Every mount of such a server is version 1: one answer does for all.
    if (isOldServer(r)) return KvMount{.path = "", .version = KvVersion::kV1};
    if (clientText) *clientText = r.err;
    platform::Error e = runError(r);
    if (r.exitCode > 0 && isPermissionDenied(r.err)) e.kind = platform::ErrorKind::kDenied;
    return platform::fail(std::move(e));
  }
  auto mount = readKvMount(r.out);
  if (!mount) return platform::fail(mount.error().wrap(platform::formatf("failed to parse the mount of %s", path)));
  return mount;
}

platform::Result<KvVersion> CLIVaultClient::kvVersion(const std::string& path) {
  std::lock_guard lock(mounts_->lock);
  const std::string within = path + "/";
  for (const auto& m : mounts_->known) {
    if (within.compare(0, m.path.size(), m.path) == 0) return m.version;
  }
  std::string clientText;
  auto mount = askKvMount(path, readTimeout_, &clientText);
  if (!mount) {
    showClientText(clientText);
    return platform::fail(mount.error());
  }
  mounts_->known.push_back(*mount);
  return mount->version;
}

platform::Status CLIVaultClient::remove(const std::string& path) {
  if (auto v = kvVersion(path); !v) return platform::fail(v.error().wrap(failed("kv delete")));
  if (auto s = runKv({"kv", "delete", path}); !s) return platform::fail(s.error().wrap(failed("kv delete")));
  return {};
}

namespace {

// Reads the answer of `kv get` for a mount of `version`; a deleted version
// (version 2) is absent.
platform::Result<Secret> secretOf(const std::string& out, const std::string& path, KvVersion version) {
  if (version == KvVersion::kV2 && isDeletedVersion(out)) {
    platform::Error deleted(path + " is deleted", platform::ErrorKind::kNotFound);
    return platform::fail(deleted.wrap(failed("kv get")));
  }
  return parseGetResponse(out, version, path);
}

}  // namespace

platform::Result<Secret> CLIVaultClient::get(const std::string& path) {
  auto version = kvVersion(path);
  if (!version) return platform::fail(version.error().wrap(failed("kv get")));
  auto out = collectKv({"kv", "get", "-format=json", path}, readTimeout_, AbsentText::kShown);
  if (!out) return platform::fail(out.error().wrap(failed("kv get")));
  return secretOf(*out, path, *version);
}

platform::Result<Secret> CLIVaultClient::getQuiet(const std::string& path) {
  auto version = kvVersion(path);
  if (!version) return platform::fail(version.error().wrap(failed("kv get")));
  auto out = collectKv({"kv", "get", "-format=json", path}, readTimeout_, AbsentText::kHidden);
  if (!out) return platform::fail(out.error().wrap(failed("kv get")));
  return secretOf(*out, path, *version);
}

platform::Result<VersionedSecret> CLIVaultClient::getVersioned(const std::string& path) {
  auto kv = kvVersion(path);
  if (!kv) return platform::fail(kv.error().wrap(failed("kv get")));
  auto out = collectKv({"kv", "get", "-format=json", path}, readTimeout_, AbsentText::kHidden);
  if (!out) {
    if (out.error().isNotFound()) return VersionedSecret{};
    return platform::fail(out.error().wrap(failed("kv get")));
  }
  if (*kv == KvVersion::kV1) {
    auto data = parseGetResponse(*out, *kv, path);
    if (!data) return platform::fail(data.error());
    return VersionedSecret{.data = std::move(*data), .version = 0, .exists = true};
  }
  auto version = readKvVersion(*out);
  if (!version) return platform::fail(version.error().wrap("failed to parse get response for " + path));
  if (isDeletedVersion(*out)) return VersionedSecret{.data = {}, .version = *version, .exists = false};
  auto data = parseGetResponse(*out, *kv, path);
  if (!data) return platform::fail(data.error());
  return VersionedSecret{.data = std::move(*data), .version = *version, .exists = true};
}

platform::Status CLIVaultClient::putChecked(const std::string& path, const Secret& data, uint64_t expected) {
  auto version = kvVersion(path);
  if (!version) return platform::fail(version.error().wrap(failed("kv put")));
  // Version 1 has no check-and-set: the plain write is all there is.
  if (*version == KvVersion::kV1) return putWhole(path, data, std::nullopt);
  return putWhole(path, data, expected);
}

platform::Status CLIVaultClient::destroy(const std::string& path) {
  auto version = kvVersion(path);
  if (!version) return platform::fail(version.error().wrap(failed("kv metadata delete")));
  const bool plain = *version == KvVersion::kV1;  // a delete is for good there; there is no metadata
  std::vector<std::string> args = plain ? std::vector<std::string>{"kv", "delete", path}
                                        : std::vector<std::string>{"kv", "metadata", "delete", path};
  auto r = runClient(
      RunSpec{.args = args, .in = StreamMode::kNull, .out = StreamMode::kCollect, .err = StreamMode::kCollect});
  if (r.ok()) {
    showClientText(r.err);  // warnings of a destroy that went through
    return {};
  }
  platform::Error e = runError(r);
  if (r.exitCode > 0 && isPermissionDenied(r.err)) {
    // A policy's refusal is the caller's to tell (it deletes instead and
    // warns once); the client's text would only repeat it.
    e.kind = platform::ErrorKind::kDenied;
  } else {
    showClientReport(r.out);
    showClientText(r.err);
  }
  return platform::fail(e.wrap(failed(plain ? "kv delete" : "kv metadata delete")));
}

platform::Result<std::vector<std::string>> CLIVaultClient::list(const std::string& path) {
  if (auto v = kvVersion(path); !v) return platform::fail(v.error().wrap(failed("kv list")));
  auto out = collectKv({"kv", "list", "-format=json", path}, readTimeout_);
  if (!out) return platform::fail(out.error().wrap(failed("kv list")));
  return parseListResponse(*out, path);
}

platform::Result<std::vector<std::string>> CLIVaultClient::listQuiet(const std::string& path) {
  if (auto v = kvVersion(path); !v) return platform::fail(v.error().wrap(failed("kv list")));
  auto out = collectKv({"kv", "list", "-format=json", path}, readTimeout_, AbsentText::kHidden);
  if (!out) return platform::fail(out.error().wrap(failed("kv list")));
  return parseListResponse(*out, path);
}

platform::Status CLIVaultClient::put(const std::string& path, const Secret& data) {
  if (auto v = kvVersion(path); !v) return platform::fail(v.error().wrap(failed("kv put")));
  return putWhole(path, data, std::nullopt);
}

}  // namespace vault
