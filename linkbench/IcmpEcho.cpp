#include "linkbench/IcmpEcho.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "linkbench/NetPrimitives.h"
#include "platform/ByteView.h"
#include "platform/Checksums.h"

namespace zwl {

namespace {

// One datagram receive: the sender's address, the bytes into `buffer`, room for ancillary data.
struct SocketReceive {
  explicit SocketReceive(std::vector<std::uint8_t>& buffer) : io{buffer.data(), buffer.size()} {
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
  }
  SocketReceive(const SocketReceive&) = delete;
  SocketReceive& operator=(const SocketReceive&) = delete;

  sockaddr_in from{};
  alignas(cmsghdr) char control[512];
  iovec io;
  msghdr message{};
};

constexpr int kIcmpEchoReply = 0;
constexpr int kIcmpUnreachable = 3;
constexpr int kIcmpSourceQuench = 4;
constexpr int kIcmpEchoRequest = 8;
constexpr int kIcmpTimeExceeded = 11;
constexpr int kIcmpParameterProblem = 12;

// The raw socket's receive filter (a bit per type that is dropped).
constexpr int kIcmpFilterOption = 1;
struct IcmpFilter {
  std::uint32_t data;
};

std::uint16_t NextIdentifier() {
  // Every handle of the process gets its own identifier (starting from the process id), so that
  // two windows pinging the same host never take each other's replies.
  // Stepping by an odd number visits all 65536 values before one comes back.
  static std::atomic<std::uint32_t> handles{0};
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(getpid()) + handles.fetch_add(1) * 0x9E37u);
}

int SendFailureStatus(int error) {
  switch (error) {
    case ENETUNREACH:
    case ENETDOWN:
      return kIpDestNetUnreachable;
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return kIpDestHostUnreachable;
    case EMSGSIZE:
      return kIpPacketTooBig;
    case ENOBUFS:
    case ENOMEM:
      return kIpNoResources;
    case EACCES:
    case EPERM:
    case EINVAL:
      return kIpBadDestination;
    default:
      return kIpGeneralFailure;
  }
}

struct Match {
  bool found = false;
  IcmpEchoReply reply;
};

// Looks at one ICMP message (from its header on) received by the raw socket from `source`, with
// the TTL of its IP header. An echo reply must carry our identifier and sequence; an error must
// quote an echo request of ours to `destination`.
Match MatchIcmpMessage(zw::ByteView icmp, std::uint32_t source, std::uint8_t ttl, std::uint32_t destination,
                       std::uint16_t identifier, std::uint16_t sequence, bool checkIdentifier, std::size_t dataRoom) {
  Match match;
  std::uint8_t type = 0;
  std::uint8_t code = 0;
  std::uint16_t id = 0;
  std::uint16_t seq = 0;
  if (!icmp.TryU8(0, type) || !icmp.TryU8(1, code)) return match;
  if (type == kIcmpEchoReply) {
    if (!icmp.TryBE16(4, id) || !icmp.TryBE16(6, seq)) return match;
    if ((checkIdentifier && id != identifier) || seq != sequence) return match;
    match.found = true;
    match.reply.address = source;
    match.reply.status = kIpSuccess;
    zw::ByteView data = icmp.Sub(8, dataRoom);
    match.reply.data.assign(data.span().begin(), data.span().end());
    match.reply.dataSize = static_cast<std::uint16_t>(data.size());
    match.reply.options.ttl = ttl;
    return match;
  }
  if (type != kIcmpUnreachable && type != kIcmpTimeExceeded && type != kIcmpParameterProblem &&
      type != kIcmpSourceQuench)
    return match;
  // The quoted IP header of our request and the first 8 bytes of its ICMP message.
  zw::ByteView quoted = icmp.Sub(8);
  std::uint8_t versionLength = 0;
  std::uint8_t protocol = 0;
  std::uint32_t quotedDestination = 0;
  if (!quoted.TryU8(0, versionLength) || (versionLength >> 4) != 4) return match;
  const std::size_t headerLength = static_cast<std::size_t>(versionLength & 0x0F) * 4;
  if (headerLength < 20 || !quoted.TryU8(9, protocol) || protocol != IPPROTO_ICMP) return match;
  if (!quoted.TryCopy(16, 4, &quotedDestination) || quotedDestination != destination) return match;
  zw::ByteView inner = quoted.Sub(headerLength);
  std::uint8_t innerType = 0;
  if (!inner.TryU8(0, innerType) || innerType != kIcmpEchoRequest) return match;
  if (!inner.TryBE16(4, id) || !inner.TryBE16(6, seq)) return match;
  if ((checkIdentifier && id != identifier) || seq != sequence) return match;
  match.found = true;
  match.reply.address = source;
  match.reply.status = static_cast<std::uint32_t>(IcmpErrorStatus(type, code));
  match.reply.options.ttl = ttl;
  return match;
}

}  // namespace

