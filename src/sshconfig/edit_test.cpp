/*
 * Checks the edits of a configuration text in two ways: against the exact expected bytes, and
 * against what the real client resolves from the result. The tables give a text before and after;
 * each upsert case is applied, applied again to show that nothing more changes, and then resolved
 * through SSHDashG. The first table covers replacing and appending and also compares the other
 * hosts, the second covers placement relative to blocks that match the alias as well, and the
 * third covers removal, by bytes alone. All cases edit the alias gh-work.
 */
#include "sshconfig/edit.hpp"

#include <gtest/gtest.h>

#include "ssh_dash_g.hpp"

namespace sshconfig {
namespace {

using testing_support::SSHDashG;

// Written with "\n" only; the expectations for CR LF texts pass it through crlf().
const std::string kBlock =
    "Host gh-work\n  HostName github.com\n  User git\n  IdentityFile ~/.ssh/tarn_work_github\n"
    "  IdentitiesOnly yes\n  ServerAliveInterval 60\n  ServerAliveCountMax 30\n";
// A second block for the same alias, with another host name, user and key. It serves to replace
// kBlock and be replaced by it, and as an earlier block found in the wrong place.
const std::string kOtherBlock =
    "Host gh-work\n  HostName ssh.github.com\n  User ann\n  IdentityFile ~/.ssh/tarn_home_github\n"
    "  IdentitiesOnly yes\n  ServerAliveInterval 60\n  ServerAliveCountMax 30\n";

// Puts "\r" before each "\n". The input must use plain "\n", since an existing "\r\n" would come
// out as "\r\r\n".
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The "\r" goes in first and the "\n" itself is still added below.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// One edit with its exact result. An empty `others` skips the comparison of other hosts and leaves
// the byte checks and the alias's own resolution.
struct EditCase {
  const char* name;
  std::string before, after;
  std::vector<std::string> others;  // host names whose resolution must not change
  bool aliasResolves = true;        // false: an earlier user block wins for the alias, as the client rules
};

TEST(SSHConfigEdit, UpsertTouchesOnlyTheAliasBlock) {
  // Only the first block of the alias is replaced. In the case with three copies, the first
  // becomes kBlock, the second goes because it looks like an earlier written block with its tarn
  // key, and the third, holding just a Port, stays as the user's own. In the Include case the new
  // block moves ahead of the Match, while the blank line and trailing comment after the old block
  // stay where they were.
  const EditCase cases[] = {
      {"empty file", "", kBlock, {}},
      {"appended after a last line without a line end", "Host a\n  User ua", "Host a\n  User ua\n" + kBlock, {"a"}},
      {"replaced in place; the comment above the next block stays",
       "Host a\n  User ua\n\nHost gh-work\n  HostName old.example.com\n  User old\n\n# my server\nHost srv\n"
       "  Port 2200\n",
       "Host a\n  User ua\n\n" + kBlock + "\n# my server\nHost srv\n  Port 2200\n",
       {"a", "srv"}},
      {"a user's lower-case block of the alias is replaced",
       "host gh-work\n  user someone\n  identityfile ~/.ssh/mine\n",
       kBlock,
       {}},
      {"blocks after it survive in every spelling",
       "Host gh-work\n  User old\nhost follower1\n  User f1\nHost\tfollower2\n  User f2\nHost=follower3\n"
       "  User f3\nMatch host follower4\n  User f4\nHost follower4\n  Port 2204\n",
       kBlock +
           "host follower1\n  User f1\nHost\tfollower2\n  User f2\nHost=follower3\n  User f3\nMatch host follower4\n"
           "  User f4\nHost follower4\n  Port 2204\n",
       {"follower1", "follower2", "follower3", "follower4"}},
      {"CR LF file keeps CR LF",
       "Host a\r\n  User ua\r\nHost=gh-work\r\n  User old\r\n",
       "Host a\r\n  User ua\r\n" + crlf(kBlock),
       {"a"}},
      {"CR LF file gets a CR LF block appended",
       "Host a\r\n  User ua",
       "Host a\r\n  User ua\r\n" + crlf(kBlock),
       {"a"}},
      {"a header listing other patterns is not the alias's block, and goes after it",
       "Host gh-work other\n  User listed\n",
       kBlock + "Host gh-work other\n  User listed\n",
       {"other"}},
      {"first copy replaced, stale copy removed, the user's copy kept",
       "Host gh-work\n  User one\nHost b\n  User ub\nHost gh-work\n  HostName stale.example.com\n  User stale\n"
       "  IdentityFile ~/.ssh/tarn_old_github\nHost gh-work\n  Port 2222\n",
       kBlock + "Host b\n  User ub\nHost gh-work\n  Port 2222\n",
       {"b"}},
      {"Include and Match around it stay",
       "Include ~/.ssh/conf.d/*\nMatch host gh-work\n  Compression yes\nHost gh-work\n  User old\n"
       "  Include extra.conf\n\n# trailing comment\n",
       "Include ~/.ssh/conf.d/*\n" + kBlock + "Match host gh-work\n  Compression yes\n\n# trailing comment\n",
       {"x"}},
      {"comments inside the block go with it, the one above the next block stays",
       "Host gh-work\n  # old settings\n  User old\n  # about z\nHost z\n  Port 2\n",
       kBlock + "  # about z\nHost z\n  Port 2\n",
       {"z"}},
      {"quoted header with a trailing comment",
       "Host \"gh-work\" # mine\n  User old\nHost y\n  User uy\n",
       kBlock + "Host y\n  User uy\n",
       {"y"}},
      {"header alone on the last line", "Host a\n  User ua\nHost gh-work", "Host a\n  User ua\n" + kBlock, {"a"}},
      {"global options and wildcard blocks stay",
       "Compression yes\nHost *.example.com\n  User wild\nHost gh-work\n  User old\nHost *\n  Port 2201\n",
       "Compression yes\nHost *.example.com\n  User wild\n" + kBlock + "Host *\n  Port 2201\n",
       {"a.example.com", "elsewhere"}},
  };
  // One helper serves all cases; each call below hands it the full text to resolve.
  SSHDashG ssh;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The edit works on text alone, so the result can be compared byte for byte before any client
    // is involved.
    const std::string got = upsertHostBlock(c.before, "gh-work", kBlock);
    EXPECT_EQ(got, c.after);
    EXPECT_EQ(upsertHostBlock(got, "gh-work", kBlock), got) << "applying twice changed the file";
    // Switching to another block and back must restore the same bytes, which shows that a
    // replacement leaves no line behind and does not drift to another place.
    EXPECT_EQ(upsertHostBlock(upsertHostBlock(got, "gh-work", kOtherBlock), "gh-work", kBlock), got);

    // These hosts are resolved from both texts and compared as whole results, so a change in any
    // reported option fails, not just in the ones the block sets.
    for (const auto& host : c.others) {
      auto before = ssh.resolve(c.before, host);
      // Stops the test if the client refuses the original text, since the comparison would then
      // say nothing about the edit.
      ASSERT_TRUE(before.accepted) << before.error;
      EXPECT_EQ(ssh.resolve(got, host), before) << host;
    }
    if (!c.aliasResolves) continue;
    // Exact bytes alone would not show that the client reads the block as intended, so its values
    // are asked for as well.
    auto alias = ssh.resolve(got, "gh-work");
    ASSERT_TRUE(alias.accepted) << alias.error;
    EXPECT_EQ(alias.get("hostname"), "github.com");
    EXPECT_EQ(alias.get("user"), "git");
    EXPECT_EQ(alias.get("identityfile"), "~/.ssh/tarn_work_github");
    EXPECT_EQ(alias.get("identitiesonly"), "yes");
  }
}

// The client takes the first value it meets, so the alias's block must come
// before every block that could also apply to it.
TEST(SSHConfigEdit, UpsertPlacesTheBlockBeforeBlocksThatAlsoMatch) {
  // Sets a User and an IdentityFile for every host. If this stood before the alias's block, its
  // User would win and the login would be jdoe instead of git.
  const std::string defaults = "Host *\n  User jdoe\n  IdentityFile ~/.ssh/id_personal\n";
  const struct {
    const char* name;
    // The block goes before the first block that could apply to the alias. With "Host * !gh-work"
    // followed by "Host *", the negation excludes the first one, so the block lands between the
    // two. A Match counts as possibly applying whatever its criteria. Where a blank line precedes
    // the insertion point, another follows the new block, and a comment leading into the next
    // block stays with that block.
    std::string before, after;
  } cases[] = {
      {"before Host * at the end", "Host a\n  User ua\n\n# defaults\n" + defaults,
       "Host a\n  User ua\n\n" + kBlock + "\n# defaults\n" + defaults},
      {"before a matching wildcard list", "Host a\n  User ua\nHost gh-* gl-*\n  User wild\n",
       "Host a\n  User ua\n" + kBlock + "Host gh-* gl-*\n  User wild\n"},
      {"before a '?' pattern", "Host gh-wor?\n  User q\n", kBlock + "Host gh-wor?\n  User q\n"},
      {"a negated pattern rules its block out", "Host * !gh-work\n  User notme\n" + defaults,
       "Host * !gh-work\n  User notme\n" + kBlock + defaults},
      {"a negation of another name does not", "Host * !gh-home\n  User other\n",
       kBlock + "Host * !gh-home\n  User other\n"},
      {"before any Match block", "Compression yes\nMatch exec \"true\"\n  User matched\n",
       "Compression yes\n" + kBlock + "Match exec \"true\"\n  User matched\n"},
      {"a tarn block after Host * moves up", defaults + "\n" + kOtherBlock, kBlock + defaults + "\n"},
      {"a tarn block after a Match moves to just before it",
       "Host a\n  User ua\nMatch host gh-work\n  User m\nHost b\n  User ub\n" + kOtherBlock,
       "Host a\n  User ua\n" + kBlock + "Match host gh-work\n  User m\nHost b\n  User ub\n"},
      {"nothing matching: appended as before", "Host gh-home\n  User h\nHost *.example.com\n  User e\n",
       "Host gh-home\n  User h\nHost *.example.com\n  User e\n" + kBlock},
      {"CR LF file before Host *", crlf("Host a\n  User ua\n\n" + defaults),
       crlf("Host a\n  User ua\n\n" + kBlock + "\n" + defaults)},
  };
  SSHDashG ssh;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Covers both a fresh insertion and moving a block that already stands too late; in the second
    // case the old place must be emptied as well.
    const std::string got = upsertHostBlock(c.before, "gh-work", kBlock);
    EXPECT_EQ(got, c.after);
    // Once the block is in front, the next run must recognise its place as right and not move it
    // again.
    EXPECT_EQ(upsertHostBlock(got, "gh-work", kBlock), got) << "applying twice changed the file";
    auto alias = ssh.resolve(got, "gh-work");
    ASSERT_TRUE(alias.accepted) << alias.error;
    // These would show the values of the surrounding blocks, such as jdoe or "wild", if the
    // placement were wrong.
    EXPECT_EQ(alias.get("hostname"), "github.com");
    EXPECT_EQ(alias.get("user"), "git");
    EXPECT_EQ(alias.get("identityfile"), "~/.ssh/tarn_work_github");
  }
}

