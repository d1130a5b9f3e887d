// Writes the manual page tarn(1) from the command tree, in English or Korean.
// Run by the build; the page is never edited by hand.
//
// Usage: tarn_manpage en|ko DATE OUTPUT
#include <cstdio>
#include <string>

#include "cmd/cmd.hpp"
#include "i18n/i18n.hpp"
#include "man/manpage.hpp"
#include "platform/fs.hpp"

int main(int argc, char** argv) {
  if (argc != 4 || (std::string(argv[1]) != "en" && std::string(argv[1]) != "ko")) {
    std::fprintf(stderr, "usage: tarn_manpage en|ko DATE OUTPUT\n");
    return 2;
  }
  i18n::setLanguage(argv[1]);
  auto root = cmd::newRootCommand();
  std::string page = man::renderPage(*root, argv[1], argv[2]);
  if (auto s = platform::fs::replaceFile(argv[3], page, 0644); !s) {
    std::fprintf(stderr, "tarn_manpage: %s\n", s.error().message.c_str());
    return 1;
  }
  return 0;
}
