// Observer traces (the older fixed layout and the current one) and Observer's address table.

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "expert/readers/TraceFormats.h"
#include "platform/SettingsStore.h"

namespace tw {

namespace {

constexpr std::string_view kObserverKey = "SOFTWARE\\Network Instruments\\Observer\\General";

}  // namespace

std::optional<std::filesystem::path> ObserverAddressTablePath(const std::filesystem::path& folder,
                                                              std::string_view name) {
  if (name.empty() || name == "." || name == ".." || folder.empty()) return std::nullopt;
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  return folder / std::string(name);
}

void FindObserverAddressTable(TracewiseAnalysis& analysis, zw::ByteView header, const zw::SettingsStore* settings) {
  std::string name;
  if (settings) name = settings->GetString(kObserverKey, "CurrentAddressTable").value_or("");
  analysis.observerAddressTable = name.empty() ? "Local Address Table.adr" : name;
  constexpr std::string_view kMarker = "LocalAddressTable\\";
  std::string_view text = header.AsChars();
  std::size_t at = text.find(kMarker);
  if (at != std::string_view::npos) {
    std::string_view rest = text.substr(at + kMarker.size());
    analysis.observerAddressTable = std::string(rest.substr(0, rest.find('\0')));
  }
}

void LoadObserverAddressTable(TracewiseAnalysis& analysis, const std::filesystem::path& path) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::vector<std::uint8_t> bytes(kMaxObserverTableBytes);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  constexpr std::size_t kEntry = 80;
  for (std::size_t at = 0; at + kEntry <= bytes.size(); at += kEntry) {
    const std::uint8_t* e = bytes.data() + at;
    const char* name = reinterpret_cast<const char*>(e + 10);
    const std::size_t nameLength = strnlen(name, 18);
    if (nameLength == 0) continue;
    const std::string_view text(name, nameLength);
    AddNameEntry(analysis, text, std::span<const std::uint8_t>(e + 4, 6));
    if (e[28] | e[29] | e[30] | e[31]) AddNameEntry(analysis, text, std::span<const std::uint8_t>(e + 28, 4));
  }
}

