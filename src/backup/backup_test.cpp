/*
 * Checks expandPath and capture() against real files, links and FIFOs placed in a temporary home
 * directory. A capture test lays out .ssh/config, key files and sometimes .gitconfig, calls
 * capture(), which finds them through HOME, and compares the snapshot and notices with what was
 * laid out. Everything must therefore be in place before the call. Expected errors are compared as
 * whole messages, so rewording an error or its wrapping breaks these tests.
 */
#include "backup/backup.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "sample_keys.hpp"
#include "scoped_env.hpp"
#include "temp_home.hpp"

namespace backup {
namespace {

using testing_support::TempHome;

TEST(ExpandPath, ExpandsOnlyTildeSlash) {
  TempHome home;
  struct Case {
    std::string home, in, want;
  };
  // With HOME "/home/u/", "~/a/../b//c/./" loses its "~/" and the join cleans the rest to
  // "/home/u/b/c". "~/" has an empty rest and gives HOME itself, while "~" is shorter than two
  // characters and comes back as it is. An empty HOME leaves the relative ".ssh/id".
  const Case cases[] = {
      {"/home/u", "~/.ssh/id_ed25519", "/home/u/.ssh/id_ed25519"},
      {"/home/u/", "~/a/../b//c/./", "/home/u/b/c"},
      {"/home/u", "~/", "/home/u"},
      {"/home/u", "~", "~"},
      {"/home/u", "~bob/.ssh/id", "~bob/.ssh/id"},
      {"/home/u", ".ssh/id", ".ssh/id"},
      {"/home/u", "/etc/keys/id", "/etc/keys/id"},
      {"", "~/.ssh/id", ".ssh/id"},
  };
  testing_support::ScopedEnv env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home + " " + c.in);
    env.set("HOME", c.home);
    EXPECT_EQ(expandPath(c.in), c.want);
  }
}

// Within this unnamed namespace the fixture hides the struct backup::Capture, so results of
// capture() are held with auto.
class Capture : public testing::Test {
 protected:
  TempHome home;
  // Tests that skip this still capture: an identity that cannot be read leaves the two git fields
  // empty and is no error.
  void identity() { home.write(".gitconfig", "[user]\n\tname = Ada Lovelace\n\temail = ada@example.com\n"); }
  // Writes the same two texts for whatever name it is given, so captured pairs differ by path
  // alone.
  void key(const std::string& rel) {
    home.write(rel, testing_support::kPrivateKey, 0600);
    home.write(rel + ".pub", testing_support::kPublicKey);
  }
  // Keeps the order of the records, so comparing the result also checks the order in which keys
  // were captured.
  static std::vector<std::string> paths(const std::vector<KeyFile>& keys) {
    std::vector<std::string> out;
    for (const auto& k : keys) out.push_back(k.path);
    return out;
  }
};

