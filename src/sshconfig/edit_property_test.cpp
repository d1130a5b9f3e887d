// Random configurations built from valid lines, edited, and judged: nothing
// outside the alias's own block may change, and the real client must resolve
// every other host exactly as before.
#include <gtest/gtest.h>

#include <random>

#include "ssh_dash_g.hpp"
#include "sshconfig/document.hpp"
#include "sshconfig/edit.hpp"

namespace sshconfig {
namespace {

using testing_support::SSHDashG;

// The alias and the Host line inside kBlock must name the same host, because the test passes both
// to upsertHostBlock and later finds the block again by the alias.
const std::string kAlias = "gh-work";
const std::string kBlock =
    "Host gh-work\n  HostName github.com\n  User git\n  IdentityFile ~/.ssh/tarn_work_github\n"
    "  IdentitiesOnly yes\n  ServerAliveInterval 60\n  ServerAliveCountMax 30\n";
// Hosts whose resolution is compared before and after the edit. gamma.example.com falls under the
// generated pattern "*.example.com" and delta under "d*", so wildcard blocks take part in that
// comparison too.
const std::vector<std::string> kOthers = {"alpha", "beta", "gamma.example.com", "delta"};

// Builds one configuration from a start number. All choices draw from the single engine, so within
// one build the same number gives the same text, and adding, removing or reordering a draw changes
// what follows it in every case.
class Generator {
 public:
  explicit Generator(unsigned start) : rng_(start) {}

  std::string config() {
    // One configuration in four uses CR LF, and the choice holds for the whole text, so line ends
    // are not mixed.
    crlf_ = pick(4) == 0;
    std::vector<std::string> lines;
    // Up to two options stand before the first header, where they apply to every host.
    for (int i = pick(3); i > 0; --i) lines.push_back(pickOf(safeOption()));
    for (int blocks = pick(7); blocks > 0; --blocks) {
      for (int i = pick(3) == 0 ? pick(3) : 0; i > 0; --i) lines.push_back(filler());
      int kind = pick(10);
      // Of the ten kinds, 0 to 4 give a block for one host, 5 and 6 a pattern block, 7 and 8 a
      // Match block, and 9 a lone Include.
      if (kind < 5) {
        // A literal block for one host; the alias's copies look either like
        // ours or like a user's own.
        bool alias = pick(3) == 0;
        std::string host = alias ? kAlias : pickOf(kOthers);
        lines.push_back(header(host));
        bool own = alias && pick(2) == 0;
        for (int i = 1 + pick(4); i > 0; --i) lines.push_back(own ? ownOption() : anyOption(host));
      } else if (kind < 7) {
        const char* patterns[] = {"*.example.com", "d*", "alpha beta", "gh-work alpha", "!beta *", "*"};
        lines.push_back(pickOf(std::vector<std::string>{"Host ", "host\t", "Host="}) + pickOf(patterns));
        for (int i = 1 + pick(2); i > 0; --i) lines.push_back(pickOf(safeOption()));
      } else if (kind < 9) {
        const char* criteria[] = {"host alpha", "host gh-work", "all", "host beta,delta", "user nobody-here"};
        lines.push_back(pickOf(std::vector<std::string>{"Match ", "match "}) + pickOf(criteria));
        for (int i = 1 + pick(2); i > 0; --i) lines.push_back(pickOf(safeOption()));
      } else {
        // The client skips an Include whose file does not exist, so the text stays acceptable
        // while the edit still has to carry the line along.
        lines.push_back("Include ~/.ssh/absent-" + std::to_string(pick(100)) + ".conf");
      }
      for (int i = pick(3); i > 0; --i) lines.push_back(filler());
    }
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      text += lines[i];
      // The last line goes without a line end in about one case in three, which exercises
      // appending to an unfinished line.
      if (i + 1 < lines.size() || pick(3) != 0) text += crlf_ ? "\r\n" : "\n";
    }
    return text;
  }

 private:
  // Gives 0 to n - 1. The count must be at least 1, since a distribution whose upper bound is
  // below its lower one is undefined.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  template <class T>
  std::string pickOf(const T& options) {
    // The chosen entry is copied into a string, so a temporary container can be passed.
    return std::string(options[pick(static_cast<int>(std::size(options)))]);
  }

