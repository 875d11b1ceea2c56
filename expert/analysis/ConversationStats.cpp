// Conversation statistics: pairing requests with responses along a conversation's two
// directions, response times, sliding-window throughput and the per-direction counts.

#include "expert/analysis/ConversationStats.h"

#include <algorithm>
#include <array>
#include <vector>

#include "expert/model/DecoderCodes.h"

namespace tw {
namespace {

constexpr std::size_t kMaxWindow = 20;

bool IsPairedKind(unsigned kind) {
  switch (kind) {
    case kKindIcmp: case kKindTcp: case kKindUdp: case kKindNcp: case kKindSpx: case kKindNetbios: case kKindSmb:
    case kKindPBurst:
      return true;
    default:
      return false;
  }
}

bool IsMissing(const TPacket& p) { return p.flags == kPacketMissing; }

double TcpPayload(const TPacket& p) {
  return static_cast<double>(p.networkLength) - p.networkHeaderLength - p.transportHeaderLength;
}

bool IsPureAck(const TPacket& p) { return TcpPayload(p) == 0 && p.tcpFlags == kTcpAck; }

class Walk {
 public:
  Walk(const TracewiseAnalysis& a, ConversationSelection& s, const ConversationOptions& o, ConversationResults& r)
      : a_(a), list_(a.AnalysisPacketList), s_(s), o_(o), r_(r) {
    window_ = std::clamp<std::size_t>(o.windowSize, 1, kMaxWindow);
  }

  void Run();

 private:
  const TPacket& P(std::int32_t i) const { return list_[i]; }
  bool InRange(const TPacket& p) const { return p.packetNumber >= s_.packetRangeFrom && p.packetNumber <= s_.packetRangeTo; }

  double TransmissionTime(std::uint16_t length, bool framing) const {
    double speed = a_.lineSpeed > 0 ? a_.lineSpeed : 1;
    double bytes = length + (framing && a_.topology != kTokenRing ? 20 : 0);
    return bytes * 8 / speed;
  }

  void CountForward(const TPacket& p) {
    if (IsMissing(p)) return;
    ++r_.forwardPackets;
    r_.forwardBytes += p.capturedLength;
    if (p.flags & kPacketRetransmission) ++r_.retransmittedPackets;
    if (p.flags & kPacketLocallyRouted) ++r_.locallyRoutedPackets;
  }
  void CountReverse(const TPacket& p) {
    if (IsMissing(p) || !InRange(p)) return;
    ++r_.reversePackets;
    r_.reverseBytes += p.capturedLength;
  }
  // Steps R on while it lies before F.
  void AdvanceReverse() {
    if (R_ < 0) return;
    while (P(R_).packetNumber < P(F_).packetNumber && P(R_).next >= 0) {
      R_ = P(R_).next;
      CountReverse(P(R_));
    }
  }
  // Steps F to its next packet, counting it and bringing R behind it; false at the chain's end.
  bool StepForward() {
    if (P(F_).next < 0) return false;
    F_ = P(F_).next;
    CountForward(P(F_));
    AdvanceReverse();
    return true;
  }
  // Advances F (from itself on) to the first packet that satisfies `want`.
  template <typename Want>
  bool AdvanceForwardTo(Want want) {
    while (!want(P(F_))) {
      if (!StepForward()) return false;
    }
    return true;
  }

  void AccountWindow(const TPacket& p);
  void MeasureResponse(std::int32_t previousId);