namespace {

bool DetectObserver(const DetectionInput& in, TracewiseAnalysis& analysis, TraceEnvironment& env) {
  if (!Contains(in.header, "Observer")) return false;
  FindObserverAddressTable(analysis, in.header, env.settings);
  return true;
}

std::uint8_t ObserverTopology(TopologyInput& in) {
  // The bytes read hold offset 133..136 only when the file is long enough.
  if (!in.header.Has(133, 4)) return kTopologyUnknown;
  switch (in.header.LE32(133).value_or(0xFFFFFFFF)) {
    case 0: return kEthernet;
    case 1: return kTokenRing;
    case 2: return 2;
    default: return kTopologyUnknown;
  }
}

// The current layout: "ObserverPktBufferVersion=NN.NN", the offset of the first packet at 32,
// then packets with a 48-byte header (magic 0x88888888, sizes, the offset of the next packet,
// nanoseconds since 2000-01-01).
void ReadObserverPacketBuffer(TraceReadContext& ctx, zw::ByteView header) {
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  zw::ByteReader h(header);
  h.Skip(32);
  if (!in.Seek(h.LE16())) {
    ctx.EndEarly("the Observer trace's first packet lies outside the file");
    return;
  }
  std::uint8_t ph[48];
  bool first = true;
  for (;;) {
    const std::int64_t packetStart = in.Position();
    if (!ctx.ReadHeader(ph, sizeof ph)) break;
    zw::ByteReader p(zw::ByteView(ph, sizeof ph));
    const std::uint32_t magic = p.LE32();
    p.Skip(4);
    const std::uint32_t stored = p.LE16();
    const std::uint32_t onNetwork = p.LE16();  // with the frame check sequence
    const std::uint32_t frameAt = p.LE16();
    const std::uint32_t nextAt = p.LE16();
    p.Skip(3);
    const std::uint8_t type = p.U8();
    const std::uint16_t errors = p.LE16();
    p.Skip(18);
    const std::uint64_t nanoseconds = p.LE64();
    if (magic != 0x88888888u) {
      ctx.EndEarly("an Observer packet header is damaged");
      break;
    }
    if (frameAt < sizeof ph || nextAt < frameAt || !in.Seek(packetStart + frameAt)) {
      ctx.EndEarly("an Observer packet header is damaged");
      break;
    }
    if (!ctx.ReadData(std::min(stored, nextAt - frameAt))) break;
    if (!in.Seek(packetStart + nextAt)) {
      ctx.EndDamaged();
      break;
    }
    if (type != 0) continue;  // an information packet, not a frame
    const std::uint64_t seconds = nanoseconds / 1000000000u;
    if (first) {
      // 2000-01-01 is 946684800 s after 1970-01-01.
      ctx.SetTraceDate(DosDateOf1970Seconds(static_cast<std::int64_t>(seconds) + 946684800));
      first = false;
    }
    ctx.frame.time = static_cast<double>((seconds + 946684800u) % 86400u) * 1e6 +
                     static_cast<double>(nanoseconds % 1000000000u / 1000u);
    ctx.frame.errorFlag = errors != 0 ? 1 : 0;
    ctx.frame.statusFlag = 0;
    std::uint32_t captured = onNetwork, wire = stored;
    if (!ethernet) captured = onNetwork >= 4 ? onNetwork - 4 : onNetwork;
    else if (stored + 4 == onNetwork) wire = stored + 4;
    ctx.frame.sliced = stored + 4 < onNetwork;
    if (ctx.Hand(ctx.DataFrom(0), captured, wire)) break;
  }
}

void ReadObserverTrace(TraceReadContext& ctx) {
  TraceInput& in = ctx.input;
  const bool ethernet = ctx.Ethernet();
  if (auto table = ObserverAddressTablePath(ctx.env.observerTableFolder, ctx.trace.observerAddressTable))
    ctx.LoadAddressTable(*table);

  std::array<std::uint8_t, 113> header{};
  if (!ctx.ReadFileHeader(header, "an Observer trace's header")) return;
  const std::string_view text(reinterpret_cast<const char*>(header.data()), 32);
  if (text.starts_with("ObserverPktBufferVersion=")) {
    ReadObserverPacketBuffer(ctx, zw::ByteView(header));
    return;
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos || equals + 1 >= text.size() || text[equals + 1] < '0' ||
      text[equals + 1] > '9') {
    ctx.EndEarly("the Observer trace's header holds no version number");
    return;
  }
  const int version = text[equals + 1] - '0';

  std::uint8_t rh[44];
  for (;;) {
    const std::int64_t recordStart = in.Position();
    if (!ctx.ReadHeader(rh, sizeof rh)) break;
    // The record header: the next record's offset at 12, then from 28 the frame length, the
    // status, the time in milliseconds and the stored length.
    zw::ByteReader r(zw::ByteView(rh, sizeof rh));
    r.Skip(12);
    const std::uint32_t next = r.LE32();
    r.Skip(12);
    const std::uint32_t length = r.LE32();
    const std::uint32_t status = r.LE32();
    const std::uint32_t milliseconds = r.LE32();
    const std::uint32_t stored = r.LE32();
    if (!ctx.ReadData(stored)) break;
    ctx.frame.errorFlag = (status & 0x02) ? 1 : 0;
    ctx.frame.statusFlag = (status & 0x01) ? 1 : 0;
    std::uint32_t captured = stored, wire = stored;
    if (version < 4) {
      if (ethernet) captured = wire = stored + 4;
    } else {
      StoredFrameLengths(ethernet, length, stored, captured, wire);
    }
    ctx.frame.time = static_cast<double>(milliseconds) * 1000.0;
    ctx.frame.sliced = false;
    if (ctx.Hand(ctx.DataFrom(0), captured, wire)) break;
    if (next == 0) break;
    // The next record must lie after this one.
    if (next <= recordStart) {
      ctx.EndEarly("an Observer record points back into the trace (the trace is damaged)");
      break;
    }
    if (!in.Seek(next)) {
      ctx.EndDamaged();
      break;
    }
  }
}

}  // namespace

extern const TraceFormat kObserverFormat;
constexpr TraceFormat kObserverFormat{
    .code = kFormatObserver, .name = "Observer", .key = "observer", .extensions = {".BFR"}, .needsExtension = false,
    .detect = &DetectObserver, .topology = &ObserverTopology, .read = &ReadObserverTrace};

}  // namespace tw
