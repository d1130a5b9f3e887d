/*
 * Exercises the file helpers on real files, checking contents, modes, error texts and what is left
 * in the directory afterwards. The fixture supplies a fresh directory and a known umask, with
 * small helpers that plant files and read back the result. Checks that need a lowered limit,
 * another identity, another working directory or a second lock holder run in a forked child, which
 * answers through its exit status or a pipe. The descriptor, write-loop and path-text tests need
 * no directory and run without the fixture. Error messages are compared word for word, so a change
 * of wording breaks these tests.
 */
#include "platform/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace platform::fs {
namespace {

namespace stdfs = std::filesystem;

// Tests based on this fixture may change the umask and the directory's permissions freely, because
// TearDown puts both back before it deletes the tree.
class Fs : public ::testing::Test {
 protected:
  // mkdtemp makes the directory 0700; it is widened to 0755 so that a child that has given up root
  // can still reach the files inside.
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place; dir_ takes the finished name
    // afterwards.
    char pattern[] = "/tmp/tarn-fs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ::chmod(dir_.c_str(), 0755);
    // The umask belongs to the whole process, so the old value is kept for TearDown. With 022 in
    // force, the modes expected below don't depend on the caller's shell.
    savedMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(savedMask_);
    // A test may leave the directory without write permission, and remove_all could then not
    // delete its entries.
    stdfs::permissions(dir_, stdfs::perms::owner_all, stdfs::perm_options::add);
    stdfs::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // A failed read comes back as the error text in angle brackets, so a mismatch in EXPECT_EQ
  // prints the reason instead of an empty string.
  static std::string content(const std::string& p) {
    auto r = readFile(p);
    return r ? *r : "<" + r.error().message + ">";
  }
  // Follows symlinks, so for a link this is the target's mode. The zeroed struct makes a missing
  // file read as mode 0.
  static mode_t mode(const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // Drops the file-type bits and keeps permissions with setuid, setgid and sticky, so a regular
    // file with 0640 compares equal to 0640.
    return st.st_mode & 07777;
  }
  // The explicit chmod gives exactly mode m whatever the umask. The temporary stream is closed at
  // the end of its statement, so the text is on file before the mode changes.
  static void put(const std::string& p, const std::string& text, mode_t m) {
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), m);
  }
  // Names directly under the test directory, without "." and "..". Comparing the whole set is how
  // the tests notice a stray temporary file whose name they can't know.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : stdfs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  // Runs fn in a child process (for limits and identities that must not leak
  // into the test binary); returns its exit status, or -1 when it crashed.
  static int inChild(const std::function<int()>& fn) {
    pid_t pid = ::fork();
    // _exit skips the exit handlers and buffered output inherited from the test binary. A gtest
    // failure inside fn would stay in the child, so fn has to express its result as a small exit
    // code.
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status; -1 can't be confused with one, since those run
    // from 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string dir_;
  mode_t savedMask_ = 022;
};

// Creating a file applies the umask to the requested mode, as open does.
TEST_F(Fs, WriteFileCreatesWithModeLessUmask) {
  struct Case {
    mode_t umask, mode, want;
  };
  // The bits of the umask are cleared from the mode: 0644 under 027 gives 0640, and under 077
  // gives 0600. 0600 under 022 loses nothing.
  const Case cases[] = {{022, 0600, 0600}, {022, 0644, 0644}, {027, 0644, 0640}, {077, 0644, 0600}};
  int n = 0;
  for (const Case& c : cases) {
    // A new name for each case, because an existing file would keep its old mode and hide the one
    // asked for.
    std::string p = path("new" + std::to_string(n++));
    ::umask(c.umask);
    ASSERT_TRUE(replaceFile(p, "data", c.mode));
    EXPECT_EQ(content(p), "data");
    EXPECT_EQ(mode(p), c.want) << std::oct << "umask " << c.umask << " mode " << c.mode;
  }
}

TEST_F(Fs, WriteFileTruncatesAndKeepsExistingMode) {
  std::string p = path("config");
  // The old text is longer than the new one, so a write that failed to drop the tail would show.
  // Its mode 0640 differs from the 0600 passed below, which must be ignored for an existing file.
  put(p, "a much longer old content\n", 0640);
  ASSERT_TRUE(replaceFile(p, "new", 0600));
  EXPECT_EQ(content(p), "new");
  EXPECT_EQ(mode(p), 0640u);
}

