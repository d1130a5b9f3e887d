/*
 * Lets several threads make blocking requests that share one libcurl multi handle and its
 * connections. perform prepares an easy handle in its own thread, queues a Pending that lives on
 * its stack, wakes the worker and sleeps until finished is set. The worker, started by the first
 * request, alone adds, drives and removes transfers. mutex_ guards the queue, the finished flags
 * and stopping_, and done_ is shared by the waiting callers.
 */
#include "platform/http_session.hpp"

#include "platform/curl_library.hpp"

namespace platform::http {

// One request while it is in flight: what libcurl writes into, and what the
// waiting thread reads once `finished` is set.
struct Session::Pending {
  CURL* easy = nullptr;
  // Both lists are only referenced by the easy handle, so they have to outlive the transfer;
  // perform frees them.
  curl_slist* headers = nullptr;
  curl_slist* connectTo = nullptr;
  std::string url;
  Answer answer;
  char errorText[CURL_ERROR_SIZE] = {0};
  // Set before queueing, so the elapsed time includes the wait for the worker.
  std::chrono::steady_clock::time_point began;
  bool tooLarge = false;
  bool finished = false;
};

namespace {

// An answer larger than this is no answer of Vault's; it is cut off.
constexpr size_t kMaxAnswerBytes = 64u << 20;

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* answer = static_cast<std::string*>(user);
  const size_t n = size * count;
  // Returning 0 for a chunk makes libcurl stop with CURLE_WRITE_ERROR, which the loop turns into
  // the size message.
  if (answer->size() + n > kMaxAnswerBytes) return 0;
  answer->append(data, n);
  return n;
}

// The parts of an absolute URL that a TLS server name changes.
struct UrlHost {
  std::string scheme;  // "https"
  std::string host;    // as written ("[::1]" keeps its brackets)
  std::string port;    // explicit or the scheme's
  std::string rest;    // from the first "/" after the authority, or empty
};

// An authority of "[::1]:8200" gives host "[::1]" and port "8200". Without a port, https gets 443
// and other schemes 80. No "://", an unclosed bracket or an empty host gives nullopt.
std::optional<UrlHost> splitUrl(const std::string& url) {
  const auto sep = url.find("://");
  if (sep == std::string::npos) return std::nullopt;
  UrlHost u;
  u.scheme = url.substr(0, sep);
  const size_t authStart = sep + 3;
  const size_t authEnd = url.find('/', authStart);
  std::string authority = url.substr(authStart, authEnd == std::string::npos ? std::string::npos : authEnd - authStart);
  u.rest = authEnd == std::string::npos ? std::string() : url.substr(authEnd);
  size_t colon = std::string::npos;
  // The colons inside the brackets belong to the address, so only one directly after "]" starts a
  // port.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    if (close + 1 < authority.size() && authority[close + 1] == ':') colon = close + 1;
  } else {
    colon = authority.rfind(':');
  }
  u.host = authority.substr(0, colon);
  u.port = colon == std::string::npos ? (u.scheme == "https" ? "443" : "80") : authority.substr(colon + 1);
  if (u.host.empty()) return std::nullopt;
  return u;
}

std::string failureText(const CurlLibrary& c, CURLcode rc, const char* errorText) {
  return errorText[0] ? std::string(errorText) : std::string(c.easy_strerror(rc));
}

}  // namespace

Session::Session(SessionSettings settings) : settings_(std::move(settings)) {
  // libcurl reads a connection limit of 0 as unlimited, so the bound is at least 1.
  if (settings_.maxInFlight == 0) settings_.maxInFlight = 1;
}

Session::~Session() {
  // Without a worker no request got as far as creating the multi handle, so there is nothing to
  // tear down.
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // Cuts the worker's poll short so that it sees stopping_. The handle is freed only after join,
  // because the loop uses it to its last round.
  curlLibrary().multi_wakeup(static_cast<CURLM*>(multi_));
  worker_.join();
  curlLibrary().multi_cleanup(static_cast<CURLM*>(multi_));
}

