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
    if (!input.Skip(zw::tf::ParseLanalyzerRecordHeader(zw::ByteView(rh, 4))->length)) return kTopologyDamaged;
  }
  std::uint8_t body[4 + 210];
  if (!input.ReadExact(body, sizeof body)) return kTopologyDamaged;
  zw::ByteReader b(zw::ByteView(body, sizeof body));
  b.Skip(4 + 188);
  switch (b.LE16()) {
    case 226: return kEthernet;
    case 227: case 228: return kTokenRing;
    default: return kTopologyUnknown;
  }
}

void ReadLanalyzerTrace(TraceReadContext& ctx) {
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
          ctx.trace.traceDate = DosDateTime(date->year, date->month, date->day, date->hour, date->minute, date->second);
          ctx.trace.dateFromFile = false;
        }
      } else {
        // The index record: the first frame at 4, a wrapped trace's continuation at 12 and
        // its wrap point at 16.
        zw::ByteReader index(d);
        index.Skip(4);
        firstFrame = index.LE32();
        index.Skip(4);
        wrapTarget = index.LE32();
        wrapPoint = index.LE32();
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
    ctx.frame.errorFlag = ctx.frame.statusFlag = 0;
    if (ethernet && p.status != 0 && (p.status & 1)) ctx.frame.errorFlag = ctx.frame.statusFlag = 1;
    ctx.frame.time = static_cast<double>(p.halfMicroseconds) * 0.5;
    ctx.frame.sliced = p.length > p.stored + 4u;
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
