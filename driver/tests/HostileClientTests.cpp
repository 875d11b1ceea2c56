// vaned's server in this process on the fake back end, with a client that sends requests and
// never reads the answers. Its own connection may stall, but nothing it does may hold up the
// other clients or the receive path of the adapter.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver/VanedServer.h"
#include "driver/client/Wire.h"
#include "driver/tests/DriverTestSupport.h"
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

struct ServerFixture : ::testing::Test {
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

  // A client of the test's own making: the connection and the status of its hello.
  std::pair<UniqueFd, std::uint32_t> RawClient() {
    UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::connect(s.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::uint8_t hello[wire::kHelloSize] = {};
    if (!wire::ReceiveExact(s.Get(), hello)) return {std::move(s), kStatusUnsuccessful};
    return {std::move(s), LoadLE32(hello + 8)};
  }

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

TEST_F(ServerFixture, AClientThatDoesNotReadItsAnswersHoldsUpNoOtherClient) {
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

TEST_F(ServerFixture, AClientThatDoesNotReadItsAnswersHoldsUpNoReceivePath) {
  auto good = Client();
  ASSERT_TRUE(good);
  ASSERT_EQ(good->OpenAdapter("eth0"), kStatusSuccess);
  ASSERT_EQ(good->AttachAdapter("eth0"), kStatusSuccess);
  std::unique_ptr<SharedRing> ring;
  ASSERT_EQ(good->MapRing(1u << 16, ring), kStatusSuccess);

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
TEST_F(ServerFixture, WhatAClientDoesWithItsRingStopsNeitherCaptureNorTheDaemon) {
  auto bad = Client();
  ASSERT_TRUE(bad);
  ASSERT_EQ(bad->OpenAdapter("eth0"), kStatusSuccess);
  ASSERT_EQ(bad->AttachAdapter("eth0"), kStatusSuccess);
  std::unique_ptr<SharedRing> badRing;
  ASSERT_EQ(bad->MapRing(4096, badRing), kStatusSuccess);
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
TEST_F(ServerFixture, DescriptorsFromAClientAreNeverTaken) {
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

struct SlotFixture : ServerFixture {
  void SetUp() override {
    options.maxClients = 6;
    options.maxClientsPerUser = 3;
    options.requestTimeLimitMs = 300;
    Start();
  }
};

// Half a request header on every connection a user may hold: the user gets no more than
// its share, and each half-sent request ends its connection once its time is up.
TEST_F(SlotFixture, HalfSentRequestsHoldOnlyTheirUsersShareAndOnlyForALimitedTime) {
  const auto request = RequestMessage(1, kIoctlNothing, {});
  std::vector<UniqueFd> held;
  for (int i = 0; i < 3; ++i) {
    auto [s, hello] = RawClient();
    ASSERT_EQ(hello, kStatusSuccess) << i;
    ASSERT_TRUE(SendNow(s.Get(), std::span(request).first(10)));
    held.push_back(std::move(s));
  }
  EXPECT_EQ(RawClient().second, kStatusInsufficientResources);  // over this user's share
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

struct OtherUserFixture : ServerFixture {
  void SetUp() override {
    options.allowedUids = {65534};
    Start();
  }
};

// Another allowed user takes every slot it can get with half-sent requests: root still gets in.
TEST_F(OtherUserFixture, AnotherUsersHalfSentRequestsDoNotLockRootOut) {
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
TEST_F(ServerFixture, AnIdleRingHolderKeepsNoOneElseFromCapturingOnItsAdapter) {
  auto idle = Client();
  ASSERT_EQ(idle->OpenAdapter("eth0"), kStatusSuccess);
  ASSERT_EQ(idle->AttachAdapter("eth0"), kStatusSuccess);
  std::unique_ptr<SharedRing> held;
  ASSERT_EQ(idle->MapRing(4096, held), kStatusSuccess);

  auto good = Client();
  ASSERT_EQ(good->OpenAdapter("eth0"), kStatusSuccess);
  ASSERT_EQ(good->AttachAdapter("eth0"), kStatusSuccess);
  std::unique_ptr<SharedRing> ring;
  ASSERT_EQ(good->MapRing(1u << 16, ring), kStatusSuccess);
  for (int i = 0; i < 200; ++i) f.ndis.Indicate("eth0", Frame(60, 2));
  EXPECT_EQ(LoadLE64(ring->Base() + ringhdr::kFramesStored), 200u);
  EXPECT_EQ(LoadLE64(held->Base() + ringhdr::kFramesStored), 46u);  // full: its own loss only
}

// Rings are booked against their user's share and the daemon's total: a ring past either is
// refused with a clear status, and the memory is free again once a ring is unmapped or its
// connection has gone.
struct BudgetFixture : ServerFixture {
  static constexpr std::uint32_t kRing = 1u << 16;
  static constexpr std::uint64_t kBooked = kRing + kRingHeaderSize;
  BudgetFixture() : ServerFixture() { f.ndis.AddAdapter("eth2"); }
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

    // An unmapped ring is free again; so is the ring of a connection that went.
    ASSERT_EQ(second->UnmapRing(), kStatusSuccess);
    EXPECT_EQ(third->MapRing(kRing, r2), kStatusSuccess);
    first.reset();
    for (int i = 0; i < 200 && server->RingBytesHeld() > kBooked; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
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

TEST_F(BudgetFixture, RingsPastTheUsersShareAreRefusedAndFreedWhenUnmappedOrTheirConnectionGoes) {
  StartWith(2 * kBooked, 1ull << 30);
  Exercise();
}

TEST_F(BudgetFixture, RingsPastTheDaemonsTotalAreRefusedAndFreedWhenUnmappedOrTheirConnectionGoes) {
  StartWith(1ull << 30, 2 * kBooked);
  Exercise();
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

struct OtherUsersFixture : ServerFixture {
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
TEST_F(OtherUsersFixture, AConnectionThatSendsNothingIsEndedWithinTheLimit) {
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
// them): the administrators' slots stay free.
TEST_F(OtherUsersFixture, AllowedUsersHoldingEverySlotTheyMayGetLeaveTheAdministratorsSlots) {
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
  EXPECT_EQ(second.Result(), options.maxClients - options.reservedClients - options.maxClientsPerUser);
  auto root = Client();
  auto rootAgain = Client();
  EXPECT_TRUE(root && rootAgain) << "the administrators were locked out";
}
}  // namespace
}  // namespace vane::test
