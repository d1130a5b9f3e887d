#include "vault/client.hpp"

#include <chrono>
#include <cstdlib>

#include "platform/debug.hpp"
#include "platform/text.hpp"

namespace vault {

namespace {

constexpr const char* kClientVariable = "TARN_VAULT_CLIENT";

// The longest part of the client's error shown in a debug line.
constexpr size_t kAnswerShown = 300;

// What the server answered, for a debug line: "ok", or how the client ended
// and what it said on stderr (when that was collected), its lines joined with
// " | ", secrets masked.
std::string callAnswer(const platform::RunResult& r) {
  if (r.ok()) return "ok";
  std::string said;
  for (const std::string& line : platform::split(r.err, '\n')) {
    const std::string_view text = platform::trimSpace(line);
    if (!text.empty()) said += (said.empty() ? "" : " | ") + platform::debugMask(text);
  }
  if (said.size() > kAnswerShown) said = said.substr(0, kAnswerShown) + "...";
  std::string answer = platform::runOutcome(r);
  return said.empty() ? answer : answer + ": " + said;
}

}  // namespace

platform::Result<std::string> clientProgram() {
  const char* chosen = std::getenv(kClientVariable);
  if (chosen && *chosen) {
    const std::string program = chosen;
    // A relative path would depend on the directory tarn happens to run in.
    if (program.front() != '/' && program.find('/') != std::string::npos)
      return platform::fail(platform::Error(std::string(kClientVariable) + "=\"" + program +
                                            "\": must be an absolute path or a program name on PATH"));
    return program;
  }
  if (platform::lookPath("vault")) return std::string("vault");
  if (platform::lookPath("bao")) return std::string("bao");
  return std::string("vault");
}

std::string clientName() {
  auto program = clientProgram();
  if (!program) return "vault";
  const auto slash = program->rfind('/');
  // "/opt/bin/bao" gives "bao"; a bare "bao" has no slash and is returned whole.
  return slash == std::string::npos ? *program : program->substr(slash + 1);
}

platform::RunResult runClient(platform::RunSpec call) {
  auto program = clientProgram();
  if (!program) {
    platform::RunResult refused;
    refused.error = program.error();
    return refused;
  }
  call.program = std::move(*program);
  if (!platform::debugEnabled()) return platform::run(call);
  const auto started = std::chrono::steady_clock::now();
  platform::RunResult result;
  {
    const platform::DebugLineByCaller byUs;
    result = platform::run(call);
  }
  platform::debugLine("vault", platform::debugCommand(call.program, call.args), callAnswer(result),
                      std::chrono::steady_clock::now() - started);
  return result;
}

}  // namespace vault
