// Where releases come from and how long each request may take. The shipped
// executable uses only the build-time settings; a test build (compiled with
// TARN_TEST_ENDPOINTS) lets TARN_TEST_* environment variables point it at
// local servers.
#pragma once

#include <chrono>
#include <string>

namespace update {

struct Endpoints {
  std::string releaseBaseUrl;  // release server: <base>/releases/version.txt, <base>/releases/<file>
  std::string repo;            // GitHub repository, owner/name
  std::string githubApiUrl;    // GitHub REST API host
  std::string githubWebUrl;    // GitHub web host, for release downloads
  std::string caBundle;        // empty: the system's trusted roots
  std::chrono::milliseconds checkTimeout{10000};
  std::chrono::milliseconds downloadTimeout{120000};
  std::chrono::milliseconds trialTimeout{5000};  // the new executable's trial run
};

Endpoints currentEndpoints();

// "tarn/" and the running version: GitHub's API refuses requests without one.
std::string userAgent();

}  // namespace update
