#pragma once
// ICMP echo for the tools (Ping, Ping Scan, Trace Route and the host checks of the scanners).
//
// An IcmpHandle sends one echo request at a time and waits for its answer: the echo reply, or an
// ICMP error that quotes this very request (time exceeded on the way, unreachable, ...), which
// comes back as a reply from the router that sent it with the matching status code. Answers are
// matched by identifier and sequence number, so several handles (several tool windows) can ping
// the same host at once and each sees only its own replies.
//
// It uses an unprivileged ICMP datagram socket where net.ipv4.ping_group_range allows the user,
// and a raw ICMP socket otherwise (root or CAP_NET_RAW). When neither can be opened, Open says so.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zwl {

// The IP options of an echo (the fields the tools set).
struct IpOptionInformation {
  std::uint8_t ttl = 128;
  std::uint8_t tos = 0;
  std::uint8_t flags = 0;  // 0x02: don't fragment
  std::uint8_t optionsSize = 0;
};

// One answer to an echo request.
struct IcmpEchoReply {
  std::uint32_t address = 0;        // the answering host, network order
  std::uint32_t status = 0;         // IP_STATUS: 0 for an echo reply, else the error's status
  std::uint32_t roundTripTime = 0;  // milliseconds
  std::uint16_t dataSize = 0;       // bytes of echoed data
  std::vector<std::uint8_t> data;   // the echoed data (empty for error answers)
  IpOptionInformation options;      // ttl of the answer
};

// The echo interface that the tools use; tests give them a fake.
class IcmpEchoer {
 public:
  virtual ~IcmpEchoer() = default;
  // Sends one echo request with `request` as its data to `address` (network order) and waits up to
  // `timeoutMs` for the answer. Returns the number of answers (1), or 0 with `status` telling why
  // (11010 "Request timed out", 11002 "Net unreachable", ...).
  virtual int SendEcho(std::uint32_t address, std::span<const std::uint8_t> request,
                       const IpOptionInformation* options, IcmpEchoReply& reply, std::uint32_t timeoutMs,
                       int& status) = 0;
  // A check asked while waiting for an answer (at least every 100 ms); when it says so the wait
  // ends as a time-out, so that a run with a long time-out can still be cancelled.
  void SetCancelCheck(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }

 protected:
  bool CancelRequested() const { return cancelled_ && cancelled_(); }

 private:
  std::function<bool()> cancelled_;
};

enum class IcmpSocketKind { Automatic, Datagram, Raw };

class IcmpHandle final : public IcmpEchoer {
 public:
  // Opens a handle. On failure null, and `problem` says why in words the user can act on.
  static std::unique_ptr<IcmpHandle> Open(std::string& problem, IcmpSocketKind kind = IcmpSocketKind::Automatic);
  ~IcmpHandle() override;
  IcmpHandle(const IcmpHandle&) = delete;
  IcmpHandle& operator=(const IcmpHandle&) = delete;

  int SendEcho(std::uint32_t address, std::span<const std::uint8_t> request, const IpOptionInformation* options,
               IcmpEchoReply& reply, std::uint32_t timeoutMs, int& status) override;

  IcmpSocketKind Kind() const { return kind_; }
  std::uint16_t Identifier() const { return identifier_; }

 private:
  IcmpHandle(int fd, IcmpSocketKind kind, std::uint16_t identifier);
  bool ApplyOptions(const IpOptionInformation* options, int& status);

  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;  // room for the largest message
  IcmpSocketKind kind_;
  std::uint16_t identifier_ = 0;
  std::uint16_t sequence_ = 0;
};

// Opens an echoer for a run; null with a problem text when ICMP is not available.
using IcmpOpener = std::function<std::unique_ptr<IcmpEchoer>(std::string& problem)>;
// The opener of the real handle (IcmpHandle::Open, automatic kind).
IcmpOpener DefaultIcmpOpener();

// One echo, timed from just before the send to the arrival of the answer. True with the elapsed
// milliseconds and the number of answers, or false with both 0 and `status` holding the reason.
bool TimedIcmpEcho(IcmpEchoer& icmp, std::uint32_t address, std::span<const std::uint8_t> request,
                   const IpOptionInformation* options, IcmpEchoReply& reply, std::uint32_t timeoutMs,
                   std::uint32_t& milliseconds, std::uint32_t& replies, int& status);

// 0 when the host answers one echo of 64 bytes of 0xAA within 1000 ms, -1 otherwise (also when no
// ICMP handle could be opened).
int IsHostAlive(std::uint32_t address);

// The IP_STATUS of an ICMP error message (type, code).
int IcmpErrorStatus(int type, int code);
// Whether an IP_STATUS says the destination cannot be reached (net, host, protocol or port
// unreachable, fragmentation needed, source route failed).
bool IsUnreachableStatus(int status);

}  // namespace zwl