  std::string header(const std::string& host) {
    // Spellings that the client reads as the same header for one host: keyword case, tab or "=" as
    // separator, indentation, quotes, a trailing comment and trailing blanks.
    const std::string forms[] = {"Host " + host,          "host " + host,        "HOST\t" + host,
                                 "Host=" + host,          "Host = " + host,      "  Host \"" + host + "\"",
                                 "Host " + host + " # c", "Host  " + host + "  "};
    return pickOf(forms);
  }
  std::string filler() {
    // The commented-out header must be treated as a comment, not as the start of a block for the
    // alias.
    const char* fillers[] = {"", "   ", "# a note", "  # indented note", "#Host gh-work", "\t"};
    return pickOf(fillers);
  }
  std::vector<std::string> safeOption() {
    return {"  Compression yes", "\tConnectTimeout=5", "  Port 2201", "  ForwardAgent no # why not",
            "  AddressFamily inet"};
  }
  std::string ownOption() {
    // Options are drawn independently, so a block made from these may repeat a keyword or have no
    // IdentityFile at all.
    const char* options[] = {"  HostName stale.example.com", "  User stale", "  IdentityFile ~/.ssh/tarn_old_github",
                             "  IdentitiesOnly yes", "  ServerAliveInterval 5"};
    return pickOf(options);
  }
  std::string anyOption(const std::string& host) {
    // The whole array is built before one entry is chosen, so each call draws three numbers for
    // the values even when the chosen line uses none of them.
    const std::string options[] = {"  HostName " + std::to_string(pick(9)) + ".example.net",
                                   "\tUser=u" + std::to_string(pick(9)),
                                   "  Port " + std::to_string(2000 + pick(99)),
                                   "  IdentityFile \"~/.ssh/id " + host + "\"",
                                   "  ForwardAgent yes",
                                   "  Include ~/.ssh/absent.conf"};
    return pickOf(options);
  }

  std::mt19937 rng_;
  bool crlf_ = false;
};

// The lines of `text` that lie outside every body of the alias's blocks.
std::vector<std::string> linesOutsideAlias(const std::string& text) {
  // Only the text of the lines is returned, without line ends. A header that lists the alias with
  // other patterns counts as outside, and so do the lines from bodyEnd on.
  Document doc = Document::parse(text);
  std::vector<bool> inside(doc.lines().size(), false);
  for (const auto& block : doc.blocks())
    if (block.isHostOnly(kAlias))
      for (size_t i = block.begin; i < block.bodyEnd; ++i) inside[i] = true;
  std::vector<std::string> out;
  for (size_t i = 0; i < doc.lines().size(); ++i)
    if (!inside[i]) out.push_back(doc.lines()[i].text);
  return out;
}

TEST(SSHConfigEditProperty, RandomConfigsKeepEverythingElse) {
  constexpr int kCases = 300;
  constexpr int kJudgedEvery = 20;  // ssh -G costs several milliseconds a call
  SSHDashG ssh;
  for (int n = 0; n < kCases; ++n) {
    // The trace prints this start number, so a failing configuration can be rebuilt from it alone.
    Generator gen(1000 + n);
    const std::string before = gen.config();
    SCOPED_TRACE("case " + std::to_string(1000 + n) + ":\n" + before);
    // Parsing has to give back every byte first; otherwise a later difference could come from the
    // parser and not from the edit.
    ASSERT_EQ(Document::parse(before).text(), before);
    const std::string after = upsertHostBlock(before, kAlias, kBlock);
    // A second edit with the same block must find nothing to change.
    ASSERT_EQ(upsertHostBlock(after, kAlias, kBlock), after);

    // Every line outside the alias's blocks is still there, in order and
    // unchanged (line ends aside: a missing last one may have been added).
    std::vector<std::string> kept = linesOutsideAlias(before), now = linesOutsideAlias(after);
    // Walks both lists once and advances j only on a match, so j reaches the end only if the kept
    // lines appear in order. With kept A, B, the lines A, X, B give 2, while B, A give 1.
    size_t j = 0;
    for (const auto& line : now)
      if (j < kept.size() && line == kept[j]) ++j;
    EXPECT_EQ(j, kept.size()) << "a line outside the alias's block was lost:\n" << after;

    // Exactly one block is ours, and it is the first of the alias.
    auto blocks = Document::parse(after).blocks();
    // The results are indexes into `blocks`, so that vector has to stay alive and unchanged while
    // they are used.
    auto found = findHostBlocks(blocks, kAlias);
    ASSERT_FALSE(found.empty());
    const auto& first = blocks[found[0]];
    ASSERT_NE(first.first("identityfile"), nullptr);
    EXPECT_EQ(first.first("identityfile")->arguments[0], "~/.ssh/tarn_work_github");

    // With 300 cases and a step of 20, the client judges 15 of them: n = 0, 20, up to 280.
    if (n % kJudgedEvery != 0) continue;
    for (const auto& host : kOthers) {
      auto was = ssh.resolve(before, host);
      // The unedited text must be accepted too, or equal results could merely be two equal
      // failures.
      ASSERT_TRUE(was.accepted) << was.error;
      EXPECT_EQ(ssh.resolve(after, host), was) << host;
    }
    // The alias is left out of the comparison above because its values are meant to change; here
    // they must be those of kBlock whatever other blocks surround it.
    auto alias = ssh.resolve(after, kAlias);
    ASSERT_TRUE(alias.accepted) << alias.error;
    EXPECT_EQ(alias.get("hostname"), "github.com");
    EXPECT_EQ(alias.get("user"), "git");
    EXPECT_EQ(alias.get("identityfile"), "~/.ssh/tarn_work_github");
  }
}

}  // namespace
}  // namespace sshconfig
