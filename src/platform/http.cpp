/*
 * Runs a single blocking GET on a fresh libcurl handle and streams the body to a sink. fetch sets
 * the options, and libcurl then calls onHeader and onBody, which share one Transfer on fetch's
 * stack. onHeader decides which header block belongs to the final answer, and onBody passes the
 * data on with that status. A refusal by the sink is carried back in the same struct and outranks
 * libcurl's own error. get is fetch with a sink that appends to a string.
 */
#include "platform/http.hpp"

#include <cctype>

#include "platform/curl_library.hpp"

namespace platform::http {
namespace {

using Curl = CurlLibrary;

const Curl& curl() { return curlLibrary(); }

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The prefix must be given in lower case, since only s is folded.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
  const Curl* curl = nullptr;
  CURL* handle = nullptr;
  const BodySink* sink = nullptr;
  long status = 0;           // set once the final answer's headers are complete
  bool sawLocation = false;  // the header block being read has a Location
  std::optional<Error> sinkError;
};

// Called for each header line. In a 301 with a Location followed by a 200, the blank line ending
// the first block leaves status at 0 and the second sets 200. A 301 without a Location can't be
// followed, so it counts as final.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (startsWithNoCase(line, "http/")) {
    // A status line opens a new block, so a Location from the previous answer must not count for
    // this one.
    t->sawLocation = false;
  } else if (startsWithNoCase(line, "location:")) {
    t->sawLocation = true;
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    t->curl->easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &code);
    // Informational answers and redirects that will be followed are not the answer.
    if (code >= 200 && !(isFollowedRedirect(code) && t->sawLocation)) t->status = code;
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->status == 0) t->curl->easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &t->status);
  if (auto s = (*t->sink)(t->status, std::string_view(data, size * count)); !s) {
    t->sinkError = s.error();
    // A count other than the one delivered makes libcurl abort with a write error; fetch reports
    // sinkError instead.
    return 0;  // stops the transfer
  }
  return size * count;
}

}  // namespace

Response fetch(const Request& request, const BodySink& sink) {
  Response response;
  const Curl& c = curl();
  if (!c.loadError.empty()) {
    response.error = Error("GET " + request.url + ": " + c.loadError);
    return response;
  }
  CURL* h = c.easy_init();
  if (!h) {
    response.error = Error("GET " + request.url + ": cannot start a libcurl session");
    return response;
  }

  Transfer t{.curl = &c, .handle = h, .sink = &sink};
  char errorText[CURL_ERROR_SIZE] = {0};
  long limit = static_cast<long>(request.timeout.count());
  // libcurl takes 0 as no time limit, so an empty or negative budget becomes 1 ms.
  if (limit <= 0) limit = 1;

  CURLcode rc = CURLE_OK;
  // After the first failure the remaining options are skipped and rc keeps its code, so one check
  // after the list is enough.
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = c.easy_setopt(h, opt, value);
  };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_ERRORBUFFER, errorText);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 10L);
  set(CURLOPT_TIMEOUT_MS, limit);
  set(CURLOPT_CONNECTTIMEOUT_MS, limit);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // The directory of roots is cleared as well, so that only the given bundle counts.
  if (!request.caBundle.empty()) {
    set(CURLOPT_CAINFO, request.caBundle.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (!request.userAgent.empty()) set(CURLOPT_USERAGENT, request.userAgent.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&t));
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&t));
  if (rc != CURLE_OK) {
    response.error = Error("GET " + request.url + ": libcurl refused an option: " + c.easy_strerror(rc));
    c.easy_cleanup(h);
    return response;
  }

  rc = c.easy_perform(h);
  response.status = t.status;
  if (t.sinkError) {
    response.error = *t.sinkError;
  } else if (rc != CURLE_OK) {
    // The buffer holds the more specific text but may stay empty; the generic text for the code
    // fills in.
    std::string detail = errorText[0] ? errorText : c.easy_strerror(rc);
    response.error = Error("GET " + request.url + ": " + detail);
  } else if (response.status == 0) {
    // A complete exchange whose headers were never seen as final, e.g. an
    // empty answer; take libcurl's word for the status.
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  }
  c.easy_cleanup(h);
  return response;
}

// On failure body keeps whatever had arrived by then.
Response get(const Request& request, std::string& body) {
  body.clear();
  return fetch(request, [&body](long, std::string_view chunk) -> Status {
    body.append(chunk);
    return {};
  });
}

}  // namespace platform::http