bool IsUnreachableStatus(int status) {
  switch (status) {
    case kIpDestNetUnreachable:
    case kIpDestHostUnreachable:
    case kIpDestProtUnreachable:
    case kIpDestPortUnreachable:
    case kIpPacketTooBig:
    case kIpBadRoute:
      return true;
    default:
      return false;
  }
}

int IcmpErrorStatus(int type, int code) {
  switch (type) {
    case kIcmpUnreachable:
      switch (code) {
        case 0:
        case 6:
        case 9:
        case 11:
          return kIpDestNetUnreachable;
        case 2:
          return kIpDestProtUnreachable;
        case 3:
          return kIpDestPortUnreachable;
        case 4:
          return kIpPacketTooBig;
        case 5:
          return kIpBadRoute;
        default:
          return kIpDestHostUnreachable;
      }
    case kIcmpTimeExceeded:
      return code == 1 ? kIpTtlExpiredReassem : kIpTtlExpiredTransit;
    case kIcmpParameterProblem:
      return kIpParamProblem;
    case kIcmpSourceQuench:
      return kIpSourceQuench;
    default:
      return kIpGeneralFailure;
  }
}

IcmpHandle::IcmpHandle(int fd, IcmpSocketKind kind, std::uint16_t identifier)
    : fd_(fd), buffer_(65536 + 512), kind_(kind), identifier_(identifier) {}

IcmpHandle::~IcmpHandle() {
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<IcmpHandle> IcmpHandle::Open(std::string& problem, IcmpSocketKind kind) {
  problem.clear();
  int datagramError = 0;
  if (kind != IcmpSocketKind::Raw) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
      const int on = 1;
      setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
      setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = htonl(INADDR_ANY);
      local.sin_port = 0;  // the kernel picks the identifier
      std::uint16_t identifier = 0;
      socklen_t length = sizeof local;
      if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
          getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        identifier = ntohs(local.sin_port);
      return std::unique_ptr<IcmpHandle>(new IcmpHandle(fd, IcmpSocketKind::Datagram, identifier));
    }
    datagramError = errno;
    if (kind == IcmpSocketKind::Datagram) {
      problem = std::string("ICMP datagram sockets are not allowed for this user (net.ipv4.ping_group_range): ") +
                std::strerror(datagramError);
      return nullptr;
    }
  }
  const int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    const int rawError = errno;
    problem =
        "ICMP is not available: unprivileged ICMP sockets are not allowed for this user "
        "(net.ipv4.ping_group_range) and raw ICMP sockets need the CAP_NET_RAW capability (" +
        std::string(std::strerror(rawError)) + ")";
    return nullptr;
  }
  IcmpFilter filter{~((1u << kIcmpEchoReply) | (1u << kIcmpUnreachable) | (1u << kIcmpSourceQuench) |
                      (1u << kIcmpTimeExceeded) | (1u << kIcmpParameterProblem))};
  setsockopt(fd, SOL_RAW, kIcmpFilterOption, &filter, sizeof filter);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  return std::unique_ptr<IcmpHandle>(new IcmpHandle(fd, IcmpSocketKind::Raw, NextIdentifier()));
}

