#pragma once
// The packet-level toolbox's logic: the source, destination and protocol lists, the reverse
// direction and the selection it hands to the analyses, and the Ribbonview: one row per packet
// of both directions in packet-number order, with its position on the time axis, arrow length,
// summary text and problem notes, counted per direction in the problem tallies that the problem
// analysis reports. The window paints the rows that are in view.

#include <cstdint>
#include <string>
#include <vector>

#include "expert/analysis/ConversationAnalyses.h"
#include "expert/analysis/ConversationStats.h"
#include "expert/model/Model.h"

namespace tw {

// The text of a station in the lists: dotted IP, or the IPX form (the node by vendor with
// `ipxByOui`).
std::string ToolboxStationText(const TracewiseAnalysis& a, const Address10& key, bool ipxByOui);

// Every station that has sent, in key order, and its list texts.
struct ToolboxSources {
  std::vector<NetTree::Node*> nodes;
  std::vector<std::string> texts;
};
ToolboxSources ToolboxSourceList(const TracewiseAnalysis& a, bool ipxByOui);
// The destinations of `source`, in peer-chain order.
std::vector<std::string> ToolboxDestinationList(const TracewiseAnalysis& a, const NetTree::Node& source, bool ipxByOui);
// The conversations between `source` and its destination number `destination`.
std::vector<std::string> ToolboxProtocolList(const TracewiseAnalysis& a, const NetTree::Node& source, int destination);
// The position in that list of the conversation kept at `head` of AnalysisHeadList, or -1.
int ToolboxProtocolPosition(const TracewiseAnalysis& a, const NetTree::Node& source, int destination, std::int32_t head);
// A conversation's list text (TCP/UDP with services, ICMP refined by its first packet, IPX sockets).
std::string ToolboxConversationText(const TracewiseAnalysis& a, const TTransHead& head);

// True when the destination number `destination` of `source` never sent to it (the swap button
// is then disabled).
bool ToolboxNoReverseDirection(const TracewiseAnalysis& a, const NetTree::Node& source, int destination);

// The selection for the analyses (GetNetDst): the forward peer and conversation at the list
// positions, and the reverse peer with the conversation that answers the chosen one (its ports
// exchanged; -1 when there is none). False when the positions name nothing.
bool ToolboxSelect(const TracewiseAnalysis& a, NetTree::Node& source, int destination, int app, bool ipxByOui,
                   ConversationSelection& selection);

// ---- Ribbonview ------------------------------------------------------------------------------

struct RibbonOptions {
  bool dlcSummary = false;
  bool netSummary = true;
  int spacingMs = 10;       // 0 = off
  int bytesPerPixel = 16;
  std::int32_t rangeFrom = 1;
  std::int32_t rangeTo = INT32_MAX;
};

struct RibbonRow {
  std::int32_t packet = 0;   // index in AnalysisPacketList
  bool forward = true;
  bool missing = false;      // a missing-packets record: silver arrow, no number
  int y = 0;                 // row position (pixels from the top, before scrolling)
  int arrowLength = 0;
  std::string number;        // the packet number ("" for a missing-packets record)
  std::string summary;
  std::string notes;         // " " + notes joined by ", " (drawn in red), "" for none
};

// The time scale between two rows: a tick every second pixel (one per spacing of time), long
// on every fifth, a label "m ms" at every tenth, and for a long gap the broken scale.
struct RibbonTick {
  int y = 0;
  bool major = false;        // every fifth tick reaches x 50, the others x 45
};

struct RibbonLabel {
  int y = 0;                 // the text's top
  std::string text;          // the running time, "m ms"
};

struct RibbonBreak {
  int y = 0;                 // the dotted vertical line's top (it is 20 pixels long)
  int textY = 0;             // the top of the whole gap's text, below the line
  std::string text;          // the whole gap, "N ms"
};

struct Ribbon {
  std::vector<RibbonRow> rows;
  std::vector<RibbonTick> ticks;
  std::vector<RibbonLabel> labels;
  std::vector<RibbonBreak> breaks;
  ConversationProblemTally forward, reverse;
  int notesDrawn = 0;        // the problem button is enabled when above 0
  int height = 0;            // the last row position + 6
  bool reverseFound = false;
};

Ribbon DrawRibbon(const TracewiseAnalysis& a, const NetTree::Node& source, int destination, int app,
                  const RibbonOptions& options);

}  // namespace tw
