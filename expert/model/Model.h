#pragma once
// The analysis state and data model of Tracewise.
//
// Everything that reading a trace and analysing it produces lives in one analysis state,
// TracewiseAnalysis, and in an object model of small records (TMACInfo, TDLCPeer, TNetPeer,
// TTransHead, TNameHead in AnalysisHeadList; TPacket in AnalysisPacketList) that refer to each
// other by index into those lists, reached through three address trees (DLC stations, network
// stations, names). The state is reset at the start of every read; nothing of one trace
// survives into the next.
//
// Indices into the lists stay valid from the moment an object is appended until the next
// reset. The lists keep their objects in fixed chunks, so references to their objects stay
// valid too while objects are appended; tree nodes live in per-tree arenas with the same
// guarantee.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "expert/model/ChunkedList.h"
#include "expert/model/Format.h"
#include "expert/model/ShortString.h"

namespace tw {

// ---- Sizes ---------------------------------------------------------------------------------

inline constexpr std::size_t kPacketBufferSize = 18000;   // the current packet's buffer
inline constexpr std::uint16_t kPacketLengthCap = 18000;  // captured lengths never exceed it
inline constexpr std::size_t kFirstPacketCopySize = 1518;
inline constexpr std::size_t kHeadListCapacity = 5000;    // initial capacities; both lists grow
inline constexpr std::size_t kPacketListCapacity = 80000;

// Topology codes.
inline constexpr std::uint8_t kEthernet = 0;
inline constexpr std::uint8_t kTokenRing = 1;
inline constexpr std::uint8_t kTopologyUnknown = 5;
// The file ends inside the header records that say the topology: a damaged trace.
inline constexpr std::uint8_t kTopologyDamaged = 6;

// ---- Model records ---------------------------------------------------------------------------

// Token Ring soft-error record: one per reporting station and upstream neighbour.
struct TMACInfo {
  Address6 upstreamNeighbour{6, {}};   // length 6 from creation
  std::int32_t vendorIndex = 0;
  std::array<std::uint16_t, 10> softErrors{};  // abort delim., A/C, burst, frame copied, frequency,
                                               // internal, line, lost frame, rcv. congestion, token
  std::int32_t next = -1;                      // next TMACInfo index, -1 = end
};

// One per DLC source station and destination address, chained from the source station.
struct TDLCPeer {
  Address6 destination;
  std::uint8_t frameClasses = 0;      // set of FrameClass
  std::uint32_t families = 0;         // set of ProtocolFamily
  std::uint8_t encapsulations = 0;    // set of Encapsulation
  std::int32_t frames = 0;
  std::int64_t bytes = 0;  // 64-bit: a long trace holds more than 2 GB
  std::array<std::int32_t, 5> framesPerEncapsulation{};
  std::array<std::int32_t, 17> framesPerFamily{};
  std::int32_t next = 0;              // next TDLCPeer index, 0 = end
};

// One per network source and destination address, chained from the source's network node.
struct TNetPeer {
  Address10 destination;
  std::uint32_t transportKinds = 0;   // set of TransportKind
  std::uint8_t hops = 0;              // of the last packet
  std::int32_t firstTransHead = -1;
  std::int32_t packets = 0;
  std::int64_t bytes = 0;  // 64-bit: a long trace holds more than 2 GB
  std::array<std::int32_t, 23> packetsPerKind{};
  std::int32_t next = 0;              // next TNetPeer index, 0 = end
};

// One conversation direction.
struct TTransHead {
  std::uint8_t transportKind = 0;
  std::uint16_t firstPort = 0;        // source port, socket or connection id
  std::uint16_t secondPort = 0;       // destination
  std::int32_t firstPacket = -1;      // index in AnalysisPacketList, -1 = none
  std::int32_t next = -1;             // next TTransHead index, -1 = end
};

// Direction bits of TPacket::flags, set by MarkAllServerDirections.
inline constexpr std::uint16_t kPacketRequest = 0x0001;
inline constexpr std::uint16_t kPacketReply = 0x0002;

// One packet of a conversation. The fields are ordered by size so that a packet fills one
// cache line: the decoder reads the last packet of a conversation at random for every frame.
struct TPacket {
  double time = 0;                    // microseconds
  double sequence = 0;                // any 32-bit unsigned value, exactly
  double acknowledgement = 0;
  std::int32_t packetNumber = 0;
  std::int32_t previous = -1;         // -1 = none
  std::int32_t next = -1;             // -1 = end
  std::uint16_t capturedLength = 0;
  std::uint16_t networkHeaderIndex = 0;
  std::uint16_t networkLength = 0;
  std::uint16_t ipIdentification = 0;
  std::uint16_t window = 0;
  std::uint16_t tcpFlags = 0;
  std::uint16_t flags = 0;            // PacketFlags
  std::uint16_t tcpMss = 0;
  Address6 sourceDlc;
  std::uint8_t networkHeaderLength = 0;
  std::uint8_t transportHeaderLength = 0;
  std::uint8_t hops = 0;
  std::uint8_t ncpFunction = 0;
  std::uint8_t retransmissionDistance = 0;
};
static_assert(sizeof(TPacket) <= 64, "a packet record fills at most one cache line");

struct TNameHead {
  Name41 name;
};

// ---- The two owning lists ------------------------------------------------------------------

// Owns every TMACInfo, TDLCPeer, TNetPeer, TTransHead and TNameHead in creation order.
class AnalysisHeadListType {
 public:
  using Object = std::variant<TMACInfo, TDLCPeer, TNetPeer, TTransHead, TNameHead>;