TEST_F(Fs, WriteAndReadErrorsNameOperationAndPath) {
  auto w = replaceFile(path("missing/file"), "x", 0600);
  ASSERT_FALSE(w);
  // The message is built as operation, path, then the system text in lower case. The path is the
  // one the caller gave, not the name of a temporary file.
  EXPECT_EQ(w.error().message, "open " + path("missing/file") + ": no such file or directory");
  ::mkdir(path("subdir").c_str(), 0755);
  auto isDir = replaceFile(path("subdir"), "x", 0600);
  ASSERT_FALSE(isDir);
  EXPECT_EQ(isDir.error().message, "open " + path("subdir") + ": is a directory");
  // Refusing a directory as the target must leave nothing beside it.
  EXPECT_EQ(entries(), (std::set<std::string>{"subdir"}));
  auto r = readFile(path("absent"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "open " + path("absent") + ": no such file or directory");
  // Opening a directory for reading succeeds and only the read fails, hence "read" in the message
  // rather than "open".
  auto d = readFile(dir_);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message, "read " + dir_ + ": is a directory");
}

// The limit is a stopping point, not an exact size: the result may run past it, and a caller
// recognises an oversized file by a size greater than the limit.
TEST_F(Fs, ReadAllStopsOnceMoreThanTheLimitHasCome) {
  const std::string whole(200000, 'k');
  ASSERT_TRUE(replaceFile(path("big"), whole, 0600));
  struct Case {
    size_t limit;
    // With limit 10 the result must have more than 10 bytes but not all 200000. With 199999 the
    // only size above the limit is the whole file, so nothing can be missing. SIZE_MAX covers a
    // limit to which 1 can't be added without wrapping to 0.
    bool cut;
  } cases[] = {{10, true}, {whole.size() - 1, false}, {whole.size(), false}, {SIZE_MAX, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    // Opened anew for each case, so that reading starts at offset 0.
    Fd fd(::open(path("big").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.valid());
    auto r = readAll(fd.get(), path("big"), c.limit);
    ASSERT_TRUE(r);
    if (c.cut) {
      EXPECT_GT(r->size(), c.limit);
      EXPECT_LT(r->size(), whole.size());
    } else {
      EXPECT_EQ(*r, whole);
    }
  }
}

// A missing file is a success holding no value; other failures stay errors. A missing parent and a
// link to nowhere count as absence too, since open reports the same errno for them.
TEST_F(Fs, ReadFileIfExistsTellsAbsenceFromFailure) {
  ASSERT_TRUE(replaceFile(path("file"), "text", 0600));
  ::mkdir(path("dir").c_str(), 0755);
  ::symlink(path("gone").c_str(), path("dangling").c_str());
  struct Case {
    std::string name;
    std::optional<std::string> content;  // when read
    std::string error;                   // else the failure
  } cases[] = {
      {"file", "text", ""},
      {"absent", std::nullopt, ""},
      {"missing/file", std::nullopt, ""},
      {"dangling", std::nullopt, ""},
      {"dir", std::nullopt, "read " + path("dir") + ": is a directory"},
      {"file/child", std::nullopt, "open " + path("file/child") + ": not a directory"},
  };
  // A parent that is a regular file gives "not a directory", which is not absence: "file/child"
  // must fail although "missing/file" passes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = readFileIfExists(path(c.name));
    if (!c.error.empty()) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.error);
    } else {
      ASSERT_TRUE(read) << read.error().message;
      // Compares optionals, so an absent file must give nullopt and not an empty string.
      EXPECT_EQ(*read, c.content);
    }
  }
}

// The mode applies to the directories that are created, intermediate ones included; one that
// already exists keeps its own.
TEST_F(Fs, MkdirAllCreatesPrivateDirectoriesAndKeepsExisting) {
  ASSERT_TRUE(mkdirAll(path("a/b/c"), 0700));
  for (const char* d : {"a", "a/b", "a/b/c"}) {
    EXPECT_TRUE(stdfs::is_directory(path(d))) << d;
    EXPECT_EQ(mode(path(d)), 0700u) << d;
  }
  ::mkdir(path("open").c_str(), 0755);
  put(path("open/keep"), "kept", 0600);
  ASSERT_TRUE(mkdirAll(path("open"), 0700));
  // Still 0755 although 0700 was asked for.
  EXPECT_EQ(mode(path("open")), 0755u);
  EXPECT_EQ(content(path("open/keep")), "kept");
  ASSERT_TRUE(mkdirAll(path("open/"), 0700)) << "a trailing slash names the same directory";

  put(path("file"), "x", 0600);
  // The error names "file", the component that blocks the way, and not the full path that was
  // requested.
  auto s = mkdirAll(path("file/sub"), 0700);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "mkdir " + path("file") + ": not a directory");
}

