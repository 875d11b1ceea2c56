// Internetwork Advisor traces.

#include <algorithm>
#include <array>
#include <cstring>

#include "expert/readers/TraceFormats.h"

namespace tw {

namespace {

bool DetectAdvisor(const DetectionInput& in, TracewiseAnalysis&, TraceEnvironment&) {
  return Contains(in.header, "HPDATA0");
}

std::uint8_t AdvisorTopology(TopologyInput& in) {
  switch (in.header.LE32(24).value_or(0)) {
    case 1: case 2: case 5: case 7: case 8: return kEthernet;
    case 3: case 4: return kTokenRing;
    default: return kTopologyUnknown;
  }
}

void ReadInternetworkAdvisorTrace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 128> header{};
  if (!ctx.ReadFileHeader(header, "an Internetwork Advisor trace's header")) return;
  const std::uint32_t start = zw::ByteView(header).LE32(12).value_or(0);
  ctx.SetTraceDate(DosDateOf1970Seconds(start));
  a.headerSeconds = static_cast<std::uint16_t>(start % 60);
  std::uint8_t rh[8];
  std::uint8_t fh[24];
  for (;;) {
    const std::int64_t recordStart = in.Position();
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    const zw::ByteView h(rh, sizeof rh);
    const std::int64_t recordSize = static_cast<std::int64_t>(h.LE16(2).value_or(0)) * 4;
    const std::string_view tag(reinterpret_cast<const char*>(rh + 4), 4);
    if (tag == "GRP0") {
      if (!in.Skip(20)) {
        ctx.EndDamaged();
        break;
      }
      continue;
    }
    if (tag == "FR30" || tag == "FR50") {
      if (!ctx.ReadHeader(fh, sizeof fh)) {
        ctx.EndDamaged();
        break;
      }
      const zw::ByteView f(fh, sizeof fh);
      const std::uint32_t captured = f.LE16(8).value_or(0);
      const std::uint32_t wire = f.LE16(12).value_or(0);
      a.errorFlag = a.statusFlag = 0;
      if (ethernet) a.errorFlag = (f.U8(11).value_or(0) & 0xF8) ? 1 : 0;
      a.time = static_cast<double>(f.LE32(16).value_or(0) % 86400) * kMicrosPerSecond +
               static_cast<double>(f.LE32(20).value_or(0) / 1000);
      if (!ctx.ReadData((wire + 7u) & ~3u)) break;
      const zw::ByteView d = ctx.Data();
      a.sliced = false;
      if (ctx.Hand({d.data(), std::min<std::size_t>(d.size(), wire)}, captured, wire)) break;
      continue;
    }
    // Any other record is passed over; its size must take the position past its header.
    if (recordSize < 8) {
      ctx.EndEarly("an Internetwork Advisor record is shorter than its own header (the trace is damaged)");
      break;
    }
    if (!in.Seek(recordStart + recordSize)) break;
  }
}

}  // namespace

extern const TraceFormat kInternetworkAdvisorFormat;
constexpr TraceFormat kInternetworkAdvisorFormat{
    .code = kFormatInternetworkAdvisor, .name = "Internetwork Advisor", .key = "advisor",
    .extensions = {".ETH", ".TRN"}, .needsExtension = false,
    .detect = &DetectAdvisor, .topology = &AdvisorTopology, .read = &ReadInternetworkAdvisorTrace};

}  // namespace tw
