// LANalyzer traces.

#include <algorithm>
#include <array>
#include <cstring>

#include "expert/readers/TraceFormats.h"
#include "platform/traceformats/TraceRecords.h"

namespace tw {

namespace {

bool DetectLanalyzer(const DetectionInput& in, TracewiseAnalysis&, TraceEnvironment&) {
  const std::uint16_t w0 = in.header.LE16(0).value_or(0);
  return w0 == 0x1001 || w0 == 0x1007;
}

// The network is in the sixth record's body.
std::uint8_t LanalyzerTopology(TopologyInput& in) {
  TraceInput& input = in.input;
  if (!input.Seek(0)) return kTopologyUnknown;
  std::uint8_t rh[4];
  for (int i = 0; i < 6; ++i) {
    if (!input.ReadExact(rh, 4)) return kTopologyDamaged;
    if (!input.Skip(zw::ByteView(rh, 4).LE16(2).value_or(0))) return kTopologyDamaged;
  }
  std::uint8_t body[4 + 210];
  if (!input.ReadExact(body, sizeof body)) return kTopologyDamaged;
  switch (zw::ByteView(body, sizeof body).LE16(4 + 188).value_or(0)) {
    case 226: return kEthernet;
    case 227: case 228: return kTokenRing;
    default: return kTopologyUnknown;
  }
}

void ReadLanalyzerTrace(TraceReadContext& ctx) {
  TracewiseAnalysis& a = ctx.analysis;
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  std::uint8_t rh[zw::tf::kLanalyzerRecordHeaderSize];

  // The ten leading records, by position: 1 says whether the trace wrapped, 7 holds the date,
  // 9 where the frames start and where a wrapped trace continues.
  bool wrapped = false;
  std::uint32_t firstFrame = 0, wrapTarget = 0, wrapPoint = 0;
  for (int number = 1; number <= 10; ++number) {
    if (!in.ReadExact(rh, sizeof rh)) {
      ctx.EndEarly("the file ends inside the LANalyzer trace's header records");
      return;
    }
    const zw::tf::LanalyzerRecordHeader h = *zw::tf::ParseLanalyzerRecordHeader(zw::ByteView(rh, sizeof rh));
    const std::int64_t next = in.Position() + h.length;
    if (number == 1) wrapped = h.type == zw::tf::kLanalyzerRecordCyclicHeader;
    if (number == 7 || number == 9) {
      if (!ctx.ReadData(h.length)) return;
      const zw::ByteView d = ctx.Data();
      if (number == 7) {
        if (auto date = zw::tf::ParseLanalyzerSummaryDate(d)) {
          a.traceDate = DosDateTime(date->year, date->month, date->day, date->hour, date->minute, date->second);
          a.dateFromFile = false;
        }
      } else {
        firstFrame = d.LE32(4).value_or(0);
        wrapTarget = d.LE32(12).value_or(0);
        wrapPoint = d.LE32(16).value_or(0);
      }
    }
    if (!in.Seek(next)) {
      ctx.EndEarly("the file ends inside the LANalyzer trace's header records");
      return;
    }
  }
  if (wrapped && !in.Seek(firstFrame)) {
    ctx.EndEarly("the wrapped LANalyzer trace's first frame lies outside the file");
    return;
  }
  const std::int64_t start = in.Position();
  bool wrappedOnce = false;

  for (;;) {
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    const zw::tf::LanalyzerRecordHeader h = *zw::tf::ParseLanalyzerRecordHeader(zw::ByteView(rh, sizeof rh));
    if (h.type != zw::tf::kLanalyzerRecordPacket) break;
    if (!ctx.ReadData(h.length)) break;
    const zw::ByteView d = ctx.Data();
    std::array<std::uint8_t, zw::tf::kLanalyzerPacketHeaderSize> fixed{};
    std::memcpy(fixed.data(), d.data(), std::min(d.size(), fixed.size()));
    const zw::tf::LanalyzerPacketHeader p = *zw::tf::ParseLanalyzerPacketHeader(zw::ByteView(fixed));
    a.errorFlag = a.statusFlag = 0;
    if (ethernet && p.status != 0 && (p.status & 1)) a.errorFlag = a.statusFlag = 1;
    a.time = static_cast<double>(p.halfMicroseconds) * 0.5;
    a.sliced = p.length > p.stored + 4u;
    if (ctx.Hand(ctx.DataFrom(zw::tf::kLanalyzerPacketHeaderSize), p.length, p.stored + 4u)) break;
    if (wrapped) {
      const std::int64_t at = in.Position();
      if (wrappedOnce && at >= start) break;  // back at the first frame: every frame is read
      if (at == wrapPoint) {
        if (wrappedOnce || !in.Seek(wrapTarget)) break;
        wrappedOnce = true;
        if (in.Position() == start) break;
      }
    }
  }
}

}  // namespace

extern const TraceFormat kLanalyzerFormat;
constexpr TraceFormat kLanalyzerFormat{
    .code = kFormatLanalyzer, .name = "LANalyzer", .key = "lanalyzer", .extensions = {".TR1"}, .needsExtension = false,
    .detect = &DetectLanalyzer, .topology = &LanalyzerTopology, .read = &ReadLanalyzerTrace};

}  // namespace tw
