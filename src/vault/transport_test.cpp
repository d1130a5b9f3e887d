#include "vault/transport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "scoped_env.hpp"
#include "vault/http_client.hpp"

namespace vault {
namespace {

// Every variable these tests read, cleared so that the runner's own setup
// cannot decide a case.
void clearClientVariables(testing_support::ScopedEnv& env) {
  for (const char* prefix : {"BAO_", "VAULT_"})
    for (const char* name : {"CACERT", "CAPATH", "CLIENT_CERT", "CLIENT_KEY", "SKIP_VERIFY", "TLS_SERVER_NAME",
                             "NAMESPACE", "CLIENT_TIMEOUT", "AGENT_ADDR", "SRV_LOOKUP", "RATE_LIMIT", "MFA", "WRAP_TTL",
                             "PROXY_ADDR", "HTTP_PROXY", "DISABLE_REDIRECTS", "MAX_RETRIES"})
      env.unset(std::string(prefix) + name);
  for (const char* name :
       {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "NO_PROXY", "no_proxy", "TARN_VAULT_TRANSPORT"})
    env.unset(name);
}

TEST(ParseTimeout, SecondsAndDurations) {
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"60", 60000},         {"0", 0},
      {"90s", 90000},        {"1m30s", 90000},
      {"1.5s", 1500},        {"250ms", 250},
      {"2h", 7200000},       {"", std::nullopt},
      {"s", std::nullopt},   {"10x", std::nullopt},
      {"-5", std::nullopt},  {"1..2s", std::nullopt},
      {"5 s", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parseTimeoutMillis(text), want) << text;
}

TEST(ParseBool, GoWordsOnly) {
  for (const char* yes : {"1", "t", "T", "true", "TRUE", "True"}) EXPECT_EQ(parseBool(yes), true) << yes;
  for (const char* no : {"0", "f", "F", "false", "FALSE", "False"}) EXPECT_EQ(parseBool(no), false) << no;
  for (const char* neither : {"", "yes", "no", "tRuE", "2", " true"}) EXPECT_EQ(parseBool(neither), std::nullopt);
}

TEST(ClientSetting, BaoFirstForOpenBaoOnlyVaultForHashiCorp) {
  testing_support::ScopedEnv env;
  clearClientVariables(env);
  env.set("BAO_CACERT", "/bao.pem");
  env.set("VAULT_CACERT", "/vault.pem");
  EXPECT_EQ(clientSetting(ClientKind::kOpenBao, "CACERT").value, "/bao.pem");
  EXPECT_EQ(clientSetting(ClientKind::kHashiCorp, "CACERT").value, "/vault.pem");
  env.set("BAO_CACERT", "");  // empty: as if unset
  EXPECT_EQ(clientSetting(ClientKind::kOpenBao, "CACERT").variable, "VAULT_CACERT");
}

TEST(ConnectionSettings, ReadAsTheClientReadsThem) {
  testing_support::ScopedEnv env;
  clearClientVariables(env);
  env.set("VAULT_CACERT", "/ca.pem");
  env.set("VAULT_CAPATH", "/certs");
  env.set("VAULT_CLIENT_CERT", "/c.pem");
  env.set("VAULT_CLIENT_KEY", "/k.pem");
  env.set("VAULT_TLS_SERVER_NAME", "vault.internal");
  env.set("VAULT_CLIENT_TIMEOUT", "5s");
  env.set("HTTPS_PROXY", "http://proxy:3128");
  env.set("NO_PROXY", "internal");
  auto s = connectionSettings(ClientKind::kOpenBao, "https://vault.example:8200");
  ASSERT_TRUE(s.has_value()) << s.error().message;
  EXPECT_EQ(s->caFile, "/ca.pem");
  EXPECT_EQ(s->caPath, "");  // CACERT comes first
  EXPECT_EQ(s->clientCert, "/c.pem");
  EXPECT_EQ(s->clientKey, "/k.pem");
  EXPECT_EQ(s->serverName, "vault.internal");
  EXPECT_EQ(s->timeout.count(), 5000);
  EXPECT_FALSE(s->skipVerify);
  EXPECT_EQ(s->proxy, "http://proxy:3128");
  EXPECT_EQ(s->noProxy, "internal");

  // Plain http takes HTTP_PROXY, never HTTPS_PROXY; loopback is never proxied.
  auto plain = connectionSettings(ClientKind::kOpenBao, "http://vault.example:8200");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->proxy, "");
  env.set("http_proxy", "http://p2:3128");
  EXPECT_EQ(connectionSettings(ClientKind::kOpenBao, "http://vault.example:8200")->proxy, "http://p2:3128");
  EXPECT_EQ(connectionSettings(ClientKind::kOpenBao, "http://127.0.0.1:8200")->proxy, "");
  EXPECT_EQ(connectionSettings(ClientKind::kOpenBao, "http://localhost:8200")->proxy, "");

  env.unset("VAULT_CLIENT_TIMEOUT");
  EXPECT_EQ(connectionSettings(ClientKind::kOpenBao, "https://v")->timeout.count(), 60000);
}

