// Framing helpers for the vaned socket (see Wire.h).

#include "driver/client/Wire.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace vane::wire {

ssize_t SendOnce(int socket, std::span<const std::uint8_t> bytes, std::span<const int> fds, int flags) {
  if (fds.size() > kMaxDescriptors) {
    errno = EINVAL;
    return -1;
  }
  iovec iov{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxDescriptors)] = {};
  if (!fds.empty()) {
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
  }
  return ::sendmsg(socket, &msg, flags | MSG_NOSIGNAL);
}

bool SendAll(int socket, std::span<const std::uint8_t> bytes, std::span<const int> fds) {
  if (fds.size() > kMaxDescriptors) return false;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // The descriptors go with the first part only.
    ssize_t n = SendOnce(socket, bytes.subspan(sent), sent == 0 ? fds : std::span<const int>{}, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

ssize_t ReceiveOnce(int socket, std::span<std::uint8_t> bytes, int flags, std::vector<UniqueFd>* fds,
                    std::size_t* descriptorsSeen) {
  iovec iov{bytes.data(), bytes.size()};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = ::recvmsg(socket, &msg, flags | MSG_CMSG_CLOEXEC);
  if (n < 0) return n;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      UniqueFd owned(fd);
      if (descriptorsSeen) ++*descriptorsSeen;
      if (fds && fds->size() < kMaxDescriptors) fds->push_back(std::move(owned));
    }
  }
  return n;
}

bool ReceiveExact(int socket, std::span<std::uint8_t> bytes, std::vector<UniqueFd>* fds) {
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ReceiveOnce(socket, bytes.subspan(got), 0, fds);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vane::wire
