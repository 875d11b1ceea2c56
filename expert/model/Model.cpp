// The analysis state of Tracewise: reset, time constants, trees, utilisation sampling and the
// marking of conversation directions after a read.

#include "expert/model/Model.h"

#include "expert/model/DecoderCodes.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tw {

TracewiseAnalysis::TracewiseAnalysis() {
  InitTimeConstants(*this);
  ResetUtilizationSample(*this);
}

TracewiseAnalysis& TheAnalysis() {
  static auto* analysis = new TracewiseAnalysis();  // lives for the whole run
  return *analysis;
}

void InitTimeConstants(TracewiseAnalysis& a) {
  TimeConstants& t = a.timeConstants;
  t.microsecondsPerSecond = 1000000.0;
  t.ticksPerSecond = 18.206759746700236;
  t.ticksPerMicrosecond = t.ticksPerSecond / t.microsecondsPerSecond;
  t.ticksPerDay = t.ticksPerSecond * 86400.0;
  t.microsecondsPerTick = 54924.655123284;
  t.microsecondsPerTimerCount = 0.8380965151946898;
  t.constant3225 = 32.25806452;
  t.constant3225PerMicrosecond = t.constant3225 / t.microsecondsPerSecond;
  t.constant31000 = 31000.0;
  t.constant0775 = 0.775;
  static constexpr std::uint8_t kRem[6] = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x08};
  static constexpr std::uint8_t kZeros[6] = {};
  t.ringErrorMonitor = Address6::From(kRem, 6);
  t.zero4 = ShortString<4>::From(kZeros, 4);
  t.nullAddress = Address6::From(kZeros, 6);
}

void ResetModel(TracewiseAnalysis& a) {
  a.AnalysisHeadList.Clear();
  a.AnalysisPacketList.Clear();
  a.dlcTree.Reset();
  a.netTree.Reset();
  a.nameTree.Reset();
}

DlcTree::Node* InsertDlcNode(TracewiseAnalysis& a, std::span<const std::uint8_t> key) { return a.dlcTree.Insert(key); }
NetTree::Node* InsertNetNode(TracewiseAnalysis& a, std::span<const std::uint8_t> key) { return a.netTree.Insert(key); }
NameTree::Node* InsertNameNode(TracewiseAnalysis& a, std::span<const std::uint8_t> key) { return a.nameTree.Insert(key); }

void AddNameEntry(TracewiseAnalysis& a) {
  NameScratch& s = a.nameScratch;
  if (a.nameTree.Find(s.address)) return;  // the first name seen for an address stays
  NameTree::Node* node = InsertNameNode(a, s.address.span());
  TNameHead head;
  head.name = Name41::From(s.name);
  node->data.nameHead = a.AnalysisHeadList.Append(head);
}

void AddNameEntry(TracewiseAnalysis& a, std::string_view name, std::span<const std::uint8_t> address) {
  // Names come from frames: control bytes (a NetBIOS name padded with NULs) show as "?", as in
  // the analyzer's name table, and a name of nothing but blanks and NULs is no name: the
  // station then shows its address.
  if (name.find_first_not_of(std::string_view("\0 ", 2)) == std::string_view::npos) return;
  const std::string clean = zw::CleanNetworkName(name, Name41::kCapacity);
  if (clean.empty()) return;
  a.nameScratch.name = Name41::From(clean);
  a.nameScratch.address = Address10::From(address);
  AddNameEntry(a);
}

std::string LookupName(const TracewiseAnalysis& a, std::span<const std::uint8_t> address) {
  const NameTree::Node* node = a.nameTree.Find(address);
  if (!node) return {};
  const TNameHead* head = a.AnalysisHeadList.TryGet<TNameHead>(node->data.nameHead);
  return head ? head->name.str() : std::string();
}

bool IsGroupAddress(std::span<const std::uint8_t> address, std::uint8_t topology) {
  if (address.empty()) return false;
  return topology == kTokenRing ? (address[0] & 0x80) != 0 : (address[0] & 0x01) != 0;
}

