// HTTPS requests on libcurl, loaded the first time a request is made so that
// no other command pays for it at start-up. The executable does not link
// libcurl: without libcurl.so.4 on the machine only the requests fail.
//
// Every request is a plain GET that follows at most 10 redirects (HTTPS
// only), verifies the server's certificate against the system's trusted roots
// (or a given CA bundle) and honours the usual proxy variables. One time limit
// covers connecting, redirects and the whole body.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform::http {

struct Request {
  std::string url;
  std::chrono::milliseconds timeout{10000};
  std::string caBundle;   // PEM file of trusted roots; empty for the system's
  std::string userAgent;  // empty sends none
};

// Receives the body of the final answer piece by piece, once that answer's
// status is known. A failure stops the transfer and becomes its error.
using BodySink = std::function<Status(long status, std::string_view chunk)>;

struct Response {
  // Status of the final answer (after redirects); 0 when no answer arrived.
  long status = 0;
  // Why the exchange failed, when it did. With a status, the failure came
  // while the body was being read (or from the sink).
  std::optional<Error> error;
};

// Performs the request and hands the final answer's body to `sink`.
Response fetch(const Request& request, const BodySink& sink);

// Performs the request and collects the whole body in `body`.
Response get(const Request& request, std::string& body);

}  // namespace platform::http