  // Appends the object and returns its index.
  template <typename T>
  std::int32_t Append(T object) {
    objects_.emplace_back(std::in_place_type<T>, std::move(object));
    return static_cast<std::int32_t>(objects_.size() - 1);
  }
  // The object at `index` when it exists and is a T; otherwise nullptr.
  template <typename T>
  T* TryGet(std::int32_t index) noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= objects_.size()) return nullptr;
    return std::get_if<T>(&objects_[static_cast<std::size_t>(index)]);
  }
  template <typename T>
  const T* TryGet(std::int32_t index) const noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= objects_.size()) return nullptr;
    return std::get_if<T>(&objects_[static_cast<std::size_t>(index)]);
  }
  // The object at `index`; the index must be valid and hold a T (std::bad_variant_access /
  // std::out_of_range otherwise).
  template <typename T>
  T& Get(std::int32_t index) { return std::get<T>(objects_.at(static_cast<std::size_t>(index))); }
  template <typename T>
  const T& Get(std::int32_t index) const { return std::get<T>(objects_.at(static_cast<std::size_t>(index))); }

  std::size_t size() const noexcept { return objects_.size(); }
  bool empty() const noexcept { return objects_.empty(); }
  void Clear() { objects_.clear(); }
  // Starts loading the object at `index` (nothing when there is none), for an access soon after.
  void Prefetch(std::int32_t index) const noexcept {
    if (index >= 0 && static_cast<std::size_t>(index) < objects_.size()) {
      const auto* bytes = reinterpret_cast<const char*>(&objects_[static_cast<std::size_t>(index)]);
      for (std::size_t at = 0; at < sizeof(Object); at += 64) __builtin_prefetch(bytes + at);
      __builtin_prefetch(bytes + sizeof(Object) - 1);
    }
  }

 private:
  ChunkedList<Object, 1024> objects_;
};

// Owns every TPacket.
class AnalysisPacketListType {
 public:
  std::int32_t Append(const TPacket& packet) {
    packets_.push_back(packet);
    return static_cast<std::int32_t>(packets_.size() - 1);
  }
  TPacket* TryGet(std::int32_t index) noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= packets_.size()) return nullptr;
    return &packets_[static_cast<std::size_t>(index)];
  }
  const TPacket* TryGet(std::int32_t index) const noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= packets_.size()) return nullptr;
    return &packets_[static_cast<std::size_t>(index)];
  }
  TPacket& operator[](std::int32_t index) { return packets_.at(static_cast<std::size_t>(index)); }
  const TPacket& operator[](std::int32_t index) const { return packets_.at(static_cast<std::size_t>(index)); }
  std::size_t size() const noexcept { return packets_.size(); }
  bool empty() const noexcept { return packets_.empty(); }
  void Clear() { packets_.clear(); }
  // Starts loading the packet at `index` (nothing when there is none), for an access soon after.
  void Prefetch(std::int32_t index) const noexcept {
    if (index >= 0 && static_cast<std::size_t>(index) < packets_.size()) {
      __builtin_prefetch(&packets_[static_cast<std::size_t>(index)]);
    }
  }

 private:
  ChunkedList<TPacket> packets_;
};

