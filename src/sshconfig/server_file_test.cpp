/*
 * Checks the rendered server file from both sides: the exact text written, and what is read back
 * from it by tokenize, ensureProgram and ensuresWithAgent. The path and command tests run tables
 * of inputs with their expected text or refusal, and the others render whole files and look at the
 * names kept, the names left out and the reasons. Everything happens on strings in memory, so the
 * paths and hosts need not exist.
 */
#include "sshconfig/server_file.hpp"

#include <gtest/gtest.h>

#include "sshconfig/tokens.hpp"

namespace sshconfig {
namespace {

// Covers the three outcomes for a path: written unchanged, changed by quoting or doubling, and
// refused.
TEST(SSHConfigServerFile, FilePathsAsSshReadsThemBack) {
  struct Case {
    std::string path;
    std::string written;  // empty: refused
  } cases[] = {
      {"~/.ssh/vault-ssh", "~/.ssh/vault-ssh"},
      {"/home/ann/.ssh/vault-ssh", "/home/ann/.ssh/vault-ssh"},
      {"/home/ann lee/.ssh/k", "\"/home/ann lee/.ssh/k\""},
      {"/home/o\"b/#k", "\"/home/o\\\"b/#k\""},
      {"/home/50%h/k", "/home/50%%h/k"},
      {"/home/${USER}/k", ""},
      {"/home/a\nb/k", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto written = renderFilePath("IdentityFile", c.path);
    if (c.written.empty()) {
      ASSERT_FALSE(written);
      // The two refused paths fail in different places, "${" in renderFilePath itself and the line
      // feed in renderArgument, yet both messages must begin with the field's name.
      EXPECT_TRUE(written.error().message.starts_with("IdentityFile ")) << written.error().message;
      continue;
    }
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, c.written);
  }
}

// Takes each accepted path through the whole round trip: the command alone, then a file rendered
// with it, then the program read back from that file.
TEST(SSHConfigServerFile, EnsureCommandForTheShell) {
  struct Case {
    std::string path;
    bool agent;
    std::string command;  // empty: refused
  } cases[] = {
      {"/usr/bin/tarn", false, "/usr/bin/tarn cert ensure"},
      {"/usr/bin/tarn", true, "/usr/bin/tarn cert ensure --agent"},
      {"/opt/my tools/tarn", false, "'/opt/my tools/tarn' cert ensure"},
      {"/opt/$x;`y`/tarn", false, "'/opt/$x;`y`/tarn' cert ensure"},
      {"/opt/50%/tarn", false, "'/opt/50%%/tarn' cert ensure"},
      {"/opt/o'b/tarn", false, ""},
      {"/opt/q\"/tarn", false, ""},
      {"/opt/back\\slash/tarn", false, ""},
      {"/opt/a\nb/tarn", false, ""},
      {"tarn", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto command = ensureCommand(c.path, c.agent);
    if (c.command.empty()) {
      EXPECT_FALSE(command);
      continue;
    }
    ASSERT_TRUE(command) << command.error().message;
    EXPECT_EQ(*command, c.command);
    // The added text imitates the end of a Match line; without the closing double quote
    // ensuresWithAgent would not find the flag.
    EXPECT_EQ(ensuresWithAgent("exec \"" + *command + "\"\n"), c.agent);
    // The program is read back from the file as written.
    auto file = renderServerFile(
        {{"web", "10.0.0.1"}},
        {.tarnPath = c.path, .keyPath = "~/.ssh/vault-ssh", .certPath = "~/.ssh/vault-ssh-cert.pub", .agent = c.agent});
    ASSERT_TRUE(file) << file.error().message;
    // The result must be the path as given, without the shell's quotes and with '%' single again:
    // '/opt/50%%/tarn' in the file comes back as /opt/50%/tarn.
    EXPECT_EQ(ensureProgram(file->text), c.path);
  }
  // No server, no Match line: nothing runs.
  auto empty = renderServerFile({}, {.tarnPath = "/usr/bin/tarn", .keyPath = "/k", .certPath = "/c", .agent = false});
  ASSERT_TRUE(empty);
  EXPECT_EQ(ensureProgram(empty->text), std::nullopt);
  // A file with Host blocks but no Match line gives no program either.
  EXPECT_EQ(ensureProgram("Host web\n  HostName 10.0.0.1\n"), std::nullopt);
}

TEST(SSHConfigServerFile, MatchLineFirstAndUnsafeServersLeftOut) {
  // Four of these must go: "a b" and "x*" for their names, "evil" for a host that begins with '-',
  // "pct" for the '%' in its host. "v6" shows that colons are accepted in a host.
  const std::map<std::string, std::string> servers = {
      {"web", "10.0.0.1"}, {"db", "db.internal"}, {"a b", "h"},   {"x*", "h"},
      {"WEB", "w"},        {"evil", "-oX"},       {"pct", "h%h"}, {"v6", "fe80::1"},
  };
  auto file = renderServerFile(servers, {.tarnPath = "/opt/my tools/tarn",
                                         .keyPath = "~/.ssh/vault-ssh",
                                         .certPath = "/home/ann lee/.ssh/vault-ssh-cert.pub"});
  ASSERT_TRUE(file) << file.error().message;
  // The order is the map's, by byte value, so capitals come before small letters. "WEB" and "web"
  // are separate keys and both are written.
  EXPECT_EQ(file->names, (std::vector<std::string>{"WEB", "db", "v6", "web"}));
  std::vector<std::string> leftOut;
  for (const auto& l : file->leftOut) leftOut.push_back(l.name);
  EXPECT_EQ(leftOut, (std::vector<std::string>{"a b", "evil", "pct", "x*"}));

  // The first keyword line, read as ssh reads it.
  const std::string text = file->text;
  const size_t match = text.find("Match ");
  ASSERT_NE(match, std::string::npos);
  // Steps from one line start to the next and ends at the Match line, so only comment lines may
  // stand before it.
  for (size_t i = 0; i < match; i = text.find('\n', i) + 1) EXPECT_EQ(text[i], '#');
  // The slice ends before the line feed, because tokenize takes a line without its end.
  const Tokens tokens = tokenize(text.substr(match, text.find('\n', match) - match));
  EXPECT_EQ(tokens.keyword, "match");
  // Reading the line removes the double quotes around the exec argument but keeps the single
  // quotes inside it, which are meant for the shell.
  EXPECT_EQ(tokens.arguments,
            (std::vector<std::string>{"originalhost", "WEB,db,v6,web", "exec", "'/opt/my tools/tarn' cert ensure"}));
  // The block is compared as one string, so the order and indentation of its lines are fixed too,
  // as is the quoting of the certificate path, which contains a blank.
  EXPECT_NE(text.find("\nHost v6\n  HostName fe80::1\n  User ec2-user\n  IdentityFile ~/.ssh/vault-ssh\n"
                      "  CertificateFile \"/home/ann lee/.ssh/vault-ssh-cert.pub\"\n  IdentitiesOnly yes\n"
                      "  StrictHostKeyChecking accept-new\n"),
            std::string::npos);
}

TEST(SSHConfigServerFile, TakenNamesLeftOutInAnyCase) {
  const std::map<std::string, std::string> servers = {
      {"GitHub.com", "10.0.0.1"}, {"gh-work", "10.0.0.2"}, {"web", "10.0.0.3"}, {"bad name", "h"}};
  // The keys of `taken` are in lower case, as renderServerFile expects, so "GitHub.com" can match
  // only after its name is lowered. "bad name" is listed as well, to have two reasons compete.
  auto file = renderServerFile(
      servers, {.tarnPath = "/t",
                .keyPath = "~/k",
                .certPath = "~/c",
                .taken = {{"github.com", "the GitHub host"}, {"gh-work", "a Host line"}, {"bad name", "a Host line"}}});
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->names, (std::vector<std::string>{"web"}));
  std::vector<std::pair<std::string, std::string>> leftOut;
  for (const auto& l : file->leftOut) leftOut.emplace_back(l.name, l.why);
  // A name that is no alias at all says so first.
  EXPECT_EQ(leftOut, (std::vector<std::pair<std::string, std::string>>{
                         {"GitHub.com", "the GitHub host"},
                         {"bad name", "name may contain only letters, digits, '.', '-' and '_'"},
                         {"gh-work", "a Host line"}}));
  // This address belongs to "GitHub.com" alone, so its absence shows that no block was written for
  // that server.
  EXPECT_EQ(file->text.find("10.0.0.1"), std::string::npos);
  // With one server left the list is a single name without a comma.
  EXPECT_NE(file->text.find("Match originalhost web exec"), std::string::npos);
}

TEST(SSHConfigServerFile, NoServersNoMatchLine) {
  // The map is not empty here: its one server is refused for the blank in its name, so the Match
  // line has to depend on the names accepted, not on the servers passed in.
  auto file = renderServerFile({{"a b", "h"}}, {.tarnPath = "/t", .keyPath = "~/k", .certPath = "~/c"});
  ASSERT_TRUE(file);
  EXPECT_EQ(file->text.find("Match"), std::string::npos);
  // The search would also find "HostName", so this rules out any part of a server block.
  EXPECT_EQ(file->text.find("Host"), std::string::npos);
  EXPECT_TRUE(file->names.empty());
}

}  // namespace
}  // namespace sshconfig