bool IcmpHandle::ApplyOptions(const IpOptionInformation* options, int& status) {
  int ttl = -1;  // the system's default
  int tos = 0;
  int pmtu = IP_PMTUDISC_WANT;
  if (options) {
    if (options->ttl == 0) {
      status = kIpBadOption;
      return false;
    }
    ttl = options->ttl;
    tos = options->tos;
    pmtu = (options->flags & 0x02) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
  }
  setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
  setsockopt(fd_, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  setsockopt(fd_, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);
  return true;
}

int IcmpHandle::SendEcho(std::uint32_t address, std::span<const std::uint8_t> request,
                         const IpOptionInformation* options, IcmpEchoReply& reply, std::uint32_t timeoutMs,
                         int& status) {
  reply = IcmpEchoReply{};
  status = kIpGeneralFailure;
  if (fd_ < 0) return 0;
  if (request.size() > 65535 - 8) {
    status = kIpPacketTooBig;
    return 0;
  }
  if (!ApplyOptions(options, status)) return 0;

  const std::uint16_t sequence = ++sequence_;
  std::vector<std::uint8_t> packet(8 + request.size());
  packet[0] = kIcmpEchoRequest;
  packet[1] = 0;
  packet[4] = static_cast<std::uint8_t>(identifier_ >> 8);
  packet[5] = static_cast<std::uint8_t>(identifier_);
  packet[6] = static_cast<std::uint8_t>(sequence >> 8);
  packet[7] = static_cast<std::uint8_t>(sequence);
  if (!request.empty()) std::memcpy(packet.data() + 8, request.data(), request.size());
  const std::uint16_t checksum = zw::InternetChecksum(zw::ByteView(packet), true);
  packet[2] = static_cast<std::uint8_t>(checksum >> 8);
  packet[3] = static_cast<std::uint8_t>(checksum);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  if (sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
    status = SendFailureStatus(errno);
    return 0;
  }

  const bool datagram = kind_ == IcmpSocketKind::Datagram;
  std::vector<std::uint8_t>& buffer = buffer_;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0 || CancelRequested()) break;
    pollfd watch{fd_, POLLIN, 0};
    const int ready = poll(&watch, 1, static_cast<int>(left < 100 ? left : 100));
    if (ready == 0 && Clock::now() < deadline) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) break;
    const auto arrived = Clock::now();
    const auto elapsedMs = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(arrived - start).count());

    if (datagram && (watch.revents & POLLERR)) {
      // An ICMP error about a request of this socket: the quoted request tells which one.
      SocketReceive in(buffer);
      msghdr& message = in.message;
      const ssize_t got = recvmsg(fd_, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
      if (got < 0) continue;
      zw::ByteView quoted(buffer.data(), static_cast<std::size_t>(got));
      std::uint8_t quotedType = 0;
      std::uint16_t quotedSequence = 0;
      if (quoted.TryU8(0, quotedType) && quotedType == kIcmpEchoRequest && quoted.TryBE16(6, quotedSequence) &&
          quotedSequence != sequence)
        continue;  // about an earlier request that timed out
      for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level != IPPROTO_IP || item->cmsg_type != IP_RECVERR) continue;
        sock_extended_err error{};
        std::memcpy(&error, CMSG_DATA(item), sizeof error);
        if (error.ee_origin != SO_EE_ORIGIN_ICMP) continue;
        sockaddr_in offender{};
        if (item->cmsg_len >= CMSG_LEN(sizeof error + sizeof offender))
          std::memcpy(&offender, CMSG_DATA(item) + sizeof error, sizeof offender);
        reply.address = offender.sin_addr.s_addr;
        reply.status = static_cast<std::uint32_t>(IcmpErrorStatus(error.ee_type, error.ee_code));
        reply.roundTripTime = elapsedMs;
        status = static_cast<int>(reply.status);
        return 1;
      }
      continue;
    }

    SocketReceive in(buffer);
    msghdr& message = in.message;
    const sockaddr_in& from = in.from;
    const ssize_t got = recvmsg(fd_, &message, MSG_DONTWAIT);
    if (got < 0) continue;
    zw::ByteView received(buffer.data(), static_cast<std::size_t>(got));
    Match match;
    if (datagram) {
      // The kernel has already matched the identifier and strips the IP header.
      std::uint8_t ttl = 0;
      for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item))
        if (item->cmsg_level == IPPROTO_IP && item->cmsg_type == IP_TTL) {
          int value = 0;
          std::memcpy(&value, CMSG_DATA(item), sizeof value);
          ttl = static_cast<std::uint8_t>(value);
        }
      match = MatchIcmpMessage(received, from.sin_addr.s_addr, ttl, address, identifier_, sequence, false,
                               request.size());
    } else {
      std::uint8_t versionLength = 0;
      std::uint8_t ttl = 0;
      if (!received.TryU8(0, versionLength) || (versionLength >> 4) != 4 || !received.TryU8(8, ttl)) continue;
      const std::size_t headerLength = static_cast<std::size_t>(versionLength & 0x0F) * 4;
      if (headerLength < 20 || !received.Has(0, headerLength)) continue;
      match = MatchIcmpMessage(received.Sub(headerLength), from.sin_addr.s_addr, ttl, address, identifier_, sequence,
                               true, request.size());
    }
    if (!match.found) continue;  // someone else's message, or an answer to an earlier request
    reply = std::move(match.reply);
    reply.roundTripTime = elapsedMs;
    status = static_cast<int>(reply.status);
    return 1;
  }
  status = kIpReqTimedOut;
  return 0;
}

IcmpOpener DefaultIcmpOpener() {
  return [](std::string& problem) -> std::unique_ptr<IcmpEchoer> { return IcmpHandle::Open(problem); };
}

bool TimedIcmpEcho(IcmpEchoer& icmp, std::uint32_t address, std::span<const std::uint8_t> request,
                   const IpOptionInformation* options, IcmpEchoReply& reply, std::uint32_t timeoutMs,
                   std::uint32_t& milliseconds, std::uint32_t& replies, int& status) {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  ReadClock(start);
  const int count = icmp.SendEcho(address, request, options, reply, timeoutMs, status);
  ReadClock(end);
  if (count <= 0) {
    milliseconds = 0;
    replies = 0;
    return false;
  }
  milliseconds = ElapsedMilliseconds(start, end);
  replies = static_cast<std::uint32_t>(count);
  return true;
}

int IsHostAlive(std::uint32_t address) {
  std::string problem;
  auto handle = IcmpHandle::Open(problem);
  if (!handle) return -1;
  const std::vector<std::uint8_t> request(64, 0xAA);
  IcmpEchoReply reply;
  std::uint32_t milliseconds = 0;
  std::uint32_t replies = 0;
  int status = 0;
  return TimedIcmpEcho(*handle, address, request, nullptr, reply, 1000, milliseconds, replies, status) ? 0 : -1;
}

}  // namespace zwl
