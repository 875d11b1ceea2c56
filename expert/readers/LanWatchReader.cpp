// LANWatch traces.

#include <algorithm>
#include <array>
#include <cstring>

#include "expert/readers/TraceFormats.h"

namespace tw {

namespace {

bool DetectLanWatch(const DetectionInput& in, TracewiseAnalysis&, TraceEnvironment&) {
  return StartsWith(in.header, "PKTDMP");
}

std::uint8_t LanWatchTopology(TopologyInput& in) {
  const std::uint16_t v = in.header.LE16(12).value_or(0);
  if (v >= 256 && v <= 511) return kEthernet;
  if (v >= 768 && v <= 1023) return kTokenRing;
  return kTopologyUnknown;
}

void ReadLanWatchTrace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 16> header{};
  if (!in.ReadExact(header.data(), header.size()) ||
      (zw::ByteView(header).LE16(6).value_or(0) >= 4 && !in.Skip(4))) {
    ctx.EndEarly("the file is too short for a LANWatch trace's header");
    return;
  }
  std::uint8_t rh[12];
  for (;;) {
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    const zw::ByteView h(rh, sizeof rh);
    const std::uint16_t flags = h.LE16(10).value_or(0);
    if (flags & 0x8000) continue;  // a record without a frame
    std::uint32_t captured = h.LE16(0).value_or(0);
    std::uint32_t wire = h.LE16(2).value_or(0);
    if (!ctx.ReadData(wire)) break;
    a.errorFlag = a.statusFlag = 0;
    if (ethernet) {
      a.statusFlag = (flags & 0x80) ? 1 : 0;
      a.errorFlag = (flags & 0x02) ? 1 : 0;
      if (captured == wire) wire += 4;
      captured += 4;
    }
    a.time = TraceTimeFromWords(h.LE16(6).value_or(0), h.LE16(4).value_or(0), h.LE16(8).value_or(0));
    a.sliced = false;
    if (ctx.Hand(ctx.DataFrom(0), captured, wire)) break;
  }
}

}  // namespace

extern const TraceFormat kLanWatchFormat;
constexpr TraceFormat kLanWatchFormat{
    .code = kFormatLanWatch, .name = "LANWatch", .key = "lanwatch", .extensions = {".FTP"}, .needsExtension = false,
    .detect = &DetectLanWatch, .topology = &LanWatchTopology, .read = &ReadLanWatchTrace};

}  // namespace tw