// ---- Address trees ---------------------------------------------------------------------------

// A top-down red-black tree of address keys (byte strings cut to KeyWidth bytes) with a head
// node and a sentinel, as the decoder and the windows walk it: the root is head()->right, a
// link equal to sentinel() ends a path. Insert never looks for an existing key (equal keys go
// to the right); callers search first with Find. Nodes live in an arena owned by the tree and
// keep their addresses until Reset().
template <std::size_t KeyWidth, typename Payload>
class AddressTree {
 public:
  using Key = ShortString<KeyWidth>;
  struct Node {
    Key key;
    Payload data{};
    Node* left = nullptr;
    Node* right = nullptr;
    bool red = false;
  };

  AddressTree() { Reset(); }
  AddressTree(const AddressTree&) = delete;
  AddressTree& operator=(const AddressTree&) = delete;

  // Drops every node and creates a new head and sentinel (empty keys, links to the sentinel,
  // both black).
  void Reset();

  // Inserts a node with `key` (cut to KeyWidth) and returns it; its payload is value-initialised.
  template <std::size_t N>
  Node* Insert(const ShortString<N>& key) { return InsertKey(Key::From(key)); }
  Node* Insert(std::span<const std::uint8_t> key) { return InsertKey(Key::From(key)); }

  // The first node met on the search path whose key equals `key`, or nullptr.
  template <std::size_t N>
  Node* Find(const ShortString<N>& key) const { return FindKey(Key::From(key)); }
  Node* Find(std::span<const std::uint8_t> key) const { return FindKey(Key::From(key)); }

  Node* head() const noexcept { return head_; }
  Node* sentinel() const noexcept { return sentinel_; }
  Node* root() const noexcept { return head_->right; }
  std::size_t size() const noexcept { return nodes_.size() - 2; }  // without head and sentinel

  // Calls fn(Node&) for every node of the subtree below `start` (the whole tree when null) in
  // key order (left subtree, node, right subtree).
  template <typename Fn>
  void ForEachInOrder(Fn&& fn, Node* start = nullptr) const;

 private:
  Node* NewNode(const Key& key);
  Node* InsertKey(const Key& key);
  Node* FindKey(const Key& key) const;
  Node* Rotate(const Key& key, Node* y);
  void Split(const Key& key, Node*& x, Node*& p, Node* g, Node* gg);

  ChunkedList<Node, 1024> nodes_;
  Node* head_ = nullptr;
  Node* sentinel_ = nullptr;
};

// Payload of a DLC station node (key: the 6-byte station address). Filled by the decoder.
struct DlcStationNode {
  std::int32_t vendorIndex = 0;        // entry of the address's OUI in OuiTable, 0 = none
  std::int32_t framesSent = 0;
  std::int64_t bytesSent = 0;  // 64-bit: a long trace holds more than 2 GB
  std::int32_t framesReceived = 0;
  std::int64_t bytesReceived = 0;  // 64-bit: a long trace holds more than 2 GB
  std::int32_t groupFramesSent = 0;
  std::uint16_t errorFramesSent = 0;
  std::uint16_t framesAfterFragment = 0;  // sent within 3 frames after a fragment
  std::int32_t firstPeer = 0;          // first TDLCPeer index
  std::uint16_t role = 0;              // bit 0 has sent, bit 1 chosen for display
  std::uint8_t frameClasses = 0;
  std::uint8_t frameClassesCopy = 0;
  std::uint16_t softErrorKinds = 0;    // 0x001 abort delimiter ... 0x200 token
  std::uint32_t families = 0;
  std::uint32_t familiesCopy = 0;
  std::uint8_t encapsulations = 0;
  std::uint8_t encapsulationsCopy = 0;
  std::int32_t firstMacInfo = -1;      // first TMACInfo index, -1 = none
};
using DlcTree = AddressTree<6, DlcStationNode>;

