#pragma once
// The traffic history chart's logic: the settings record, the period and unit tables, and the
// processor that divides the capture document's packets into consecutive samples by their time
// stamps and adds each closed sample to a scrolling chart as utilisation, packets per second or
// bytes per second. The window (analyzer/stats/ui) owns the chart, the timer and the dialogs.
//
// Every sample that has ended before a packet is closed, empty ones included: a packet closes all
// the samples that ended before its time stamp, so quiet stretches between packets show as zeros
// and each sample holds exactly the packets stamped within it. During a capture the chart's timer
// also closes those that ended before the clock's reading, to show a quiet link as it goes; once
// the capture stops, the packets are fed again, so that the quiet seconds after the last packet
// are no samples and the chart and its file are those of a chart opened after the capture. Once a loaded trace has been fed whole (no capture
// running), the last, still open sample is shown too, and a trace shorter than a cycle is drawn
// over the chart's whole width. The cycle begins at the whole second of the first packet
// processed since the chart was cleared, as its first label shows: a chart open during a capture
// and one opened after it bin the same packets alike (the clock opens no cycle of its own).
#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/Prefs.h"
#include "analyzer/capture/PktProc.h"
#include "analyzer/stats/StatsText.h"
#include "charts/Chart.h"

namespace zx {

struct HistoryChartSettings {
  std::uint8_t chartType = 0;  // 0 bar, 1 area, 2 line, any other value bar
  std::uint8_t chart3d = 1;
  std::uint8_t borders = 1;
  std::uint8_t samplePeriod = 1;  // index into HistoryPeriods
  std::uint8_t unit = 0;          // HistoryUnit
  ColorRef background = 0xFFC0C0;
  ColorRef interior = 0xFFFFFF;
  ColorRef values = 0x00FF00;  // the series
  ColorRef text = 0;
  ColorRef titleText = 0;

  bool operator==(const HistoryChartSettings&) const = default;
};

inline constexpr const char* kHistoryStatisticsSection = "HistoryStatistics";

// The ten values of section HistoryStatistics, integers kept as bytes; a sample period or unit
// outside its table is taken as the default.
HistoryChartSettings LoadHistoryChartSettings();
void SaveHistoryChartSettings(const HistoryChartSettings& settings);

struct HistoryPeriod {
  std::uint32_t seconds;
  std::uint32_t samples;  // per cycle
  std::string_view text;  // the Interval page's item
};
inline constexpr std::array<HistoryPeriod, 5> kHistoryPeriods{{{1, 1800, "1 sec./30 min."},
                                                                {5, 1440, "5 sec./2 hr."},
                                                                {15, 1440, "15 sec./6 hr."},
                                                                {30, 1440, "30 sec./12 hr."},
                                                                {60, 1440, "60 sec./24 hr."}}};

enum HistoryUnit : std::uint8_t { kUtilization = 0, kPacketsPerSecond = 1, kBytesPerSecond = 2 };
struct HistoryUnitInfo {
  std::string_view label;  // units box item and chart title
  int decimals;            // chart message 4
  int width;               // chart message 3
};
inline constexpr std::array<HistoryUnitInfo, 3> kHistoryUnits{
    {{"Utilization", 2, 44}, {"Packets/second", 1, 60}, {"Bytes/second", 0, 70}}};

// The window's own commands.
namespace historycmd {
inline constexpr int Bar = 20100;
inline constexpr int Area = 20101;
inline constexpr int Line = 20102;
inline constexpr int Properties = 20103;
inline constexpr int Pause = 20104;
}  // namespace historycmd

inline constexpr std::string_view kHistoryColumns = "# Time    Packets    Bytes    Utilization";

// Utilisation in percent of a sample: (bytes + 8 per packet for preamble and gap) × 8 bits over
// the period and the link speed in bit/s; 0 when the speed is 0.
double HistoryUtilization(std::uint64_t packets, std::uint64_t bytes, std::uint32_t seconds,
                          std::uint64_t linkSpeed);

// A packet time stamp (microseconds since 1904, local wall clock) split into calendar fields
// without any time-zone change.
std::tm HistoryWallClock(std::uint64_t timestamp);

// What the processor needs from its surroundings.
struct HistoryStatsHost {
  // The link speed in bit/s (the window's: UtilizationLinkSpeed, as the network window's); none
  // (or no function) makes the edition's assumed speed apply.
  std::function<std::optional<std::uint64_t>()> linkSpeed;
  // A sample's start as label and file text: the user's short date, a blank, the time. The
  // default writes "YYYY-MM-DD HH:MM:SS".
  std::function<std::string(const std::tm&)> timeText;
  // Called when the chart should be repainted.
  std::function<void()> invalidate;
  // Whether the document is capturing (none: never), and the capture clock's reading (none:
  // the system's local time as a packet time stamp).
  std::function<bool()> capturing;
  std::function<std::uint64_t()> now;
};

class THistoryStats : public PktProc {
 public:
  struct Sample {
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;
  };

