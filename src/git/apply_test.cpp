/*
 * Checks how a profile becomes SSH host blocks, key files and a git identity, from building a
 * single block up to a whole apply. The block and text-editing tests work on strings in memory,
 * while those on the ApplyHome fixture write under a temporary home and read files, modes and
 * messages back. Expected configurations are mostly composed with blockText, whose exact output
 * the SevenLines test pins down literally. The last fixture test runs an apply on a second thread
 * while the first holds the configuration's lock, which must be released before the thread is
 * joined.
 */
#include "git/apply.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "git/apply_internal.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "scoped_env.hpp"
#include "sshconfig/edit.hpp"
#include "sshconfig/lock.hpp"
#include "temp_home.hpp"

namespace git {
namespace {

namespace fs = platform::fs;

// GoogleTest builds a new fixture object for each test, so files left by one test do not show up
// in another. Cases looped over within one test do share the home, which is why those loops remove
// or rewrite files themselves.
class ApplyHome : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = home.root();
    paths = Paths{.sshDir = dir + "/.ssh", .sshConfig = dir + "/.ssh/config"};
  }

  // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky bits,
  // so a regular file's 0100600 compares equal to 0600.
  static mode_t modeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  // A failed read is recorded against the path and yields an empty text, so the calling test
  // carries on. An expected "" therefore still fails when the file is missing.
  static std::string read(const std::string& path) {
    auto r = fs::readFile(path);
    EXPECT_TRUE(r) << path;
    return r ? *r : "";
  }

  testing_support::TempHome home;
  std::string dir;
  Paths paths;
};

// Gives a provider whose fields are all valid when name and host are. The key texts are built from
// p.provider because name has been moved from by then. sshUser and userEmail stay empty, so the
// block's login is "git"; passing "" as user leaves no identity to set, and an apply then leaves
// the git configuration alone.
ProviderConfig provider(std::string name, std::string host, std::string user = "Ann Lee") {
  ProviderConfig p;
  p.provider = std::move(name);
  p.sshHost = host;
  p.sshHostname = host + ".example";
  p.userName = std::move(user);
  p.sshPrivateKey = "PRIVATE " + p.provider;
  p.sshPublicKey = "PUBLIC " + p.provider + "\n";
  return p;
}

// Returns the text of a block that is expected to build; a refusal fails the test with its message
// and gives "" instead of dereferencing an error.
std::string blockText(const std::string& profile, const ProviderConfig& p) {
  auto block = buildHostBlock(profile, p);
  EXPECT_TRUE(block) << block.error().message;
  return block ? block->text : "";
}

TEST(BuildHostBlock, SevenLines) {
  EXPECT_EQ(blockText("work", provider("github", "gh-work")),
            "Host gh-work\n"
            "  HostName gh-work.example\n"
            "  User git\n"
            "  IdentityFile ~/.ssh/tarn_work_github\n"
            "  IdentitiesOnly yes\n"
            "  ServerAliveInterval 60\n"
            "  ServerAliveCountMax 30\n");
  // With no ssh_hostname stored, the alias "gl" has to appear on the HostName line too.
  ProviderConfig bare;
  bare.provider = "gitlab";
  bare.sshHost = "gl";
  EXPECT_EQ(blockText("p", bare),
            "Host gl\n  HostName gl\n  User git\n  IdentityFile ~/.ssh/tarn_p_gitlab\n"
            "  IdentitiesOnly yes\n  ServerAliveInterval 60\n  ServerAliveCountMax 30\n");
  // The login is the stored ssh_user, never the commit name.
  ProviderConfig login = provider("github", "gh-work");
  // The provider still has userName "Ann Lee", so a block that took the commit name would show it
  // on the User line.
  login.sshUser = "ann-login";
  const std::string head = "Host gh-work\n  HostName gh-work.example\n  User ann-login\n";
  EXPECT_EQ(blockText("work", login).substr(0, head.size()), head);
  // Surrounding blanks are not part of the alias: " gl " finds the block of "gl".
  bare.sshHost = " gl\t";
  bare.sshHostname = "  gl.example ";
  auto trimmed = buildHostBlock("p", bare);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->alias, "gl");
  // The first 30 characters are exactly the first two lines: 8 for "Host gl" and 22 for the
  // HostName line, line feeds included.
  EXPECT_EQ(trimmed->text.substr(0, 30), "Host gl\n  HostName gl.example\n");
}