// Payload of a network station node (key: 4 bytes IP, 10 bytes IPX network and node).
struct NetStationNode {
  DlcTree::Node* firstDlcStation = nullptr;  // the DLC station the address was first seen with
  std::int32_t packetsSent = 0;
  std::int64_t bytesSent = 0;  // 64-bit: a long trace holds more than 2 GB
  std::int32_t packetsReceived = 0;
  std::int64_t bytesReceived = 0;  // 64-bit: a long trace holds more than 2 GB
  std::int32_t firstPeer = 0;          // first TNetPeer index, 0 = none
  std::uint16_t role = 0;              // bit 0 has sent, bit 1 chosen for display
  std::uint32_t transportKinds = 0;    // as sender
  std::uint32_t transportKindsCopy = 0;
  std::uint8_t family = 0;             // 4 IP, 5 IPX, 11 NetBIOS-IPX
};
using NetTree = AddressTree<10, NetStationNode>;

// Payload of a name node (key: an address of up to 41 bytes).
struct NameNode {
  std::int32_t nameHead = -1;          // index of its TNameHead
};
using NameTree = AddressTree<41, NameNode>;

// ---- Tables of the analysis state ------------------------------------------------------------

struct FrameClassRow {
  std::int32_t count = 0;
  std::int32_t second = 0;
  std::uint16_t third = 0;
  std::uint16_t fourth = 0;
};

struct UtilizationEntry {
  std::int32_t figure = 0;
  std::int32_t second = 0;
  std::int32_t further = 0;
};
// UtilizationTable entries in use.
inline constexpr std::size_t kUtilAverage = 0, kUtilPeak = 1, kUtilPeakBytes = 3, kUtilPeakPackets = 5,
                             kUtilGroupAverage = 6, kUtilGroupPeak = 7, kUtilGroupPeakBytes = 9,
                             kUtilGroupPeakPackets = 11;

struct ProtocolRow {
  std::int32_t packets = 0;
  std::int32_t groupPackets = 0;
  std::int64_t bytes = 0;  // 64-bit: a long trace holds more than 2 GB
  std::uint8_t encapsulations = 0;     // bits 0 Etype, 1 LLC, 2 NovRaw, 3 SNAP, 4 MAC
  std::uint8_t otherSet = 0;
};

struct ErrorRingSlot {
  Address6 source;
  std::uint8_t kind = 6;               // FrameClassTable row: 14, 15, 16 or 17
};
struct ErrorRing {
  std::array<ErrorRingSlot, 5> slots{};  // 1..4 used
  std::uint16_t oldest = 0;            // 0 while empty
  std::uint16_t next = 1;
  bool errorsSeen = false;
};

struct SoftErrorTotal {
  std::int32_t sum = 0;
  std::int32_t second = 0;
  std::uint16_t third = 0;
  std::uint16_t fourth = 0;
};

struct RingPollEntry {
  Address6 address;
  std::uint8_t flags = 0;              // bit 0 active monitor, 1 former active monitor, 2 missed a cycle
  std::uint8_t seenThisCycle = 0;
  std::int32_t vendorIndex = 0;
  std::int32_t firstMacInfo = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
};
struct RingPollTable {
  static constexpr std::size_t kMaxEntries = 280;
  std::array<RingPollEntry, kMaxEntries + 1> entries{};  // 1..count
  std::int32_t count = 0;
};

struct FragmentPortEntry {
  std::uint16_t ipIdentification = 0;
  std::uint16_t sourcePort = 0;
  std::uint16_t destinationPort = 0;
};
struct FragmentPortTable {
  std::array<FragmentPortEntry, 32> entries{};
  std::uint16_t last = 0;
};

struct NameScratch {
  Name41 name;
  Address10 address;
};

// The decoder's tables, by the names the windows know them under.
using FrameClassTable = std::array<FrameClassRow, 18>;
using SizeHistogram = std::array<std::int32_t, 72>;
using ProtocolTable = std::array<ProtocolRow, 17>;
using SoftErrorTotals = std::array<SoftErrorTotal, 10>;
using UtilizationTable = std::array<UtilizationEntry, 12>;
using ListeningPortSet = std::bitset<65536>;  // one bit per port number: a server listens there

