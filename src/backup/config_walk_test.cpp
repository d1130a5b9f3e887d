#include "backup/config_walk.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "ssh_dash_g.hpp"
#include "sshconfig/document.hpp"

namespace backup {
namespace {

bool listed(const std::string& line) {
  auto doc = sshconfig::Document::parse(line + "\n");
  for (const auto& l : doc.lines())
    if (l.kind == sshconfig::LineKind::kKeyword) return runsProgram(l.keyword, l.arguments);
  return false;
}

// Every way of writing a Match that runs a command, judged by the real
// client: ssh -G must run the command (it makes a marker file) exactly when
// the line is listed. %s is the command.
TEST(runsProgram, EveryFormOfMatchExecTheClientRuns) {
  const struct {
    const char* line;
    bool runs;
  } cases[] = {
      {"Match exec \"%s\"", true},
      {"Match exec=\"%s\"", true},
      {"Match Exec=\"%s\"", true},
      {"Match EXEC \"%s\"", true},
      {"Match exec = \"%s\"", true},
      {"Match !exec=\"false\" exec=\"%s\"", true},
      {"Match !EXEC=false EXEC=\"%s\"", true},
      {"Match exec=true Exec=\"%s\"", true},
      {"Match host target exec=\"%s\"", true},
      {"Match=exec \"%s\"", true},
      {"\"Match\" \"exec\" \"%s\"", true},
      {"  match   exec\t\"%s\"", true},
      {"Match host \"%s\"", false},
      {"Match user exec.example", false},
  };
  testing_support::SSHDashG ssh;
  char dir[] = "/tmp/tarn-exec-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string marker = std::string(dir) + "/ran";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string line = platform::formatf(c.line, "touch " + marker);
    ::unlink(marker.c_str());
    auto view = ssh.resolve(line + "\n  User someone\n", "target");
    ASSERT_TRUE(view.accepted) << view.error;
    EXPECT_EQ(platform::fs::exists(marker), c.runs) << "what the client does";
    EXPECT_EQ(listed(line), c.runs);
  }
  ::unlink(marker.c_str());
  ::rmdir(dir);
}

TEST(runsProgram, TheOtherDirectivesThatRunPrograms) {
  for (const char* line : {"ProxyCommand nc %h %p", "LocalCommand echo", "KnownHostsCommand /bin/k %H",
                           "PKCS11Provider /usr/lib/p.so", "SecurityKeyProvider /usr/lib/sk.so", "proxycommand=nc %h"})
    EXPECT_TRUE(listed(line)) << line;
  for (const char* line : {"HostName exec", "User exec=x", "ProxyJump exec"}) EXPECT_FALSE(listed(line)) << line;
}

}  // namespace
}  // namespace backup