// Runs once, under call_once. On failure it leaves startError_ set and no worker, and later calls
// to perform return that error. multi_ is assigned before the thread starts, so the loop finds it
// ready.
void Session::start() {
  const CurlLibrary& c = curlLibrary();
  if (!c.loadError.empty()) {
    startError_ = c.loadError;
    return;
  }
  CURLM* multi = c.multi_init();
  if (!multi) {
    startError_ = "cannot start a libcurl session";
    return;
  }
  const long bound = static_cast<long>(settings_.maxInFlight);
  c.multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  c.multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, bound);
  c.multi_setopt(multi, CURLMOPT_MAXCONNECTS, bound);
  c.multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, bound);
  multi_ = multi;
  worker_ = std::thread([this] { loop(); });
}

void Session::loop() {
  const CurlLibrary& c = curlLibrary();
  auto* multi = static_cast<CURLM*>(multi_);
  int running = 0;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Handles are added here and not in perform, because a multi handle must not be used from
      // two threads at once; multi_wakeup is the exception.
      for (Pending* p : queued_) {
        if (c.multi_add_handle(multi, p->easy) != CURLM_OK) {
          p->answer.error = Error(p->url + ": libcurl refused the request");
          p->finished = true;
          done_.notify_all();
        } else {
          ++running;
        }
      }
      queued_.clear();
      // The queue has just been emptied, so stopping waits for transfers already accepted.
      if (stopping_ && running == 0) return;
    }
    int stillRunning = 0;
    c.multi_perform(multi, &stillRunning);
    int left = 0;
    while (CURLMsg* msg = c.multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Pending* p = nullptr;
      c.easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &p);
      // Copied now, because removing the handle invalidates msg.
      const CURLcode rc = msg->data.result;
      c.multi_remove_handle(multi, msg->easy_handle);
      --running;
      if (!p) continue;
      c.easy_getinfo(p->easy, CURLINFO_RESPONSE_CODE, &p->answer.status);
      if (rc != CURLE_OK) {
        // A write error alone doesn't prove the limit was hit. A refused chunk has at most
        // CURL_MAX_WRITE_SIZE bytes, 16384 by default, so the body must already be within that
        // distance of 64 MiB.
        std::string why = rc == CURLE_WRITE_ERROR && p->answer.body.size() + CURL_MAX_WRITE_SIZE > kMaxAnswerBytes
                              ? std::string("answer larger than 64 MiB")
                              : failureText(c, rc, p->errorText);
        p->answer.error = Error(why);
        p->answer.tlsRefused = rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE ||
                               rc == CURLE_SSL_CERTPROBLEM || rc == CURLE_SSL_ISSUER_ERROR ||
                               rc == CURLE_SSL_CRL_BADFILE || rc == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
        // A status may have arrived before time ran out; it is reset so that a cut-off answer
        // doesn't pass for a complete one.
        if (rc == CURLE_OPERATION_TIMEDOUT) p->answer.status = 0;
      }
      p->answer.elapsed =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - p->began);
      // Must come last: once finished is set and the lock released, perform may return and its
      // Pending is gone.
      std::lock_guard lock(mutex_);
      p->finished = true;
      done_.notify_all();
    }
    // Sleeps until a socket is ready, a wakeup arrives or a second has passed.
    c.multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
}