// Per-sample counters of the utilisation sampling (cleared when a sample closes).
struct SampleCounters {
  std::int32_t packets = 0;
  std::int32_t broadcastPackets = 0;
  std::int32_t multicastPackets = 0;
  std::int32_t errorPackets = 0;
  std::int32_t bytes = 0;
  std::int32_t broadcastBytes = 0;
  std::int32_t multicastBytes = 0;
};

struct TimeConstants {
  double microsecondsPerSecond = 0;
  double ticksPerSecond = 0;
  double ticksPerMicrosecond = 0;
  double ticksPerDay = 0;
  double microsecondsPerTick = 0;
  double microsecondsPerTimerCount = 0;
  double constant3225 = 0;             // 32.25806452
  double constant3225PerMicrosecond = 0;
  double constant31000 = 0;
  double constant0775 = 0;
  Address6 ringErrorMonitor;           // C0 00 00 00 00 08
  ShortString<4> zero4;
  Address6 nullAddress;
};

// Month lengths, normal and leap years.
inline constexpr std::array<std::array<std::uint16_t, 12>, 2> TracewiseCalendar{{
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
}};

// ---- The analysis state --------------------------------------------------------------------

// The trace's identity: which file, its format and network, and what its header states.
struct TraceIdentity {
  std::string tracePath;
  std::uint8_t formatCode = 17;
  std::uint8_t topology = kEthernet;
  std::int32_t fileSize = 0;
  std::uint32_t traceDate = 0;         // DOS form: time in the low word, date in the high word
  bool dateFromFile = true;
  std::uint16_t headerSeconds = 0;
  std::string observerAddressTable;
  bool snifferCompressed = false;

  // Line speed.
  std::int32_t lineSpeed = 10;         // Mbit/s
  std::int32_t traceLineSpeed = 10;
  std::int32_t lineRate = 1250000;     // bytes per second
};

// The read's progress: how far it got, how it ended, and the progress window's state.
struct ReadProgress {
  bool probeOnly = false;
  bool partiallyRead = false;
  std::string readEndReason;           // why a read ended before the end of the trace ("" when it did not)
  std::int32_t oversizeFrames = 0;     // frames longer than the packet buffer, analysed from their first bytes
  std::int32_t filePosition = 0;
  std::uint16_t packetLengthCap = kPacketLengthCap;
  std::int32_t lastBlockBytes = 0;
  std::int32_t lastInputCheck = 0;     // 0 = success
  std::int32_t framesRead = 0;         // frame count of the trace, written when a reader ends
  std::int32_t packetsProcessed = 0;   // shown while reading; the decoder's global frame counter
  std::int32_t stopFrameNumber = 0;    // 0 = none; ProcessPacket stops when its counter reaches it
  double elapsedTraceTime = 0;         // microseconds
  bool finished = false;
  std::uint16_t waitCounter = 0;
  bool stopRequested = false;
  std::array<std::uint8_t, kFirstPacketCopySize> firstPacketCopy{};
};

// The decoder's side: the frame it decodes (placed from the frame a reader handed on) and the
// counters and tables it fills.
struct AnalysisCounters {
  // The current frame.
  double time = 0;                     // microseconds
  std::uint16_t capturedLength = 0;    // accounted length; bytes of packetBuffer holding the frame
  std::uint16_t wireLength = 0;
  std::uint8_t errorFlag = 0;
  std::uint8_t statusFlag = 0;         // the second status flag
  std::array<std::uint8_t, kPacketBufferSize> packetBuffer{};
  bool sliced = false;                 // the last frame was sliced (or any was longer than the buffer)

  // Time accounting of the decoder.
  double previousFrameTime = 0;
  double sampleStartTime = 0;

