#include "vault/client_kind.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vault {
namespace {

namespace fs = std::filesystem;

// The real OpenBao client, when this checkout has one.
std::string realBao() {
  const fs::path p = fs::path(__FILE__).parent_path().parent_path().parent_path() / ".deps" / "bin" / "bao";
  std::error_code ec;
  return fs::exists(p, ec) ? fs::canonical(p, ec).string() : std::string();
}

TEST(ClientKind, ByWhatTheProgramIsThenByName) {
  char pattern[] = "/tmp/tarn-kind-XXXXXX";
  const std::string dir = ::mkdtemp(pattern);
  // A script (no build information) is judged by the name its path resolves to.
  const std::string script = dir + "/bao-wrapper";
  std::ofstream(script) << "#!/bin/sh\nexec true\n";
  fs::create_symlink(script, dir + "/vault");
  EXPECT_EQ(kindOfExecutable(dir + "/vault"), ClientKind::kOpenBao);
  const std::string other = dir + "/vault-1.15";
  std::ofstream(other) << "#!/bin/sh\n";
  EXPECT_EQ(kindOfExecutable(other), ClientKind::kHashiCorp);
  EXPECT_EQ(kindOfExecutable(dir + "/missing"), ClientKind::kHashiCorp);
  // A Go program tells its main module whatever it is called.
  if (const std::string bao = realBao(); !bao.empty()) {
    fs::create_symlink(bao, dir + "/vault-linked");
    EXPECT_EQ(kindOfExecutable(dir + "/vault-linked"), ClientKind::kOpenBao);
    fs::copy_file(bao, dir + "/vault-copy");
    EXPECT_EQ(kindOfExecutable(dir + "/vault-copy"), ClientKind::kOpenBao);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vault
