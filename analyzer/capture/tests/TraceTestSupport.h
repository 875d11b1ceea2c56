#pragma once
// Support for the packet-file and trace tests: a capture buffer with a load target over it,
// byte builders for hand-made files, and the Wireshark tools as an independent reader of the
// same files (tests that need them skip when they are not installed).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/capture/CaptureFileLoad.h"
#include "platform/testing/ByteFields.h"
#include "analyzer/capture/CaptureLoadTarget.h"
#include "analyzer/capture/PacketFile.h"
#include "analyzer/capture/TraceLoading.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/TimeBase.h"
#include "platform/TraceFile.h"
#include "platform/testing/TestFolder.h"

namespace zx::test {

using Bytes = std::vector<std::uint8_t>;

inline std::filesystem::path TraceData(const std::string& name) {
  return std::filesystem::path(ZW_TEST_DATA_DIR) / "tracefiles" / name;
}

// A buffer of `size` bytes and a target that loads into it.
struct LoadFixture {
  explicit LoadFixture(std::uint64_t size = 4 * 1024 * 1024, const Edition& edition = EthernetEdition())
      : target(buffer, edition) {
    buffer.SetBufferSize(size);
    EXPECT_TRUE(InitTaxons());
  }
  bool Load(const Bytes& file, const std::string& name) {
    BoundedReader in(std::span<const std::uint8_t>(file.data(), file.size()));
    return LoadPacketFile(target, in, name);
  }
  const PacketRecord& At(std::uint32_t i) const { return *buffer.GetRecord(i); }
  Bytes Held(std::uint32_t i) const {
    const PacketRecord& r = At(i);
    return Bytes(r.Bytes(), r.Bytes() + r.HeldLength());
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : target.messages) texts.push_back(m.text);
    return texts;
  }

  CaptureBuffer buffer;
  BufferLoadTarget target;
};

// The first `count` bytes of `bytes` (all of them when there are fewer).
inline Bytes Prefix(const Bytes& bytes, std::size_t count) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

// Little- and big-endian appenders for hand-made files (the low 16 bits for the 16-bit ones).
inline void LE16(Bytes& b, std::uint32_t v) { zw::test::AppendLE16(b, static_cast<std::uint16_t>(v)); }
inline void LE32(Bytes& b, std::uint32_t v) { zw::test::AppendLE32(b, v); }
inline void BE16(Bytes& b, std::uint32_t v) { zw::test::AppendBE16(b, static_cast<std::uint16_t>(v)); }
inline void BE32(Bytes& b, std::uint32_t v) { zw::test::AppendBE32(b, v); }

// An Ethernet frame of `size` bytes with the type/length word `type` and a recognisable body.
inline Bytes Frame(std::size_t size, std::uint16_t type = 0x0800, std::uint8_t seed = 1) {
  Bytes f(size);
  for (std::size_t i = 0; i < size; ++i) f[i] = static_cast<std::uint8_t>(seed + i * 7);
  zw::test::PutBE16(f, 12, type);  // nothing in a frame too short for it
  return f;
}

// One record of a hand-made packet file.
struct Rec {
  std::uint16_t length = 0;
  std::uint16_t slice = 0;
  std::uint8_t flags = 0;
  std::uint8_t flags2 = 0;
  std::uint64_t time = 0;  // version 7: the stamp; versions 5/6: milliseconds after the start
  Bytes data;              // the stored bytes
  std::uint16_t protocol = 0x7777;
};

