/*
 * Pins down how a failed client run is sorted into the server's state or anything else, and which
 * line the user then sees. The first test feeds failureKind sample stderr texts together with the
 * timed-out flag. The second builds errors of several kinds by hand and checks serverDown and
 * serverDownText on them. No client is run and no server is asked.
 */
#include "vault/reach.hpp"

#include <gtest/gtest.h>

#include "i18n/i18n.hpp"

namespace vault {
namespace {

using platform::ErrorKind;

// The client's stderr as a real server (or none) makes it print.
TEST(FailureKind, TellsTheServerFromTheToken) {
  struct Case {
    const char* name;
    const char* err;
    // True stands for a run killed at its deadline, which counts as unreachable even when stderr
    // is empty.
    bool timedOut;
    ErrorKind want;
  } cases[] = {
      {"sealed look-up",
       "Error looking up token: Error making API request.\n\nURL: GET http://127.0.0.1:8200/v1/auth/token/lookup-self\n"
       "Code: 503. Errors:\n\n* Vault is sealed\n",
       false, ErrorKind::kSealed},
      {"sealed signing",
       "Error writing data to ssh-client-signer/sign/ec2-user: Error making API request.\n\n"
       "URL: PUT http://127.0.0.1:8200/v1/ssh-client-signer/sign/ec2-user\nCode: 503. Errors:\n\n* Vault is sealed\n",
       false, ErrorKind::kSealed},
      {"connection refused",
       "Error looking up token: Get \"http://127.0.0.1:1/v1/auth/token/lookup-self\": dial tcp 127.0.0.1:1: connect: "
       "connection refused\n",
       false, ErrorKind::kUnreachable},
      {"unknown host",
       "Error looking up token: Get \"http://nosuch.invalid:8200/v1/auth/token/lookup-self\": dial tcp: lookup "
       "nosuch.invalid on 10.0.0.53:53: no such host\n",
       false, ErrorKind::kUnreachable},
      {"the client's own deadline", "Error looking up token: context deadline exceeded\n", false,
       ErrorKind::kUnreachable},
      {"killed at our deadline", "", true, ErrorKind::kUnreachable},
      {"a sealed answer before our deadline", "* Vault is sealed\n", true, ErrorKind::kSealed},
      {"no token",
       "Error looking up token: Error making API request.\n\nURL: GET http://x/v1/auth/token/lookup-self\n"
       "Code: 403. Errors:\n\n* permission denied\n",
       false, ErrorKind::kFailure},
      {"nothing said", "", false, ErrorKind::kFailure},
  };
  // The row with both a sealed text and timedOut set fixes an order: failureKind has to look for
  // the sealed text before it considers the deadline. The case name is printed on a mismatch,
  // since every row fails at the same source line.
  for (const auto& c : cases) EXPECT_EQ(failureKind(c.err, c.timedOut), c.want) << c.name;
}

TEST(ServerDownText, NamesTheAddressInertAndOnlyForTheServer) {
  // The expected texts are the English ones, so the language is set before any of them is formed.
  i18n::setLanguage("en");
  EXPECT_EQ(serverDownText(platform::Error("exit status 2", ErrorKind::kSealed), "http://v:8200"),
            "Vault at http://v:8200 is sealed: a login cannot help; its administrators must unseal it");
  // The hex escape ends at '[', which is no hex digit, so the address holds the one byte 0x1b
  // followed by "[2J". That byte becomes "?", and the printable rest stays.
  EXPECT_EQ(serverDownText(platform::Error("exit status 2", ErrorKind::kUnreachable), "http://v\x1b[2J"),
            "Vault at http://v?[2J is unreachable: it did not answer; check the address and the network");
  // A refused TLS connection gives its reason, inert as well.
  const platform::Error untrusted("SSL certificate problem\x1b[2J", ErrorKind::kUntrusted);
  EXPECT_TRUE(serverDown(untrusted));
  EXPECT_EQ(serverDownText(untrusted, "https://v"),
            "Vault at https://v is not trusted: SSL certificate problem?[2J; check VAULT_CACERT, VAULT_CAPATH and "
            "VAULT_TLS_SERVER_NAME");
  // These kinds do not blame the server, so the text has to be empty rather than a line without a
  // reason.
  for (ErrorKind other : {ErrorKind::kFailure, ErrorKind::kDenied, ErrorKind::kNotFound}) {
    platform::Error e("exit status 2", other);
    EXPECT_FALSE(serverDown(e));
    EXPECT_EQ(serverDownText(e, "http://v"), "");
  }
}

}  // namespace
}  // namespace vault
