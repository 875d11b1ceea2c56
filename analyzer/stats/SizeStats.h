#pragma once
// The packet size chart's logic: the settings record with its stored values, and the processor
// that counts every packet of the capture document into the edition's length classes and tells
// its chart at set-up, when settings change, on a timer tick and when the buffer is cleared. The
// window (analyzer/stats/ui) owns the chart, the timer and the dialogs.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "analyzer/base/Prefs.h"
#include "analyzer/capture/PktProc.h"
#include "analyzer/stats/SizeClasses.h"
#include "analyzer/stats/StatsText.h"
#include "charts/Chart.h"

namespace zx {

struct SizeChartSettings {
  std::uint8_t chartType = 0;  // 0 pie, any other value bar
  std::uint8_t chart3d = 1;
  std::uint8_t borders = 1;
  std::uint8_t updateInterval = 1;  // seconds, 1 to 60
  ColorRef background = 0xFFC0C0;
  ColorRef interior = 0xFFFFFF;
  ColorRef legend = 0xFFFFFF;
  ColorRef legendText = 0;
  ColorRef valueText = 0;
  ColorRef titleText = 0;

  bool operator==(const SizeChartSettings&) const = default;
};

inline constexpr const char* kSizeStatisticsSection = "SizeStatistics";
inline constexpr int kMinUpdateInterval = 1;
inline constexpr int kMaxUpdateInterval = 60;

// The ten values of section SizeStatistics; each integer is kept as one byte, and an update
// interval outside 1 to 60 is brought into that range (0 would make a timer that never rests).
SizeChartSettings LoadSizeChartSettings();
void SaveSizeChartSettings(const SizeChartSettings& settings);

// The chart's style word for the settings: pie or bar, three-dimensional, borders.
std::uint32_t SizeChartStyle(const SizeChartSettings& settings);

// The window's own commands.
namespace sizecmd {
inline constexpr int Pie = 20000;
inline constexpr int Bar = 20001;
inline constexpr int Properties = 20002;
inline constexpr int Pause = 20003;
}  // namespace sizecmd

inline constexpr const char* kSizeChartTitle = "Packet Size Distribution";
inline constexpr std::string_view kSizeColumns = "# Size range    Packets";

class TSizeStats : public PktProc {
 public:
  // Joins `chain` (pending, so it is fed the buffer first); none when null.
  TSizeStats(PktProcMgr* chain, const SizeClassTable& classes);
  ~TSizeStats() override;

  const SizeClassTable& Classes() const { return classes_; }
  std::uint32_t CountOf(int sizeClass) const { return counts_[std::size_t(sizeClass)]; }
  bool Dirty() const { return dirty_; }
  bool Paused() const { return paused_; }
  const SizeChartSettings& Settings() const { return settings_; }

  // Sets the chart up (messages, labels, the starting values) and applies the settings. The
  // chart stays the window's; Detach before it goes.
  void AttachChart(zw::Chart& chart, const SizeChartSettings& settings);
  void DetachChart() { chart_ = nullptr; }
  // Copies the settings in and applies them at once (style word and colours); the window then
  // restarts its timer with UpdateIntervalMs.
  void SetSettings(const SizeChartSettings& settings);
  int UpdateIntervalMs() const { return settings_.updateInterval * 1000; }

  void ProcessPacket(Packet& packet) override;
  void Reset(bool clear) override;
  // The timer tick: the counts as the chart's values when they changed and not paused.
  void UpdateChart();

  // Pie and Bar replace the type byte of the chart's style word; Pause toggles.
  void ShowPie();
  void ShowBar();
  void TogglePause() { paused_ = !paused_; }
  // The chart's type byte (5 pie, 2 bar), 0 without a chart.
  std::uint32_t ChartType() const;
  // Save Statistics and Copy: once the processor has been handed a packet since the last reset.
  bool CanSave() const { return Count() > 0; }
  void Copy();

  // The saved file: the statistics header and one row per class.
  std::string SaveText(const Edition& edition, StatsSeparator separator, const std::tm& now) const;

 private:
  void StartingValues();
  void SetType(std::uint32_t type, std::uint8_t chartType);

  const SizeClassTable& classes_;
  std::array<std::uint32_t, SizeClassTable::kMaxClasses> counts_{};
  bool dirty_ = false;
  bool paused_ = false;
  SizeChartSettings settings_;
  zw::Chart* chart_ = nullptr;
};

}  // namespace zx
