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
  TracewiseAnalysis& a = ctx.analysis;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 32 + 6 + 60> header{};
  if (!ctx.ReadFileHeader(header, "a LANdecoder trace's header")) return;
  const zw::ByteView start(header.data() + 38, 60);
  ctx.SetTraceDate(DosDateTime(start.LE16(4).value_or(0), start.LE16(6).value_or(0), start.LE16(8).value_or(0),
                              start.LE16(12).value_or(0), start.LE16(14).value_or(0), start.LE16(16).value_or(0)));
  std::uint8_t rh[6];
  for (;;) {
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    const zw::ByteView h(rh, sizeof rh);
    const std::uint16_t type = h.LE16(0).value_or(0);
    if (type == 3) break;
    if (!ctx.ReadData(h.LE16(2).value_or(0))) break;
    const zw::ByteView d = ctx.Data();
    a.time = TraceTimeFromWords(d.LE16(2).value_or(0), d.LE16(0).value_or(0), 0xFFFFu - d.LE16(4).value_or(0));
    const std::uint32_t wire = d.LE16(18).value_or(0);
    std::uint32_t captured;
    std::size_t frameAt;
    a.errorFlag = a.statusFlag = 0;
    if (ethernet) {
      const std::uint16_t status = d.LE16(20).value_or(0);
      a.errorFlag = (status & 0x02) ? 1 : 0;
      a.statusFlag = (status & 0x04) ? 1 : 0;
      captured = d.LE16(22).value_or(0) & 0x7FFFu;
      frameAt = 24;
    } else {
      captured = d.LE16(20).value_or(0) & 0x7FFFu;
      frameAt = 22;
    }
    a.sliced = false;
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
