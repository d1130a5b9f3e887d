/*
 * Runs a series of independent tasks with a bounded number at a time, the bound being taken from
 * the environment once per process. runIndependent joins the pieces: it asks parallelRuns for the
 * bound and, for a long series, hands platform::forEachBounded a function that words the progress
 * line. For a short series that function stays empty.
 */
#include "vault/parallel.hpp"

#include <cstdlib>
#include <mutex>

#include "i18n/i18n.hpp"
#include "platform/format.hpp"
#include "platform/parallel.hpp"
#include "platform/text.hpp"

namespace vault {

namespace {

// Above this many client runs a command shows its progress.
constexpr size_t kRunsBeforeProgress = 10;

i18n::Key progressKey(Activity activity) {
  switch (activity) {
    case Activity::kUploading:
      return "vault.progress.uploading";
    case Activity::kDeleting:
      return "vault.progress.deleting";
    case Activity::kReading:
      break;
  }
  return "vault.progress.reading";
}

}  // namespace

std::optional<size_t> parseParallelRuns(std::string_view text) {
  auto n = platform::parseDecimal(text, kMaxParallelRuns);
  // Zero needs its own check, because parseDecimal is given only the upper bound.
  if (!n || *n == 0) return std::nullopt;
  return static_cast<size_t>(*n);
}

size_t parallelRuns() {
  static std::once_flag once;
  static size_t runs = kDefaultParallelRuns;
  // Threads that arrive together wait here until one has parsed the value, so all see the same
  // `runs` and a bad value is reported once.
  std::call_once(once, [] {
    const char* value = std::getenv("TARN_VAULT_PARALLEL");
    if (!value || !*value) return;
    if (auto parsed = parseParallelRuns(value)) {
      runs = *parsed;
      return;
    }
    platform::printErr(platform::formatf(i18n::T("vault.parallel.invalid"), std::string_view(value), kMaxParallelRuns,
                                         kDefaultParallelRuns) +
                       "\n");
  });
  return runs;
}

platform::Status runIndependent(size_t count, size_t runs, Activity activity,
                                const std::function<platform::Status(size_t)>& task) {
  platform::ProgressText progress;
  // `runs` decides, not `count`: 5 tasks of 3 runs each make 15, so progress shows, counted up to
  // 5.
  if (runs > kRunsBeforeProgress) {
    i18n::Key key = progressKey(activity);
    progress = [key](size_t done, size_t total) { return platform::formatf(i18n::T(key), done, total); };
  }
  return platform::forEachBounded(count, parallelRuns(), task, progress);
}

}  // namespace vault
