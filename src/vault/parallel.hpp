// Independent runs of the `vault` client side by side: how many at once, and
// the progress line a long series of them shows on a terminal.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/error.hpp"

namespace vault {

// The number of client runs made at once unless TARN_VAULT_PARALLEL says
// otherwise, and the most it may say. 1 makes every run wait for the one before.
inline constexpr size_t kDefaultParallelRuns = 8;
inline constexpr size_t kMaxParallelRuns = 64;

// A TARN_VAULT_PARALLEL value: decimal digits only, 1 to kMaxParallelRuns.
std::optional<size_t> parseParallelRuns(std::string_view text);

// TARN_VAULT_PARALLEL, read once: kDefaultParallelRuns when unset or empty;
// a value parseParallelRuns refuses is reported on stderr (once) and
// replaced by kDefaultParallelRuns.
size_t parallelRuns();

// What a series of runs does, for its progress line.
enum class Activity { kReading, kUploading, kDeleting };

// platform::forEachBounded over `count` tasks with parallelRuns() at a time.
// `runs` is the number of client runs the command makes in all; above 10, a
// terminal's stderr shows the progress line ("Reading from Vault 3/20": tasks
// finished of `count`).
platform::Status runIndependent(size_t count, size_t runs, Activity activity,
                                const std::function<platform::Status(size_t)>& task);

}  // namespace vault
