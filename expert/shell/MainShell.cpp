#include "expert/shell/MainShell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "expert/readers/TraceReader.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"

namespace tw {

// ---- Recent files ----------------------------------------------------------------------------

std::string CanonicalTracePath(std::string_view path) {
  namespace fs = std::filesystem;
  if (path.empty()) return {};
  std::error_code error;
  const fs::path absolute = fs::absolute(fs::path(path), error);
  if (error) return std::string(path);
  const fs::path canonical = fs::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : canonical).string();
}

void RecentFiles::Update(const std::string& path) {
  const std::string canonical = CanonicalTracePath(path);
  std::vector<std::string> list;
  for (const std::string& e : entries_)
    if (e != canonical) list.push_back(e);
  list.resize(kEntries - 1);
  list.insert(list.begin(), canonical);
  std::copy(list.begin(), list.end(), entries_.begin());
}

void RecentFiles::Heal() {
  std::vector<std::string> list;
  for (const std::string& e : entries_) {
    if (e.empty() || !std::filesystem::path(e).is_absolute()) continue;
    std::string canonical = CanonicalTracePath(e);
    if (std::find(list.begin(), list.end(), canonical) == list.end()) list.push_back(std::move(canonical));
  }
  list.resize(kEntries);
  std::copy(list.begin(), list.end(), entries_.begin());
}

std::optional<std::string> RecentFiles::MenuCaption(std::size_t i) const {
  if (i >= kEntries || entries_[i].empty()) return std::nullopt;
  return "&" + std::to_string(i + 1) + " " + entries_[i];
}

// ---- Settings ----------------------------------------------------------------------------------

namespace {

std::string Section(std::string_view name) { return std::string(kSettingsRoot) + "\\" + std::string(name); }

bool ReadBool(const zw::SettingsStore& s, std::string_view section, std::string_view name, bool fallback) {
  const auto v = s.GetDword(Section(section), name);
  return v ? *v != 0 : fallback;
}

int ReadInt(const zw::SettingsStore& s, std::string_view section, std::string_view name, int fallback, int lo, int hi) {
  const auto v = s.GetDword(Section(section), name);
  if (!v) return fallback;
  const auto n = static_cast<std::int32_t>(*v);
  return n < lo || n > hi ? fallback : n;
}

}  // namespace

int MarginTenthsFromText(std::string_view text) {
  const std::string s(text);
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (s.empty() || end == s.c_str() || *end != '\0' || !std::isfinite(v)) return 10;
  // Stored margins come from the dialog's spinners (0 to 2 inches); anything else is kept in range.
  return static_cast<int>(std::lround(std::clamp(v * 10, 0.0, 20.0)));
}

std::string MarginText(int tenths) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%d", tenths / 10, tenths % 10);
  return buf;
}

ShellSettings LoadShellSettings(const zw::SettingsStore& s) {
  ShellSettings out;
  for (std::size_t i = 0; i < RecentFiles::kEntries; ++i)
    out.recentFiles.Set(i, s.GetString(Section("Recent Files"), std::to_string(i)).value_or(""));
  out.recentFiles.Heal();
  // A relative folder (kept by an earlier version) is dropped: the Open dialog then starts in the
  // current folder.
  const std::string lastDirectory = s.GetString(Section("Recent Files"), "Last Directory").value_or("");
  if (std::filesystem::path(lastDirectory).is_absolute()) out.lastDirectory = CanonicalTracePath(lastDirectory);
  ChartProperties& c = out.chart;
  c.chartType = ReadInt(s, "Chart Properties", "Chart Type", 0, 0, 1);
  c.showValues = ReadInt(s, "Chart Properties", "Show Values", 0, 0, 1);
  c.backgroundOn = ReadBool(s, "Chart Properties", "Background On", true);
  c.showTitle = ReadBool(s, "Chart Properties", "Show Title", true);
  c.showMarks = ReadBool(s, "Chart Properties", "Show Marks", true);
  c.showLegend = ReadBool(s, "Chart Properties", "Show Legend", true);
  c.view3d = ReadBool(s, "Chart Properties", "View 3D", true);
  c.topColor = s.GetDword(Section("Chart Properties"), "Top Color").value_or(0xFFFFFF) & 0xFFFFFF;
  c.bottomColor = s.GetDword(Section("Chart Properties"), "Bottom Color").value_or(0x00FFFF) & 0xFFFFFF;
  out.tipWizard = ReadBool(s, "Tip Wizard", "Enabled", true);
  PrintSettings& p = out.print;
  auto text = [&](std::string_view name, std::string_view fallback) {
    return s.GetString(Section("Print Setup"), name).value_or(std::string(fallback));
  };
  p.leftMargin = MarginTenthsFromText(text("LeftMargin", "1.0"));
  p.rightMargin = MarginTenthsFromText(text("RightMargin", "1.0"));
  p.topMargin = MarginTenthsFromText(text("TopMargin", "1.0"));
  p.bottomMargin = MarginTenthsFromText(text("BottomMargin", "1.0"));
  p.landscape = text("Orientation", "Portrait") == "Landscape";
  p.header = text("Header", "Yes") != "No";
  p.printToFit = text("Print", "PrintToFit") != "Proportional";
  return out;
}

