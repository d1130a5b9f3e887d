/*
 * Checks firstValues and namedHosts against small configurations built for each case. Most tests
 * write their files into a fresh temporary directory through ConfigDir and read them back through
 * localFiles. One test instead supplies lambdas over an in-memory table, so that it controls
 * lookups and read failures. Expected results give value, file and line, with file names relative
 * to the temporary directory because its name changes on every run. The main table is also put to
 * the ssh client through SSHDashG, so its expected values must hold for both.
 */
#include "sshconfig/resolve.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <tuple>

#include "ssh_dash_g.hpp"

namespace sshconfig {
namespace {

using testing_support::SSHDashG;

// Lower-case, as firstValues requires; the result map is keyed by these same spellings.
const std::vector<std::string> kKeywords = {"hostname", "user", "identityfile"};

// A directory of configuration files; "@DIR@" in a text stands for it.
class ConfigDir {
 public:
  // mkdtemp fills in the X's in place, so the template has to be a writable array; dir_ takes a
  // copy of the result before the array goes out of scope.
  ConfigDir() {
    char pattern[] = "/tmp/tarn-resolve-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  ~ConfigDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Replaces each five-character "@DIR@" with the directory's path. The search resumes after the
  // inserted path, so inserted text is not scanned again.
  std::string expand(std::string text) const {
    for (size_t at = text.find("@DIR@"); at != std::string::npos; at = text.find("@DIR@", at + dir_.size()))
      text.replace(at, 5, dir_);
    return text;
  }
  // Writes one file with its "@DIR@" marks expanded and returns its absolute path. Parent
  // directories are made first, so a name such as "conf.d/a.conf" works directly. The stream is a
  // temporary that closes at the end of its statement, so the file is complete before the path is
  // returned.
  std::string write(const std::string& name, const std::string& text) const {
    std::string path = dir_ + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << expand(text);
    return path;
  }
  const std::string& path() const { return dir_; }

 private:
  std::string dir_;
};

Resolver localResolver(const std::string& home) { return {.home = home, .localUser = "alice", .files = localFiles()}; }

// What a test expects of a FirstValue; the text of the line is not compared.
struct Want {
  std::string value;
  std::string file;  // relative to the directory
  size_t line = 0;
  // Defaults to true so that rows about certain values can stop after the line number.
  bool certain = true;
};

struct Case {
  const char* name;
  std::string config;
  // Name and text pairs, written next to the main file; Include lines reach them through "@DIR@".
  std::vector<std::pair<std::string, std::string>> others;  // more files
  std::map<std::string, Want> want;
  bool askClient = true;  // the client's own answer is compared too
};

TEST(FirstValues, AsTheClientReadsTheFile) {
  const std::string block = "Host gh-work\n  HostName github.com\n  User git\n  IdentityFile ~/.ssh/tarn_work\n";
  const std::vector<Case> cases = {
      {"the block alone",
       block,
       {},
       {{"hostname", {"github.com", "config", 2}},
        {"user", {"git", "config", 3}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 4}}}},
      {"a global option above every Host line",
       "User jdoe\n" + block,
       {},
       {{"hostname", {"github.com", "config", 3}},
        {"user", {"jdoe", "config", 1}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 5}}}},
      {"Host * first, then the block",
       "Host *\n  User star\n  IdentityFile ~/.ssh/personal\n" + block,
       {},
       {{"hostname", {"github.com", "config", 5}},
        {"user", {"star", "config", 2}},
        {"identityfile", {"~/.ssh/personal", "config", 3}}}},
      {"the block first, Host * after it",
       block + "Host *\n  User star\n",
       {},
       {{"hostname", {"github.com", "config", 2}},
        {"user", {"git", "config", 3}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 4}}}},
      {"a negated pattern rules the block out",
       "Host * !gh-work\n  User star\n" + block,
       {},
       {{"hostname", {"github.com", "config", 4}},
        {"user", {"git", "config", 5}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 6}}}},
      {"a wildcard pattern and '?'",
       "Host gh-?ork\n  IdentityFile ~/.ssh/personal\nHost other gh-*\n  HostName example.org\n" + block,
       {},
       {{"hostname", {"example.org", "config", 4}},
        {"user", {"git", "config", 7}},
        {"identityfile", {"~/.ssh/personal", "config", 2}}}},
      {"patterns are compared with their case",
       "Host GH-WORK\n  User upper\n" + block,
       {},
       {{"hostname", {"github.com", "config", 4}},
        {"user", {"git", "config", 5}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 6}}}},
      {"spellings the client accepts",
       "host=gh-work\n  USER \"quoted name\"\n" + block,
       {},
       {{"hostname", {"github.com", "config", 4}},
        {"user", {"quoted name", "config", 2}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 6}}}},
      {"an Include at the top is read where it stands",
       "Include @DIR@/conf.d/*.conf\n" + block,
       {{"conf.d/b.conf", "Host *\n  HostName b.example\n"}, {"conf.d/a.conf", "Host *\n  User from-a\n"}},
       {{"hostname", {"b.example", "conf.d/b.conf", 2}},
        {"user", {"from-a", "conf.d/a.conf", 2}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 5}}}},
      {"an Include inside a block that does not match is not read",
       "Host other\n  Include @DIR@/inc.conf\n" + block,
       {{"inc.conf", "User inc\n"}},
       {{"hostname", {"github.com", "config", 4}},
        {"user", {"git", "config", 5}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 6}}}},
      {"an included file's Host line ends with the file",
       "Host gh-*\n  Include @DIR@/inc.conf\n  User after\n" + block,
       {{"inc.conf", "Host other\n  HostName other.example\n"}},
       {{"hostname", {"github.com", "config", 5}},
        {"user", {"after", "config", 3}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 7}}}},
      {"a file that matches no Include pattern is skipped",
       "Include @DIR@/none/*.conf @DIR@/missing.conf\n" + block,
       {},
       {{"hostname", {"github.com", "config", 3}},
        {"user", {"git", "config", 4}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 5}}}},
      {"Match host is judged on the host name set so far",
       "Match host github.com\n  User early\nMatch all\n  HostName github.com\nMatch host github.com\n"
       "  User matched\n" +
           block,
       {},
       {{"hostname", {"github.com", "config", 4}},
        {"user", {"matched", "config", 6}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 10}}}},
      {"Match host is judged on the HostName with %h expanded",
       "Host gh-*\n  HostName %h.corp.example\nMatch host gh-work.corp.example\n  User expanded\n" + block,
       {},
       {{"hostname", {"%h.corp.example", "config", 2}},
        {"user", {"expanded", "config", 4}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 8}}}},
      {"Match originalhost, all, and negation",
       "Match !originalhost gh-work\n  User not\nMatch originalhost GH-*\n  HostName orig.example\nMatch all\n"
       "  User all\n" +
           block,
       {},
       {{"hostname", {"orig.example", "config", 4}},
        {"user", {"all", "config", 6}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 10}}}},
      {"Match user reads the User set so far",
       "User git\nMatch user git\n  HostName by-user.example\n" + block,
       {},
       {{"hostname", {"by-user.example", "config", 3}},
        {"user", {"git", "config", 1}},
        {"identityfile", {"~/.ssh/tarn_work", "config", 7}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir dir;
    for (const auto& [name, text] : c.others) dir.write(name, text);
    const std::string config = dir.write("config", c.config);
    auto got = firstValues(localResolver(dir.path()), config, "gh-work", kKeywords);
    ASSERT_TRUE(got) << got.error().message;
    std::map<std::string, Want> gotWant;
    for (const auto& [keyword, v] : *got) {
      EXPECT_TRUE(v.file.starts_with(dir.path() + "/")) << v.file;
      // Cuts the directory and the slash after it, turning "<dir>/conf.d/b.conf" into
      // "conf.d/b.conf".
      gotWant[keyword] = {v.value, v.file.substr(dir.path().size() + 1), v.line, v.certain};
    }
    for (const auto& [keyword, want] : c.want) {
      SCOPED_TRACE(keyword);
      // Must come before the lookups below: operator[] would insert an empty entry for a missing
      // keyword and so distort the size check after the loop.
      ASSERT_TRUE(gotWant.contains(keyword));
      EXPECT_EQ(gotWant[keyword].value, want.value);
      EXPECT_EQ(gotWant[keyword].file, want.file);
      EXPECT_EQ(gotWant[keyword].line, want.line);
      EXPECT_EQ(gotWant[keyword].certain, want.certain);
    }
    // Every wanted keyword is known to be present by now, so equal sizes mean that no extra one
    // was reported.
    EXPECT_EQ(gotWant.size(), c.want.size());
    if (!c.askClient) continue;
    // The client, given the same file, agrees on every value.
    SSHDashG ssh;
    // The client is handed the text, not the path, so the marks are expanded here as well. The
    // directory has to live until this returns, because Include lines point into it.
    auto view = ssh.resolve(dir.expand(c.config), "gh-work");
    ASSERT_TRUE(view.accepted) << view.error;
    // The client prints a HostName with its "%h" expanded.
    auto expanded = [](std::string value) {
      // Turns "%h.corp.example" into "gh-work.corp.example". The inserted name holds no "%h", so
      // resuming two characters further on cannot match it again. The table has no "%%", so plain
      // replacement is enough.
      for (size_t at = value.find("%h"); at != std::string::npos; at = value.find("%h", at))
        value.replace(at, 2, "gh-work");
      return value;
    };
    // Only values are compared here; file and line are checked above. An identityfile is expected
    // with its "~" as written.
    for (const auto& [keyword, want] : c.want)
      EXPECT_EQ(view.get(keyword), keyword == "hostname" ? expanded(want.value) : want.value) << keyword;
  }
}

TEST(FirstValues, MatchCriteriaJudgedOnlyWhenConnectingAreNotCertain) {
  const std::string block = "Host gh-work\n  User git\n";
  const std::vector<std::pair<std::string, Want>> cases = {
      {"Match exec \"test -e /x\"\n  User maybe\n" + block, {"maybe", "config", 2, false}},
      {"Match canonical\n  User maybe\n" + block, {"maybe", "config", 2, false}},
      {"Match final host x\n  User never\n" + block, {"git", "config", 4, true}},
      {"Match tagged work\n  Include @DIR@/inc.conf\n" + block, {"inc", "inc.conf", 1, false}},
      // An uncertain User makes a later "Match user" uncertain too.
      {"Match localnetwork 10.0.0.0/8\n  User net\nMatch user git\n  User second\n" + block,
       {"net", "config", 2, false}},
  };
  for (const auto& [config, want] : cases) {
    SCOPED_TRACE(config);
    ConfigDir dir;
    // Written for every row, though only the "tagged" one includes it.
    dir.write("inc.conf", "User inc\n");
    auto got = firstValues(localResolver(dir.path()), dir.write("config", config), "gh-work", {"user"});
    ASSERT_TRUE(got) << got.error().message;
    ASSERT_TRUE(got->contains("user"));
    const FirstValue& v = got->at("user");
    EXPECT_EQ(v.value, want.value);
    EXPECT_EQ(v.file, dir.path() + "/" + want.file);
    EXPECT_EQ(v.line, want.line);
    EXPECT_EQ(v.certain, want.certain);
  }
}

TEST(FirstValues, RelativeIncludesAndTheHomeDirectory) {
  // Files come from a table: a relative name is looked up in home/.ssh, "~"
  // is the home directory.
  std::map<std::string, std::string> files = {
      {"/h/.ssh/config", "Include extra.conf ~/more.conf\nHost gh-work\n  User git\n"},
      {"/h/.ssh/extra.conf", "IdentityFile ~/.ssh/extra\n"},
      {"/h/more.conf", "HostName more.example\n"},
  };
  // Both lambdas hold the table by reference, so it must outlive every call made through the
  // resolver. The match lambda does no globbing: a pattern matches only when it is itself a key,
  // so the test passes only if names arrive already made absolute, "extra.conf" as
  // "/h/.ssh/extra.conf".
  Resolver resolver{.home = "/h",
                    .localUser = "alice",
                    .files = {.read = [&](const std::string& path) -> platform::Result<std::optional<std::string>> {
                                // A missing file is a successful result holding nullopt; a failed
                                // result is kept for files that cannot be read.
                                if (!files.contains(path)) return std::optional<std::string>();
                                return std::optional<std::string>(files[path]);
                              },
                              .match =
                                  [&](const std::string& pattern) {
                                    return files.contains(pattern) ? std::vector<std::string>{pattern}
                                                                   : std::vector<std::string>{};
                                  }}};
  auto got = firstValues(resolver, "/h/.ssh/config", "gh-work", kKeywords);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->at("identityfile").file, "/h/.ssh/extra.conf");
  EXPECT_EQ(got->at("hostname").file, "/h/more.conf");
  EXPECT_EQ(got->at("user").line, 3u);

  // No configuration at all: nothing is set.
  auto none = firstValues(resolver, "/h/.ssh/absent", "gh-work", kKeywords);
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_TRUE(none->empty());

  // A file that cannot be read fails the whole answer.
  resolver.files.read = [](const std::string& path) -> platform::Result<std::optional<std::string>> {
    // The main file stays readable, so the failure comes from the included one.
    if (path == "/h/.ssh/config") return std::optional<std::string>("Include extra.conf\n");
    return platform::fail(platform::Error("permission denied"));
  };
  // Each pattern is reported as an existing file, so the Include leads to a read, which then
  // fails.
  resolver.files.match = [](const std::string& pattern) { return std::vector<std::string>{pattern}; };
  auto failed = firstValues(resolver, "/h/.ssh/config", "gh-work", kKeywords);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "permission denied");
}

