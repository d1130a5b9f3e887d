#include "i18n/i18n.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "i18n/i18n_internal.hpp"
#include "scoped_env.hpp"

namespace i18n {
namespace {

std::span<const Entry> catalogue() { return kCatalogue; }

// A Key names its own entry; the compiler refuses a key the table lacks, and
// i18n.cpp refuses a table with a key twice.
static_assert(Key("root.short").entry().en == "Kestrow infrastructure management CLI");
static_assert(Key("git.sync.pull.long").entry().key == "git.sync.pull.long");
static_assert(Key().empty() && !Key("gh.list.not_set").empty());

TEST(Catalogue, EveryKeyHasBothTextsWithoutTrailingNewline) {
  for (const Entry& e : catalogue()) {
    SCOPED_TRACE(std::string(e.key));
    EXPECT_FALSE(e.key.empty());
    EXPECT_FALSE(e.en.empty());
    EXPECT_FALSE(e.ko.empty());
    EXPECT_FALSE(e.en.ends_with('\n'));
    EXPECT_FALSE(e.ko.ends_with('\n'));
  }
}

// The printf-style directives of a text, in order; "%%" is a literal percent.
std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    size_t j = i + 1;
    while (j < text.size() && std::string_view("-+# 0123456789.").find(text[j]) != std::string_view::npos) ++j;
    if (j < text.size() && text[j] == '%' && j == i + 1) {
      i = j;
      continue;
    }
    out.emplace_back(text.substr(i, j - i + 1));
    i = j;
  }
  return out;
}

TEST(Catalogue, PlaceholderExtractionSeesEveryDirective) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"no directives", {}},
      {"100%% sure", {}},
      {"'%s' from %s/%s", {"%s", "%s", "%s"}},
      {"%d keys, %-20s, %v %q %#q", {"%d", "%-20s", "%v", "%q", "%#q"}},
      {"%s개", {"%s"}},
  };
  for (const Case& c : cases) EXPECT_EQ(placeholders(c.text), c.want) << c.text;
}

TEST(Catalogue, BothLanguagesHoldTheSamePlaceholdersInOrder) {
  for (const Entry& e : catalogue()) {
    EXPECT_EQ(placeholders(e.en), placeholders(e.ko)) << e.key;
  }
}

// Texts whose exact bytes matter to the layout around them: prompts printed
// without a line feed, indented summaries, the two blanks after the warning sign.
TEST(Catalogue, LayoutSensitiveTexts) {
  struct Case {
    std::string_view key, en, ko;
  };
  const Case cases[] = {
      {"git.restore.confirm", "Are you sure you want to continue? (yes/no): ", "계속하시겠습니까? (yes/no): "},
      {"git.pat.set.prompt", "Enter PAT (input hidden): ", "PAT 입력 (입력 숨김): "},
      {"git.restore.warning", "⚠️  WARNING: This will OVERWRITE your current SSH config and keys!",
       "⚠️  경고: 현재 SSH 설정과 키를 모두 덮어씁니다!"},
      {"git.backup.summary", "  SSH Hosts: %d\n  SSH Keys: %d\n  Git user.name: %s\n  Git user.email: %s",
       "  SSH 호스트: %d개\n  SSH 키: %d개\n  Git user.name: %s\n  Git user.email: %s"},
      {"root.long",
       "CLI tool for managing Kestrow infrastructure.\n\nSupports SSH access, Vault management, and Kubernetes "
       "context switching.",
       "Kestrow 인프라를 관리하기 위한 CLI 도구.\n\nSSH 접속, Vault 관리, Kubernetes 컨텍스트 전환 등을 지원한다."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup(catalogue(), c.key, "en"), c.en) << c.key;
    EXPECT_EQ(lookup(catalogue(), c.key, "ko"), c.ko) << c.key;
  }
}

