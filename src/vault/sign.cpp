#include "vault/sign.hpp"

#include "platform/process.hpp"
#include "vault/client.hpp"
#include "vault/connect.hpp"
#include "vault/paths.hpp"

namespace vault {

platform::Result<std::string> signSSHKey(const std::string& publicKey,
                                         std::optional<std::chrono::milliseconds> timeout) {
  if (auto http = httpClient()) return http->sign(std::string(kSSHSignPath), publicKey);
  // The key goes on the client's standard input ("public_key=-"), as every
  // value tarn gives the client: none is ever in a file or on a command line.
  auto r =
      runClient(platform::RunSpec{.args = {"write", "-field=signed_key", std::string(kSSHSignPath), "public_key=-"},
                                  .in = platform::StreamMode::kCollect,
                                  .out = platform::StreamMode::kCollect,
                                  .err = platform::StreamMode::kCollect,
                                  .input = publicKey,
                                  .timeout = timeout});
  if (!r.ok()) return platform::fail(*r.error);
  return std::move(r.out);
}

}  // namespace vault
