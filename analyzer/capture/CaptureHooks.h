#pragma once
// What the capture document and the triggers ask of the subsystems above capture: the
// notification log and the plug-ins (InstallPluginHost fills them; the statistics write the log
// and reset the plug-ins through them too), the summary statistics' part in a capture
// (InstallStatsServices) and the plain decode text plug-ins ask for (InstallDecodeWindows). An
// empty entry is a service the program does not have: the caller does nothing.
#include <functional>
#include <string>
#include <string_view>

namespace zx {

class Packet;

struct CaptureNotifyHooks {
  // One time-stamped line of the notification log (-1 without a log).
  std::function<int(std::string_view text)> writeLogStamped;
  // A message to every plug-in (the plug-in interface's numbers: 9 start, 10 stop, 11 file
  // loaded, ...).
  std::function<void(int message)> broadcastPluginMessage;
};
CaptureNotifyHooks& CaptureNotify();

struct CaptureSummaryHooks {
  std::function<void()> summaryCaptureStarted, summaryCaptureStopped, summaryBufferCleared;
};
CaptureSummaryHooks& CaptureSummary();

struct CaptureDecodeHooks {
  // The plain decode text of a packet for a plug-in (never asks the user anything); false when
  // no text can be had now.
  std::function<bool(Packet& packet, std::string& text)> plainDecodeText;
};
CaptureDecodeHooks& CaptureDecoding();

}  // namespace zx
