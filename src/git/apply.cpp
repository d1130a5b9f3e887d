// Placeholder until applying profiles lands.
#include "git/apply.hpp"

namespace git {

platform::Result<Paths> DefaultPaths() { return platform::fail("not available in this build yet"); }
platform::Status ApplyProfile(const Profile&, const Paths&) { return platform::fail("not available in this build yet"); }

}  // namespace git