// A value holding a blank, a quote, a backslash, a '#' or non-ASCII letters is written in double
// quotes, with inner double quotes and backslashes escaped; plain "ann" stays bare.
TEST(BuildHostBlock, UserValueStaysOneWordForOpenSSH) {
  struct Case {
    std::string name, written;
  } cases[] = {
      {"ann", "ann"},
      {"Ann Lee", "\"Ann Lee\""},
      {"O'Brien", "\"O'Brien\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"#1 dev", "\"#1 dev\""},
      {"한 사람", "\"한 사람\""},
  };
  for (const auto& c : cases) {
    ProviderConfig p = provider("github", "gh");
    p.sshUser = c.name;
    auto text = blockText("work", p);
    // Searching with the line feeds on both sides matches the whole User line, so extra text after
    // the value would not pass.
    EXPECT_NE(text.find("\n  User " + c.written + "\n"), std::string::npos) << c.name;
  }
}

// Each case spoils one field and leaves the others valid, so the expected message also proves
// which field was blamed. A line break is refused even at the end of the alias, where a blank
// would have been trimmed; an alias of blanks alone is trimmed to nothing and refused as empty.
TEST(BuildHostBlock, RefusesWhatTheConfigurationCannotCarry) {
  const std::string where = " in secret/tarn-cli/git/work/github: ";
  struct Case {
    const char* name;
    // These are std::string so that the NUL case can carry its full four bytes; built from a plain
    // literal it would end at "gh" and be accepted.
    std::string alias, hostName, user, err;
  } cases[] = {
      {"line break in the alias", "gh\nHostName evil", "h", "u",
       "invalid ssh_host" + where + "must not contain a line break"},
      {"trailing line break in the alias", "gh\n", "h", "u",
       "invalid ssh_host" + where + "must not contain a line break"},
      {"carriage return", "gh\r", "h", "u", "invalid ssh_host" + where + "must not contain a carriage return"},
      {"NUL", std::string("gh\0x", 4), "h", "u", "invalid ssh_host" + where + "must not contain a NUL byte"},
      {"wildcard", "*", "h", "u", "invalid ssh_host" + where + "may contain only letters, digits, '.', '-' and '_'"},
      {"inner blank", "g h", "h", "u",
       "invalid ssh_host" + where + "may contain only letters, digits, '.', '-' and '_'"},
      {"only blanks", "  ", "h", "u", "invalid ssh_host" + where + "must not be empty"},
      {"option-like", "-gh", "h", "u", "invalid ssh_host" + where + "must not begin with '-'"},
      {"host name with a line break", "gh", "h\n  ProxyCommand x", "u",
       "invalid ssh_hostname" + where + "must not contain a line break"},
      {"host name with a quote", "gh", "h\"", "u",
       "invalid ssh_hostname" + where + "may contain only letters, digits, '.', '-', '_', ':' and '%'"},
      {"user with a line break", "gh", "h", "Ann\nProxyCommand x",
       "invalid ssh_user" + where + "must not contain a line break"},
      {"user with a tab", "gh", "h", "Ann\tLee", "invalid ssh_user" + where + "must not contain a tab"},
      {"user with a token", "gh", "h", "100%", "invalid ssh_user" + where + "must not contain '%' (read as a token)"},
  };
  for (const auto& c : cases) {
    ProviderConfig p = provider("github", c.alias);
    p.sshUser = c.user;
    p.sshHostname = c.hostName;
    auto block = buildHostBlock("work", p);
    // Has to stop the test on failure, since the next line reads an error that an accepted block
    // does not have.
    ASSERT_FALSE(block) << c.name;
    EXPECT_EQ(block.error().message, c.err) << c.name;
  }
}

// A block runs from its Host line to the next Host or Match line, whatever the case or indentation
// of the keyword. Blank lines and comments just above the following block belong to that block and
// stay. A Host line naming further patterns is kept whole, because removing it would change the
// settings of the other hosts.
TEST(RemoveHostBlocks, OnlyTheAliasBodyGoes) {
  // Long enough to overrun any modest fixed line buffer, both in a block that stays and in one
  // that goes.
  const std::string longLine(200000, 'x');
  struct Case {
    const char* name;
    std::string content, alias, want;
  } cases[] = {
      {"empty", "", "gh", ""},
      {"middle of three aliases", "Host a\n  User a\nHost gh\n  HostName h\n  User u\nHost c\n  Port 22\n", "gh",
       "Host a\n  User a\nHost c\n  Port 22\n"},
      {"two blocks of one alias", "Host gh\n  User 1\nHost keep\n  User k\n  Host gh\n  User 2\n", "gh",
       "Host keep\n  User k\n"},
      {"lower-case host and Match blocks that follow survive, with the comment above them",
       "Host gh\n  User u\n\n# note\nhost other\nMatch all\n  Port 1\nHost next\n", "gh",
       "\n# note\nhost other\nMatch all\n  Port 1\nHost next\n"},
      {"Host followed by a tab starts a block of its own", "Host gh\nHost\tx\nHost y\n", "gh", "Host\tx\nHost y\n"},
      {"Host=alias is the alias's block", "Host=gh\n  User u\nHost y\n", "gh", "Host y\n"},
      {"alias among several patterns stays", "Host gh other\n  User u\n", "gh", "Host gh other\n  User u\n"},
      {"indented Host line with extra blanks", "  Host   gh  \n  User u\nHost z\n", "gh", "Host z\n"},
      {"CRLF kept", "Host a\r\n  User a\r\nHost gh\r\n  User u\r\n", "gh", "Host a\r\n  User a\r\n"},
      {"no final line feed", "Host a\n  User a", "gh", "Host a\n  User a"},
      {"empty alias matches nothing", "Host a\n  User a\n", "", "Host a\n  User a\n"},
      {"lines of any length are kept", "Host a\n" + longLine + "\nHost gh\n" + longLine + "\n", "gh",
       "Host a\n" + longLine + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(sshconfig::removeHostBlocks(c.content, c.alias), c.want) << c.name;
}

TEST_F(ApplyHome, UpsertReplacesInPlaceOrAppends) {
  const std::string block = blockText("work", provider("github", "gh"));
  struct Case {
    const char* name;
    // Tells a missing file (nullopt) from an existing empty one (""): the resulting text is the
    // same, the expected mode is not.
    std::optional<std::string> before;
    std::string after;
  } cases[] = {
      {"no file", std::nullopt, block},
      {"empty file", "", block},
      {"no final line feed", "Host a\n  User a", "Host a\n  User a\n" + block},
      {"final line feed", "Host a\n", "Host a\n" + block},
      {"old block replaced where it stands", "Host gh\n  User old\nHost z\n  Port 2\n", block + "Host z\n  Port 2\n"},
  };
  ASSERT_TRUE(fs::mkdirAll(paths.sshDir));
  for (const auto& c : cases) {
    // Clears the previous case's file, so that "no file" holds and no earlier mode lingers.
    // Removing a path that does not exist is no error here.
    std::filesystem::remove(paths.sshConfig);
    // 0640 differs from the 0600 of a newly created configuration, so the mode check below can
    // tell a kept mode from a reset one.
    if (c.before) ASSERT_TRUE(fs::replaceFile(paths.sshConfig, *c.before, 0640));
    ASSERT_TRUE(upsertSSHConfig(paths.sshConfig, *buildHostBlock("work", provider("github", "gh")))) << c.name;
    EXPECT_EQ(read(paths.sshConfig), c.after) << c.name;
    // An existing file keeps its 0640; a new one gets 0600 less whatever the process's umask takes
    // away.
    EXPECT_EQ(modeOf(paths.sshConfig), c.before ? 0640u
                                                : (0600u &
                                                   ~[] {
                                                     // umask can be read only by setting it, so it is set
                                                     // to 0 and put back at once.
                                                     mode_t m = ::umask(0);
                                                     ::umask(m);
                                                     return m;
                                                   }()))
        << c.name;
  }
}

TEST_F(ApplyHome, UpsertKeepsASymlinkAndRefusesAnUnreadableFile) {
  ASSERT_TRUE(fs::mkdirAll(paths.sshDir));
  const std::string real = dir + "/dotfiles-config";
  ASSERT_TRUE(fs::replaceFile(real, "Host a\n", 0600));
  ASSERT_EQ(::symlink(real.c_str(), paths.sshConfig.c_str()), 0);
  ASSERT_TRUE(upsertSSHConfig(paths.sshConfig, *buildHostBlock("work", provider("github", "gh"))));
  // Replacing the path itself would have turned the link into a regular file and left the user's
  // real configuration without the new block.
  EXPECT_TRUE(std::filesystem::is_symlink(paths.sshConfig));
  EXPECT_EQ(read(real), "Host a\n" + blockText("work", provider("github", "gh")));

  // A config that exists but cannot be read (here: a directory) is not replaced.
  std::filesystem::remove(paths.sshConfig);
  // A directory cannot be read as a file even by root, whereas a file with mode 0000 could be, so
  // this case holds for whichever user runs the tests.
  ASSERT_TRUE(fs::mkdirAll(paths.sshConfig));
  auto s = upsertSSHConfig(paths.sshConfig, *buildHostBlock("work", provider("github", "gh")));
  ASSERT_FALSE(s);
  // rfind from position 0 is a prefix test; the system's own reason after the colon is left out of
  // the comparison.
  EXPECT_EQ(s.error().message.rfind("failed to read SSH config: read " + paths.sshConfig + ":", 0), 0u)
      << s.error().message;
  EXPECT_TRUE(std::filesystem::is_directory(paths.sshConfig));
}

TEST_F(ApplyHome, WriteKeysCreatesWithModesAndKeepsExistingModes) {
  ASSERT_TRUE(fs::mkdirAll(paths.sshDir));
  auto p = provider("github", "gh");
  ASSERT_TRUE(writeKeys(paths, "work", p));
  const std::string priv = paths.sshDir + "/tarn_work_github";
  EXPECT_EQ(read(priv), "PRIVATE github");
  EXPECT_EQ(read(priv + ".pub"), "PUBLIC github\n");
  EXPECT_EQ(modeOf(priv), 0600u);
  // Only the owner's bits are compared, because the umask may clear the others: 0644 under umask
  // 077 becomes 0600.
  EXPECT_EQ(modeOf(priv + ".pub") & 0600u, 0600u);

  ASSERT_EQ(::chmod(priv.c_str(), 0400 | 0200), 0);
  // Not the 0644 a new public key is created with, so a rewrite that reset the mode would be seen.
  ASSERT_EQ(::chmod((priv + ".pub").c_str(), 0640), 0);
  // writeKeys plans both files without looking at their content, so an empty key empties its file.
  // Leaving an incomplete pair alone is decided in planProfile, which this call does not go
  // through.
  p.sshPrivateKey = "";
  ASSERT_TRUE(writeKeys(paths, "work", p));
  EXPECT_EQ(read(priv), "");
  EXPECT_EQ(modeOf(priv + ".pub"), 0640u);

  std::filesystem::remove(priv + ".pub");
  // A directory in the file's place makes the write fail; the message joins the failure text set
  // in keyFiles to the cause.
  ASSERT_TRUE(fs::mkdirAll(priv + ".pub"));
  auto s = writeKeys(paths, "work", p);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "failed to write public key to " + priv + ".pub: open " + priv + ".pub: is a directory");
}

TEST_F(ApplyHome, ApplyProfileWritesEveryProviderAndSkipsAliaslessOnes) {
  Profile profile{.name = "work", .providers = {provider("github", "gh", ""), provider("gitlab", "gl", "")}};
  ProviderConfig tokenOnly;
  // Neither alias nor key: planProfile passes over this provider, with no files and no kept-key
  // entry.
  tokenOnly.provider = "extra";
  tokenOnly.pat = "t";
  profile.providers.push_back(tokenOnly);
  ProviderConfig keyOnly;
  // Both key halves but no alias: the key files are written, yet no host block is added.
  keyOnly.provider = "keys";
  keyOnly.sshPrivateKey = "K";
  keyOnly.sshPublicKey = "P\n";
  profile.providers.push_back(keyOnly);
  profile.providers[0].userEmail = "";
  ASSERT_TRUE(applyProfile(profile, paths));  // no name or e-mail: git is not run
  EXPECT_EQ(
      modeOf(paths.sshDir), 0700u & ~[] {
        mode_t m = ::umask(0);
        ::umask(m);
        return m;
      }());
  // planProfile carries one text through its loop, so gitlab's block is added after github's
  // rather than replacing it, and the order is that of the providers.
  EXPECT_EQ(read(paths.sshConfig), blockText("work", profile.providers[0]) + blockText("work", profile.providers[1]));
  EXPECT_TRUE(fs::exists(paths.sshDir + "/tarn_work_gitlab.pub"));
  EXPECT_FALSE(fs::exists(paths.sshDir + "/tarn_work_extra"));
  EXPECT_EQ(read(paths.sshDir + "/tarn_work_keys"), "K");
  EXPECT_EQ(read(paths.sshDir + "/tarn_work_keys.pub"), "P\n");
}

// When either half of a pair is missing, neither file may change, since a new public key beside
// the old private one would no longer match it. The host block is still written.
TEST_F(ApplyHome, AMissingKeyLeavesTheWorkingKeyFilesAndAppliesTheRest) {
  struct Case {
    const char* name;
    std::string privateKey, publicKey;
    const char* field;
  };
  const Case cases[] = {
      {"no private key", "", "PUBLIC new\n", "ssh_private_key"},
      {"no public key", "PRIVATE new", "", "ssh_public_key"},
      {"neither", "", "", "ssh_private_key"},
  };
  // The private key's path; the public one adds ".pub".
  const std::string key = paths.sshDir + "/tarn_work_github";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.write(".ssh/tarn_work_github", "WORKING PRIVATE", 0600);
    home.write(".ssh/tarn_work_github.pub", "WORKING PUBLIC\n", 0644);
    // Without this, the block written by the previous case would already be there and the final
    // comparison would prove nothing.
    std::filesystem::remove(paths.sshConfig);
    Profile profile{.name = "work", .providers = {provider("github", "gh", "")}};
    profile.providers[0].sshPrivateKey = c.privateKey;
    profile.providers[0].sshPublicKey = c.publicKey;

    auto plan = planProfile(profile, paths);
    ASSERT_TRUE(plan) << plan.error().message;
    // Both lookups find nothing even where one half was given, so that half is not planned for
    // writing either.
    EXPECT_EQ(plan->find(key), nullptr);
    EXPECT_EQ(plan->find(key + ".pub"), nullptr);
    ASSERT_EQ(plan->keptKeys.size(), 1u);
    EXPECT_EQ(plan->keptKeys[0].path, key);
    EXPECT_EQ(plan->keptKeys[0].source, "secret/tarn-cli/git/work/github");
    // With both halves missing the private key is the one named, because planProfile tests it
    // first.
    EXPECT_EQ(plan->keptKeys[0].field, c.field);

    ASSERT_TRUE(applyProfile(profile, paths));
    EXPECT_EQ(read(key), "WORKING PRIVATE");
    EXPECT_EQ(read(key + ".pub"), "WORKING PUBLIC\n");
    EXPECT_EQ(read(paths.sshConfig), blockText("work", profile.providers[0]));
  }
}

// Most cases put a valid github provider before the faulty value, so a check made provider by
// provider while writing would leave its key file behind. The names of all providers are checked
// first, then the host blocks, then the first provider's identity.
TEST_F(ApplyHome, ApplyProfileRefusalsWriteNothing) {
  struct Case {
    const char* name;
    Profile profile;
    std::string err;
  } cases[] = {
      {"no providers", Profile{.name = "p", .providers = {}}, "profile p has no providers"},
      {"provider name from the store",
       Profile{.name = "p", .providers = {provider("github", "gh"), provider("../x", "h")}},
       "invalid provider name \"../x\""},
      {"profile name", Profile{.name = "a/b", .providers = {provider("github", "gh")}}, "invalid profile name \"a/b\""},
      {"a later provider's alias",
       Profile{.name = "p", .providers = {provider("github", "gh"), provider("gitlab", "gl\n")}},
       "invalid ssh_host in secret/tarn-cli/git/p/gitlab: must not contain a line break"},
      {"a later provider's wildcard alias",
       Profile{.name = "p", .providers = {provider("github", "gh"), provider("gitlab", "gl*")}},
       "invalid ssh_host in secret/tarn-cli/git/p/gitlab: may contain only letters, digits, '.', '-' and '_'"},
      {"the git identity", Profile{.name = "p", .providers = {provider("github", "gh", "Ann\rLee")}},
       "invalid user_name in secret/tarn-cli/git/p/github: must not contain a carriage return"},
  };
  for (const auto& c : cases) {
    auto s = applyProfile(c.profile, paths);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error().message, c.err) << c.name;
    EXPECT_FALSE(fs::exists(paths.sshConfig)) << c.name;
    EXPECT_FALSE(fs::exists(paths.sshDir + "/tarn_p_github")) << c.name;
  }
}