std::int32_t RoundHalfEven(double value) {
  if (!std::isfinite(value)) return 0;
  double r = std::nearbyint(value);  // the default rounding mode rounds halves to even
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

std::int32_t LineRateForSpeed(std::int32_t lineSpeedMbits) {
  if (lineSpeedMbits <= 0) return 0;
  std::int64_t rate = static_cast<std::int64_t>(lineSpeedMbits) * 125000;
  return static_cast<std::int32_t>(std::min<std::int64_t>(rate, std::numeric_limits<std::int32_t>::max()));
}

void ResetUtilizationSample(TracewiseAnalysis& a) {
  a.sampleCount = 0;
  a.softErrorTotals = {};
  a.frameClassTable = {};
  a.frameClassTable[1].count = -60000;
  a.frameClassTable[1].second = -60000;
  for (UtilizationEntry& e : a.utilizationTable) e.figure = e.second = 0;
  a.protocolTable = {};
  for (ErrorRingSlot& slot : a.errorRing.slots) slot.kind = 6;
  a.sizeHistogram = {};
  a.errorRing.oldest = 0;
  a.errorRing.next = 1;
  a.errorRing.errorsSeen = false;
  a.sample = {};
  a.totalBytes = a.totalBroadcastBytes = a.totalMulticastBytes = 0;
}

namespace {

// value x 100 / line rate; 0 when the line rate is not usable.
double Percent(double value, std::int32_t lineRate) {
  return lineRate > 0 ? value * 100.0 / lineRate : 0.0;
}

void KeepPeak(UtilizationEntry& entry, std::int32_t value) {
  if (value > entry.figure) entry.figure = value;
}

}  // namespace

void CloseUtilizationSample(TracewiseAnalysis& a) {
  SampleCounters& s = a.sample;
  a.sampleCount += 1;
  a.totalBytes += s.bytes;
  a.totalBroadcastBytes += s.broadcastBytes;
  a.totalMulticastBytes += s.multicastBytes;

  const double overhead = a.topology == kTokenRing ? 1.0 : 20.0;
  const double groupPackets = static_cast<double>(s.broadcastPackets) + s.multicastPackets;
  const double groupBytes = static_cast<double>(s.broadcastBytes) + s.multicastBytes;
  std::int32_t utilization = RoundHalfEven(Percent(s.bytes + overhead * s.packets, a.lineRate));
  std::int32_t groupUtilization = RoundHalfEven(Percent(groupBytes + overhead * groupPackets, a.lineRate));

  const double framesAnalysed = a.frameClassTable[6].count;
  const double groupFrames = static_cast<double>(a.frameClassTable[7].count) + a.frameClassTable[8].count;
  const double samples = a.sampleCount;
  a.utilizationTable[kUtilAverage].figure =
      RoundHalfEven(Percent(a.totalBytes + overhead * framesAnalysed, a.lineRate) / samples);
  a.utilizationTable[kUtilGroupAverage].figure = RoundHalfEven(
      Percent(a.totalBroadcastBytes + a.totalMulticastBytes + overhead * groupFrames, a.lineRate) / samples);

  KeepPeak(a.utilizationTable[kUtilPeakBytes], s.bytes);
  KeepPeak(a.utilizationTable[kUtilGroupPeakBytes], RoundHalfEven(groupBytes));
  KeepPeak(a.utilizationTable[kUtilPeakPackets], s.packets);
  KeepPeak(a.utilizationTable[kUtilGroupPeakPackets], RoundHalfEven(groupPackets));
  KeepPeak(a.utilizationTable[kUtilPeak], utilization);
  KeepPeak(a.utilizationTable[kUtilGroupPeak], groupUtilization);

  s = {};
  if (a.frameClassTable[6].count >= 1)
    a.frameClassTable[5].count = RoundHalfEven(a.totalBytes / a.frameClassTable[6].count);
}

void MarkServerDirection(TracewiseAnalysis& a, std::int32_t firstPacket, std::uint16_t set, std::uint16_t clear) {
  // A conversation chain never holds more packets than the list; the bound keeps a damaged
  // chain from looping.
  std::size_t steps = a.AnalysisPacketList.size();
  for (std::int32_t i = firstPacket; i != -1 && steps > 0; --steps) {
    TPacket* p = a.AnalysisPacketList.TryGet(i);
    if (!p) break;
    // A missing-packet record is known by its flags alone: marking it a request or a reply made
    // it a 512-byte packet that the analyses counted and the Ribbonview drew as one.
    if (p->flags != kPacketMissing) p->flags = static_cast<std::uint16_t>((p->flags | set) & ~clear);
    i = p->next;
  }
}

void MarkPeerChainDirections(TracewiseAnalysis& a, NetTree::Node& station) {
  std::size_t peerSteps = a.AnalysisHeadList.size();
  for (std::int32_t pi = station.data.firstPeer; pi != 0 && peerSteps > 0; --peerSteps) {
    TNetPeer* peer = a.AnalysisHeadList.TryGet<TNetPeer>(pi);
    if (!peer || peer->destination.empty()) break;
    std::size_t headSteps = a.AnalysisHeadList.size();
    for (std::int32_t ti = peer->firstTransHead; ti != -1 && headSteps > 0; --headSteps) {
      TTransHead* th = a.AnalysisHeadList.TryGet<TTransHead>(ti);
      if (!th) break;
      if (a.listeningPorts.test(th->secondPort)) MarkServerDirection(a, th->firstPacket, kPacketRequest, kPacketReply);
      if (a.listeningPorts.test(th->firstPort)) MarkServerDirection(a, th->firstPacket, kPacketReply, kPacketRequest);
      ti = th->next;
    }
    pi = peer->next;
  }
}

void MarkAllServerDirections(TracewiseAnalysis& a, NetTree::Node* node) {
  if (!node || node == a.netTree.sentinel()) return;
  a.netTree.ForEachInOrder(
      [&](NetTree::Node& station) {
        if (station.data.role & 1) MarkPeerChainDirections(a, station);
      },
      node);
}

}  // namespace tw
