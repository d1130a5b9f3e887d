#include "platform/fs.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

class Fs : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarn-fs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::chmod(dir_.c_str(), 0755);
    savedMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(savedMask_);
    stdfs::permissions(dir_, stdfs::perms::owner_all, stdfs::perm_options::add);
    stdfs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  static std::string content(const std::string& p) {
    auto r = readFile(p);
    return r ? *r : "<" + r.error().message + ">";
  }
  static mode_t mode(const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  }
  static void put(const std::string& p, const std::string& text, mode_t m) {
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), m);
  }
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  // Runs fn in a child process (for limits and identities that must not leak
  // into the test binary); returns its exit status, or -1 when it crashed.
  static int inChild(const std::function<int()>& fn) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
  mode_t savedMask_ = 022;
};

TEST_F(Fs, WriteFileCreatesWithModeLessUmask) {
  struct Case {
    mode_t umask, mode, want;
  };
  const Case cases[] = {{022, 0600, 0600}, {022, 0644, 0644}, {027, 0644, 0640}, {077, 0644, 0600}};
  int n = 0;
  for (const Case& c : cases) {
    std::string p = path("new" + std::to_string(n++));
    ::umask(c.umask);
    ASSERT_TRUE(writeFile(p, "data", c.mode));
    EXPECT_EQ(content(p), "data");
    EXPECT_EQ(mode(p), c.want) << std::oct << "umask " << c.umask << " mode " << c.mode;
  }
}

TEST_F(Fs, WriteFileTruncatesAndKeepsExistingMode) {
  std::string p = path("config");
  put(p, "a much longer old content\n", 0640);
  ASSERT_TRUE(writeFile(p, "new", 0600));
  EXPECT_EQ(content(p), "new");
  EXPECT_EQ(mode(p), 0640u);
}

TEST_F(Fs, WriteAndReadErrorsNameOperationAndPath) {
  auto w = writeFile(path("missing/file"), "x", 0600);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, "open " + path("missing/file") + ": no such file or directory");
  auto r = readFile(path("absent"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "open " + path("absent") + ": no such file or directory");
  auto d = readFile(dir_);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message, "read " + dir_ + ": is a directory");
}

TEST_F(Fs, MkdirAllCreatesPrivateDirectoriesAndKeepsExisting) {
  ASSERT_TRUE(mkdirAll(path("a/b/c"), 0700));
  for (const char* d : {"a", "a/b", "a/b/c"}) {
    EXPECT_TRUE(stdfs::is_directory(path(d))) << d;
    EXPECT_EQ(mode(path(d)), 0700u) << d;
  }
  ::mkdir(path("open").c_str(), 0755);
  put(path("open/keep"), "kept", 0600);
  ASSERT_TRUE(mkdirAll(path("open"), 0700));
  EXPECT_EQ(mode(path("open")), 0755u);
  EXPECT_EQ(content(path("open/keep")), "kept");
  ASSERT_TRUE(mkdirAll(path("open/"), 0700)) << "a trailing slash names the same directory";

  put(path("file"), "x", 0600);
  auto s = mkdirAll(path("file/sub"), 0700);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "mkdir " + path("file") + ": not a directory");
}

TEST_F(Fs, ReplaceFileKeepsModeOrUsesModeWhenNew) {
  std::string existing = path("config");
  put(existing, "old\n", 0640);
  ASSERT_TRUE(replaceFile(existing, "new\n", 0600));
  EXPECT_EQ(content(existing), "new\n");
  EXPECT_EQ(mode(existing), 0640u);

  struct Case {
    mode_t umask, modeWhenNew, want;
  };
  const Case cases[] = {{022, 0600, 0600}, {022, 0644, 0644}, {077, 0644, 0600}};
  int n = 0;
  for (const Case& c : cases) {
    std::string p = path("fresh" + std::to_string(n++));
    ::umask(c.umask);
    ASSERT_TRUE(replaceFile(p, "x", c.modeWhenNew));
    EXPECT_EQ(mode(p), c.want) << std::oct << "umask " << c.umask << " mode " << c.modeWhenNew;
  }
  EXPECT_EQ(entries(), (std::set<std::string>{"config", "fresh0", "fresh1", "fresh2"})) << "no temporary file left";
}

TEST_F(Fs, ReplaceFileNeverWritesInPlace) {
  // A reader holding the old file, or a hard link to it, still sees the old
  // bytes: the new content arrives by rename, never by truncation.
  std::string p = path("config");
  put(p, "old content\n", 0600);
  ASSERT_EQ(::link(p.c_str(), path("hardlink").c_str()), 0);
  ASSERT_TRUE(replaceFile(p, "new content\n", 0600));
  EXPECT_EQ(content(p), "new content\n");
  EXPECT_EQ(content(path("hardlink")), "old content\n");
}

