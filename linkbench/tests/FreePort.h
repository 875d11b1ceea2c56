#pragma once
// Loopback ports for the tests' own peers: a socket bound to a free port of 127.0.0.1, a loopback
// TCP port nobody listens on right now, for a test server to take, and a listener whose queue is
// full, which lets connection attempts go unanswered as a host that drops them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace zwl::test {

// A socket of `type` bound to 127.0.0.1 on a free port, or on `wanted` (listening when asked);
// closed with the object. A bound UDP socket that nobody reads is a port that takes datagrams and
// never answers (on port 53, a name server that never answers).
struct BoundSocket {
  int fd = -1;
  std::uint16_t port = 0;
  BoundSocket(int type, bool listening, std::uint16_t wanted = 0) {
    fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(wanted);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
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

// A loopback TCP listener with room for one connection in its queue, taken by the object's own
// connect and never accepted: the kernel drops every further connection attempt, so a connect to
// `socket.port` waits out its time-out.
struct FullListener {
  BoundSocket socket{SOCK_STREAM, false};
  int filler = -1;
  FullListener() {
    listen(socket.fd, 0);
    filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(socket.port);
    connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  ~FullListener() {
    if (filler >= 0) close(filler);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
};

}  // namespace zwl::test
