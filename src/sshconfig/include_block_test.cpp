/*
 * Checks adding, repeating, replacing and removing the marked Include block, then the lookup of
 * Includes outside one. Inputs are strings built in memory, and where the whole output is known it
 * is compared byte for byte. Markers come from includeBlock or the constants, so a change of their
 * wording carries over to the expectations.
 */
#include "sshconfig/include_block.hpp"

#include <gtest/gtest.h>

namespace sshconfig {
namespace {

// Whatever the file holds, the Include goes first in its line ending, adding
// it again changes nothing, and taking it out gives back every byte.
TEST(SSHConfigIncludeBlock, FirstIdempotentAndRemovedByteForByte) {
  const std::string block = includeBlock("~/.tarn/ssh_config");
  struct Case {
    std::string content;
    std::string ending;
  } cases[] = {
      {"", "\n"},
      {"Host a\n  User b\n", "\n"},
      {"Host a\n  Port 22", "\n"},
      {"Host a\r\n  User b\r\n", "\r\n"},
      {"\n\n# top comment\nInclude other\n", "\n"},
      {"Match all\n", "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    auto added = withIncludeBlock(c.content, "~/.tarn/ssh_config");
    ASSERT_TRUE(added) << added.error().message;
    // includeBlock ends its lines in "\n"; the loop rewrites each to the case's ending. Stepping
    // by the ending's size passes the newline just written: with "\r\n" put at index 10 the search
    // resumes at 12, while resuming at 11 would find the same newline again and never finish.
    std::string first = block;
    for (size_t at = 0; (at = first.find('\n', at)) != std::string::npos; at += c.ending.size())
      first.replace(at, 1, c.ending);
    EXPECT_EQ(*added, first + c.content);
    EXPECT_TRUE(hasIncludeBlock(*added));
    EXPECT_FALSE(hasIncludeBlock(c.content));

    // The second run takes the replacing path, since the first left a block at the top.
    auto again = withIncludeBlock(*added, "~/.tarn/ssh_config");
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *added);

    auto removed = withoutIncludeBlock(*added);
    ASSERT_TRUE(removed);
    ASSERT_TRUE(removed->has_value());
    EXPECT_EQ(**removed, c.content);
    auto nothing = withoutIncludeBlock(c.content);
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(nothing->has_value());
  }
}

TEST(SSHConfigIncludeBlock, ANewPathReplacesTheBlockWhereItStands) {
  // With the block between two hosts, a replacement that moved it to the top would show. The
  // quotes in the new path are part of the already rendered argument.
  const std::string content = "Host a\n" + includeBlock("/old/ssh_config") + "Host b\n";
  auto edited = withIncludeBlock(content, "\"/new path/ssh_config\"");
  ASSERT_TRUE(edited);
  EXPECT_EQ(*edited, "Host a\n" + includeBlock("\"/new path/ssh_config\"") + "Host b\n");
}

TEST(SSHConfigIncludeBlock, ABeginMarkerWithoutItsEndIsLeftAlone) {
  const std::string content = std::string(kIncludeBegin) + "\nInclude ~/.tarn/ssh_config\nHost a\n";
  EXPECT_FALSE(withIncludeBlock(content, "~/.tarn/ssh_config"));
  EXPECT_FALSE(withoutIncludeBlock(content));
  // There is no way to report the error through a bool, so the answer is the same as for no block.
  EXPECT_FALSE(hasIncludeBlock(content));
}

// An editor's auto-indent or trailing blanks leave the markers findable:
// the block is replaced in place and taken out with its indented lines.
TEST(SSHConfigIncludeBlock, MarkersAsAnEditorLeftThem) {
  const std::string begin(kIncludeBegin), end(kIncludeEnd);
  const std::string user = "Host a\n  User b\n";
  // The "\r" in the last case belongs to the line's ending, not its text, so trimming blanks and
  // tabs is enough to match the markers.
  const std::string cases[] = {
      "  " + begin + "\n  Include ~/.tarn/ssh_config\n  " + end + "\n",
      "\t" + begin + "\n\tInclude ~/.tarn/ssh_config\n\t" + end + "\n",
      begin + " \t\nInclude ~/.tarn/ssh_config\n" + end + "  \n",
      "    " + begin + "\r\n    Include ~/.tarn/ssh_config\r\n    " + end + "\r\n",
  };
  for (const auto& block : cases) {
    SCOPED_TRACE(block);
    EXPECT_TRUE(hasIncludeBlock(block + user));
    auto removed = withoutIncludeBlock(block + user);
    ASSERT_TRUE(removed);
    ASSERT_TRUE(removed->has_value());
    EXPECT_EQ(**removed, user);
    auto replaced = withIncludeBlock(block + user, "/new/ssh_config");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->find("~/.tarn/ssh_config"), std::string::npos) << *replaced;
    EXPECT_EQ(replaced->find(begin), replaced->rfind(begin)) << "one block, not two: " << *replaced;
    // The path is named here, yet nothing is reported, because a marked block ends the lookup.
    EXPECT_FALSE(unmarkedInclude(block + user, {"~/.tarn/ssh_config"}));
  }
}

// Without the markers an Include of the server file is named by its line;
// other includes, comments and a marked block are not.
TEST(SSHConfigIncludeBlock, AnIncludeWithoutMarkersIsNamed) {
  // Two spellings of one file, as names are matched literally; the INCLUDE= case matches the
  // second once its quotes are read away.
  const std::vector<std::string> names = {"~/.tarn/ssh_config", "/home/u/.tarn/ssh_config"};
  struct Case {
    std::string content;
    size_t line;  // 0: none
  } cases[] = {
      {"Host a\n  Include ~/.tarn/ssh_config\n", 2},
      {"# moved\nINCLUDE=\"/home/u/.tarn/ssh_config\"\n", 2},
      {"Include ~/.ssh/other ~/.tarn/ssh_config\n", 1},
      {"Include ~/.ssh/other\n# Include ~/.tarn/ssh_config\n", 0},
      {"Host a\n", 0},
      {includeBlock("~/.tarn/ssh_config") + "Host a\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    auto found = unmarkedInclude(c.content, names);
    if (c.line == 0) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->number, c.line);
  }
}

}  // namespace
}  // namespace sshconfig
