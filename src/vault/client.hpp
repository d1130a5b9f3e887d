// The Vault client program tarn runs: `vault`, or OpenBao's `bao` (the same
// commands, the same answers) where no `vault` is on PATH, or the program that
// TARN_VAULT_CLIENT names. Every run of the client goes through runClient, so
// all of them use one program and every error names it.
#pragma once

#include <string>

#include "platform/error.hpp"
#include "platform/process.hpp"

namespace vault {

// The program to run, as run() takes it: TARN_VAULT_CLIENT when set and
// non-empty (an absolute path, or a name looked up on PATH; anything else
// fails, naming the variable), else "vault" when PATH has it, else "bao" when
// PATH has it, else "vault" (whose start then fails, naming it).
platform::Result<std::string> clientProgram();

// The client's name for messages: the last segment of clientProgram(), "vault"
// when TARN_VAULT_CLIENT is unusable.
std::string clientName();

// Runs the client with `call` (whose program is ignored). An unusable
// TARN_VAULT_CLIENT fails like a program that cannot start. With TARN_DEBUG
// set, writes one debug line for the call (the client's arguments with secrets
// masked, the answer, the time taken) in place of run()'s own.
platform::RunResult runClient(platform::RunSpec call);

}  // namespace vault
