#pragma once
// The client/server expert page's logic: one row per client/server conversation of the trace
// with its stations, application, packets, bytes, duration, response time, throughput both ways
// and the four verdicts, from three runs of the conversation statistics per conversation; the
// station texts; and what a click hands to the toolbox. The page only paints these rows.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "expert/analysis/ConversationStats.h"
#include "expert/model/Model.h"

namespace tw {

inline constexpr char kVerdictBullet = static_cast<char>(0xB7);  // a bullet in the "Symbol" font

// Cells 0-14 are the visible columns ("A".."F", client, server, application, packets, bytes,
// duration, response time, both throughputs); 15 and 16 the client and server keys, 17 and 18
// their DLC texts, 19 the conversation itself (its TTransHead's index in AnalysisHeadList).
using ServerGridRow = std::array<std::string, 20>;

struct ServerGridOptions {
  bool smartNames = true;  // "SmartNames": a station's name where one is known
  bool showIpxOui = false; // "Show IPX Node by OUI"
};

struct ServerGrid {
  bool noIpOrIpx = false;  // "(No IP or IPX packets in trace file.)"
  std::vector<ServerGridRow> rows;
};

inline constexpr std::array<const char*, 15> kServerGridHeadings{
    "A", "B", "C", "D", "E", "F", "Client", "Server", "Protocol/Application", "Packets", "Bytes", "Duration",
    "Resp Time (ms)", "Clt->Svr Thput*", "Svr->Clt Thput*"};

ServerGrid BuildServerGrid(const TracewiseAnalysis& a, const ServerGridOptions& options);

// The station text of a network key: its name (with SmartNames), else the IP or IPX form.
std::string ServerGridStationText(const TracewiseAnalysis& a, const Address10& key, const ServerGridOptions& options);
// Re-writes the two station texts of every row (the SmartNames and OUI boxes changed).
void UpdateServerGridNames(const TracewiseAnalysis& a, ServerGrid& grid, const ServerGridOptions& options);

// The DLC text of a station: vendor name and the last six hex digits, or all twelve.
std::string DlcStationText(const TracewiseAnalysis& a, const DlcTree::Node& station);

// What a click on a row hands to the toolbox: the two stations by their texts and the
// conversation itself, which the toolbox chooses whatever its list calls it (the page and the
// toolbox name some conversations differently: "ICMP Echo (Ping)" is "ICMP (Echo)" there).
struct ToolboxPreselection {
  std::string clientText, clientOuiText, serverText, serverOuiText, appText;
  std::int32_t conversation = -1;  // the TTransHead's index in AnalysisHeadList; -1 none
};
// Nothing (false) for a row without a client key.
bool ServerGridPreselection(const TracewiseAnalysis& a, const ServerGridRow& row, ToolboxPreselection& out);

}  // namespace tw