TEST_F(Capture, EveryKeyTheClientWouldOfferIsStoredOnce) {
  identity();
  std::string outside = home.path("keys/deploy");
  // Must be set before capture(), which expands ${TARN_TEST_KEYDIR} in the Match block; an unset
  // variable would turn that key into a kUnexpandable notice.
  testing_support::ScopedEnv keyDir("TARN_TEST_KEYDIR", home.path(".ssh/env"));
  home.write(".ssh/config",
             "IdentityFile ~/.ssh/id_global\n"
             "Include config.d/*.conf " +
                 home.path("dotfiles/extra") +
                 "\n"
                 "Host *\n  IdentityFile none\n"
                 "Host two\n  IdentityFile ~/.ssh/id_first\n  IdentityFile %d/.ssh/id_second\n"
                 "  CertificateFile ~/.ssh/id_first-cert.pub\n"
                 "Match user ci\n  IdentityFile ${TARN_TEST_KEYDIR}/id_match\n"
                 "Host per-host\n  IdentityFile ~/.ssh/id_%h\n"
                 "Host gone\n  IdentityFile ~/.ssh/id_removed\n"
                 "Host hw\n  IdentityFile ~/.ssh/hw.pub\n"
                 "Host abs\n  IdentityFile " +
                 outside +
                 "\n"
                 "Host again\n  IdentityFile " +
                 home.path(".ssh/id_first") + "\n");
  home.write(".ssh/config.d/work.conf", "Host work\n  IdentityFile ~/.ssh/id_included\n");
  home.write(".ssh/config.d/notes.txt", "not included\n");
  // Lies outside ~/.ssh, so the walk reports the Include and does not follow it. The id_extra file
  // exists, yet must be missing from the result.
  home.write("dotfiles/extra", "Host extra\n  IdentityFile ~/.ssh/id_extra\n");
  for (const char* k : {".ssh/id_global", ".ssh/id_first", ".ssh/id_second", ".ssh/env/id_match", ".ssh/id_included",
                        ".ssh/id_extra", "keys/deploy"})
    key(k);
  home.write(".ssh/id_first-cert.pub", "ssh-ed25519-cert-v01@openssh.com AAAA cert\n");
  home.write(".ssh/hw.pub", testing_support::kPublicKey);
  // No configuration line names this file, so it must not be captured: keys are found by name, not
  // by listing ~/.ssh.
  home.write(".ssh/id_nopub", "");

  auto captured = capture();
  keyDir.restore();
  ASSERT_TRUE(captured) << captured.error().message;
  const Snapshot& b = captured->snapshot;
  EXPECT_EQ(b.gitUserName, "Ada Lovelace");
  ASSERT_EQ(b.configFiles.size(), 2u);
  EXPECT_EQ(b.configFiles[0], (ConfigFile{"~/.ssh/config", home.read(".ssh/config")}));
  EXPECT_EQ(b.configFiles[1], (ConfigFile{"~/.ssh/config.d/work.conf", home.read(".ssh/config.d/work.conf")}));
  // The order is that of reading: the Include stands before the first Host line, so id_included
  // comes second. The last block names id_first by its absolute path, which expands to a path
  // already stored and adds nothing.
  EXPECT_EQ(paths(b.keyFiles), (std::vector<std::string>{"~/.ssh/id_global", "~/.ssh/id_included", "~/.ssh/id_first",
                                                         "~/.ssh/id_second", "~/.ssh/id_first-cert.pub",
                                                         "~/.ssh/env/id_match", "~/.ssh/hw.pub", "~/keys/deploy"}));
  EXPECT_EQ(b.keyFiles[0].privateKey, testing_support::kPrivateKey);
  EXPECT_EQ(b.keyFiles[0].publicKey, testing_support::kPublicKey);
  // A public key or certificate named on its own is that key, with no
  // ".pub.pub" looked for.
  EXPECT_EQ(b.keyFiles[4], (KeyFile{"~/.ssh/id_first-cert.pub", std::nullopt, home.read(".ssh/id_first-cert.pub")}));
  EXPECT_EQ(b.keyFiles[6], (KeyFile{"~/.ssh/hw.pub", std::nullopt, testing_support::kPublicKey}));
  // Seven Host blocks in the main file and one in work.conf; the Match block is not counted.
  EXPECT_EQ(hostCount(b), 8u);

  using Kind = CaptureNotice::Kind;
  std::vector<std::pair<Kind, std::string>> notices;
  for (const auto& n : captured->notices) notices.emplace_back(n.kind, n.subject);
  // Includes are reported before any key line is looked at. A host-dependent name is given as
  // written, a missing key by its expanded path.
  EXPECT_EQ(notices, (std::vector<std::pair<Kind, std::string>>{{Kind::kIncludeOutside, home.path("dotfiles/extra")},
                                                                {Kind::kHostDependent, "~/.ssh/id_%h"},
                                                                {Kind::kKeyMissing, home.path(".ssh/id_removed")}}));
}

