// FireBerd 500 and NetLens traces: one record layout behind two file headers.

#include <algorithm>
#include <array>
#include <cstring>

#include "expert/readers/TraceFormats.h"

namespace tw {

namespace {

bool DetectFireBerd(const DetectionInput& in, TracewiseAnalysis&, TraceEnvironment&) {
  return Contains(in.header, "ProbeApps");
}

bool DetectNetLens(const DetectionInput& in, TracewiseAnalysis&, TraceEnvironment&) {
  return in.header.U8(0).value_or(0) == 0x44 && in.header.LE32(22).value_or(100000) < 100000;
}

// FireBerd 500: the first frame's first bytes tell Token Ring from Ethernet.
std::uint8_t FireBerdTopology(TopologyInput& in) {
  std::uint8_t rh[10];
  std::array<std::uint8_t, 3> d{};
  if (!in.input.Seek(76) || !in.input.ReadExact(rh, sizeof rh)) return kTopologyUnknown;
  const std::size_t length = std::min<std::size_t>(zw::ByteReader(zw::ByteView(rh, 10)).LE16(), kPacketBufferSize);
  in.input.Read(d.data(), std::min<std::size_t>(length, d.size()));
  if (!(d[0] & 0x10) || d[0] == 0xFF) return kEthernet;
  if (d[0] == 0x10 && d[1] == 0x00 && (d[2] == 0x5A || d[2] == 0x5D || d[2] == 0xE0)) return kEthernet;
  return kTokenRing;
}

// NetLens: the extension names the network.
std::uint8_t NetLensTopology(TopologyInput& in) {
  if (in.upperName.find(".T04") != std::string_view::npos) return kTokenRing;
  if (in.upperName.find(".S04") != std::string_view::npos) return kEthernet;
  return kTopologyUnknown;
}

void ReadFireBerdTrace(TraceReadContext& ctx) {
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  const bool netLens = ctx.trace.formatCode == kFormatNetLens;
  const std::size_t headerSize = netLens ? 26 : 76;
  std::array<std::uint8_t, 76> header{};
  if (!in.ReadExact(header.data(), headerSize)) {
    ctx.EndEarly(netLens ? "the file is too short for a NetLens trace's header"
                         : "the file is too short for a FireBerd 500 trace's header");
    return;
  }
  zw::ByteReader h(header);
  h.Skip(netLens ? 22 : 72);
  const std::uint32_t packetCount = h.LE32();
  constexpr std::uint32_t kSnap = 1514;
  std::uint8_t rh[10];
  std::uint32_t frames = 0;
  while (frames < packetCount) {
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    // The record header: stored length, status, and at 6 the time in milliseconds (read low
    // half first, as every other 32-bit field of the format).
    zw::ByteReader r(zw::ByteView(rh, sizeof rh));
    const std::uint32_t n = r.LE16();
    const std::uint16_t status = r.LE16();
    r.Skip(2);
    const std::uint32_t milliseconds = r.LE32();
    if (!ctx.ReadData(n)) break;
    ctx.frame.errorFlag = ctx.frame.statusFlag = 0;
    if (ethernet) {
      ctx.frame.errorFlag = (status & 0x0800) ? 1 : 0;
      ctx.frame.statusFlag = (status & 0x0400) ? 1 : 0;
    }
    std::uint32_t captured = n, wire = n;
    if (n > kSnap) {
      wire = kSnap;
    } else if (ethernet) {
      captured += 4;
      wire += 4;
    }
    ctx.frame.time = static_cast<double>(milliseconds) * 1000.0;
    ++frames;
    ctx.frame.sliced = false;
    if (ctx.Hand(ctx.DataFrom(0), captured, wire)) break;
  }
}

}  // namespace

extern const TraceFormat kFireBerdFormat, kNetLensFormat;
constexpr TraceFormat kFireBerdFormat{
    .code = kFormatFireBerd, .name = "FireBerd 500", .key = "fireberd", .extensions = {".PKT"}, .needsExtension = false,
    .detect = &DetectFireBerd, .topology = &FireBerdTopology, .read = &ReadFireBerdTrace};
constexpr TraceFormat kNetLensFormat{
    .code = kFormatNetLens, .name = "NetLens", .key = "netlens", .extensions = {".S04", ".T04"}, .needsExtension = true,
    .detect = &DetectNetLens, .topology = &NetLensTopology, .read = &ReadFireBerdTrace};

}  // namespace tw
