/*
 * Runs sshCommand over a table of home directories and compares the whole argument list and
 * environment it returns. The rows show three outcomes: both paths passed as they are, the
 * certificate path put in double quotes, or both paths moved to environment variables that the
 * options name as ${...}.
 */
#include "ssh/ssh.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ssh {
namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// How each kind of home directory reaches ssh. What ssh itself makes of these
// forms is checked against a real sshd by the end-to-end tests.
TEST(SshCommand, PathsReachSshAsOneValueWhateverTheyHold) {
  struct Case {
    std::string name;
    std::string home;
    std::vector<std::string> head;  // the arguments before the two fixed ones
    Env env;
  };
  // The -i value is expected unquoted even where CertificateFile is quoted: it is an argument of
  // its own, while ssh parses an -o value like a configuration line.
  const Case cases[] = {
      {"plain", "/home/ann", {"-i", "/home/ann/k", "-o", "CertificateFile=/home/ann/c"}, {}},
      {"blank", "/home/ann lee", {"-i", "/home/ann lee/k", "-o", "CertificateFile=\"/home/ann lee/c\""}, {}},
      {"tab and newline", "/h/a\tb\nc", {"-i", "/h/a\tb\nc/k", "-o", "CertificateFile=\"/h/a\tb\nc/c\""}, {}},
      {"quotes and backslash",
       R"(/h/o'b"r\n)",
       {"-i", R"(/h/o'b"r\n/k)", "-o", R"(CertificateFile="/h/o'b\"r\\n/c")"},
       {}},
      {"comment sign", "/h/#x", {"-i", "/h/#x/k", "-o", "CertificateFile=\"/h/#x/c\""}, {}},
      {"dollar without brace", "/h/a$b", {"-i", "/h/a$b/k", "-o", "CertificateFile=/h/a$b/c"}, {}},
      {"percent token",
       "/h/50%h",
       {"-o", "IdentityFile=${TARN_SSH_KEY}", "-o", "CertificateFile=${TARN_SSH_CERTIFICATE}"},
       {{"TARN_SSH_KEY", "/h/50%h/k"}, {"TARN_SSH_CERTIFICATE", "/h/50%h/c"}}},
      {"environment variable",
       "/h/${USER} x",
       {"-o", "IdentityFile=${TARN_SSH_KEY}", "-o", "CertificateFile=${TARN_SSH_CERTIFICATE}"},
       {{"TARN_SSH_KEY", "/h/${USER} x/k"}, {"TARN_SSH_CERTIFICATE", "/h/${USER} x/c"}}},
      {"leading tilde",
       "~ann",
       {"-o", "IdentityFile=${TARN_SSH_KEY}", "-o", "CertificateFile=${TARN_SSH_CERTIFICATE}"},
       {{"TARN_SSH_KEY", "~ann/k"}, {"TARN_SSH_CERTIFICATE", "~ann/c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A home of "/h/50%h" asks for "/h/50%h/k" and "/h/50%h/c", the two values its row expects in
    // env.
    SshCommand cmd = sshCommand(c.home + "/k", c.home + "/c", "db.internal");
    std::vector<std::string> want = c.head;
    want.insert(want.end(), {"-o", "StrictHostKeyChecking=accept-new", "ec2-user@db.internal"});
    // Comparing whole vectors makes an extra, missing or reordered argument fail too.
    EXPECT_EQ(cmd.args, want);
    EXPECT_EQ(cmd.env, c.env);
  }
}

}  // namespace
}  // namespace ssh