TEST(Lookup, UnknownKeyMissingLanguageAndMissingEnglish) {
  const Entry table[] = {
      {"both", "english", "한국어"},
      {"en.only", "english only", ""},
      {"neither", "", ""},
  };
  struct Case {
    std::string_view key, lang, want;
  };
  const Case cases[] = {
      {"both", "en", "english"},
      {"both", "ko", "한국어"},
      {"en.only", "ko", "english only"},
      {"en.only", "en", "english only"},
      {"neither", "ko", ""},
      {"no.such.key", "ko", "no.such.key"},
      {"no.such.key", "en", "no.such.key"},
  };
  for (const Case& c : cases) EXPECT_EQ(lookup(table, c.key, c.lang), c.want) << c.key << " " << c.lang;
}

// The language variables changed for one test; afterwards they are put back
// and the language is chosen again from them.
class LanguageEnv : public testing_support::ScopedEnv {
 public:
  ~LanguageEnv() {
    restore();
    init();
  }
};

// T reads a packed copy of the catalogue: every entry, in both languages,
// gives back its own texts, and nothing lies past the last entry.
TEST(Catalogue, TextsAsTGivesThemAreTheCataloguesOwn) {
  const auto entries = catalogue();
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(std::string(entries[i].key));
    EXPECT_EQ(textAt(i, "en"), entries[i].en);
    EXPECT_EQ(textAt(i, "ko"), entries[i].ko);
  }
  EXPECT_EQ(textAt(entries.size(), "en"), "");
  LanguageEnv env;
  setLanguage("ko");
  EXPECT_EQ(T("git.restore.confirm"), "계속하시겠습니까? (yes/no): ");
  setLanguage("en");
  EXPECT_EQ(T("git.restore.confirm"), "Are you sure you want to continue? (yes/no): ");
}

TEST(Language, ChosenFromLangAlone) {
  struct Case {
    std::optional<std::string> lang, lcAll, lcMessages;
    std::string_view want;
  };
  const Case cases[] = {
      {"ko_KR.UTF-8", std::nullopt, std::nullopt, "ko"},
      {"ko", std::nullopt, std::nullopt, "ko"},
      {"kok_IN", std::nullopt, std::nullopt, "ko"},
      {std::nullopt, std::nullopt, std::nullopt, "en"},
      {"", std::nullopt, std::nullopt, "en"},
      {"k", std::nullopt, std::nullopt, "en"},
      {"en_US.UTF-8", std::nullopt, std::nullopt, "en"},
      {"KO_KR.UTF-8", std::nullopt, std::nullopt, "en"},
      {"C", std::nullopt, std::nullopt, "en"},
      // The locale variables never count, in either direction.
      {std::nullopt, "ko_KR.UTF-8", "ko_KR.UTF-8", "en"},
      {"en_US.UTF-8", "ko_KR.UTF-8", std::nullopt, "en"},
      {"C", std::nullopt, "ko_KR.UTF-8", "en"},
      {"ko_KR.UTF-8", "en_US.UTF-8", "C", "ko"},
  };
  LanguageEnv env;
  for (const Case& c : cases) {
    SCOPED_TRACE("LANG=" + c.lang.value_or("<unset>") + " LC_ALL=" + c.lcAll.value_or("<unset>") +
                 " LC_MESSAGES=" + c.lcMessages.value_or("<unset>"));
    env.assign("LANG", c.lang);
    env.assign("LC_ALL", c.lcAll);
    env.assign("LC_MESSAGES", c.lcMessages);
    setLanguage(c.want == "ko" ? "en" : "ko");  // start from the other language
    init();
    EXPECT_EQ(currentLanguage(), c.want);
    EXPECT_EQ(T("root.short"), c.want == "ko" ? "Kestrow 인프라 관리 CLI" : "Kestrow infrastructure management CLI");
    EXPECT_EQ(languageFor(c.lang ? c.lang->c_str() : nullptr), c.want);
  }
}

TEST(Language, UnknownKeyComesBackUnchangedInBothLanguages) {
  LanguageEnv env;  // setLanguage is undone by choosing again
  for (std::string_view lang : {"en", "ko"}) {
    setLanguage(lang);
    EXPECT_EQ(lookup(catalogue(), "no.such.key", currentLanguage()), "no.such.key") << lang;
    EXPECT_EQ(lookup(catalogue(), "", currentLanguage()), "") << lang;
    EXPECT_EQ(T(Key()), "") << lang;
  }
}

}  // namespace
}  // namespace i18n
