// The station and network statistics windows' grids and peer maps.

#include "expert/analysis/PeerStats.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <unordered_map>

#include "expert/analysis/DlcErrorPage.h"
#include "expert/model/Format.h"
#include "expert/analysis/ServerGrid.h"

namespace tw {

// ---- Grid ------------------------------------------------------------------------------------

std::string DefaultColumnOrderText(int columns) {
  std::string t;
  for (int i = 1; i <= columns; ++i) {
    if (i > 1) t += ',';
    t += std::to_string(i);
  }
  return t;
}

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string IniValue(std::string_view text, std::string_view section, std::string_view key, std::string fallback) {
  bool inSection = false;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      inSection = close != std::string_view::npos && SameName(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    const std::size_t eq = line.find('=');
    if (inSection && eq != std::string_view::npos && SameName(Trim(line.substr(0, eq)), key))
      return std::string(Trim(line.substr(eq + 1)));
  }
  return fallback;
}

ColumnOrder ParseColumnOrder(std::string_view text, int columns, int maxItems) {
  ColumnOrder def;
  def.text = DefaultColumnOrderText(columns);
  for (int i = 0; i < columns; ++i) def.gridColumn.push_back(i);
  if (text.size() != def.text.size()) return def;
  std::vector<int> items;
  std::size_t at = 0;
  while (true) {
    const std::size_t comma = text.find(',', at);
    const std::string_view item = text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    int value = 0;
    const auto r = std::from_chars(item.data(), item.data() + item.size(), value);
    if (item.empty() || r.ec != std::errc{} || r.ptr != item.data() + item.size()) return def;
    items.push_back(value - 1);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  if (static_cast<int>(items.size()) < columns || static_cast<int>(items.size()) > maxItems) return def;
  items.resize(static_cast<std::size_t>(columns));  // a further item is read and not used
  // Values outside the grid or written twice would put two columns' values into one cell, or
  // outside the grid: such an order is not used.
  std::vector<bool> used(static_cast<std::size_t>(columns), false);
  for (int g : items) {
    if (g < 0 || g >= columns || used[static_cast<std::size_t>(g)]) return def;
    used[static_cast<std::size_t>(g)] = true;
  }
  ColumnOrder o;
  o.gridColumn = std::move(items);
  o.text = std::string(text);
  return o;
}

void StatsGrid::Reset(std::span<const StatsColumn> columns, std::vector<bool> numericColumns) {
  stations.clear();
  highlighted = 0;
  numeric = std::move(numericColumns);
  cells_ = GridModel(static_cast<int>(columns.size()), 1, 0, 1);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    cells_.SetCell(static_cast<int>(c), 0, columns[c].heading);
    cells_.SetColumnAlignment(static_cast<int>(c), static_cast<CellAlignment>(columns[c].alignment));
  }
}

void StatsGrid::Show(const std::vector<std::size_t>& order) {
  cells_.SetRowCount(static_cast<int>(order.size()) + 1);
  cells_.SetFixed(0, 1);
  for (std::size_t r = 0; r < order.size(); ++r) {
    const int row = static_cast<int>(r) + 1;
    cells_.SetRowTag(row, static_cast<std::int64_t>(order[r]) + 1);
    cells_.SetRowColor(row, GridModel::kDefaultRowColor);
  }
  RefreshTexts();
  cells_.ForgetSort();
  highlighted = 0;
}

void StatsGrid::RefreshTexts() {
  for (int row = 1; row < cells_.RowCount(); ++row)
    if (const StatsStation* s = StationAt(row)) cells_.SetRow(row, s->cells);
}

bool StatsGrid::Sort(int column, bool descending) {
  if (column < 0 || column >= cells_.ColCount()) return false;
  const std::int64_t highlightedStation = highlighted > 0 ? cells_.RowTag(highlighted) : 0;
  if (!cells_.Sort(descending, column, !numeric[static_cast<std::size_t>(column)])) return false;
  // The yellow row went with its station.
  if (highlighted > 0) {
    highlighted = 0;
    for (int row = 1; row < cells_.RowCount() && highlighted == 0; ++row)
      if (cells_.RowTag(row) == highlightedStation) highlighted = row;
  }
  return true;
}

const StatsStation* StatsGrid::StationAt(int row) const {
  if (row < 1 || row >= cells_.RowCount()) return nullptr;
  const std::int64_t tag = cells_.RowTag(row);
  if (tag < 1 || static_cast<std::size_t>(tag) > stations.size()) return nullptr;
  return &stations[static_cast<std::size_t>(tag - 1)];
}

int StatsGrid::RowOf(std::string_view key) const {
  int found = 0;
  for (int row = 1; row < cells_.RowCount(); ++row)
    if (const StatsStation* s = StationAt(row); s && s->key == key) found = row;
  return found;
}

std::vector<std::string> StatsGrid::Texts(bool shown, int labelColumn) const {
  std::vector<std::string> out;
  const auto c = static_cast<std::size_t>(labelColumn);
  if (shown) {
    for (int row = 1; row < cells_.RowCount(); ++row)
      if (const StatsStation* s = StationAt(row)) out.push_back(s->cells[c]);
  } else {
    for (const StatsStation& s : stations)
      if (!s.shown) out.push_back(s.cells[c]);
  }
  return out;
}

void StatsGrid::Choose(const std::vector<std::string>& chosen, int labelColumn) {
  const auto c = static_cast<std::size_t>(labelColumn);
  std::vector<std::size_t> order;
  for (int row = 1; row < cells_.RowCount(); ++row)
    if (cells_.RowTag(row) > 0) order.push_back(static_cast<std::size_t>(cells_.RowTag(row) - 1));
  for (std::size_t i = 0; i < stations.size(); ++i)
    if (!stations[i].shown) order.push_back(i);
  std::vector<std::size_t> shown;
  for (std::size_t i : order) {
    StatsStation& s = stations[i];
    s.shown = std::find(chosen.begin(), chosen.end(), s.cells[c]) != chosen.end();
    if (s.shown) shown.push_back(i);
  }
  Show(shown);
}

namespace {

std::string PercentText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%3.2f%%", std::isfinite(v) ? v : 0.0);
  return buf;
}


// A station's values in logical column order placed into the grid columns of `order`.
StatsStation PlaceValues(std::span<const std::string> values, const ColumnOrder& order, std::span<const std::uint8_t> key) {
  StatsStation st;
  st.cells.resize(values.size());
  for (std::size_t c = 0; c < values.size(); ++c)
    st.cells[static_cast<std::size_t>(order.gridColumn[c])] = values[c];
  st.key.assign(key.begin(), key.end());
  return st;
}

// "&Statistics": the station's row in yellow, the previous one back to white.
int HighlightRow(StatsGrid& g, std::string_view key) {
  const int row = g.RowOf(key);
  if (row == 0) return 0;
  if (g.highlighted > 0) g.cells().SetRowColor(g.highlighted, GridModel::kDefaultRowColor);
  g.highlighted = row;
  g.cells().SetRowColor(row, 0xFFFF00);
  return row;
}

void ShowAll(StatsGrid& g) {
  std::vector<std::size_t> all(g.stations.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  g.Show(all);
}

// Select Stations over a tree: role bit 1 follows the choice.
template <typename Tree, typename Key>
void ChooseStations(StatsGrid& g, Tree& tree, const std::vector<std::string>& chosen, int labelColumn) {
  g.Choose(chosen, labelColumn);
  for (const StatsStation& s : g.stations)
    if (auto* n = tree.Find(Key::From(std::string_view(s.key)))) {
      if (s.shown) n->data.role |= 2; else n->data.role &= static_cast<std::uint16_t>(~2u);
    }
}

template <typename Fn>
void ForEachDlcPeer(const TracewiseAnalysis& a, const DlcTree::Node& s, Fn&& fn) {
  if (!(s.data.role & 1)) return;
  std::size_t guard = a.AnalysisHeadList.size() + 1;
  for (std::int32_t i = s.data.firstPeer; guard-- > 0;) {
    const TDLCPeer* p = a.AnalysisHeadList.TryGet<TDLCPeer>(i);
    if (!p || p->destination.length == 0) break;
    if (!fn(*p)) break;
    if (p->next == 0) break;
    i = p->next;
  }
}

template <typename Fn>
void ForEachNetPeer(const TracewiseAnalysis& a, const NetTree::Node& s, Fn&& fn) {
  std::size_t guard = a.AnalysisHeadList.size() + 1;
  for (std::int32_t i = s.data.firstPeer; i > 0 && guard-- > 0;) {
    const TNetPeer* p = a.AnalysisHeadList.TryGet<TNetPeer>(i);
    if (!p) break;
    fn(*p);
    i = p->next;
  }
}

const TDLCPeer* DlcPeerTo(const TracewiseAnalysis& a, const DlcTree::Node& from, const Address6& to) {
  const TDLCPeer* found = nullptr;
  ForEachDlcPeer(a, from, [&](const TDLCPeer& p) {
    if (p.destination == to) {
      found = &p;
      return false;
    }
    return true;
  });
  return found;
}

const TNetPeer* NetPeerTo(const TracewiseAnalysis& a, const NetTree::Node& from, const Address10& to) {
  const TNetPeer* found = nullptr;
  ForEachNetPeer(a, from, [&](const TNetPeer& p) {
    if (!found && p.destination == to) found = &p;
  });
  return found;
}

bool PassesDestination(DestinationFilter f, std::span<const std::uint8_t> address, std::uint8_t topology) {
  if (f == DestinationFilter::All) return true;
  const bool group = IsGroupAddress(address, topology);
  return f == DestinationFilter::Broadcast ? group : !group;
}

int PenWidth(double traffic, std::int32_t framesRead) {
  const double share = framesRead > 0 ? traffic / framesRead : 0;
  return share < 0.1 ? 1 : share < 0.2 ? 2 : 3;
}

// Lays the map out for `count` stations: the widest label measured at each font size, the
// font reduced at most `shrinks` times.
template <typename Widest>
RingLayoutResult LayOutMap(int count, int width, int height, const TextMetrics& m, int shrinks, Widest&& widest) {
  int ps = 8;
  for (int tries = 0;; ++tries) {
    const bool more = tries < shrinks;
    RingLayoutResult l = RingLayout(count, width, height, widest(ps), m, ps, more ? 1 : 0);
    if (l.pointSize == ps || !more) return l;
    ps = l.pointSize;
  }
}

MapLabel PlaceLabel(const RingLayoutResult& l, int slot, std::string text, const TextMetrics& m) {
  MapLabel label;
  if (slot == kRingSlots) text = "OVERFLOW      ";
  const auto& s = l.slots[static_cast<std::size_t>(slot)];
  label.x = l.cx + s[0];
  label.y = l.cy + s[1];
  label.width = m.Width(text, l.pointSize);
  label.height = m.Height(l.pointSize);
  label.left = s[0] < 1 ? label.x - label.width - 5 : label.x + 7;
  label.top = label.y - 5 + static_cast<int>(std::lround(static_cast<double>(s[1]) / std::max(l.radius, 1) * 9));
  label.text = std::move(text);
  return label;
}

// Lays the map out for the placed stations (role bit 2) of `tree` and labels them in key order;
// returns each placed station's point.
template <typename Tree, typename WidestText, typename LabelText>
std::unordered_map<const typename Tree::Node*, std::pair<int, int>> LabelPlacedStations(
    const Tree& tree, PeerMapPicture& p, int count, int shrinks, int width, int height, const TextMetrics& m,
    WidestText&& widestText, LabelText&& labelText) {
  auto widest = [&](int ps) {
    int w = 0;
    tree.ForEachInOrder([&](const typename Tree::Node& n) {
      if (n.data.role & 4) w = std::max(w, m.Width(widestText(n), ps));
    });
    return w;
  };
  p.layout = LayOutMap(count, width, height, m, shrinks, widest);
  const std::vector<int> slots = RingStationSlots(p.layout, p.placed);
  std::unordered_map<const typename Tree::Node*, std::pair<int, int>> position;
  std::size_t i = 0;
  tree.ForEachInOrder([&](const typename Tree::Node& n) {
    if (!(n.data.role & 4) || i >= slots.size()) return;
    MapLabel label = PlaceLabel(p.layout, slots[i++], labelText(n), m);
    label.sent = (n.data.role & 1) != 0;
    label.key.assign(n.key.span().begin(), n.key.span().end());
    position[&n] = {label.x, label.y};
    p.labels.push_back(std::move(label));
  });
  return position;
}

}  // namespace

std::vector<MapPiece> LinePieces(const MapLine& line) {
  std::vector<MapPiece> out;
  const std::size_t k = line.colours.size();
  if (k == 0) return out;
  if (k == 1) {
    out.push_back({line.x1, line.y1, line.x2, line.y2, line.colours[0]});
    return out;
  }
  const int n = static_cast<int>(2 * k);
  int px = line.x1, py = line.y1;
  for (int i = 1; i <= n; ++i) {
    const int x = static_cast<int>(std::lround(line.x1 - static_cast<double>(line.x1 - line.x2) * i / n));
    const int y = static_cast<int>(std::lround(line.y1 - static_cast<double>(line.y1 - line.y2) * i / n));
    out.push_back({px, py, x, y, line.colours[static_cast<std::size_t>(i - 1) % k]});
    px = x;
    py = y;
  }
  return out;
}

std::uint32_t MapColourRgb(MapColour c) {
  switch (c) {
    case MapColour::Fuchsia: return 0xFF00FF;
    case MapColour::Lime: return 0x00FF00;
    case MapColour::Aqua: return 0x00FFFF;
    case MapColour::Blue: return 0x0000FF;
    case MapColour::Yellow: return 0xFFFF00;
    case MapColour::Maroon: return 0x800000;
    case MapColour::Teal: return 0x008080;
    case MapColour::Navy: return 0x000080;
    case MapColour::Purple: return 0x800080;
    case MapColour::Olive: return 0x808000;
    case MapColour::Green: return 0x008000;
    case MapColour::Wine: return 0x800040;
    case MapColour::Gray: return 0x808080;
    case MapColour::Black: return 0x000000;
    case MapColour::Red: return 0xFF0000;
    case MapColour::ButtonText: return 0x000000;
    case MapColour::ButtonShadow: return 0x808080;
  }
  return 0;
}

const MapLabel* HitLabel(const PeerMapPicture& picture, int x, int y) {
  for (const MapLabel& l : picture.labels) {
    if (!l.sent) continue;
    if (l.left < x && x < l.left + l.width && l.top + 1 < y && y < l.top + l.height - 1) return &l;
  }
  return nullptr;
}

// ---- Station statistics ----------------------------------------------------------------------

const std::array<StatsColumn, kStationColumns> kStationColumnTable{{
    {"Source Address", 2}, {"Encapsulation", 2}, {"Protocols", 2}, {"Dests", 1}, {"Total Pkts", 1},
    {"Total Bytes", 1}, {"Utilization", 1}, {"Ave Send", 1}, {"Ave Recv", 1}, {"Bdcasts", 1}, {"Pkt Ratio", 1},
}};

std::string StationLabel(const TracewiseAnalysis& a, const Address6& address, std::int32_t vendorIndex,
                         const StationLabelOptions& o) {
  if (o.smartNames) {
    std::string name = LookupName(a, address);
    if (!name.empty()) return name;
  }
  return DlcAddressText(a, address, vendorIndex, o.showOui);
}

namespace {

constexpr std::array<MapColour, 14> kStationKeyColours{
    MapColour::Fuchsia, MapColour::Lime, MapColour::Aqua, MapColour::Blue, MapColour::Yellow,
    MapColour::Maroon, MapColour::Teal, MapColour::Navy, MapColour::Purple, MapColour::Olive,
    MapColour::Green, MapColour::Wine, MapColour::Gray, MapColour::Black};

// The bits a station key switches, as a mask of the mode's set.
std::uint32_t StationKeyBits(StationIdMode mode, int k, std::uint8_t topology) {
  switch (mode) {
    case StationIdMode::Errors:
      return k == 0 ? 1u << 0 : k == 1 ? 1u << 3 : 0;
    case StationIdMode::Encapsulation:
      switch (k) {
        case 0: return 1u << 1;
        case 1: return 1u << 3;
        case 2: return topology == kTokenRing ? 1u << 4 : 1u << 0;
        case 3: return 1u << 2;
        default: return 0;
      }
    case StationIdMode::Protocol: {
      static constexpr std::array<std::uint32_t, 14> bits{
          1u << 0, (1u << 3) | (1u << 7) | (1u << 8), 1u << 1, 1u << 4, 1u << 5, 1u << 6, 1u << 9,
          1u << 10, 1u << 11, 1u << 12, 1u << 13, 1u << 14, 1u << 2, (1u << 16) | (1u << 15)};
      return k >= 0 && k < 14 ? bits[static_cast<std::size_t>(k)] : 0;
    }
  }
  return 0;
}

MapColour EncapsulationColour(unsigned e) {
  static constexpr std::array<MapColour, 5> c{MapColour::Aqua, MapColour::Fuchsia, MapColour::Blue, MapColour::Lime,
                                              MapColour::Aqua};
  return c[e];
}

MapColour FamilyColour(unsigned f) {
  static constexpr std::array<MapColour, 17> c{
      MapColour::Fuchsia, MapColour::Aqua,   MapColour::Gray,   MapColour::Lime,       MapColour::Blue,
      MapColour::Yellow,  MapColour::Maroon, MapColour::Lime,   MapColour::Lime,       MapColour::Teal,
      MapColour::Navy,    MapColour::Purple, MapColour::Olive,  MapColour::Green,      MapColour::Wine,
      MapColour::ButtonText, MapColour::ButtonText};
  return c[f];
}

std::uint8_t& ShownSet8(DlcStationNode& d, StationIdMode m) {
  return m == StationIdMode::Errors ? d.frameClassesCopy : d.encapsulationsCopy;
}

bool StationFits(const DlcStationNode& s, const DlcStationNode& d, StationIdMode m) {
  switch (m) {
    case StationIdMode::Errors: return (s.frameClassesCopy & d.frameClasses) != 0;
    case StationIdMode::Encapsulation: return (s.encapsulationsCopy & d.encapsulations) != 0;
    case StationIdMode::Protocol: return (s.familiesCopy & d.families) != 0;
  }
  return false;
}

}  // namespace

void StationStatsModel::Refill(TracewiseAnalysis& a, std::string_view columnOrderText) {
  order_ = ParseColumnOrder(columnOrderText, kStationColumns, 12);
  std::vector<bool> numeric(kStationColumns, true);
  numeric[0] = numeric[1] = numeric[2] = numeric[10] = false;
  grid_.Reset(kStationColumnTable, numeric);
  mode = StationIdMode::Encapsulation;
  destination = DestinationFilter::All;
  for (auto& row : keyFlags) row.fill(true);
  const int f = a.topology == kTokenRing ? 1 : 20;
  a.dlcTree.ForEachInOrder([&](DlcTree::Node& n) {
    DlcStationNode& d = n.data;
    if (!(d.role & 1)) return;
    d.role |= 2;  // a new trace: every station chosen
    d.frameClassesCopy = d.frameClasses;
    d.encapsulationsCopy = d.encapsulations;
    d.familiesCopy = d.families;
    std::array<std::string, kStationColumns> v;
    v[0] = StationLabel(a, n.key, d.vendorIndex, {});
    for (unsigned e = 0; e < 5; ++e)
      if (d.encapsulations & (1u << e)) v[1] += (v[1].empty() ? "" : ",") + std::string(EncapsulationName(e));
    for (unsigned p = 0; p < 17; ++p)
      if (d.families & (1u << p)) v[2] += (v[2].empty() ? "" : ",") + std::string(ProtocolFamilyName(p));
    int dests = 0;
    ForEachDlcPeer(a, n, [&](const TDLCPeer&) { return ++dests, true; });
    v[3] = std::to_string(dests);
    v[4] = std::to_string(static_cast<std::int64_t>(d.framesSent) + d.framesReceived);
    v[5] = ThousandsText(d.bytesSent + d.bytesReceived);
    const double load = (static_cast<double>(d.framesSent) * f + static_cast<double>(d.bytesSent)) * 100.0;
    v[6] = a.lineRate > 0 && a.sampleCount > 0 ? PercentText(load / a.lineRate / a.sampleCount) : PercentText(0);
    v[7] = d.framesSent > 0 ? std::to_string(d.bytesSent / d.framesSent) : "0";
    v[8] = d.framesReceived > 0 ? std::to_string(d.bytesReceived / d.framesReceived) : "0";
    v[9] = std::to_string(d.groupFramesSent);
    v[10] = RatioText(d.framesSent, d.framesReceived);
    grid_.stations.push_back(PlaceValues(v, order_, n.key.span()));
  });
  ShowAll(grid_);
}

void StationStatsModel::UpdateLabels(const TracewiseAnalysis& a, const StationLabelOptions& o) {
  const auto c = static_cast<std::size_t>(order_.gridColumn[0]);
  for (auto& row : grid_.stations) {
    const Address6 key = Address6::From(std::string_view(row.key));
    const DlcTree::Node* n = a.dlcTree.Find(key);
    row.cells[c] = StationLabel(a, key, n ? n->data.vendorIndex : 0, o);
  }
  grid_.RefreshTexts();
}

void StationStatsModel::SelectStations(TracewiseAnalysis& a, const std::vector<std::string>& chosen) {
  ChooseStations<decltype(a.dlcTree), Address6>(grid_, a.dlcTree, chosen, order_.gridColumn[0]);
}

bool StationStatsModel::SetKey(TracewiseAnalysis& a, int k, bool on) {
  if (k < 0 || k >= 14) return false;
  keyFlags[static_cast<std::size_t>(mode)][static_cast<std::size_t>(k)] = on;
  const std::uint32_t bits = StationKeyBits(mode, k, a.topology);
  bool affected = false;
  a.dlcTree.ForEachInOrder([&](DlcTree::Node& n) {
    DlcStationNode& d = n.data;
    if (mode == StationIdMode::Protocol) {
      if (d.families & bits) affected = true;
      d.familiesCopy = on ? d.familiesCopy | (d.families & bits) : d.familiesCopy & ~bits;
    } else {
      const std::uint8_t seen = mode == StationIdMode::Errors ? d.frameClasses : d.encapsulations;
      std::uint8_t& shown = ShownSet8(d, mode);
      if (seen & bits) affected = true;
      shown = static_cast<std::uint8_t>(on ? shown | (seen & bits) : shown & ~bits);
    }
  });
  return affected;
}

void StationStatsModel::ApplyKeys(TracewiseAnalysis& a, KeyCommand c) {
  auto& flags = keyFlags[static_cast<std::size_t>(mode)];
  for (bool& f : flags) {
    if (c == KeyCommand::On) f = true;
    if (c == KeyCommand::Off) f = false;
    if (c == KeyCommand::Invert) f = !f;
  }
  for (int k = 0; k < 14; ++k) SetKey(a, k, flags[static_cast<std::size_t>(k)]);
}

PeerMapPicture StationStatsModel::Paint(TracewiseAnalysis& a, int width, int height, const TextMetrics& metrics) {
  PeerMapPicture p;
  const bool tr = a.topology == kTokenRing;
  const auto& flags = keyFlags[static_cast<std::size_t>(mode)];
  // The legend.
  auto key = [&](int k, const char* text, MapColour colour) {
    p.keys[static_cast<std::size_t>(k)] = {text, colour, true, flags[static_cast<std::size_t>(k)]};
  };
  switch (mode) {
    case StationIdMode::Errors:
      if (!tr) {
        p.keyGroupHeight = 83;
        key(0, "CRC", MapColour::Red);
        key(1, "No Errors", MapColour::Aqua);
      }
      break;
    case StationIdMode::Encapsulation:
      p.keyGroupHeight = tr ? 103 : 123;
      key(0, "LLC", MapColour::Fuchsia);
      key(1, "SNAP", MapColour::Lime);
      key(2, tr ? "MAC" : "Etype", MapColour::Aqua);
      if (!tr) key(3, "Novell Raw", MapColour::Blue);
      break;
    case StationIdMode::Protocol: {
      p.keyGroupHeight = 323;
      static constexpr std::array<const char*, 14> names{
          "AppleTalk", "DEC", "IP-ARP", "IP", "IPX", "ISO", "NetBIOS-LLC", "NetBIOS-IP", "NetBIOS-IPX",
          "SNA", "XNS", "Vines", "BPDU", "Other"};
      for (int k = 0; k < 14; ++k)
        key(k, names[static_cast<std::size_t>(k)], kStationKeyColours[static_cast<std::size_t>(k)]);
      break;
    }
  }

  // Placement.
  a.dlcTree.ForEachInOrder([](DlcTree::Node& n) { n.data.role &= static_cast<std::uint16_t>(~4u); });
  auto place = [&](DlcTree::Node& n) {
    if (!(n.data.role & 4)) {
      n.data.role |= 4;
      ++p.placed;
    }
  };
  auto fits = [&](const DlcTree::Node& s, const DlcTree::Node& d) {
    return StationFits(s.data, d.data, mode) && PassesDestination(destination, d.key.span(), a.topology);
  };
  a.dlcTree.ForEachInOrder([&](DlcTree::Node& s) {
    const DlcStationNode& d = s.data;
    if ((d.role & 3) != 3 || d.framesSent <= 0 || d.bytesSent / d.framesSent < 18) return;
    bool visible = false;
    ForEachDlcPeer(a, s, [&](const TDLCPeer& peer) {
      DlcTree::Node* dn = a.dlcTree.Find(peer.destination);
      if (!dn) return false;
      if (fits(s, *dn)) {
        place(*dn);
        visible = true;
      }
      return true;
    });
    if (visible) place(s);
  });

  // Layout and labels.
  auto mapLabel = [&](const DlcTree::Node& n) {
    std::string text;
    if (mapLabels.smartNames) {
      text = LookupName(a, n.key);
      const std::string hex = MacAddressText(n.key);
      if (text.empty()) {
        if (hex == "0180C2000000") text = "Bridge Group";
        else if (hex == "030000000001") text = "NetBIOS";
        else text = FunctionalAddressName(hex);
      }
    }
    if (text.empty()) text = DlcAddressText(a, n.key, n.data.vendorIndex, mapLabels.showOui);
    return text;
  };
  // The widest label is measured from the name or the hex address.
  auto widestText = [&](const DlcTree::Node& n) {
    std::string t = mapLabels.smartNames ? LookupName(a, n.key) : std::string();
    return t.empty() ? MacAddressText(n.key) : t;
  };
  const auto position = LabelPlacedStations(a.dlcTree, p, p.placed, 3, width, height, metrics, widestText, mapLabel);

  // Lines.
  a.dlcTree.ForEachInOrder([&](const DlcTree::Node& s) {
    if ((s.data.role & 6) != 6) return;
    ForEachDlcPeer(a, s, [&](const TDLCPeer& peer) {
      const DlcTree::Node* dn = a.dlcTree.Find(peer.destination);
      if (!dn) return false;
      if (!fits(s, *dn)) return true;
      MapLine line;
      int lastKind = -1;
      switch (mode) {
        case StationIdMode::Errors: {
          const unsigned both = peer.frameClasses & s.data.frameClassesCopy;
          if (both & 1u) line.colours.push_back(MapColour::Red);
          if (both & 8u) line.colours.push_back(MapColour::Aqua);
          break;
        }
        case StationIdMode::Encapsulation:
          for (unsigned e = 0; e < 5; ++e)
            if (peer.encapsulations & s.data.encapsulationsCopy & (1u << e)) {
              line.colours.push_back(EncapsulationColour(e));
              lastKind = static_cast<int>(e);
            }
          break;
        case StationIdMode::Protocol:
          for (unsigned f = 0; f < 17; ++f)
            if (peer.families & s.data.familiesCopy & (1u << f)) {
              line.colours.push_back(FamilyColour(f));
              lastKind = static_cast<int>(f);
            }
          break;
      }
      const auto from = position.find(&s), to = position.find(dn);
      if (line.colours.empty() || from == position.end() || to == position.end()) return true;
      if (lastKind >= 0) {
        const TDLCPeer* back = DlcPeerTo(a, *dn, s.key);
        const auto k = static_cast<std::size_t>(lastKind);
        double t = mode == StationIdMode::Encapsulation ? peer.framesPerEncapsulation[k] : peer.framesPerFamily[k];
        if (back) t += mode == StationIdMode::Encapsulation ? back->framesPerEncapsulation[k] : back->framesPerFamily[k];
        line.width = PenWidth(t, a.framesRead);
      }
      line.x1 = from->second.first;
      line.y1 = from->second.second;
      line.x2 = to->second.first;
      line.y2 = to->second.second;
      p.lines.push_back(std::move(line));
      return true;
    });
  });
  return p;
}

int StationStatsModel::ShowStatistics(const MapLabel& label) {
  return HighlightRow(grid_, label.key);
}

// ---- Network statistics ----------------------------------------------------------------------

const std::array<StatsColumn, kNetworkColumns> kNetworkColumnTable{{
    {"Network Address", 1}, {"Protocols", 2}, {"Dests", 1}, {"Total Pkts", 1}, {"Total Bytes", 1},
    {"Utilization", 1}, {"Ave Send", 1}, {"Ave Recv", 1}, {"Pkt Ratio", 1},
}};

namespace {

constexpr std::array<MapColour, 11> kNetKeyColours{
    MapColour::Fuchsia, MapColour::Lime, MapColour::Aqua,   MapColour::Blue,  MapColour::Yellow, MapColour::Teal,
    MapColour::Navy,    MapColour::Purple, MapColour::Maroon, MapColour::Olive, MapColour::Green};
constexpr std::array<int, 8> kIpKeyKinds{5, 3, 0, 4, 2, 1, 6, 7};
constexpr std::array<int, 11> kIpxKeyKinds{8, 9, 10, 11, 13, 18, 14, 15, 17, 16, 21};

bool FamilyFits(NetMapMode m, std::uint8_t family) {
  return m == NetMapMode::Ip ? family == 4 : (family == 5 || family == 11);
}

std::string NetGridLabel(const TracewiseAnalysis& a, const Address10& key, const NetLabelOptions& o) {
  if (o.smartNames) {
    std::string name = LookupName(a, key);
    if (!name.empty()) return name;
  }
  if (key.length == 10) return FormatIpxAddress(key, true, o.ipxByOui, a.ouiTable);
  return IpAddressText(key, true);
}

// The map colour of a transport kind in the current mode: the colour of its key, else button text.
MapColour KindColour(NetMapMode m, int kind) {
  if (m == NetMapMode::Ip) {
    for (std::size_t k = 0; k < kIpKeyKinds.size(); ++k)
      if (kIpKeyKinds[k] == kind) return k == 7 ? MapColour::Black : kNetKeyColours[k];
  } else {
    for (std::size_t k = 0; k < kIpxKeyKinds.size(); ++k)
      if (kIpxKeyKinds[k] == kind) return k == 10 ? MapColour::Black : kNetKeyColours[k];
  }
  return MapColour::ButtonText;
}

std::span<const std::uint8_t> DlcKeyOf(const NetTree::Node& n) {
  if (n.data.firstDlcStation) return n.data.firstDlcStation->key.span();
  return {};
}

}  // namespace

std::string NetworkStatsModel::UtilizationText(const TracewiseAnalysis& a, const NetStationNode& n) {
  const int f = a.topology == kTokenRing ? 1 : 20;
  // A trace shorter than a second (one packet, or all packets at one time) counts as one second.
  const double seconds = std::max(1.0, a.elapsedTraceTime / 1e6);
  if (a.lineRate <= 0) return PercentText(0);
  return PercentText((static_cast<double>(n.packetsSent) * f + static_cast<double>(n.bytesSent)) * 100.0 /
                     a.lineRate / seconds);
}

void NetworkStatsModel::Refill(TracewiseAnalysis& a, std::string_view columnOrderText) {
  order_ = ParseColumnOrder(columnOrderText, kNetworkColumns, 10);
  std::vector<bool> numeric(kNetworkColumns, true);
  numeric[0] = numeric[1] = numeric[8] = false;
  grid_.Reset(kNetworkColumnTable, numeric);
  destination = DestinationFilter::All;
  for (auto& row : keyFlags) row.fill(true);
  bool ip = false, ipx = false;
  a.netTree.ForEachInOrder([&](NetTree::Node& n) {
    NetStationNode& d = n.data;
    if (!(d.role & 1)) return;
    d.role |= 2;
    d.transportKindsCopy = d.transportKinds;
    (d.family == 4 ? ip : ipx) = true;
    std::array<std::string, kNetworkColumns> v;
    v[0] = NetGridLabel(a, n.key, {});
    for (unsigned k = 0; k < 23; ++k)
      if (d.transportKinds & (1u << k)) v[1] += (v[1].empty() ? "" : ",") + std::string(TransportKindName(k));
    int dests = 0;
    ForEachNetPeer(a, n, [&](const TNetPeer&) { ++dests; });
    v[2] = std::to_string(dests);
    v[3] = ThousandsText(static_cast<std::int64_t>(d.packetsSent) + d.packetsReceived);
    v[4] = ThousandsText(d.bytesSent + d.bytesReceived);
    v[5] = UtilizationText(a, d);
    v[6] = d.packetsSent > 0 ? ThousandsText(d.bytesSent / d.packetsSent) : "0";
    v[7] = d.packetsReceived > 0 ? ThousandsText(d.bytesReceived / d.packetsReceived) : "0";
    v[8] = RatioText(d.packetsSent, d.packetsReceived);
    grid_.stations.push_back(PlaceValues(v, order_, n.key.span()));
  });
  ShowAll(grid_);
  if (!ipx) mode = NetMapMode::Ip;
  else if (!ip) mode = NetMapMode::Ipx;
}

void NetworkStatsModel::UpdateLabels(const TracewiseAnalysis& a, const NetLabelOptions& o) {
  const auto c = static_cast<std::size_t>(order_.gridColumn[0]);
  for (auto& row : grid_.stations) row.cells[c] = NetGridLabel(a, Address10::From(std::string_view(row.key)), o);
  grid_.RefreshTexts();
}

void NetworkStatsModel::SelectStations(TracewiseAnalysis& a, const std::vector<std::string>& chosen) {
  ChooseStations<decltype(a.netTree), Address10>(grid_, a.netTree, chosen, order_.gridColumn[0]);
}

bool NetworkStatsModel::SetKey(TracewiseAnalysis& a, int k, bool on) {
  if (k < 0 || k >= 11) return false;
  keyFlags[static_cast<std::size_t>(mode)][static_cast<std::size_t>(k)] = on;
  if (mode == NetMapMode::IpxHops) return true;
  const int kind = mode == NetMapMode::Ip ? (k < 8 ? kIpKeyKinds[static_cast<std::size_t>(k)] : -1)
                                          : kIpxKeyKinds[static_cast<std::size_t>(k)];
  if (kind < 0) return false;
  const std::uint32_t bit = 1u << kind;
  bool affected = false;
  a.netTree.ForEachInOrder([&](NetTree::Node& n) {
    if (!(n.data.transportKinds & bit)) return;
    affected = true;
    if (on) n.data.transportKindsCopy |= bit; else n.data.transportKindsCopy &= ~bit;
  });
  return affected;
}

void NetworkStatsModel::ApplyKeys(TracewiseAnalysis& a, KeyCommand c) {
  auto& flags = keyFlags[static_cast<std::size_t>(mode)];
  for (bool& f : flags) {
    if (c == KeyCommand::On) f = true;
    if (c == KeyCommand::Off) f = false;
    if (c == KeyCommand::Invert) f = !f;
  }
  for (int k = 0; k < 11; ++k) SetKey(a, k, flags[static_cast<std::size_t>(k)]);
}

PeerMapPicture NetworkStatsModel::Paint(TracewiseAnalysis& a, int width, int height, const TextMetrics& metrics) {
  PeerMapPicture p;
  const auto& flags = keyFlags[static_cast<std::size_t>(mode)];
  if (mode == NetMapMode::Ip) {
    static constexpr std::array<const char*, 8> names{"UDP", "TCP", "ICMP", "EGP", "GGP", "IGMP", "IGRP", "Other"};
    p.keyGroupHeight = 203;
    for (std::size_t k = 0; k < 8; ++k)
      p.keys[k] = {names[k], k == 7 ? MapColour::Black : kNetKeyColours[k], true, flags[k]};
  } else {
    p.keyGroupHeight = 263;
    static constexpr std::array<const char*, 11> ipx{"NCP", "SPX", "SPXII", "NetBIOS", "RIP", "SAP",
                                                     "PBurst", "Echo", "WANBdcast", "Error", "Other"};
    static constexpr std::array<const char*, 11> hops{"No Hops", "1 Hop",  "2 Hops", "3 Hops", "4 Hops", "5 Hops",
                                                      "6 Hops",  "7 Hops", "8 Hops", "9 Hops", "10+ Hops"};
    for (std::size_t k = 0; k < 11; ++k) {
      const bool otherKey = mode == NetMapMode::Ipx && k == 10;
      p.keys[k] = {mode == NetMapMode::Ipx ? ipx[k] : hops[k], otherKey ? MapColour::Black : kNetKeyColours[k], true,
                   flags[k]};
    }
  }

  a.netTree.ForEachInOrder([](NetTree::Node& n) { n.data.role &= static_cast<std::uint16_t>(~4u); });
  auto place = [&](NetTree::Node& n) {
    if (!(n.data.role & 4)) {
      n.data.role |= 4;
      ++p.placed;
    }
  };
  auto hopClass = [&](const NetTree::Node& n, const TNetPeer& peer, const NetTree::Node& q) {
    int h = peer.hops;
    if (const TNetPeer* back = NetPeerTo(a, q, n.key)) h += back->hops;
    return std::min(h, 10);
  };
  // The destination filter on the DLC address q was seen with (no DLC address: not a group).
  auto destinationOk = [&](const NetTree::Node& q) {
    if (destination == DestinationFilter::All) return true;
    if (!q.data.firstDlcStation) return destination == DestinationFilter::NonBroadcast;
    return PassesDestination(destination, DlcKeyOf(q), a.topology);
  };
  // Whether the peer record's station q is placed from n (the rule of the mode).
  auto visiblePeer = [&](const NetTree::Node& n, const TNetPeer& peer, const NetTree::Node& q) {
    if (!destinationOk(q)) return false;
    if (mode == NetMapMode::IpxHops) return flags[static_cast<std::size_t>(hopClass(n, peer, q))];
    return (n.data.transportKindsCopy & q.data.transportKinds) != 0;
  };
  a.netTree.ForEachInOrder([&](NetTree::Node& n) {
    if ((n.data.role & 3) != 3 || !FamilyFits(mode, n.data.family)) return;
    bool visible = false;
    ForEachNetPeer(a, n, [&](const TNetPeer& peer) {
      NetTree::Node* q = a.netTree.Find(peer.destination);
      if (!q || !visiblePeer(n, peer, *q)) return;
      place(*q);
      visible = true;
    });
    if (visible) place(n);
  });
  const int count = std::min(p.placed, kRingSlots);

  auto label = [&](const NetTree::Node& n) {
    std::string t;
    if (mapLabels.smartNames) t = LookupName(a, n.key);
    if (t.empty())
      t = n.key.length == 10 ? FormatIpxAddress(n.key, false, mapLabels.ipxByOui && mode != NetMapMode::Ip, a.ouiTable)
                             : IpAddressText(n.key, false);
    if (t.size() > 26) t = t.substr(0, 26) + "...";
    return t;
  };
  const auto position = LabelPlacedStations(a.netTree, p, count, 4, width, height, metrics, label, label);

  a.netTree.ForEachInOrder([&](const NetTree::Node& n) {
    if ((n.data.role & 6) != 6) return;
    ForEachNetPeer(a, n, [&](const TNetPeer& peer) {
      const NetTree::Node* q = a.netTree.Find(peer.destination);
      if (!q || !destinationOk(*q)) return;
      const auto from = position.find(&n), to = position.find(q);
      if (from == position.end() || to == position.end()) return;
      MapLine line;
      if (mode == NetMapMode::IpxHops) {
        const int h = hopClass(n, peer, *q);
        if (!flags[static_cast<std::size_t>(h)]) return;
        line.colours.push_back(kNetKeyColours[static_cast<std::size_t>(h)]);
      } else {
        const TNetPeer* back = NetPeerTo(a, *q, n.key);
        double weight = 0;
        for (int k = 0; k < 23; ++k) {
          if (!(peer.transportKinds & n.data.transportKindsCopy & (1u << k))) continue;
          line.colours.push_back(KindColour(mode, k));
          weight += peer.packetsPerKind[static_cast<std::size_t>(k)];
          if (back) weight += back->packetsPerKind[static_cast<std::size_t>(k)];
        }
        if (line.colours.empty()) return;
        line.width = PenWidth(weight, a.framesRead);
      }
      line.x1 = from->second.first;
      line.y1 = from->second.second;
      line.x2 = to->second.first;
      line.y2 = to->second.second;
      p.lines.push_back(std::move(line));
    });
  });
  return p;
}

NetworkStatsModel::RightClick NetworkStatsModel::RightClickOn(const TracewiseAnalysis& a, const MapLabel& label) const {
  RightClick r;
  const Address10 key = Address10::From(std::string_view(label.key));
  const NetTree::Node* n = a.netTree.Find(key);
  if (key.length == 10) {
    r.sourceText = FormatIpxAddress(key, false, false, a.ouiTable);
    r.sourceOuiText = FormatIpxAddress(key, false, mapLabels.ipxByOui, a.ouiTable);
  } else {
    r.sourceText = IpAddressText(key, false);
  }
  r.dlcText = n && n->data.firstDlcStation ? "DLC Address is " + DlcStationText(a, *n->data.firstDlcStation)
                                           : "No DLC Address";
  r.statisticsRow = grid_.RowOf(label.key);
  return r;
}

int NetworkStatsModel::ShowStatistics(const MapLabel& label) {
  return HighlightRow(grid_, label.key);
}

}  // namespace tw
