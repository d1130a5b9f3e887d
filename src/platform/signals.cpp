#include "platform/signals.hpp"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

namespace platform::signals {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kChunkSlots = 64;
constexpr int kHookSlots = 4;

// A slot goes free -> writing (claimed by one registration alone, path being
// copied) -> used (the handler may take it) -> free again, or used -> taken
// once a handler removes its file. Claims and releases are compare-and-swap,
// so two threads never share a slot and the handler never reads a path
// being written.
enum SlotState : int { kFree, kWriting, kUsed, kTaken };
struct PathSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX]{};
};
// Slots come in chunks: the first is static, further ones are added (and
// kept for the life of the process) when every slot is taken, so any number
// of files can be registered at once. The handler only follows the links.
struct Chunk {
  PathSlot slots[kChunkSlots];
  std::atomic<Chunk*> next{nullptr};
};
// All of it zero bytes, set when the program is loaded: constinit keeps the
// compiler from initialising the 256 KiB at start-up, which would touch every
// page of it in every run, most of which never registers a file.
constinit Chunk firstChunk;
constinit std::atomic<Hook> hooks[kHookSlots];
constinit std::once_flag installOnce;

// Set by the first handler; Creation refuses to start after it.
constinit std::atomic<bool> terminating{false};
// Creations under way on other threads; the handler waits for them.
constinit std::atomic<int> creating{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<Hook>::is_always_lock_free &&
              std::atomic<Chunk*>::is_always_lock_free);

void onSignal(int sig) {
  int savedErrno = errno;
  terminating.store(true);
  // A file made on another thread is registered within microseconds; that
  // thread blocks these signals meanwhile, so this never waits for itself.
  while (creating.load() != 0) {
    struct timespec pause {
      0, 100000
    };
    ::nanosleep(&pause, nullptr);
  }
  for (Chunk* chunk = &firstChunk; chunk; chunk = chunk->next.load()) {
    for (auto& slot : chunk->slots) {
      int used = kUsed;
      if (slot.state.compare_exchange_strong(used, kTaken)) ::unlink(slot.path);
    }
  }
  // Registered directories go once the files in them are gone (rmdir of a
  // file and unlink of a directory both fail harmlessly).
  for (Chunk* chunk = &firstChunk; chunk; chunk = chunk->next.load())
    for (auto& slot : chunk->slots)
      if (slot.state.load() == kTaken) ::rmdir(slot.path);
  for (auto& hook : hooks)
    if (Hook h = hook.load()) h();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  errno = savedErrno;
  // Pending until the handler returns and unblocks it; then it ends the process.
  ::raise(sig);
}

void installHandlers() {
  std::call_once(installOnce, [] {
    for (int sig : kSignals) {
      struct sigaction old {};
      if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
      struct sigaction sa {};
      sa.sa_handler = onSignal;
      sigemptyset(&sa.sa_mask);
      // The other terminating signals wait while one handler runs.
      for (int other : kSignals) sigaddset(&sa.sa_mask, other);
      ::sigaction(sig, &sa, nullptr);
    }
  });
}

}  // namespace

Result<int> registerPath(std::string_view path) {
  if (path.size() >= PATH_MAX) return fail(Error("temporary file path too long: " + std::string(path), ENAMETOOLONG));
  installHandlers();
  int base = 0;
  for (Chunk* chunk = &firstChunk;; base += kChunkSlots) {
    for (int i = 0; i < kChunkSlots; ++i) {
      PathSlot& slot = chunk->slots[i];
      int expected = kFree;
      if (!slot.state.compare_exchange_strong(expected, kWriting)) continue;
      std::memcpy(slot.path, path.data(), path.size());
      slot.path[path.size()] = '\0';
      slot.state.store(kUsed);
      return base + i;
    }
    Chunk* next = chunk->next.load();
    if (!next) {
      auto* fresh = new (std::nothrow) Chunk;
      if (!fresh) return fail(Error("out of memory registering a temporary file", ENOMEM));
      if (chunk->next.compare_exchange_strong(next, fresh)) {
        next = fresh;
      } else {
        delete fresh;  // another registration linked one first: use that
      }
    }
    chunk = next;
  }
}

void unregisterPath(int slot) {
  if (slot < 0) return;
  Chunk* chunk = &firstChunk;
  for (; chunk && slot >= kChunkSlots; slot -= kChunkSlots) chunk = chunk->next.load();
  // A slot a handler has taken stays taken: the process is ending.
  int used = kUsed;
  if (chunk) chunk->slots[slot].state.compare_exchange_strong(used, kFree);
}

Creation::Creation() {
  installHandlers();
  sigset_t block;
  sigemptyset(&block);
  for (int sig : kSignals) sigaddset(&block, sig);
  ::pthread_sigmask(SIG_BLOCK, &block, &saved_);
  creating.fetch_add(1);
  allowed_ = !terminating.load();
  if (!allowed_) creating.fetch_sub(1);
}

Creation::~Creation() {
  if (allowed_) creating.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

Status registerHook(Hook hook) {
  installHandlers();
  for (auto& h : hooks)
    if (h.load() == hook) return {};
  for (auto& h : hooks) {
    Hook expected = nullptr;
    if (h.compare_exchange_strong(expected, hook)) return {};
  }
  return fail(Error("too many signal clean-up hooks"));
}

void unregisterHook(Hook hook) {
  for (auto& h : hooks) {
    Hook expected = hook;
    h.compare_exchange_strong(expected, nullptr);
  }
}

}  // namespace platform::signals
