// The shared network routines on loopback: the text tables and error mapping, name resolution of
// dotted addresses, the TCP connect with its three distinct outcomes, the UDP probe's three
// answers (and no answer taken from someone else's traffic), and ICMP echo through both kinds of
// socket with replies kept apart per handle.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "linkbench/IcmpEcho.h"
#include "linkbench/NetPrimitives.h"
#include "linkbench/UdpProbe.h"
#include "linkbench/tests/FreePort.h"
#include "linkbench/tests/NetnsFixture.h"

namespace zwl {
namespace {

using namespace std::chrono_literals;

std::uint32_t Addr(const char* dotted) {
  std::uint32_t address = 0;
  EXPECT_TRUE(ParseDottedAddress(dotted, address)) << dotted;
  return address;
}

// A port on 127.0.0.1 that nothing listens on (bound and closed again at once).
std::uint16_t ClosedPort(int type) {
  test::BoundSocket probe(type, false);
  return probe.port;
}

TEST(SocketTexts, TableEntriesAndUnknownCodes) {
  const struct {
    int code;
    const char* wsa;
    const char* icmp;
  } rows[] = {
      {0, "No Error", ""},
      {10061, "Connection refused", ""},
      {10065, "No Route to Host", ""},
      {11001, "Host not found", "Buf too small"},
      {11003, "Non-Recoverable errors:  return FORMERR, REFUSED, NOTIMP", "Host unreachable"},
      {11004, "Valid name, no data record of requested type", "Port Unreachable"},
      {11005, "Unknown WSA error : 11005", ""},
      {11010, "Unknown WSA error : 11010", "Request timed out"},
      {11013, "Unknown WSA error : 11013", "TTL expired trasit"},
      {11018, "Unknown WSA error : 11018", "Bad destination"},
      {-1, "Unknown WSA error : -1", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(WsaErrorText(row.code), row.wsa) << row.code;
    EXPECT_EQ(IcmpStatusText(row.code), row.icmp) << row.code;
  }
}

TEST(SocketTexts, EachCallerGetsItsOwnTextFromManyThreads) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 2000; ++i) {
        const int code = 20000 + t * 10000 + i;
        if (WsaErrorText(code) != "Unknown WSA error : " + std::to_string(code)) ++wrong;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(SocketTexts, SystemErrorsMapToSocketCodes) {
  const std::pair<int, int> rows[] = {{ECONNREFUSED, 10061}, {ETIMEDOUT, 10060}, {EHOSTUNREACH, 10065},
                                      {ENETUNREACH, 10051},  {EMFILE, 10024},    {EADDRINUSE, 10048},
                                      {EACCES, 10013},       {ENOENT, ENOENT}};
  for (const auto& [error, code] : rows) EXPECT_EQ(SocketErrorFromErrno(error), code) << error;
  EXPECT_EQ(SocketErrorFromEai(EAI_NONAME, 0), 11001);
  EXPECT_EQ(SocketErrorFromEai(EAI_AGAIN, 0), 11002);
  EXPECT_EQ(SocketErrorFromEai(EAI_FAIL, 0), 11003);
  EXPECT_EQ(SocketErrorFromEai(EAI_SYSTEM, ECONNREFUSED), 10061);
  EXPECT_EQ(SocketErrorFromHerrno(HOST_NOT_FOUND), 11001);
  EXPECT_EQ(SocketErrorFromHerrno(TRY_AGAIN), 11002);
  EXPECT_EQ(SocketErrorFromHerrno(NO_RECOVERY), 11003);
  EXPECT_EQ(SocketErrorFromHerrno(NO_DATA), 11004);
}

TEST(Addresses, DottedFormsAndResolveHostWithoutLookup) {
  std::uint32_t address = 0;
  EXPECT_TRUE(ParseDottedAddress("127.1", address));  // the short forms are dotted addresses too
  EXPECT_EQ(DottedAddress(address), "127.0.0.1");
  EXPECT_TRUE(ParseDottedAddress("255.255.255.255", address));
  EXPECT_EQ(address, 0xFFFFFFFFu);
  EXPECT_FALSE(ParseDottedAddress("", address));
  EXPECT_FALSE(ParseDottedAddress("1.2.3.4.5", address));
  EXPECT_FALSE(ParseDottedAddress("host.example", address));
  EXPECT_EQ(ToHostOrder(Addr("10.0.0.1")), 0x0A000001u);

  int error = -5;
  ASSERT_TRUE(ResolveHost("192.0.2.7", address, error));
  EXPECT_EQ(DottedAddress(address), "192.0.2.7");
  EXPECT_EQ(error, 0);
}

TEST(Clock, ElapsedMillisecondsTruncates) {
  EXPECT_EQ(ElapsedMilliseconds(1000, 1000 + 999999), 0u);
  EXPECT_EQ(ElapsedMilliseconds(0, 2500000), 2u);
  EXPECT_EQ(ElapsedMilliseconds(10, 5), 0u);
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  ReadClock(a);
  std::this_thread::sleep_for(20ms);
  ReadClock(b);
  EXPECT_GE(ElapsedMilliseconds(a, b), 19u);
}

TEST(TcpConnect, ListeningClosedAndNoSocketAreThreeResults) {
  test::BoundSocket listener(SOCK_STREAM, true);
  int error = -5;
  const int connected = TimedTcpConnect(Addr("127.0.0.1"), listener.port, 500, &error);
  EXPECT_GE(connected, 0);
  EXPECT_EQ(error, 0);

  // A refused connection is reported at once and never as open (its pending error is read).
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(TimedTcpConnect(Addr("127.0.0.1"), ClosedPort(SOCK_STREAM), 30000, &error), kTcpNotConnected);
  EXPECT_EQ(error, 10061);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 15s);  // not the 30-s time-out

  // Out of descriptors: "no socket", which is neither connected nor "not connected".
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{3, 3};
    setrlimit(RLIMIT_NOFILE, &limit);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    int childError = 0;
    const int result = TimedTcpConnect(htonl(INADDR_LOOPBACK), listener.port, 500, &childError);
    _exit(result == kTcpNoSocket && childError == 10024 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TcpConnect, SilentPeerTakesTheTimeOut) {
  test::Netns ns("tcp");
  test::Netns sink("tcs");
  if (!ns.ok() || !sink.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  ASSERT_TRUE(test::Link(ns, "192.0.2.1/30", sink, "192.0.2.2/30", "t"));
  ASSERT_TRUE(test::SilentHost(ns, test::VethA("t"), "198.51.100.0/24", "198.51.100.7"));
  int result = 0;
  int error = 0;
  std::chrono::steady_clock::duration took{};
  ASSERT_TRUE(ns.Run([&] {
    const auto start = std::chrono::steady_clock::now();
    result = TimedTcpConnect(Addr("198.51.100.7"), 80, 300, &error);
    took = std::chrono::steady_clock::now() - start;
  }));
  EXPECT_EQ(result, kTcpNotConnected);
  EXPECT_EQ(error, 10060);
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 20s);  // the time-out, not the system's own connect limit (minutes)
}

TEST(TcpConnectBatch, ListeningClosedAndDroppedPortsEndSideBySideAndWaitForDescriptors) {
  // On the loopback of a namespace of its own, where nftables drops the SYNs to 2000-2009.
  test::Netns ns("twsb");
  if (!ns.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  ASSERT_TRUE(ns.Exec("nft add table inet twsb") &&
              ns.Exec("nft add chain inet twsb in '{ type filter hook input priority 0; }'") &&
              ns.Exec("nft add rule inet twsb in tcp dport 2000-2009 drop"));
  std::map<int, std::pair<int, int>> ended;  // port: result, error
  bool shortOfDescriptors = false;
  int shortError = 0;
  std::size_t pendingWhenShort = 0;
  ASSERT_TRUE(ns.Run([&] {
    std::vector<std::unique_ptr<test::BoundSocket>> listeners;
    for (int i = 0; i < 2; ++i) listeners.push_back(std::make_unique<test::BoundSocket>(SOCK_STREAM, true));
    TcpConnectBatch batch(Addr("127.0.0.1"), 300);
    const auto done = [&](std::uint16_t port, int result, int error) { ended[port] = {result, error}; };
    for (int port = 2000; port < 2010; ++port) EXPECT_TRUE(batch.Start(static_cast<std::uint16_t>(port)));
    for (const auto& listener : listeners) EXPECT_TRUE(batch.Start(listener->port));
    for (int port = 3000; port < 3010; ++port) EXPECT_TRUE(batch.Start(static_cast<std::uint16_t>(port)));
    EXPECT_EQ(batch.Pending(), 22u);
    while (batch.Pending() > 0) batch.Wait(1000, done);

    // No descriptor left: Start says so while others are in flight, and works again once Wait
    // has ended them.
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit tight = saved;
    tight.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 2048);
    setrlimit(RLIMIT_NOFILE, &tight);
    EXPECT_TRUE(batch.Start(2000));
    std::vector<int> filler;  // every descriptor but two
    for (int fd = dup(0); fd >= 0; fd = dup(0)) filler.push_back(fd);
    for (int i = 0; i < 2 && !filler.empty(); ++i) {
      close(filler.back());
      filler.pop_back();
    }
    EXPECT_TRUE(batch.Start(2001));
    EXPECT_TRUE(batch.Start(2002));
    shortOfDescriptors = !batch.Start(2003, &shortError);
    pendingWhenShort = batch.Pending();
    while (batch.Pending() > 0) batch.Wait(1000, done);
    EXPECT_TRUE(batch.Start(2003));
    while (batch.Pending() > 0) batch.Wait(1000, done);
    setrlimit(RLIMIT_NOFILE, &saved);
    for (const int fd : filler) close(fd);
    for (std::size_t i = 0; i < listeners.size(); ++i) {
      ASSERT_TRUE(ended.count(listeners[i]->port));
      EXPECT_GE(ended[listeners[i]->port].first, 0);
      EXPECT_EQ(ended[listeners[i]->port].second, 0);
      ended.erase(listeners[i]->port);
    }
  }));
  EXPECT_TRUE(shortOfDescriptors);
  EXPECT_EQ(shortError, 10024);
  EXPECT_EQ(pendingWhenShort, 3u);
  ASSERT_EQ(ended.size(), 20u);
  for (const auto& [port, outcome] : ended) {
    SCOPED_TRACE(port);
    EXPECT_EQ(outcome.first, kTcpNotConnected);
    EXPECT_EQ(outcome.second, port < 3000 ? 10060 : 10061);  // dropped: time-out; closed: refused
  }
}

TEST(TcpConnectBatch, ConnectsInFlightFollowTheDescriptorLimit) {
  struct Case {
    std::size_t limit, open, expected;
  };
  const Case cases[] = {
      {1024, 50, kMaxTcpConnectsInFlight},  // the usual soft limit: the full number
      {4096, 4000, 32},                     // the reserve stays at 64 for large limits
      {300, 50, 213},                       // what is left after a reserve of an eighth
      {120, 50, 55},
      {64, 20, 36},                         // "ulimit -n 64": still many at once
      {64, 60, 1},                          // nothing left: still one at a time
      {16, 4, 8},                           // the reserve is never below 4
      {20, 50, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TcpConnectsInFlightLimit(c.limit, c.open), c.expected) << c.limit << " " << c.open;
  EXPECT_GE(TcpConnectsInFlightLimit(), 1u);
}

// A UDP echo peer on loopback for as long as it lives.
struct UdpEchoPeer {
  test::BoundSocket socket{SOCK_DGRAM, false};
  std::atomic<bool> stop{false};
  std::thread thread;
  UdpEchoPeer() {
    timeval wait{0, 50000};
    setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    thread = std::thread([this] {
      char buffer[2048];
      while (!stop) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(socket.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got > 0) sendto(socket.fd, buffer, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from), length);
      }
    });
  }
  ~UdpEchoPeer() {
    stop = true;
    thread.join();
  }
};

TEST(UdpProbe, AnsweringRefusingAndSilentPorts) {
  CUdpProbeWnd probe;
  ASSERT_GE(probe.SendBuffer().size(), kUdpProbeSize);
  EXPECT_EQ(probe.SendBuffer()[0], 8);
  EXPECT_EQ(probe.SendBuffer()[8], 0x58);
  EXPECT_EQ(probe.SendBuffer()[89], 0x58);

  UdpEchoPeer echo;
  EXPECT_EQ(probe.ProbeUdpPort(Addr("127.0.0.1"), echo.socket.port, 2000), kUdpProbeDataAnswer);
  EXPECT_EQ(probe.ProbeUdpPort(Addr("127.0.0.1"), ClosedPort(SOCK_DGRAM), 2000), kUdpProbeIcmpAnswer);

  test::BoundSocket silent(SOCK_DGRAM, false);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(probe.ProbeUdpPort(Addr("127.0.0.1"), silent.port, 300), kUdpProbeNoAnswer);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 290ms);
  EXPECT_EQ(probe.Result(), kUdpProbeNoAnswer);
}

// Other traffic on the host, ICMP errors included, must not end a probe of a silent port.
TEST(UdpProbe, OnlyAnswersToTheProbeItselfCount) {
  test::BoundSocket silent(SOCK_DGRAM, false);
  std::atomic<bool> stop{false};
  std::thread noise([&] {
    // Datagrams to closed ports bring ICMP port-unreachable messages back to this host.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(ClosedPort(SOCK_DGRAM));
    while (!stop) {
      sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      std::this_thread::sleep_for(10ms);  // well inside the host's ICMP budget
    }
    close(fd);
  });
  CUdpProbe probe;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(probe.ProbeUdpPort(Addr("127.0.0.1"), silent.port, 200), kUdpProbeNoAnswer);
  stop = true;
  noise.join();
}

// ICMP needs a raw socket (root) or datagram ICMP sockets allowed for the user.
std::unique_ptr<IcmpHandle> OpenOrSkip(IcmpSocketKind kind, std::string& problem) {
  return IcmpHandle::Open(problem, kind);
}

TEST(IcmpEcho, RawSocketEchoOnLoopback) {
  std::string problem;
  auto icmp = OpenOrSkip(IcmpSocketKind::Raw, problem);
  if (!icmp) GTEST_SKIP() << problem;
  std::vector<std::uint8_t> request(56, 0xAA);
  for (const char* target : {"127.0.0.1", "127.0.0.77", "127.1.2.3"}) {
    IcmpEchoReply reply;
    std::uint32_t ms = 99;
    std::uint32_t replies = 0;
    int status = -1;
    ASSERT_TRUE(TimedIcmpEcho(*icmp, Addr(target), request, nullptr, reply, 5000, ms, replies, status)) << target;
    EXPECT_EQ(replies, 1u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(DottedAddress(reply.address), target);
    EXPECT_EQ(reply.data, request);
    EXPECT_LT(ms, 5000u);  // within the wait
  }
  EXPECT_EQ(IsHostAlive(Addr("127.0.0.1")), 0);
}

TEST(IcmpEcho, TimeToLiveOfZeroIsRefused) {
  std::string problem;
  auto icmp = IcmpHandle::Open(problem);
  if (!icmp) GTEST_SKIP() << problem;
  IpOptionInformation options;
  options.ttl = 0;
  IcmpEchoReply reply;
  std::uint32_t ms = 0;
  std::uint32_t replies = 0;
  int status = 0;
  std::vector<std::uint8_t> request(8, 0xAA);
  EXPECT_FALSE(TimedIcmpEcho(*icmp, Addr("127.0.0.1"), request, &options, reply, 500, ms, replies, status));
  EXPECT_EQ(status, kIpBadOption);
}

TEST(IcmpEcho, TwoHandlesPingingOneHostEachGetOnlyTheirOwnReplies) {
  std::string problem;
  auto first = IcmpHandle::Open(problem, IcmpSocketKind::Raw);
  auto second = IcmpHandle::Open(problem, IcmpSocketKind::Raw);
  if (!first || !second) GTEST_SKIP() << problem;
  EXPECT_NE(first->Identifier(), second->Identifier());
  std::atomic<int> wrong{0};
  const auto pinger = [&](IcmpHandle& icmp, std::uint8_t fill) {
    std::vector<std::uint8_t> request(32, fill);
    for (int i = 0; i < 200; ++i) {
      IcmpEchoReply reply;
      int status = 0;
      if (icmp.SendEcho(Addr("127.0.0.1"), request, nullptr, reply, 1000, status) != 1 || reply.data != request) ++wrong;
    }
  };
  std::thread a([&] { pinger(*first, 0x11); });
  std::thread b([&] { pinger(*second, 0x22); });
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(IcmpEcho, SilentHostTimesOutAndUnreachableRouteAnswersFromTheRouter) {
  test::Netns client("ic");
  test::Netns router("ir");
  if (!client.ok() || !router.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  ASSERT_TRUE(test::Link(client, "192.0.2.1/30", router, "192.0.2.2/30", "i"));
  ASSERT_TRUE(client.Exec("ip route add default via 192.0.2.2"));
  // No rate limit on the router's ICMP errors (ratemask 0 also keeps them out of the host-wide
  // ICMP budget that other tests may be using up at the same time).
  ASSERT_TRUE(router.Exec("sysctl -qw net.ipv4.ip_forward=1") && router.Exec("sysctl -qw net.ipv4.icmp_ratelimit=0") &&
              router.Exec("sysctl -qw net.ipv4.icmp_ratemask=0"));
  ASSERT_TRUE(router.Exec("ip route add unreachable 203.0.113.0/24"));
  test::Netns sink("is");
  ASSERT_TRUE(sink.ok());
  ASSERT_TRUE(test::Link(router, "192.0.2.5/30", sink, "192.0.2.6/30", "j"));
  ASSERT_TRUE(test::SilentHost(router, test::VethA("j"), "198.51.100.0/24", "198.51.100.9"));
  // Both kinds of socket: the unprivileged one allowed for every group in the client namespace.
  ASSERT_TRUE(client.Exec("sysctl -qw net.ipv4.ping_group_range='0 2147483647'"));
  std::vector<std::uint8_t> request(64, 0xAA);
  for (const auto kind : {IcmpSocketKind::Raw, IcmpSocketKind::Datagram}) ASSERT_TRUE(client.Run([&] {
    SCOPED_TRACE(kind == IcmpSocketKind::Raw ? "raw socket" : "datagram socket");
    std::string problem;
    auto icmp = IcmpHandle::Open(problem, kind);
    ASSERT_TRUE(icmp) << problem;
    IcmpEchoReply reply;
    std::uint32_t ms = 0;
    std::uint32_t replies = 0;
    int status = 0;
    // Swallowed behind the router: nothing comes back.
    EXPECT_FALSE(TimedIcmpEcho(*icmp, Addr("198.51.100.9"), request, nullptr, reply, 300, ms, replies, status));
    EXPECT_EQ(status, kIpReqTimedOut);
    EXPECT_EQ(IcmpStatusText(status), "Request timed out");
    // A long time-out still ends at once when the run is cancelled.
    const auto asked = std::chrono::steady_clock::now();
    icmp->SetCancelCheck([asked] { return std::chrono::steady_clock::now() - asked > 100ms; });
    EXPECT_FALSE(TimedIcmpEcho(*icmp, Addr("198.51.100.9"), request, nullptr, reply, 60000, ms, replies, status));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s);  // not the 60-s wait
    icmp->SetCancelCheck({});
    // Unreachable at the router: an answer from the router with the status.
    ASSERT_TRUE(TimedIcmpEcho(*icmp, Addr("203.0.113.5"), request, nullptr, reply, 1000, ms, replies, status));
    EXPECT_EQ(reply.status, static_cast<std::uint32_t>(kIpDestHostUnreachable));
    EXPECT_EQ(DottedAddress(reply.address), "192.0.2.2");
    // Time to live 1: the router says the time expired on the way.
    IpOptionInformation options;
    options.ttl = 1;
    ASSERT_TRUE(TimedIcmpEcho(*icmp, Addr("198.51.100.9"), request, &options, reply, 1000, ms, replies, status));
    EXPECT_EQ(reply.status, static_cast<std::uint32_t>(kIpTtlExpiredTransit));
    EXPECT_EQ(DottedAddress(reply.address), "192.0.2.2");
  }));
}

// The unprivileged kind, in a namespace whose ping_group_range lets every group use it.
TEST(IcmpEcho, DatagramSocketWhereTheSystemAllowsIt) {
  test::Netns ns("dg");
  if (!ns.ok()) GTEST_SKIP() << "network namespaces are not available (needs root)";
  ASSERT_TRUE(ns.Exec("sysctl -qw net.ipv4.ping_group_range='0 2147483647'"));
  ASSERT_TRUE(ns.Exec("sysctl -qw net.ipv4.icmp_ratelimit=0"));
  ASSERT_TRUE(ns.Exec("ip route add unreachable 203.0.113.0/24") || true);
  ASSERT_TRUE(ns.Run([&] {
    std::string problem;
    auto icmp = IcmpHandle::Open(problem);
    ASSERT_TRUE(icmp) << problem;
    EXPECT_EQ(icmp->Kind(), IcmpSocketKind::Datagram);
    std::vector<std::uint8_t> request(40, 0xAA);
    IcmpEchoReply reply;
    std::uint32_t ms = 0;
    std::uint32_t replies = 0;
    int status = 0;
    ASSERT_TRUE(TimedIcmpEcho(*icmp, Addr("127.0.0.5"), request, nullptr, reply, 1000, ms, replies, status));
    EXPECT_EQ(reply.status, 0u);
    EXPECT_EQ(DottedAddress(reply.address), "127.0.0.5");
    EXPECT_EQ(reply.data, request);
    // A local unreachable route fails the send itself.
    EXPECT_FALSE(TimedIcmpEcho(*icmp, Addr("203.0.113.5"), request, nullptr, reply, 500, ms, replies, status));
    EXPECT_EQ(status, kIpDestHostUnreachable);
  }));
}

}  // namespace
}  // namespace zwl
