// Reading a trace: the read sequence and the reader contract.

#include "expert/readers/TraceReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <limits>
#include <vector>

#include "expert/readers/ReadTraceFileModel.h"
#include "expert/readers/TraceFormats.h"

namespace tw {

namespace {

std::int32_t ClampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::int32_t>::max()));
}

bool IsLeap4(std::int64_t year) { return year % 4 == 0; }

}  // namespace

// ---- Reader contract -------------------------------------------------------------------------

void PlaceFrame(TracewiseAnalysis& a, const TraceFrame& frame) {
  // The frame counts its whole length; its first bytes, up to the buffer, are analysed.
  const std::uint32_t cap = std::min<std::uint32_t>(a.packetLengthCap, kPacketBufferSize);
  const std::uint32_t held = std::min(frame.capturedLength, cap);
  const std::size_t stored = std::min<std::size_t>(frame.bytes.size(), cap);
  if (stored) std::memcpy(a.packetBuffer.data(), frame.bytes.data(), stored);
  if (held > stored) std::memset(a.packetBuffer.data() + stored, 0, held - stored);
  a.capturedLength = static_cast<std::uint16_t>(std::min<std::uint32_t>(frame.capturedLength, 0xFFFF));
  a.wireLength = static_cast<std::uint16_t>(std::min<std::uint32_t>(frame.wireLength, 0xFFFF));
  a.time = frame.time;
  a.errorFlag = frame.errorFlag;
  a.statusFlag = frame.statusFlag;
  a.sliced = frame.sliced;
}

bool TraceReadContext::Deliver() {
  TracewiseAnalysis& a = analysis_;
  if (a.probeOnly) {
    // A probe keeps the first frame's bytes (the topology and the File Summary read them).
    PlaceFrame(a, frame);
    ++frameCounter;
    ++a.packetsProcessed;
    return true;
  }
  if (a.lastInputCheck != 0) return false;
  bool stop = env.sink ? env.sink->ProcessPacket(a, frame, frameCounter) : false;
  if (env.progress) env.progress->Yield();
  return stop;
}

bool TraceReadContext::StopRequested() {
  if (!progress.stopRequested) return false;
  EndEarly("the read was stopped");
  return true;
}

void TraceReadContext::EndEarly(std::string_view reason) {
  progress.partiallyRead = true;
  if (progress.readEndReason.empty()) progress.readEndReason = std::string(reason);
}

void TraceReadContext::EndDamaged() {
  EndEarly("the file ends inside the record after frame " + std::to_string(frameCounter) +
           " (the trace is cut short or damaged)");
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

bool TraceReadContext::Hand(std::span<const std::uint8_t> bytes, std::uint32_t capturedLength,
                            std::uint32_t wireLength) {
  if (bytes.size() > kPacketBufferSize) {
    ++progress.oversizeFrames;
    frame.sliced = true;
  }
  frame.bytes = bytes;
  frame.capturedLength = capturedLength;
  frame.wireLength = wireLength;
  progress.lastInputCheck = 0;
  const bool stop = Deliver();
  NotePosition();
  return stop || StopRequested();
}

void TraceReadContext::SetTraceDate(std::uint32_t dosDate) {
  trace.traceDate = dosDate;
  trace.dateFromFile = false;
}

void TraceReadContext::NotePosition() { progress.filePosition = ClampToInt32(input.Position()); }

void TraceReadContext::LoadAddressTable(const std::filesystem::path& path) { LoadObserverAddressTable(analysis_, path); }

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
  return (static_cast<double>(high) * 65536.0 + low) * kClockTickMicros + count * kTimerCountMicros;
}

void StoredFrameLengths(bool ethernet, std::uint32_t length, std::uint32_t stored, std::uint32_t& captured,
                        std::uint32_t& wire) {
  if (length == stored) {
    captured = ethernet ? length + 4 : length;
    wire = ethernet ? stored + 4 : stored;
  } else {
    captured = ethernet ? length + 4 : stored;
    wire = stored;
  }
}

std::uint32_t DosDateOf1970Seconds(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  std::int64_t day = seconds / 86400 + 1;
  const std::int64_t secondOfDay = seconds % 86400;
  std::int64_t year = 1970;
  while (day > (IsLeap4(year) ? 366 : 365)) {
    day -= IsLeap4(year) ? 366 : 365;
    ++year;
  }
  const auto& months = TracewiseCalendar[IsLeap4(year) && year % 100 != 0 ? 1 : 0];
  int month = 0;
  while (month < 11 && day > months[static_cast<std::size_t>(month)]) {
    day -= months[static_cast<std::size_t>(month)];
    ++month;
  }
  return DosDateTime(static_cast<int>(std::min<std::int64_t>(year, 9999)), month + 1, static_cast<int>(day),
                     static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                     static_cast<int>(secondOfDay % 60));
}

void ReadProgressHost::WaitForClose(ReadTraceFileModel& model) {
  for (int i = 0; i < 20 && !model.ReadyToClose(); ++i) model.ShowProgressTimerTimer(false);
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
  const TraceFormat* format = FindTraceFormat(a.formatCode);
  if (!opened) {
    ctx.EndEarly("the file could not be opened" + (openError.empty() ? std::string() : " (" + openError + ")"));
  } else if (!format) {
    ctx.EndEarly("the file is not a trace of a format Tracewise reads");
  } else if (a.topology != kEthernet && a.topology != kTokenRing && !probeOnly) {
    ctx.EndEarly("the trace's network is neither Ethernet nor Token Ring");
  } else {
    format->read(ctx);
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
