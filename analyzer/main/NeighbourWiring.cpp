#include "analyzer/main/NeighbourWiring.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <QApplication>

#include "analyzer/capture/CaptureViewModel.h"
#include "analyzer/capture/ui/CaptureOptionDialogs.h"
#include "analyzer/capture/ui/SendOptionsDialog.h"
#include "analyzer/decode/DecodedPacket.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/decode/ui/PacketEditorDialog.h"
#include "analyzer/notify/GlobalPaging.h"
#include "analyzer/pluginhost/NotificationLog.h"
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
  n.pluginPacketText = [](Packet& packet, std::string& text) { return GetPluginPacketText(packet, text); };
  n.pluginNameForPacket = [](Packet& packet, std::string& text) { return GetPluginNameForPacket(packet, text); };
  n.broadcastPluginMessage = [](int message) { BroadcastPluginMessage(static_cast<std::uint16_t>(message), nullptr); };
  n.loadPagingSettings = [] { return LoadPagingSettings(); };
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
