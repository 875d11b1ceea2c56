// Reading a trace: format and topology detection, the read sequence and the reader contract.

#include "expert/TraceReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <vector>

#include "expert/ReadTraceFileModel.h"
#include "expert/SnifferReader.h"
#include "platform/SettingsStore.h"

namespace tw {

namespace {

constexpr std::string_view kCaption = "Tracewise";
constexpr std::string_view kObserverKey = "SOFTWARE\\Network Instruments\\Observer\\General";
constexpr std::size_t kHeaderBytes = 200;

bool StartsWith(zw::ByteView header, std::string_view text) {
  return header.size() >= text.size() && std::memcmp(header.data(), text.data(), text.size()) == 0;
}

bool Contains(zw::ByteView header, std::string_view text) {
  return header.AsChars().find(text) != std::string_view::npos;
}

std::int32_t ClampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::int32_t>::max()));
}

std::string UpperFileName(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

// ---- Reader contract -------------------------------------------------------------------------

void TraceReadContext::SetFrame(std::span<const std::uint8_t> frame, std::uint32_t capturedLength) {
  TracewiseAnalysis& a = analysis;
  // The frame counts its whole length; its first bytes, up to the buffer, are analysed.
  std::uint32_t cap = std::min<std::uint32_t>(a.packetLengthCap, kPacketBufferSize);
  std::uint32_t held = std::min(capturedLength, cap);
  std::size_t stored = std::min<std::size_t>(frame.size(), cap);
  if (stored) std::memcpy(a.packetBuffer.data(), frame.data(), stored);
  if (held > stored) std::memset(a.packetBuffer.data() + stored, 0, held - stored);
  a.capturedLength = static_cast<std::uint16_t>(std::min<std::uint32_t>(capturedLength, 0xFFFF));
}

bool TraceReadContext::Deliver() {
  TracewiseAnalysis& a = analysis;
  if (a.probeOnly) {
    ++frameCounter;
    ++a.packetsProcessed;
    return true;
  }
  if (a.lastInputCheck != 0) return false;
  bool stop = env.sink ? env.sink->ProcessPacket(a, frameCounter) : false;
  if (env.progress) env.progress->Yield();
  return stop;
}

bool TraceReadContext::StopRequested() {
  if (!analysis.stopRequested) return false;
  EndEarly("the read was stopped");
  return true;
}

void TraceReadContext::EndEarly(std::string_view reason) {
  analysis.partiallyRead = true;
  if (analysis.readEndReason.empty()) analysis.readEndReason = std::string(reason);
}

void TraceReadContext::EndDamaged() {
  EndEarly("the file ends inside the record after frame " + std::to_string(frameCounter) +
           " (the trace is cut short or damaged)");
}

void TraceReadContext::NoteOversize() {
  ++analysis.oversizeFrames;
  analysis.sliced = true;
}

bool TraceReadContext::ReadData(std::size_t length) {
  if (record.size() < kRecordArea) record.resize(kRecordArea);
  const std::size_t take = std::min(length, kRecordArea);
  recordLength = input.Read(record.data(), take);
  if (recordLength != take || !input.Skip(static_cast<std::int64_t>(length - take))) {
    EndDamaged();
    return false;
  }
  return true;
}

bool TraceReadContext::ReadFileHeader(std::span<std::uint8_t> out, std::string_view what) {
  if (input.ReadExact(out.data(), out.size())) return true;
  EndEarly("the file is too short for " + std::string(what));
  return false;
}

bool TraceReadContext::ReadHeader(std::uint8_t* out, std::size_t count) {
  const std::size_t got = input.Read(out, count);
  if (got == count) return true;
  if (got != 0) EndDamaged();
  return false;
}

bool TraceReadContext::Hand(std::span<const std::uint8_t> frame, std::uint32_t capturedLength,
                            std::uint32_t wireLength) {
  TracewiseAnalysis& a = analysis;
  if (frame.size() > kPacketBufferSize) NoteOversize();
  SetFrame(frame, capturedLength);
  a.wireLength = static_cast<std::uint16_t>(std::min<std::uint32_t>(wireLength, 0xFFFF));
  a.lastInputCheck = 0;
  const bool stop = Deliver();
  NotePosition();
  return stop || StopRequested();
}

void TraceReadContext::NotePosition() { analysis.filePosition = ClampToInt32(input.Position()); }

void ShowPacketTooLarge(zw::MessageSink& messages) {
  messages.Show("Packet too large to process.", "File Read Error", zw::mb::Ok | zw::mb::IconStop);
}

void ShowReadEnd(const TracewiseAnalysis& a, zw::MessageSink& messages) {
  std::string text;
  if (!a.readEndReason.empty()) {
    text = "The trace was not read to its end: " + a.readEndReason + ".\r\n" + std::to_string(a.framesRead) +
           (a.framesRead == 1 ? " frame was read." : " frames were read.");
  }
  if (a.oversizeFrames > 0) {
    if (!text.empty()) text += "\r\n";
    text += a.oversizeFrames == 1
                ? std::string("1 frame longer than 18000 bytes was analysed from its first 18000 bytes.")
                : std::to_string(a.oversizeFrames) +
                      " frames longer than 18000 bytes were analysed from their first 18000 bytes.";
  }
  if (text.empty()) return;
  messages.Show(text, "File Read Error",
                zw::mb::Ok | (a.readEndReason.empty() ? zw::mb::IconInformation : zw::mb::IconExclamation));
}

double TraceTimeFromWords(std::uint32_t high, std::uint32_t low, std::uint32_t count) {
  return (static_cast<double>(high) * 65536.0 + low) * 54924.655123284 + count * 0.8380965151946898;
}

void ReadProgressHost::WaitForClose(ReadTraceFileModel& model) {
  for (int i = 0; i < 20 && !model.ReadyToClose(); ++i) model.ShowProgressTimerTimer(false);
}

// ---- Format table ----------------------------------------------------------------------------

std::string_view TraceFormatName(std::uint8_t formatCode) {
  switch (formatCode) {
    case kFormatDa30: return "DA-30";
    case kFormatDataGlance: return "DataGLANce";
    case kFormatFireBerd: return "FireBerd 500";
    case kFormatInternetworkAdvisor: return "Internetwork Advisor";
    case kFormatLan900: return "LAN900";
    case kFormatLanalyzer: return "LANalyzer";
    case kFormatLanDecoder: return "LANdecoder";
    case kFormatLanWatch: return "LANWatch";
    case kFormatNetLens: return "NetLens";
    case kFormatNetSight: return "LANDesk/NetSight";
    case kFormatNetworkMonitor: return "Network Monitor";
    case kFormatSniffer: return "Sniffer";
    case kFormatObserver: return "Observer";
    case kFormatPacketFile: return "CableVane";
    default: return {};
  }
}

TraceReaderFn TraceReaderFor(std::uint8_t formatCode) {
  switch (formatCode) {
    case kFormatDa30: return &ReadDa30Trace;
    case kFormatDataGlance: return &ReadDataGlanceTrace;
    case kFormatFireBerd: return &ReadFireBerdTrace;
    case kFormatInternetworkAdvisor: return &ReadInternetworkAdvisorTrace;
    case kFormatLan900: return &ReadLan900Trace;
    case kFormatLanalyzer: return &ReadLanalyzerTrace;
    case kFormatLanDecoder: return &ReadLanDecoderTrace;
    case kFormatLanWatch: return &ReadLanWatchTrace;
    case kFormatNetLens: return &ReadFireBerdTrace;
    case kFormatNetSight: return &ReadNetSightTrace;
    case kFormatNetworkMonitor: return &ReadNetworkMonitorTrace;
    case kFormatSniffer: return &ReadSnifferTrace;
    case kFormatObserver: return &ReadObserverTrace;
    case kFormatPacketFile: return &ReadAnalyzerPacketFile;
    default: return nullptr;
  }
}

// ---- Detection -------------------------------------------------------------------------------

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

std::uint8_t DetectTraceFormat(TracewiseAnalysis& analysis, const std::filesystem::path& path, bool& error,
                               TraceEnvironment& env) {
  error = false;
  auto show = [&](std::string_view text) {
    if (env.messages) env.messages->Show(text, kCaption, zw::mb::Ok | zw::mb::IconStop);
  };
  TraceInput input;
  if (!input.Open(path)) {
    show("Unable to open file.  Check the path and file Name.");
    error = true;
    return kFormatNotATrace;
  }
  const std::int64_t size = input.Size();
  if (size < 40) {
    show("File too short.");
    error = true;
    return kFormatNotATrace;
  }
  std::array<std::uint8_t, kHeaderBytes> buffer{};
  std::size_t got = input.Read(buffer.data(), buffer.size());
  input.Close();
  if (got < 40) {
    error = true;  // the file shrank under us: a read error
    return kFormatNotATrace;
  }
  const zw::ByteView h(buffer.data(), got);
  const std::string name = UpperFileName(path);
  auto nameHas = [&](std::string_view text) { return name.find(text) != std::string::npos; };
  analysis.observerAddressTable = "LocalAddressTable.adr";

  std::uint8_t b0 = h.U8(0).value_or(0);
  // Our own packet files come first: bytes after their 50-byte header are payload of the first
  // packet, which must never make the file look like another format.
  if ((nameHas(".PKT") || nameHas(".ZQC")) && (b0 == 6 || b0 == 7)) return kFormatPacketFile;
  if (StartsWith(h, "TRS") || StartsWith(h, "NSE")) {
    analysis.snifferCompressed = (h.LE16(35).value_or(0) & 1) != 0;
    return kFormatSniffer;
  }
  std::uint16_t w0 = h.LE16(0).value_or(0);
  if (w0 == 0x1001 || w0 == 0x1007) return kFormatLanalyzer;
  std::uint8_t b40 = h.U8(40).value_or(0);
  if (h.AsChars().find(std::string_view("\x1A\x00", 2)) != std::string_view::npos && (b40 == 1 || b40 == 3) &&
      nameHas(".CAP"))
    return kFormatNetSight;
  if (StartsWith(h, "EXRS")) return kFormatDa30;
  if (StartsWith(h, "LAN")) return kFormatLanDecoder;
  if (StartsWith(h, "PKTDMP")) return kFormatLanWatch;
  if (Contains(h, "HPDATA0")) return kFormatInternetworkAdvisor;
  if (auto b130 = h.U8(130), b131 = h.U8(131); b130 && b131 && *b130 >= 1 && *b130 <= 3) {
    unsigned low = *b131 & 7u;
    if ((low == 0 || low == 1 || low == 4 || low == 5) && nameHas(".DGC")) return kFormatDataGlance;
  }
  if (b0 == 0x44 && h.LE32(22).value_or(100000) < 100000 && (nameHas(".S04") || nameHas(".T04"))) return kFormatNetLens;
  if (Contains(h, "ProbeApps")) return kFormatFireBerd;
  // Network Monitor 1.x, and 2.x, which tools write today.
  if (StartsWith(h, "RTSS") || StartsWith(h, "GMBU")) return kFormatNetworkMonitor;
  if (nameHas(".DAT") && size >= 0x20000 && b0 == 0x03 && h.U8(1).value_or(0) == 0x94) return kFormatLan900;
  if (Contains(h, "Observer")) {
    FindObserverAddressTable(analysis, h, env.settings);
    return kFormatObserver;
  }
  return kFormatNotATrace;
}

namespace {

std::uint8_t LanalyzerTopology(TraceInput& input) {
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

}  // namespace

std::uint8_t DetectTraceTopology(TracewiseAnalysis& analysis, std::uint8_t formatCode,
                                 const std::filesystem::path& path, bool& error, TraceEnvironment& env) {
  TraceInput input;
  bool denied = false;
  if (!input.Open(path, nullptr, &denied)) {
    if (!denied) error = true;
    return kTopologyUnknown;
  }
  if (input.Size() < 50) return kTopologyUnknown;
  std::array<std::uint8_t, 140> buffer{};
  std::size_t got = input.Read(buffer.data(), buffer.size());
  const zw::ByteView h(buffer.data(), got);
  const std::string name = UpperFileName(path);
  constexpr std::uint8_t U = kTopologyUnknown;

  switch (formatCode) {
    case kFormatDa30: {
      std::uint32_t at = 0;
      std::uint8_t rec[16];
      if (!h.TryLE32(22, at) || !input.Seek(at) || !input.ReadExact(rec, sizeof rec)) return U;
      std::uint32_t v = zw::ByteView(rec, sizeof rec).LE32(4).value_or(0);
      return v == 30 ? kTokenRing : v == 40 ? kEthernet : U;
    }
    case kFormatDataGlance:
      switch (h.U8(130).value_or(0)) {
        case 1: return 2;
        case 2: return kTokenRing;
        case 3: return kEthernet;
        default: return U;
      }
    case kFormatFireBerd: {
      std::uint8_t rh[10];
      std::array<std::uint8_t, 3> d{};
      if (!input.Seek(76) || !input.ReadExact(rh, sizeof rh)) return U;
      std::size_t length = std::min<std::size_t>(zw::ByteView(rh, 10).LE16(0).value_or(0), kPacketBufferSize);
      input.Read(d.data(), std::min<std::size_t>(length, d.size()));
      if (!(d[0] & 0x10) || d[0] == 0xFF) return kEthernet;
      if (d[0] == 0x10 && d[1] == 0x00 && (d[2] == 0x5A || d[2] == 0x5D || d[2] == 0xE0)) return kEthernet;
      return kTokenRing;
    }
    case kFormatInternetworkAdvisor:
      switch (h.LE32(24).value_or(0)) {
        case 1: case 2: case 5: case 7: case 8: return kEthernet;
        case 3: case 4: return kTokenRing;
        default: return U;
      }
    case kFormatLan900: {
      input.Close();
      std::string savedPath = analysis.tracePath;
      std::uint8_t savedFormat = analysis.formatCode;
      analysis.tracePath = path.string();
      analysis.formatCode = formatCode;
      std::optional<std::uint8_t> found;
      ReadTraceFileProbe(analysis, env, found);
      analysis.tracePath = savedPath;
      analysis.formatCode = savedFormat;
      return found.value_or(U);
    }
    case kFormatLanalyzer: return LanalyzerTopology(input);
    case kFormatLanDecoder:
      switch (h.U8(90).value_or(0)) {
        case 1: return kEthernet;
        case 2: return kTokenRing;
        default: return U;
      }
    case kFormatLanWatch: {
      std::uint16_t v = h.LE16(12).value_or(0);
      if (v >= 256 && v <= 511) return kEthernet;
      if (v >= 768 && v <= 1023) return kTokenRing;
      return U;
    }
    case kFormatNetLens:
      if (name.find(".T04") != std::string::npos) return kTokenRing;
      if (name.find(".S04") != std::string::npos) return kEthernet;
      return U;
    case kFormatNetSight:
      switch (h.LE16(40).value_or(0)) {
        case 1: return kEthernet;
        case 3: return kTokenRing;
        default: return U;
      }
    case kFormatNetworkMonitor:
      switch (h.U8(6).value_or(0)) {
        case 1: return kEthernet;
        case 2: return kTokenRing;
        default: return U;
      }
    case kFormatSniffer:
      switch (h.U8(32).value_or(0xFF)) {
        case 0: return kTokenRing;
        case 1: case 3: return kEthernet;
        case 2: return 3;
        case 7: return 4;
        case 9: return 2;
        default: return U;
      }
    case kFormatObserver: {
      if (!h.Has(133, 4)) {
        // The 140 bytes read hold offset 133..136 only when the file is long enough.
        return U;
      }
      switch (h.LE32(133).value_or(0xFFFFFFFF)) {
        case 0: return kEthernet;
        case 1: return kTokenRing;
        case 2: return 2;
        default: return U;
      }
    }
    case kFormatPacketFile: return name.find(".PKT") != std::string::npos ? kEthernet : kTokenRing;
    default: return U;
  }
}

// ---- The read sequence -----------------------------------------------------------------------

namespace {

struct ReadOutcome {
  std::optional<std::uint8_t> probeTopology;
};

ReadOutcome RunRead(TracewiseAnalysis& a, bool probeOnly, TraceEnvironment& env) {
  ReadProgressHost quietHost;
  ReadProgressHost& host = env.progress ? *env.progress : quietHost;
  ReadTraceFileModel model(a);

  // 1-2. Time accounting, time constants, a new model.
  a.elapsedTraceTime = 0;
  model.traceDurationText = "00:00:00";
  InitTimeConstants(a);
  ResetModel(a);

  // 3-5. Reader state.
  a.probeOnly = probeOnly;
  a.packetLengthCap = kPacketLengthCap;
  a.partiallyRead = false;
  a.readEndReason.clear();
  a.oversizeFrames = 0;
  a.sliced = false;
  a.errorFlag = a.statusFlag = 0;
  a.time = 0;
  a.capturedLength = a.wireLength = 0;
  a.lastInputCheck = 0;
  a.lastBlockBytes = 0;
  a.firstPacketCopy = {};
  a.packetBuffer = {};
  a.listeningPorts.reset();
  a.dateFromFile = true;
  a.headerSeconds = 0;

  // 4, 6. The file, its date and size.
  TraceInput input;
  std::string openError;
  bool opened = input.Open(a.tracePath, &openError);
  a.traceDate = opened ? input.DosDate() : 0;
  a.fileSize = ClampToInt32(input.Size());
  a.filePosition = 0;

  // 7. The progress window.
  model.progress = 0;
  a.stopRequested = false;
  model.FormActivate(std::filesystem::path(a.tracePath).filename().string());
  host.Show(model);

  // 8. Line speed and rate for the topology; a reader whose header states the speed changes both.
  a.lineSpeed = a.topology == kTokenRing ? 16 : 10;
  a.lineRate = LineRateForSpeed(a.lineSpeed);
  a.traceLineSpeed = a.lineSpeed;

  // 9. Counters and totals.
  ResetUtilizationSample(a);
  a.framesRead = 0;
  a.dlcStations = a.dlcPeers = a.routedFrames = a.macFrames = 0;
  a.ipAddresses = a.ipSenders = a.ipxAddresses = a.ipxSenders = 0;
  a.ringPollTable = {};
  a.nameScratch = {};
  a.stationAccounting = false;
  a.networkHeaderIndex = 0;
  a.ampFrame = false;
  a.previousFrameTime = a.sampleStartTime = 0;
  a.finished = false;

  // 10. Tree heads (made by ResetModel), the decoder's start state.
  a.packetsProcessed = 0;
  a.lastFragmentNumber = -2;
  a.fragmentPortTable = {};
  model.cancelCaption = "&Stop";
  if (env.sink) env.sink->StartRead(a);

  // 11. The format's reader.
  TraceReadContext ctx(a, input, env, &model);
  TraceReaderFn reader = TraceReaderFor(a.formatCode);
  if (!opened) {
    ctx.EndEarly("the file could not be opened" + (openError.empty() ? std::string() : " (" + openError + ")"));
  } else if (!reader) {
    ctx.EndEarly(TraceFormatName(a.formatCode).empty()
                     ? std::string("the file is not a trace of a format Tracewise reads")
                     : "Tracewise has no reader for " + std::string(TraceFormatName(a.formatCode)) + " traces");
  } else if (a.topology != kEthernet && a.topology != kTokenRing && !probeOnly) {
    ctx.EndEarly("the trace's network is neither Ethernet nor Token Ring");
  } else {
    reader(ctx);
  }
  a.framesRead = ctx.frameCounter;
  ctx.NotePosition();
  if (!probeOnly && env.messages) ShowReadEnd(a, *env.messages);

  // 12. Close the file and the last, partial second.
  input.Close();
  CloseUtilizationSample(a);

  // 13-15.
  a.waitCounter = 0;
  a.finished = true;
  if (probeOnly) {
    std::memcpy(a.firstPacketCopy.data(), a.packetBuffer.data(), a.firstPacketCopy.size());
  } else {
    MarkAllServerDirections(a, a.netTree.root());
    host.WaitForClose(model);
  }
  host.Close();

  // 16. The windows that depend on the trace refill at their next activation.
  a.mainWindowRefill = a.stationStatsRefill = a.networkStatsRefill = a.toolboxRefill = true;
  return {ctx.probeTopology};
}

}  // namespace

void ReadTraceFileProbe(TracewiseAnalysis& analysis, TraceEnvironment& env, std::optional<std::uint8_t>& topology) {
  topology = RunRead(analysis, true, env).probeTopology;
}

bool ReadTraceFile(TracewiseAnalysis& analysis, bool probeOnly, TraceEnvironment& env) {
  RunRead(analysis, probeOnly, env);
  return true;
}

}  // namespace tw