TEST(FirstValues, FilesTheClientRefuses) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"User \"open\n", "line 1: unclosed quote"},
      {"Match nonsense x\n", "line 1: unsupported Match criterion \"nonsense\""},
      {"Match host\n", "line 1: Match host needs an argument"},
      {"Include @DIR@/config\n", "line 1: includes nested too deep"},
  };
  for (const auto& [config, message] : cases) {
    SCOPED_TRACE(config);
    ConfigDir dir;
    auto got = firstValues(localResolver(dir.path()), dir.write("config", config), "gh-work", kKeywords);
    ASSERT_FALSE(got);
    // Only the ending is compared, which leaves out the changing path of the temporary directory.
    EXPECT_TRUE(got.error().message.ends_with(message)) << got.error().message;
  }
}

TEST(NamedHosts, EveryHostLineOfTheFileAndItsIncludes) {
  ConfigDir dir;
  dir.write("conf.d/a.conf", "Host from-a\n");
  dir.write("skipped/servers", "Host web\n");
  // A decoy beside the main file: "Include deep.conf" must find the copy under .ssh, as the
  // expected file name shows.
  dir.write("deep.conf", "Host deep\n");
  const std::string config = dir.write("config",
                                       "# Host commented\n"
                                       "Host gh-work \"quoted.example\" * !neg pre-* ?x\n"
                                       "  HostName github.com\n"
                                       "Include @DIR@/skipped/servers\n"
                                       "host=GitHub.com\n"
                                       "Match host other,!not,w* exec \"host x\" originalhost=Zeta !host neg\n"
                                       "  Include @DIR@/conf.d/*.conf\n"
                                       "Host never-matched\n"
                                       "  Include deep.conf\n");
  Resolver resolver = localResolver(dir.path());
  // Relative Include names are read from <home>/.ssh.
  dir.write(".ssh/deep.conf", "Host deep\n");
  // The doubled slash spells the path differently from the Include line, so skipping must not
  // depend on identical text. The absence of "web" from the result shows that the file was left
  // out.
  auto got = namedHosts(resolver, config, {dir.path() + "//skipped/servers"});
  ASSERT_TRUE(got) << got.error().message;
  std::vector<std::tuple<std::string, std::string, size_t, bool>> seen;
  for (const auto& h : *got) seen.emplace_back(h.name, h.file.substr(dir.path().size() + 1), h.line, h.match);
  // A Match line's host lists name hosts too: ours ahead of it would take them.
  const std::vector<std::tuple<std::string, std::string, size_t, bool>> want = {
      {"gh-work", "config", 2, false},       {"quoted.example", "config", 2, false},
      {"GitHub.com", "config", 5, false},    {"other", "config", 6, true},
      {"Zeta", "config", 6, true},           {"from-a", "conf.d/a.conf", 1, false},
      {"never-matched", "config", 8, false}, {"deep", ".ssh/deep.conf", 1, false},
  };
  EXPECT_EQ(seen, want);

  // A missing main file is a success with no names, not an error.
  auto none = namedHosts(resolver, dir.path() + "/absent", {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto refused = namedHosts(resolver, dir.write("bad", "Host ok\nHost \"open\n"), {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.ends_with("bad line 2: unclosed quote")) << refused.error().message;
}

}  // namespace
}  // namespace sshconfig
