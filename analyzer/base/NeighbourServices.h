#pragma once
// The services the analyzer's core calls in subsystems that live in other libraries (decoding and
// names, statistics, plug-ins and the notification log, option dialogs). The core calls them
// through this one table so that it does not link those libraries; the program's main installs
// the real functions at start-up, tests install recorders. An empty entry is a service that is not
// there: the caller does nothing (answers false, -1 or 0 as each entry says).
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/TaxonId.h"

namespace zx {

class AddrSpec;
class MediaSpec;
class Filter;
class MediaSpec;
class Packet;
struct PacketRecord;
class PluginHostDocument;
class zxCapDoc;

// A plug-in that can select packets: its index in load order and its name.
struct SelectingPlugin {
  int index = 0;
  std::string name;
};

struct NeighbourServices {
  // Decoding.
  std::function<void()> deleteDecoderIndexes;
  // The plain decode text of a packet for a plug-in (never asks the user anything); false when
  // no text can be had now.
  std::function<bool(Packet& packet, std::string& text)> plainDecodeText;

  // Notification log (empty: no log; writeLogStamped answers -1).
  std::function<bool()> openLogFile;
  std::function<int(std::string_view text)> writeLogStamped;
  std::function<void()> closeLogFile, showLogWindow, closeLogWindow;
  std::function<bool()> logWindowVisible;

  // Plug-ins (messages are the plug-in interface's numbers: 9 start, 10 stop, 11 file loaded).
  std::function<void(const std::filesystem::path& folder, PluginHostDocument& doc)> createPluginManager;
  std::function<void()> destroyPluginManager;
  std::function<int()> getPluginCount;
  std::function<void(int message)> broadcastPluginMessage;
  // Message 16 to the plug-ins that keep summary values (they write them into the summary).
  std::function<void()> refreshPluginSummaries;
  std::function<void()> showPluginOptionsDialog;
  // The packet list's plug-in columns: the text a plug-in gives for the packet and that
  // plug-in's name (`text` replaced; false when empty). The packet carries its buffer number and
  // summary-cache word.
  std::function<bool(Packet& packet, std::string& text)> pluginPacketText, pluginNameForPacket;
  // The select window's plug-in criterion: the plug-ins whose capabilities say they can select,
  // and one select message to plug-in `index` (phase 1 begin, 3 one packet with its record and
  // row number, 2 end) giving the plug-in's answer (0: accepted, a match), -1 when there is no
  // such plug-in. Empty without plug-ins.
  std::function<std::vector<SelectingPlugin>()> selectingPlugins;
  std::function<int(int index, int phase, const PacketRecord* record, std::uint32_t row)> pluginSelect;

  // Notifications.
  std::function<bool()> loadPagingSettings;
  std::function<void()> startSmtpManager, stopSmtpManager;
  std::function<void()> notificationOptionsSheet;

  // Statistics.
  std::function<void(zxCapDoc& doc)> startSummaryStats;
  std::function<void()> stopSummaryStats;
  std::function<void()> summaryCaptureStarted, summaryCaptureStopped, summaryBufferCleared;
  std::function<void()> startHtmlOutput, stopHtmlOutput, htmlOptionsDialog;
  // What the statistics windows ask of the packet list (the filter windows' are in
  // analyzer/filters/FilterWindowHooks.h; names come from the global name table).
  // Selects the packets of the value in the capture window's packet list; how many, -1 with no list.
  std::function<int(const MediaSpec& value)> selectMatchingPackets;

  // Dialogs of other windows.
  std::function<bool(int& kbits)> networkSpeedDialog;                  // true on OK
  std::function<void()> captureOptionsDialog, displayOptionsSheet;
};

// The process's one table.
NeighbourServices& Neighbours();

}  // namespace zx
