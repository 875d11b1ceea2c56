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
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 128> header{};
  if (!ctx.ReadFileHeader(header, "an Internetwork Advisor trace's header")) return;
  zw::ByteReader h(header);
  h.Skip(12);
  const std::uint32_t start = h.LE32();
  ctx.SetTraceDate(DosDateOf1970Seconds(start));
  ctx.trace.headerSeconds = static_cast<std::uint16_t>(start % 60);
  std::uint8_t rh[8];
  std::uint8_t fh[24];
  for (;;) {
    const std::int64_t recordStart = in.Position();
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    zw::ByteReader r(zw::ByteView(rh, sizeof rh));
    r.Skip(2);
    const std::int64_t recordSize = static_cast<std::int64_t>(r.LE16()) * 4;
    const std::string_view tag = r.Bytes(4).AsChars();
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
      // The frame header: captured length at 8, status at 11, wire length at 12, seconds at 16,
      // microseconds at 20.
      zw::ByteReader f(zw::ByteView(fh, sizeof fh));
      f.Skip(8);
      const std::uint32_t captured = f.LE16();
      f.Skip(1);
      const std::uint8_t status = f.U8();
      const std::uint32_t wire = f.LE16();
      f.Skip(2);
      const std::uint32_t seconds = f.LE32();
      const std::uint32_t micros = f.LE32();
      ctx.frame.errorFlag = ctx.frame.statusFlag = 0;
      if (ethernet) ctx.frame.errorFlag = (status & 0xF8) ? 1 : 0;
      ctx.frame.time = static_cast<double>(seconds % 86400) * kMicrosPerSecond + static_cast<double>(micros / 1000);
      if (!ctx.ReadData((wire + 7u) & ~3u)) break;
      const zw::ByteView d = ctx.Data();
      ctx.frame.sliced = false;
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
