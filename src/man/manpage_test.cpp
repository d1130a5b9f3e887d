#include "man/manpage.hpp"

#include <gtest/gtest.h>

#include "command_test_tree.hpp"

namespace man {
namespace {

TEST(ManEscape, RequestsBackslashesAndMinusSigns) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // A dot or quote is escaped by position, a backslash or hyphen wherever it stands. "C:\path"
  // becomes "C:\epath" because roff prints \e as a backslash, and ".second" gets its guard because
  // it follows a newline inside the text.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"--type", "\\-\\-type"},
      {"C:\\path", "C:\\epath"},
      {".hidden line", "\\&.hidden line"},
      {"'quoted", "\\&'quoted"},
      {"first\n.second\n'third", "first\n\\&.second\n\\&'third"},
      {"a.b 'c'", "a.b 'c'"},  // only at a line start
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape(c.text), c.want) << c.text;
}

// The lines of a page, for checks on whole lines.
std::vector<std::string> lines(const std::string& page) {
  std::vector<std::string> out;
  size_t start = 0;
  // Each piece ends before its newline and the search resumes one past it. Text after the last
  // newline is dropped: "a\nb" gives just "a", so an unterminated last line cannot satisfy
  // hasLine.
  for (size_t nl; (nl = page.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(page.substr(start, nl - start));
  return out;
}

// Compares for equality, so a longer line that merely contains the text, or one with a trailing
// blank, does not count.
bool hasLine(const std::string& page, std::string_view line) {
  for (const auto& l : lines(page))
    if (l == line) return true;
  return false;
}

TEST(ManPage, EveryListedCommandWithItsFlags) {
  auto root = cli::testing::makeTestTree();
  std::string page = renderPage(*root, "en", "1 Jan 2026");
  EXPECT_TRUE(hasLine(page, ".TH \"APP\" 1 \"1 Jan 2026\" \"app 1.0.0\"")) << page;
  EXPECT_TRUE(hasLine(page, "app \\- App short")) << page;
  for (std::string_view heading : {".SS \"app remote command\"", ".SS \"app remote add <name> <url>\"",
                                   ".SS \"app remote prune [name]\"", ".SS \"app connect [server]\"",
                                   ".SS \"app status\"", ".SS \"app help [command]\"", ".SS \"app completion bash\""})
    EXPECT_TRUE(hasLine(page, heading)) << heading << "\n" << page;
  // Flags with their kinds, defaults and texts.
  EXPECT_TRUE(hasLine(page, "\\fB\\-\\-dry\\-run\\fR")) << page;
  // The kind of value follows in italics, outside the bold of the flag names; --dry-run above is
  // expected with no kind at all.
  EXPECT_TRUE(hasLine(page, "\\fB\\-x\\fR, \\fB\\-\\-exclude\\fR \\fIstrings\\fR")) << page;
  EXPECT_TRUE(hasLine(page, "\\fB\\-m\\fR, \\fB\\-\\-mode\\fR \\fIstring\\fR")) << page;
  EXPECT_TRUE(hasLine(page, "Mode (default \"fast\")")) << page;
  // The root's own options, --version included.
  EXPECT_TRUE(hasLine(page, "\\fB\\-v\\fR, \\fB\\-\\-version\\fR")) << page;
  // Paragraphs of the long text stay apart; trailing blanks go.
  EXPECT_NE(page.find("App long text.\n.PP\nSecond paragraph.\n"), std::string::npos) << page;
}

TEST(ManPage, HiddenAndUnlistedCommandsStayOut) {
  auto root = cli::testing::makeTestTree();
  std::string page = renderPage(*root, "en", "");
  // These needles contain no hyphen, backslash or leading dot, so escaping cannot disguise them
  // and make the absence checks pass by accident.
  EXPECT_EQ(page.find("app secret"), std::string::npos) << page;
  EXPECT_EQ(page.find("Hidden leaf"), std::string::npos) << page;
  EXPECT_EQ(page.find("app empty"), std::string::npos) << page;
  EXPECT_EQ(page.find("__complete"), std::string::npos) << page;
}

TEST(ManPage, HelpTextThatLooksLikeRoffIsEscaped) {
  // The long text opens with a roff request and holds font escapes. Both must come out as printed
  // words, not as instructions to the formatter.
  auto root = cli::makeCommand("app", "Short", ".so /etc/passwd\n\\fBbold\\fR and -x");
  root->addChild(cli::makeCommand("run", "Run \"it\"", "", cli::ArgRule::kNone, 0, cli::testing::succeed));
  std::string page = renderPage(*root, "en", "");
  EXPECT_TRUE(hasLine(page, "\\&.so /etc/passwd")) << page;
  EXPECT_TRUE(hasLine(page, "\\efBbold\\efR and \\-x")) << page;
  EXPECT_TRUE(hasLine(page, "Run \"it\"")) << page;
  // rfind with position 0 is a prefix test: it returns 0 only when the line begins with ".so".
  for (const auto& l : lines(page)) EXPECT_NE(l.rfind(".so", 0), 0u) << l;
}

TEST(ManPage, KoreanHeadingsAndSameCommands) {
  // renderPage takes its tree by non-const reference, so each language gets a tree of its own.
  auto en = cli::testing::makeTestTree();
  auto ko = cli::testing::makeTestTree();
  std::string enPage = renderPage(*en, "en", "");
  std::string koPage = renderPage(*ko, "ko", "");
  EXPECT_TRUE(hasLine(koPage, ".SH \"환경 변수\"")) << koPage;
  EXPECT_TRUE(hasLine(enPage, ".SH \"ENVIRONMENT\"")) << enPage;
  auto headings = [](const std::string& page) {
    std::vector<std::string> out;
    for (const auto& l : lines(page))
      if (l.rfind(".SS ", 0) == 0) out.push_back(l);
    return out;
  };
  // Comparing the vectors checks the order and number of headings as well as their text.
  EXPECT_EQ(headings(enPage), headings(koPage));
}

// Each --json form is documented with an example that is a JSON document,
// kept as written (no filling), in both languages.
TEST(ManPage, JsonFormsWithTheirExamples) {
  for (std::string_view lang : {"en", "ko"}) {
    auto root = cli::testing::makeTestTree();
    std::string page = renderPage(*root, lang, "1 Jan 2026");
    constexpr std::string_view forms[] = {"tarn git profile list \\-\\-json",
                                          "tarn gh list \\-\\-json",
                                          "tarn git profile bindings \\-\\-json",
                                          "tarn git profile current \\-\\-json",
                                          "tarn git sync status PROFILE \\-\\-json",
                                          "tarn doctor \\-\\-json",
                                          "tarn cert status \\-\\-json",
                                          "tarn git profile show PROFILE \\-\\-json",
                                          "tarn git backups \\-\\-json",
                                          "tarn git undo \\-\\-list \\-\\-json"};
    for (std::string_view form : forms)
      EXPECT_TRUE(hasLine(page, "\\fB" + std::string(form) + "\\fR")) << lang << " " << form;
    size_t examples = 0;
    for (size_t at = 0; (at = page.find(".nf\n{\n", at)) != std::string::npos; ++at) {
      ++examples;
      EXPECT_NE(page.find("}\n.fi\n", at), std::string::npos) << lang;
    }
    EXPECT_EQ(examples, std::size(forms)) << lang;
  }
}

}  // namespace
}  // namespace man