TEST_F(Fs, ReplaceFileFollowsSymlinks) {
  ::mkdir(path("real").c_str(), 0755);
  struct Case {
    std::string link, linkTarget, file;
  };
  const Case cases[] = {
      {"abs-link", path("real/a"), path("real/a")},
      {"rel-link", "real/b", path("real/b")},
      {"chain-link", "abs-link", path("real/a")},
  };
  put(path("real/a"), "old a", 0640);
  put(path("real/b"), "old b", 0600);
  for (const Case& c : cases) {
    if (!stdfs::is_symlink(path(c.link))) stdfs::create_symlink(c.linkTarget, path(c.link));
    ASSERT_TRUE(replaceFile(path(c.link), "via " + c.link, 0644)) << c.link;
    EXPECT_TRUE(stdfs::is_symlink(path(c.link))) << c.link << " must stay a link";
    EXPECT_EQ(stdfs::read_symlink(path(c.link)).string(), c.linkTarget);
    EXPECT_EQ(content(c.file), "via " + c.link);
  }
  EXPECT_EQ(mode(path("real/a")), 0640u);
  EXPECT_EQ(entries(), (std::set<std::string>{"real", "abs-link", "rel-link", "chain-link"}));
  std::set<std::string> real;
  for (const auto& e : stdfs::directory_iterator(path("real"))) real.insert(e.path().filename().string());
  EXPECT_EQ(real, (std::set<std::string>{"a", "b"})) << "no temporary file left beside the target";
}

TEST_F(Fs, ReplaceFileLeavesOldFileOnFailure) {
  std::string p = path("config");
  const std::string old = "Host keep\n  HostName keep.example\n";
  put(p, old, 0600);

  // The write itself fails halfway: the file-size limit stops it.
  int status = inChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{8, 8};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    return replaceFile(p, std::string(4096, 'n'), 0600) ? 0 : 1;
  });
  EXPECT_EQ(status, 1) << "replaceFile must report the failed write";
  EXPECT_EQ(content(p), old);
  EXPECT_EQ(entries(), (std::set<std::string>{"config"})) << "no temporary file left";

  // No temporary file can be made: the directory is read-only for the writer.
  // As root the writer drops to an unprivileged identity, since root may write anywhere.
  status = inChild([&] {
    if (::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
    } else {
      ::chmod(dir_.c_str(), 0500);
    }
    auto s = replaceFile(p, "new", 0600);
    if (s) return 0;
    return s.error().isPermission() ? 1 : 2;
  });
  ::chmod(dir_.c_str(), 0755);
  EXPECT_EQ(status, 1) << "replaceFile must fail with a permission error";
  EXPECT_EQ(content(p), old);
  EXPECT_EQ(entries(), (std::set<std::string>{"config"}));

  // The directory is missing altogether.
  auto s = replaceFile(path("gone/config"), "new", 0600);
  ASSERT_FALSE(s);
  EXPECT_FALSE(stdfs::exists(path("gone")));
}

TEST_F(Fs, CreateTempIsExclusiveAndPrivate) {
  ::umask(0);
  std::set<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    auto t = createTemp(dir_, "vaultkv-");
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_TRUE(paths.insert(t->path).second) << "duplicate " << t->path;
    EXPECT_EQ(stdfs::path(t->path).parent_path().string(), dir_);
    EXPECT_TRUE(stdfs::path(t->path).filename().string().starts_with("vaultkv-"));
    EXPECT_EQ(mode(t->path), 0600u);
    EXPECT_EQ(::write(t->fd, "abc", 3), 3);
    ::close(t->fd);
    EXPECT_EQ(content(t->path), "abc");
  }
  auto missing = createTemp(path("nowhere"), "x-");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("open " + path("nowhere") + "/x-")) << missing.error().message;
  EXPECT_TRUE(missing.error().message.ends_with(": no such file or directory")) << missing.error().message;
}

TEST(FsPath, JoinAndClean) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {join("/home/u", ".ssh"), "/home/u/.ssh"},
      {join("/home/u/", "/.ssh/"), "/home/u/.ssh"},
      {join("a", "../b"), "b"},
      {join("", "x"), "x"},
      {join("x", ""), "x"},
      {join("/", "etc"), "/etc"},
      {clean(""), "."},
      {clean("."), "."},
      {clean("/"), "/"},
      {clean("//a//b/"), "/a/b"},
      {clean("a/./b/."), "a/b"},
      {clean("a/b/../c"), "a/c"},
      {clean("/../x"), "/x"},
      {clean("../a/.."), ".."},
      {clean("a/../../b"), "../b"},
      {dirName("/a/b"), "/a"},
      {dirName("/a"), "/"},
      {dirName("file"), "."},
      {dirName("a/b/"), "a/b"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace platform::fs
