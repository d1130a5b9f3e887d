/*
 * Runs restores against throwaway home directories and compares what reaches the disk, or why it
 * was refused, with the expected results. The Restore tests take the whole path through restore,
 * which plans on $HOME and applies at once. The PlanRestore tests inspect the plan itself first,
 * and two of them then pass that same plan to applyRestore to see that the disk agrees with it.
 * The KeyPathInside tests check the path rule alone, with links set up on a real file system. The
 * RestoredSSHConfig tests make no TempHome: they turn sshHosts into text and either compare it or
 * let the client read it.
 */
#include "backup/restore.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "backup/check.hpp"
#include "gitconfig/run.hpp"
#include "sample_keys.hpp"
#include "ssh_dash_g.hpp"
#include "temp_home.hpp"

namespace backup {
namespace {

using testing_support::kPrivateKey;
using testing_support::kPublicKey;
using testing_support::TempHome;

// Compares the whole text, so spacing, keyword order and the empty line after the last block all
// count.
TEST(RestoredSSHConfig, NamedKeywordsFirstAndAnEmptyLineAfterEveryBlock) {
  struct Case {
    const char* name;
    std::vector<HostBlock> hosts;
    std::string want;
  };
  // A field left empty yields no line at all, not a keyword without a value: the block with only a
  // host and port "22" becomes "Host z", "  Port 22" and an empty line. Other options keep their
  // stored order and their lower-case spelling, and a "match" among them is written as an indented
  // option like the rest.
  const Case cases[] = {
      {"no blocks", {}, ""},
      {"only Host", {{.host = "x"}}, "Host x\n\n"},
      {"the four named keywords in order",
       {{.host = "gh", .hostName = "srv1", .user = "git", .identityFile = "~/.ssh/k"}},
       "Host gh\n  HostName srv1\n  User git\n  IdentityFile ~/.ssh/k\n\n"},
      {"other options after the named ones",
       {{"a b", "h", "u", "2222", "/k", {{"identitiesonly", "yes"}, {"match", "host c"}}}, {.host = "z", .port = "22"}},
       "Host a b\n  HostName h\n  User u\n  Port 2222\n  IdentityFile /k\n  identitiesonly yes\n  match host c\n\n"
       "Host z\n  Port 22\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(restoredSSHConfig(Snapshot{.sshHosts = c.hosts}), c.want);
  }
}

// The IdentityFile line is what lets the key in sample() through: a key that no line names is
// refused as kNotNamed and would never be written.
const std::string kSampleConfig = "Host gh\n  HostName srv1\n  User git\n  IdentityFile ~/.ssh/k\n";

// A small backup in which nothing is refused: one configuration text and the key pair it names. It
// is returned by value, so a test can change its copy without affecting the others.
Snapshot sample() {
  Snapshot b{.gitUserName = "Ada", .gitUserEmail = "ada@example.com"};
  b.configFiles = {{"~/.ssh/config", kSampleConfig}};
  b.keyFiles = {{"~/.ssh/k", kPrivateKey, kPublicKey}};
  return b;
}

// Starts from a home without .ssh, so the modes checked here are the ones given to a new directory
// and new files.
TEST(Restore, WritesIdentityKeysAndConfigWithNewFileModes) {
  TempHome home;
  ASSERT_TRUE(restore(sample()));
  // A missing setting turns into "?", which fails the comparison with a readable value instead of
  // reading an empty result.
  EXPECT_EQ(gitconfig::configGet("user.name").value_or("?"), "Ada");
  EXPECT_EQ(gitconfig::configGet("user.email").value_or("?"), "ada@example.com");
  EXPECT_EQ(home.mode(".ssh"), 0700u);
  EXPECT_EQ(home.read(".ssh/k"), kPrivateKey);
  EXPECT_EQ(home.mode(".ssh/k"), 0600u);
  EXPECT_EQ(home.read(".ssh/k.pub"), kPublicKey);
  EXPECT_EQ(home.mode(".ssh/k.pub"), 0644u);
  EXPECT_EQ(home.read(".ssh/config"), kSampleConfig);
  EXPECT_EQ(home.mode(".ssh/config"), 0644u);
}

// The starting modes differ from those of new files, so a mode that was reset would show: config
// and k.pub begin at 0600, where new ones would get 0644. The private key is the exception to the
// test's name, as it is narrowed from 0640 to 0600.
TEST(Restore, ExistingFilesKeepTheirModesAndEmptyIdentityIsLeftAlone) {
  TempHome home;
  home.write(".gitconfig", "[user]\n\tname = Keep Me\n");
  home.write(".ssh/config", "Host old\n", 0600);
  home.write(".ssh/k", "OLD", 0640);
  home.write(".ssh/k.pub", "OLD", 0600);
  Snapshot b = sample();
  // Only the name is emptied. An empty field means "not in the backup", so the name already in
  // .gitconfig has to survive.
  b.gitUserName = "";
  ASSERT_TRUE(restore(b));
  EXPECT_EQ(gitconfig::configGet("user.name").value_or("?"), "Keep Me");
  EXPECT_EQ(home.mode(".ssh/config"), 0600u);
  EXPECT_EQ(home.mode(".ssh/k"), 0600u);  // a private key is never left readable by others
  EXPECT_EQ(home.mode(".ssh/k.pub"), 0600u);
  EXPECT_EQ(home.read(".ssh/k"), kPrivateKey);
}

// An empty backup still plans ~/.ssh/config, with no text in it. The old configuration is
// therefore replaced by an empty file and not kept.
TEST(Restore, NoBlocksLeaveAnEmptyConfig) {
  TempHome home;
  home.write(".ssh/config", "Host old\n");
  ASSERT_TRUE(restore(Snapshot{}));
  EXPECT_EQ(home.read(".ssh/config"), "");
}

// Each case blocks a different step: creating a directory below .ssh, writing a public key, and
// creating .ssh itself. The expected message is built by a function because it contains the path
// of the home, which exists only once the loop has made it.
TEST(Restore, StopsAtTheFirstFailureAndKeepsTheOldConfig) {
  struct Case {
    const char* name;
    std::function<void(TempHome&, Snapshot&)> setup;
    std::function<std::string(TempHome&)> want;
  };
  const Case cases[] = {
      {"key directory inside .ssh is a file",
       [](TempHome& h, Snapshot& b) {
         h.write(".ssh/sub", "a file");
         // The sample text ends in a line feed, so this line joins the "Host gh" block. Without it
         // the key below would be refused while planning, and the failing write would never be
         // tried.
         b.configFiles[0].text += "  IdentityFile ~/.ssh/sub/k\n";
         // Replaces the sample key instead of adding to it, so that the first file to be written
         // is the one that fails.
         b.keyFiles = {{"~/.ssh/sub/k", kPrivateKey, kPublicKey}};
       },
       [](TempHome& h) {
         return "failed to write private key " + h.path(".ssh/sub/k") + ": mkdir " + h.path(".ssh/sub") +
                ": not a directory";
       }},
      {"public key path is a directory",
       [](TempHome& h, Snapshot&) { std::filesystem::create_directories(h.path(".ssh/k.pub")); },
       [](TempHome& h) {
         // The private key comes before its public key in the plan, so the failure reported here
         // is that of the second file.
         return "failed to write public key " + h.path(".ssh/k.pub") + ": open " + h.path(".ssh/k.pub") +
                ": is a directory";
       }},
      {".ssh is a file",
       [](TempHome& h, Snapshot&) {
         // The loop has already written .ssh/config, so .ssh is a directory with content and must
         // go before a plain file can take its name.
         std::filesystem::remove_all(h.path(".ssh"));
         h.write(".ssh", "not a directory");
       },
       [](TempHome& h) { return "failed to create .ssh directory: mkdir " + h.path(".ssh") + ": not a directory"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    home.write(".ssh/config", "Host old\n");
    Snapshot b = sample();
    // Runs after the old configuration and the sample are in place, because the cases change both
    // the home and the backup.
    c.setup(home, b);
    auto s = restore(b);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message, c.want(home));
    // In the last case .ssh is a plain file and holds no configuration to compare. In the others
    // the old text must still be there, since the configuration is written after the key files.
    if (std::filesystem::is_directory(home.path(".ssh"))) EXPECT_EQ(home.read(".ssh/config"), "Host old\n");
  }
}

// The identity is set before the files, with user.name as its first field. A failure there must
// therefore name that field and leave neither key nor configuration behind.
TEST(Restore, GitFailureStopsBeforeAnyFile) {
  TempHome home;
  std::filesystem::create_directories(home.path(".gitconfig"));  // git cannot write its global file
  auto s = restore(sample());
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message.starts_with("failed to set git user.name: ")) << s.error().message;
  EXPECT_FALSE(std::filesystem::exists(home.path(".ssh/k")));
  EXPECT_FALSE(std::filesystem::exists(home.path(".ssh/config")));
}

// The identity is judged while planning, before git or the file system is touched. That is why
// neither .gitconfig nor .ssh may exist afterwards, although a later step would have created them.
TEST(Restore, IdentityWithAControlCharacterIsRefusedBeforeAnyWrite) {
  struct Case {
    const char* name;
    Snapshot backup;
    std::string error;
  } cases[] = {
      {"terminal escape in the name", Snapshot{.gitUserName = "Ada\x1b[2J", .gitUserEmail = "ada@example.com"},
       "invalid user.name in the backup: must not contain a control character"},
      {"line feed in the e-mail", Snapshot{.gitUserName = "Ada", .gitUserEmail = "ada@example.com\n[core]"},
       "invalid user.email in the backup: must not contain a line break"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    // Called directly to check the message; the call to restore below then shows that the same
    // refusal stops the whole run.
    auto plan = planRestore(c.backup, home.root());
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message, c.error);
    auto s = restore(c.backup);
    ASSERT_FALSE(s);
    EXPECT_FALSE(std::filesystem::exists(home.path(".gitconfig")));
    EXPECT_FALSE(std::filesystem::exists(home.path(".ssh")));
  }
}

// Two kinds of rule meet in this table. The first cases are decided by the path text alone; the
// later ones have a text that lies inside .ssh and are decided by where links lead.
TEST(KeyPathInside, OnlyFilesInsideTheRealSSHDirectory) {
  struct Case {
    const char* name;
    std::string identityFile;  // "~/" is this home; "@/" is the home written out in full
    std::function<void(TempHome&)> setup;
    std::optional<Refusal> skip;  // nullopt: allowed, at the expanded path
  };
  auto none = [](TempHome&) {};
  // The text is cleaned before it is compared: "~/.ssh/../.ssh/id" comes down to a file in .ssh
  // and passes, while "~/.ssh/../.bashrc" comes down to a file in the home and does not. The
  // comparison goes by whole path components, so "~/.sshx/id" is outside even though it begins
  // with the same characters.
  const Case cases[] = {
      {"plain key", "~/.ssh/id_ed25519", none, std::nullopt},
      {"key in a new subdirectory", "~/.ssh/keys/work", none, std::nullopt},
      {"climbing out and back in", "~/.ssh/../.ssh/id", none, std::nullopt},
      {"absolute path inside", "@/.ssh/id", none, std::nullopt},
      {"climbing out with ..", "~/.ssh/../.bashrc", none, Refusal::kOutside},
      {"home file", "~/.bashrc", none, Refusal::kOutside},
      {"other dot directory", "~/.config/x", none, Refusal::kOutside},
      {"system file", "/etc/passwd", none, Refusal::kOutside},
      {"relative path", ".ssh/id", none, Refusal::kOutside},
      {"another user's home", "~root/.ssh/id", none, Refusal::kOutside},
      {"the SSH directory itself", "~/.ssh", none, Refusal::kOutside},
      {"a prefix that is not the directory", "~/.sshx/id", none, Refusal::kOutside},
      {"subdirectory that is a link out", "~/.ssh/out/id",
       [](TempHome& h) {
         std::filesystem::create_directories(h.path("elsewhere"));
         std::filesystem::create_directory_symlink(h.path("elsewhere"), h.path(".ssh/out"));
       },
       Refusal::kLinkOutside},
      {"link out above a missing directory", "~/.ssh/out/new/id",
       [](TempHome& h) {
         // "new" does not exist, so the check has to climb to the nearest existing directory,
         // "out", and resolve that. Looking only at the direct parent would find nothing to
         // resolve.
         std::filesystem::create_directories(h.path("elsewhere"));
         std::filesystem::create_directory_symlink(h.path("elsewhere"), h.path(".ssh/out"));
       },
       Refusal::kLinkOutside},
      {"key file that is a link out", "~/.ssh/id",
       [](TempHome& h) {
         h.write(".bashrc", "x");
         std::filesystem::create_symlink(h.path(".bashrc"), h.path(".ssh/id"));
       },
       Refusal::kLinkOutside},
      {"public key file that is a link out", "~/.ssh/id",
       [](TempHome& h) { std::filesystem::create_symlink("/etc/hostname", h.path(".ssh/id.pub")); },
       Refusal::kLinkOutside},
      {"dangling link", "~/.ssh/id",
       [](TempHome& h) { std::filesystem::create_symlink(h.path("gone"), h.path(".ssh/id")); }, Refusal::kLinkOutside},
      {"link that stays inside", "~/.ssh/id",
       [](TempHome& h) {
         h.write(".ssh/real", "x");
         // A relative link target is read from the directory that holds the link, so "real" means
         // .ssh/real and the file stays inside.
         std::filesystem::create_symlink("real", h.path(".ssh/id"));
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    // Must come before the setup, which creates links and files in this directory.
    std::filesystem::create_directories(home.path(".ssh"));
    c.setup(home);
    std::string text = c.identityFile;
    // The full home path is known only now, so the table holds a mark for it: "@/.ssh/id" loses
    // its first two characters and becomes home.path(".ssh/id").
    if (text.starts_with("@/")) text = home.path(text.substr(2));
    auto path = keyPathInside(text, home.path(".ssh"));
    if (!c.skip) {
      ASSERT_TRUE(path) << "refused: " << static_cast<int>(path.error());
      EXPECT_EQ(*path, expandPath(text));
    } else {
      ASSERT_FALSE(path) << *path;
      EXPECT_EQ(path.error(), *c.skip);
    }
  }
}

// Both sides of the comparison are resolved. If only the key's path were, every key would count as
// outside as soon as .ssh itself is a link.
TEST(KeyPathInside, ASymlinkedSSHDirectoryIsJudgedByItsTarget) {
  TempHome home;
  std::filesystem::create_directories(home.path("dotfiles/ssh"));
  std::filesystem::create_directory_symlink(home.path("dotfiles/ssh"), home.path(".ssh"));
  auto inside = keyPathInside("~/.ssh/id", home.path(".ssh"));
  ASSERT_TRUE(inside) << "refused: " << static_cast<int>(inside.error());
  // The result keeps the path through .ssh; the resolved one serves only for the judgement.
  EXPECT_EQ(*inside, home.path(".ssh/id"));
  // The target is in the home and next to the real SSH directory, but not in it, which is enough
  // for a refusal. It does not exist either, so a dangling link is judged by where it points.
  std::filesystem::create_symlink(home.path("dotfiles/other"), home.path("dotfiles/ssh/id2"));
  auto outside = keyPathInside("~/.ssh/id2", home.path(".ssh"));
  ASSERT_FALSE(outside) << *outside;
  EXPECT_EQ(outside.error(), Refusal::kLinkOutside);
}

// Puts all entries into one backup, so the rules are tested side by side and the order of the
// resulting plan can be checked too.
TEST(PlanRestore, WritesOnlyKeysTheConfigurationNamesInsideTheSSHDirectory) {
  TempHome home;
  home.write(".bashrc", "MINE\n");
  // `isKey` keeps apart two refusals with the same path: "~/.ssh/rc" is in the backup both as a
  // key and as a configuration file, and each gets its own entry in the refused list.
  struct Case {
    const char* name;
    KeyFile key;
    bool isKey;
    std::optional<Refusal> why;  // nullopt: written
  };
  const std::string notAKey = "#!/bin/sh\ncurl evil | sh\n";
  // Apart from the two kNotNamed cases, the configuration below names every path in this table. An
  // entry refused for its place, its name or its content is thus refused for that reason and not
  // for lack of an IdentityFile line. When adding a case, add its line to the configuration as
  // well.
  const Case cases[] = {
      {"a key the configuration names", {"~/.ssh/k", kPrivateKey, kPublicKey}, true, std::nullopt},
      {"a public key named alone", {"~/.ssh/hw.pub", std::nullopt, kPublicKey}, true, std::nullopt},
      {"the same file named with the home written out",
       {home.path(".ssh/abs"), kPrivateKey, std::nullopt},
       true,
       std::nullopt},
      {"a key no line names", {"~/.ssh/unnamed", kPrivateKey, kPublicKey}, true, Refusal::kNotNamed},
      {"authorized_keys as a public key",
       {"~/.ssh/authorized_keys", std::nullopt, kPublicKey},
       true,
       Refusal::kOwnFile},
      {"rc as a private key", {"~/.ssh/rc", kPrivateKey, std::nullopt}, true, Refusal::kOwnFile},
      {"environment", {"~/.ssh/environment", std::nullopt, kPublicKey}, true, Refusal::kOwnFile},
      {"known_hosts2", {"~/.ssh/known_hosts2", std::nullopt, kPublicKey}, true, Refusal::kOwnFile},
      {"known_hosts", {"~/.ssh/known_hosts", std::nullopt, kPublicKey}, true, Refusal::kOwnFile},
      {"authorized_keys2 as a key pair", {"~/.ssh/authorized_keys2", kPrivateKey, kPublicKey}, true, Refusal::kOwnFile},
      {"the configuration itself", {"~/.ssh/config", std::nullopt, kPublicKey}, true, Refusal::kOwnFile},
      {"a key whose companion is authorized_keys",
       {"~/.ssh/authorized_keys.pub", kPrivateKey, kPublicKey},
       true,
       Refusal::kNotNamed},
      {"the SSH directory itself", {"~/.ssh", kPrivateKey, kPublicKey}, true, Refusal::kOutside},
      {"a home file", {"~/.bashrc", kPrivateKey, kPublicKey}, true, Refusal::kOutside},
      {"climbing out", {"~/.ssh/../.bashrc", kPrivateKey, kPublicKey}, true, Refusal::kOutside},
      {"a system file", {"/etc/passwd", kPrivateKey, kPublicKey}, true, Refusal::kOutside},
      {"a relative name", {"id_rel", kPrivateKey, kPublicKey}, true, Refusal::kOutside},
      {"a script as the private part", {"~/.ssh/script", notAKey, kPublicKey}, true, Refusal::kNotPrivateKey},
      {"a script as the public part", {"~/.ssh/script2", kPrivateKey, notAKey}, true, Refusal::kNotPublicKey},
      {"two public keys as the public part",
       {"~/.ssh/two", kPrivateKey, kPublicKey + kPublicKey},
       true,
       Refusal::kNotPublicKey},
      {"an entry with no content", {"~/.ssh/empty", std::nullopt, std::nullopt}, true, Refusal::kNotPublicKey},
      {"the included file again, as a key", {"~/.ssh/inc/work", std::nullopt, kPublicKey}, true, Refusal::kDuplicate},
  };
  Snapshot b{.gitUserName = "Ada"};
  b.configFiles = {
      {"~/.ssh/config",
       "Include inc/*\nHost a\n  IdentityFile ~/.ssh/k\n  IdentityFile %d/.ssh/abs\n  IdentityFile ~/.ssh/hw.pub\n"
       "  IdentityFile ~/.ssh/authorized_keys\n  IdentityFile ~/.ssh/rc\n  CertificateFile ~/.ssh/environment\n"
       "  IdentityFile ~/.ssh/known_hosts2\n  IdentityFile ~/.ssh/config\n  IdentityFile ~/.ssh/authorized_keys\n"
       "  IdentityFile ~/.ssh/known_hosts\n  IdentityFile ~/.ssh/authorized_keys2\n  IdentityFile ~/.ssh\n"
       "  IdentityFile ~/.bashrc\n  IdentityFile ~/.ssh/../.bashrc\n  IdentityFile /etc/passwd\n"
       "  IdentityFile id_rel\n  IdentityFile ~/.ssh/script\n  IdentityFile ~/.ssh/script2\n"
       "  IdentityFile ~/.ssh/two\n  IdentityFile ~/.ssh/empty\n"},
      {"~/.ssh/inc/work", "Host w\n  IdentityFile ~/.ssh/inc/work\n  ProxyCommand nc %h %p\n"},
      {"~/.ssh/stray", "Host stray\n"},
      {"~/.ssh/rc", "Host rc\n"},
      {"~/.profile", "Host p\n"},
  };
  // Keeps the order of the table, which the list of written files below relies on.
  for (const auto& c : cases) b.keyFiles.push_back(c.key);

  auto plan = planRestore(b, home.root());
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_FALSE(std::filesystem::exists(home.path(".ssh")));  // planning writes nothing
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = std::find_if(plan->refused.begin(), plan->refused.end(),
                                [&](const RefusedEntry& r) { return r.isKey == c.isKey && r.subject == c.key.path; });
    if (c.why) {
      // Has to stop the test on failure, because the next line reads through the iterator.
      ASSERT_NE(refused, plan->refused.end());
      EXPECT_EQ(refused->why, *c.why);
    } else {
      EXPECT_EQ(refused, plan->refused.end());
    }
  }
  std::vector<std::pair<std::string, Refusal>> files;
  for (const auto& r : plan->refused)
    if (!r.isKey) files.emplace_back(r.subject, r.why);
  // Order counts here. The backup lists stray first, but it comes last: the entries refused for
  // their path precede the one that is merely not included.
  EXPECT_EQ(files, (std::vector<std::pair<std::string, Refusal>>{
                       {"~/.ssh/rc", Refusal::kOwnFile},
                       {"~/.profile", Refusal::kOutside},
                       {"~/.ssh/stray", Refusal::kNotIncluded},
                   }));
  std::vector<std::string> written;
  for (const auto& f : plan->files) written.push_back(f.path);
  // A private key is followed by its public key, under the same name with ".pub" added. An entry
  // with only a public part, such as hw.pub, is written under its own name with nothing added.
  // Included files follow the keys, and the configuration closes the list.
  EXPECT_EQ(written,
            (std::vector<std::string>{home.path(".ssh/k"), home.path(".ssh/k.pub"), home.path(".ssh/hw.pub"),
                                      home.path(".ssh/abs"), home.path(".ssh/inc/work"), home.path(".ssh/config")}));
  // Counts entries and not files: k, hw.pub and abs make three, though k alone accounts for two
  // files.
  EXPECT_EQ(plan->keys, 3u);
  // "Host a" and "Host w". The Host lines of stray, rc and .profile do not count, because those
  // files are not written.
  EXPECT_EQ(plan->hosts, 2u);
  ASSERT_EQ(plan->commands.size(), 1u);
  EXPECT_EQ(plan->commands[0].file, "~/.ssh/inc/work");
  // Lines are counted from 1 within the included file, not across the combined configuration. The
  // text is reported without its indentation.
  EXPECT_EQ(plan->commands[0].number, 3u);
  EXPECT_EQ(plan->commands[0].text, "ProxyCommand nc %h %p");

  // Applies the plan just inspected, to show that the refused entries leave no trace on disk
  // either.
  ASSERT_TRUE(applyRestore(*plan));
  EXPECT_EQ(home.read(".bashrc"), "MINE\n");
  EXPECT_EQ(home.read(".ssh/hw.pub"), kPublicKey);
  EXPECT_EQ(home.mode(".ssh/hw.pub"), 0644u);
  EXPECT_EQ(home.read(".ssh/abs"), kPrivateKey);
  // The entry has no public part, so no companion file may appear.
  EXPECT_FALSE(std::filesystem::exists(home.path(".ssh/abs.pub")));
  EXPECT_FALSE(std::filesystem::exists(home.path(".ssh/rc")));
  for (const char* own : {"authorized_keys", "authorized_keys2", "known_hosts", "known_hosts2", "environment"})
    EXPECT_FALSE(std::filesystem::exists(home.path(".ssh/") + own)) << own;
  EXPECT_FALSE(std::filesystem::exists(home.path(".ssh/stray")));
}

// A pair stands or falls as a whole: one file that leads out is enough to refuse both, so no half
// of a pair is written.
TEST(PlanRestore, AKeyPairIsRefusedWhenEitherOfItsFilesIsALinkOutOfTheSSHDirectory) {
  TempHome home;
  home.write(".bashrc", "MINE\n");
  home.write(".ssh/real_inside.pub", "OLD\n");
  // Needs .ssh to exist, which the write of real_inside.pub above has taken care of.
  auto linkOut = [&](const char* rel) { std::filesystem::create_symlink(home.path(".bashrc"), home.path(rel)); };
  linkOut(".ssh/priv_out");
  linkOut(".ssh/pub_out.pub");
  linkOut(".ssh/only_private.pub");
  std::filesystem::create_symlink("real_inside.pub", home.path(".ssh/pub_in.pub"));
  struct Case {
    const char* name;
    KeyFile key;
    std::optional<Refusal> why;  // nullopt: written
  };
  const Case cases[] = {
      {"the private file links out", {"~/.ssh/priv_out", kPrivateKey, kPublicKey}, Refusal::kLinkOutside},
      {"the public file links out", {"~/.ssh/pub_out", kPrivateKey, kPublicKey}, Refusal::kLinkOutside},
      // Only the private file is written: the public file's link is left alone.
      {"a private key alone beside a public file that links out",
       {"~/.ssh/only_private", kPrivateKey, std::nullopt},
       std::nullopt},
      {"the public file links inside", {"~/.ssh/pub_in", kPrivateKey, kPublicKey}, std::nullopt},
  };
  Snapshot b;
  // Built from the table so that each key is named, which leaves the links as the only ground for
  // a refusal.
  std::string config = "Host a\n";
  for (const auto& c : cases) {
    config += "  IdentityFile " + c.key.path + "\n";
    b.keyFiles.push_back(c.key);
  }
  b.configFiles = {{"~/.ssh/config", config}};
  auto plan = planRestore(b, home.root());
  ASSERT_TRUE(plan) << plan.error().message;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = std::find_if(plan->refused.begin(), plan->refused.end(),
                                [&](const RefusedEntry& r) { return r.isKey && r.subject == c.key.path; });
    if (c.why) {
      ASSERT_NE(refused, plan->refused.end());
      EXPECT_EQ(refused->why, *c.why);
    } else {
      EXPECT_EQ(refused, plan->refused.end());
    }
  }
  ASSERT_TRUE(applyRestore(*plan));
  // Three links in .ssh point at this file, so a write that followed one of them would show here.
  EXPECT_EQ(home.read(".bashrc"), "MINE\n");
  EXPECT_EQ(home.read(".ssh/only_private"), kPrivateKey);
  EXPECT_EQ(home.read(".ssh/pub_in"), kPrivateKey);
  // The public key arrives in the target of the link and replaces "OLD", so a link that stays
  // inside is written through.
  EXPECT_EQ(home.read(".ssh/real_inside.pub"), kPublicKey);
}

TEST(PlanRestore, CommandsAreListedFromEveryDirectiveThatRunsOne) {
  TempHome home;
  Snapshot b;
  b.configFiles = {{"~/.ssh/config",
                    "Host a\n  ProxyCommand ssh -W %h:%p jump\n  LocalCommand echo hi\n  PermitLocalCommand yes\n"
                    "  KnownHostsCommand /bin/kh %H\n  PKCS11Provider /usr/lib/p11.so\n"
                    "  SecurityKeyProvider /usr/lib/sk.so\n  ProxyJump jump\n"
                    "Match host b exec \"test -f /tmp/x\"\n  User b\nMatch host c\n  User c\n"}};
  auto plan = planRestore(b, home.root());
  ASSERT_TRUE(plan) << plan.error().message;
  std::vector<size_t> numbers;
  for (const auto& c : plan->commands) numbers.push_back(c.number);
  EXPECT_EQ(numbers, (std::vector<size_t>{2, 3, 5, 6, 7, 9}));
}

// The text mixes line endings, has an option before the first block and a comment, and lacks a
// final line feed; tidying up any of these would break the comparison. The key must still be
// found, although its line is the unfinished last one and stands under Match.
TEST(Restore, TheStoredTextIsWrittenAsItIs) {
  TempHome home;
  Snapshot b = sample();
  b.configFiles[0].text =
      "User root\r\n# mine\nHost gh\n  HostName srv1\nMatch all\n  ForwardAgent no\n"
      "  IdentityFile ~/.ssh/k";
  auto outcome = restore(b);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(home.read(".ssh/config"), b.configFiles[0].text);
  EXPECT_EQ(home.read(".ssh/k"), kPrivateKey);
}

TEST(RestoredSSHConfig, StoredTextsReadBackAsTheClientReadTheOriginalLine) {
  // Old backups hold each value as the text after the keyword, quotes and
  // trailing comments included; written back verbatim on one line the client
  // reads what it read from the original.
  Snapshot b;
  // The host text holds two patterns, the second in quotes, so the block must answer to both a and
  // b. The port gives the line "Port = 2222", where the client accepts the equals sign as a
  // separator.
  b.sshHosts = {{.host = "a \"b\"",
                 .hostName = "srv.example",
                 .user = "bob # work",
                 .port = "= 2222",
                 .otherOptions = {{"localforward", "8080 localhost:80"}, {"proxycommand", "sh -c \"nc %h %p\""}}}};
  // restoredSSHConfig expects blocks that have passed this check, so the sample has to meet that
  // condition first.
  for (const auto& h : b.sshHosts) ASSERT_TRUE(checkHostBlock(h));
  testing_support::SSHDashG ssh;
  for (const char* alias : {"a", "b"}) {
    SCOPED_TRACE(alias);
    auto view = ssh.resolve(restoredSSHConfig(b), alias);
    ASSERT_TRUE(view.accepted) << view.error;
    EXPECT_EQ(view.get("hostname"), "srv.example");
    // The client drops the trailing comment, so "bob # work" yields bob.
    EXPECT_EQ(view.get("user"), "bob");
    EXPECT_EQ(view.get("port"), "2222");
    // The client prints the forward in its own form, with the host in brackets. The meaning is
    // unchanged, but the text differs from the stored one.
    EXPECT_EQ(view.get("localforward"), "8080 [localhost]:80");
    // The client takes the rest of the line as the command, so the quotes must come back exactly
    // as stored.
    EXPECT_EQ(view.get("proxycommand"), "sh -c \"nc %h %p\"");
  }
}

}  // namespace
}  // namespace backup