bool SaveShellSettings(zw::SettingsStore& s, const ShellSettings& in) {
  zw::SettingsStore::Batch batch(s);
  for (std::size_t i = 0; i < RecentFiles::kEntries; ++i)
    s.SetString(Section("Recent Files"), std::to_string(i), in.recentFiles.Entries()[i]);
  s.SetString(Section("Recent Files"), "Last Directory", in.lastDirectory);
  const ChartProperties& c = in.chart;
  const std::string cp = Section("Chart Properties");
  s.SetDword(cp, "Chart Type", static_cast<std::uint32_t>(c.chartType));
  s.SetDword(cp, "Show Values", static_cast<std::uint32_t>(c.showValues));
  s.SetDword(cp, "Background On", c.backgroundOn);
  s.SetDword(cp, "Show Title", c.showTitle);
  s.SetDword(cp, "Show Marks", c.showMarks);
  s.SetDword(cp, "Show Legend", c.showLegend);
  s.SetDword(cp, "View 3D", c.view3d);
  s.SetDword(cp, "Top Color", c.topColor);
  s.SetDword(cp, "Bottom Color", c.bottomColor);
  s.SetDword(Section("Tip Wizard"), "Enabled", in.tipWizard);
  const PrintSettings& p = in.print;
  const std::string ps = Section("Print Setup");
  s.SetString(ps, "LeftMargin", MarginText(p.leftMargin));
  s.SetString(ps, "RightMargin", MarginText(p.rightMargin));
  s.SetString(ps, "TopMargin", MarginText(p.topMargin));
  s.SetString(ps, "BottomMargin", MarginText(p.bottomMargin));
  s.SetString(ps, "Orientation", p.landscape ? "Landscape" : "Portrait");
  s.SetString(ps, "Header", p.header ? "Yes" : "No");
  s.SetString(ps, "Print", p.printToFit ? "PrintToFit" : "Proportional");
  return batch.Commit();
}

// ---- Window layouts ----------------------------------------------------------------------------

std::array<std::uint8_t, 17> EncodeLayout(const WindowLayout& l) {
  std::array<std::uint8_t, 17> out{};
  auto put = [&](std::size_t at, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
  };
  put(0, l.height);
  put(4, l.left);
  put(8, l.top);
  put(12, l.width);
  out[16] = l.state;
  return out;
}