  // Counters and tables filled by the decoder.
  FrameClassTable frameClassTable{};
  SizeHistogram sizeHistogram{};
  ProtocolTable protocolTable{};
  ErrorRing errorRing;
  SoftErrorTotals softErrorTotals{};
  RingPollTable ringPollTable;
  FragmentPortTable fragmentPortTable;
  NameScratch nameScratch;
  std::int32_t dlcStations = 0;
  std::int32_t dlcPeers = 0;
  std::int32_t routedFrames = 0;       // Token Ring frames with routing information
  std::int32_t macFrames = 0;          // Token Ring MAC frames
  std::int32_t lastFragmentNumber = -2;
  bool stationAccounting = false;
  std::uint16_t networkHeaderIndex = 0;  // 1-based buffer position of the network header
  bool ampFrame = false;
  std::int32_t ipAddresses = 0;
  std::int32_t ipSenders = 0;
  std::int32_t ipxAddresses = 0;
  std::int32_t ipxSenders = 0;
  ListeningPortSet listeningPorts;

  // Utilisation.
  std::int32_t sampleCount = 0;
  SampleCounters sample;
  double totalBytes = 0;
  double totalBroadcastBytes = 0;
  double totalMulticastBytes = 0;
  UtilizationTable utilizationTable{};
};

// The model: the two owning lists and the three address trees over them.
struct AnalysisModel {
  AnalysisHeadListType AnalysisHeadList;
  AnalysisPacketListType AnalysisPacketList;
  DlcTree dlcTree;
  NetTree netTree;
  NameTree nameTree;
};

// The analysis state: the four parts, and what the windows keep across reads. A part of the
// program that needs one part takes that part only (the readers: the identity and the progress).
struct TracewiseAnalysis : TraceIdentity, ReadProgress, AnalysisCounters, AnalysisModel {
  TracewiseAnalysis();
  TracewiseAnalysis(const TracewiseAnalysis&) = delete;
  TracewiseAnalysis& operator=(const TracewiseAnalysis&) = delete;

  std::string lastFolder;
  std::string durationText;

  TimeConstants timeConstants;
  OuiTable ouiTable;                   // loaded by the main window; kept across reads

  // Refill flags of the windows that depend on a trace; reading a trace sets them.
  bool mainWindowRefill = false;
  bool stationStatsRefill = false;
  bool networkStatsRefill = false;
  bool toolboxRefill = false;
};

// The program's one analysis state.
TracewiseAnalysis& TheAnalysis();

// ---- Operations ------------------------------------------------------------------------------

void InitTimeConstants(TracewiseAnalysis& a);

// Releases every model object and tree node, leaving both lists empty and each tree with a new
// head and sentinel (the lists grow in blocks, so no capacity needs reserving); the state's
// tables are left to ResetUtilizationSample.
void ResetModel(TracewiseAnalysis& a);

DlcTree::Node* InsertDlcNode(TracewiseAnalysis& a, std::span<const std::uint8_t> key);
NetTree::Node* InsertNetNode(TracewiseAnalysis& a, std::span<const std::uint8_t> key);
NameTree::Node* InsertNameNode(TracewiseAnalysis& a, std::span<const std::uint8_t> key);

// Registers NameScratch (name for address) in the name tree unless the address already has a
// name: the first name seen for an address stays. The name is cut to 41 characters.
void AddNameEntry(TracewiseAnalysis& a);
// Sets NameScratch and calls AddNameEntry.
void AddNameEntry(TracewiseAnalysis& a, std::string_view name, std::span<const std::uint8_t> address);

// The name recorded for `address`, or "".
std::string LookupName(const TracewiseAnalysis& a, std::span<const std::uint8_t> address);
template <std::size_t N>
std::string LookupName(const TracewiseAnalysis& a, const ShortString<N>& address) { return LookupName(a, address.span()); }

// Ethernet: bit 0 of the first byte; Token Ring: bit 7. False for an empty address.
bool IsGroupAddress(std::span<const std::uint8_t> address, std::uint8_t topology);

// Clears the decoder's counters and tables and the utilisation sampling before a read.
void ResetUtilizationSample(TracewiseAnalysis& a);
// Closes one one-second utilisation sample.
void CloseUtilizationSample(TracewiseAnalysis& a);

// Line rate in bytes per second of a line speed in Mbit/s (10 -> 1,250,000; 16 -> 2,000,000).
std::int32_t LineRateForSpeed(std::int32_t lineSpeedMbits);

