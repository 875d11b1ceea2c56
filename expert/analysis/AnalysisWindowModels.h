#pragma once
// The toolbox window's state and what it hands to the analysis windows: the list positions,
// the conversation selection and the latest Ribbonview drawing; and the models of the problem,
// throughput, latency and what-if windows run over that selection (captions, headings, both
// directions' figures, clipboard texts). The Qt windows paint these models.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "expert/analysis/ConversationAnalyses.h"
#include "expert/analysis/ConversationStats.h"
#include "expert/analysis/GridModel.h"
#include "expert/analysis/ServerGrid.h"
#include "expert/analysis/Toolbox.h"

namespace tw {

// ---- Client/server page ---------------------------------------------------------------------

// Sorts the client/server grid (row 0 the headings, rows tagged with their conversation) by a
// column: packets, bytes, the counts and the figures as numbers, the duration as time with
// "< 00:00:01" before every whole second, the rest as text. False when nothing was done (the
// same sort again).
bool SortServerGrid(GridModel& grid, int column, bool descending);

// ---- Toolbox window --------------------------------------------------------------------------

class ToolboxModel {
 public:
  // A new trace (or "Show IPX Node by OUI" changed): the lists are built again from the top.
  void Refill(const TracewiseAnalysis& a, bool ipxByOui);
  const std::vector<std::string>& sources() const { return sources_.texts; }
  const std::vector<std::string>& destinations() const { return destinations_; }
  const std::vector<std::string>& applications() const { return applications_; }
  int source() const { return source_; }
  int destination() const { return destination_; }
  int application() const { return application_; }

  // Choosing list items; each later list is rebuilt and starts at its first item.
  void ChooseSource(const TracewiseAnalysis& a, int index);
  void ChooseDestination(const TracewiseAnalysis& a, int index);
  void ChooseApplication(int index);
  // A preselection from another window: the source (plain or vendor text), the destination and
  // the application chosen by their list texts where present. False when the source is not listed.
  bool Preselect(const TracewiseAnalysis& a, const ToolboxPreselection& p);
  // The swap button: the destination becomes the source. Disabled (false) without a reverse direction.
  bool CanSwap(const TracewiseAnalysis& a) const;
  bool Swap(const TracewiseAnalysis& a);

  // GetNetDst: the selection of the current list items for the analyses; false when the lists
  // name no conversation.
  bool Select(const TracewiseAnalysis& a);
  ConversationSelection& selection() { return selection_; }
  const ConversationSelection& selection() const { return selection_; }
  bool selectionChanged = true;  // the what-if window reloads its values once

  // Draws the Ribbonview of the selection; the problem window reads its tallies.
  const Ribbon& Draw(const TracewiseAnalysis& a, const RibbonOptions& options);
  const Ribbon& ribbon() const { return ribbon_; }
  bool ipxByOui() const { return ipxByOui_; }

 private:
  ToolboxSources sources_;
  std::vector<std::string> destinations_, applications_;
  int source_ = -1, destination_ = -1, application_ = -1;
  bool ipxByOui_ = false;
  ConversationSelection selection_;
  Ribbon ribbon_;
};

// ---- Problem analysis ------------------------------------------------------------------------

struct ProblemWindow {
  std::string caption, source, destination;
  std::vector<std::string> forward, reverse;  // at most five lines each
};
ProblemWindow RunProblemAnalysis(const TracewiseAnalysis& a, ConversationSelection& s, const Ribbon& latest);

// ---- Throughput analysis ---------------------------------------------------------------------

struct ThroughputWindow {
  std::string caption, forwardHeading, reverseHeading;
  std::string unitCaption;  // "Throughput (in KBytes/Second)" or "... KBits ..."
  ThroughputDirection forward, reverse;
  bool reverseRun = false;
};
// Runs both directions (the reverse one unless the selection has none). `windowSize` is held
// within 4..20, `unitFactor` is 1 or 8.
ThroughputWindow RunThroughputAnalysis(const TracewiseAnalysis& a, ConversationSelection& s, int windowSize,
                                       int unitFactor);
std::string ThroughputCopyText(const ThroughputWindow& w, const ConversationSelection& s, bool reverse);

// ---- Latency analysis ------------------------------------------------------------------------

enum class LatencyMeasure : std::uint8_t { All, SmallResponses, LargeResponses };

struct LatencyWindow {
  std::string caption, forwardHeading, reverseHeading;
  LatencyDirection forward, reverse;
  WhatIfInputs forwardInputs, reverseInputs;
  std::uint16_t state = 0;
};
LatencyWindow RunLatencyAnalysis(const TracewiseAnalysis& a, ConversationSelection& s, bool includeLocalMedia,
                                 LatencyMeasure measure);
std::string LatencyCopyText(const LatencyWindow& w, const ConversationSelection& s, bool reverse);

// ---- What-if analysis ------------------------------------------------------------------------

struct WhatIfWindow {
  std::string caption, heading;
  bool forward = true;  // heading in blue, else teal
  WhatIfValues values;
  std::vector<std::array<std::string, 6>> table;
};
WhatIfWindow LoadWhatIfWindow(const LatencyWindow& latency, const ConversationSelection& s, bool forward,
                              bool tokenRing);
// The user changed values: the model holds them within their limits and fills the table again.
void RefillWhatIf(WhatIfWindow& w, bool tokenRing);
// Cells r0..r1 x c0..c1 of the table (row 0 the header), tab-separated, lines joined by CR LF.
std::string WhatIfCopyText(const WhatIfWindow& w, int r0, int c0, int r1, int c1);

}  // namespace tw