std::optional<WindowLayout> DecodeLayout(std::span<const std::uint8_t> b) {
  if (b.size() != 17 || b[16] > 2) return std::nullopt;
  auto get = [&](std::size_t at) {
    std::uint32_t u = 0;
    for (std::size_t i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    return static_cast<std::int32_t>(u);
  };
  return WindowLayout{get(0), get(4), get(8), get(12), b[16]};
}

WindowLayout ClampLayout(WindowLayout l, int screenWidth, int screenHeight) {
  if (l.state == 2) return l;
  l.height = std::clamp(l.height, 0, screenHeight);
  l.width = std::clamp(l.width, 0, screenWidth);
  if (l.left < 0) l.left = 0;
  else if (l.left > screenWidth - l.width) l.left = screenWidth - l.width;
  if (l.top < 0) l.top = 0;
  else if (l.top > screenHeight - l.height) l.top = screenHeight - l.height;
  return l;
}

std::optional<WindowLayout> ReadLayout(const zw::SettingsStore& store, std::string_view windowName) {
  const auto bytes = store.GetBinary(kDisplayKey, windowName);
  if (!bytes) return std::nullopt;
  return DecodeLayout(*bytes);
}

bool WriteLayout(zw::SettingsStore& store, std::string_view windowName, const WindowLayout& layout) {
  const auto bytes = EncodeLayout(layout);
  return store.SetBinary(kDisplayKey, windowName, bytes);
}

// ---- Tips --------------------------------------------------------------------------------------

namespace {
constexpr std::array<std::string_view, 42> kTips{
    "Right click on the graphic to change its properties.",
    "Select a row then click on the Toolbox button to see visual details of that client/server conversation.",
    "Sort by selecting a column then click the A-Z (ascending) or Z-A (descending) sort button.",
    "You can also sort by double clicking on a column.  The sort order is based on the last sort button you clicked.",
    "Find the worst response times or throughput by sorting in descending order on the respective columns.",
    "View all conversations with a problem such as \"Slow Network or Server\" by performing a descending sort on that column.",
    "Find the top users by sorting in descending order on the bytes column.",
    "Select a series of cells by holding down the left mouse button on a cell and moving down and to the right.",
    "Click on the copy to clipboard button to copy the selected cells for pasting into your favorite application.",
    "Too many nodes on a peer map?  Use the \"Select Stations\" button in the statistics to select only certain stations for viewing.",
    "Click on an item in the key to view or hide that selection.  Use the \"Inv\" to invert all your selections.",
    "Maximize the Peer Map window for best viewing of up to 180 stations at one time.",
    "Use an analyzer that can capture error packets for collision fragment analysis.  Capture all packets on a suspect segment.",
    "Never run with a protocol analyzer.",
    "Print a snapshot of Tracewise windows by selecting one or more active windows to print.",
    "For extracting data to generate your own reports with Word or Excel, use the Copy to Clipboard button when available.",
    "Use the \"Files of type\" option to view only analyzer trace files of your choosing.",
    "Use a wildcard in the \"File name\" to view only certain analyzer file names.",
    "Use the Packet Scan Range to limit the packets in the Ribbonview and limit the packet range for latency and throughput analysis.",
    "If the Troublelight button is on, click on it to see a summary of the problems associated with this conversation.",
    "View high, low, and average response times for this conversation by clicking on the Latency button.",
    "Likewise, view high, low, and average throughput in both directions by clicking on the Race Car button.",
    "Right click on a station to view detailed statistics for that station.",
    "Right click on a address to enter the Toolbox for that address or view its statistics.",
    "Contention is the difference between the Maximum and Average Round Trip and is an indication of how busy resources are such as the network or server.",
    "The protocol overhead is the bytes in the network layer payload divided by all the bytes up to and including the network layer header.",
    "Contention is the difference between the Maximum and Average throughput and is an indication of how busy resources are such as the network or server.",
    "Use the Packet Sample Window to change the number of consecutive packets used to compute the throughput.  A larger window will give results closer to the average.",
    "Use traces captured from the client segment for accurate client to server & back response time measurements.",
    "Click on the light bulb to the left to turn off this Tip Wizard.  Use the Help menu to turn back on (or off.)",
    "When the scrollbar arrows at the right of this box are enabled, there are more tips to view.",
    "Check the Show Station by OUI to display the upper 6 bytes of a station's address by manufacturer.",
    "Click on the copy to clipboard button to copy the graphic for pasting into your favorite application.",
    "For more global statistics about your trace file, try the Packet Size and Protocol Charts or the Protocol Table.",
    "For peer-to-peer packet transaction details, click on the Client/Server Expert tab or the Toolbox button.",
    "The \"What If\" analysis is handy for extrapolating performance of the captured LAN application on a WAN.",
    "Adjust the number of packets to vary the total time to complete the transaction.",
    "When performing LAN extrapolation, turn off Full Duplex.",
    "Adjust the Latency value to reflect delay in switches and routers or across a WAN such as frame relay.",
    "Use Show Measure Latency Using Only Command/Small Response Packets for more accurate measurement of WAN distance and switching delay.",
    "Use Show Measure Latency Using Only Command/Large Response Packets for more accurate measurement of WAN distance, switching, and bandwidth delay.",
    "Click on the Source box and use the Up/Down arrow keys to scroll rapidly through the list.",
};
}  // namespace

std::string_view TipText(int number) {
  return number >= 1 && number <= 42 ? kTips[static_cast<std::size_t>(number - 1)] : std::string_view();
}

std::string TipPanelText(const TipSet& tips) {
  TipSet sorted = tips;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::string out;
  for (int n : sorted) {
    if (TipText(n).empty()) continue;
    if (!out.empty()) out += '\n';
    out += "Tip: ";
    out += TipText(n);
  }
  return out;
}

// ---- Caption and sequencing --------------------------------------------------------------------

std::string MainCaption(std::string_view tracePath, std::string_view suffix) {
  std::string caption(kMainCaption);
  if (tracePath.empty()) return caption;
  return caption + " - " + std::filesystem::path(tracePath).filename().string() + std::string(suffix);
}

int PercentOf(double part, double total) {
  if (!(total > 0)) return 0;
  return static_cast<int>(std::lround(part * 100.0 / total));
}

OpenTraceResult OpenTrace(const OpenTraceSteps& steps, std::string_view fileName, zw::MessageSink& messages) {
  constexpr std::string_view kCaption = "Tracewise - Open Trace File";
  bool error = false;
  const std::uint8_t format = steps.detectFormat(error);
  if (error) return OpenTraceResult::DetectionFailed;
  if (format > 14 || format == 12) {
    messages.Show(std::string(fileName) + " is not a trace file or supported format.", kCaption, zw::mb::IconStop);
    return OpenTraceResult::NotATrace;
  }
  const std::uint8_t topology = steps.detectTopology(format, error);
  if (error) return OpenTraceResult::DetectionFailed;
  if (topology == kTopologyDamaged) {
    messages.Show(std::string(fileName) + " is damaged: the file ends inside its header records.", kCaption,
                  zw::mb::IconStop);
    return OpenTraceResult::Damaged;
  }
  if (topology > 1) {
    messages.Show(std::string(fileName) + " contains an unsupported topology.", kCaption, zw::mb::IconStop);
    return OpenTraceResult::UnsupportedTopology;
  }
  if (steps.beforeRead) steps.beforeRead();
  steps.read();
  if (steps.afterRead) steps.afterRead();
  return OpenTraceResult::Read;
}

}  // namespace tw
