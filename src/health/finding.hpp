// What one check of the machine's setup found: a verdict, a line saying what
// was read and what it showed, and for anything not ok the way to put it
// right. Every module that owns a part of the setup judges it into one of
// these; `tarn doctor` runs the checks and prints them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "i18n/text.hpp"
#include "platform/format.hpp"

namespace health {

enum class Verdict {
  kOk,
  kWarn,  // works, but will not for long or not everywhere
  kFail,  // something the tool needs is broken
  kSkip,  // not checked: it needs something that was left out or is missing
};

struct Finding {
  std::string id;  // stable, snake_case: "vault_token"
  Verdict verdict = Verdict::kOk;
  std::string summary;  // what was read and what it showed; never a secret
  std::string fix;      // a command to run or the file and line to change; empty when ok
};

// How long one outside program may take inside a check before it is killed
// and the check reports it.
inline constexpr std::chrono::milliseconds kProgramTimeout{5000};

// "ok", "warn", "fail", "skip": the verdict as scripts read it.
const char* verdictName(Verdict verdict);

// The text of key in the current language with args filled in.
using i18n::text;

// A span of time as people read it: "3h 5m", "12m", "40s"; "0s" for none.
std::string duration(int64_t seconds);

// A file's permission bits as chmod takes them: "0644".
std::string modeText(unsigned mode);

// The first line of a program's message, trimmed; "" for none.
std::string firstLine(std::string_view message);

inline Finding ok(std::string id, std::string summary) {
  return Finding{.id = std::move(id), .verdict = Verdict::kOk, .summary = std::move(summary), .fix = {}};
}
inline Finding warn(std::string id, std::string summary, std::string fix) {
  return Finding{.id = std::move(id), .verdict = Verdict::kWarn, .summary = std::move(summary), .fix = std::move(fix)};
}
inline Finding failed(std::string id, std::string summary, std::string fix) {
  return Finding{.id = std::move(id), .verdict = Verdict::kFail, .summary = std::move(summary), .fix = std::move(fix)};
}
inline Finding skipped(std::string id, std::string summary) {
  return Finding{.id = std::move(id), .verdict = Verdict::kSkip, .summary = std::move(summary), .fix = {}};
}

}  // namespace health
