/*
 * Runs a release file once with --version and judges the result before the file may be installed.
 * A timeout is looked for first, then a failed run, then the printed line, so output is compared
 * only after a run that succeeded. Refusals become translated messages that quote a bounded part
 * of what the program said.
 */
#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "update/update.hpp"

namespace update {
namespace {

// What a failing program says is shown up to this length.
constexpr size_t kShownBytes = 200;

std::string_view dropOneV(std::string_view s) {
  if (!s.empty() && s.front() == 'v') s.remove_prefix(1);
  return s;
}

std::string shown(std::string_view text) {
  return std::string(text.substr(0, kShownBytes)) + (text.size() > kShownBytes ? "..." : "");
}

// Whether `out` is the version line of `version`.
bool printsVersion(std::string_view out, std::string_view version) {
  constexpr std::string_view kPrefix = "tarn version ";
  if (!platform::startsWith(out, kPrefix) || !platform::endsWith(out, "\n")) return false;
  // The prefix ends in a space and the output in a line feed, so the two cannot overlap: there are
  // at least 14 bytes here and the subtraction cannot wrap.
  std::string_view printed = out.substr(kPrefix.size(), out.size() - kPrefix.size() - 1);
  if (printed.find('\n') != std::string_view::npos) return false;
  return dropOneV(printed) == dropOneV(version);
}

platform::Error failure(std::string text) { return platform::Error(std::move(text)); }

}  // namespace

platform::Status tryRelease(const std::string& path, std::string_view version, std::chrono::milliseconds limit) {
  platform::RunSpec call{
      .program = path,
      .args = {"--version"},
      .in = platform::StreamMode::kNull,
      .out = platform::StreamMode::kCollect,
      .err = platform::StreamMode::kCollect,
      .timeout = limit,
      .env = std::vector<std::string>{"PATH=/usr/local/bin:/usr/bin:/bin"},
  };
  platform::RunResult r = platform::run(call);
  if (r.timedOut) {
    // Rounded up, so a limit of 1500 ms is reported as 2 s and one of 300 ms not as 0 s.
    auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
    return platform::fail(failure(platform::formatf(i18n::T("update.verify.trial_timeout"), seconds)));
  }
  if (r.error) {
    std::string why = r.error->message;
    std::string_view said = platform::trimSpace(r.err);
    // The trim before this cut skipped leading blank lines, so the first line with words is
    // quoted; this one drops spaces at its end.
    said = platform::trimSpace(said.substr(0, said.find('\n')));
    if (!said.empty()) why += ": " + shown(said);
    return platform::fail(failure(platform::formatf(i18n::T("update.verify.trial_failed"), why)));
  }
  if (!printsVersion(r.out, version)) {
    std::string expected = "tarn version " + std::string(dropOneV(version));
    return platform::fail(failure(platform::formatf(i18n::T("update.verify.trial_version"), shown(r.out), expected)));
  }
  return {};
}

}  // namespace update