TEST_F(Fs, ReplaceFileKeepsModeOrUsesModeWhenNew) {
  std::string existing = path("config");
  put(existing, "old\n", 0640);
  ASSERT_TRUE(replaceFile(existing, "new\n", 0600));
  EXPECT_EQ(content(existing), "new\n");
  // The existing 0640 wins over the 0600 passed in.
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
  // Lists the complete directory after four replacements, so a temporary file under any name would
  // make the sets differ.
  EXPECT_EQ(entries(), (std::set<std::string>{"config", "fresh0", "fresh1", "fresh2"})) << "no temporary file left";
}

TEST_F(Fs, ReplaceFileNeverWritesInPlace) {
  // A reader holding the old file, or a hard link to it, still sees the old
  // bytes: the new content arrives by rename, never by truncation.
  std::string p = path("config");
  put(p, "old content\n", 0600);
  // Both names now refer to one inode. Truncating in place would change the text seen through
  // either; a rename only points "config" at a new inode.
  ASSERT_EQ(::link(p.c_str(), path("hardlink").c_str()), 0);
  ASSERT_TRUE(replaceFile(p, "new content\n", 0600));
  EXPECT_EQ(content(p), "new content\n");
  EXPECT_EQ(content(path("hardlink")), "old content\n");
}

// Writing through a link must replace the file at its end. A rename onto the link's own name would
// turn the link into a regular file and leave the target old.
TEST_F(Fs, ReplaceFileFollowsSymlinks) {
  ::mkdir(path("real").c_str(), 0755);
  struct Case {
    std::string link, linkTarget, file;
  };
  // Order matters: "chain-link" points at "abs-link", which the first case creates. "rel-link"
  // holds a relative target, to be read from the directory of the link.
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
  // real/a has been replaced twice, through abs-link and chain-link, and keeps its 0640 rather
  // than taking the 0644 passed in.
  EXPECT_EQ(mode(path("real/a")), 0640u);
  EXPECT_EQ(entries(), (std::set<std::string>{"real", "abs-link", "rel-link", "chain-link"}));
  // The target's directory is listed as well as the link's, since a temporary file could be left
  // in either.
  std::set<std::string> real;
  for (const auto& e : stdfs::directory_iterator(path("real"))) real.insert(e.path().filename().string());
  EXPECT_EQ(real, (std::set<std::string>{"a", "b"})) << "no temporary file left beside the target";
}

// Every entry under the test directory, links included, as relative paths.
static void walk(const stdfs::path& root, const stdfs::path& dir, std::set<std::string>& names) {
  for (const auto& e : stdfs::directory_iterator(dir)) {
    names.insert(e.path().lexically_relative(root).string());
    // symlink_status looks at the link itself, so links to directories are listed but not entered.
    // Following them would list files twice and could leave the test directory.
    if (stdfs::is_directory(e.symlink_status())) walk(root, e.path(), names);
  }
}
// Snapshot of the tree for comparison before and after; taking root twice makes the names relative
// to it.
static std::set<std::string> tree(const std::string& root) {
  std::set<std::string> names;
  walk(root, root, names);
  return names;
}

