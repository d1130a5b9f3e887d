/*
 * Proves which client program gets chosen by running small shell scripts that echo a fixed name
 * and their arguments. A test builds a StandinEnv, writes scripts into its bin directory, sets or
 * unsets the variable, and then compares what ran() and clientName() return. The last test leaves
 * the scripts aside and checks the address variables that setAddr writes.
 */
#include "vault/client.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "standin_env.hpp"
#include "vault/login.hpp"

namespace vault {
namespace {

// A program in the test's bin/ that prints its own name and arguments.
void program(const testing_support::StandinEnv& env, const std::string& name) {
  // The name goes unchanged into both the path and the echoed text, so a name with "../" places
  // the script outside bin and is printed in that form.
  const std::string path = env.bin + "/" + name;
  // The temporary stream closes at the end of this statement. The script must be complete and
  // closed before it runs, as Linux refuses to execute a file still open for writing.
  std::ofstream(path) << "#!/bin/sh\necho " << name << " \"$@\"\n";
  ::chmod(path.c_str(), 0755);
}

std::string ran(const std::vector<std::string>& args) {
  auto r = runClient(platform::RunSpec{.args = args, .out = platform::StreamMode::kCollect});
  return r.ok() ? r.out : "failed: " + r.error->message;
}

TEST(ClientProgram, Choice) {
  struct Case {
    const char* name;
    std::vector<std::string> onPath;
    std::optional<std::string> chosen;  // TARN_VAULT_CLIENT
    std::string wantRun;                // what the run printed, or its error
    std::string wantName;
  };
  const std::vector<Case> cases = {
      {"vault first", {"vault", "bao"}, std::nullopt, "vault status\n", "vault"},
      {"bao where no vault", {"bao"}, std::nullopt, "bao status\n", "bao"},
      {"neither: vault named",
       {},
       std::nullopt,
       "failed: exec: \"vault\": executable file not found in $PATH",
       "vault"},
      {"empty variable is unset", {"bao"}, "", "bao status\n", "bao"},
      {"a name on PATH", {"vault", "myclient"}, "myclient", "myclient status\n", "myclient"},
      {"a name missing from PATH",
       {"vault"},
       "other",
       "failed: exec: \"other\": executable file not found in $PATH",
       "other"},
      {"a relative path is refused",
       {"vault"},
       "bin/vault",
       "failed: TARN_VAULT_CLIENT=\"bin/vault\": must be an absolute path or a program name on PATH",
       "vault"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::StandinEnv env(std::vector<std::string>{});
    for (const auto& p : c.onPath) program(env, p);
    if (c.chosen) {
      env.set("TARN_VAULT_CLIENT", *c.chosen);
    } else {
      // The variable may be set in the shell that starts the tests, so nullopt has to remove it;
      // the "" row covers set but empty.
      env.unset("TARN_VAULT_CLIENT");
    }
    EXPECT_EQ(ran({"status"}), c.wantRun);
    EXPECT_EQ(clientName(), c.wantName);
  }
}

TEST(ClientProgram, AbsolutePathOutsidePath) {
  testing_support::StandinEnv env(std::vector<std::string>{});
  // This script would answer if the variable were ignored, so the output of custom shows that the
  // path won.
  program(env, "vault");
  const std::string elsewhere = env.root + "/elsewhere";
  ::mkdir(elsewhere.c_str(), 0755);
  program(env, "../elsewhere/custom");  // bin/../elsewhere/custom
  env.set("TARN_VAULT_CLIENT", elsewhere + "/custom");
  EXPECT_EQ(ran({"kv", "list"}), "../elsewhere/custom kv list\n");
  EXPECT_EQ(clientName(), "custom");
}

TEST(SetAddr, BaoAddrFollows) {
  testing_support::StandinEnv env(std::vector<std::string>{});
  // Starts with another address to show that setAddr overwrites the variable, not merely fills it
  // in.
  env.set("BAO_ADDR", "http://stray:8200");
  setAddr("http://chosen:8200");
  EXPECT_STREQ(std::getenv("VAULT_ADDR"), "http://chosen:8200");
  EXPECT_STREQ(std::getenv("BAO_ADDR"), "http://chosen:8200");
  setAddr("");
  // EXPECT_STREQ tells a null pointer from "", so the variable must still exist here, holding an
  // empty value.
  EXPECT_STREQ(std::getenv("BAO_ADDR"), "");
}

}  // namespace
}  // namespace vault
