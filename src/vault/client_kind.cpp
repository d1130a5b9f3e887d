/*
 * Tells OpenBao's client from HashiCorp's by reading the executable itself. kindOfExecutable
 * searches the Go build information that goBuildInfo extracts from the ELF section table, and
 * falls back to byName when there is none or it names neither project. clientKind applies this to
 * the program found on PATH and keeps the answer for the life of the process.
 */
#include "vault/client_kind.hpp"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>

#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "vault/client.hpp"

namespace vault {
namespace {

// The build information of a Go program is small; more is not one.
constexpr uint64_t kMaxBuildInfo = 1u << 20;
constexpr uint64_t kMaxSections = 4096;

class File {
 public:
  // O_NONBLOCK keeps the open from hanging when the path is a FIFO with no writer. A failed open
  // shows up as every readAt failing.
  explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool readAt(uint64_t offset, void* into, size_t size) const {
    // A short read counts as failure, so a truncated file never yields a half-filled header.
    return fd_ >= 0 && ::pread(fd_, into, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  }

 private:
  int fd_;
};

// The content of the ".go.buildinfo" section of a 64-bit ELF file; nullopt
// when the file is no such program.
std::optional<std::string> goBuildInfo(const std::string& path) {
  File f(path);
  Elf64_Ehdr eh;
  if (!f.readAt(0, &eh, sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum > kMaxSections ||
      eh.e_shstrndx >= eh.e_shnum)
    return std::nullopt;
  auto section = [&](size_t i) -> std::optional<Elf64_Shdr> {
    Elf64_Shdr sh;
    if (!f.readAt(eh.e_shoff + i * sizeof sh, &sh, sizeof sh)) return std::nullopt;
    return sh;
  };
  auto names = section(eh.e_shstrndx);
  if (!names) return std::nullopt;
  const char kWanted[] = ".go.buildinfo";
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    auto sh = section(i);
    if (!sh) return std::nullopt;
    char name[sizeof kWanted] = {0};
    // The comparison covers 14 bytes, the 13 characters and the closing NUL, so a longer name that
    // merely begins with ".go.buildinfo" does not match.
    if (!f.readAt(names->sh_offset + sh->sh_name, name, sizeof name) || std::memcmp(name, kWanted, sizeof name) != 0)
      continue;
    const uint64_t size = std::min<uint64_t>(sh->sh_size, kMaxBuildInfo);
    std::string data(size, '\0');
    if (!f.readAt(sh->sh_offset, data.data(), size)) return std::nullopt;
    return data;
  }
  return std::nullopt;
}

ClientKind byName(const std::string& path) {
  auto resolved = platform::fs::realPath(path);
  const std::string& file = resolved ? *resolved : path;
  const auto slash = file.rfind('/');
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  return name.starts_with("bao") ? ClientKind::kOpenBao : ClientKind::kHashiCorp;
}

}  // namespace

ClientKind kindOfExecutable(const std::string& path) {
  if (auto info = goBuildInfo(path)) {
    // The tab ties the match to the start of a module path field. OpenBao is tested first, so
    // information naming both projects counts as OpenBao.
    if (info->find("\tgithub.com/openbao/") != std::string::npos) return ClientKind::kOpenBao;
    if (info->find("\tgithub.com/hashicorp/vault") != std::string::npos) return ClientKind::kHashiCorp;
  }
  return byName(path);
}

ClientKind clientKind() {
  static std::once_flag once;
  static ClientKind kind = ClientKind::kHashiCorp;
  std::call_once(once, [] {
    auto program = clientProgram();
    // An unusable client setting leaves the kHashiCorp default in place.
    if (!program) return;
    auto path = platform::lookPath(*program);
    kind = path ? kindOfExecutable(*path) : byName(*program);
  });
  return kind;
}

}  // namespace vault
