#include "analyzer/main/NeighbourWiring.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <filesystem>
#include <string_view>

#include <QApplication>

#include "analyzer/capture/CaptureViewModel.h"
#include "analyzer/capture/ui/CaptureOptionDialogs.h"
#include "analyzer/capture/ui/SendOptionsDialog.h"
#include "analyzer/capture/PktListPort.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/PacketList.h"
#include "analyzer/decode/ui/PacketEditorDialog.h"
#include "analyzer/notify/GlobalPaging.h"
#include "analyzer/notify/SmtpManager.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/pluginhost/NotificationLog.h"
#include "analyzer/pluginhost/PluginHostServices.h"
#include "analyzer/pluginhost/PluginManager.h"
#include "analyzer/base/NeighbourServices.h"
#include "analyzer/stats/HtmlOutput.h"
#include "analyzer/stats/SummaryStats.h"

namespace zx {

void InstallNeighbours() {
  NeighbourServices& n = Neighbours();
  n.deleteDecoderIndexes = [] { DeleteDecoderIndexes(); };
  n.plainDecodeText = [](Packet& packet, std::string& text) { return DecodePacketTextForPlugin(packet, text); };
  n.openLogFile = [] { return OpenLogFile(); };
  n.writeLogStamped = [](std::string_view text) { return WriteLogStamped(text); };
  n.closeLogFile = [] { CloseLogFile(); };
  n.showLogWindow = [] { ShowLogWindow(); };
  n.closeLogWindow = [] { CloseLogWindow(); };
  n.logWindowVisible = [] { return LogWindowVisible(); };
  n.createPluginManager = [](const std::filesystem::path& folder, PluginHostDocument& doc) {
    CreatePluginManager(folder, doc);
  };
  n.destroyPluginManager = [] { DestroyPluginManager(); };
  n.getPluginCount = [] { return static_cast<int>(GetPluginCount()); };
  n.selectingPlugins = [] {
    std::vector<SelectingPlugin> list;
    const std::uint16_t count = GetPluginCount();
    for (std::uint16_t i = 0; i < count; ++i) {
      const TVanePlugin* plugin = GetPlugin(i);
      if (plugin != nullptr && (plugin->caps & PlugInCaps::kSelect) != 0)
        list.push_back({i, std::string(plugin->name, strnlen(plugin->name, sizeof plugin->name))});
    }
    return list;
  };
  n.pluginSelect = [](int index, int phase, const PacketRecord* record, std::uint32_t row) -> int {
    if (index < 0 || index > 0xFFFF) return -1;
    PlugInApplyParams block{};
    block.record = record;
    block.number = static_cast<std::int32_t>(row);
    block.phase = phase;
    return SendPluginMessage(static_cast<std::uint16_t>(index), PlugInMsgSelect, &block);
  };
  n.pluginPacketText = [](Packet& packet, std::string& text) { return GetPluginPacketText(packet, text); };
  // A statistics row's Select Related: the matching packets in the capture window's list.
  n.selectMatchingPackets = [](const MediaSpec& value) -> int {
    auto* list = dynamic_cast<PktList*>(CurrentPacketList());
    return list != nullptr ? static_cast<int>(list->SelectMatching(value)) : -1;
  };
  n.pluginNameForPacket = [](Packet& packet, std::string& text) { return GetPluginNameForPacket(packet, text); };
  n.broadcastPluginMessage = [](int message) { BroadcastPluginMessage(static_cast<std::uint16_t>(message), nullptr); };
  n.loadPagingSettings = [] { return LoadPagingSettings(); };
  n.startSmtpManager = [] {
    SmtpManagerConfig config;
    config.log = [](std::string_view line) { WriteLogStamped(line); };
    // Read on the user-interface thread, with each queued message.
    config.server = [] {
      return SmtpServerSetting{GetPrefString(kNotificationsSection, "SmtpServer", ""),
                               GetPrefInt(kNotificationsSection, "SmtpServerPort", kDefaultSmtpPort)};
    };
    StartSmtpManager(std::move(config));
  };
  n.stopSmtpManager = [] { StopSmtpManager(); };
  n.refreshPluginSummaries = [] { RefreshPluginSummaries(); };
  // The plug-ins' summary callbacks read and write snapshot 0 of the running summary.
  static SummaryStatsPluginSource summarySource;
  SetPluginSummarySource(&summarySource);
  n.startSummaryStats = [](zxCapDoc& doc) { StartSummaryStats(doc); };
  n.stopSummaryStats = [] { StopSummaryStats(); };
  n.summaryCaptureStarted = [] { SummaryCaptureStarted(); };
  n.summaryCaptureStopped = [] { SummaryCaptureStopped(); };
  n.summaryBufferCleared = [] { SummaryBufferCleared(); };
  n.startHtmlOutput = [] { StartHtmlOutput(); };
  n.stopHtmlOutput = [] { StopHtmlOutput(); };
  n.captureOptionsDialog = [] {
    TCaptureOptionsDialog dialog(QApplication::activeWindow());
    dialog.exec();
  };
  n.networkSpeedDialog = [](int& kbits) {
    TNetworkSpeedDialog dialog(QApplication::activeWindow(), kbits);
    if (dialog.exec() != QDialog::Accepted) return false;
    kbits = dialog.Speed();
    return true;
  };
  SendWindowHooks& send = SendWindows();
  send.editSendPacket = [](TSendMgr& mgr) {
    PacketEditorDialog dialog(QApplication::activeWindow(), mgr);
    dialog.exec();
  };
  send.sendOptions = [] {
    TSendOptionsDialog dialog(QApplication::activeWindow());
    dialog.exec();
  };
  send.shiftHeld = [] { return (QApplication::keyboardModifiers() & Qt::ShiftModifier) != 0; };
}

}  // namespace zx
