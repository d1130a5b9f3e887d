/*
 * Feeds the parsers and lookups hand-written listings, items and command lines, so the tests run
 * no git and read no SSH configuration. The first two tests cover the listing's text and the
 * choices made from its items; the other two are tables of cases, where an empty optional marks
 * input that must give no result.
 */
#include "git/here.hpp"

#include <gtest/gtest.h>

#include <string>

namespace git {
namespace {

using namespace std::string_literals;

TEST(ConfigItems, ParsedFromTheZeroSeparatedListing) {
  // The s suffix keeps the zero bytes inside the text; built from a plain literal, the string
  // would end at the first one.
  const std::string out =
      "global\0file:/h/.gitconfig\0user.name\nAnn Lee\0"
      "local\0file:.git/config\0remote.Origin.url\ngit@github.com:acme/x\0"
      "command\0command line:\0core.bare\0"s;
  auto items = parseConfigItems(out);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].scope, "global");
  EXPECT_EQ(items[0].origin, "file:/h/.gitconfig");
  EXPECT_EQ(items[0].key, "user.name");
  EXPECT_EQ(items[0].value, "Ann Lee");
  EXPECT_EQ(originFile(items[1]), ".git/config");
  // This entry has no newline, so the whole of it is the key and the value stays empty.
  EXPECT_EQ(items[2].key, "core.bare");
  EXPECT_EQ(items[2].value, "");
  EXPECT_EQ(originFile(items[2]), "");
}

TEST(ConfigItems, TheBindingGitTakesLastAndTheRemote) {
  // The lookups under test use just the folder, so the other paths stay empty.
  const gitconfig::BindPaths bp{.dir = "/h/.config/tarn/git", .allowedSigners = {}, .lock = {}};
  const std::string dirFile = "file:/h/.config/tarn/git/binding-0000000000000001.gitconfig";
  const std::string remoteFile = "file:/h/.config/tarn/git/binding-0000000000000002.gitconfig";
  // The order is part of the test: the remote binding's items follow the directory binding's, so
  // its record is the last one and wins.
  std::vector<ConfigItem> items = {
      {"global", dirFile, "user.email", "ann@home.example"},
      {"global", dirFile, "tarn.binding.dir", "/h/src"},
      {"global", dirFile, "tarn.binding.profile", "personal"},
      {"global", dirFile, "tarn.binding.provider", "github"},
      {"global", remoteFile, "user.email", "ann@work.example"},
      {"global", remoteFile, "tarn.binding.remote", "git@github.com:acme/**"},
      {"global", remoteFile, "tarn.binding.profile", "work"},
      {"global", remoteFile, "tarn.binding.provider", "github"},
      {"global", remoteFile, "tarn.binding.host", "gh-work"},
      {"global", remoteFile, "tarn.binding.host", "github.com"},
      {"global", remoteFile, "tarn.binding.guard", "true"},
      // The same file included again, through another of its conditions.
      {"global", remoteFile, "tarn.binding.profile", "work"},
      {"global", remoteFile, "tarn.binding.host", "gh-work"},
      {"global", remoteFile, "tarn.binding.host", "github.com"},
      {"local", "file:.git/config", "remote.upstream.url", "https://github.com/other/x"},
      {"local", "file:.git/config", "remote.origin.url", "git@github.com:acme/x"},
      {"local", "file:.git/config", "remote.origin.pushurl", "git@gh-work:acme/x"},
  };
  auto b = lastBinding(items, bp);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->profile, "work");
  EXPECT_EQ(b->remote, "git@github.com:acme/**");
  EXPECT_EQ(b->email, "ann@work.example");
  // Two hosts, not four: the repeated profile item starts the list afresh.
  EXPECT_EQ(b->hosts, (std::vector<std::string>{"gh-work", "github.com"}));
  EXPECT_TRUE(b->guard);
  auto remote = defaultRemote(items);
  ASSERT_TRUE(remote);
  // "upstream" is listed first, yet "origin" is chosen, and its pushurl comes before its url.
  EXPECT_EQ(remote->name, "origin");
  EXPECT_EQ(remote->url, "git@gh-work:acme/x");
  // With no pushurl set, the url is used.
  EXPECT_EQ(pushUrls(items, "upstream"), std::vector<std::string>{"https://github.com/other/x"});
  EXPECT_TRUE(pushUrls(items, "nowhere").empty());
  // A file outside tarn's folder is no binding, whatever it holds.
  EXPECT_FALSE(bindingIn(items, "/h/elsewhere/binding-0000000000000002.gitconfig", bp));
}

TEST(Ident, NameAndEmailOfGitVar) {
  struct Case {
    std::string text;
    std::optional<std::string> name, email;
  };
  const Case cases[] = {
      {"Ann Lee <ann@work.example> 1700000000 +0100\n", "Ann Lee", "ann@work.example"},
      {"<bare@x> 1 +0000", "", "bare@x"},
      {"A <b> <c@d> 1 +0000", "A <b>", "c@d"},
      {"no email here", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parseIdent(c.text);
    // Must be an ASSERT: it ends the test before the lines below could read an expected name that
    // is not there.
    ASSERT_EQ(got.has_value(), c.name.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->name, *c.name);
    EXPECT_EQ(got->email, *c.email);
  }
}

TEST(SshCommandKey, AsTheShellSplitsTheCommand) {
  struct Case {
    std::string command;
    std::optional<std::string> key;
  };
  // The first command, as the shell sees it, closes the quote, adds an escaped quote and opens a
  // new one, all within one word. The third joins a quoted path to -i, giving the single word
  // "-i/a b/c". The last ends at -i, with no file to return.
  const Case cases[] = {
      {"ssh -i '/home/it'\\''s a home/.ssh/tarn_w_github' -o IdentitiesOnly=yes",
       "/home/it's a home/.ssh/tarn_w_github"},
      {"ssh -o IdentitiesOnly=yes -i ~/.ssh/k", "~/.ssh/k"},
      {"ssh -i\"/a b/c\"", "/a b/c"},
      {"ssh -i /a\\ b", "/a b"},
      {"ssh -v", std::nullopt},
      {"ssh -i", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sshCommandKey(c.command), c.key) << c.command;
}

}  // namespace
}  // namespace git
