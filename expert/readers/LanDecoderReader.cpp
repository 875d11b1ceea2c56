// LANdecoder traces.

#include <algorithm>
#include <array>
#include <cstring>

#include "expert/readers/TraceFormats.h"

namespace tw {

namespace {

bool DetectLanDecoder(const DetectionInput& in, TracewiseAnalysis&, TraceEnvironment&) {
  return StartsWith(in.header, "LAN");
}

std::uint8_t LanDecoderTopology(TopologyInput& in) {
  switch (in.header.U8(90).value_or(0)) {
    case 1: return kEthernet;
    case 2: return kTokenRing;
    default: return kTopologyUnknown;
  }
}

void ReadLanDecoderTrace(TraceReadContext& ctx) {
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 32 + 6 + 60> header{};
  if (!ctx.ReadFileHeader(header, "a LANdecoder trace's header")) return;
  zw::ByteReader start(zw::ByteView(header.data() + 38, 60));
  start.Skip(4);
  const std::uint16_t year = start.LE16(), month = start.LE16(), day = start.LE16();
  start.Skip(2);
  const std::uint16_t hour = start.LE16(), minute = start.LE16(), second = start.LE16();
  ctx.SetTraceDate(DosDateTime(year, month, day, hour, minute, second));
  std::uint8_t rh[6];
  for (;;) {
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    zw::ByteReader h(zw::ByteView(rh, sizeof rh));
    const std::uint16_t type = h.LE16();
    const std::uint16_t length = h.LE16();
    if (type == 3) break;
    if (!ctx.ReadData(length)) break;
    // The frame record: time words at 0, wire length at 18, then (Ethernet only) a status word,
    // and the captured length before the frame.
    zw::ByteReader d(ctx.Data());
    const std::uint16_t ticksLow = d.LE16(), ticksHigh = d.LE16(), timerDown = d.LE16();
    ctx.frame.time = TraceTimeFromWords(ticksHigh, ticksLow, 0xFFFFu - timerDown);
    d.Skip(12);
    const std::uint32_t wire = d.LE16();
    ctx.frame.errorFlag = ctx.frame.statusFlag = 0;
    if (ethernet) {
      const std::uint16_t status = d.LE16();
      ctx.frame.errorFlag = (status & 0x02) ? 1 : 0;
      ctx.frame.statusFlag = (status & 0x04) ? 1 : 0;
    }
    const std::uint32_t captured = d.LE16() & 0x7FFFu;
    const std::size_t frameAt = ethernet ? 24 : 22;
    ctx.frame.sliced = false;
    if (ctx.Hand(ctx.DataFrom(frameAt), captured, wire)) break;
  }
}

}  // namespace

extern const TraceFormat kLanDecoderFormat;
constexpr TraceFormat kLanDecoderFormat{
    .code = kFormatLanDecoder, .name = "LANdecoder", .key = "landecoder",
    .extensions = {".ENF", ".TRF"}, .needsExtension = false,
    .detect = &DetectLanDecoder, .topology = &LanDecoderTopology, .read = &ReadLanDecoderTrace};

}  // namespace tw
