// Which Vault client tarn would run, so that tarn can read the user's setup
// as that client reads it (their token rules and variable names differ).
#pragma once

#include <string>

namespace vault {

enum class ClientKind {
  kOpenBao,    // `bao`: BAO_ variables ahead of VAULT_ ones, ~/.bao
  kHashiCorp,  // `vault`: VAULT_ variables only, ~/.vault
};

// The kind of the program clientProgram() names, decided by what the
// executable is rather than by what it is called (a link named "vault" may
// run OpenBao's client): the main module recorded in a Go executable's build
// information. Without it (a script, a file that cannot be read), the name
// of the file the path resolves to: one starting "bao" is OpenBao's, any
// other HashiCorp's. Decided once per run.
ClientKind clientKind();

// The same, for the executable at `path` (tests).
ClientKind kindOfExecutable(const std::string& path);

}  // namespace vault
