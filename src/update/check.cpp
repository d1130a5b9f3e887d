/*
 * Finds the latest released version and tells whether it differs from the current one.
 * fetchLatestVersion asks the release server for a small text file and falls back to GitHub, where
 * parseTagName cuts the tag out of the answer. isNewer compares two version strings, and
 * binaryName builds the release file's name from the system and processor chosen at compile time.
 */
#include <algorithm>
#include <optional>

#include "platform/format.hpp"
#include "platform/http.hpp"
#include "platform/text.hpp"
#include "update/endpoints.hpp"
#include "update/update.hpp"

namespace update {
namespace {

// Fixed when the executable is built, never looked up at run time.
#if defined(__linux__)
constexpr std::string_view kOs = "linux";
#elif defined(__APPLE__)
constexpr std::string_view kOs = "darwin";
#else
#error "no release file name for this operating system"
#endif

#if defined(__x86_64__)
// Release files say "amd64" where the compiler says x86_64, so a Linux build asks for
// "tarn-linux-amd64".
constexpr std::string_view kArch = "amd64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "arm64";
#else
#error "no release file name for this processor architecture"
#endif

// Drops a single "v": "v1.2.0" gives "1.2.0", and "vv1" gives "v1". The result is a view into the
// caller's text.
std::string_view dropOneV(std::string_view s) {
  if (!s.empty() && s.front() == 'v') s.remove_prefix(1);
  return s;
}

platform::http::Request checkRequest(const Endpoints& e, std::string url) {
  return {.url = std::move(url), .timeout = e.checkTimeout, .caBundle = e.caBundle, .userAgent = userAgent()};
}

}  // namespace

// Searches for the key as text, with no blanks around the colon, and takes everything up to the
// next quote: "tag_name":"v1.2.0" gives v1.2.0, with its "v".
platform::Result<std::string> parseTagName(std::string_view body) {
  constexpr std::string_view key = "\"tag_name\":\"";
  size_t start = body.find(key);
  if (start == std::string_view::npos) return platform::fail("no tag_name in the answer");
  start += key.size();
  size_t end = body.find('"', start);
  if (end == std::string_view::npos) return platform::fail("unterminated tag_name in the answer");
  return std::string(body.substr(start, end - start));
}

platform::Result<std::string> fetchLatestVersion(std::optional<std::chrono::milliseconds> limit) {
  Endpoints e = currentEndpoints();
  // The caller can only shorten the configured timeout. Both requests get it in full, so the
  // fallback can double the wait.
  if (limit) e.checkTimeout = std::min(e.checkTimeout, *limit);
  namespace http = platform::http;

  // The release server first; whatever goes wrong there, GitHub decides.
  std::string body;
  http::Response server = http::get(checkRequest(e, e.releaseBaseUrl + "/releases/version.txt"), body);
  if (!server.error && server.status == 200) {
    std::string_view version = platform::trimSpace(body);
    if (!version.empty()) return std::string(version);
  }

  std::string url = e.githubApiUrl + platform::formatf("/repos/%s/releases/latest", e.repo);
  http::Response github = http::get(checkRequest(e, url), body);
  if (github.status == 0) {
    platform::Error cause = github.error ? *github.error : platform::Error("GET " + url + ": no answer");
    return platform::fail(cause.wrap("failed to check latest version"));
  }
  // Tested before the error, so a 404 whose body broke off is still reported as HTTP 404.
  if (github.status != 200) return platform::fail(platform::formatf("version check failed: HTTP %d", github.status));
  if (github.error) return platform::fail(github.error->wrap("failed to read response"));

  auto tag = parseTagName(body);
  if (!tag) return platform::fail("failed to parse version from GitHub API");
  return std::string(dropOneV(*tag));
}

// Tests for difference, not order: "v1.2.0" equals "1.2.0", and an older latest also gives true. A
// current version of "dev" always gives false.
bool isNewer(std::string_view current, std::string_view latest) {
  current = dropOneV(current);
  latest = dropOneV(latest);
  return current != latest && current != "dev";
}

std::string binaryName() { return platform::formatf("tarn-%s-%s", kOs, kArch); }

}  // namespace update
