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
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 16> header{};
  const bool whole = in.ReadExact(header.data(), header.size());
  zw::ByteReader fileHeader(header);
  fileHeader.Skip(6);
  if (!whole || (fileHeader.LE16() >= 4 && !in.Skip(4))) {
    ctx.EndEarly("the file is too short for a LANWatch trace's header");
    return;
  }
  std::uint8_t rh[12];
  for (;;) {
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    zw::ByteReader h(zw::ByteView(rh, sizeof rh));
    std::uint32_t captured = h.LE16();
    std::uint32_t wire = h.LE16();
    const std::uint16_t ticksLow = h.LE16();
    const std::uint16_t ticksHigh = h.LE16();
    const std::uint16_t timerCount = h.LE16();
    const std::uint16_t flags = h.LE16();
    if (flags & 0x8000) continue;  // a record without a frame
    if (!ctx.ReadData(wire)) break;
    ctx.frame.errorFlag = ctx.frame.statusFlag = 0;
    if (ethernet) {
      ctx.frame.statusFlag = (flags & 0x80) ? 1 : 0;
      ctx.frame.errorFlag = (flags & 0x02) ? 1 : 0;
      if (captured == wire) wire += 4;
      captured += 4;
    }
    ctx.frame.time = TraceTimeFromWords(ticksHigh, ticksLow, timerCount);
    ctx.frame.sliced = false;
    if (ctx.Hand(ctx.DataFrom(0), captured, wire)) break;
  }
}

}  // namespace

extern const TraceFormat kLanWatchFormat;
constexpr TraceFormat kLanWatchFormat{
    .code = kFormatLanWatch, .name = "LANWatch", .key = "lanwatch", .extensions = {".FTP"}, .needsExtension = false,
    .detect = &DetectLanWatch, .topology = &LanWatchTopology, .read = &ReadLanWatchTrace};

}  // namespace tw
