#pragma once
// Loopback ports for the tests' own peers: a socket bound to a free port of 127.0.0.1, and a
// loopback TCP port nobody listens on right now, for a test server to take.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace zwl::test {

// A socket of `type` bound to 127.0.0.1 on a free port (listening when asked); closed with the
// object. A bound UDP socket that nobody reads is a port that takes datagrams and never answers.
struct BoundSocket {
  int fd = -1;
  std::uint16_t port = 0;
  BoundSocket(int type, bool listening) {
    fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    if (listening) listen(fd, 16);
  }
  ~BoundSocket() {
    if (fd >= 0) close(fd);
  }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;
};

inline std::uint16_t FreePort() { return BoundSocket(SOCK_STREAM, false).port; }

}  // namespace zwl::test