  const TracewiseAnalysis& a_;
  const AnalysisPacketListType& list_;
  ConversationSelection& s_;
  const ConversationOptions& o_;
  ConversationResults& r_;
  std::int32_t F_ = -1;
  std::int32_t R_ = -1;
  unsigned kind_ = 0;
  std::size_t window_ = 8;
  std::array<std::pair<double, std::uint16_t>, kMaxWindow> slots_{};
  std::size_t slot_ = 0;
  double previousWindowTime_ = 0;
};

void Walk::AccountWindow(const TPacket& p) {
  if (!InRange(p) || IsMissing(p)) return;
  ++r_.throughputPackets;
  r_.throughputBytes += p.capturedLength;
  slots_[slot_] = {p.time, p.capturedLength};
  // A network length below its own header (an IPX header saying 0 bytes) carries no payload;
  // counted as it stands it made the average payload negative and the overhead above 100 %.
  r_.payloadBytes += std::max<std::int64_t>(0, static_cast<std::int64_t>(p.networkLength) - p.networkHeaderLength);
  if (r_.throughputPackets == 1) {
    r_.duration = TransmissionTime(p.capturedLength, true);
  } else {
    double d = p.time - previousWindowTime_;
    r_.duration += d >= 0 ? d : p.time;
  }
  previousWindowTime_ = p.time;
  if (r_.throughputPackets >= static_cast<std::int64_t>(window_)) {
    double bytes = 0;
    for (std::size_t i = 0; i < window_; ++i) bytes += slots_[i].second;
    const auto& oldest = slots_[(slot_ + 1) % window_];
    double time = slots_[slot_].first - oldest.first + TransmissionTime(oldest.second, true);
    if (time > 0) {
      double throughput = bytes / (time * 0.000001);
      r_.windowMax = std::max(r_.windowMax, throughput);
      r_.windowMin = std::min(r_.windowMin, throughput);
    }
  }
  slot_ = (slot_ + 1) % window_;
}

void Walk::MeasureResponse(std::int32_t previousId) {
  const TPacket& f = P(F_);
  if (f.flags >= kPacketTcpChecksumError) return;  // checksum or frame errors, missing record
  if (f.next < 0 || P(f.next).packetNumber > s_.packetRangeTo) return;  // last packet of the range
  if (kind_ == kKindTcp && IsPureAck(f)) return;
  if (kind_ == kKindUdp && previousId >= 0 && f.ipIdentification == previousId) return;  // a further fragment
  if (R_ < 0) return;

  const TPacket* response = nullptr;
  for (std::int32_t i = R_; i >= 0; i = P(i).next) {
    const TPacket& q = P(i);
    if (IsMissing(q)) continue;
    bool match = false;
    switch (kind_) {
      case kKindIcmp: case kKindNcp: case kKindSmb: match = q.sequence == f.sequence; break;
      case kKindSpx: case kKindNetbios: case kKindPBurst: match = q.acknowledgement == f.sequence + 1; break;
      case kKindUdp: match = q.packetNumber > f.packetNumber; break;
      case kKindTcp: {
        double payload = std::max(TcpPayload(f), 1.0);
        if (q.acknowledgement >= f.sequence + payload) {
          if (q.acknowledgement > f.sequence + payload) {
            const TPacket& n = P(f.next);
            if (q.acknowledgement == n.sequence + std::max(TcpPayload(n), 1.0)) return;  // a delayed acknowledgement
          }
          match = true;
        }
        break;
      }
      default: return;
    }
    if (match) {
      response = &q;
      break;
    }
  }
  if (!response) return;
  double rt = response->time - f.time;
  if (!o_.includeLocalMediaTime) rt -= TransmissionTime(response->capturedLength, false);
  if (rt < 0 || (f.flags & (kPacketRetransmission | kPacketLocallyRouted))) return;
  if (o_.smallResponsesOnly && response->capturedLength >= 101) return;
  if (o_.largeResponsesOnly && response->capturedLength < 1000) return;
  ++r_.responseCount;
  r_.responseMin = std::min(r_.responseMin, rt);
  r_.responseMax = std::max(r_.responseMax, rt);
  r_.responseSum += rt;
}

void Walk::Run() {
  const TTransHead* forward = a_.AnalysisHeadList.TryGet<TTransHead>(s_.forwardTransHead);
  if (!forward || !list_.TryGet(forward->firstPacket)) {
    r_.state = kConversationKindNotHandled;
    return;
  }
  kind_ = forward->transportKind;
  if ((o_.problemMode || o_.responseTimeMode) && !IsPairedKind(kind_)) {
    r_.state = kConversationKindNotHandled;
    return;
  }

  // The first forward packet of the range (or the chain's last).
  F_ = forward->firstPacket;
  while (P(F_).packetNumber < s_.packetRangeFrom && P(F_).next >= 0) F_ = P(F_).next;
  r_.forwardPackets = 1;
  r_.forwardBytes = P(F_).capturedLength;
  double previousTime = P(F_).time;

  bool pairing = false;
  if (o_.throughputMode) {
    AccountWindow(P(F_));
  } else {
    r_.duration = 0;
    const TNetPeer* forwardPeer = a_.AnalysisHeadList.TryGet<TNetPeer>(s_.forwardPeer);
    const NetTree::Node* responder = forwardPeer ? a_.netTree.Find(forwardPeer->destination) : nullptr;
    if (s_.noReverseDirection || !responder || responder->data.firstPeer <= 0 || !s_.source) {
      s_.noReverseDirection = true;
      r_.state = kConversationOneWay;
      return;
    }
    const TNetPeer* back = nullptr;
    for (std::int32_t i = responder->data.firstPeer; i > 0;) {
      const TNetPeer* peer = a_.AnalysisHeadList.TryGet<TNetPeer>(i);
      if (!peer) break;
      if (peer->destination == s_.source->key) {
        back = peer;
        break;
      }
      i = peer->next;
    }
    if (!back) {
      r_.state = kConversationOneWay;
      return;
    }
    const TTransHead* reverse = a_.AnalysisHeadList.TryGet<TTransHead>(ReverseTransHead(a_, *back, *forward));
    if (!reverse || !list_.TryGet(reverse->firstPacket)) {
      r_.state = kConversationNoReverse;
      return;
    }
    R_ = reverse->firstPacket;
    CountReverse(P(R_));

    // The first request of the sender.
    bool found = false;
    switch (kind_) {
      case kKindUdp:
        found = AdvanceForwardTo([](const TPacket& p) { return (p.flags & kPacketRequest) && !(p.flags & kPacketGroup); });
        break;
      case kKindIcmp:
        found = AdvanceForwardTo([](const TPacket& p) { return !IsMissing(p) && p.window == 8; });
        if (!found) r_.state = kConversationNoEchoRequest;
        break;
      case kKindTcp:
        found = AdvanceForwardTo([](const TPacket& p) { return !IsPureAck(p) && !IsMissing(p); });
        if (!found) r_.state = kConversationNoTcpData;
        break;
      case kKindNcp: case kKindSpx: case kKindNetbios: case kKindSmb: case kKindPBurst:
        found = AdvanceForwardTo([](const TPacket& p) {
          return !IsMissing(p) && (p.flags & kPacketRequest) && !(p.flags & kPacketGroup);
        });
        if (!found) r_.state = kConversationNoRequests;
        break;
      default:
        break;
    }
    if (r_.state != kConversationOk) return;
    pairing = found;
    previousTime = P(F_).time;
    if (pairing) {
      AdvanceReverse();
      if (P(R_).packetNumber < P(F_).packetNumber) pairing = false;
      if (pairing && kind_ == kKindTcp) {
        while (P(R_).acknowledgement <= P(F_).sequence) {
          if (P(R_).next < 0) {
            r_.state = kConversationNoTcpAcknowledgement;
            pairing = false;
            break;
          }
          R_ = P(R_).next;
          CountReverse(P(R_));
        }
      }
      if (s_.packetRangeTo < P(F_).packetNumber || s_.packetRangeTo < P(R_).packetNumber) return;
    }
  }

  // The main walk.
  std::int32_t previousId = -1;
  while (pairing || o_.throughputMode) {
    if (R_ >= 0) {
      AdvanceReverse();
      if (o_.responseTimeMode) MeasureResponse(previousId);
    }
    previousId = P(F_).ipIdentification;
    if (P(F_).next < 0) break;
    F_ = P(F_).next;
    const TPacket& f = P(F_);
    if (o_.responseTimeMode) {
      double d = f.time - previousTime;
      r_.duration += d >= 0 ? d : f.time;
    }
    previousTime = f.time;
    if (f.packetNumber > s_.packetRangeTo || (R_ >= 0 && P(R_).packetNumber > s_.packetRangeTo)) break;
    CountForward(f);
    if (o_.throughputMode) AccountWindow(f);
  }

  // The rest of the reverse direction within the range.
  if (R_ >= 0) {
    AdvanceReverse();
    while (InRange(P(R_)) && P(R_).next >= 0) {
      R_ = P(R_).next;
      CountReverse(P(R_));
    }
  }
}

}  // namespace

std::int32_t ReverseTransHead(const TracewiseAnalysis& a, const TNetPeer& back, const TTransHead& forward) {
  const unsigned k = forward.transportKind;
  std::size_t guard = a.AnalysisHeadList.size() + 1;
  for (std::int32_t i = back.firstTransHead; i >= 0 && guard-- > 0;) {
    const TTransHead* head = a.AnalysisHeadList.TryGet<TTransHead>(i);
    if (!head) break;
    const bool match = k == kKindIcmp           ? head->transportKind == kKindIcmp
                       : IsPortMatchedKind(k) ? head->firstPort == forward.secondPort && head->secondPort == forward.firstPort
                                              : head->transportKind == k;
    if (match) return i;
    i = head->next;
  }
  return -1;
}

ConversationResults ComputeConversationStats(const TracewiseAnalysis& a, ConversationSelection& selection,
                                             const ConversationOptions& options) {
  ConversationResults results;
  Walk(a, selection, options, results).Run();
  return results;
}

}  // namespace tw
