#pragma once
// The per-packet decoder of Tracewise, first stage: ProcessPacket takes the frame a trace
// reader left in the current-packet fields of TracewiseAnalysis apart and adds it to the
// model: time accounting, frame classes and sizes, the protocol table, the ring of the last
// error frames, the DLC stations with one TDLCPeer per destination. Token Ring MAC frames go
// on to the MAC frame accounting (TokenRingMac.h), frames that carry IP or IPX to the network
// stage (NetDecoder.h), inside the same call.

#include <cstdint>

#include "expert/model/DecoderCodes.h"
#include "expert/decode/ModelLookup.h"
#include "expert/decode/FrameBytes.h"
#include "expert/model/Model.h"
#include "expert/readers/TraceReader.h"

namespace tw {

// The ProtocolFamily of an Ethernet type value. `networkHeader` is the frame offset of the
// header behind the type (the network header index - 1): TCP and UDP first fragments from or to
// port 137-139 are NetBIOS-IP, IPX frames to socket 0x0455 NetBIOS-IPX.
ProtocolFamily EthertypeFamily(std::uint16_t type, const FrameBytes& frame, std::size_t networkHeader);
// The ProtocolFamily of an 802.2 DSAP.
ProtocolFamily SapFamily(std::uint8_t dsap, const FrameBytes& frame, std::size_t networkHeader);

// What the DLC stage found out about the current frame; the station, MAC and network stages
// work from it.
struct FrameContext {
  FrameBytes frame{zw::ByteView()};
  std::int32_t packetNumber = 0;       // the reader's frame counter
  std::uint16_t length = 0;            // captured length, as accounted
  bool error = false;
  bool group = false;                  // group-addressed destination
  Address6 source;                     // empty while unknown
  Address6 destination;
  std::uint8_t frameClass = kFrameClassNormal;
  ProtocolFamily family = kFamilyOther;
  Encapsulation encapsulation = kEncapNone;
  std::size_t networkHeader = 0;       // frame offset of the network header
  DlcTree::Node* sourceStation = nullptr;
  DlcTree::Node* destinationStation = nullptr;
  // For a frame of the network stage: its network addresses and their pair key
  // (PrepareNetworkStage).
  Address10 networkSource;
  Address10 networkDestination;
  IndexKey networkPairKey;
};

// The per-packet decoder. The trace reader hands it every frame through PacketSink; the
// decoder keeps hashed look-ups beside the model (ModelLookup) for the read in progress.
class FrameDecoder : public PacketSink {
 public:
  FrameDecoder() = default;
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  // The decoder's start state for a new read (after the model and the tables were reset).
  // A read that begins without it is noticed (another analysis state, no frame processed yet,
  // or a smaller model) and starts the decoder afresh as well.
  void StartRead(TracewiseAnalysis& analysis) override;

  // Makes `frame` the current packet of `analysis` and decodes it. Increments `frameCounter`
  // first. True when reading must stop: a probe-only read, or the stop frame number reached.
  bool ProcessPacket(TracewiseAnalysis& analysis, const TraceFrame& frame, std::int32_t& frameCounter) override;

  // The same with the frame bytes held elsewhere: the decoder reads no byte outside `frame`
  // (at most capturedLength bytes of it); bytes the captured length claims beyond it read as 0.
  bool ProcessFrame(TracewiseAnalysis& analysis, zw::ByteView frame, std::int32_t& frameCounter);

 private:
  void CheckFreshRead(TracewiseAnalysis& analysis);
  void AccumulateTraceTime();
  void EthernetStage(FrameContext& f);
  void TokenRingStage(FrameContext& f);
  void RecordErrorFrame(const FrameContext& f, std::uint8_t kind);
  // Counts a frame to a group address: broadcast or multicast rows, the sample, the largest length.
  void CountGroupFrame(bool broadcast, std::int32_t length);
  void StationStage(FrameContext& f);
  DlcTree::Node* FindOrAddStation(const Address6& address, bool& created);
  std::int32_t AppendDlcPeer(const FrameContext& f, bool first);

  TracewiseAnalysis* analysis_ = nullptr;
  ModelLookup index_;
};

// Adds `add` to a counter without overflow: the counter stops at its largest value.
inline void AddCount(std::int32_t& counter, std::int64_t add) noexcept {
  std::int64_t v = static_cast<std::int64_t>(counter) + add;
  counter = v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
}
inline void AddCount(std::int64_t& counter, std::int64_t add) noexcept {
  counter = add > 0 && counter > INT64_MAX - add ? INT64_MAX : counter + add;
}
inline void AddCount(std::uint16_t& counter, std::int64_t add) noexcept {
  std::int64_t v = static_cast<std::int64_t>(counter) + add;
  counter = v > UINT16_MAX ? UINT16_MAX : static_cast<std::uint16_t>(v);
}

// Sets bit `bit` of a set of flags; a bit beyond the set's width is left out.
template <typename Set>
void AddBit(Set& set, unsigned bit) noexcept {
  if (bit < sizeof(Set) * 8) set = static_cast<Set>(set | (Set{1} << bit));
}

}  // namespace tw
