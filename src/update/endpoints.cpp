/*
 * Fills the record of servers and time limits that update requests use from the build-time
 * constants, and in a build with TARN_TEST_ENDPOINTS lets environment variables then replace
 * single fields.
 */
#include "update/endpoints.hpp"

#include "constants/constants.hpp"

#ifdef TARN_TEST_ENDPOINTS
#include <cstdlib>
#endif

namespace update {

#ifdef TARN_TEST_ENDPOINTS
namespace {

void overrideText(std::string& value, const char* name) {
  if (const char* v = std::getenv(name); v && *v) value = v;
}

// The text is read as a decimal count of milliseconds, so "1500" gives 1.5 s; an unset or empty
// variable leaves the value as it was.
void overrideMillis(std::chrono::milliseconds& value, const char* name) {
  if (const char* v = std::getenv(name); v && *v) value = std::chrono::milliseconds(std::strtol(v, nullptr, 10));
}

}  // namespace
#endif

Endpoints currentEndpoints() {
  // The time limits are not named here, so they start from the struct's own defaults: 10 s, 120 s
  // and 5 s.
  Endpoints e{
      .releaseBaseUrl = std::string(constants::kReleaseBaseURL),
      .repo = std::string(constants::kReleaseRepo),
      .githubApiUrl = std::string(constants::kGitHubAPIURL),
      .githubWebUrl = std::string(constants::kGitHubWebURL),
      .caBundle = std::string(constants::kCABundle),
  };
#ifdef TARN_TEST_ENDPOINTS
  overrideText(e.releaseBaseUrl, "TARN_TEST_RELEASE_BASE_URL");
  overrideText(e.repo, "TARN_TEST_RELEASE_REPO");
  overrideText(e.githubApiUrl, "TARN_TEST_GITHUB_API_URL");
  overrideText(e.githubWebUrl, "TARN_TEST_GITHUB_WEB_URL");
  overrideText(e.caBundle, "TARN_TEST_CA_BUNDLE");
  overrideMillis(e.checkTimeout, "TARN_TEST_CHECK_TIMEOUT_MS");
  overrideMillis(e.downloadTimeout, "TARN_TEST_DOWNLOAD_TIMEOUT_MS");
  overrideMillis(e.trialTimeout, "TARN_TEST_TRIAL_TIMEOUT_MS");
#endif
  return e;
}

std::string userAgent() { return "tarn/" + std::string(constants::kAppVersion); }

}  // namespace update