TEST(ConnectionSettings, RefusalsNameTheVariable) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> vars;
    const char* addr;
    const char* error;
  };
  const Case cases[] = {
      {{{"VAULT_SKIP_VERIFY", "maybe"}}, "https://v", "VAULT_SKIP_VERIFY=\"maybe\": not a boolean"},
      {{{"BAO_CLIENT_CERT", "/c.pem"}}, "https://v", "BAO_CLIENT_CERT is set without VAULT_CLIENT_KEY"},
      {{{"VAULT_CLIENT_KEY", "/k.pem"}}, "https://v", "VAULT_CLIENT_KEY is set without VAULT_CLIENT_CERT"},
      {{{"VAULT_CLIENT_TIMEOUT", "soon"}}, "https://v", "VAULT_CLIENT_TIMEOUT=\"soon\": not a duration"},
      {{}, "ftp://v", "the Vault address \"ftp://v\" is not an http:// or https:// URL"},
  };
  for (const auto& c : cases) {
    testing_support::ScopedEnv env;
    clearClientVariables(env);
    for (const auto& [k, v] : c.vars) env.set(k, v);
    auto s = connectionSettings(ClientKind::kOpenBao, c.addr);
    ASSERT_FALSE(s.has_value()) << c.error;
    EXPECT_TRUE(s.error().message.starts_with(c.error)) << s.error().message;
  }
  testing_support::ScopedEnv env;
  clearClientVariables(env);
  env.set("VAULT_SKIP_VERIFY", "1");
  EXPECT_TRUE(connectionSettings(ClientKind::kOpenBao, "https://v")->skipVerify);
}

TEST(ClientOnlySettings, EachLeavesTheCommandToTheClient) {
  testing_support::ScopedEnv env;
  clearClientVariables(env);
  EXPECT_EQ(settingOnlyTheClientHas(ClientKind::kOpenBao, "https://v"), "");
  for (const char* name : {"AGENT_ADDR", "SRV_LOOKUP", "RATE_LIMIT", "MFA", "WRAP_TTL", "PROXY_ADDR", "HTTP_PROXY",
                           "DISABLE_REDIRECTS", "MAX_RETRIES"}) {
    for (const char* prefix : {"BAO_", "VAULT_"}) {
      const std::string variable = std::string(prefix) + name;
      env.set(variable, "x");
      const bool seen = std::string_view(prefix) == "VAULT_";
      EXPECT_EQ(settingOnlyTheClientHas(ClientKind::kOpenBao, "https://v"), variable);
      // HashiCorp's client knows no BAO_ variable.
      EXPECT_EQ(settingOnlyTheClientHas(ClientKind::kHashiCorp, "https://v"), seen ? variable : "");
      env.unset(variable);
    }
  }
  EXPECT_EQ(settingOnlyTheClientHas(ClientKind::kOpenBao, "unix:///run/vault.sock"),
            "a unix:// address (unix:///run/vault.sock)");
  // The standard proxy variable is tarn's to honour, not a reason for the client.
  env.set("HTTP_PROXY", "http://p:1");
  EXPECT_EQ(settingOnlyTheClientHas(ClientKind::kOpenBao, "https://v"), "");
}

TEST(ChooseTransport, SettingAndEnvironment) {
  testing_support::ScopedEnv env;
  clearClientVariables(env);
  env.set("HOME", "/nonexistent-home-for-test");
  EXPECT_EQ(chooseTransport(ClientKind::kOpenBao, "https://v"), Transport::kHttp);
  env.set("TARN_VAULT_TRANSPORT", "client");
  EXPECT_EQ(chooseTransport(ClientKind::kOpenBao, "https://v"), Transport::kClient);
  env.set("TARN_VAULT_TRANSPORT", "auto");
  env.set("VAULT_AGENT_ADDR", "http://127.0.0.1:8100");
  EXPECT_EQ(chooseTransport(ClientKind::kOpenBao, "https://v"), Transport::kClient);
  env.set("TARN_VAULT_TRANSPORT", "http");
  auto refused = chooseTransport(ClientKind::kOpenBao, "https://v");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "TARN_VAULT_TRANSPORT=http, but VAULT_AGENT_ADDR is set, which only the client program implements (use "
            "auto or client)");
  env.set("TARN_VAULT_TRANSPORT", "HTTP");
  refused = chooseTransport(ClientKind::kOpenBao, "https://v");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "TARN_VAULT_TRANSPORT=\"HTTP\": must be auto, http or client");
}

TEST(VaultErrorText, VaultsOwnWords) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"errors":["1 error occurred:\n\t* permission denied\n\n"]})", "permission denied"},
      {R"({"errors":["check-and-set parameter did not match the current version"]})",
       "check-and-set parameter did not match the current version"},
      {R"({"errors":["Vault is sealed"]})", "Vault is sealed"},
      {R"({"errors":["2 errors occurred:\n\t* a\n\t* b\n\n"]})", "a; b"},
      {R"({"errors":[]})", ""},
      {"<html>bad gateway</html>\n", "<html>bad gateway</html>"},
      // What the server or a proxy says never drives the terminal.
      {"<html>\x1b[31mbad\x07\x1b]0;title\x07</html>\r\n<p>x</p>\n",
       "<html>?[31mbad??]0;title?</html>?"
       "?<p>x</p>"},
      {R"({"errors":["no handler for route \"secret/\u001b[2J\""]})", "no handler for route \"secret/?[2J\""},
      {R"({"errors":["1 error occurred:\n\t* bad \u009b31m\n\n"]})", "bad ?31m"},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(vaultErrorText(body), want) << body;

  // A long page that is not Vault's: its start, cut between characters.
  const std::string page = std::string(299, 'a') + "\xed\x95\x9c" + std::string(100000, 'b');
  EXPECT_EQ(vaultErrorText(page), std::string(299, 'a') + "...");
}

}  // namespace
}  // namespace vault