// Marks the direction of every conversation packet (request bit 0, reply bit 1) from the
// listening ports found by the decoder; called with netTree.root() after a normal read.
void MarkAllServerDirections(TracewiseAnalysis& a, NetTree::Node* node);
void MarkPeerChainDirections(TracewiseAnalysis& a, NetTree::Node& station);
void MarkServerDirection(TracewiseAnalysis& a, std::int32_t firstPacket, std::uint16_t set, std::uint16_t clear);

// Rounds to the nearest integer, halves to even (the rounding of the utilisation figures).
std::int32_t RoundHalfEven(double value);

// ---- Tree implementation ---------------------------------------------------------------------

template <std::size_t W, typename P>
void AddressTree<W, P>::Reset() {
  nodes_.clear();
  nodes_.emplace_back();
  sentinel_ = &nodes_.back();
  nodes_.emplace_back();
  head_ = &nodes_.back();
  sentinel_->left = sentinel_->right = sentinel_;
  head_->left = head_->right = sentinel_;
}

template <std::size_t W, typename P>
typename AddressTree<W, P>::Node* AddressTree<W, P>::NewNode(const Key& key) {
  nodes_.emplace_back();
  Node* n = &nodes_.back();
  n->key = key;
  n->left = n->right = sentinel_;
  return n;
}

template <std::size_t W, typename P>
typename AddressTree<W, P>::Node* AddressTree<W, P>::Rotate(const Key& key, Node* y) {
  Node* c = (y != head_ && key < y->key) ? y->left : y->right;
  Node* gc;
  if (key < c->key) {
    gc = c->left;
    c->left = gc->right;
    gc->right = c;
  } else {
    gc = c->right;
    c->right = gc->left;
    gc->left = c;
  }
  if (y != head_ && key < y->key) y->left = gc; else y->right = gc;
  return gc;
}

template <std::size_t W, typename P>
void AddressTree<W, P>::Split(const Key& key, Node*& x, Node*& p, Node* g, Node* gg) {
  x->red = true;
  x->left->red = false;
  x->right->red = false;
  if (p->red) {
    g->red = true;
    bool lessG = g != head_ && key < g->key;
    bool lessP = p != head_ && key < p->key;
    if (lessG != lessP) Rotate(key, g);
    x = Rotate(key, gg);
    x->red = false;
    // x now hangs below gg: the walk goes on with gg as x's parent, so that a later split
    // rotates at the right ancestors.
    p = gg;
  }
  sentinel_->red = false;  // the sentinel's colour may have been touched through x's children
  head_->right->red = false;
}

template <std::size_t W, typename P>
typename AddressTree<W, P>::Node* AddressTree<W, P>::InsertKey(const Key& key) {
  Node* x = head_;
  Node* p = head_;
  Node* g = head_;
  Node* gg = head_;
  while (x != sentinel_) {
    gg = g;
    g = p;
    p = x;
    x = (x != head_ && key < x->key) ? x->left : x->right;
    if (x != sentinel_ && x->left->red && x->right->red) Split(key, x, p, g, gg);
  }
  Node* inserted = NewNode(key);
  x = inserted;
  if (p != head_ && key < p->key) p->left = x; else p->right = x;
  Split(key, x, p, g, gg);
  return inserted;
}

template <std::size_t W, typename P>
typename AddressTree<W, P>::Node* AddressTree<W, P>::FindKey(const Key& key) const {
  Node* x = head_->right;
  while (x != sentinel_) {
    int c = Compare(key, x->key);
    if (c == 0) return x;
    x = c < 0 ? x->left : x->right;
  }
  return nullptr;
}

template <std::size_t W, typename P>
template <typename Fn>
void AddressTree<W, P>::ForEachInOrder(Fn&& fn, Node* start) const {
  // Iterative in-order walk: no recursion depth to worry about.
  std::vector<Node*> stack;
  Node* x = start ? start : head_->right;
  while (x != sentinel_ || !stack.empty()) {
    while (x != sentinel_) {
      stack.push_back(x);
      x = x->left;
    }
    x = stack.back();
    stack.pop_back();
    fn(*x);
    x = x->right;
  }
}

}  // namespace tw