TEST_F(Fs, ReplaceFileResolvesEachLinkFromItsOwnDirectory) {
  // A dotfiles layout: ~/.ssh is a link to a directory, and the config inside
  // it is a link whose ".." means the parent of the real directory.
  for (const char* d : {"home", "home/dotfiles", "home/dotfiles/ssh", "home/dotfiles/shared", "real", "sub"})
    ::mkdir(path(d).c_str(), 0755);
  // The path home/.ssh/config leads to home/dotfiles/ssh/config, whose "../shared/ssh_config" then
  // means home/dotfiles/shared/ssh_config. Cancelling ".ssh/.." as text would give
  // home/shared/ssh_config instead.
  stdfs::create_symlink("dotfiles/ssh", path("home/.ssh"));
  stdfs::create_symlink("../shared/ssh_config", path("home/dotfiles/ssh/config"));
  put(path("home/dotfiles/shared/ssh_config"), "old shared", 0640);
  put(path("real/abs"), "old abs", 0600);
  put(path("real/chained"), "old chained", 0600);
  put(path("real/mid"), "old mid", 0604);
  stdfs::create_symlink(path("real/abs"), path("abs"));
  // Four names lead to one file: chain1, chain2, sub/chain3, then real/chained. The last ".."
  // starts from sub, where chain3 lives, not from the directory of chain1.
  stdfs::create_symlink("chain2", path("chain1"));
  stdfs::create_symlink("sub/chain3", path("chain2"));
  stdfs::create_symlink("../real/chained", path("sub/chain3"));
  // The target's directory exists and only the file is missing, so writing through this link
  // creates it.
  stdfs::create_symlink("real/created", path("dangling"));
  stdfs::create_symlink("real", path("linkdir"));
  stdfs::create_symlink("loop2", path("loop1"));
  stdfs::create_symlink("loop1", path("loop2"));
  stdfs::create_symlink("self", path("self"));
  // Here the target's directory is missing too, and the write has to fail with ENOENT instead of
  // making it.
  stdfs::create_symlink("nowhere/file", path("dangling-dir"));

  // Paths are relative to the test directory; realFile and mode describe the file at the end of
  // the links after a successful write.
  struct Case {
    std::string write, realFile, oldContent;
    mode_t mode;
    int err;  // expected errno, 0 for success
  };
  const Case cases[] = {
      {"home/.ssh/config", "home/dotfiles/shared/ssh_config", "old shared", 0640, 0},
      {"abs", "real/abs", "old abs", 0600, 0},
      {"chain1", "real/chained", "old chained", 0600, 0},
      {"dangling", "real/created", "", 0644, 0},  // modeWhenNew 0644 less umask 022
      {"linkdir/mid", "real/mid", "old mid", 0604, 0},
      {"loop1", "", "", 0, ELOOP},
      {"self", "", "", 0, ELOOP},
      {"dangling-dir", "", "", 0, ENOENT},
  };
  // Taken after all links and files are in place, so any later difference comes from the writes.
  std::set<std::string> before = tree(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.write);
    auto s = replaceFile(path(c.write), "new " + c.write, 0644);
    if (c.err) {
      ASSERT_FALSE(s);
      // The errno is compared here, which separates a link loop from a missing directory.
      EXPECT_EQ(s.error().sysErrno, c.err) << s.error().message;
      continue;
    }
    ASSERT_TRUE(s) << s.error().message;
    // linkdir/mid is a regular file reached through a linked directory, so its own name is no link
    // and is exempt.
    EXPECT_TRUE(stdfs::is_symlink(path(c.write)) || c.write == "linkdir/mid") << "the link stays a link";
    EXPECT_EQ(content(path(c.realFile)), "new " + c.write);
    EXPECT_EQ(mode(path(c.realFile)), c.mode);
  }
  EXPECT_FALSE(stdfs::exists(path("home/shared"))) << "'..' must not be resolved as text";
  std::set<std::string> after = tree(dir_);
  // The failed cases are covered as well: had one of them created something, the trees would
  // differ.
  before.insert("real/created");
  EXPECT_EQ(after, before) << "only the dangling link's target is new; no temporary file anywhere";
}

