/*
 * Works out the client program anew on each call from the environment and PATH, with nothing
 * cached, so a changed variable counts from the next run. clientName and runClient both start from
 * clientProgram, which keeps the name in messages in step with the program started.
 */
#include "vault/client.hpp"

#include <cstdlib>

namespace vault {

namespace {

constexpr const char* kClientVariable = "TARN_VAULT_CLIENT";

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
    // The refusal travels as a RunResult holding an error, so callers need no separate path for
    // it.
    platform::RunResult refused;
    refused.error = program.error();
    return refused;
  }
  call.program = std::move(*program);
  return platform::run(call);
}

}  // namespace vault
