#pragma once
// The logic of the station and network statistics windows: the statistics grid (column order,
// rows with their hidden station keys, Select Stations, sort and copy) and the peer map
// (which stations are placed, where their labels go, which lines join them in which colours
// and widths, what a right click hits, and what the keys switch). The Qt windows only paint
// these models.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expert/analysis/GridModel.h"
#include "expert/model/Model.h"
#include "expert/analysis/RingMap.h"

namespace tw {

// ---- Statistics grid -----------------------------------------------------------------------

struct StatsColumn {
  const char* heading;
  int alignment;  // 0 left, 1 right, 2 centre
};

// The grid column of each logical column's values, from a ColumnOrder text ("1,2,...": 1-based
// grid columns). A text of another length than the default, an item that is not a number, too
// few or too many items, a number outside the grid or a repeated number give the default order.
struct ColumnOrder {
  std::vector<int> gridColumn;  // per logical column, 0-based
  std::string text;             // the text in use (the default after a fall-back)
};
ColumnOrder ParseColumnOrder(std::string_view text, int columns, int maxItems);
std::string DefaultColumnOrderText(int columns);
// The value of `key` in `[section]` of an INI text (names compared without case), or
// `fallback` when it is not there.
std::string IniValue(std::string_view iniText, std::string_view section, std::string_view key, std::string fallback);

struct StatsStation {
  std::vector<std::string> cells;  // by grid column
  bool shown = true;               // "Y"/"N" of the hidden column
  std::string key;                 // the station's raw address bytes
};

// One statistics grid: every station's row, and the grid of the rows on show (row 0 the
// headings), each grid row tagged with its station (index + 1). The window's grid paints
// `cells`; sorting and copying are the grid model's.
class StatsGrid {
 public:
  void Reset(std::span<const StatsColumn> columns, std::vector<bool> numeric);
  // Shows `order` (station indices) as the grid's rows, in that order.
  void Show(const std::vector<std::size_t>& order);
  // Writes the stations' texts into the grid rows again (labels changed).
  void RefreshTexts();

  GridModel& cells() { return cells_; }
  const GridModel& cells() const { return cells_; }
  std::vector<StatsStation> stations;
  std::vector<bool> numeric;  // by grid column: sorted as numbers
  int shownRows() const { return cells_.RowCount() - 1; }
  int highlighted = 0;        // grid row in yellow, 0 = none

  // Sorts the rows on show by `column` with its own sort kind (a repeated sort does nothing).
  bool Sort(int column, bool descending);
  // The station of grid row `row` (1-based), nullptr for none.
  const StatsStation* StationAt(int row) const;
  // The last grid row whose station has `key`, 0 when none is shown.
  int RowOf(std::string_view key) const;
  // The labels (grid column `labelColumn`) of the shown and of the hidden stations.
  std::vector<std::string> Texts(bool shown, int labelColumn) const;
  // Select Stations: the stations whose labels are in `chosen` are shown, the grid's rows
  // first in their order, then the newly chosen ones.
  void Choose(const std::vector<std::string>& chosen, int labelColumn);

 private:
  GridModel cells_{1, 1, 0, 1};
};

// ---- Peer map ------------------------------------------------------------------------------

enum class MapColour : std::uint8_t {
  Fuchsia, Lime, Aqua, Blue, Yellow, Maroon, Teal, Navy, Purple, Olive, Green, Wine, Gray, Black,
  Red, ButtonText, ButtonShadow
};
std::uint32_t MapColourRgb(MapColour c);  // 0xRRGGBB; ButtonText black, ButtonShadow gray

struct MapLabel {
  std::string text;
  std::string key;        // the station's address bytes
  int x = 0, y = 0;       // the station's point
  int left = 0, top = 0;  // the text's top left
  int width = 0, height = 0;
  bool sent = true;       // drawn in button text, else button shadow
};

struct MapLine {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int width = 1;
  std::vector<MapColour> colours;  // one: whole; k: 2k pieces from (x1,y1)
};

struct MapPiece {
  int x1, y1, x2, y2;
  MapColour colour;
};
// The pieces a line is drawn as: one, or 2k for k colours, each ending at
// S - (S - D) * i / (2k) with both coordinates rounded.
std::vector<MapPiece> LinePieces(const MapLine& line);

struct MapKey {
  std::string text;
  MapColour colour = MapColour::Black;
  bool visible = false;
  bool checked = true;
};

struct PeerMapPicture {
  RingLayoutResult layout;
  int placed = 0;
  std::vector<MapLabel> labels;  // in tree order
  std::vector<MapLine> lines;
  std::array<MapKey, 14> keys{};
  int keyGroupHeight = 0;        // 0: the key group is hidden
};

// The label whose box holds (x, y) strictly (left < x < left + width, top + 1 < y < top +
// height - 1) among stations that have sent, in tree order; nullptr when none.
const MapLabel* HitLabel(const PeerMapPicture& picture, int x, int y);

// ---- Station statistics window ---------------------------------------------------------------

inline constexpr int kStationColumns = 11;
extern const std::array<StatsColumn, kStationColumns> kStationColumnTable;

enum class StationIdMode : std::uint8_t { Errors, Encapsulation, Protocol };
enum class DestinationFilter : std::uint8_t { All, Broadcast, NonBroadcast };

struct StationLabelOptions {
  bool smartNames = true;
  bool showOui = false;
};

// The grid label of a station: its name (SmartNames), else 12 hex digits or the vendor form.
std::string StationLabel(const TracewiseAnalysis& a, const Address6& address, std::int32_t vendorIndex,
                         const StationLabelOptions& o);

class StationStatsModel {
 public:
  // A new trace: the column order text (from the settings), keys all on, all stations chosen.
  void Refill(TracewiseAnalysis& a, std::string_view columnOrderText);
  StatsGrid& grid() { return grid_; }
  const StatsGrid& grid() const { return grid_; }
  const ColumnOrder& order() const { return order_; }
  // Rewrites the labels of column 0's values (the Statistics page's SmartNames / Show OUI).
  void UpdateLabels(const TracewiseAnalysis& a, const StationLabelOptions& o);
  // Select Stations: the stations whose labels are in `chosen` are chosen, the others not;
  // chosen rows move to the top in their order and only they are shown.
  void SelectStations(TracewiseAnalysis& a, const std::vector<std::string>& chosen);

