/*
 * Replaces the certificate a running ssh-agent holds for our key by running ssh-add up to three
 * times: list what is held, delete other certificates of the same key, add the key pair with a
 * time limit. The exit status of the list and add runs separates a missing agent, which is a
 * normal outcome, from a failure.
 */
#include "ssh/agent.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/process.hpp"
#include "platform/text.hpp"
#include "ssh/cert.hpp"
#include "ssh/ssh.hpp"

// POSIX leaves this declaration to the program. It must stay outside the namespace, or it would
// name a different variable.
extern char** environ;

namespace ssh {
namespace {

// ssh-add's status when it cannot reach an agent.
constexpr int kNoAgentStatus = 2;

// The base64 word of a "<type> <base64> [comment]" line.
std::string blobWord(std::string_view line) {
  auto words = platform::fields(line);
  return words.size() >= 2 ? words[1] : std::string();
}

// Our environment, with ssh-add's passphrase prompt turned into a program
// that answers nothing.
std::vector<std::string> withoutPrompt() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    // Old entries are dropped first, so the child does not see two values for one name.
    if (entry.starts_with("SSH_ASKPASS=") || entry.starts_with("SSH_ASKPASS_REQUIRE=")) continue;
    env.emplace_back(entry);
  }
  env.emplace_back("SSH_ASKPASS=false");
  env.emplace_back("SSH_ASKPASS_REQUIRE=force");
  return env;
}

// Call only for a failed run, since r.error is dereferenced. What ssh-add printed wins over the
// run's own error, with stderr preferred to stdout.
platform::Error addFailed(const platform::RunResult& r) {
  std::string said(platform::trimSpace(r.err.empty() ? r.out : r.err));
  platform::Error err = *r.error;
  return said.empty() ? err.wrap("ssh-add") : platform::Error("ssh-add: " + said);
}

}  // namespace

platform::Result<AgentOutcome> addToAgent(const std::string& certText, uint64_t now, bool mayPrompt) {
  const char* sock = std::getenv("SSH_AUTH_SOCK");
  if (sock == nullptr || *sock == '\0') return AgentOutcome::kNoAgent;
  auto cert = parseCertificate(certText);
  if (!cert) return platform::fail(cert.error());

  auto listed = platform::run(platform::RunSpec{.program = "ssh-add",
                                                .args = {"-L"},
                                                .out = platform::StreamMode::kCollect,
                                                .err = platform::StreamMode::kCollect});
  if (listed.exitCode == kNoAgentStatus) return AgentOutcome::kNoAgent;
  if (listed.exitCode < 0) return platform::fail(addFailed(listed));

  // Status 1 is an agent without identities; its one line is no key.
  const std::string current = blobWord(certText);
  std::string earlier;
  for (const auto& line : platform::split(listed.out, '\n')) {
    auto held = parseCertificate(line);
    // Lines that do not parse as certificates, such as plain keys and the empty part after the
    // last newline, are skipped, so they are not removed.
    if (!held || held->key.type != cert->key.type || held->key.fields != cert->key.fields) continue;
    if (blobWord(line) != current) earlier += line + "\n";
  }
  if (!earlier.empty()) {
    auto removed = platform::run(platform::RunSpec{.program = "ssh-add",
                                                   .args = {"-q", "-d", "-"},
                                                   .in = platform::StreamMode::kCollect,
                                                   .out = platform::StreamMode::kCollect,
                                                   .err = platform::StreamMode::kCollect,
                                                   .input = earlier});
    if (!removed.ok()) return platform::fail(addFailed(removed));
  }

  std::vector<std::string> args = {"-q"};
  if (cert->validBefore != kForever) {
    // Tested before the subtraction, which would otherwise wrap. For example, validBefore 4600 at
    // now 1000 gives "-t 3600".
    if (cert->validBefore <= now) return platform::fail("the certificate has expired");
    const uint64_t left = std::min<uint64_t>(cert->validBefore - now, INT_MAX);
    args.insert(args.end(), {"-t", std::to_string(left)});
  }
  // Only the private key is named; ssh-add loads the -cert.pub file beside it by itself.
  args.push_back(getKeyPath());
  platform::RunSpec add{.program = "ssh-add",
                        .args = std::move(args),
                        .out = platform::StreamMode::kCollect,
                        .err = platform::StreamMode::kCollect};
  if (!mayPrompt) add.env = withoutPrompt();
  auto added = platform::run(add);
  // The agent can go away between the listing and this call.
  if (added.exitCode == kNoAgentStatus) return AgentOutcome::kNoAgent;
  if (!added.ok()) return platform::fail(addFailed(added));
  return AgentOutcome::kAdded;
}

}  // namespace ssh
