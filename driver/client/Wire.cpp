// Framing helpers for the vaned socket (see Wire.h).

#include "driver/client/Wire.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

namespace vane::wire {

namespace {

// A message: the magic and `words` (the rest of its header), then `payload`.
std::vector<std::uint8_t> Message(std::initializer_list<std::uint32_t> words, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> message(4 * (1 + words.size()) + payload.size());
  zw::ByteWriter w(message);
  w.PutLE32(kMagic);
  for (std::uint32_t word : words) w.PutLE32(word);
  w.PutBytes(payload);
  return message;
}

// Reads a header: the magic, then `words`. False when the bytes are too few or the magic is not ours.
bool ReadHeader(zw::ByteView bytes, std::initializer_list<std::uint32_t*> words) noexcept {
  zw::ByteReader r(bytes);
  const std::uint32_t magic = r.LE32();
  for (std::uint32_t* word : words) *word = r.LE32();
  return !r.Failed() && magic == kMagic;
}

}  // namespace

std::array<std::uint8_t, kHelloSize> EncodeHello(std::uint32_t status) noexcept {
  std::array<std::uint8_t, kHelloSize> hello{};
  zw::ByteWriter w(hello);
  w.PutLE32(kMagic);
  w.PutLE32(kVersion);
  w.PutLE32(status);
  return hello;
}

std::optional<std::uint32_t> DecodeHello(zw::ByteView bytes) noexcept {
  std::uint32_t version = 0, status = 0;
  if (!ReadHeader(bytes, {&version, &status}) || version != kVersion) return std::nullopt;
  return status;
}

std::vector<std::uint8_t> EncodeRequest(std::uint32_t id, std::uint32_t code, std::span<const std::uint8_t> input,
                                        std::uint32_t outputLength, std::uint32_t descriptorCount) {
  return Message({id, code, static_cast<std::uint32_t>(input.size()), outputLength, descriptorCount}, input);
}

std::optional<RequestHeader> DecodeRequestHeader(zw::ByteView bytes) noexcept {
  RequestHeader h;
  if (!ReadHeader(bytes, {&h.id, &h.code, &h.inputLength, &h.outputLength, &h.descriptorCount}) ||
      h.inputLength > kMaxInput || h.outputLength > kMaxOutput || h.descriptorCount > kMaxDescriptors)
    return std::nullopt;
  return h;
}

std::vector<std::uint8_t> EncodeReply(std::uint32_t id, std::uint32_t status, std::span<const std::uint8_t> output) {
  return Message({id, status, static_cast<std::uint32_t>(output.size())}, output);
}

std::optional<ReplyHeader> DecodeReplyHeader(zw::ByteView bytes) noexcept {
  ReplyHeader h;
  if (!ReadHeader(bytes, {&h.id, &h.status, &h.returned}) || h.returned > kMaxOutput) return std::nullopt;
  return h;
}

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
