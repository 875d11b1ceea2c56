#pragma once
// Conversation statistics of Tracewise: ComputeConversationStats turns one selected
// conversation direction (and its opposite direction) over a range of packet numbers into the
// figures the analysis windows show: packets and bytes per direction, duration, response
// times (request to response), throughput over a sliding window of packets, and counts of
// retransmitted and locally routed packets. The server grid, the toolbox and the problem,
// throughput, latency and what-if analyses call it, each in its own mode.

#include <cstdint>
#include <limits>
#include <string>

#include "expert/model/Model.h"

namespace tw {

// The conversation the windows selected (written by the server grid and the toolbox).
struct ConversationSelection {
  NetTree::Node* source = nullptr;       // SelectedSource
  NetTree::Node* destination = nullptr;
  std::int32_t forwardPeer = -1;         // TNetPeer indices
  std::int32_t reversePeer = -1;
  std::int32_t forwardTransHead = -1;    // TTransHead indices
  std::int32_t reverseTransHead = -1;
  std::int32_t packetRangeFrom = 0;
  std::int32_t packetRangeTo = std::numeric_limits<std::int32_t>::max();
  std::string sourceText;                // captions
  std::string destinationText;
  std::string appText;
  // The conversation has no reverse direction; set by ComputeConversationStats when it finds
  // none, and then kept for the later calls of the same selection.
  bool noReverseDirection = false;
};

// The caller's mode and the response-time options.
struct ConversationOptions {
  bool responseTimeMode = false;
  bool throughputMode = false;
  bool problemMode = false;
  bool includeLocalMediaTime = true;     // "Include Local Media Transmission Time"
  bool smallResponsesOnly = false;       // responses under 101 bytes
  bool largeResponsesOnly = false;       // responses of 1000 bytes or more
  std::uint16_t windowSize = 8;          // sliding window, packets (the throughput form: 4 to 20)
};

enum ConversationState : std::uint16_t {
  kConversationOk = 0,
  kConversationKindNotHandled = 1,
  kConversationOneWay = 2,               // no reverse direction
  kConversationNoReverse = 3,            // no reverse conversation
  kConversationNoEchoRequest = 4,        // no ICMP echo request from the sender
  kConversationNoTcpData = 6,            // the sender sent no TCP data
  kConversationNoRequests = 7,           // no request packets from the sender
  kConversationNoTcpAcknowledgement = 11,  // the responder acknowledged no TCP data
};

inline constexpr double kConversationMinimumStart = 2147483647.0;

// ConversationResults. Counts are 64-bit: a long transfer has more than 65535 packets.
struct ConversationResults {
  std::uint16_t state = kConversationOk;
  std::int64_t forwardPackets = 0;
  std::int64_t forwardBytes = 0;
  std::int64_t reversePackets = 0;
  std::int64_t reverseBytes = 0;
  // Response times, microseconds.
  std::int64_t responseCount = 0;
  double responseMin = kConversationMinimumStart;
  double responseMax = 0;
  double responseSum = 0;
  // Throughput.
  std::int64_t throughputPackets = 0;
  std::int64_t throughputBytes = 0;
  std::int64_t payloadBytes = 0;         // network length minus network header length
  double windowMin = kConversationMinimumStart;  // bytes per second
  double windowMax = 0;
  double duration = 0;                   // microseconds
  // Forward direction.
  std::int64_t retransmittedPackets = 0;
  std::int64_t locallyRoutedPackets = 0;
};

// The conversation of `back` (the responder's peer record for the sender) that answers
// `forward`: ICMP the first ICMP conversation, the port-matched kinds the one with the two ports
// exchanged, the others the first of the same kind. -1 when there is none.
std::int32_t ReverseTransHead(const TracewiseAnalysis& a, const TNetPeer& back, const TTransHead& forward);

// Computes the statistics of the selected conversation in the caller's mode. Reads the model
// of `a` (and its line speed and topology); may set selection.noReverseDirection.
ConversationResults ComputeConversationStats(const TracewiseAnalysis& a, ConversationSelection& selection,
                                             const ConversationOptions& options);

}  // namespace tw
