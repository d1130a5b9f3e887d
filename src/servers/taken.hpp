// The names a server block must not take: hosts the user already reaches
// some other way. A block of ours comes before every block of the user's
// own, so one named like such a host would send its connections (git's
// included) to the server as ec2-user.
#pragma once

#include <map>
#include <string>

#include "platform/error.hpp"
#include "servers/install.hpp"

namespace servers {

// Lower-case name -> why it is taken, in the current language: the GitHub
// and GitLab hosts of the build, and every host a Host line of the user's
// ~/.ssh/config names in full, read as ssh reads it (included files too, the
// profiles' host aliases among them; tarn's own server file is not read).
// Fails when ssh would refuse to read the configuration.
platform::Result<std::map<std::string, std::string>> takenNames(const Paths& paths);

}  // namespace servers