  THistoryStats(PktProcMgr* chain, const Edition& edition, HistoryStatsHost host);
  ~THistoryStats() override;

  // Sets the chart up and applies `settings` (allocates the samples and restarts the processor
  // on the chain). The chart stays the window's; Detach before it goes.
  void AttachChart(zw::Chart& chart, const HistoryChartSettings& settings);
  void DetachChart() { chart_ = nullptr; }
  const HistoryChartSettings& Settings() const { return settings_; }
  void SetSettings(const HistoryChartSettings& settings);

  void ProcessPacket(Packet& packet) override;
  void Reset(bool clear) override;
  // Adds the samples not yet drawn, unless paused; once the trace has been fed whole, the open
  // sample as well.
  void UpdateChart();
  // The window's timer: while capturing, once a packet opened the cycle, the samples that ended
  // (a second's grace before the clock's reading, for frames still on their way) are closed;
  // when the capture has stopped and the clock closed samples, the stored packets are fed again
  // (after Pause is released); once every packet of a trace that is not being captured has been
  // fed, the open sample is shown. Then UpdateChart.
  void TimerTick();
  // Closes every sample that ended before `t`; a stamp exactly at a sample's end belongs to it.
  void CloseSamplesBefore(std::uint64_t t);
  // The units box: the title and unit numbers of the new unit, the current cycle drawn again.
  void UnitsChanged(std::uint8_t unit);

  void ShowBar() { SetType(zw::chart_style::kBar, 0); }
  void ShowArea() { SetType(zw::chart_style::kArea, 1); }
  void ShowLine() { SetType(zw::chart_style::kLine, 2); }
  std::uint32_t ChartType() const;
  void TogglePause() { paused_ = !paused_; }
  bool Paused() const { return paused_; }
  // Save Statistics and Copy: once a sample of the current cycle is on the chart.
  bool CanSave() const { return drawn_ > 0 || openShown_; }
  void Copy();

  // The link speed the utilisation uses: the board's, else the edition's assumed one.
  std::uint64_t LinkSpeed() const;
  // The saved file: the drawn samples of the current cycle, and the open one when it is shown.
  std::string SaveText(StatsSeparator separator, const std::tm& now) const;

  std::uint32_t SamplesPerCycle() const { return std::uint32_t(samples_.size()); }
  std::uint32_t CompletedSamples() const { return count_; }
  std::uint32_t DrawnSamples() const { return drawn_; }
  std::uint64_t CycleStart() const { return cycleStart_; }
  std::uint64_t SampleEnd() const { return sampleEnd_; }
  const Sample& SampleAt(std::uint32_t i) const { return samples_[i]; }
  const Sample& OpenSample() const { return current_; }
  // Whether the open sample is on the chart (as its newest point).
  bool OpenSampleShown() const { return openShown_; }
  // The text of sample i's start.
  std::string SampleTime(std::uint32_t i) const;

 private:
  const HistoryPeriod& Period() const;
  void SetType(std::uint32_t type, std::uint8_t chartType);
  void SetUnitNumbers(std::uint8_t unit);
  void ClearChartOnly();
  void ClearChart();
  void Draw(bool withOpen);
  void DrawWhole();
  void ReplaceNewest(double value);
  void LabelNewest(std::uint32_t sample);
  void AllocateSamples();
  double ValueOf(const Sample& sample) const;

  const Edition& edition_;
  HistoryStatsHost host_;
  zw::Chart* chart_ = nullptr;
  bool paused_ = false;
  HistoryChartSettings settings_;
  bool settingsSet_ = false;  // the first SetSettings always finds a new period
  std::vector<Sample> samples_;
  Sample current_;
  std::uint32_t count_ = 0;
  std::uint64_t cycleStart_ = 0;
  std::uint64_t sampleEnd_ = 0;
  std::uint32_t drawn_ = 0;
  bool cycleFilled_ = false;  // a cycle has filled since the last clear: every point is real
  bool traceFed_ = false;     // every packet of a trace not being captured has been fed
  bool clockClosed_ = false;  // the capture clock closed samples since the last clear
  bool openShown_ = false;    // the newest point shows the open sample
  bool wholeWidth_ = false;   // the chart has one point per sample of a cycle that has not filled
};

}  // namespace zx