// A link to itself makes open fail with ELOOP, which does not count as absent, so capture() fails
// where a missing file would have been left out.
TEST_F(Capture, AKeyThatExistsButCannotBeReadFailsTheBackup) {
  home.write(".ssh/config", "Host a\n  IdentityFile ~/.ssh/k\n");
  struct Case {
    const char* name;
    const char* looped;  // made a link to itself, so opening it fails
    std::string want;
  };
  const std::string k = home.path(".ssh/k");
  const Case cases[] = {
      {"the private key", ".ssh/k",
       "failed to read private key " + k + ": open " + k + ": too many levels of symbolic links"},
      {"its .pub companion", ".ssh/k.pub",
       "failed to read public key " + k + ".pub: open " + k + ".pub: too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case left a looped link, and writing through it would fail. remove_all takes
    // the link itself and accepts a missing name.
    std::filesystem::remove_all(home.path(".ssh/k"));
    std::filesystem::remove_all(home.path(".ssh/k.pub"));
    key(".ssh/k");
    // Replaces one file of the fresh pair, so in the second case the private key reads well and
    // the failure comes from the companion.
    std::filesystem::remove(home.path(c.looped));
    std::filesystem::create_symlink(home.path(c.looped), home.path(c.looped));
    auto captured = capture();
    ASSERT_FALSE(captured);
    EXPECT_EQ(captured.error().message, c.want);
  }
}

TEST_F(Capture, OnlyRegularFilesOfAKeysSizeAreRead) {
  using Kind = CaptureNotice::Kind;
  const std::string k = home.path(".ssh/k");
  struct Case {
    const char* name;
    // Returns void because ASSERT_EQ needs it; a failed assertion inside leaves the lambda, not
    // the test.
    std::function<void()> make;  // puts something at ~/.ssh/k (and its .pub)
    std::vector<std::pair<Kind, std::string>> notices;
    std::vector<KeyFile> keys;
  };
  auto big = [](size_t n) { return std::string(testing_support::kPrivateKey) + std::string(n, 'A'); };
  // The filler makes up the difference to the key text, so fill is exactly kMaxKeyFileSize,
  // 1048576 bytes. The size check is "greater than", so this is accepted and one more "A" is too
  // large.
  const std::string fill = big(kMaxKeyFileSize - std::string(testing_support::kPrivateKey).size());
  const Case cases[] = {
      {"a FIFO is never waited on", [&] { ASSERT_EQ(::mkfifo(k.c_str(), 0600), 0); }, {{Kind::kNotRegular, k}}, {}},
      {"a link to a device that never ends",
       [&] { std::filesystem::create_symlink("/dev/zero", k); },
       {{Kind::kNotRegular, k}},
       {}},
      {"a directory", [&] { std::filesystem::create_directories(k); }, {{Kind::kNotRegular, k}}, {}},
      {"one byte over the bound", [&] { home.write(".ssh/k", fill + "A", 0600); }, {{Kind::kTooLarge, k}}, {}},
      {"exactly the bound", [&] { home.write(".ssh/k", fill, 0600); }, {}, {{"~/.ssh/k", fill, std::nullopt}}},
      {"a FIFO as the .pub companion",
       [&] {
         // The private key must survive a companion that is skipped: one notice for the .pub, and
         // a record with no publicKey.
         home.write(".ssh/k", testing_support::kPrivateKey, 0600);
         ASSERT_EQ(::mkfifo((k + ".pub").c_str(), 0600), 0);
       },
       {{Kind::kNotRegular, k + ".pub"}},
       {{"~/.ssh/k", testing_support::kPrivateKey, std::nullopt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(k);
    std::filesystem::remove_all(k + ".pub");
    home.write(".ssh/config", "Host a\n  IdentityFile ~/.ssh/k\n");
    c.make();
    auto captured = capture();
    ASSERT_TRUE(captured) << captured.error().message;
    std::vector<std::pair<Kind, std::string>> notices;
    for (const auto& n : captured->notices) notices.emplace_back(n.kind, n.subject);
    EXPECT_EQ(notices, c.notices);
    EXPECT_EQ(captured->snapshot.keyFiles, c.keys);
  }
  // Named directly, the device is skipped the same way.
  home.write(".ssh/config", "Host a\n  IdentityFile /dev/zero\n");
  auto captured = capture();
  ASSERT_TRUE(captured) << captured.error().message;
  ASSERT_EQ(captured->notices.size(), 1u);
  EXPECT_EQ(captured->notices[0].kind, Kind::kNotRegular);
  EXPECT_TRUE(captured->snapshot.keyFiles.empty());
}

// A missing companion is normal and gives no notice, unlike a missing private key. publicKey stays
// nullopt rather than becoming an empty string.
TEST_F(Capture, APrivateKeyWithoutItsCompanionIsStoredAlone) {
  home.write(".ssh/config", "Host a\n  IdentityFile ~/.ssh/aws.pem\n");
  home.write(".ssh/aws.pem", testing_support::kPrivateKey, 0600);
  auto captured = capture();
  ASSERT_TRUE(captured) << captured.error().message;
  EXPECT_EQ(captured->snapshot.keyFiles,
            (std::vector<KeyFile>{{"~/.ssh/aws.pem", testing_support::kPrivateKey, std::nullopt}}));
  EXPECT_TRUE(captured->notices.empty());
}

// The main file is sound; a fault in an included file still fails the whole capture, and the
// message names that file and its own line number.
TEST_F(Capture, RefusesAFileTheClientCannotRead) {
  home.write(".ssh/config", "Include inc\nHost a\n");
  home.write(".ssh/inc", "Host b\n  ProxyCommand \"nc %h\n");
  auto refused = capture();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "failed to parse SSH config: " + home.path(".ssh/inc") + ": line 2 has an unclosed quote");
}

// Comparing whole snapshots also proves that the fields not named here, such as configFiles and
// keyFiles, stayed empty.
TEST_F(Capture, NoConfigFileStillCarriesTheIdentity) {
  identity();
  auto captured = capture();
  ASSERT_TRUE(captured) << captured.error().message;
  EXPECT_EQ(captured->snapshot, (Snapshot{.gitUserName = "Ada Lovelace", .gitUserEmail = "ada@example.com"}));
}

// The main .gitconfig holds nothing but the include, so the values can come from no other place.
TEST_F(Capture, TheIdentityIsReadThroughGitIncludes) {
  home.write(".gitconfig.d/id", "[user]\n\tname = Included Name\n\temail = inc@example.com\n");
  home.write(".gitconfig", "[include]\n\tpath = ~/.gitconfig.d/id\n");
  auto captured = capture();
  ASSERT_TRUE(captured) << captured.error().message;
  EXPECT_EQ(captured->snapshot.gitUserName, "Included Name");
  EXPECT_EQ(captured->snapshot.gitUserEmail, "inc@example.com");
}

// A directory can be opened for reading but not read, so the error comes from the read step. It
// must not pass for a missing configuration, which would give an empty backup.
TEST_F(Capture, UnreadableConfigFails) {
  std::filesystem::create_directories(home.path(".ssh/config"));
  auto captured = capture();
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error().message,
            "failed to parse SSH config: read " + home.path(".ssh/config") + ": is a directory");
}

}  // namespace
}  // namespace backup
