// A handle on vaned never waits for it without a bound: vaned stopped with SIGSTOP (its socket
// still takes connections into its backlog, and requests into its buffers, but nothing answers)
// fails a connect's greeting, a request, and every later request of the handle with "not
// answering" within the reply limit; a caller that will not wait gives the connection up at once;
// vaned run on again serves new connections.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "driver/client/DeviceHandle.h"
#include "driver/client/Vane.h"
#include "platform/testing/StoppedProcess.h"
#include "platform/testing/TestFolder.h"

extern char** environ;

namespace vane::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kLimitMs = 3000;

// vaned on a private socket, continued and ended with the test.
class StoppableVaned {
 public:
  explicit StoppableVaned(const std::string& socket) {
    std::string program = VANED_PATH, a1 = "--socket", a2 = socket;
    char* argv[] = {program.data(), a1.data(), a2.data(), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~StoppableVaned() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool Started() const { return pid_ > 0; }
  // Stops it and waits until every thread of it has stopped.
  void Pause() {
    ::kill(pid_, SIGSTOP);
    for (int i = 0; i < 1000 && !zw::test::AllThreadsStopped(pid_); ++i) std::this_thread::sleep_for(5ms);
  }
  void Resume() { ::kill(pid_, SIGCONT); }

 private:
  pid_t pid_ = -1;
};

std::unique_ptr<SocketDeviceHandle> ConnectWithin(const std::string& path, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    std::uint32_t status = 0;
    auto h = SocketDeviceHandle::Connect(path, status);
    if (h || Clock::now() > until) return h;
    std::this_thread::sleep_for(20ms);
  }
}

std::uint32_t AskFlags(DeviceHandle& h) {
  OidRequest q = MakeOidRequest(kRequestQueryInformation, kOidVaneFlags, 4);
  const IoResult r = h.Request(kIoctlDriverRequest, q);
  return r.status == kStatusSuccess ? q.status : r.status;
}

TEST(ReplyLimit, AStoppedVanedFailsRequestsAndConnectsWithinTheLimit) {
  zw::test::TestFolder folder;
  const std::string socket = (folder / "vane.sock").string();
  SetReplyLimit(kLimitMs);
  StoppableVaned vaned(socket);
  ASSERT_TRUE(vaned.Started());
  auto handle = ConnectWithin(socket, 60s);
  ASSERT_TRUE(handle) << "vaned did not come up";
  auto other = ConnectWithin(socket, 60s);
  ASSERT_TRUE(other);
  EXPECT_EQ(AskFlags(*handle), kNdisSuccess);

  vaned.Pause();
  // A request: no answer, so "not answering" once the limit has passed, and the handle is given up.
  auto t = Clock::now();
  EXPECT_EQ(AskFlags(*handle), kStatusServiceNotAnswering);
  EXPECT_GE(Clock::now() - t, std::chrono::milliseconds(kLimitMs) - 50ms);
  EXPECT_EQ(handle->EndedBecause(0), kStatusServiceNotAnswering);
  t = Clock::now();
  EXPECT_EQ(AskFlags(*handle), kStatusServiceNotAnswering);  // at once now
  EXPECT_LT(Clock::now() - t, std::chrono::milliseconds(kLimitMs));  // it would wait the limit

  // A caller that gives up does not wait for the limit.
  std::thread giver([&] {
    std::this_thread::sleep_for(100ms);
    other->GiveUp();
  });
  t = Clock::now();
  EXPECT_EQ(AskFlags(*other), kStatusServiceNotAnswering);
  EXPECT_LT(Clock::now() - t, std::chrono::milliseconds(kLimitMs));
  giver.join();

  // A connection's greeting is not waited for beyond the limit either.
  std::uint32_t status = 0;
  t = Clock::now();
  EXPECT_EQ(SocketDeviceHandle::Connect(socket, status), nullptr);
  EXPECT_EQ(status, kStatusServiceNotAnswering);
  EXPECT_LT(Clock::now() - t, std::chrono::milliseconds(kLimitMs) * 5);

  // Run on again, vaned serves a new handle.
  vaned.Resume();
  auto fresh = ConnectWithin(socket, 60s);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(AskFlags(*fresh), kNdisSuccess);
  SetReplyLimit(0);
}

}  // namespace
}  // namespace vane::test
