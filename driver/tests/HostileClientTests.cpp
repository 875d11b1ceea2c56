// The hostile-client series: vaned's server in this process on the fake back end, and vaned
// itself on a replayed adapter, with clients that send requests and never read the answers,
// hand over descriptors, take every slot and ring they may, or send nothing at all. A hostile
// client's own connection may stall or end, but nothing it does may hold up the other clients or
// the receive path of the adapter. Every suite of the series is named Hostile*, so that
// `ctest -R '^driver_tests\.Hostile'` runs it on its own (the sanitizer build's whole run, which
// CI makes, runs it under AddressSanitizer as well).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/VanedServer.h"
#include "driver/client/DeviceHandle.h"
#include "driver/client/ReceiveRing.h"
#include "driver/client/Wire.h"
#include "driver/tests/DriverTestSupport.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"

namespace vane::test {
namespace {

std::vector<std::uint8_t> RequestMessage(std::uint32_t id, std::uint32_t code, std::span<const std::uint8_t> input,
                                         std::uint32_t fdCount = 0) {
  std::vector<std::uint8_t> m(wire::kRequestHeaderSize + input.size());
  StoreLE32(m.data(), wire::kMagic);
  StoreLE32(m.data() + 4, id);
  StoreLE32(m.data() + 8, code);
  StoreLE32(m.data() + 12, static_cast<std::uint32_t>(input.size()));
  StoreLE32(m.data() + 16, 0);
  StoreLE32(m.data() + 20, fdCount);
  std::copy(input.begin(), input.end(), m.begin() + wire::kRequestHeaderSize);
  return m;
}

// Sends one message without waiting; false once the socket takes no more.
bool SendNow(int socket, std::span<const std::uint8_t> bytes, std::span<const int> fds = {}) {
  return wire::SendOnce(socket, bytes, fds, MSG_DONTWAIT) == static_cast<ssize_t>(bytes.size());
}

// A client of the test's own making: the connection and the status of its hello.
std::pair<UniqueFd, std::uint32_t> RawConnect(const std::string& path) {
  UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  EXPECT_EQ(::connect(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::uint8_t hello[wire::kHelloSize] = {};
  if (!wire::ReceiveExact(s.Get(), hello)) return {std::move(s), kStatusUnsuccessful};
  return {std::move(s), LoadLE32(hello + 8)};
}

struct HostileClients : ::testing::Test {
  zw::test::TestFolder folder;
  FakeDriver f{{"eth0", "eth1"}};
  ServerOptions options;
  std::unique_ptr<VanedServer> server;
  UniqueFd stop{::eventfd(0, EFD_CLOEXEC)};
  std::thread runner;
  std::string path;

  void SetUp() override { Start(); }
  void Start() {
    f.Load();
    path = (folder / "vane.sock").string();
    options.socketPath = path;
    server = std::make_unique<VanedServer>(*f.driver, options);
    std::string error;
    ASSERT_TRUE(server->Listen(error)) << error;
    runner = std::thread([this] { server->Run(stop.Get()); });
  }
  void TearDown() override { Stop(); }
  // Ends the server as a stop signal does; false when it did not end within ten seconds.
  bool Stop() {
    if (!server) return true;
    std::uint64_t one = 1;
    (void)!::write(stop.Get(), &one, sizeof one);
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    std::thread([this, done] {
      if (runner.joinable()) runner.join();
      server.reset();
      done->set_value();
    }).detach();
    if (ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
    ADD_FAILURE() << "the server did not end on a stop";
    std::_Exit(1);  // its threads still use this fixture
  }

  std::unique_ptr<SocketDeviceHandle> Client() {
    std::uint32_t status = 0;
    auto h = SocketDeviceHandle::Connect(path, status);
    EXPECT_TRUE(h) << std::hex << status;
    return h;
  }

  std::pair<UniqueFd, std::uint32_t> RawClient() { return RawConnect(path); }

  // A client of its own making that reads its hello and then nothing more.
  UniqueFd NonReadingClient() {
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::uint8_t hello[wire::kHelloSize];
    EXPECT_TRUE(wire::ReceiveExact(s.Get(), hello));
    int small = 1024;
    ::setsockopt(s.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    return s;
  }
};

std::vector<std::uint8_t> Name(const char* name) { return {name, name + std::strlen(name) + 1}; }

// Reads one answer from a client of the test's own making; the status, or nullopt once the
// server has ended the connection (or nothing came within five seconds).
std::optional<std::uint32_t> ReadStatus(int socket, std::vector<UniqueFd>* fds = nullptr) {
  timeval tv{5, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::uint8_t header[wire::kReplyHeaderSize];
  if (!wire::ReceiveExact(socket, header, fds)) return std::nullopt;
  std::vector<std::uint8_t> rest(LoadLE32(header + 12));
  if (!wire::ReceiveExact(socket, rest)) return std::nullopt;
  return LoadLE32(header + 8);
}

// Whether the server has ended the connection, waiting up to five seconds for it.
bool EndedByServer(int socket) {
  pollfd p{socket, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return false;
  std::uint8_t byte;
  return ::recv(socket, &byte, 1, MSG_DONTWAIT) == 0;
}

// One request on a client of the test's own making and its answer's status (nullopt when the
// connection ended); descriptors that come with the answer go to `fds`.
std::optional<std::uint32_t> Call(int socket, std::uint32_t code, std::span<const std::uint8_t> input,
                                  std::vector<UniqueFd>* fds = nullptr) {
  static std::atomic<std::uint32_t> ids{1};
  const auto message = RequestMessage(ids++, code, input);
  if (!wire::SendAll(socket, message)) return std::nullopt;
  return ReadStatus(socket, fds);
}

// Sets the packet filter on a client of the test's own making: the answer's status, or the
// request's own once the answer is a success (nullopt when the connection ended).
std::optional<std::uint32_t> CallSetFilter(int socket, std::uint32_t filter) {
  const OidRequest set = MakeOidRequest(kRequestSetInformation, kOidGenCurrentPacketFilter, 4, SizeWord(filter));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&set);
  static std::atomic<std::uint32_t> ids{1u << 30};
  auto message = RequestMessage(ids++, kIoctlAdapterRequest, std::span(bytes, sizeof set));
  StoreLE32(message.data() + 16, sizeof set);  // room for the answer
  if (!wire::SendAll(socket, message)) return std::nullopt;
  timeval tv{5, 0};
  ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::uint8_t header[wire::kReplyHeaderSize];
  if (!wire::ReceiveExact(socket, header)) return std::nullopt;
  std::vector<std::uint8_t> rest(LoadLE32(header + 12));
  if (!wire::ReceiveExact(socket, rest)) return std::nullopt;
  if (LoadLE32(header + 8) != kStatusSuccess || rest.size() < 4) return LoadLE32(header + 8);
  return LoadLE32(rest.data() + oidreq::kStatus);
}

// A connection that a child process acting as `uid` made and handed over: the daemon counts it
// as that user's, since it reads the peer's credentials when it accepts. The status of its hello
// goes with it.
std::pair<UniqueFd, std::uint32_t> ConnectAs(uid_t uid, const std::string& path) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return {UniqueFd(), kStatusUnsuccessful};
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here on: the parent has other threads.
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(3);
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr m{};
    m.msg_iov = &io;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&m);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &s, sizeof s);
    ::_exit(::sendmsg(pair[1], &m, MSG_NOSIGNAL) == 1 ? 0 : 5);
  }
  ::close(pair[1]);
  UniqueFd from(pair[0]);
  std::uint8_t byte = 0;
  std::vector<UniqueFd> fds;
  const bool handed = wire::ReceiveExact(from.Get(), std::span(&byte, 1), &fds) && fds.size() == 1;
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(handed && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child for uid " << uid << ": " << status;
  if (!handed) return {UniqueFd(), kStatusUnsuccessful};
  std::uint8_t hello[wire::kHelloSize] = {};
  if (!wire::ReceiveExact(fds[0].Get(), hello)) return {std::move(fds[0]), kStatusUnsuccessful};
  return {std::move(fds[0]), LoadLE32(hello + 8)};
}

TEST_F(HostileClients, AClientThatDoesNotReadItsAnswersHoldsUpNoOtherClient) {
  // The adapter is open, so that every further open is answered at once.
  auto good = Client();
  ASSERT_TRUE(good);
  ASSERT_EQ(good->OpenAdapter("eth0"), kStatusSuccess);

  UniqueFd bad = NonReadingClient();
  auto open = RequestMessage(1, kIoctlOpenAdapter, Name("eth0"));
  std::vector<std::uint8_t> batch;
  for (int i = 0; i < 200; ++i) batch.insert(batch.end(), open.begin(), open.end());
  int batches = 0;
  while (batches < 400 && SendNow(bad.Get(), batch)) ++batches;
  ASSERT_LT(batches, 400) << "the server kept reading: its answers did not back up";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // Another client asks about the adapter list.
  auto asked = std::async(std::launch::async, [&] {
    OidRequest block = MakeOidRequest(kRequestQueryInformation, kOidVaneFlags, 4);
    return good->Request(kIoctlDriverRequest, block).status;
  });
  const bool answered = asked.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  bad.Reset();  // lets go of a server that waits for it
  EXPECT_TRUE(answered) << "held up by the other client";
  EXPECT_EQ(asked.get(), kStatusSuccess);
}

TEST_F(HostileClients, AClientThatDoesNotReadItsAnswersHoldsUpNoReceivePath) {
  auto good = Client();
  ASSERT_TRUE(good);
  ASSERT_EQ(good->OpenAdapter("eth0"), kStatusSuccess);
  ASSERT_EQ(good->AttachAdapter("eth0"), kStatusSuccess);
  std::unique_ptr<SharedRing> ring;
  ASSERT_EQ(good->MapRing(1u << 16, ring), kStatusSuccess);
  ASSERT_EQ(SetFilter(*good, kEveryFrame), kNdisSuccess);

  // The other client attaches too and asks again and again for a ring of its own, handing
  // over memory and an event of its own making each time.
  UniqueFd bad = NonReadingClient();
  auto attach = RequestMessage(1, kIoctlAttachAdapter, Name("eth0"));
  ASSERT_TRUE(SendNow(bad.Get(), attach));
  UniqueFd memory(::memfd_create("hostile", MFD_CLOEXEC));
  UniqueFd event(::eventfd(0, EFD_CLOEXEC));
  const int fds[2] = {memory.Get(), event.Get()};
  auto map = RequestMessage(2, kIoctlMapRing, SizeWord(4096), 2);
  // Each of these messages carries descriptors, so the client's own buffer fills first:
  // it goes on until the server has taken nothing for half a second.
  int sent = 0, refusedInARow = 0;
  while (sent < 20000 && refusedInARow < 25) {
    if (SendNow(bad.Get(), map, fds)) {
      ++sent;
      refusedInARow = 0;
    } else {
      ++refusedInARow;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ASSERT_EQ(refusedInARow, 25) << "the server kept reading: its answers did not back up";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // Frames still reach the ring of the first client.
  auto indicated = std::async(std::launch::async, [&] { return f.ndis.Indicate("eth0", Frame(60, 1)); });
  const bool stored = indicated.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  bad.Reset();  // lets go of a server that waits for it
  EXPECT_TRUE(stored) << "receive path held up";
  EXPECT_EQ(indicated.get(), kNdisSuccess);
  EXPECT_EQ(LoadLE64(ring->Base() + ringhdr::kFramesStored), 1u);
}

// The client's ring is made by the daemon; the client then does what its descriptors allow:
// makes its end of the event blocking, tries to fill it, never reads it, and punches a hole
// in the ring memory. Capture goes on for everyone, and a stop still ends the daemon.
TEST_F(HostileClients, WhatAClientDoesWithItsRingStopsNeitherCaptureNorTheDaemon) {
  auto bad = Client();
  ASSERT_TRUE(bad);
  ASSERT_EQ(bad->OpenAdapter("eth0"), kStatusSuccess);
  ASSERT_EQ(bad->AttachAdapter("eth0"), kStatusSuccess);
  std::unique_ptr<SharedRing> badRing;
  ASSERT_EQ(bad->MapRing(4096, badRing), kStatusSuccess);
  ASSERT_EQ(SetFilter(*bad, kEveryFrame), kNdisSuccess);
  const int event = badRing->EventFd();
  ::fcntl(event, F_SETFL, ::fcntl(event, F_GETFL) & ~O_NONBLOCK);
  const std::uint64_t full = 0xFFFFFFFFFFFFFFFEull;
  EXPECT_LT(::send(event, &full, sizeof full, MSG_NOSIGNAL | MSG_DONTWAIT), 0);
  EXPECT_EQ(::fallocate(badRing->MemoryFd(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 4096 + kRingHeaderSize), 0);

  auto good = Client();
  ASSERT_TRUE(good);
  ASSERT_EQ(good->OpenAdapter("eth1"), kStatusSuccess);
  ASSERT_EQ(good->AttachAdapter("eth1"), kStatusSuccess);
  std::unique_ptr<SharedRing> goodRing;
  ASSERT_EQ(good->MapRing(1u << 16, goodRing), kStatusSuccess);
  ASSERT_EQ(SetFilter(*good, kEveryFrame), kNdisSuccess);

  auto flood = std::async(std::launch::async, [&] {
    for (int i = 0; i < 20000; ++i) f.ndis.Indicate("eth0", Frame(60, 1));
    return f.ndis.Indicate("eth1", Frame(60, 2));
  });
  const bool stored = flood.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  ASSERT_TRUE(stored) << "the receive path is stuck";
  EXPECT_EQ(flood.get(), kNdisSuccess);
  EXPECT_EQ(LoadLE64(badRing->Base() + ringhdr::kFramesStored), 46u);  // what 4096 bytes hold
  EXPECT_EQ(LoadLE64(goodRing->Base() + ringhdr::kFramesStored), 1u);
  bad.reset();
  good.reset();
  EXPECT_TRUE(Stop());
}

// Memory and events the client makes are never taken: a map request with descriptors
// attached is refused and the descriptors are closed unseen.
TEST_F(HostileClients, DescriptorsFromAClientAreNeverTaken) {
  auto good = Client();
  ASSERT_TRUE(good);
  ASSERT_EQ(good->OpenAdapter("eth0"), kStatusSuccess);
  auto [raw, hello] = RawClient();
  ASSERT_EQ(hello, kStatusSuccess);
  ASSERT_TRUE(SendNow(raw.Get(), RequestMessage(1, kIoctlAttachAdapter, Name("eth0"))));
  ASSERT_EQ(ReadStatus(raw.Get()), kStatusSuccess);

  // The ring as an attacker would make it: memory that could be pulled away, its own event.
  UniqueFd memory(::memfd_create("hostile", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_EQ(::ftruncate(memory.Get(), kRingHeaderSize + 4096), 0);
  UniqueFd event(::eventfd(0, EFD_CLOEXEC));
  const int fds[2] = {memory.Get(), event.Get()};
  struct Attempt {
    const char* what;
    std::uint32_t countInHeader;
    bool attach;
  };
  for (const Attempt& a : {Attempt{"declared and attached", 2, true}, Attempt{"attached only", 0, true},
                           Attempt{"declared only", 2, false}}) {
    auto map = RequestMessage(2, kIoctlMapRing, SizeWord(4096), a.countInHeader);
    ASSERT_TRUE(SendNow(raw.Get(), map, a.attach ? std::span<const int>(fds) : std::span<const int>()));
    std::vector<UniqueFd> got;
    EXPECT_EQ(ReadStatus(raw.Get(), &got), kStatusInvalidParameter) << a.what;
    EXPECT_TRUE(got.empty()) << a.what;
    EXPECT_FALSE(f.driver->FindAdapter("eth0")->RingMapped()) << a.what;
  }
  // Asked for properly, the ring comes from the daemon.
  ASSERT_TRUE(SendNow(raw.Get(), RequestMessage(3, kIoctlMapRing, SizeWord(4096))));
  std::vector<UniqueFd> got;
  EXPECT_EQ(ReadStatus(raw.Get(), &got), kStatusSuccess);
  EXPECT_EQ(got.size(), 2u);
  EXPECT_TRUE(f.driver->FindAdapter("eth0")->RingMapped());
}

struct HostileSlotTakers : HostileClients {
  void SetUp() override {
    options.maxClients = 6;
    options.maxClientsPerUser = 3;
    options.requestTimeLimitMs = 300;
    Start();
  }
};

// Half a request header on every connection a user may hold: the user gets no more than
// its share, and each half-sent request ends its connection once its time is up.
TEST_F(HostileSlotTakers, HalfSentRequestsHoldOnlyTheirUsersShareAndOnlyForALimitedTime) {
  const auto request = RequestMessage(1, kIoctlNothing, {});
  std::vector<UniqueFd> held;
  for (int i = 0; i < 3; ++i) {
    auto [s, hello] = RawClient();
    ASSERT_EQ(hello, kStatusSuccess) << i;
    ASSERT_TRUE(SendNow(s.Get(), std::span(request).first(10)));
    held.push_back(std::move(s));
  }
  EXPECT_EQ(RawClient().second, kStatusTooManyConnections);  // over this user's share
  for (auto& s : held) EXPECT_TRUE(EndedByServer(s.Get())) << "a half-sent request held its slot";
  auto [again, hello] = RawClient();
  EXPECT_EQ(hello, kStatusSuccess);

  // Whole requests with long pauses between them are a client's right.
  ASSERT_TRUE(SendNow(again.Get(), request));
  EXPECT_EQ(ReadStatus(again.Get()), kStatusSuccess);
  std::this_thread::sleep_for(std::chrono::milliseconds(3 * options.requestTimeLimitMs));
  ASSERT_TRUE(SendNow(again.Get(), request));
  EXPECT_EQ(ReadStatus(again.Get()), kStatusSuccess);
}

// A client that closes one handle and opens the next at once (the analyzer's probe, then its
// capture handle) is judged without the closed one, however late its thread notices the close.
// Every refusal is logged with its reason, at most a line a second for each user.
TEST_F(HostileSlotTakers, AHandleClosedAndOpenedAgainAtOnceIsNeverRefusedAndRefusalsAreLogged) {
  const auto request = RequestMessage(1, kIoctlNothing, {});
  std::vector<UniqueFd> held;
  for (int i = 0; i < 2; ++i) {
    auto [s, hello] = RawClient();
    ASSERT_EQ(hello, kStatusSuccess);
    ASSERT_EQ(Call(s.Get(), kIoctlNothing, {}), kStatusSuccess);
    held.push_back(std::move(s));
  }
  int refused = 0;
  for (int cycle = 0; cycle < 300; ++cycle) {
    auto [probe, hello] = RawClient();
    if (hello != kStatusSuccess) {
      ++refused;
      continue;
    }
    ASSERT_TRUE(SendNow(probe.Get(), request));
    EXPECT_EQ(ReadStatus(probe.Get()), kStatusSuccess);
  }  // each closed as the next connects
  EXPECT_EQ(refused, 0) << "closed connections still held their user's slots";

  auto [third, hello] = RawClient();
  ASSERT_EQ(hello, kStatusSuccess);
  ASSERT_EQ(Call(third.Get(), kIoctlNothing, {}), kStatusSuccess);
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(RawClient().second, kStatusTooManyConnections);
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string reason = "a connection of uid 0 refused: it holds 3 connections, as many as one user may";
  EXPECT_NE(log.find(reason), std::string::npos) << log;
  EXPECT_LT(std::count(log.begin(), log.end(), '\n'), 20) << "every refusal has a line of its own:\n" << log;
}

struct HostileOtherUser : HostileClients {
  void SetUp() override {
    options.allowedUids = {65534};
    Start();
  }
};

// Another allowed user takes every slot it can get with half-sent requests: root still gets in.
TEST_F(HostileOtherUser, AnotherUsersHalfSentRequestsDoNotLockRootOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ::chmod(folder.path().c_str(), 0755);

  int counted[2], release[2];
  ASSERT_EQ(::pipe2(counted, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  const auto request = RequestMessage(1, kIoctlNothing, {});
  const pid_t child = ::fork();
  if (child == 0) {
    // Only system calls from here on: the parent has other threads.
    ::close(release[1]);
    ::close(counted[0]);
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    std::uint32_t accepted = 0;
    for (int i = 0; i < 40; ++i) {
      const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      std::uint8_t hello[wire::kHelloSize];
      if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          ::recv(s, hello, sizeof hello, MSG_WAITALL) != sizeof hello)
        continue;
      if (LoadLE32(hello + 8) == kStatusSuccess && ::send(s, request.data(), 10, MSG_NOSIGNAL) == 10) ++accepted;
    }
    (void)!::write(counted[1], &accepted, sizeof accepted);
    char byte;
    (void)!::read(release[0], &byte, 1);  // holds every connection until the parent is done
    ::_exit(0);
  }
  ::close(counted[1]);
  ::close(release[0]);
  std::uint32_t accepted = 0;
  EXPECT_EQ(::read(counted[0], &accepted, sizeof accepted), static_cast<ssize_t>(sizeof accepted));
  EXPECT_EQ(accepted, options.maxClientsPerUser);
  auto root = Client();
  EXPECT_TRUE(root);
  ::close(release[1]);
  ::close(counted[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}


// A client holds a ring on an adapter and does nothing with it: others still capture there.
TEST_F(HostileClients, AnIdleRingHolderKeepsNoOneElseFromCapturingOnItsAdapter) {
  auto idle = Client();
  ASSERT_EQ(idle->OpenAdapter("eth0"), kStatusSuccess);
  ASSERT_EQ(idle->AttachAdapter("eth0"), kStatusSuccess);
  std::unique_ptr<SharedRing> held;
  ASSERT_EQ(idle->MapRing(4096, held), kStatusSuccess);
  ASSERT_EQ(SetFilter(*idle, kEveryFrame), kNdisSuccess);

  auto good = Client();
  ASSERT_EQ(good->OpenAdapter("eth0"), kStatusSuccess);
  ASSERT_EQ(good->AttachAdapter("eth0"), kStatusSuccess);
  std::unique_ptr<SharedRing> ring;
  ASSERT_EQ(good->MapRing(1u << 16, ring), kStatusSuccess);
  ASSERT_EQ(SetFilter(*good, kEveryFrame), kNdisSuccess);
  for (int i = 0; i < 200; ++i) f.ndis.Indicate("eth0", Frame(60, 2));
  EXPECT_EQ(LoadLE64(ring->Base() + ringhdr::kFramesStored), 200u);
  EXPECT_EQ(LoadLE64(held->Base() + ringhdr::kFramesStored), 46u);  // full: its own loss only
}

// Rings are booked against their user's share and the daemon's total: a ring past either is
// refused with a clear status, and the memory is free again once a ring is unmapped or its
// connection has gone.
struct HostileRingTakers : HostileClients {
  static constexpr std::uint32_t kRing = 1u << 16;
  static inline const std::uint64_t kBooked = RingBytesBooked(kRing);
  HostileRingTakers() : HostileClients() { f.ndis.AddAdapter("eth2"); }
  void SetUp() override {}
  void StartWith(std::uint64_t perUser, std::uint64_t total) {
    options.ringBytesPerUser = perUser;
    options.ringBytesTotal = total;
    Start();
  }
  std::unique_ptr<SocketDeviceHandle> Capturing(const char* adapter, std::uint32_t expected,
                                                std::unique_ptr<SharedRing>& ring) {
    auto h = Client();
    EXPECT_EQ(h->OpenAdapter(adapter), kStatusSuccess);
    EXPECT_EQ(h->AttachAdapter(adapter), kStatusSuccess);
    EXPECT_EQ(h->MapRing(kRing, ring), expected) << adapter;
    return h;
  }

  void Exercise() {
    std::unique_ptr<SharedRing> r0, r1, r2, again;
    auto first = Capturing("eth0", kStatusSuccess, r0);
    auto second = Capturing("eth1", kStatusSuccess, r1);
    auto third = Capturing("eth2", kStatusQuotaExceeded, r2);
    EXPECT_FALSE(r2);
    EXPECT_FALSE(f.driver->FindAdapter("eth2")->RingMapped());
    EXPECT_EQ(server->RingBytesHeld(), 2 * kBooked);

    // An unmapped ring stays booked (its client still holds the memory) until its connection
    // maps another in its place; the ring of a connection that went is free again.
    ASSERT_EQ(second->UnmapRing(), kStatusSuccess);
    EXPECT_EQ(server->RingBytesHeld(), 2 * kBooked);
    EXPECT_EQ(third->MapRing(kRing, r2), kStatusQuotaExceeded);
    first.reset();
    for (int i = 0; i < 200 && server->RingBytesHeld() > kBooked; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(third->MapRing(kRing, r2), kStatusSuccess);
    EXPECT_EQ(second->MapRing(kRing, again), kStatusSuccess);
    EXPECT_EQ(server->RingBytesHeldBy(::getuid()), 2 * kBooked);
    // A second ring on a handle that has one is refused without being booked twice.
    std::unique_ptr<SharedRing> twice;
    EXPECT_NE(second->MapRing(kRing, twice), kStatusSuccess);
    EXPECT_EQ(server->RingBytesHeld(), 2 * kBooked);
    second.reset();
    third.reset();
    for (int i = 0; i < 200 && server->RingBytesHeld() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server->RingBytesHeld(), 0u);
  }
};

TEST_F(HostileRingTakers, RingsPastTheUsersShareAreRefusedAndFreedWhenUnmappedOrTheirConnectionGoes) {
  StartWith(2 * kBooked, 1ull << 30);
  Exercise();
}

TEST_F(HostileRingTakers, RingsPastTheDaemonsTotalAreRefusedAndFreedWhenUnmappedOrTheirConnectionGoes) {
  StartWith(1ull << 30, 2 * kBooked);
  Exercise();
}

// A client maps a ring, lets the driver fill it, keeps the ring's memory descriptor and lets
// the ring go (unmapped, then another mapped in its place; or its connection closed), round
// after round. Whatever it keeps, the pages it holds never exceed what the daemon has booked:
// an unmapped ring stays booked, a further ring past the share is refused meanwhile, and the
// pages go when the booking does.
TEST_F(HostileRingTakers, MemoryAClientKeepsOfItsRingsNeverExceedsWhatIsBooked) {
  StartWith(kBooked, 1ull << 30);
  auto pagesHeld = [](const std::vector<UniqueFd>& kept) {
    std::uint64_t bytes = 0;
    for (const UniqueFd& memory : kept) {
      struct stat st {};
      EXPECT_EQ(::fstat(memory.Get(), &st), 0);
      bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
    }
    return bytes;
  };
  auto waitUntilFree = [&] {
    for (int i = 0; i < 500 && server->RingBytesHeld() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return server->RingBytesHeld();
  };
  auto fill = [&] {
    for (int i = 0; i < 100; ++i) f.ndis.Indicate("eth0", Frame(1000, static_cast<std::uint8_t>(i)));
  };
  for (const bool byClosing : {false, true}) {
    SCOPED_TRACE(byClosing ? "connection closed each round" : "unmapped and mapped again on one connection");
    std::vector<UniqueFd> kept;
    auto [s, hello] = RawClient();
    ASSERT_EQ(hello, kStatusSuccess);
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      if (!s.Valid()) {
        std::tie(s, hello) = RawClient();
        ASSERT_EQ(hello, kStatusSuccess);
      }
      if (round == 0 || byClosing) {
        ASSERT_EQ(Call(s.Get(), kIoctlOpenAdapter, Name("eth0")), kStatusSuccess);
        ASSERT_EQ(Call(s.Get(), kIoctlAttachAdapter, Name("eth0")), kStatusSuccess);
      }
      std::vector<UniqueFd> fds;
      ASSERT_EQ(Call(s.Get(), kIoctlMapRing, SizeWord(kRing), &fds), kStatusSuccess);
      ASSERT_EQ(fds.size(), 2u);
      ASSERT_EQ(CallSetFilter(s.Get(), kEveryFrame), kNdisSuccess);
      EXPECT_EQ(pagesHeld(kept), 0u) << "the rings let go before still hold pages";
      fill();
      kept.push_back(std::move(fds[0]));
      ASSERT_GE(pagesHeld(kept), kRing / 2) << "the driver did not fill the ring";
      if (byClosing) {
        s.Reset();
        EXPECT_EQ(waitUntilFree(), 0u);
      } else {
        ASSERT_EQ(Call(s.Get(), kIoctlMapRing, {}), kStatusSuccess);
        EXPECT_EQ(server->RingBytesHeld(), kBooked) << "the unmapped ring's pages are still there";
        auto [other, otherHello] = RawClient();
        ASSERT_EQ(otherHello, kStatusSuccess);
        ASSERT_EQ(Call(other.Get(), kIoctlOpenAdapter, Name("eth1")), kStatusSuccess);
        ASSERT_EQ(Call(other.Get(), kIoctlAttachAdapter, Name("eth1")), kStatusSuccess);
        EXPECT_EQ(Call(other.Get(), kIoctlMapRing, SizeWord(kRing)), kStatusQuotaExceeded);
      }
      fill();
      EXPECT_LE(pagesHeld(kept), server->RingBytesHeld());
    }
    s.Reset();
    EXPECT_EQ(waitUntilFree(), 0u);
    EXPECT_EQ(pagesHeld(kept), 0u);
  }
}

// A budget that holds one capture (its ring and the kernel's ring of its adapter) but not two:
// a capture stopped and started again at once is never refused, whatever the closed
// connection's thread has still to wind down. Each way the old capture may end, many times in a
// row (the new handle connected before or after the old one closes).
struct HostileRestarts : HostileRingTakers {
  static constexpr std::uint64_t kKernelRing = 1ull << 20;
  void SetUp() override {
    f.ndis.Script("eth0").kernelRingBytes = kKernelRing;
    f.ndis.Script("eth1").kernelRingBytes = 1ull << 40;  // never fits
    StartWith(kBooked + kKernelRing + kBooked / 2, 1ull << 30);
  }
  // A handle on eth0, opened and attached; Capture maps its ring and asks for frames, as the
  // analyzer does (the first refusal's status, or kNdisSuccess).
  std::unique_ptr<SocketDeviceHandle> Open() {
    auto h = Client();
    if (!h) return h;
    EXPECT_EQ(h->OpenAdapter("eth0"), kStatusSuccess);
    EXPECT_EQ(h->AttachAdapter("eth0"), kStatusSuccess);
    return h;
  }
  std::uint32_t Capture(SocketDeviceHandle& h, std::unique_ptr<SharedRing>& ring) {
    if (const std::uint32_t mapped = h.MapRing(kRing, ring); mapped != kStatusSuccess) return mapped;
    return SetFilter(h, 0x21);
  }
};

TEST_F(HostileRestarts, ACaptureStoppedAndStartedAgainAtOnceIsNeverRefusedWhileTheBudgetHoldsOne) {
  enum class End { Stopped, ClosedWithoutStopping };
  struct Case {
    const char* what;
    End end;
    bool nextConnectsFirst;
  };
  for (const Case c : {Case{"stopped, then the next opened", End::Stopped, false},
                       Case{"the next opened, then the old stopped", End::Stopped, true},
                       Case{"closed while capturing, then the next opened", End::ClosedWithoutStopping, false},
                       Case{"the next opened, then the old closed while capturing", End::ClosedWithoutStopping, true}}) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<SharedRing> ring;
    auto old = Open();
    ASSERT_TRUE(old);
    ASSERT_EQ(Capture(*old, ring), kNdisSuccess);
    int refused = 0;
    for (int cycle = 0; cycle < 60; ++cycle) {
      std::unique_ptr<SocketDeviceHandle> next;
      if (c.nextConnectsFirst) next = Open();
      if (c.end == End::Stopped) {
        EXPECT_EQ(SetFilter(*old, 0), kNdisSuccess);
        EXPECT_EQ(old->UnmapRing(), kStatusSuccess);
      }
      old.reset();
      ring.reset();
      if (!next) next = Open();
      ASSERT_TRUE(next);
      const std::uint32_t result = Capture(*next, ring);
      if (result != kNdisSuccess) {
        ++refused;
        ADD_FAILURE() << "cycle " << cycle << ": refused with " << std::hex << result;
      }
      old = std::move(next);
    }
    EXPECT_EQ(refused, 0);
    old.reset();
    ring.reset();
    for (int i = 0; i < 500 && server->RingBytesHeld() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server->RingBytesHeld(), 0u);
  }
  // The budget still holds: a second capture beside a running one is refused.
  std::unique_ptr<SharedRing> first, second;
  auto one = Open();
  ASSERT_EQ(Capture(*one, first), kNdisSuccess);
  auto two = Open();
  EXPECT_EQ(two->MapRing(kRing, second), kStatusQuotaExceeded);
}

// The closed capture's wind-down takes longer than the client's reply limit (its adapter takes
// seconds to close, as the kernel's ring of a busy host may): the next capture waits for it, its
// client hearing every second that the request is under way, and is neither refused nor given up
// as not answering. A client that hangs up meanwhile waits no more.
TEST_F(HostileRestarts, ARestartWaitsForAWindDownLongerThanTheReplyLimit) {
  using namespace std::chrono_literals;
  constexpr int kReplyLimitMs = 1500;
  f.ndis.Script("eth0").closeMs = 4000;
  SetReplyLimit(kReplyLimitMs);
  for (const bool nextHangsUp : {false, true}) {
    SCOPED_TRACE(nextHangsUp ? "the next capture's client hangs up while it waits" : "the next capture waits");
    std::unique_ptr<SharedRing> ring;
    auto old = Open();
    ASSERT_TRUE(old);
    ASSERT_EQ(Capture(*old, ring), kNdisSuccess);
    // Timed from the hang-up: the old capture's rings go once its adapter has closed, 4 s later.
    // The next handle opens once that close has begun; opened before, it would keep the adapter
    // open and the old capture's rings would go at once, with nothing to wait for.
    const int closes = f.ndis.CloseCount("eth0");
    const auto t = std::chrono::steady_clock::now();
    old.reset();  // closed while capturing: its adapter takes 4 s to close
    ring.reset();
    for (int i = 0; i < 3000 && f.ndis.CloseCount("eth0") == closes; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GT(f.ndis.CloseCount("eth0"), closes) << "the daemon never closed the hung-up capture's adapter";
    auto next = Open();
    ASSERT_TRUE(next);
    if (nextHangsUp) {
      ::testing::internal::CaptureStderr();
      auto capture = std::async(std::launch::async, [&] { return Capture(*next, ring); });
      std::this_thread::sleep_for(1200ms);
      next->GiveUp();
      EXPECT_EQ(capture.get(), kStatusServiceNotAnswering);
      // The daemon stops waiting once it sees the hang-up and refuses the ring (had it waited on,
      // the ring would have been made once the closed capture's rings were gone).
      for (int i = 0; i < 1000 && server->RingBytesHeld() > 0; ++i) std::this_thread::sleep_for(10ms);
      const std::string log = ::testing::internal::GetCapturedStderr();
      EXPECT_NE(log.find("a ring of " + std::to_string(kBooked) + " bytes for uid"), std::string::npos) << log;
    } else {
      const std::uint32_t result = Capture(*next, ring);
      const auto waited = std::chrono::steady_clock::now() - t;
      EXPECT_EQ(result, kNdisSuccess);
      EXPECT_GE(waited, std::chrono::milliseconds(4000)) << "started before the old capture's rings went";
      std::printf("the next capture started %lld ms after the hang-up\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
      EXPECT_EQ(next->EndedBecause(0), kStatusSuccess);
    }
    next.reset();
    ring.reset();
    for (int i = 0; i < 1000 && server->RingBytesHeld() > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server->RingBytesHeld(), 0u);
  }
  SetReplyLimit(0);
}

// A storm of ring refusals, the shared ring's and the kernel's alike, is logged at most one line
// a second for each user and kind; the next line says how many were left out.
TEST_F(HostileRestarts, RingRefusalsAreLoggedAtMostOnceASecondForEachUserAndKind) {
  std::unique_ptr<SharedRing> held, refusedRing, kernelRing;
  auto capturing = Open();
  ASSERT_EQ(Capture(*capturing, held), kNdisSuccess);
  auto greedy = Open();
  auto other = Client();
  ASSERT_EQ(other->OpenAdapter("eth1"), kStatusSuccess);
  ASSERT_EQ(other->AttachAdapter("eth1"), kStatusSuccess);
  const std::string uid = std::to_string(::getuid());
  const std::string ringLine =
      "vaned: a ring of " + std::to_string(kBooked) + " bytes for uid " + uid + " refused: over the ring memory budget";
  const std::string kernelLine = "vaned: a kernel ring of " + std::to_string(1ull << 40) + " bytes for uid " + uid +
                                 " refused: over the ring memory budget";
  auto lines = [](const std::string& log, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  };
  auto storm = [&](int times) {
    for (int i = 0; i < times; ++i) {
      EXPECT_EQ(greedy->MapRing(kRing, refusedRing), kStatusQuotaExceeded);
      EXPECT_EQ(SetFilter(*other, 0x21), kStatusQuotaExceeded);
    }
  };
  ::testing::internal::CaptureStderr();
  const auto began = std::chrono::steady_clock::now();
  storm(40);
  const auto took = std::chrono::steady_clock::now() - began;
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  storm(1);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Two lines of each kind (the first, and the one after the pause), or one more for every
  // second the storm took on a slow machine.
  const std::size_t most = 2 + static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::seconds>(took).count()) + 1;
  EXPECT_GE(lines(log, ringLine), 2u) << log;
  EXPECT_LE(lines(log, ringLine), most) << log;
  EXPECT_GE(lines(log, kernelLine), 2u) << log;
  EXPECT_LE(lines(log, kernelLine), most) << log;
  EXPECT_NE(log.find(ringLine + " ("), std::string::npos) << "the count of lines left out is missing:\n" << log;
  EXPECT_NE(log.find("more like it left out since the last such line)"), std::string::npos) << log;
}

// Two users on one adapter: root captures, and another allowed user maps a ring beside it. The
// other user's ring takes frames only while a packet filter of its own that was accepted is set:
// none without a filter of its own, none after a filter refused because the adapter's kernel
// ring does not fit its budget (a refusal is no way to capture uncharged), none after a filter
// the adapter refused; root's capture has every frame meanwhile.
struct HostileUncharged : HostileRingTakers {
  static constexpr std::uint64_t kKernelRing = 1ull << 20;
  static constexpr uid_t kOther = 65534;
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ::chmod(folder.path().c_str(), 0755);
    options.allowedUids = {kOther};
    f.ndis.Script("eth0").kernelRingBytes = kKernelRing;
    // A ring and the kernel ring fit each user's budget; a ring twice as large leaves no room
    // for the kernel ring.
    StartWith(kBooked + kKernelRing, 1ull << 30);
  }
};

TEST_F(HostileUncharged, AHandleTakesFramesOnlyWhileAFilterItWasGrantedIsSet) {
  ASSERT_LT(RingBytesBooked(2 * kRing), kBooked + kKernelRing);
  std::unique_ptr<SharedRing> rootRing;
  auto root = Client();
  ASSERT_TRUE(root);
  ASSERT_EQ(root->OpenAdapter("eth0"), kStatusSuccess);
  ASSERT_EQ(root->AttachAdapter("eth0"), kStatusSuccess);
  ASSERT_EQ(root->MapRing(kRing, rootRing), kStatusSuccess);
  ASSERT_EQ(SetFilter(*root, kPacketTypePromiscuous | kPacketTypeDirected), kNdisSuccess);
  struct Case {
    const char* what;
    std::uint32_t ring;
    std::optional<std::uint32_t> filter;  // none: no filter of its own
    bool adapterRefuses;
    std::uint32_t refusal;
  };
  for (const Case& c : {Case{"no packet filter of its own", kRing, std::nullopt, false, 0},
                        Case{"its filter refused: the kernel ring does not fit its budget", 2 * kRing,
                             kPacketTypePromiscuous | kPacketTypeDirected, false, kStatusQuotaExceeded},
                        Case{"its filter refused by the adapter", kRing, kPacketTypePromiscuous | kPacketTypeDirected,
                             true, kNdisNotSupported}}) {
    SCOPED_TRACE(c.what);
    auto [other, hello] = ConnectAs(kOther, path);
    ASSERT_EQ(hello, kStatusSuccess);
    ASSERT_EQ(Call(other.Get(), kIoctlOpenAdapter, Name("eth0")), kStatusSuccess);
    ASSERT_EQ(Call(other.Get(), kIoctlAttachAdapter, Name("eth0")), kStatusSuccess);
    std::vector<UniqueFd> fds;
    ASSERT_EQ(Call(other.Get(), kIoctlMapRing, SizeWord(c.ring), &fds), kStatusSuccess);
    ASSERT_EQ(fds.size(), 2u);
    std::string error;
    auto otherRing = SharedRing::Adopt(std::move(fds[0]), std::move(fds[1]), c.ring, error);
    ASSERT_TRUE(otherRing) << error;
    if (c.filter) {
      f.ndis.SetRequestStatus("eth0", c.adapterRefuses ? c.refusal : kNdisSuccess);
      EXPECT_EQ(CallSetFilter(other.Get(), *c.filter), c.refusal);
      f.ndis.SetRequestStatus("eth0", kNdisSuccess);
    }
    const std::uint64_t rootBefore = rootRing->FramesStored();
    // Frames one at a time and as a run held in memory (as a block of the kernel's ring comes).
    std::vector<std::vector<std::uint8_t>> run;
    for (std::uint8_t i = 0; i < 10; ++i) {
      EXPECT_EQ(f.ndis.Indicate("eth0", Frame(60, i)), kNdisSuccess);
      run.push_back(Frame(60, static_cast<std::uint8_t>(100 + i)));
    }
    f.ndis.IndicateHeld("eth0", run);
    EXPECT_EQ(otherRing->FramesStored(), 0u) << "frames reached a handle that was granted no filter";
    EXPECT_EQ(otherRing->FramesDropped(), 0u);
    EXPECT_EQ(rootRing->FramesStored() - rootBefore, 20u);
  }
}

TEST(RingBudgetDefaults, StayWellUnderTheMachinesMemory) {
  struct sysinfo info {};
  ASSERT_EQ(::sysinfo(&info), 0);
  const std::uint64_t memory = std::uint64_t{info.totalram} * info.mem_unit;
  EXPECT_LE(DefaultRingBytesTotal(), memory / 8);
  EXPECT_LE(DefaultRingBytesTotal(), 1ull << 30);
  ServerOptions options;
  EXPECT_LE(options.ringBytesPerUser, options.ringBytesTotal + (1ull << 30));
  EXPECT_GE(options.ringBytesPerUser, 32ull << 20) << "the analyzer's own buffer must fit";
  EXPECT_LT(options.RingBytesReserved(), options.ringBytesTotal);
  if (options.ringBytesTotal >= (256ull << 20)) {
    EXPECT_GE(options.RingBytesReserved(), (32ull << 20) + kRingHeaderSize) << "the analyzer's own ring must fit";
  }
}

// Runs `body` in a child process as another user (only system calls in it: the parent has
// other threads). The child writes one number to `report`, then holds what it made until the
// test lets go (`Release`).
struct OtherUser {
  pid_t child = -1;
  int report[2] = {-1, -1}, release[2] = {-1, -1};

  template <typename Body>
  OtherUser(uid_t uid, Body body) {
    EXPECT_EQ(::pipe2(report, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(release, O_CLOEXEC), 0);
    child = ::fork();
    if (child == 0) {
      ::close(release[1]);
      ::close(report[0]);
      if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(3);
      std::uint32_t result = body();
      (void)!::write(report[1], &result, sizeof result);
      char byte;
      (void)!::read(release[0], &byte, 1);
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(release[0]);
  }
  // As above for a body that needs more than system calls (the client library has threads and
  // allocates, which a child merely forked from this threaded process may not do: the checking
  // builds' allocators deadlock there): the case `testCase` of this program, started again in the
  // child. It finds the user, its two descriptors, `passed` and `argument` in ZW_OTHER_USER
  // (OtherUserCase) and skips in every other run.
  OtherUser(uid_t uid, const char* testCase, int passed, const std::string& argument) {
    EXPECT_EQ(::pipe2(report, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(release, O_CLOEXEC), 0);
    // Everything the child needs is made before the fork: it only makes system calls.
    std::string filter = std::string("--gtest_filter=") + testCase;
    std::string given = "ZW_OTHER_USER=" + std::to_string(uid) + " " + std::to_string(report[1]) + " " +
                        std::to_string(release[0]) + " " + std::to_string(passed) + " " + argument;
    std::string self = "/proc/self/exe";
    std::vector<char*> argv = {self.data(), filter.data(), nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(given.data());
    envp.push_back(nullptr);
    child = ::fork();
    if (child == 0) {
      for (const int fd : {report[1], release[0], passed}) ::fcntl(fd, F_SETFD, 0);
      ::execve(self.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(report[1]);
    ::close(release[0]);
  }
  std::uint32_t Result() {
    std::uint32_t result = 0xFFFFFFFF;
    EXPECT_EQ(::read(report[0], &result, sizeof result), static_cast<ssize_t>(sizeof result));
    return result;
  }
  ~OtherUser() {
    ::close(release[1]);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
};

// A connection of the child's making: its hello's status, the socket in `fd`.
std::uint32_t ConnectAsChild(const std::string& path, int& fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  std::uint8_t hello[wire::kHelloSize];
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::recv(fd, hello, sizeof hello, MSG_WAITALL) != sizeof hello)
    return kStatusUnsuccessful;
  return LoadLE32(hello + 8);
}

struct HostileOtherUsers : HostileClients {
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    ::chmod(folder.path().c_str(), 0755);
    options.allowedUids = {65534, 65533};
    options.maxClients = 6;
    options.maxClientsPerUser = 3;
    options.reservedClients = 2;
    options.requestTimeLimitMs = 300;
    Start();
  }
};

// A connection that never sends a byte is ended once the limit has passed since it was
// accepted, as one that sent half a request is.
TEST_F(HostileOtherUsers, AConnectionThatSendsNothingIsEndedWithinTheLimit) {
  const std::string socketPath = path;
  OtherUser silent(65534, [&socketPath]() -> std::uint32_t {
    int fd = -1;
    if (ConnectAsChild(socketPath, fd) != kStatusSuccess) return 1;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1) return 2;  // still open
    std::uint8_t byte;
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0 ? 0 : 3;
  });
  EXPECT_EQ(silent.Result(), 0u) << "1: refused, 2: never ended, 3: got bytes";
}

// Two allowed users take every slot they may get, with whole requests (so that no limit ends
// them): the second gets its fair half of the slots the administrators leave, and the
// administrators' slots stay free.
TEST_F(HostileOtherUsers, AllowedUsersHoldingEverySlotTheyMayGetLeaveTheAdministratorsSlots) {
  const std::string socketPath = path;
  auto hold = [&socketPath]() -> std::uint32_t {
    const auto request = RequestMessage(1, kIoctlNothing, {});
    std::uint32_t accepted = 0;
    for (int i = 0; i < 4; ++i) {
      int fd = -1;
      if (ConnectAsChild(socketPath, fd) == kStatusSuccess &&
          ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))
        ++accepted;
    }
    return accepted;
  };
  OtherUser first(65534, hold);
  EXPECT_EQ(first.Result(), options.maxClientsPerUser);
  OtherUser second(65533, hold);
  EXPECT_EQ(second.Result(), (options.maxClients - options.reservedClients) / 2);
  auto root = Client();
  auto rootAgain = Client();
  EXPECT_TRUE(root && rootAgain) << "the administrators were locked out";
}

// Allowed users besides root, for the series that needs several.
constexpr uid_t kCrowd[] = {65534, 65533, 65532, 65531, 65530, 65529};

struct HostileCrowd : HostileClients {
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    ::chmod(folder.path().c_str(), 0755);
    options.allowedUids = {std::begin(kCrowd), std::end(kCrowd)};
  }
};

// Four allowed users each take a ring of their whole share while the total lets them: the part of
// the total kept for the administrators stays free, and root still gets its ring.
TEST_F(HostileCrowd, AllowedUsersFillingTheRingTotalLeaveTheAdministratorsPart) {
  constexpr std::uint32_t kRing = 1u << 16;
  const std::uint64_t kBooked = RingBytesBooked(kRing);
  options.ringBytesPerUser = kBooked;
  options.ringBytesTotal = 4 * kBooked;  // as many as four users' shares
  options.ringBytesReserved = kBooked;
  Start();
  std::vector<UniqueFd> users;
  std::vector<std::optional<std::uint32_t>> mapped;
  for (int i = 0; i < 4; ++i) {
    auto [s, hello] = ConnectAs(kCrowd[i], path);
    ASSERT_EQ(hello, kStatusSuccess);
    ASSERT_EQ(Call(s.Get(), kIoctlOpenAdapter, Name("eth0")), kStatusSuccess);
    ASSERT_EQ(Call(s.Get(), kIoctlAttachAdapter, Name("eth0")), kStatusSuccess);
    mapped.push_back(Call(s.Get(), kIoctlMapRing, SizeWord(kRing)));
    users.push_back(std::move(s));
  }
  const std::vector<std::optional<std::uint32_t>> expected = {kStatusSuccess, kStatusSuccess, kStatusSuccess,
                                                             kStatusQuotaExceeded};
  EXPECT_EQ(mapped, expected);
  EXPECT_EQ(server->RingBytesHeld(), 3 * kBooked);
  auto root = Client();
  ASSERT_TRUE(root);
  ASSERT_EQ(root->OpenAdapter("eth1"), kStatusSuccess);
  ASSERT_EQ(root->AttachAdapter("eth1"), kStatusSuccess);
  std::unique_ptr<SharedRing> ring;
  EXPECT_EQ(root->MapRing(kRing, ring), kStatusSuccess) << "the allowed users took the administrators' part";
  EXPECT_EQ(server->RingBytesHeld(), 4 * kBooked);
}

// An allowed user in a child process that holds as many connections as the daemon lets it (up
// to `most`), each after one whole request; hammering, it sends the next request on each as soon
// as the last is answered, else it idles. What the daemon ends it makes again, until the test lets
// go. Ready() says how many it held once it had tried `most` connections.
class SlotTaker {
 public:
  SlotTaker(uid_t uid, const std::string& path, bool hammer, int most = 8) {
    EXPECT_EQ(::pipe2(ready_, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(release_, O_CLOEXEC), 0);
    const auto request = RequestMessage(1, kIoctlNothing, {});
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    child_ = ::fork();
    if (child_ != 0) {
      ::close(ready_[1]);
      ::close(release_[0]);
      return;
    }
    // Only system calls from here on: the parent has other threads.
    ::close(ready_[0]);
    ::close(release_[1]);
    if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(3);
    int held[16];
    std::size_t owed[16];  // answer bytes still to come on each
    int count = 0, tried = 0;
    bool told = false;
    const int limit = std::min(most, 16);
    auto ask = [&](int fd) {
      return ::send(fd, request.data(), request.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
             static_cast<ssize_t>(request.size());
    };
    for (;;) {
      pollfd stop{release_[0], POLLIN, 0};
      if (::poll(&stop, 1, 0) != 0) break;
      if (count < limit) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        std::uint8_t hello[wire::kHelloSize];
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
            ::recv(fd, hello, sizeof hello, MSG_WAITALL) == static_cast<ssize_t>(sizeof hello) &&
            LoadLE32(hello + 8) == kStatusSuccess && ask(fd)) {
          held[count] = fd;
          owed[count++] = wire::kReplyHeaderSize;
        } else {
          ::close(fd);
        }
        ++tried;
      }
      for (int i = 0; i < count;) {
        std::uint8_t answers[512];
        ssize_t n;
        while ((n = ::recv(held[i], answers, sizeof answers, MSG_DONTWAIT)) > 0)
          owed[i] -= std::min<std::size_t>(owed[i], static_cast<std::size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {  // ended by the daemon
          ::close(held[i]);
          held[i] = held[--count];
          owed[i] = owed[count];
          continue;
        }
        if (hammer && owed[i] == 0 && ask(held[i])) owed[i] = wire::kReplyHeaderSize;
        ++i;
      }
      if (!told && tried >= limit) {
        (void)!::write(ready_[1], &count, sizeof count);
        told = true;
      }
      timespec pause{0, 2'000'000};
      ::nanosleep(&pause, nullptr);
    }
    ::_exit(0);
  }
  int Ready() {
    int count = -1;
    EXPECT_EQ(::read(ready_[0], &count, sizeof count), static_cast<ssize_t>(sizeof count));
    return count;
  }
  ~SlotTaker() {
    // A byte, not the close: the takers forked after this one hold copies of the pipe's end.
    const char go = 1;
    (void)!::write(release_[1], &go, 1);
    ::close(release_[1]);
    ::close(ready_[0]);
    int status = 0;
    ::waitpid(child_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

 private:
  pid_t child_ = -1;
  int ready_[2] = {-1, -1}, release_[2] = {-1, -1};
};

// Four allowed users take every slot the administrators leave, hammering or idling after one
// whole request: a fifth and a sixth user still get in and stay served, and so does root.
void FourUsersTakeEverySlot(HostileCrowd& t, bool hammer) {
  t.Start();  // the daemon's own slot numbers
  const std::size_t shared = t.options.maxClients - t.options.reservedClients;
  std::vector<std::unique_ptr<SlotTaker>> takers;
  for (int i = 0; i < 4; ++i) takers.push_back(std::make_unique<SlotTaker>(kCrowd[i], t.path, hammer));
  std::size_t taken = 0;
  for (auto& taker : takers) taken += static_cast<std::size_t>(taker->Ready());
  EXPECT_GE(taken, shared) << "the four did not take every slot";

  std::vector<UniqueFd> newcomers;
  for (const uid_t uid : {kCrowd[4], kCrowd[5]}) {
    auto [s, hello] = ConnectAs(uid, t.path);
    EXPECT_EQ(hello, kStatusSuccess) << "uid " << uid << " was locked out";
    if (hello == kStatusSuccess) {
      EXPECT_EQ(Call(s.Get(), kIoctlNothing, {}), kStatusSuccess);
    }
    newcomers.push_back(std::move(s));
  }
  auto root = t.Client();
  EXPECT_TRUE(root) << "root was locked out";
  // The four go on: those who came last keep what they were given.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (const UniqueFd& s : newcomers)
    if (s.Valid()) {
      EXPECT_EQ(Call(s.Get(), kIoctlNothing, {}), kStatusSuccess) << "a newcomer's connection was ended";
    }
  if (root) {
    EXPECT_EQ(root->Control(kIoctlNothing, {}, 0).status, kStatusSuccess);
  }
}

TEST_F(HostileCrowd, FourUsersHammeringOnEverySlotLeaveOthersAndRootAWay) { FourUsersTakeEverySlot(*this, true); }

TEST_F(HostileCrowd, FourUsersIdlingOnEverySlotAfterOneRequestLeaveOthersAndRootAWay) {
  FourUsersTakeEverySlot(*this, false);
}

// Every reply that has come on a client of the test's own making, up to the end of the stream
// (or five quiet seconds): their statuses, in order; `ended` says whether the stream ended.
std::vector<std::uint32_t> RepliesToTheEnd(int socket, bool& ended) {
  std::vector<std::uint32_t> statuses;
  for (;;) {
    pollfd p{socket, POLLIN, 0};
    ended = false;
    if (::poll(&p, 1, 5000) != 1) return statuses;
    std::uint8_t header[wire::kReplyHeaderSize];
    if (!wire::ReceiveExact(socket, header)) {
      ended = true;
      return statuses;
    }
    std::vector<std::uint8_t> rest(LoadLE32(header + 12));
    if (!wire::ReceiveExact(socket, rest)) return statuses;
    statuses.push_back(LoadLE32(header + 8));
  }
}

// Two allowed users among four shared slots: the first takes all four, one of them capturing.
struct HostileFairShare : HostileCrowd {
  void SetUp() override {
    HostileCrowd::SetUp();
    if (IsSkipped()) return;
    options.maxClients = 6;
    options.reservedClients = 2;
    options.maxClientsPerUser = 4;
    Start();
  }
};

// The capture was made first and has sent nothing since, while the others each sent a request
// after it: room is made from the others all the same, since frames flow into its ring. The
// connection that ends is told why before it ends.
TEST_F(HostileFairShare, ACapturingConnectionIsEndedLastAndAnEndedOneIsToldWhy) {
  auto [capture, hello] = ConnectAs(kCrowd[0], path);
  ASSERT_EQ(hello, kStatusSuccess);
  ASSERT_EQ(Call(capture.Get(), kIoctlOpenAdapter, Name("eth0")), kStatusSuccess);
  ASSERT_EQ(Call(capture.Get(), kIoctlAttachAdapter, Name("eth0")), kStatusSuccess);
  std::vector<UniqueFd> ringFds;
  ASSERT_EQ(Call(capture.Get(), kIoctlMapRing, SizeWord(1u << 16), &ringFds), kStatusSuccess);
  ASSERT_EQ(ringFds.size(), 2u);
  ASSERT_EQ(CallSetFilter(capture.Get(), kEveryFrame), kNdisSuccess);
  std::vector<UniqueFd> others;
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto [s, h] = ConnectAs(kCrowd[0], path);
    ASSERT_EQ(h, kStatusSuccess);
    ASSERT_EQ(Call(s.Get(), kIoctlNothing, {}), kStatusSuccess);
    others.push_back(std::move(s));
  }
  for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(f.ndis.Indicate("eth0", Frame(60, i)), kNdisSuccess);

  auto [newcomer, newHello] = ConnectAs(kCrowd[1], path);
  ASSERT_EQ(newHello, kStatusSuccess);
  EXPECT_EQ(Call(newcomer.Get(), kIoctlNothing, {}), kStatusSuccess);
  EXPECT_EQ(server->EndedForOthers(), 1u);

  EXPECT_EQ(Call(capture.Get(), kIoctlNothing, {}), kStatusSuccess) << "the capture was ended";
  f.ndis.Indicate("eth0", Frame(60, 9));
  const std::uint8_t* header = static_cast<const std::uint8_t*>(
      ::mmap(nullptr, kRingHeaderSize, PROT_READ, MAP_SHARED, ringFds[0].Get(), 0));
  ASSERT_NE(header, MAP_FAILED);
  EXPECT_EQ(LoadLE64(header + ringhdr::kFramesStored), 6u);
  ::munmap(const_cast<std::uint8_t*>(header), kRingHeaderSize);
  // The one that had sent nothing for longest of the others ended, after a notice saying why.
  bool ended = false;
  EXPECT_EQ(RepliesToTheEnd(others[0].Get(), ended), std::vector<std::uint32_t>{kStatusEndedForAnotherUser});
  EXPECT_TRUE(ended);
  for (std::size_t i = 1; i < others.size(); ++i)
    EXPECT_EQ(Call(others[i].Get(), kIoctlNothing, {}), kStatusSuccess) << i;
}

// Another user connects and leaves at once (SO_LINGER 0), with and without reading its hello,
// every few milliseconds while the first user takes back whatever it loses: nobody's connection
// ends for it. A newcomer that stays still gets room made.
TEST_F(HostileFairShare, AUserThatConnectsAndLeavesAtOnceEndsNobodysConnection) {
  SlotTaker first(kCrowd[0], path, false, 4);
  ASSERT_EQ(first.Ready(), 4);
  const std::string socketPath = path;
  ::testing::internal::CaptureStderr();
  OtherUser fleeting(kCrowd[1], [&socketPath]() -> std::uint32_t {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    std::uint32_t connected = 0;
    for (int i = 0; i < 200; ++i) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) ++connected;
      if (i % 2) {
        std::uint8_t hello[wire::kHelloSize];
        (void)!::recv(fd, hello, sizeof hello, MSG_WAITALL);
      }
      const linger now{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
      ::close(fd);
      timespec pause{0, 5'000'000};
      ::nanosleep(&pause, nullptr);
    }
    return connected;
  });
  EXPECT_EQ(fleeting.Result(), 200u);
  EXPECT_EQ(server->EndedForOthers(), 0u) << "connections ended for a user that did not stay";

  auto [newcomer, hello] = ConnectAs(kCrowd[1], path);
  ASSERT_EQ(hello, kStatusSuccess);
  EXPECT_EQ(Call(newcomer.Get(), kIoctlNothing, {}), kStatusSuccess);
  EXPECT_EQ(server->EndedForOthers(), 1u);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ended to make room for uid " + std::to_string(kCrowd[1])), std::string::npos) << log;
}

// One shared slot each for two allowed users: a user capturing on both of its connections
// loses one of them, and its client hears it from the ring (no more frames will come) and then
// why from the connection.
struct HostileTinyShare : HostileCrowd {
  void SetUp() override {
    HostileCrowd::SetUp();
    if (IsSkipped()) return;
    options.maxClients = 4;
    options.reservedClients = 2;
    options.maxClientsPerUser = 2;
    Start();
  }
};

// The capturing user's side: two connections capturing on eth0 (`ready` written once both
// rings are mapped), read in turn until a ring ends; then why, from that ring's connection.
std::uint32_t CaptureOnTwoConnectionsUntilOneEnds(const std::string& socketPath, int ready) {
  std::uint32_t status = 0;
  std::unique_ptr<SocketDeviceHandle> handles[2];
  std::unique_ptr<SharedRing> rings[2];
  for (int i = 0; i < 2; ++i) {
    handles[i] = SocketDeviceHandle::Connect(socketPath, status);
    if (!handles[i]) return 1;
    if (handles[i]->OpenAdapter("eth0") != kStatusSuccess || handles[i]->AttachAdapter("eth0") != kStatusSuccess)
      return 2;
    if (handles[i]->MapRing(4096, rings[i]) != kStatusSuccess) return 3;
  }
  const char byte = 1;
  if (::write(ready, &byte, 1) != 1) return 4;
  RingReader readers[2] = {RingReader(*rings[0]), RingReader(*rings[1])};
  for (int turn = 0; turn < 6000; ++turn) {  // half a minute
    const int i = turn % 2;
    const RingReader::Woken woken = readers[i].Wait(5);
    if (woken == RingReader::Woken::Event) readers[i].Drain(nullptr);
    if (woken == RingReader::Woken::Ended) {
      const std::uint32_t because = handles[i]->EndedBecause(10000);
      if (handles[1 - i]->Control(kIoctlNothing, {}, 0).status != kStatusSuccess) return 5;  // both ended
      return because;
    }
  }
  return 6;  // neither ring ended
}

// The other user's side of HostileTinyShare, started by OtherUser as a program of its own:
// it captures as that user, reports, and holds its connections until the test lets go.
TEST(OtherUserSide, TinyShareCapturer) {
  const char* given = std::getenv("ZW_OTHER_USER");
  if (given == nullptr) GTEST_SKIP() << "the other user's side of HostileTinyShare, started by that test";
  unsigned uid = 0;
  int report = -1, release = -1, ready = -1, used = 0;
  ASSERT_EQ(std::sscanf(given, "%u %d %d %d %n", &uid, &report, &release, &ready, &used), 4);
  const std::string socketPath = given + used;
  ASSERT_EQ(::setresgid(uid, uid, uid), 0);
  ASSERT_EQ(::setresuid(uid, uid, uid), 0);
  const std::uint32_t result = CaptureOnTwoConnectionsUntilOneEnds(socketPath, ready);
  ::close(ready);
  ASSERT_EQ(::write(report, &result, sizeof result), static_cast<ssize_t>(sizeof result));
  char byte;
  (void)!::read(release, &byte, 1);
}

TEST_F(HostileTinyShare, ACaptureEndedForAnotherUserHearsItFromItsRingAndWhyFromItsHandle) {
  int ready[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  OtherUser capturer(kCrowd[0], "OtherUserSide.TinyShareCapturer", ready[1], path);
  ::close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 30000), 1);
  ::close(ready[0]);

  auto [newcomer, hello] = ConnectAs(kCrowd[1], path);
  ASSERT_EQ(hello, kStatusSuccess);
  EXPECT_EQ(Call(newcomer.Get(), kIoctlNothing, {}), kStatusSuccess);
  EXPECT_EQ(capturer.Result(), kStatusEndedForAnotherUser)
      << "1-3: not set up, 4: no word to the test, 5: both ended, 6: the ring went on as if nothing had happened";
}

// vaned itself, on a replayed adapter, started for one test and stopped with SIGTERM.
class VanedProcess {
 public:
  explicit VanedProcess(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {VANED_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    // Under AddressSanitizer, freed memory is held back for a while; a small hold keeps what the
    // daemon really holds visible in its memory figures.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    asan += std::string(asan.empty() ? "" : ":") + "quarantine_size_mb=4";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
      ::execv(cargv[0], cargv.data());
      ::_exit(127);
    }
  }
  ~VanedProcess() { Stop(); }
  pid_t Pid() const { return pid_; }
  // Its anonymous memory in KiB (what /proc shows as RssAnon), -1 once it is gone.
  long AnonymousKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
    return -1;
  }
  // Stops it (once) and returns its wait status: under the leak checker, a leak makes it fail.
  int Stop() {
    if (pid_ <= 0) return status_;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// A connection of the test's own making that the daemon let in: while the user's share of the
// connections is taken (the daemon has not yet seen the last ones go), it tries again.
UniqueFd Admitted(const std::string& path) {
  for (int i = 0; i < 250; ++i) {
    auto [s, hello] = RawConnect(path);
    if (hello == kStatusSuccess) return std::move(s);
    EXPECT_TRUE(hello == kStatusTooManyConnections || hello == kStatusNoFreeConnection) << hello;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "vaned let no connection in for five seconds";
  return UniqueFd();
}

// One round of what hostile clients do to the daemon, each on its own connection; every
// connection the daemon must end, it ends.
void HostileRound(const std::string& path, const std::string& adapter) {
  {  // connects and goes at once
    auto [s, hello] = RawConnect(path);
  }
  struct Bad {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto header = RequestMessage(1, kIoctlNothing, {});
  auto huge = header;
  StoreLE32(huge.data() + 12, wire::kMaxInput + 1);
  auto wrongMagic = header;
  wrongMagic[0] ^= 0xFF;
  auto tooManyFds = header;
  StoreLE32(tooManyFds.data() + 20, 200);
  for (const Bad& bad : {Bad{"wrong magic", wrongMagic}, Bad{"input past the limit", huge},
                         Bad{"descriptors declared, none sent", tooManyFds}}) {
    UniqueFd s = Admitted(path);
    ASSERT_TRUE(SendNow(s.Get(), bad.bytes)) << bad.what;
    EXPECT_TRUE(EndedByServer(s.Get())) << bad.what;
  }
  {  // half a request, then gone
    UniqueFd s = Admitted(path);
    SendNow(s.Get(), std::span(header).first(7));
  }
  {  // memory and an event of its own as a ring, then a code nobody knows
    UniqueFd s = Admitted(path);
    ASSERT_TRUE(SendNow(s.Get(), RequestMessage(1, kIoctlOpenAdapter, Name(adapter.c_str()))));
    ASSERT_EQ(ReadStatus(s.Get()), kStatusSuccess);
    ASSERT_TRUE(SendNow(s.Get(), RequestMessage(2, kIoctlAttachAdapter, Name(adapter.c_str()))));
    ASSERT_EQ(ReadStatus(s.Get()), kStatusSuccess);
    UniqueFd memory(::memfd_create("hostile", MFD_CLOEXEC));
    UniqueFd event(::eventfd(0, EFD_CLOEXEC));
    const int fds[2] = {memory.Get(), event.Get()};
    ASSERT_TRUE(SendNow(s.Get(), RequestMessage(3, kIoctlMapRing, SizeWord(4096), 2), fds));
    EXPECT_EQ(ReadStatus(s.Get()), kStatusInvalidParameter);
    ASSERT_TRUE(SendNow(s.Get(), RequestMessage(4, 0x8000FFF0, {})));
    EXPECT_TRUE(ReadStatus(s.Get()).has_value());
  }
  {  // a promiscuous capture whose client dies without unmapping or closing anything
    std::uint32_t status = 0;
    auto h = SocketDeviceHandle::Connect(path, status);
    for (int i = 0; i < 250 && !h && (status == kStatusTooManyConnections || status == kStatusNoFreeConnection); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      h = SocketDeviceHandle::Connect(path, status);
    }
    ASSERT_TRUE(h) << status;
    ASSERT_EQ(h->OpenAdapter(adapter), kStatusSuccess);
    ASSERT_EQ(h->AttachAdapter(adapter), kStatusSuccess);
    std::unique_ptr<SharedRing> ring;
    ASSERT_EQ(h->MapRing(1u << 16, ring), kStatusSuccess);
    EXPECT_EQ(SetFilter(*h, kPacketTypePromiscuous | kPacketTypeDirected), kNdisSuccess);
    EXPECT_EQ(h->SendFrame(Frame(60, 9)), kStatusSuccess);
  }
  {  // requests it never reads the answers of, then gone
    UniqueFd s = Admitted(path);
    auto open = RequestMessage(1, kIoctlOpenAdapter, Name(adapter.c_str()));
    for (int i = 0; i < 64 && SendNow(s.Get(), open); ++i) {
    }
  }
}

// A long series of hostile clients against vaned itself: after every round a well-behaved
// client is served at once, the daemon's memory stops growing once every kind of connection
// has come and gone a few times (what stays is the allocator's per-thread pools, which a
// daemon that serves each client on its own thread fills once), and the daemon ends cleanly
// (in the sanitizer build: with nothing leaked, in a shorter series). ZW_HOSTILE_ROUNDS sets a
// longer one.
TEST(HostileSeries, VanedServesOnAndItsMemoryLevelsOffOverALongSeries) {
  zw::test::TestFolder folder;
  Trace trace;
  trace.linkType = kLinkTypeEthernet;
  for (std::uint8_t i = 0; i < 4; ++i) trace.frames.push_back({1000u * i, 60, Frame(60, i)});
  const auto pcap = WritePcap(trace);
  zw::test::WriteFile(folder / "lan.pcap", std::string(pcap.begin(), pcap.end()));
  const std::string path = (folder / "vane.sock").string();
  VanedProcess vaned({"--socket", path, "--backend", "replay", "--replay", "lan0=" + (folder / "lan.pcap").string()});
  std::unique_ptr<SocketDeviceHandle> good;
  std::uint32_t status = 0;
  for (int i = 0; i < 500 && !good; ++i) {
    good = SocketDeviceHandle::Connect(path, status);
    if (!good) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(good) << "vaned did not come up";

  const char* wanted = std::getenv("ZW_HOSTILE_ROUNDS");
  const int rounds = wanted && std::atoi(wanted) > 0 ? std::atoi(wanted) : kUnderSanitizer ? 40 : 120;
  const int settled = rounds / 3;
  long settledKiB = -1, peakKiB = -1;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    // Four hostile clients at once, as four users can be.
    std::vector<std::future<void>> clients;
    for (int c = 0; c < 4; ++c) clients.push_back(std::async(std::launch::async, [&] { HostileRound(path, "lan0"); }));
    for (auto& c : clients) c.wait();
    if (HasFailure()) break;
    OidRequest flags = MakeOidRequest(kRequestQueryInformation, kOidVaneFlags, 4);
    ASSERT_EQ(good->Request(kIoctlDriverRequest, flags).status, kStatusSuccess);
    const long now = vaned.AnonymousKiB();
    ASSERT_GT(now, 0) << "vaned has gone";
    if (round == settled) settledKiB = now;
    peakKiB = std::max(peakKiB, now);
  }
  good.reset();
  std::printf("vaned anonymous memory: %ld KiB after %d rounds, %ld KiB at most over %d rounds\n", settledKiB,
              settled + 1, peakKiB, rounds);
  // A connection's leftovers kept for good would add up over the later two thirds of the series.
  // Under a sanitizer the figure is mostly the checker's own (its held-back frees and per-thread
  // records grow with every thread the daemon starts); there the leak check at the end speaks.
  if (!kUnderSanitizer) {
    EXPECT_LE(peakKiB - settledKiB, 2048) << "vaned's memory kept growing";
  }
  const int exit = vaned.Stop();
  EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << "vaned ended with " << exit;
}

}  // namespace
}  // namespace vane::test
