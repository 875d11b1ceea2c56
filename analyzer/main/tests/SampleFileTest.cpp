// The bundled sample: every frame of the real-traffic trace, as tshark reads it, comes back from
// our packet file with its length on the wire (plus the frame check sequence), its bytes and its
// time.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/capture/CaptureFileLoad.h"
#include "analyzer/capture/CaptureLoadTarget.h"
#include "analyzer/capture/PacketFile.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/TimeBase.h"
#include "platform/TraceFile.h"

namespace zx::test {
namespace {

struct TsharkFrame {
  std::uint32_t length;
  std::uint64_t epochMicros;
};

// tshark's reading of the trace: frame length and arrival time of every frame.
std::optional<std::vector<TsharkFrame>> ReadWithTshark(const std::string& trace) {
  if (std::system("command -v tshark >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string command = "tshark -r '" + trace + "' -T fields -e frame.len -e frame.time_epoch 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return std::nullopt;
  std::vector<TsharkFrame> frames;
  char line[256];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::istringstream in(line);
    std::uint32_t length = 0;
    std::string seconds;
    in >> length >> seconds;
    const auto dot = seconds.find('.');
    const std::uint64_t whole = std::stoull(seconds.substr(0, dot));
    std::string fraction = dot == std::string::npos ? "" : seconds.substr(dot + 1);
    fraction = (fraction + "000000").substr(0, 6);
    frames.push_back({length, whole * 1'000'000ULL + std::stoull(fraction)});
  }
  return frames;
}

TEST(SampleFile, HoldsEveryFrameOfTheTraceAsTsharkReadsIt) {
  const auto tshark = ReadWithTshark(ZW_SAMPLE_TRACE);
  if (!tshark) GTEST_SKIP() << "tshark is not installed";
  std::string error;
  const auto trace = zw::ReadTrace(ZW_SAMPLE_TRACE, error);
  ASSERT_TRUE(trace) << error;
  ASSERT_EQ(trace->frames.size(), tshark->size());

  ASSERT_TRUE(InitTaxons());
  CaptureBuffer buffer;
  buffer.SetBufferSize(4 * 1024 * 1024);
  BufferLoadTarget target(buffer);
  ASSERT_TRUE(LoadPacketFile(target, ZW_SAMPLE_FILE));
  EXPECT_TRUE(target.messages.empty());
  ASSERT_EQ(buffer.PacketCount(), tshark->size());

  for (std::uint32_t i = 0; i < buffer.PacketCount(); ++i) {
    SCOPED_TRACE(i);
    const PacketRecord& r = *buffer.GetRecord(i);
    EXPECT_EQ(r.length, (*tshark)[i].length + 4);
    const std::vector<std::uint8_t>& bytes = trace->frames[i].bytes;
    ASSERT_GE(r.HeldLength(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), r.Bytes()));
    const auto seconds = static_cast<std::int64_t>((*tshark)[i].epochMicros / 1'000'000);
    const std::uint64_t local =
        static_cast<std::uint64_t>(UtcToLocalWallClock(seconds) + kSeconds1904To1970) * 1'000'000ULL +
        (*tshark)[i].epochMicros % 1'000'000;
    EXPECT_EQ(std::uint64_t{r.timestamp}, local);
    EXPECT_NE(r.protocol, 0);  // classified by the protocol tree
  }
}

}  // namespace
}  // namespace zx::test