// Blocks the calling thread until its own request is done. The Pending can live on the stack
// because nothing returns between queueing it and seeing finished.
Answer Session::perform(const Call& call) {
  std::call_once(started_, [this] { start(); });
  if (startError_) return Answer{.error = Error(call.method + " " + call.url + ": " + *startError_)};
  const CurlLibrary& c = curlLibrary();

  Pending p;
  p.url = call.url;
  p.easy = c.easy_init();
  if (!p.easy) return Answer{.error = Error(call.url + ": cannot start a libcurl request")};

  std::string url = call.url;
  std::vector<std::string> headers = call.headers;
  // A request with a body must not wait for "100 Continue".
  headers.emplace_back("Expect:");
  const auto parts = splitUrl(call.url);
  if (!settings_.serverName.empty() && parts) {
    // The URL names the server as its certificate must; the connection goes
    // to the address the user gave.
    url = parts->scheme + "://" + settings_.serverName + ":" + parts->port + parts->rest;
    // With server name "srv" and a URL for "node1" on port 8200, the entry is
    // "srv:8200:node1:8200": what would go to the first pair connects to the second. The Host
    // header still says "node1:8200".
    p.connectTo = c.slist_append(
        nullptr, (settings_.serverName + ":" + parts->port + ":" + parts->host + ":" + parts->port).c_str());
    headers.push_back("Host: " + parts->host + ":" + parts->port);
  }
  for (const auto& h : headers) p.headers = c.slist_append(p.headers, h.c_str());

  const bool tls = parts && parts->scheme == "https";
  long limit = static_cast<long>(settings_.timeout.count());
  // A call can shorten the session's limit but not extend it: 60000 ms with a call limit of 5000
  // gives 5000, while 90000 leaves 60000.
  if (call.timeout) limit = std::min(limit, static_cast<long>(call.timeout->count()));
  if (limit <= 0) limit = 1;
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption opt, auto value) {
    if (rc == CURLE_OK) rc = c.easy_setopt(p.easy, opt, value);
  };
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PRIVATE, static_cast<void*>(&p));
  set(CURLOPT_ERRORBUFFER, p.errorText);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // One redirect, as the Vault client follows a standby's; never from TLS to plain text.
  set(CURLOPT_REDIR_PROTOCOLS_STR, tls ? "https" : "http,https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, 1L);
  set(CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  set(CURLOPT_TIMEOUT_MS, limit);
  set(CURLOPT_CONNECTTIMEOUT_MS, limit);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // Waits for a connection being set up to show whether it can multiplex, instead of opening
  // another one.
  if (tls) set(CURLOPT_PIPEWAIT, 1L);
  set(CURLOPT_SSL_VERIFYPEER, settings_.skipVerify ? 0L : 1L);
  set(CURLOPT_SSL_VERIFYHOST, settings_.skipVerify ? 0L : 2L);
  // caFile wins over caPath, and the source not chosen is cleared so that libcurl's default there
  // adds no further roots.
  if (!settings_.caFile.empty()) {
    set(CURLOPT_CAINFO, settings_.caFile.c_str());
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  } else if (!settings_.caPath.empty()) {
    set(CURLOPT_CAPATH, settings_.caPath.c_str());
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  }
  if (!settings_.clientCert.empty()) {
    set(CURLOPT_SSLCERT, settings_.clientCert.c_str());
    set(CURLOPT_SSLKEY, settings_.clientKey.c_str());
  }
  if (p.connectTo) set(CURLOPT_CONNECT_TO, p.connectTo);
  // Only the proxy chosen for this session; libcurl's own reading of the
  // environment is switched off by naming none.
  set(CURLOPT_PROXY, settings_.proxy.c_str());
  if (!settings_.noProxy.empty()) set(CURLOPT_NOPROXY, settings_.noProxy.c_str());
  set(CURLOPT_HTTPHEADER, p.headers);
  if (call.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    set(CURLOPT_CUSTOMREQUEST, call.method.c_str());
  }
  // libcurl does not copy the body; call.body stays valid because the caller is blocked here. The
  // explicit size lets it contain zero bytes.
  if (!call.body.empty()) {
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
    set(CURLOPT_POSTFIELDS, call.body.data());
  }
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&p.answer.body));

  // The handle goes first, as it still points at the lists.
  auto cleanup = [&] {
    c.easy_cleanup(p.easy);
    c.slist_free_all(p.headers);
    if (p.connectTo) c.slist_free_all(p.connectTo);
  };
  if (rc != CURLE_OK) {
    cleanup();
    return Answer{.error = Error(call.method + " " + call.url + ": libcurl refused an option: " + c.easy_strerror(rc))};
  }

  p.began = std::chrono::steady_clock::now();
  {
    std::unique_lock lock(mutex_);
    queued_.push_back(&p);
    c.multi_wakeup(static_cast<CURLM*>(multi_));
    // done_ is notified for any finished request, so the condition checks this one's flag.
    done_.wait(lock, [&] { return p.finished; });
  }
  cleanup();
  return std::move(p.answer);
}

}  // namespace platform::http
