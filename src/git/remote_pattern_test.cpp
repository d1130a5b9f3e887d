#include "git/remote_pattern.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace git {
namespace {

TEST(RemotePattern, EachFormBindsTheOthersOfItsHostAndPath) {
  struct Case {
    std::string given;
    std::vector<std::string> same;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"git@github.com:acme/**",
       {},
       {"git@github.com:acme/**", "ssh://git@github.com/acme/**", "https://github.com/acme/**",
        "https://*@github.com/acme/**"}},
      {"ssh://git@github.com/acme/**",
       {},
       {"git@github.com:acme/**", "ssh://git@github.com/acme/**", "https://github.com/acme/**",
        "https://*@github.com/acme/**"}},
      {"https://github.com/acme/**",
       {},
       {"git@github.com:acme/**", "ssh://git@github.com/acme/**", "https://github.com/acme/**",
        "https://*@github.com/acme/**"}},
      // The login named in an SSH form is kept; an https user is not a login.
      {"deploy@git.example.org:/srv/x.git",
       {},
       {"deploy@git.example.org:srv/x.git", "ssh://deploy@git.example.org/srv/x.git",
        "https://git.example.org/srv/x.git", "https://*@git.example.org/srv/x.git"}},
      {"https://ann@github.com/acme/*",
       {},
       {"git@github.com:acme/*", "ssh://git@github.com/acme/*", "https://github.com/acme/*",
        "https://*@github.com/acme/*"}},
      {"http://git.local/acme/**",
       {},
       {"git@git.local:acme/**", "ssh://git@git.local/acme/**", "https://git.local/acme/**",
        "https://*@git.local/acme/**", "http://git.local/acme/**"}},
      // A port only has its own form.
      {"ssh://git@git.example.org:2222/acme/**", {}, {"ssh://git@git.example.org:2222/acme/**"}},
      // The profile's alias of the host gets the SSH forms; the host itself is not repeated.
      {"git@github.com:acme/**",
       {"gh-work", "GitHub.com"},
       {"git@github.com:acme/**", "ssh://git@github.com/acme/**", "https://github.com/acme/**",
        "https://*@github.com/acme/**", "git@gh-work:acme/**", "ssh://git@gh-work/acme/**"}},
      // Odd characters in the path are the pattern's, copied as written.
      {"git@github.com:acme/it's a \"repo\" [x].git",
       {},
       {"git@github.com:acme/it's a \"repo\" [x].git", "ssh://git@github.com/acme/it's a \"repo\" [x].git",
        "https://github.com/acme/it's a \"repo\" [x].git", "https://*@github.com/acme/it's a \"repo\" [x].git"}},
  };
  for (const Case& c : cases) {
    auto p = parseRemotePattern(c.given);
    ASSERT_TRUE(p) << c.given << ": " << p.error().message;
    EXPECT_EQ(remoteUrlPatterns(*p, c.same), c.want) << c.given;
  }
}

TEST(RemotePattern, FormsOfOneHostAndPathShareTheirKey) {
  const char* same[] = {"git@github.com:acme/**", "ssh://git@GitHub.com/acme/**", "https://github.com/acme/**",
                        "https://ann@github.com//acme/**", "ssh://other@github.com/acme/**"};
  for (const char* text : same) {
    auto p = parseRemotePattern(text);
    ASSERT_TRUE(p) << text;
    EXPECT_EQ(remoteKey(*p), "github.com/acme/**") << text;
  }
  const char* other[] = {"git@github.com:acme/*", "git@github.com:acm/**", "git@gitlab.com:acme/**",
                         "ssh://git@github.com:22/acme/**"};
  for (const char* text : other) {
    auto p = parseRemotePattern(text);
    ASSERT_TRUE(p) << text;
    EXPECT_NE(remoteKey(*p), "github.com/acme/**") << text;
  }
}

TEST(RemotePattern, Refusals) {
  struct Case {
    std::string text, why;
  };
  const Case cases[] = {
      {"", "expected git@host:owner/**, ssh://git@host/owner/** or https://host/owner/**"},
      {"acme/**", "expected git@host:owner/**, ssh://git@host/owner/** or https://host/owner/**"},
      {"/srv/repos/**", "expected git@host:owner/**, ssh://git@host/owner/** or https://host/owner/**"},
      {"git@github.com:", "names no path after the host"},
      {"https://github.com", "names no path after the host"},
      {"https://github.com/", "names no path after the host"},
      {"git@:acme/**", "names no host"},
      {"https:///acme/**", "names no host"},
      {"ftp://github.com/acme/**", "the scheme must be ssh, https, http or git"},
      {"ssh://git@github.com:x/acme", "the port must be a number"},
      {"git@git hub.com:acme/**", "the host must not contain a blank, '/' or '@'"},
      {"git@github.com:acme/\n**", "must not contain a line break"},
      {"git@github.com:acme/\x1b[31m", "must not contain a control character"},
  };
  for (const Case& c : cases) {
    auto p = parseRemotePattern(c.text);
    ASSERT_FALSE(p) << c.text;
    EXPECT_EQ(p.error().message.substr(p.error().message.find(": ") + 2), c.why) << c.text;
    EXPECT_TRUE(p.error().message.starts_with("invalid remote pattern \"")) << p.error().message;
  }
}

TEST(RemoteHost, AsGitReadsTheUrl) {
  struct Case {
    std::string url;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {"git@github.com:acme/api.git", "github.com"},
      {"gh-work:acme/api", "gh-work"},
      {"ssh://git@github.com:2222/acme/api", "github.com"},
      {"git+ssh://git@github.com/acme/api", "github.com"},
      {"https://ann:secret@github.com/acme/api.git", "github.com"},
      {"https://[::1]:8443/acme/api", "::1"},
      {"git://git.kernel.org/pub/x.git", "git.kernel.org"},
      {"/srv/bare.git", std::nullopt},
      {"./relative/bare.git", std::nullopt},
      {"../x:y/bare.git", std::nullopt},  // a '/' before the ':': a path
      {"file:///srv/bare.git", std::nullopt},
      {"bare.git", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(remoteHost(c.url), c.host) << c.url;
}

}  // namespace
}  // namespace git
