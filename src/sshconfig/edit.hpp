// Edits of a configuration file's text that touch only the targeted host
// block; every other byte stays as it was (other blocks, Match blocks,
// Include lines, comments, blank lines, CR LF line ends, a missing final line
// end).
//
// The block of an alias is a Host block whose header holds exactly that one
// pattern, in whatever spelling the client accepts ("Host gh", "host gh",
// "HOST\tgh", "Host=gh", "Host \"gh\""). A header listing other patterns too
// ("Host gh other") is never the alias's block. What is replaced or removed is
// the block's body: its header through its last keyword line. Comments and
// blank lines between an option and the next one belong to the body; those
// after the last option lead in to the next block and stay where they are, so
// a user's comment above their own block is never taken away and applying the
// same block twice gives the same bytes.
#pragma once

#include <string>
#include <string_view>

namespace sshconfig {

// Puts `block` (lines ended by "\n", the first a "Host" line for `alias`) in
// place of the alias's block. With several blocks of the alias, the first is
// replaced (the client takes most values from the first block that matches)
// and each later one that sets no keyword beyond those of `block` is removed
// as a stale copy; a later one that sets anything else is the user's and
// stays. The client takes the first value it meets, so the block must come
// before every other block that could also apply to the alias: a Host block
// with a pattern that matches it ("Host *", "Host gh-*", not "Host * !alias")
// and any Match block, whose conditions cannot be judged beforehand. When the
// alias's first block comes after such a block, or there is none, `block`
// goes just before the first of them, ahead of the comments that lead in to
// it (after a blank line that parts it from the block above). With neither,
// `block` is appended at the end, after a line end for a last line that lacks
// one. The new lines take the line end of the block they replace or precede,
// or else the file's (Document::lineEnding).
std::string upsertHostBlock(std::string_view content, std::string_view alias, std::string_view block);

// Removes the body of every block of `alias`.
std::string removeHostBlocks(std::string_view content, std::string_view alias);

}  // namespace sshconfig