// A setting git would refuse to replace stops the apply before its first
// write, not after the keys and the host block.
TEST_F(ApplyHome, AnIdentityKeySetTwiceWritesNothing) {
  struct Case {
    const char* name;
    std::string gitconfig;
    std::string key;
  };
  const Case cases[] = {
      {"two names", "[user]\n\tname = A\n\tname = B\n", "user.name"},
      {"two e-mail addresses", "[user]\n\temail = a@x\n[user]\n\temail = b@x\n", "user.email"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    home.write(".gitconfig", c.gitconfig);
    Profile profile{.name = "p", .providers = {provider("github", "gh")}};
    // The helper leaves the e-mail empty; setting it makes the plan change both keys, so the
    // duplicated user.email matters as well as user.name.
    profile.providers[0].userEmail = "ann@example.com";
    auto s = applyProfile(profile, paths);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message,
              home.path(".gitconfig") + " sets " + c.key + " 2 times; keep one of them and try again");
    EXPECT_FALSE(fs::exists(paths.sshConfig));
    EXPECT_FALSE(fs::exists(paths.sshDir + "/tarn_p_github"));
    // The user's file keeps its text byte for byte; choosing between the two values is left to
    // them.
    EXPECT_EQ(read(home.path(".gitconfig")), c.gitconfig);
  }
}

