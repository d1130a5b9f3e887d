// The entries of a git configuration file as `git config --list` gives them,
// and the includes in it added and taken out, each through `git config`:
// nothing in a git configuration file is edited by hand.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/process.hpp"

namespace gitconfig {

// Keys and values in the order git lists them.
using Entries = std::vector<std::pair<std::string, std::string>>;

// The failure of a git config run: the step, then git's own words when it
// said something, else the run error ("exit status 3").
platform::Error gitError(std::string_view step, const platform::RunResult& run);

// The output of git config -z --list: "key\nvalue\0" per entry, a key
// without value standing alone.
Entries parseList(std::string_view out);

// git config <source...> -z --list; a failure reads "failed to read <what>: ...".
platform::Result<Entries> listConfig(std::vector<std::string> source, std::string_view what);

// The git options that name the global configuration file, or a scratch
// copy of it being composed.
using Where = std::vector<std::string>;
// {"--global"}, made when asked: a vector at namespace scope would be built
// at every start.
Where globalFile();

// The options of `where` followed by args.
std::vector<std::string> at(const Where& where, std::initializer_list<std::string> args);

// The entries of the file itself (its includes are not followed); none when
// the file does not exist.
platform::Result<Entries> fileEntries(const Where& where);
platform::Result<Entries> globalEntries();

// Puts the include of `file` in [includeIf "<condition>"]: in place of the
// same include when there is one, else added.
platform::Status addInclude(const std::string& condition, const std::string& file, const Where& where = globalFile());

// Takes the include of `file` out of the section [includeIf "<condition>"]
// of the configuration, and the section too when nothing else is left in it
// (git drops an emptied section itself, except after a comment). False when
// the include was not there.
platform::Result<bool> removeInclude(const std::string& condition, const std::string& file,
                                     const Where& where = globalFile());

}  // namespace gitconfig
