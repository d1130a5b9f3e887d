// Many HTTP requests in flight at once to one server, from any number of
// threads: one libcurl multi handle driven by a thread of its own. Over TLS
// the requests share one HTTP/2 connection where the server speaks it (up to
// `maxInFlight` streams); over plain http:// a small pool of keep-alive
// HTTP/1.1 connections carries them. libcurl is loaded by the first request.
//
// Certificates are always verified unless `skipVerify` says otherwise;
// libcurl's verbose output is never turned on, so no header (a token among
// them) is ever printed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.hpp"

namespace platform::http {

// How every request of a session reaches its server.
struct SessionSettings {
  std::string caFile;      // PEM bundle of trusted roots; empty for the system's
  std::string caPath;      // folder of hashed CA certificates, used when caFile is empty
  std::string clientCert;  // PEM client certificate, with clientKey
  std::string clientKey;
  std::string serverName;  // the name the server's certificate must carry, when not the URL's host
  bool skipVerify = false;
  std::string proxy;                         // proxy URL for every request; empty for none
  std::string noProxy;                       // hosts never proxied (libcurl's NOPROXY list)
  std::chrono::milliseconds timeout{60000};  // each request, connection included
  size_t maxInFlight = 8;                    // requests on the wire at once; HTTP/1.1 connections in the pool
};

struct Call {
  std::string method = "GET";  // GET, POST, PUT, DELETE, LIST, ...
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent when non-empty
  // A shorter limit than the session's for this request alone.
  std::optional<std::chrono::milliseconds> timeout;
};

struct Answer {
  long status = 0;  // 0 when no answer arrived
  std::string body;
  std::optional<Error> error;  // why no whole answer arrived (connection, TLS, time limit)
  // The error is this side's refusal of the TLS connection: the server's
  // certificate not verified, or the CA or client certificate unusable.
  bool tlsRefused = false;
  std::chrono::microseconds elapsed{0};
};

class Session {
 public:
  explicit Session(SessionSettings settings);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sends `call` and waits for its answer. Safe from several threads at
  // once: their requests travel side by side.
  Answer perform(const Call& call);

 private:
  struct Pending;
  void start();
  void loop();

  SessionSettings settings_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::vector<Pending*> queued_;
  bool stopping_ = false;
  void* multi_ = nullptr;  // CURLM*, made by start()
  std::optional<std::string> startError_;
  std::once_flag started_;
  std::thread worker_;
};

}  // namespace platform::http
