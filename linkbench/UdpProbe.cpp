#include "linkbench/UdpProbe.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "linkbench/NetPrimitives.h"

namespace zwl {

namespace {

// Closes the probe's socket on every path.
struct SocketGuard {
  int fd = -1;
  ~SocketGuard() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

CUdpProbe::CUdpProbe() : send_(1024, 0x58), receive_(1024, 0) {
  const auto pid = static_cast<std::uint32_t>(getpid());
  send_[0] = 8;
  send_[1] = 0;
  send_[2] = 0;
  send_[3] = 0;
  // The low 16 bits of the process id, as a 16-bit word in the machine's order.
  const auto low = static_cast<std::uint16_t>(pid & 0xFFFF);
  std::memcpy(&send_[4], &low, 2);
  send_[6] = 0;
  send_[7] = 0;
}

int CUdpProbe::ProbeUdpPort(std::uint32_t address, std::uint16_t port, std::uint32_t timeoutMs) {
  if (send_.size() < kUdpProbeSize || receive_.empty()) return result_ = kUdpProbeNoBuffers;
  SocketGuard socketGuard;
  socketGuard.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socketGuard.fd < 0) return result_ = SocketErrorFromErrno(errno);
  const int fd = socketGuard.fd;
  const int on = 1;
  setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0)
    return result_ = SocketErrorFromErrno(errno);
  sockaddr_in destination{};
  destination.sin_family = AF_INET;
  destination.sin_port = htons(port);
  destination.sin_addr.s_addr = address;
  // Connected: the kernel passes on only datagrams from the destination and only the ICMP errors
  // about datagrams of this socket.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) < 0)
    return result_ = SocketErrorFromErrno(errno);

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  if (send(fd, send_.data(), kUdpProbeSize, 0) < 0) return result_ = SocketErrorFromErrno(errno);

  for (;;) {
    // Past the deadline the socket is still looked at once without waiting: an answer that came
    // in time while this thread was not running (a busy machine) is an answer, not a time-out.
    const auto left = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    pollfd watch{fd, POLLIN, 0};
    const int ready = poll(&watch, 1, static_cast<int>(std::min<std::int64_t>(left, 100)));
    if (ready == 0 && cancelled_ && cancelled_()) return result_ = kUdpProbeNoAnswer;
    if (ready == 0 && Clock::now() < deadline) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return result_ = SocketErrorFromErrno(errno);
    }
    if (ready == 0) return result_ = kUdpProbeNoAnswer;
    if (watch.revents & POLLERR) {
      char control[512];
      msghdr message{};
      iovec io{receive_.data(), receive_.size()};
      message.msg_iov = &io;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      if (recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) >= 0) {
        for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
          if (item->cmsg_level != IPPROTO_IP || item->cmsg_type != IP_RECVERR) continue;
          sock_extended_err error{};
          std::memcpy(&error, CMSG_DATA(item), sizeof error);
          if (error.ee_origin == SO_EE_ORIGIN_ICMP) return result_ = kUdpProbeIcmpAnswer;
        }
      }
      // A local error (no route, ...) is no answer from the network; read it and go on waiting.
      int pending = 0;
      socklen_t length = sizeof pending;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length);
      if (!(watch.revents & POLLIN)) continue;
    }
    if (watch.revents & POLLIN) {
      const ssize_t got = recv(fd, receive_.data(), receive_.size(), MSG_DONTWAIT);
      if (got >= 0) return result_ = kUdpProbeDataAnswer;
      if (errno == EAGAIN || errno == EINTR) continue;
      if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH)
        return result_ = kUdpProbeIcmpAnswer;
      return result_ = SocketErrorFromErrno(errno);
    }
  }
}

}  // namespace zwl