// Removal differs from the upsert in that it takes every block whose header names the alias alone,
// including copies the upsert would keep as the user's own.
TEST(SSHConfigEdit, RemoveHostBlocks) {
  struct Case {
    const char* name;
    // In the second case both copies go, though one is spelled "HOST", while the blank line and
    // comment before "Host b" stay. In the last one, "Host a" keeps its "\r\n" although the
    // removed text had no final line end.
    std::string before, after;
  } cases[] = {
      {"nothing to remove", "Host a\n  User ua\n", "Host a\n  User ua\n"},
      {"every copy goes, other blocks and their lead-in stay",
       "Host gh-work\n  User one\n\n# b\nHost b\n  User ub\nHOST gh-work\n  Port 2\n", "\n# b\nHost b\n  User ub\n"},
      {"listed with other patterns stays", "Host gh-work other\n  User x\n", "Host gh-work other\n  User x\n"},
      {"CR LF and no final line end", "Host a\r\nHost gh-work\r\n  User x", "Host a\r\n"},
  };
  // The cases are independent, so EXPECT_EQ lets the rest run after a failure and the name tells
  // which one it was.
  for (const auto& c : cases) EXPECT_EQ(removeHostBlocks(c.before, "gh-work"), c.after) << c.name;
}

}  // namespace
}  // namespace sshconfig