TEST_F(ApplyHome, WaitsForAnotherApplyToFinish) {
  ASSERT_TRUE(fs::mkdirAll(paths.sshDir));
  // Held in an optional so that the lock can be released partway through the test, with reset().
  auto held = std::make_optional(*fs::FileLock::acquire(sshconfig::lockPath(paths.sshConfig)));
  EXPECT_EQ(held->path(), paths.sshDir + "/config.lock");
  Profile profile{.name = "work", .providers = {provider("github", "gh", "")}};
  // Starts as a failure, so the result cannot pass unless the thread has stored a success.
  platform::Status applied = platform::fail("not run");
  std::thread other([&] { applied = applyProfile(profile, paths); });
  // The other apply waits once it holds the lock file open beside us (30 s at most).
  auto opened = [&] {
    int n = 0;
    // Linux lists the descriptors of the whole process here, as links to the opened files. The
    // lock taken above counts as one, and the other thread's open of the same file makes two.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      // A descriptor can be closed between the listing and this read; the error code turns that
      // into an empty path, which matches nothing, instead of an exception.
      std::error_code ec;
      n += std::filesystem::read_symlink(fd.path(), ec) == held->path();
    }
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (opened() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Does not end the test on failure: returning before the join would destroy a running
  // std::thread, which terminates the program.
  EXPECT_EQ(opened(), 2) << "the other apply never reached the lock";
  EXPECT_FALSE(fs::exists(paths.sshConfig));  // still waiting
  // Must come before the join, or the two threads would wait for each other. After the join,
  // `applied` can be read without a race.
  held.reset();
  other.join();
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(read(paths.sshConfig), blockText("work", profile.providers[0]));
}

TEST(DefaultPaths, FromHome) {
  // The trailing slash checks that joining the paths does not double it.
  testing_support::ScopedEnv env("HOME", "/home/ann/");
  auto p = defaultPaths();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->sshDir, "/home/ann/.ssh");
  EXPECT_EQ(p->sshConfig, "/home/ann/.ssh/config");
  // An empty HOME is refused like an unset one; otherwise the paths would not lie under any home
  // directory.
  env.set("HOME", "");
  auto empty = defaultPaths();
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "$HOME is not defined");
  env.unset("HOME");
  EXPECT_FALSE(defaultPaths());
}

}  // namespace
}  // namespace git
