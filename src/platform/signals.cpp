#include "platform/signals.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform::signals {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kPathSlots = 64;
constexpr int kHookSlots = 4;

// A slot's path is complete before `used` is set, and `used` is cleared
// before the path may change, so the handler only ever sees whole paths.
struct PathSlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX];
};
PathSlot pathSlots[kPathSlots];
std::atomic<Hook> hooks[kHookSlots];
std::atomic<bool> installed{false};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<Hook>::is_always_lock_free);

void onSignal(int sig) {
  int savedErrno = errno;
  for (auto& slot : pathSlots)
    if (slot.used.load()) ::unlink(slot.path);
  // Registered directories go once the files in them are gone.
  for (auto& slot : pathSlots)
    if (slot.used.load()) ::rmdir(slot.path);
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
  for (int i = 0; i < kPathSlots; ++i) {
    PathSlot& slot = pathSlots[i];
    if (slot.used.load()) continue;
    std::memcpy(slot.path, path.data(), path.size());
    slot.path[path.size()] = '\0';
    slot.used.store(true);
    return i;
  }
  return fail(Error("too many temporary files at once", EMFILE));
}

void unregisterPath(int slot) {
  if (slot >= 0 && slot < kPathSlots) pathSlots[slot].used.store(false);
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
