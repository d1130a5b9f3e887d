
#include <cctype>
#include <cerrno>
#include <memory>

#include "platform/crypto.hpp"
#include "platform/format.hpp"
#include "platform/fs.hpp"
#include "platform/http.hpp"
#include "platform/text.hpp"
#include "update/endpoints.hpp"
#include "update/update.hpp"

namespace update {
namespace {

namespace http = platform::http;
using platform::Error;
using platform::Status;

// Streams the body of a 200 answer into a temporary file made on the first
// piece, hashing it on the way; bodies of other answers are dropped.
class DownloadFile {
 public:
  DownloadFile() {
    auto digest = platform::crypto::Sha256::start();
    if (digest)
      digest_.emplace(std::move(*digest));
    else
      digestError_ = digest.error();
  }
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  http::BodySink sink() {
    return [this](long status, std::string_view chunk) -> Status {
      if (status != 200) return {};
      return write(chunk);
    };
  }

  // Makes the file when the body was empty, so that every answer in hand has one.
  Status ensureCreated() { return created_ ? Status{} : create(); }

  // The failure of creating the file, when that is what stopped the transfer.
  const std::optional<Error>& createError() const { return createError_; }

  Status close() {
    if (!file_.fd().valid()) return {};
    if (file_.fd().close() != 0) return platform::fail(platform::pathError("close", file_.path(), errno));
    return {};
  }

  platform::Result<std::string> hexDigest() {
    if (!digest_) return platform::fail(digestError_);
    return digest_->finishHex();
  }

  const std::string& head() const { return head_; }

  // Hands the file over: it is no longer deleted when this object goes.
  std::string release() { return file_.keep(); }

  void discard() {
    file_.remove();
    created_ = false;
  }

 private:
  Status create() {
    auto temp = platform::fs::createTemp(platform::fs::tempDir(), "tarn-update-");
    if (!temp) {
      createError_ = temp.error();
      return platform::fail(temp.error());
    }
    file_ = std::move(*temp);
    created_ = true;
    return {};
  }

  Status write(std::string_view chunk) {
    if (!created_) {
      if (auto s = create(); !s) return s;
    }
    if (head_.size() < kHeadSize) head_.append(chunk.substr(0, kHeadSize - head_.size()));
    if (digest_) {
      if (auto s = digest_->update(chunk); !s) {
        digestError_ = s.error();
        digest_.reset();
      }
    }
    if (auto s = platform::fs::writeAll(file_.get(), chunk); !s)
      return platform::fail(platform::pathError("write", file_.path(), s.error().sysErrno));
    return {};
  }

  static constexpr size_t kHeadSize = 64;
  std::optional<platform::crypto::Sha256> digest_;
  Error digestError_;
  platform::fs::TempFile file_;  // removes itself unless released
  bool created_ = false;
  std::string head_;
  std::optional<Error> createError_;
};

platform::Error verificationFailed(std::string_view reason) {
  return Error(platform::formatf("download verification failed: %s", reason));
}

// Fetches "<url>.sha256" from the source that served the file and compares.
Status verify(const Endpoints& e, const std::string& url, DownloadFile& file) {
  if (!looksLikeElfExecutable(file.head())) return platform::fail(verificationFailed("not an ELF executable"));

  std::string text;
  std::string digestUrl = url + ".sha256";
  http::Response answer = http::get(
      {.url = digestUrl, .timeout = e.downloadTimeout, .caBundle = e.caBundle, .userAgent = userAgent()}, text);
  if (answer.status == 0 || answer.error) {
    std::string why = answer.error ? answer.error->message : "no answer";
    return platform::fail(verificationFailed("cannot fetch the digest: " + why));
  }
  if (answer.status != 200)
    return platform::fail(verificationFailed(platform::formatf("no digest at %s (HTTP %d)", digestUrl, answer.status)));
  std::string expected;
  if (!parseDigestFile(text, expected)) return platform::fail(verificationFailed("malformed digest file " + digestUrl));
  auto actual = file.hexDigest();
  if (!actual) return platform::fail(verificationFailed("cannot compute the digest: " + actual.error().message));
  if (*actual != expected)
    return platform::fail(
        verificationFailed(platform::formatf("SHA-256 %s does not match the published %s", *actual, expected)));
  return {};
}

}  // namespace

bool parseDigestFile(std::string_view text, std::string& hexDigest) {
  auto words = platform::fields(text);
  if (words.empty() || words.size() > 2) return false;
  const std::string& hex = words[0];
  if (hex.size() != 64) return false;
  for (char c : hex)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  hexDigest = platform::toLower(hex);
  return true;
}

bool looksLikeElfExecutable(std::string_view head) {
  if (head.size() < 18 || head.substr(0, 4) !=
                              "\x7f"
                              "ELF")
    return false;
  // e_type at offset 16, in the byte order named at offset 5 (1: little endian).
  auto lo = static_cast<unsigned char>(head[16]), hi = static_cast<unsigned char>(head[17]);
  unsigned type = head[5] == 2 ? (lo << 8 | hi) : (hi << 8 | lo);
  return type == 2 /* ET_EXEC */ || type == 3 /* ET_DYN */;
}

platform::Result<std::string> downloadBinary(const std::string& version) {
  Endpoints e = currentEndpoints();
  std::string name = binaryName();
  std::string githubUrl =
      platform::formatf("%s/v%s/%s", e.githubWebUrl + "/" + e.repo + "/releases/download", version, name);
  std::string serverUrl = platform::formatf("%s/%s", e.releaseBaseUrl + "/releases", name);
  http::Request request{
      .url = githubUrl, .timeout = e.downloadTimeout, .caBundle = e.caBundle, .userAgent = userAgent()};

  DownloadFile file;
  http::Response answer = http::fetch(request, file.sink());
  if (answer.status != 200) {
    // GitHub has no such file or cannot be reached: the release server's
    // answer is used whatever it is.
    file.discard();
    request.url = serverUrl;
    answer = http::fetch(request, file.sink());
    if (answer.status == 0) {
      Error cause = answer.error ? *answer.error : Error("GET " + serverUrl + ": no answer");
      return platform::fail(cause.wrap("download failed"));
    }
    if (answer.status != 200) return platform::fail(platform::formatf("download failed: HTTP %d", answer.status));
  }
  // Only a 200 answer's body reaches the file, so from here the answer is in hand.
  if (file.createError()) return platform::fail(file.createError()->wrap("failed to create temp file"));
  if (answer.error) return platform::fail(answer.error->wrap("failed to write binary"));
  if (auto s = file.ensureCreated(); !s) return platform::fail(s.error().wrap("failed to create temp file"));
  if (auto s = file.close(); !s) return platform::fail(s.error().wrap("failed to write binary"));

  if (auto s = verify(e, request.url, file); !s) return platform::fail(s.error());
  return file.release();
}

}  // namespace update
