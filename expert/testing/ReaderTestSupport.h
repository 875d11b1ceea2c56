#pragma once
// Test support for the trace readers: a sink that records every frame it is handed, a helper
// that reads one file through ReadTraceFile, builders of packet-file bytes, and the tables of
// expected frames that tshark wrote for the fixtures.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "expert/readers/TraceReader.h"
#include "platform/MessageBox.h"
#include "platform/testing/TestFolder.h"

namespace tw::test {

struct RecordedFrame {
  std::int32_t number = 0;
  double time = 0;
  std::uint16_t captured = 0;
  std::uint16_t wire = 0;
  std::uint8_t error = 0;
  std::uint8_t status = 0;
  bool sliced = false;
  std::vector<std::uint8_t> bytes;  // the captured-length bytes of the packet buffer
};

class RecordingSink : public PacketSink {
 public:
  void StartRead(TracewiseAnalysis&) override { frames.clear(); ++starts; }
  bool ProcessPacket(TracewiseAnalysis& a, const TraceFrame& frame, std::int32_t& frameCounter) override {
    PlaceFrame(a, frame);
    ++frameCounter;
    ++a.packetsProcessed;
    RecordedFrame f;
    f.number = frameCounter;
    f.time = a.time;
    f.captured = a.capturedLength;
    f.wire = a.wireLength;
    f.error = a.errorFlag;
    f.status = a.statusFlag;
    f.sliced = a.sliced;
    f.bytes.assign(a.packetBuffer.begin(), a.packetBuffer.begin() + std::min<std::size_t>(a.capturedLength, a.packetBuffer.size()));
    frames.push_back(std::move(f));
    if (stopAfter && frameCounter >= stopAfter) return true;
    if (requestStopAfter && frameCounter >= requestStopAfter) a.stopRequested = true;
    return false;
  }
  std::vector<RecordedFrame> frames;
  int starts = 0;
  std::int32_t stopAfter = 0;         // return true at this frame
  std::int32_t requestStopAfter = 0;  // press Stop at this frame
};

// One read of `path` with the given format and topology.
struct ReadResult {
  std::unique_ptr<TracewiseAnalysis> analysis = std::make_unique<TracewiseAnalysis>();
  RecordingSink sink;
  zw::RecordingMessageSink messages;
};

inline void ReadFile(ReadResult& r, const std::filesystem::path& path, std::uint8_t format, std::uint8_t topology) {
  r.analysis->tracePath = path.string();
  r.analysis->formatCode = format;
  r.analysis->topology = topology;
  TraceEnvironment env;
  env.sink = &r.sink;
  env.messages = &r.messages;
  ReadTraceFile(*r.analysis, false, env);
}

inline std::filesystem::path DataFile(const std::string& name) {
  return std::filesystem::path(ZW_EXPERT_TEST_DATA) / name;
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A line of a tshark table: number, epoch time, frame length, captured length.
struct ExpectedFrame {
  int number = 0;
  double epoch = 0;
  int length = 0;
  int capturedLength = 0;
};

inline std::vector<ExpectedFrame> LoadExpected(const std::filesystem::path& path) {
  std::vector<ExpectedFrame> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    ExpectedFrame f;
    if (fields >> f.number >> f.epoch >> f.length >> f.capturedLength) rows.push_back(f);
  }
  return rows;
}

// Big-endian writers for packet-file fixtures.
inline void PutBE16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x >> 8));
  v.push_back(static_cast<std::uint8_t>(x));
}
inline void PutBE32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  PutBE16(v, static_cast<std::uint16_t>(x >> 16));
  PutBE16(v, static_cast<std::uint16_t>(x));
}
inline void PutBE64(std::vector<std::uint8_t>& v, std::uint64_t x) {
  PutBE32(v, static_cast<std::uint32_t>(x >> 32));
  PutBE32(v, static_cast<std::uint32_t>(x));
}
inline void PutLE16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(static_cast<std::uint8_t>(x));
  v.push_back(static_cast<std::uint8_t>(x >> 8));
}
inline void PutLE32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  PutLE16(v, static_cast<std::uint16_t>(x));
  PutLE16(v, static_cast<std::uint16_t>(x >> 16));
}

// A packet file as the analyzer writes it: 50-byte header, then records.
struct PacketRecord {
  std::uint16_t packetLength = 0;
  std::uint16_t sliceLength = 0;    // 0 = whole packet
  std::uint8_t flags = 0;
  std::uint64_t time = 0;           // version 6: milliseconds after the start; 7: microseconds since 1904
  std::vector<std::uint8_t> data;   // the stored bytes (slice length, or packet length when 0)
};

inline std::vector<std::uint8_t> BuildPacketFile(std::uint8_t version, std::uint32_t startTime,
                                                 const std::vector<PacketRecord>& records,
                                                 std::uint32_t countOverride = 0xFFFFFFFF) {
  std::vector<std::uint8_t> f;
  f.push_back(version);
  f.push_back(0);
  PutBE32(f, 0);  // file length, not read
  PutBE32(f, countOverride == 0xFFFFFFFF ? static_cast<std::uint32_t>(records.size()) : countOverride);
  PutBE32(f, 0);
  PutBE32(f, startTime);
  PutBE32(f, startTime + 100);
  f.resize(50, 0);
  for (const PacketRecord& r : records) {
    if (version == 6) {
      PutBE16(f, r.packetLength);
      PutBE16(f, r.sliceLength);
      f.push_back(r.flags);
      f.push_back(0);
      PutBE32(f, static_cast<std::uint32_t>(r.time));
      f.resize(f.size() + 16, 0);
    } else {
      PutBE16(f, 0);
      PutBE16(f, r.packetLength);
      PutBE16(f, r.sliceLength);
      f.push_back(r.flags);
      f.push_back(0);
      PutBE64(f, r.time);
    }
    f.insert(f.end(), r.data.begin(), r.data.end());
    if (r.data.size() % 2) f.push_back(0xEE);  // pad byte
  }
  return f;
}

inline std::vector<std::uint8_t> Frame(std::size_t length, std::uint8_t seed) {
  std::vector<std::uint8_t> v(length);
  for (std::size_t i = 0; i < length; ++i) v[i] = static_cast<std::uint8_t>(seed + i);
  return v;
}

}  // namespace tw::test