// A packet file as the format describes it (version 5, 6 or 7); `count` overrides the packet
// count and `lengthDelta` is added to the stated file length.
inline Bytes PktFile(std::uint8_t version, std::uint32_t start, const std::vector<Rec>& recs,
                     std::optional<std::uint32_t> count = std::nullopt, int lengthDelta = 0) {
  Bytes body;
  for (const Rec& r : recs) {
    if (version == 7) {
      BE16(body, r.protocol);
      BE16(body, r.length);
      BE16(body, r.slice);
      body.push_back(r.flags);
      body.push_back(r.flags2);
      BE32(body, static_cast<std::uint32_t>(r.time >> 32));
      BE32(body, static_cast<std::uint32_t>(r.time));
    } else {
      BE16(body, r.length);
      BE16(body, r.slice);
      body.push_back(r.flags);
      body.push_back(r.flags2);
      BE32(body, static_cast<std::uint32_t>(r.time));
      body.insert(body.end(), 16, 0xEE);  // not used
    }
    body.insert(body.end(), r.data.begin(), r.data.end());
    if (r.data.size() & 1) body.push_back(0xAB);
  }
  Bytes file;
  file.push_back(version);
  file.push_back(0);
  BE32(file, static_cast<std::uint32_t>(50 + body.size() + lengthDelta));
  BE32(file, count.value_or(static_cast<std::uint32_t>(recs.size())));
  BE32(file, 0);
  BE32(file, start);
  BE32(file, start + 100);
  file.resize(50, 0);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Sets TZ for one scope (for our reader's conversions and for the tools it starts).
class ScopedZone {
 public:
  explicit ScopedZone(const std::string& zone) : env_("TZ", zone) { tzset(); }
  ~ScopedZone() { tzset(); }

 private:
  zw::test::ScopedEnv env_;
};

// Whether a program is on the PATH.
inline bool HaveTool(const char* name) {
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// What Wireshark's tools read from a trace: editcap converts it to a nanosecond pcap (the same
// reading tshark makes), which the suite's pcap parser then takes apart.
inline std::optional<zw::Trace> ReadWithWireshark(const std::filesystem::path& trace, const zw::test::TestFolder& folder) {
  const std::filesystem::path out = folder / "wireshark.pcap";
  const std::string command = "editcap -F nsecpcap '" + trace.string() + "' '" + out.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::string error;
  auto parsed = zw::ReadTrace(out, error);
  EXPECT_TRUE(parsed) << error;
  return parsed;
}

// tshark's own count of the frames in a trace (checks that it read the whole file as ours did).
inline long TsharkFrameCount(const std::filesystem::path& trace) {
  const std::string command = "tshark -r '" + trace.string() + "' -T fields -e frame.number 2>/dev/null | wc -l";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  long count = -1;
  if (std::fscanf(p, "%ld", &count) != 1) count = -1;
  pclose(p);
  return count;
}

// A time stamp (local wall clock since 1904) as nanoseconds since 1970 UTC in the current zone.
inline std::int64_t StampToUtcNs(Timestamp t) {
  const auto seconds = static_cast<std::int64_t>(t / 1'000'000) - kSeconds1904To1970;
  return LocalWallClockToUtc(seconds) * 1'000'000'000 + static_cast<std::int64_t>(t % 1'000'000) * 1000;
}

// Loads `file` and compares every frame with Wireshark's reading of it: count, lengths (ours
// count the frame check sequence), bytes, and times to the microsecond.
inline void CompareWithWireshark(const std::filesystem::path& file, const std::string& zone) {
  SCOPED_TRACE(file.filename().string() + " in " + zone);
  ScopedZone tz(zone);
  zw::test::TestFolder folder;
  const auto theirs = ReadWithWireshark(file, folder);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(TsharkFrameCount(file), static_cast<long>(theirs->frames.size()));
  LoadFixture fx;
  ASSERT_TRUE(LoadPacketFile(fx.target, file));
  EXPECT_TRUE(fx.target.messages.empty());
  ASSERT_EQ(fx.buffer.PacketCount(), theirs->frames.size());
  for (std::uint32_t i = 0; i < fx.buffer.PacketCount(); ++i) {
    SCOPED_TRACE(i);
    const PacketRecord& r = fx.At(i);
    const zw::TraceFrame& t = theirs->frames[i];
    EXPECT_EQ(r.length, t.originalLength + 4);
    const bool sliced = t.bytes.size() < t.originalLength;
    EXPECT_EQ(r.sliceLength, sliced ? t.bytes.size() : 0u);
    EXPECT_EQ(Prefix(fx.Held(i), t.bytes.size()), t.bytes);
    // Both round toward zero to the microsecond.
    EXPECT_EQ(StampToUtcNs(r.timestamp), static_cast<std::int64_t>(t.timeNs / 1000 * 1000));
  }
}

}  // namespace zx::test
