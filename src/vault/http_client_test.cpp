#include "vault/http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace vault {
namespace {

// A server on a port of 127.0.0.1 that takes one request and, once told to,
// hangs up without answering it.
class HangingUpServer {
 public:
  HangingUpServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    worker_ = std::thread([this, hangUp = hangUp_.get_future()]() mutable {
      const int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      char buf[4096];
      std::string got;
      while (got.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(conn, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
      }
      received_.set_value();
      hangUp.wait();
      ::close(conn);
    });
  }
  ~HangingUpServer() {
    release();
    if (worker_.joinable()) worker_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  // Waits until the request has arrived (false after `limit`).
  bool waitForRequest(std::chrono::seconds limit) {
    return received_.get_future().wait_for(limit) == std::future_status::ready;
  }
  void release() {
    if (!released_) hangUp_.set_value();
    released_ = true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool released_ = false;
  std::promise<void> hangUp_;
  std::promise<void> received_;
  std::thread worker_;
};

// A read sent ahead may still be on its way when its client goes (a login
// replaces the client): its failure is then made without the client. Under
// the address sanitizer a request that used the client would be reported
// here or, at the latest, when the process waits for it at exit.
TEST(HttpVaultClientReadAhead, OutlivesItsClient) {
  HangingUpServer server;
  ASSERT_NE(server.port(), 0);
  platform::http::SessionSettings settings;
  settings.timeout = std::chrono::milliseconds(30000);
  auto session = std::make_shared<platform::http::Session>(settings);
  {
    HttpVaultClient client(
        HttpTarget{.addr = "http://127.0.0.1:" + std::to_string(server.port()), .token = "t", .nameSpace = {}},
        session);
    client.readAhead("GET", "secret/tarn-cli/git/work/github");
    ASSERT_TRUE(server.waitForRequest(std::chrono::seconds(30)));
  }
  server.release();
  // Time for the failed request to be handled; the exit waits for it anyway.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace vault
