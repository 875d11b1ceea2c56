#pragma once
// The messages between a device handle and the vaned daemon on its Unix stream socket.
//
//   hello   (daemon → client, once): magic, version, status (kStatusSuccess or kStatusAccessDenied)
//   request (client → daemon): magic, id, code, input length, output length, descriptor count
//           (always 0: the daemon takes no descriptors), then the input bytes
//   reply   (daemon → client): magic, id, status, bytes returned, then those bytes; the reply
//           of a successful kIoctlMapRing carries the ring's memory and event with SCM_RIGHTS
//   notice  (daemon → client): a reply with id kNoticeId (no request has it). With status
//           kStillWorking and a request's id as its 4 bytes: that request is still under way (the
//           daemon waits on its behalf), sent every second while it waits; with any other status
//           and no bytes (at most once, last): why the daemon ends the connection
//
// All words are little-endian u32. Replies may come in any order (a pending request is
// answered when it completes); the id matches them up.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <sys/types.h>
#include <vector>

#include "driver/client/RingMapping.h"
#include "platform/ByteView.h"

namespace vane::wire {

inline constexpr std::uint32_t kMagic = 0x454E4156;  // "VANE"
inline constexpr std::uint32_t kVersion = 2;
inline constexpr std::size_t kHelloSize = 12;
inline constexpr std::size_t kRequestHeaderSize = 24;
inline constexpr std::size_t kReplyHeaderSize = 16;
inline constexpr std::uint32_t kMaxInput = 1u << 17;   // a frame to send, with room to spare
inline constexpr std::uint32_t kMaxOutput = 4096;
inline constexpr std::size_t kMaxDescriptors = 2;
// The id of the notices that the daemon sends before it ends a connection or while a request
// waits (requests count from 1).
inline constexpr std::uint32_t kNoticeId = 0;
// The status of the notice that a request is still under way.
inline constexpr std::uint32_t kStillWorking = kStatusPending;

// ---- The three message headers ----

// The hello's answer: kStatusSuccess, or why the daemon refuses the client.
std::array<std::uint8_t, kHelloSize> EncodeHello(std::uint32_t status) noexcept;
// The status a hello carries; nullopt when it is not a hello of this version.
std::optional<std::uint32_t> DecodeHello(zw::ByteView bytes) noexcept;

struct RequestHeader {
  std::uint32_t id = 0;
  std::uint32_t code = 0;
  std::uint32_t inputLength = 0;
  std::uint32_t outputLength = 0;
  std::uint32_t descriptorCount = 0;
};
// A request's header followed by `input`, whose size the header's input length states.
std::vector<std::uint8_t> EncodeRequest(std::uint32_t id, std::uint32_t code, std::span<const std::uint8_t> input,
                                        std::uint32_t outputLength, std::uint32_t descriptorCount);
// A request header within the wire's limits (input, output, descriptors); nullopt for anything
// else, which only a peer that is not a client of ours sends.
std::optional<RequestHeader> DecodeRequestHeader(zw::ByteView bytes) noexcept;

struct ReplyHeader {
  std::uint32_t id = 0;
  std::uint32_t status = 0;
  std::uint32_t returned = 0;  // bytes that follow
};
// A reply's header followed by `output`, whose size the header's byte count states.
std::vector<std::uint8_t> EncodeReply(std::uint32_t id, std::uint32_t status, std::span<const std::uint8_t> output);
// A reply header within the wire's limit on output; nullopt for anything else.
std::optional<ReplyHeader> DecodeReplyHeader(zw::ByteView bytes) noexcept;

// ---- Sending and receiving ----

// One sendmsg of `bytes` with `fds` attached (at most kMaxDescriptors) and `flags` (MSG_NOSIGNAL
// is always added): the bytes sent, or -1 with errno set.
ssize_t SendOnce(int socket, std::span<const std::uint8_t> bytes, std::span<const int> fds, int flags);
// Writes all of `bytes` (with `fds` attached to the first part). False when the peer is gone.
bool SendAll(int socket, std::span<const std::uint8_t> bytes, std::span<const int> fds = {});
// One recvmsg into `bytes` with `flags`: the bytes read (0 at end of stream), or -1 with errno
// set. Descriptors that arrive are appended to `fds` when given (at most kMaxDescriptors),
// closed otherwise, and counted in `descriptorsSeen` when given.
ssize_t ReceiveOnce(int socket, std::span<std::uint8_t> bytes, int flags, std::vector<UniqueFd>* fds = nullptr,
                    std::size_t* descriptorsSeen = nullptr);
// Reads exactly `bytes.size()` bytes. Descriptors that arrive are appended to `fds` when
// given, closed otherwise. False at end of stream or on an error.
bool ReceiveExact(int socket, std::span<std::uint8_t> bytes, std::vector<UniqueFd>* fds = nullptr);

}  // namespace vane::wire
