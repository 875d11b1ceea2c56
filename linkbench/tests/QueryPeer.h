#pragma once
// A one-connection text service on 127.0.0.1 only (the rest of 127/8 refuses its port): it reads
// the query up to CR LF, then runs `answer` on the connection. Without `answer` it only listens:
// connects complete into its queue and are never answered.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace zwl::test {

class QueryPeer {
 public:
  explicit QueryPeer(std::function<void(int fd)> answer = {}) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    listen(listener_, 16);
    socklen_t length = sizeof local;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length);
    port_ = ntohs(local.sin_port);
    if (!answer) return;
    thread_ = std::thread([this, answer = std::move(answer)] {
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      char buffer[512];
      while (query_.find("\r\n") == std::string::npos) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        query_.append(buffer, static_cast<std::size_t>(n));
      }
      answer(fd);
      close(fd);
      answered_ = true;
    });
  }
  ~QueryPeer() {
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  QueryPeer(const QueryPeer&) = delete;
  QueryPeer& operator=(const QueryPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // Whether the peer has answered a connection (and closed it).
  bool answered() const { return answered_.load(); }
  // The query read; valid once the peer has answered (after the client's run).
  const std::string& query() const { return query_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::string query_;
  std::atomic<bool> answered_{false};
  std::thread thread_;
};

}  // namespace zwl::test
