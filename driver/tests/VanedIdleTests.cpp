// vaned started on demand (exitWhenIdle): it serves as long as any client is connected and
// ends once the last one has gone, whether that client closed its handle or died; with no
// client at all it ends after the first-client wait.

#include <gtest/gtest.h>

#include <sys/eventfd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "driver/VanedServer.h"
#include "driver/tests/DriverTestSupport.h"
#include "platform/testing/TestFolder.h"

namespace vane::test {
namespace {

using namespace std::chrono_literals;

struct IdleServer {
  zw::test::TestFolder folder;
  FakeDriver f;
  UniqueFd stop{::eventfd(0, EFD_CLOEXEC)};
  std::string path = (folder / "vane.sock").string();
  std::unique_ptr<VanedServer> server;
  std::future<void> ran;

  explicit IdleServer(int firstClientWaitMs) {
    f.Load();
    ServerOptions options;
    options.socketPath = path;
    options.exitWhenIdle = true;
    options.firstClientWaitMs = firstClientWaitMs;
    server = std::make_unique<VanedServer>(*f.driver, options);
    std::string error;
    EXPECT_TRUE(server->Listen(error)) << error;
    ran = std::async(std::launch::async, [this] { server->Run(stop.Get()); });
  }
  ~IdleServer() {
    std::uint64_t one = 1;
    (void)!::write(stop.Get(), &one, sizeof one);
    ran.wait();
  }
  bool Ended(std::chrono::milliseconds within) { return ran.wait_for(within) == std::future_status::ready; }
  std::unique_ptr<SocketDeviceHandle> Connect() {
    std::uint32_t status = 0;
    auto h = SocketDeviceHandle::Connect(path, status);
    EXPECT_TRUE(h) << std::hex << status;
    return h;
  }
};

TEST(VanedExitWhenIdle, EndsWhenTheLastClientHasGone) {
  IdleServer s(10000);
  auto first = s.Connect();
  auto second = s.Connect();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->OpenAdapter("eth0"), kStatusSuccess);
  first.reset();
  EXPECT_FALSE(s.Ended(200ms));  // one client is left
  EXPECT_EQ(second->OpenAdapter("eth0"), kStatusSuccess);
  second.reset();
  EXPECT_TRUE(s.Ended(5s));
}

TEST(VanedExitWhenIdle, EndsWhenNoClientComes) {
  IdleServer s(100);
  EXPECT_TRUE(s.Ended(5s));
}

}  // namespace
}  // namespace vane::test
