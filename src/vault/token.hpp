// The token a command sends to Vault over HTTP, found exactly where the
// client program tarn would run finds it, once per command.
#pragma once

#include <string>

#include "platform/error.hpp"
#include "vault/client_kind.hpp"

namespace vault {

// The user's token; empty when there is none (requests then go without one,
// and the server's refusal says so). In order:
//  1. OpenBao's client: BAO_TOKEN when set at all: its value, or, when
//     empty, no variable (VAULT_TOKEN is then not read); else VAULT_TOKEN
//     when non-empty. HashiCorp's: VAULT_TOKEN when non-empty.
//  2. When the client's configuration file exists (OpenBao: the first set of
//     BAO_CONFIG_PATH, VAULT_CONFIG_PATH, else ~/.bao; HashiCorp:
//     VAULT_CONFIG_PATH, else ~/.vault), its `token_helper` may say where
//     the token lives: the client is asked once (`<client> print token`,
//     which sends no request).
//  3. The token file: OpenBao: the first set of BAO_TOKEN_PATH,
//     VAULT_TOKEN_PATH, else ~/.vault-token; HashiCorp: ~/.vault-token.
//     White space around it is dropped; a missing file is no token.
// A token with a control or other non-printable character is refused, as
// the client refuses it. The token never appears in an error.
platform::Result<std::string> findToken(ClientKind kind);

}  // namespace vault
