// DataGLANce traces.

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "expert/readers/TraceFormats.h"

namespace tw {

namespace {

bool DetectDataGlance(const DetectionInput& in, TracewiseAnalysis&, TraceEnvironment&) {
  const auto b130 = in.header.U8(130), b131 = in.header.U8(131);
  if (!b130 || !b131 || *b130 < 1 || *b130 > 3) return false;
  const unsigned low = *b131 & 7u;
  return low == 0 || low == 1 || low == 4 || low == 5;
}

std::uint8_t DataGlanceTopology(TopologyInput& in) {
  switch (in.header.U8(130).value_or(0)) {
    case 1: return 2;
    case 2: return kTokenRing;
    case 3: return kEthernet;
    default: return kTopologyUnknown;
  }
}

void ReadDataGlanceTrace(TraceReadContext& ctx) {
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::array<std::uint8_t, 512> header{};
  if (!ctx.ReadFileHeader(header, "a DataGLANce trace's header")) return;
  if (header[131] & 0x01) {
    if (ctx.env.messages)
      ctx.env.messages->Show("Wrapped format not supported.", "File Read Error", zw::mb::Ok | zw::mb::IconStop);
    ctx.EndEarly("DataGLANce traces in wrapped format are not supported");
    return;
  }
  zw::ByteReader h(header);
  h.Skip(144);
  const std::int64_t start = static_cast<std::int64_t>(h.LE32()) - 25200;  // seven hours ahead
  ctx.SetTraceDate(DosDateOf1970Seconds(start));
  const double base = static_cast<double>(((start % 86400) + 86400) % 86400) * kMicrosPerSecond;

  constexpr std::size_t kBlock = 128, kCarried = 88, kCarriedAt = 40;
  std::array<std::uint8_t, kBlock> block{};
  std::vector<std::uint8_t> frame(kPacketBufferSize + kCarried);
  for (;;) {
    if (!ctx.ReadHeader(block.data(), kBlock)) break;
    // The block's frame header: flags, status, wire and captured lengths, three time words.
    zw::ByteReader b(block);
    const std::uint8_t flags = b.U8();
    const std::uint8_t status = b.U8();
    const std::uint32_t wire = b.LE16();
    const std::uint32_t captured = b.LE16();
    const std::uint32_t w6 = b.LE16(), w8 = b.LE16(), w10 = b.LE16();
    const bool highResolution = (flags & 0x20) != 0;
    ctx.frame.errorFlag = ctx.frame.statusFlag = 0;
    if (ethernet) {
      ctx.frame.errorFlag = (status & 0x02) ? 1 : 0;
      ctx.frame.statusFlag = (status & 0x04) ? 1 : 0;
    }
    const double count = static_cast<double>(w6) * 4294967296.0 + w10 * 65536.0 + w8;
    if (highResolution) ctx.frame.time = base + count * kTimerCountMicros;
    else if (ethernet) ctx.frame.time = base + (count > 2700000.0 ? count * kTimerCountMicros : count * 32000.0);
    else ctx.frame.time = static_cast<double>((w10 * 65536u + w8) % 86400u) * kMicrosPerSecond + w6 * 10000.0;

    // The first block and wire/88 continuation blocks, 88 frame bytes each.
    const std::size_t blocks = 1 + wire / kCarried;
    std::size_t held = 0;
    bool cut = false;
    for (std::size_t i = 0; i < blocks; ++i) {
      if (i > 0 && !in.ReadExact(block.data(), kBlock)) {
        cut = true;
        break;
      }
      if (i * kCarried + 1 < kPacketBufferSize - 89) {
        std::memcpy(frame.data() + i * kCarried, block.data() + kCarriedAt, kCarried);
        held = (i + 1) * kCarried;
      }
    }
    if (cut) {
      ctx.EndDamaged();
      break;
    }
    ctx.frame.sliced = false;
    if (ctx.Hand({frame.data(), std::min<std::size_t>(held, wire)}, captured, wire)) break;
  }
}

}  // namespace

extern const TraceFormat kDataGlanceFormat;
constexpr TraceFormat kDataGlanceFormat{
    .code = kFormatDataGlance, .name = "DataGLANce", .key = "dataglance",
    .extensions = {".DGC"}, .needsExtension = true,
    .detect = &DetectDataGlance, .topology = &DataGlanceTopology, .read = &ReadDataGlanceTrace};

}  // namespace tw
