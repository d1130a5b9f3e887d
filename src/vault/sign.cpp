#include "vault/sign.hpp"

#include "platform/process.hpp"
#include "vault/address.hpp"
#include "vault/client.hpp"
#include "vault/login.hpp"
#include "vault/paths.hpp"
#include "vault/reach.hpp"

namespace vault {

platform::Result<std::string> signSSHKey(const std::string& publicKey,
                                         std::optional<std::chrono::milliseconds> timeout) {
  // The key goes on the client's standard input ("public_key=-"), as every
  // value tarn gives the client: none is ever in a file or on a command line.
  auto r =
      runClient(platform::RunSpec{.args = {"write", "-field=signed_key", std::string(kSSHSignPath), "public_key=-"},
                                  .in = platform::StreamMode::kCollect,
                                  .out = platform::StreamMode::kCollect,
                                  .err = platform::StreamMode::kCollect,
                                  .input = publicKey,
                                  .timeout = timeout});
  if (!r.ok()) {
    // The run error as it is; its kind says whether the server was the reason.
    platform::Error e = *r.error;
    e.kind = failureKind(r.err, r.timedOut);
    // The client's own words stay hidden; which server did not answer is said.
    if (e.kind == platform::ErrorKind::kUnreachable) e.message += ": no answer from " + addrInUse();
    return platform::fail(std::move(e));
  }
  return std::move(r.out);
}

}  // namespace vault
