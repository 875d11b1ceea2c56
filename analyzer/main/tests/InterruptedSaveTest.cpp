// A packet-file save killed with SIGKILL in the middle (the capture saves' writer, run as the
// sample tool does it, in a process of its own): the target is never torn, the temporary it left
// is the killed writer's, and the next save into that folder removes it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/testing/TestFolder.h"

extern char** environ;

namespace zx::test {
namespace {

namespace fs = std::filesystem;

// A pcap trace of `frames` full-size Ethernet frames.
void WriteTrace(const fs::path& path, std::uint32_t frames) {
  std::ofstream out(path, std::ios::binary);
  auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  put32(0xA1B2C3D4);
  put16(2);
  put16(4);
  put32(0);
  put32(0);
  put32(65535);
  put32(1);  // Ethernet
  std::vector<char> frame(1514, 0x5A);
  const unsigned char head[14] = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x88, 0xB5};
  std::memcpy(frame.data(), head, sizeof head);
  for (std::uint32_t i = 0; i < frames; ++i) {
    put32(1700000000 + i / 1000);
    put32(i % 1000 * 1000);
    put32(static_cast<std::uint32_t>(frame.size()));
    put32(static_cast<std::uint32_t>(frame.size()));
    out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
  }
}

pid_t StartTool(const fs::path& trace, const fs::path& out) {
  const std::string tool = ZW_MAKE_SAMPLE_TOOL, in = trace.string(), to = out.string();
  std::vector<char*> argv = {const_cast<char*>(tool.c_str()), const_cast<char*>(in.c_str()),
                             const_cast<char*>(to.c_str()), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// This suite's temporaries in `folder`.
std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (zw::TemporaryNameKind(name) == zw::TemporaryName::Own) names.push_back(name);
  }
  return names;
}

TEST(InterruptedSave, APacketFileSaveKilledMidWriteLeavesATemporaryTheNextSaveRemoves) {
  zw::test::TestFolder folder;
  const fs::path trace = folder / "big.pcap", saves = folder / "saves";
  fs::create_directory(saves);
  WriteTrace(trace, 120000);  // about 180 MB to save

  // Killed once its temporary holds a few megabytes: well inside the write.
  const pid_t writer = StartTool(trace, saves / "capture.pkt");
  ASSERT_GT(writer, 0);
  bool killed = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2); std::chrono::steady_clock::now() < end;) {
    bool midWrite = false;
    for (const std::string& name : Temporaries(saves)) {
      std::error_code ec;
      if (fs::file_size(saves / name, ec) > (8u << 20) && !ec) midWrite = true;
    }
    if (midWrite) {
      ::kill(writer, SIGKILL);
      killed = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const int status = WaitExit(writer);
  ASSERT_TRUE(killed) << "the save ended before it could be killed in the middle";
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(fs::exists(saves / "capture.pkt"));  // never a cut-short file
  const std::vector<std::string> left = Temporaries(saves);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().rfind(".capture.pkt.zw-tmp-" + std::to_string(writer) + "-", 0), 0u) << left.front();

  // A user's file of a similar name beside it stays.
  std::ofstream(saves / ".capture.pkt.tmp-mine01") << "mine";
  // The next save into that folder: a small one, to its end.
  const pid_t next = StartTool(ZW_SAMPLE_TRACE, saves / "second.pkt");
  ASSERT_GT(next, 0);
  const int nextStatus = WaitExit(next);
  ASSERT_TRUE(WIFEXITED(nextStatus) && WEXITSTATUS(nextStatus) == 0);
  EXPECT_TRUE(Temporaries(saves).empty());
  EXPECT_TRUE(fs::exists(saves / "second.pkt"));
  EXPECT_TRUE(fs::exists(saves / ".capture.pkt.tmp-mine01"));
}

}  // namespace
}  // namespace zx::test
