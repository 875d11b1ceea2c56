// make_sample_packet_file: turns a pcap or pcapng trace of real Ethernet traffic into the
// analyzer's own packet file (version 7), the sample the run script opens. Each frame becomes a
// record as the capture path makes it: the length on the wire with the frame check sequence
// (four zero bytes held), the 802.3 flag, runt and oversize flags, the protocol from the
// protocol tree, and the time stamp as local wall-clock microseconds since 1904.
//
//   make_sample_packet_file <trace> <packet file>
#include <cstdio>
#include <exception>
#include <string>

#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/capture/CaptureLoadTarget.h"
#include "analyzer/capture/PacketFile.h"
#include "analyzer/capture/TraceLoading.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/base/TimeBase.h"
#include "platform/TraceFile.h"

namespace {

constexpr std::uint32_t kCheckSequence = 4;
constexpr std::uint32_t kMinFrame = 64;
constexpr std::uint32_t kMaxFrame = 1518;

class BufferSource : public zx::CapturePacketSource {
 public:
  BufferSource(const zx::CaptureBuffer& buffer, std::int64_t start) : buffer_(buffer), start_(start) {}
  std::uint32_t PacketCount() const override { return buffer_.PacketCount(); }
  const zx::PacketRecord* Packet(std::uint32_t index) const override { return buffer_.GetRecord(index); }
  bool MarkedOnly() const override { return false; }
  std::int64_t CaptureStartTime() const override { return start_; }

 private:
  const zx::CaptureBuffer& buffer_;
  std::int64_t start_;
};

int Run(const std::string& tracePath, const std::string& outPath) {
  if (!zx::InitTaxons()) {
    std::fprintf(stderr, "make_sample_packet_file: the protocol tree could not be loaded\n");
    return 1;
  }
  std::string error;
  const std::optional<zw::Trace> trace = zw::ReadTrace(tracePath, error);
  if (!trace) {
    std::fprintf(stderr, "make_sample_packet_file: %s: %s\n", tracePath.c_str(), error.c_str());
    return 1;
  }
  if (trace->linkType != zw::kLinkTypeEthernet) {
    std::fprintf(stderr, "make_sample_packet_file: %s is not an Ethernet trace\n", tracePath.c_str());
    return 1;
  }

  std::uint64_t room = 64 * 1024;
  for (const zw::TraceFrame& f : trace->frames) room += zx::RecordFootprint(f.originalLength + kCheckSequence) + 16;
  zx::CaptureBuffer buffer;
  buffer.SetBufferSize(room);

  for (const zw::TraceFrame& f : trace->frames) {
    const std::uint32_t wire = f.originalLength + kCheckSequence;
    if (wire > 0xFFFF) continue;  // a record's length field holds 16 bits
    zx::PacketRecord header{};
    header.length = static_cast<std::uint16_t>(wire);
    const auto captured = static_cast<std::uint32_t>(f.bytes.size());
    if (captured < f.originalLength) {
      header.sliceLength = static_cast<std::uint16_t>(captured);
      header.flags2 |= zx::PacketRecord::kFlag2Sliced;
    }
    if (wire < kMinFrame) header.flags |= zx::PacketRecord::kFlagRunt;
    if (wire > kMaxFrame) header.flags |= zx::PacketRecord::kFlagOversize;
    const auto seconds = static_cast<std::int64_t>(f.timeNs / 1'000'000'000ULL);
    const std::uint64_t micros = f.timeNs / 1000 % 1'000'000;
    header.timestamp =
        static_cast<std::uint64_t>(zx::UtcToLocalWallClock(seconds) + zx::kSeconds1904To1970) * 1'000'000ULL + micros;
    zx::BoundedReader in(std::span<const std::uint8_t>(f.bytes.data(), f.bytes.size()));
    if (zx::StoreLoadedRecord(buffer, in, header, captured, &zx::FrameRulesFor(zx::Medium::Ethernet)) != zx::LoadEnd::Complete) {
      std::fprintf(stderr, "make_sample_packet_file: a frame could not be stored\n");
      return 1;
    }
  }

  const std::int64_t start =
      trace->frames.empty() ? 0 : zx::UtcToLocalWallClock(static_cast<std::int64_t>(trace->frames[0].timeNs / 1'000'000'000ULL));
  const BufferSource source(buffer, start);
  if (!zx::SavePacketFileV7(source, outPath, &error)) {
    std::fprintf(stderr, "make_sample_packet_file: %s\n", error.c_str());
    return 1;
  }
  std::printf("%u packets written to %s\n", buffer.PacketCount(), outPath.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_sample_packet_file <trace> <packet file>\n");
    return 2;
  }
  try {
    return Run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample_packet_file: %s\n", e.what());
    return 1;
  }
}
