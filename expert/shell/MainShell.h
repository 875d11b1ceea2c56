#pragma once
// The main window's logic without its widgets: the recent-files list, the settings it keeps,
// the saved size and position of each window, the tip panel's texts, the caption, and the
// order of steps that opens a trace. The Qt main window paints this and runs the steps.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zw {
class SettingsStore;
class MessageSink;
}  // namespace zw

namespace tw {

struct TracewiseAnalysis;

// Settings keys of the program's store.
inline constexpr std::string_view kSettingsRoot = "Software\\Orvid Group\\Tracewise";
inline constexpr std::string_view kDisplayKey = "Software\\Orvid Group\\Tracewise\\3.02\\Display";

// ---- Recent files ----------------------------------------------------------------------------

// A trace's path as the program keeps it (recent files, last folder, the loaded trace): absolute,
// with "." and ".." and symbolic links resolved where the file exists, so one file has one name
// whichever folder the program was started from. Empty for an empty path.
std::string CanonicalTracePath(std::string_view path);

class RecentFiles {
 public:
  static constexpr std::size_t kEntries = 8;
  // Moves `path` (made canonical) to the top: equal entries removed, the list kept at eight.
  void Update(const std::string& path);
  // A list as read back from the settings, made whole: entries made canonical, later equal ones
  // and relative ones dropped (the folder they were typed in is not known, so they could open
  // another file of the same name), the rest moved up in their order.
  void Heal();
  const std::array<std::string, kEntries>& Entries() const noexcept { return entries_; }
  void Set(std::size_t i, std::string path) {
    if (i < kEntries) entries_[i] = std::move(path);
  }
  // The menu captions "&1 path" .. "&8 path"; nullopt for an entry not in use (hidden item).
  std::optional<std::string> MenuCaption(std::size_t i) const;

 private:
  std::array<std::string, kEntries> entries_{};
};

// ---- Settings ----------------------------------------------------------------------------------

struct ChartProperties {
  int chartType = 0;   // 0 pie, 1 bar
  int showValues = 0;  // chart units: 0 percent, 1 value
  bool backgroundOn = true;
  bool showTitle = true;
  bool showMarks = true;
  bool showLegend = true;
  bool view3d = true;
  std::uint32_t topColor = 0xFFFFFF;     // blue, green, red from high to low byte
  std::uint32_t bottomColor = 0x00FFFF;  // yellow
  bool operator==(const ChartProperties&) const = default;
};

// Margins are kept in tenths of an inch, so stepping by 0.1 lands exactly on the limits.
struct PrintSettings {
  int leftMargin = 10, rightMargin = 10, topMargin = 10, bottomMargin = 10;
  bool landscape = false;
  bool header = true;
  bool printToFit = true;
  bool operator==(const PrintSettings&) const = default;
};

struct ShellSettings {
  RecentFiles recentFiles;
  std::string lastDirectory;
  ChartProperties chart;
  bool tipWizard = true;
  PrintSettings print;
};

// A margin text as tenths: a text that is no number reads as 1.0.
int MarginTenthsFromText(std::string_view text);
// Tenths as stored: one decimal ("1.0", "0.5").
std::string MarginText(int tenths);

ShellSettings LoadShellSettings(const zw::SettingsStore& store);
// False when the store could not save.
bool SaveShellSettings(zw::SettingsStore& store, const ShellSettings& settings);

// ---- Window layouts ----------------------------------------------------------------------------

struct WindowLayout {
  std::int32_t height = 0, left = 0, top = 0, width = 0;
  std::uint8_t state = 0;  // 0 normal, 1 minimised, 2 maximised
  bool operator==(const WindowLayout&) const = default;
};

std::array<std::uint8_t, 17> EncodeLayout(const WindowLayout& layout);
// Nullopt unless exactly 17 bytes with a known state.
std::optional<WindowLayout> DecodeLayout(std::span<const std::uint8_t> bytes);
// Fits a normal layout on a screen of the given size: size cut to the screen, position moved so
// the window lies on it. A maximised layout is left as it is.
WindowLayout ClampLayout(WindowLayout layout, int screenWidth, int screenHeight);
std::optional<WindowLayout> ReadLayout(const zw::SettingsStore& store, std::string_view windowName);
bool WriteLayout(zw::SettingsStore& store, std::string_view windowName, const WindowLayout& layout);

// ---- Tips --------------------------------------------------------------------------------------

using TipSet = std::vector<int>;  // tip numbers, any order
std::string_view TipText(int number);  // 1..42; "" otherwise
// The tip panel's text: "Tip: " + text per tip in ascending order, separated by line breaks.
std::string TipPanelText(const TipSet& tips);

// ---- Caption and sequencing --------------------------------------------------------------------

inline constexpr std::string_view kMainCaption = "Tracewise for CableVane and RingVane ";
// The caption: the program text, and with a trace " - <file name><suffix>".
std::string MainCaption(std::string_view tracePath, std::string_view suffix);

// A count as a rounded percentage of a total (0 when the total is 0).
int PercentOf(double part, double total);

// The steps of opening a trace, each replaceable in tests.
struct OpenTraceSteps {
  std::function<std::uint8_t(bool& error)> detectFormat;
  std::function<std::uint8_t(std::uint8_t format, bool& error)> detectTopology;
  std::function<void()> beforeRead;  // disable menus, close the analysis windows
  std::function<void()> read;        // the read itself, with its progress window
  std::function<void()> afterRead;   // refill pages, recent files, enable menus
};

enum class OpenTraceResult { Read, DetectionFailed, NotATrace, UnsupportedTopology, Damaged };

// Detect, check, read. A file that is not a trace of a known format or holds a topology other
// than Ethernet and Token Ring gets one message (captioned "Tracewise - Open Trace File") and
// nothing is read. `fileName` is the trace's name without its folder.
OpenTraceResult OpenTrace(const OpenTraceSteps& steps, std::string_view fileName, zw::MessageSink& messages);

}  // namespace tw