TEST_F(Fs, ReplaceFileLeavesOldFileOnFailure) {
  std::string p = path("config");
  const std::string old = "Host keep\n  HostName keep.example\n";
  put(p, old, 0600);
  put(path("source"), std::string(4096, 's'), 0600);

  // The write itself fails halfway: the file-size limit stops it. Every way
  // of writing a file goes through the same replacement.
  struct Writer {
    const char* name;
    std::function<bool()> write;
  };
  const Writer writers[] = {
      {"replaceFile", [&] { return replaceFile(p, std::string(4096, 'n'), 0600).has_value(); }},
      {"copyFile", [&] { return copyFile(path("source"), p, 0600).has_value(); }},
  };
  for (const Writer& w : writers) {
    // Ignoring SIGXFSZ lets write fail with an error instead of killing the child. Limit 8 against
    // 4096 bytes lets at most 8 through before the failure. The hard limit is lowered too, which
    // an unprivileged process can't undo, so this must not happen in the test process.
    int status = inChild([&] {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit lim{8, 8};
      ::setrlimit(RLIMIT_FSIZE, &lim);
      return w.write() ? 0 : 1;
    });
    EXPECT_EQ(status, 1) << w.name << " must report the failed write";
    EXPECT_EQ(content(p), old) << w.name;
    EXPECT_EQ(mode(p), 0600u) << w.name;
    // Cleaning up is part of failing: the partly written temporary file has to be gone as well.
    EXPECT_EQ(entries(), (std::set<std::string>{"config", "source"})) << w.name << ": no temporary file left";
  }
  ::unlink(path("source").c_str());

  // No temporary file can be made: the directory is read-only for the writer.
  // As root the writer drops to an unprivileged identity, since root may write anywhere.
  int status = inChild([&] {
    // The group goes first, because after setuid the process may no longer change it. In the other
    // branch the chmod acts on the shared directory, not just on the child, so the parent sets
    // 0755 again afterwards.
    if (::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
    } else {
      ::chmod(dir_.c_str(), 0500);
    }
    auto s = replaceFile(p, "new", 0600);
    // Exit codes: 0 for an unexpected success, 1 for the permission error wanted, 2 for another
    // error, and 3 above when the identity could not be dropped.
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
  // Replacing a file does not create its parent directory.
  EXPECT_FALSE(stdfs::exists(path("gone")));
}

TEST_F(Fs, CreateTempIsExclusiveAndPrivate) {
  ::umask(0);
  // Remembers the paths of earlier rounds. With the umask at 0, the 0600 checked below has to come
  // from createTemp itself.
  std::set<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    auto t = createTemp(dir_, "vaultkv-");
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_TRUE(paths.insert(t->path()).second) << "duplicate " << t->path();
    EXPECT_EQ(stdfs::path(t->path()).parent_path().string(), dir_);
    EXPECT_TRUE(stdfs::path(t->path()).filename().string().starts_with("vaultkv-"));
    EXPECT_EQ(mode(t->path()), 0600u);
    EXPECT_EQ(::write(t->get(), "abc", 3), 3);
    // Closing the descriptor early must not remove the file; its life is tied to the TempFile
    // object, not to the open descriptor.
    t->fd().reset();
    EXPECT_EQ(content(t->path()), "abc");
  }
  auto missing = createTemp(path("nowhere"), "x-");
  ASSERT_FALSE(missing);
  // The generated part of the name is unknown here, so only the start and the end of the message
  // are compared.
  EXPECT_TRUE(missing.error().message.starts_with("open " + path("nowhere") + "/x-")) << missing.error().message;
  EXPECT_TRUE(missing.error().message.ends_with(": no such file or directory")) << missing.error().message;
}

// Follows the right to delete: a keeps it, b gives it up through keep(), and c passes it to moved
// and then to d.
TEST_F(Fs, TempFileIsRemovedUnlessKept) {
  std::string removed, kept, movedFrom;
  {
    auto a = createTemp(dir_, "a-");
    ASSERT_TRUE(a);
    removed = a->path();
    auto b = createTemp(dir_, "b-");
    ASSERT_TRUE(b);
    // keep() returns the path and leaves it readable through path(); only the removal is
    // cancelled.
    kept = b->keep();
    EXPECT_EQ(kept, b->path());
    auto c = createTemp(dir_, "c-");
    ASSERT_TRUE(c);
    movedFrom = c->path();
    TempFile moved = std::move(*c);
    EXPECT_EQ(moved.path(), movedFrom);
    // The empty path marks the moved-from object as owning nothing, so its destructor has no file
    // to remove.
    EXPECT_TRUE(c->path().empty());
    EXPECT_TRUE(stdfs::exists(movedFrom)) << "a move hands the file over without removing it";
    // Assigning over a live file removes the old one.
    auto d = createTemp(dir_, "d-");
    ASSERT_TRUE(d);
    std::string replaced = d->path();
    *d = std::move(moved);
    EXPECT_FALSE(stdfs::exists(replaced));
    EXPECT_EQ(d->path(), movedFrom);
    // Left are the files of a, b and c; the one first made for d went away with the assignment.
    EXPECT_EQ(entries().size(), 3u);
  }
  // At the end of the block a removes its own file and d the one that began with c. Only the kept
  // file remains.
  EXPECT_FALSE(stdfs::exists(removed));
  EXPECT_FALSE(stdfs::exists(movedFrom));
  EXPECT_EQ(entries(), (std::set<std::string>{stdfs::path(kept).filename().string()}));
}

// A link to nowhere at or above a path is found, however deep the path goes
// below it; anything that can still be reached or made passes.
TEST_F(Fs, CheckNoDanglingLinkFindsTheNearestLinkToNowhere) {
  ASSERT_TRUE(mkdirAll(path("real/sub"), 0755));
  put(path("real/file"), "x", 0644);
  stdfs::create_symlink(path("gone"), path("dangling"));
  stdfs::create_symlink(path("real"), path("dirlink"));
  stdfs::create_symlink(path("real/missing"), path("tofile"));  // its folder is there
  struct Case {
    std::string at;
    std::string wantError;  // empty: passes
  };
  // The error names the link and not the longer path: "dangling/a/b" is reported as "dangling". A
  // missing tail below a real or linked directory passes, and so does a relative path with no link
  // in it.
  const Case cases[] = {
      {path("real/file"), ""},
      {path("real/new/deeper/file"), ""},
      {path("dirlink/sub/new"), ""},
      {path("tofile"), "open " + path("tofile") + ": no such file or directory"},
      {path("dangling"), "open " + path("dangling") + ": no such file or directory"},
      {path("dangling/config"), "open " + path("dangling") + ": no such file or directory"},
      {path("dangling/a/b"), "open " + path("dangling") + ": no such file or directory"},
      {"relative/missing", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    auto s = checkNoDanglingLink(c.at);
    EXPECT_EQ(s ? "" : s.error().message, c.wantError);
  }
}

TEST(FsFd, ClosesOnceAndHandsOver) {
  // F_GETFD fails on a closed descriptor and changes nothing on an open one, so it can serve as a
  // probe.
  auto isOpen = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
  int raw[2];
  ASSERT_EQ(::pipe(raw), 0);
  {
    // raw[0] goes from a to b to c, and c closes it at the end of the block. A moved-from Fd holds
    // -1.
    Fd a(raw[0]);
    Fd b(std::move(a));
    EXPECT_EQ(a.get(), -1);
    EXPECT_EQ(b.get(), raw[0]);
    Fd c;
    c = std::move(b);
    EXPECT_TRUE(isOpen(raw[0]));
    Fd w(raw[1]);
    // release() hands the number back without closing it, so raw[1] survives the block.
    int released = w.release();
    EXPECT_EQ(released, raw[1]);
    EXPECT_FALSE(w.valid());
  }
  EXPECT_FALSE(isOpen(raw[0])) << "the owner closes on destruction";
  EXPECT_TRUE(isOpen(raw[1])) << "a released descriptor is the caller's";
  Fd w(raw[1]);
  // An explicit close reports the system's result, which a destructor could not.
  EXPECT_EQ(w.close(), 0);
  EXPECT_FALSE(isOpen(raw[1]));
}

// Writes through a pipe whose reader drains slowly while a timer interrupts
// the writer: every byte must arrive once, in order, despite partial writes
// and EINTR.
TEST(FsWriteAll, ResumesPartialAndInterruptedWrites) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  // 4 MiB is far more than a pipe normally holds, so the writer has to block and be interrupted
  // many times.
  std::string data(4 << 20, '\0');
  // A period of 23 exposes lost or repeated blocks: dropping 4096 bytes shifts the pattern by 2,
  // since 4096 is 178 times 23 plus 2.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  std::string got;
  std::thread reader([&] {
    char buf[7000];
    ssize_t n;
    // Ends only at 0, the end of the stream. A read of -1 is simply retried, as the timer's signal
    // may land on this thread too.
    while ((n = ::read(p[0], buf, sizeof buf)) != 0) {
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
  });
  struct sigaction sa {
  }, old{};
  // An empty handler is enough, but there has to be one: by default SIGALRM ends the process.
  sa.sa_handler = [](int) {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked write returns early
  ::sigaction(SIGALRM, &sa, &old);
  // First tick after 200 microseconds, then one every 200. After the write the timer is stopped
  // before the old handler returns, and the write end is closed before join, because the reader
  // waits for the end of the stream.
  itimerval tick{{0, 200}, {0, 200}}, off{};
  ::setitimer(ITIMER_REAL, &tick, nullptr);
  auto s = writeAll(p[1], data);
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &old, nullptr);
  ::close(p[1]);
  reader.join();
  ::close(p[0]);
  // Checked only after join: a failed ASSERT returns at once, and destroying a thread that is
  // still joinable would end the process.
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE(got == data) << "received " << got.size() << " of " << data.size() << " bytes";

  // A failure is the bare system text with its errno.
  auto full = writeAll(-1, "x");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().message, "bad file descriptor");
  EXPECT_EQ(full.error().sysErrno, EBADF);
}

TEST_F(Fs, FileLockExcludesAnotherProcessUntilReleased) {
  std::string lockPath = path("config.yaml.lock");
  ::umask(0);
  // One pipe lets the child say that it has the lock, the other tells it to let go.
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    auto lock = FileLock::acquire(lockPath);
    char c = lock ? 'y' : 'n';
    (void)!::write(toParent[1], &c, 1);
    (void)!::read(toChild[0], &c, 1);  // hold the lock until told
    ::_exit(lock ? 0 : 1);
  }
  char c = 0;
  // Blocks until the child has answered, so the attempt below is sure to meet a held lock.
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // The umask is 0, so the private mode comes from acquire.
  EXPECT_EQ(mode(lockPath), 0600u);

  auto start = std::chrono::steady_clock::now();
  auto busy = FileLock::acquire(lockPath, std::chrono::milliseconds(300));
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message, "timed out waiting for lock " + lockPath);
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(30));  // gave up, did not wait on

  // Released by the holder while we wait: we get it, long before a timeout
  // no loaded machine reaches.
  std::thread release([&] {
    // The pause gives the main thread time to start waiting. The child then leaves through _exit,
    // which runs no destructors, so the lock is freed by the process ending.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)!::write(toChild[1], "x", 1);
  });
  auto got = FileLock::acquire(lockPath, std::chrono::seconds(60));
  // Joined before any ASSERT, which could return while the thread is still joinable.
  release.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->path(), lockPath);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);

  auto noDir = FileLock::acquire(path("missing/x.lock"));
  ASSERT_FALSE(noDir);
  EXPECT_EQ(noDir.error().message, "open " + path("missing/x.lock") + ": no such file or directory");
}

