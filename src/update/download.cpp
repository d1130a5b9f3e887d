
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>

#include "i18n/i18n.hpp"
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

constexpr std::string_view kTempPrefix = "tarn-update-";

// Streams the body of a 200 answer into a temporary file made on the first
// piece, hashing it on the way; bodies of other answers are dropped. The
// file stays open (and marked in use) until it is handed over or removed.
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

  platform::Result<std::string> hexDigest() {
    if (!digest_) return platform::fail(digestError_);
    return digest_->finishHex();
  }

  // Up to `size` bytes of the file from `offset`.
  std::string readAt(uint64_t offset, size_t size) const {
    std::string out(size, '\0');
    size_t got = 0;
    while (got < size) {
      ssize_t n = ::pread(file_.get(), out.data() + got, size - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
  }

  // Hands the file over, still open and marked in use.
  platform::fs::TempFile release() { return std::move(file_); }

  void discard() {
    file_.remove();
    created_ = false;
  }

 private:
  Status create() {
    auto temp = createMarkedTemp(platform::fs::tempDir(), kTempPrefix);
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

  std::optional<platform::crypto::Sha256> digest_;
  Error digestError_;
  platform::fs::TempFile file_;  // removes itself unless released
  bool created_ = false;
  std::optional<Error> createError_;
};

platform::Error verificationFailed(std::string_view reason) {
  return Error(platform::formatf("download verification failed: %s", reason));
}

// Fetches "<url>.sha256" from the source that served the file and compares;
// returns the digest.
platform::Result<std::string> verifyDigest(const Endpoints& e, const std::string& url, DownloadFile& file) {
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
  auto parsed = parseDigestFile(text);
  if (!parsed) return platform::fail(verificationFailed("malformed digest file " + digestUrl));
  const std::string& expected = *parsed;
  auto actual = file.hexDigest();
  if (!actual) return platform::fail(verificationFailed("cannot compute the digest: " + actual.error().message));
  if (*actual != expected)
    return platform::fail(
        verificationFailed(platform::formatf("SHA-256 %s does not match the published %s", *actual, expected)));
  return expected;
}

// Only a program for this machine may go on to its trial run.
Status verifyExecutable(const DownloadFile& file) {
  ElfVerdict verdict = checkElf([&](uint64_t offset, size_t size) { return file.readAt(offset, size); });
  switch (verdict.fit) {
    case ElfFit::kRunsHere:
      return {};
    case ElfFit::kOtherMachine:
      return platform::fail(
          Error(platform::formatf(i18n::T("update.verify.machine"), verdict.builtFor, thisMachine())));
    case ElfFit::kSharedLibrary:
      return platform::fail(Error(i18n::T("update.verify.shared_library")));
    case ElfFit::kNotElfExecutable:
      break;
  }
  return platform::fail(verificationFailed("not an ELF executable"));
}

}  // namespace

platform::Result<std::string> parseDigestFile(std::string_view text) {
  auto words = platform::fields(text);
  if (words.empty() || words.size() > 2) return platform::fail("not one digest and at most a file name");
  const std::string& hex = words[0];
  if (hex.size() != 64) return platform::fail("the digest is not 64 hex digits");
  for (char c : hex)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return platform::fail("the digest is not 64 hex digits");
  return platform::toLower(hex);
}

platform::Result<Download> downloadBinary(const std::string& version) {
  Endpoints e = currentEndpoints();
  // What updates killed outright left behind; files of running ones are marked.
  removeLeftovers(platform::fs::tempDir(), kTempPrefix, true);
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

  auto digest = verifyDigest(e, request.url, file);
  if (!digest) return platform::fail(digest.error());
  if (auto s = verifyExecutable(file); !s) return platform::fail(s.error());
  return Download(file.release(), std::move(*digest));
}

}  // namespace update
