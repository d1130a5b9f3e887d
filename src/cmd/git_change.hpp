// What the commands that change the SSH and git setup share: showing a plan
// for --dry-run, and saving the undo set before the first change.
#pragma once

#include <string>
#include <vector>

#include "change/plan.hpp"
#include "git/apply.hpp"
#include "i18n/i18n.hpp"
#include "platform/error.hpp"

namespace cmd {

// Prints what the plan would change (or "No changes.") against the machine
// as it is, and warns of an identity setting git would take from elsewhere;
// on any failure prints failKey's line. Returns the exit status.
int showPlan(const platform::Result<change::Plan>& plan, i18n::Key failKey);

// Saves the undo set of the plan it is given and keeps the set's folder in
// `folder`, for the command's last line; `kept` (when given) gets the plan's
// key files left as they are, for warnKeptKeys once the change is made.
git::BeforeApply saveUndoInto(std::string& folder, std::vector<change::KeptKey>* kept = nullptr);

// One warning line on stderr per key file a change leaves as it is, naming
// the source and its missing field.
void warnKeptKeys(const std::vector<change::KeptKey>& kept);

// The last line of a command that saved an undo set: where it is.
void sayUndoSaved(const std::string& folder);

// One warning line on stderr per setting of an applied host block that ssh
// takes from another line.
void warnShadowed(const std::vector<git::Shadowed>& shadowed);

// One warning line on stderr per identity setting git takes from another
// file than the one tarn wrote.
void warnIdentityShadowed(const std::vector<git::IdentityShadowed>& shadowed);

}  // namespace cmd