TEST_F(Fs, ListDirSortsNamesAndTellsAbsenceApart) {
  put(path("b"), "", 0600);
  put(path(".hidden"), "", 0600);
  ASSERT_EQ(::mkdir(path("a").c_str(), 0700), 0);
  // Hidden names are included, "." and ".." are not, and directories stand among the files. In
  // byte order "." comes before the letters, so ".hidden" is first.
  auto names = listDir(dir_);
  ASSERT_TRUE(names) << names.error().message;
  EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "a", "b"}));

  auto missing = listDir(path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().isNotFound());
  EXPECT_EQ(missing.error().message, "open " + path("missing") + ": no such file or directory");
  // Not a directory is a failure, not an absence.
  auto file = listDir(path("b"));
  ASSERT_FALSE(file);
  EXPECT_FALSE(file.error().isNotFound());
  EXPECT_EQ(file.error().message, "open " + path("b") + ": not a directory");
}

TEST_F(Fs, CurrentDirResolvesLinks) {
  ASSERT_EQ(::mkdir(path("real").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(path("real").c_str(), path("link").c_str()), 0);
  // The working directory belongs to the whole process, so the change is made in a child. Status 2
  // means chdir failed, 1 a wrong or missing answer.
  EXPECT_EQ(inChild([&] {
              if (::chdir(path("link").c_str()) != 0) return 2;
              auto cwd = currentDir();
              return cwd && *cwd == path("real") ? 0 : 1;
            }),
            0);
}

TEST(FsPath, JoinAndClean) {
  struct Case {
    std::string got, want;
  };
  // These work on text alone. join drops empty parts and doubled slashes, and a leading slash in
  // the second part does not restart the path. A ".." removes the name before it, vanishes at the
  // root, and stays when nothing is left to remove: "a/../../b" becomes "../b". dirName cuts at
  // the last slash, so "a/b/" gives "a/b".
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
