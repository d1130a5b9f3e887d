#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "cmd/cmd.hpp"
#include "constants/constants.hpp"
#include "i18n/i18n.hpp"
#include "platform/fs.hpp"
#include "standin_env.hpp"
#include "vault/connect.hpp"

namespace cmd {
namespace {

// Sends fd 1 and 2 into files while alive; out()/err() read what was written.
class CaptureOutput {
 public:
  // The real descriptors are duplicated before the redirect, as they could not be brought back
  // otherwise.
  explicit CaptureOutput(const std::string& dir) : outPath_(dir + "/captured-out"), errPath_(dir + "/captured-err") {
    savedOut_ = ::dup(1);
    savedErr_ = ::dup(2);
    redirect(1, outPath_);
    redirect(2, errPath_);
  }
  ~CaptureOutput() { restore(); }
  // Runs twice in a normal case, once from the test and once from the destructor. The -1 left
  // behind makes the second run do nothing, so descriptors reused in between are not closed.
  void restore() {
    if (savedOut_ < 0) return;
    ::dup2(savedOut_, 1);
    ::dup2(savedErr_, 2);
    ::close(savedOut_);
    ::close(savedErr_);
    savedOut_ = savedErr_ = -1;
  }
  // The fallback text keeps a file that cannot be read from passing as empty output.
  std::string out() const { return platform::fs::readFile(outPath_).value_or("<unreadable>"); }
  std::string err() const { return platform::fs::readFile(errPath_).value_or("<unreadable>"); }

 private:
  static void redirect(int fd, const std::string& path) {
    int f = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(f, fd);
    ::close(f);
  }
  std::string outPath_, errPath_;
  int savedOut_ = -1, savedErr_ = -1;
};

// One row of the table: the first five fields describe the setup, the want fields the outcome.
struct GateCase {
  const char* name;
  bool token;
  bool loginFails;
  bool vaultOnPath;
  const char* vaultAddr;  // nullptr: unset
  bool wantOk;
  std::string wantOut;
  std::string wantErr;
  // One argument list per run of vault, in order and without the program name; empty when vault
  // could not be started.
  std::vector<std::vector<std::string>> wantCalls;
  // Expected both in this process's VAULT_ADDR and in the one each vault call saw.
  std::string wantAddr;
};

TEST(LoginGate, Cases) {
  const std::string required = std::string(i18n::T("git.vault.login.required")) + "\n";
  const std::string def(constants::kDefaultVaultAddr);
  const std::vector<std::string> lookup = {"token", "lookup", "-format=json"};
  const std::vector<std::string> login = {"login", "-method=oidc", "role=default"};
  // A null and an empty VAULT_ADDR are separate rows because both must end up as the default
  // address, while a set one is kept.
  const GateCase cases[] = {
      {"valid token prints nothing and keeps VAULT_ADDR",
       true,
       false,
       true,
       "http://kept:8200",
       true,
       "",
       "",
       {lookup},
       "http://kept:8200"},
      {"unset VAULT_ADDR becomes the default", true, false, true, nullptr, true, "", "", {lookup}, def},
      {"empty VAULT_ADDR becomes the default", true, false, true, "", true, "", "", {lookup}, def},
      {"no token starts the login",
       false,
       false,
       true,
       "http://kept:8200",
       true,
       required + "Success! You are now authenticated.\n",
       "",
       {lookup, login},
       "http://kept:8200"},
      {"failed login",
       false,
       true,
       true,
       nullptr,
       false,
       required,
       "Error authenticating: stand-in login refused\nVault login failed: exit status 2\n",
       {lookup, login},
       def},
      {"vault missing from PATH",
       false,
       false,
       false,
       nullptr,
       false,
       required,
       "Vault login failed: exec: \"vault\": executable file not found in $PATH\n",
       {},
       def},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::StandinEnv env(c.vaultOnPath ? std::vector<std::string>{"vault"} : std::vector<std::string>{});
    // Clears connection state held by the process; without it, a case could reuse what the
    // previous one had found.
    vault::resetConnection();
    if (c.token) env.vaultLogin();
    if (c.loginFails) env.vaultFile("login_fails", "");
    if (c.vaultAddr)
      env.set("VAULT_ADDR", c.vaultAddr);
    else
      env.unset("VAULT_ADDR");

    // Started after the setup, so only what loginGate and its child processes write is compared.
    CaptureOutput cap(env.root);
    bool ok = loginGate();
    // Comes before the checks, so that their failure messages reach the real output and not the
    // captured files.
    cap.restore();

    EXPECT_EQ(ok, c.wantOk);
    EXPECT_EQ(cap.out(), c.wantOut);
    EXPECT_EQ(cap.err(), c.wantErr);
    EXPECT_EQ(std::string(std::getenv("VAULT_ADDR")), c.wantAddr);
    std::vector<std::vector<std::string>> calls;
    // With no token and a working login this collects the lookup followed by the login, so a
    // missing, extra or reordered call fails the comparison.
    for (const auto& e : env.vaultLog()) {
      calls.push_back(e["args"].get<std::vector<std::string>>());
      EXPECT_EQ(e["vault_addr"], c.wantAddr);
    }
    EXPECT_EQ(calls, c.wantCalls);
    // The token check reads nothing from the terminal.
    if (!calls.empty()) EXPECT_EQ(env.vaultLog()[0]["stdin"], "null");
  }
}

}  // namespace
}  // namespace cmd
