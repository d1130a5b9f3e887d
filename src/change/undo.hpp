// Undo sets: before a command changes the user's SSH and git setup, what its
// plan will replace is kept in ~/.tarn/undo/<UTC time>/ (for example
// 20261215T143000Z, with "-2", "-3" ... when that second is taken), so that
// `tarn git undo` can put it back. A set holds a copy of every file of the
// plan that exists (with its mode; a private key never more readable than
// 0600), the note of those that do not, and the global git identity settings
// that the plan changes (as they were: set or unset). Each set's manifest
// holds its sequence number, one more than the highest before it: sets are
// ordered by it, not by their folder's time, which follows a clock that may
// jump. Sets saved before they were numbered count as older than any
// numbered one, by their time among themselves. The latest kUndoKept sets are
// kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "change/plan.hpp"
#include "platform/error.hpp"

namespace change {

inline constexpr size_t kUndoKept = 10;

// $HOME/.tarn/undo; an error when HOME is not set.
platform::Result<std::string> undoRoot();

// Saves the state `before` (currentFiles of the plan) and `identity` as a new
// set: written into a temporary folder, flushed, then renamed into place, so
// a set is there whole or not at all. Then drops all but the latest
// kUndoKept sets and the leftovers of interrupted saves. Returns the set's
// folder. The caller holds the SSH configuration's lock, as every command
// that saves a set does.
platform::Result<std::string> saveUndo(const Plan& plan, const std::vector<FileState>& before,
                                       const Identity& identity);

// The most recent set: its folder and the plan that puts its state back
// (files with their bytes and exact modes, files that did not exist removed,
// the identity settings the command changed set or unset as they were). Nothing when there is no set.
struct UndoSet {
  std::string dir;
  Plan plan;
};
platform::Result<std::optional<UndoSet>> latestUndo();

// Every kept set, newest first (the order `tarn git undo` would take them).
// A set whose manifest cannot be read is an error naming it.
platform::Result<std::vector<UndoSet>> undoSets();

// When a set was saved, from its folder's name: "2026-12-15T14:30:00Z";
// empty for a name that does not hold a time.
std::string undoSetTime(const UndoSet& set);

// Removes the set's folder.
platform::Status discardUndo(const UndoSet& set);

// The folder names of the sets under `root`, oldest first (by sequence).
platform::Result<std::vector<std::string>> undoSetNames(const std::string& root);

}  // namespace change
