// vaned's server in this process on the fake back end, with a client that sends requests and
// never reads the answers. Its own connection may stall, but nothing it does may hold up the
// other clients or the receive path of the adapter.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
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
  FakeDriver f;
  std::unique_ptr<VanedServer> server;
  UniqueFd stop{::eventfd(0, EFD_CLOEXEC)};
  std::thread runner;
  std::string path;

  void SetUp() override {
    f.Load();
    path = (folder / "vane.sock").string();
    server = std::make_unique<VanedServer>(*f.driver, ServerOptions{path, {}, {}, 32});
    std::string error;
    ASSERT_TRUE(server->Listen(error)) << error;
    runner = std::thread([this] { server->Run(stop.Get()); });
  }
  void TearDown() override {
    std::uint64_t one = 1;
    (void)!::write(stop.Get(), &one, sizeof one);
    if (runner.joinable()) runner.join();
    server.reset();
  }

  std::unique_ptr<SocketDeviceHandle> Client() {
    std::uint32_t status = 0;
    auto h = SocketDeviceHandle::Connect(path, status);
    EXPECT_TRUE(h) << std::hex << status;
    return h;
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
  auto ring = MakeRing(1u << 16);
  ASSERT_EQ(good->MapRing(ring.get()), kStatusSuccess);

  // The other client attaches too and asks again and again for a ring of its own.
  UniqueFd bad = NonReadingClient();
  auto attach = RequestMessage(1, kIoctlAttachAdapter, Name("eth0"));
  ASSERT_TRUE(SendNow(bad.Get(), attach));
  auto second = MakeRing(4096);
  const int fds[2] = {second->MemoryFd(), second->EventFd()};
  auto map = RequestMessage(2, kIoctlMapRing, {}, 2);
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

}  // namespace
}  // namespace vane::test