  // The map's settings.
  StationIdMode mode = StationIdMode::Encapsulation;
  DestinationFilter destination = DestinationFilter::All;
  StationLabelOptions mapLabels;
  // Key flags per mode (14 each); a key click changes the flag and applies it.
  std::array<std::array<bool, 14>, 3> keyFlags{};
  // Sets key `k` (0-based) of the current mode; true when some station has the key's bits
  // (the map then needs repainting).
  bool SetKey(TracewiseAnalysis& a, int k, bool on);
  // "On", "Off", "Inv", or a change of mode: re-applies every key of the current mode.
  enum class KeyCommand { On, Off, Invert, Reapply };
  void ApplyKeys(TracewiseAnalysis& a, KeyCommand c);

  // Places, lays out and labels the map (writes role bit 2 and the map positions).
  PeerMapPicture Paint(TracewiseAnalysis& a, int width, int height, const TextMetrics& metrics);
  // The grid row of the station of a right-clicked label (1-based), 0 when it has none.
  int StatisticsRowFor(const MapLabel& label) const { return grid_.RowOf(label.key); }
  // "&Statistics": highlights that row; returns it (0 = nothing to show).
  int ShowStatistics(const MapLabel& label);

 private:
  StatsGrid grid_;
  ColumnOrder order_;
};

// ---- Network statistics window ---------------------------------------------------------------

inline constexpr int kNetworkColumns = 9;
extern const std::array<StatsColumn, kNetworkColumns> kNetworkColumnTable;

enum class NetMapMode : std::uint8_t { Ip, Ipx, IpxHops };

struct NetLabelOptions {
  bool smartNames = true;
  bool ipxByOui = false;
};

class NetworkStatsModel {
 public:
  void Refill(TracewiseAnalysis& a, std::string_view columnOrderText);
  StatsGrid& grid() { return grid_; }
  const StatsGrid& grid() const { return grid_; }
  const ColumnOrder& order() const { return order_; }
  void UpdateLabels(const TracewiseAnalysis& a, const NetLabelOptions& o);
  void SelectStations(TracewiseAnalysis& a, const std::vector<std::string>& chosen);
  // The Utilization text of a station (the trace's duration in seconds as divisor; "0.00%"
  // when the trace lasted less than a second).
  static std::string UtilizationText(const TracewiseAnalysis& a, const NetStationNode& n);

  NetMapMode mode = NetMapMode::Ip;
  DestinationFilter destination = DestinationFilter::All;
  NetLabelOptions mapLabels;
  std::array<std::array<bool, 12>, 3> keyFlags{};
  bool SetKey(TracewiseAnalysis& a, int k, bool on);
  enum class KeyCommand { On, Off, Invert, Reapply };
  void ApplyKeys(TracewiseAnalysis& a, KeyCommand c);

  PeerMapPicture Paint(TracewiseAnalysis& a, int width, int height, const TextMetrics& metrics);

  // A right click on a label: the toolbox's source texts and the DLC information item.
  struct RightClick {
    std::string sourceText, sourceOuiText, dlcText;
    int statisticsRow = 0;  // 0: "&Statistics" disabled
  };
  RightClick RightClickOn(const TracewiseAnalysis& a, const MapLabel& label) const;
  int ShowStatistics(const MapLabel& label);

 private:
  StatsGrid grid_;
  ColumnOrder order_;
};

}  // namespace tw
