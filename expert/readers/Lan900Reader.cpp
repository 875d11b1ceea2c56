// LAN900 traces.

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "expert/readers/TraceFormats.h"

namespace tw {

namespace {

bool DetectLan900(const DetectionInput& in, TracewiseAnalysis&, TraceEnvironment&) {
  return in.size >= 0x20000 && in.header.U8(0).value_or(0) == 0x03 && in.header.U8(1).value_or(0) == 0x94;
}

// The medium is in the frame records: a probe-only read finds it in the first one.
std::uint8_t Lan900Topology(TopologyInput& in) {
  in.input.Close();
  TracewiseAnalysis& analysis = in.analysis;
  const std::string savedPath = analysis.tracePath;
  const std::uint8_t savedFormat = analysis.formatCode;
  analysis.tracePath = in.path.string();
  analysis.formatCode = kFormatLan900;
  std::optional<std::uint8_t> found;
  ReadTraceFileProbe(analysis, in.env, found);
  analysis.tracePath = savedPath;
  analysis.formatCode = savedFormat;
  return found.value_or(kTopologyUnknown);
}

void ReadLan900Trace(TraceReadContext& ctx) {
  TraceInput& in = ctx.input;
  constexpr std::int64_t kPage = 65536;
  constexpr std::size_t kMaxPages = 4096;
  constexpr std::size_t kCountsAt = 8238;
  std::vector<std::uint8_t> header(kCountsAt + 2 * kMaxPages);
  const std::size_t got = in.Read(header.data(), header.size());
  // The first and last page at 42, the frame count of each page from kCountsAt on.
  zw::ByteReader h(zw::ByteView(header.data(), got));
  h.Skip(42);
  const std::uint16_t firstPage = h.LE16();
  const std::uint16_t lastPage = h.LE16();
  if (got < 46) {
    ctx.EndEarly("the file is too short for a LAN900 trace's header");
    return;
  }
  if (lastPage == 0 || lastPage < firstPage) return;  // no frames
  const std::size_t pages = std::min<std::size_t>(static_cast<std::size_t>(lastPage - firstPage) + 1, kMaxPages);
  std::vector<std::uint32_t> counts(pages, 0);
  h.Seek(kCountsAt);
  for (std::size_t i = 0; i < pages; ++i) counts[i] = h.LE16();

  std::size_t page = 0;               // index of the page being read (page 1 of the file)
  std::uint64_t countedSoFar = counts.empty() ? 0 : counts[0];
  std::uint64_t total = 0;
  for (std::uint32_t c : counts) total += c;
  std::uint64_t accepted = 0;
  if (!in.Seek(kPage)) {
    ctx.EndDamaged();
    return;
  }
  std::uint8_t rh[12];
  while (accepted < total) {
    if (accepted >= countedSoFar) {
      // The counted frames of this page are read: on to the next page.
      if (++page >= pages) break;
      countedSoFar += counts[page];
      if (!in.Seek(static_cast<std::int64_t>(page + 1) * kPage)) {
        ctx.EndDamaged();
        break;
      }
      continue;
    }
    if (!ctx.ReadHeader(rh, sizeof rh)) {
      if (in.AtEnd()) ctx.EndEarly("the file ends before the frame counts of its pages");
      break;
    }
    // The record header: type, medium, length, status, then the time words at 5.
    zw::ByteReader r(zw::ByteView(rh, sizeof rh));
    const std::uint8_t type = r.U8();
    const unsigned medium = r.U8() & 0x1Fu;
    const std::uint32_t n = r.LE16();
    const std::uint8_t status = r.U8();
    const std::uint16_t ticksLow = r.LE16(), ticksHigh = r.LE16(), timerCount = r.LE16();
    if (!ctx.ReadData(n)) break;
    if (type != 0x82) continue;
    const std::optional<std::uint8_t> topology =
        medium == 5 || medium == 7 ? std::optional<std::uint8_t>(kEthernet)
                                   : medium == 6 ? std::optional<std::uint8_t>(kTokenRing) : std::nullopt;
    if (ctx.progress.probeOnly) {
      ctx.probeTopology = topology.value_or(kTopologyUnknown);
      ++ctx.frameCounter;
      ++ctx.progress.packetsProcessed;
      break;
    }
    if (!topology) continue;
    ++accepted;
    ctx.frame.errorFlag = (status & 0x01) ? 1 : 0;
    ctx.frame.statusFlag = (status & 0x02) ? 1 : 0;
    ctx.frame.time = TraceTimeFromWords(ticksHigh, ticksLow, timerCount);
    const std::uint32_t frameLength = zw::ByteReader(ctx.Data()).LE16();
    std::uint32_t captured = frameLength, wire = frameLength;
    if (n + 2 != frameLength) wire = n + 2;
    // The frame is the record's data after its length word; nothing of the next record.
    ctx.frame.sliced = false;
    if (ctx.Hand(ctx.DataFrom(2), captured, wire)) break;
  }
}

}  // namespace

extern const TraceFormat kLan900Format;
constexpr TraceFormat kLan900Format{
    .code = kFormatLan900, .name = "LAN900", .key = "lan900", .extensions = {".DAT"}, .needsExtension = true,
    .detect = &DetectLan900, .topology = &Lan900Topology, .read = &ReadLan900Trace};

}  // namespace tw
