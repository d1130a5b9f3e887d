#include "platform/signals.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

namespace platform::signals {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kChunkSlots = 64;
constexpr int kHookSlots = 4;

// A slot is claimed (free -> writing) by one registration alone, and its path
// is complete before it is marked in use; it is freed before the path may
// change, so the handler only ever sees whole paths.
enum SlotState : int { kFree, kWriting, kUsed };
struct PathSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
// Slots come in chunks: the first is static, further ones are added (and
// kept for the life of the process) when every slot is taken, so any number
// of files can be registered at once. The handler only follows the links.
struct Chunk {
  PathSlot slots[kChunkSlots];
  std::atomic<Chunk*> next{nullptr};
};
Chunk firstChunk;
std::atomic<Hook> hooks[kHookSlots];
std::atomic<bool> installed{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<Hook>::is_always_lock_free &&
              std::atomic<Chunk*>::is_always_lock_free);

void onSignal(int sig) {
  int savedErrno = errno;
  for (Chunk* chunk = &firstChunk; chunk; chunk = chunk->next.load())
    for (auto& slot : chunk->slots)
      if (slot.state.load() == kUsed) ::unlink(slot.path);
  // Registered directories go once the files in them are gone.
  for (Chunk* chunk = &firstChunk; chunk; chunk = chunk->next.load())
    for (auto& slot : chunk->slots)
      if (slot.state.load() == kUsed) ::rmdir(slot.path);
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
  if (installed.exchange(true)) return;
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
  if (chunk) chunk->slots[slot].state.store(kFree);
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
