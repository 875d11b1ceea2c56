// The readers of the formats another tool writes, checked against that tool: editcap turns real
// captures (the two-namespace conversation trace, the Token Ring frames) into LANalyzer, Network
// Monitor 1.x and 2.x and Observer files, whole and sliced; each file must be detected by its
// magic and extension, and every frame read must agree with tshark's reading of the same file
// (count, lengths, time differences) and carry the bytes of the original capture.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "expert/readers/TraceReader.h"
#include "expert/testing/ReaderTestSupport.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"
#include "platform/testing/TsharkFields.h"

namespace tw {
namespace {

using test::DataFile;
using test::ReadResult;

bool ToolsPresent() {
  return std::system("command -v editcap >/dev/null 2>&1 && command -v tshark >/dev/null 2>&1") == 0;
}

bool RunTool(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

struct ToolCase {
  const char* name;
  const char* source;        // a fixture of expert/tests/data
  const char* editcapFormat;
  int snap;                  // editcap -s, 0 = whole frames
  const char* file;          // the written file's name (its extension matters to detection)
  std::uint8_t format;
  std::uint8_t topology;
  bool tsharkReadsIt;        // false: tshark's reading of the source is the reference
  double timeTolerance;      // microseconds
};

const ToolCase kCases[] = {
    {"LANalyzer Ethernet", "conversation_trace.pcap", "lanalyzer", 0, "t.tr1", kFormatLanalyzer, kEthernet, true, 1},
    {"LANalyzer Ethernet sliced", "conversation_trace.pcap", "lanalyzer", 60, "t.tr1", kFormatLanalyzer, kEthernet,
     true, 1},
    {"LANalyzer Token Ring", "tokenring.trc", "lanalyzer", 0, "t.tr1", kFormatLanalyzer, kTokenRing, true, 1},
    {"Network Monitor 1 Ethernet", "conversation_trace.pcap", "netmon1", 0, "t.cap", kFormatNetworkMonitor,
     kEthernet, true, 1},
    {"Network Monitor 1 sliced", "conversation_trace.pcap", "netmon1", 60, "t.cap", kFormatNetworkMonitor, kEthernet,
     true, 1},
    {"Network Monitor 1 Token Ring", "tokenring.trc", "netmon1", 0, "t.cap", kFormatNetworkMonitor, kTokenRing, true,
     1},
    {"Network Monitor 2 Ethernet", "conversation_trace.pcap", "netmon2", 0, "t.cap", kFormatNetworkMonitor,
     kEthernet, true, 1},
    {"Network Monitor 2 sliced", "conversation_trace.pcap", "netmon2", 60, "t.cap", kFormatNetworkMonitor, kEthernet,
     true, 1},
    {"Network Monitor 2 Token Ring", "tokenring.trc", "netmon2", 0, "t.cap", kFormatNetworkMonitor, kTokenRing, true,
     1},
    // tshark rejects the Observer files editcap writes; the capture they came from is the reference.
    {"Network Monitor 1 loopback", "expert_loopback.pcap", "netmon1", 0, "t.cap", kFormatNetworkMonitor, kEthernet,
     true, 1},
    {"Network Monitor 2 loopback", "expert_loopback.pcap", "netmon2", 0, "t.cap", kFormatNetworkMonitor, kEthernet,
     true, 1},
    {"Network Monitor 1 short frames", "expert_traffic.pcap", "netmon1", 0, "t.cap", kFormatNetworkMonitor, kEthernet,
     true, 1},
    {"Network Monitor 1 frames over 18000 bytes", "expert_large.pcap", "netmon1", 0, "t.cap", kFormatNetworkMonitor,
     kEthernet, true, 1},
    {"LANalyzer frames over 18000 bytes", "expert_large.pcap", "lanalyzer", 0, "t.tr1", kFormatLanalyzer, kEthernet,
     true, 1},
    {"LANalyzer loopback", "expert_loopback.pcap", "lanalyzer", 0, "t.tr1", kFormatLanalyzer, kEthernet, true, 1},
    {"Observer Ethernet", "conversation_trace.pcap", "observer", 0, "t.bfr", kFormatObserver, kEthernet, false, 1},
    {"Observer sliced", "conversation_trace.pcap", "observer", 60, "t.bfr", kFormatObserver, kEthernet, false, 1},
};

// Our lengths of a frame that tshark reads as `length` bytes of which `stored` are in the file.
void ExpectedLengths(const ToolCase& c, unsigned length, unsigned stored, unsigned& captured, unsigned& wire) {
  const bool ethernet = c.topology == kEthernet;
  const unsigned fcs = ethernet ? 4 : 0;
  switch (c.format) {
    case kFormatLanalyzer:  // the length word counts the frame check sequence on both media
      captured = length + 4;
      wire = stored + 4;
      break;
    case kFormatNetworkMonitor:
      if (length == stored) {
        captured = length + fcs;
        wire = stored + fcs;
      } else {
        captured = ethernet ? length + 4 : stored;
        wire = stored;
      }
      break;
    default:  // Observer, current layout
      captured = length + fcs;
      wire = length == stored ? stored + fcs : stored;
      break;
  }
}

TEST(ToolFormatTest, EditcapFilesReadAsTsharkReadsThem) {
  if (!ToolsPresent()) GTEST_SKIP() << "editcap and tshark are not installed";
  zw::test::TestFolder folder;
  for (const ToolCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto written = folder / c.file;
    std::filesystem::remove(written);
    std::string snap = c.snap ? " -s " + std::to_string(c.snap) : "";
    ASSERT_TRUE(RunTool(std::string("editcap -F ") + c.editcapFormat + snap + " '" + DataFile(c.source).string() +
                    "' '" + written.string() + "'"));
    // The original bytes, through a pcap copy of the source.
    const auto pcap = folder / "source.pcap";
    ASSERT_TRUE(RunTool("editcap -F pcap '" + DataFile(c.source).string() + "' '" + pcap.string() + "'"));
    std::string error;
    auto original = zw::ReadTrace(pcap, error);
    ASSERT_TRUE(original) << error;

    // Detection by magic and extension, topology from the header.
    auto state = std::make_unique<TracewiseAnalysis>();
    zw::RecordingMessageSink messages;
    TraceEnvironment env;
    env.messages = &messages;
    bool detectError = false;
    EXPECT_EQ(DetectTraceFormat(*state, written, detectError, env), c.format);
    if (c.format != kFormatObserver) {  // the current Observer layout keeps no medium where the old one did
      EXPECT_EQ(DetectTraceTopology(*state, c.format, written, detectError, env), c.topology);
    }

    const auto rows = zw::test::TsharkFieldRows("", c.tsharkReadsIt ? written : pcap,
                                                {"frame.time_epoch", "frame.len", "frame.cap_len"});
    ASSERT_FALSE(rows.empty());
    ReadResult r;
    test::ReadFile(r, written, c.format, c.topology);
    const auto& frames = r.sink.frames;
    ASSERT_EQ(frames.size(), rows.size());
    EXPECT_FALSE(r.analysis->partiallyRead) << r.analysis->readEndReason;
    // Only frames over the packet buffer bring a message: how many were analysed from their start.
    for (const auto& m : r.messages.shown()) EXPECT_NE(m.text.find("longer than 18000 bytes"), std::string::npos) << m.text;
    ASSERT_EQ(original->frames.size(), frames.size());
    const double t0 = std::stod(rows[0].at("frame.time_epoch"));
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const unsigned length = static_cast<unsigned>(std::stoul(rows[i].at("frame.len")));
      unsigned stored = static_cast<unsigned>(std::stoul(rows[i].at("frame.cap_len")));
      if (!c.tsharkReadsIt && c.snap) stored = std::min<unsigned>(stored, static_cast<unsigned>(c.snap));
      unsigned captured = 0, wire = 0;
      ExpectedLengths(c, length, stored, captured, wire);
      EXPECT_EQ(frames[i].captured, captured) << "frame " << i + 1;
      EXPECT_EQ(frames[i].wire, wire) << "frame " << i + 1;
      const double theirs = (std::stod(rows[i].at("frame.time_epoch")) - t0) * 1e6;
      EXPECT_NEAR(frames[i].time - frames[0].time, theirs, c.timeTolerance) << "frame " << i + 1;
      // The stored bytes are the original frame's; nothing after them comes from elsewhere.
      const auto& bytes = original->frames[i].bytes;
      const std::size_t n = std::min<std::size_t>({stored, bytes.size(), kPacketBufferSize});
      ASSERT_GE(frames[i].bytes.size(), n);
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), frames[i].bytes.begin()))
          << "frame " << i + 1;
      EXPECT_TRUE(std::all_of(frames[i].bytes.begin() + static_cast<std::ptrdiff_t>(n), frames[i].bytes.end(),
                              [](std::uint8_t b) { return b == 0; }))
          << "frame " << i + 1;
    }
  }
}

// A LANalyzer trace cut inside its header records is damaged, not of another topology.
TEST(ToolFormatTest, LanalyzerCutInsideItsHeaderIsDamaged) {
  if (!ToolsPresent()) GTEST_SKIP() << "editcap and tshark are not installed";
  zw::test::TestFolder folder;
  const auto whole = folder / "whole.tr1";
  ASSERT_TRUE(RunTool("editcap -F lanalyzer '" + DataFile("conversation_trace.pcap").string() + "' '" + whole.string() + "'"));
  const std::string bytes = zw::test::ReadFile(whole);
  for (std::size_t cut : {60u, 200u, 300u}) {
    SCOPED_TRACE(cut);
    const auto part = folder / "cut.tr1";
    std::ofstream(part, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(cut));
    auto state = std::make_unique<TracewiseAnalysis>();
    zw::RecordingMessageSink messages;
    TraceEnvironment env;
    env.messages = &messages;
    bool error = false;
    EXPECT_EQ(DetectTraceFormat(*state, part, error, env), kFormatLanalyzer);
    EXPECT_EQ(DetectTraceTopology(*state, kFormatLanalyzer, part, error, env), kTopologyDamaged);
  }
}

}  // namespace
}  // namespace tw
