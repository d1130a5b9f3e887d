# Build-time settings: CMake cache variables compiled into
# src/constants/build_config.hpp. The one home of their defaults; the main
# build and the fuzz build (fuzz/CMakeLists.txt) both include this file.
set(TARN_VERSION "0.0.17" CACHE STRING "Version printed by tarn --version")
set(TARN_DEFAULT_VAULT_ADDR "https://vault.kestrow.example:8200" CACHE STRING "Vault address used when none is configured")
set(TARN_RELEASE_BASE_URL "https://releases.kestrow.example/tarn" CACHE STRING "Release server: <base>/releases/version.txt and <base>/releases/<file>")
set(TARN_RELEASE_REPO "kestrow/tarn" CACHE STRING "GitHub release repository, owner/name")
set(TARN_GITHUB_API_URL "https://api.github.com" CACHE STRING "GitHub REST API base address")
set(TARN_GITHUB_WEB_URL "https://github.com" CACHE STRING "GitHub web address used for release downloads")
set(TARN_CA_BUNDLE "" CACHE STRING "CA bundle for HTTPS; empty means the system's trusted roots")
set(TARN_GITHUB_HOST "github.com" CACHE STRING "Public SSH host name of GitHub")
set(TARN_GITLAB_HOST "gitlab.com" CACHE STRING "Public SSH host name of GitLab")
