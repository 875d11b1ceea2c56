#include "analyzer/capture/CaptureViewModel.h"

#include <algorithm>
#include <cstdio>

#include "analyzer/capture/Board.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureNotify.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/capture/SendMgr.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/base/CommandIds.h"
#include "analyzer/filters/FilterWindowHooks.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/RecentFiles.h"
#include "platform/MessageBox.h"
#include "analyzer/names/NameWindow.h"
#include "analyzer/widgets/DisplayOptions.h"

namespace zx {

namespace {

CaptureViewModel* g_captureView = nullptr;

// The capture window's own buttons (the dialog's control ids), routed like commands.
constexpr int kCaptureButton = 103;
constexpr int kSendButton = 104;
constexpr int kSendNoFcsCommand = 1307;  // the check mark of Send/SendNoFCS
constexpr int kShowContentsButton = 110;

// The tool-bar gadgets the window sets: the filter mode and the capture state.
constexpr int kFilterModeGadget = 1;
constexpr int kCaptureGadget = 3;

// Show Contents opens at most this many decode windows.
constexpr std::uint32_t kMaxContentsWindows = 10;

bool HasCondition(const Trigger* trigger) {
  return trigger != nullptr && (trigger->TimeTrigger || trigger->FilterTrigger);
}

}  // namespace

GaugeReading GaugeFor(std::uint32_t used, std::uint32_t capacity) {
  GaugeReading reading;
  if (capacity == 0) return reading;
  const double fraction = std::clamp(static_cast<double>(used) / static_cast<double>(capacity), 0.0, 1.0);
  reading.value = static_cast<int>(1000.0 * fraction);
  if (fraction > 0.9) {
    reading.color = GaugeColor::Red;
  } else if (fraction > 0.75) {
    reading.color = GaugeColor::Orange;
  }
  return reading;
}

std::string CaptureButtonCaption(std::uint32_t boardState, bool startTriggerHasCondition) {
  switch (boardState) {
    case kBoardWaitingStart:
      return "Abort &Trigger";
    case kBoardCapturing:
      return "Stop &Capture";
    default:
      return startTriggerHasCondition ? "Start &Trigger" : "Start &Capture";
  }
}

CapturePluginHooks& CapturePlugins() {
  static CapturePluginHooks hooks;
  return hooks;
}

CaptureViewModel* CaptureViewPtr() { return g_captureView; }

const std::vector<ContextMenuItem>& PacketContextMenu() {
  static const std::vector<ContextMenuItem> items = {
      {cmd::DecodeSelected, "S&how Contents"},
      {},
      {cmd::SelectRelated, "Select &Related Packets"},
      {cmd::HideSelected, "&Hide Selected"},
      {cmd::HideUnselected, "Hid&e Unselected"},
      {cmd::UnhideAll, "Unhide All"},
      {},
      {cmd::MakeFilter, "&Make Filter..."},
      {cmd::InsertIntoNameTable, "&Insert Into Name Table..."},
      {cmd::ResolveNames, "&Resolve Names"},
      {cmd::ProtocolInfo, "Pr&otocol Info..."},
      {cmd::MakeThreads, "Make &Threads"},
      {},
      {cmd::SaveSelectedPackets, "Save S&elected Packets..."},
  };
  return items;
}

PktListPort* CurrentPacketList() { return g_captureView != nullptr ? &g_captureView->List() : nullptr; }

CaptureViewModel::CaptureViewModel(zxCapDoc& doc, PktListPort& list, CaptureViewUi& ui)
    : TView(doc), doc_(doc), list_(list), ui_(ui) {
  BuildCommands();
  g_captureView = this;
}

CaptureViewModel::~CaptureViewModel() {
  if (g_captureView == this) g_captureView = nullptr;
  ui_.ModelGone();
}

void CaptureViewModel::Setup() {
  SetTitle();
  list_.RebuildColumns();
  OnPacketsAdded();
  UpdateControls();
}

// ---- Notices and timer -------------------------------------------------------------------------

void CaptureViewModel::VnNotify(std::int32_t code, std::intptr_t param) {
  switch (code) {
    case kCapStarted:
    case kCapStopped:
      SetTitle();
      UpdateControls();
      ui_.SetToolGadgetImage(kCaptureGadget, doc_.IsCapturing() ? 1 : 0);
      break;
    case kCapPacketsAdded:
      OnPacketsAdded();
      break;
    case kCapSentChanged:
      sent_ = static_cast<std::uint32_t>(param);
      UpdateControls();
      break;
    case kCapStateChanged:
      // A capture also ends without a stopped notice: by the stop trigger, or when the buffer is
      // cleared during it, and one that Start Capture began is only starting until the driver has
      // taken every step. The status bar's capture picture follows every change of state.
      if (CaptureStarting() != titleStarting_) SetTitle();
      if (StartPending()) ui_.PollSoon();
      UpdateControls();
      ui_.SetToolGadgetImage(kCaptureGadget, doc_.IsCapturing() ? 1 : 0);
      break;
    case kCapTriggersChanged:
      UpdateControls();
      break;
    case kCapBufferReset:
      // The rows name packets of the old contents: start the list again.
      if (list_.RowCount() + list_.HiddenCount() > 0) list_.Clear();
      break;
    case kCapFilterModeChanged:
      ui_.SetToolGadgetImage(kFilterModeGadget, CurrentFiltDoc() != nullptr ? CurrentFiltDoc()->FilterMode() : 0);
      break;
    case kCapColumnsChanged:
      list_.RebuildColumns();
      ui_.UpdateHorizontalExtent();
      break;
    case kCapAdapterOpened:
      SetTitle();
      break;
    case kCapSummaryCacheReset:
      ui_.RepaintList();
      break;
    default:
      break;
  }
}

void CaptureViewModel::OnTimer() {
  doc_.Poll();
  if (CaptureStarting() != titleStarting_) SetTitle();
  if (closeAfterCommand_ && !doc_.Busy()) {
    closeAfterCommand_ = false;
    ui_.CloseMainWindow();
  }
}

bool CaptureViewModel::CatchingUp() const {
  return !doc_.Busy() && (doc_.DispatchBehind() || doc_.FirstPending() != nullptr);
}

void CaptureViewModel::CatchUpStep() {
  if (doc_.Busy()) return;
  if (doc_.DispatchBehind()) {
    doc_.Poll();
  } else {
    doc_.CatchUp();
  }
}

void CaptureViewModel::OnPacketsAdded() {
  // Each header word is read once, as a whole; the figures may lag the receive thread by a poll.
  std::uint32_t used = 0;
  std::uint32_t available = 0;
  if (const CaptureBufferHeader* header = doc_.Buffer().Header()) {
    const std::uint32_t nextFree = header->nextFree.load(std::memory_order_acquire);
    const std::uint32_t indexBottom = header->indexBottom.load(std::memory_order_acquire);
    used = nextFree > header->firstRecord ? nextFree - header->firstRecord : 0;
    available = indexBottom > nextFree ? indexBottom - nextFree : 0;
  }
  counters_.received = static_cast<std::uint32_t>(doc_.PacketsSeen());
  counters_.filtered = static_cast<std::uint32_t>(doc_.PacketsInBuffer());
  counters_.bytesUsed = used;
  counters_.bytesAvailable = available;
  gauge_ = GaugeFor(used, used + available);
  ui_.SetGauge(gauge_);
  ui_.SetGaugeText(doc_.GaugeText());
  ui_.SetGaugeTip(doc_.LostBeforeStartText());

  const std::uint32_t count = doc_.GetPacketCount();
  if (count > 0) {
    std::uint32_t next = list_.RowCount() + list_.HiddenCount();
    if (next > count) {
      // More rows than packets: the buffer was emptied and refilled between two updates.
      list_.Clear();
      next = 0;
    }
    for (std::uint32_t index = next; index < count; ++index) list_.AddPacket(index);
    if (next < count) ui_.ListRowsAdded();
  } else if (list_.RowCount() + list_.HiddenCount() > 0) {
    list_.Clear();
  }

  counters_.processed = doc_.DispatchedCount();
  ui_.RepaintGrid();
  if (GetScrollDuringCapture() && list_.RowCount() > 0) ui_.ScrollListToEnd();
  Broadcast(ListUpdatedCode, 0);
}

// ---- Controls ------------------------------------------------------------------------------------

CaptureViewUi::Controls CaptureViewModel::CurrentControls() const {
  CaptureViewUi::Controls controls;
  const TBoard* board = doc_.Board();
  controls.captureCaption =
      CaptureButtonCaption(board != nullptr ? board->GetState() : kBoardIdle, HasCondition(StartTriggerPtr()));
  if (doc_.GetSendMgr() != nullptr) controls.sendCaption = doc_.HasActiveSend() ? "Halt &Send" : "Initiate &Send";
  controls.showContentsEnabled = list_.SelCount() > 0;
  controls.stopTriggerShown = HasCondition(StopTriggerPtr());
  controls.sentShown = sent_ != 0;
  controls.sent = sent_;
  return controls;
}

void CaptureViewModel::UpdateControls() { ui_.ApplyControls(CurrentControls()); }

bool CaptureViewModel::StartPending() const { return doc_.CaptureStartPending(); }

bool CaptureViewModel::CaptureStarting() const {
  const TBoard* board = doc_.Board();
  return doc_.IsCapturing() && board != nullptr && !board->ChannelRunning();
}

std::string CaptureViewModel::MainTitle() const {
  std::string title(doc_.GetEdition().productTitle);
  std::string name;
  if (const TBoard* board = doc_.Board(); board != nullptr && board->GetName(name)) title += " - " + name;
  // From Start Capture until the driver takes frames for the capture.
  if (CaptureStarting()) title += " (capture starting)";
  return title;
}

void CaptureViewModel::SetTitle() {
  titleStarting_ = CaptureStarting();
  ui_.SetMainTitle(MainTitle());
}

void CaptureViewModel::ToggleMainWindow() { ui_.SetMainWindowVisible(!ui_.MainWindowVisible()); }

bool CaptureViewModel::CanClose() {
  if (doc_.Busy()) {
    // The window and its list go with the program: not while a command walks their rows.
    if (ui_.AppClosing()) closeAfterCommand_ = true;
    return false;
  }
  if (ui_.AppClosing()) return CapturedPacketsMayGo();
  ToggleMainWindow();
  return false;
}

bool CaptureViewModel::GetScrollDuringCapture() {
  if (scrollDuringCapture_ < 0) scrollDuringCapture_ = GetPrefInt("Display", "ScrollDuringCapture", 1) != 0 ? 1 : 0;
  return scrollDuringCapture_ != 0;
}

void CaptureViewModel::SetScrollDuringCapture(bool on) {
  scrollDuringCapture_ = on ? 1 : 0;
  PutPrefInt("Display", "ScrollDuringCapture", scrollDuringCapture_);
}

void CaptureViewModel::OnListSelectionChanged() {
  if (GetScrollDuringCapture()) SetScrollDuringCapture(false);
  UpdateControls();
}

void CaptureViewModel::OnListDoubleClick() {
  SetScrollDuringCapture(false);
  ShowContents();
}

// ---- Packet commands -------------------------------------------------------------------------------

std::vector<std::int32_t> CaptureViewModel::SelectedPackets() const {
  std::vector<std::int32_t> packets;
  for (std::uint32_t row : list_.SelectedRows())
    packets.push_back(static_cast<std::int32_t>(list_.RowPacketIndex(row)));
  return packets;
}

void CaptureViewModel::ShowContents() {
  if (!ui_.PacketViewsAvailable()) return;
  const std::vector<std::uint32_t> rows = list_.SelectedRows();
  if (rows.size() > kMaxContentsWindows) {
    char text[96];
    std::snprintf(text, sizeof text, "%zu packets are selected. Only the first 10 will be displayed.", rows.size());
    if (ui_.Ask(text, zw::mb::OkCancel | zw::mb::IconExclamation) == zw::idb::Cancel) return;
  }
  const std::size_t shown = std::min<std::size_t>(rows.size(), kMaxContentsWindows);
  for (std::size_t i = 0; i < shown; ++i) {
    if (!ui_.BringPacketViewToTop(rows[i])) ui_.OpenPacketView(rows[i]);
  }
}

void CaptureViewModel::ApplyPlugin(int n) {
  if (list_.SelCount() == 0 || !CapturePlugins().apply) return;
  const std::vector<std::int32_t> packets = SelectedPackets();
  CapturePlugins().apply(n, packets);
  ui_.RepaintList();
}

bool CaptureViewModel::SavePackets(bool selectedOnly) {
  const std::optional<std::filesystem::path> path = doc_.Ui().ChooseFileToSave();
  if (!path) return false;
  if (selectedOnly) list_.MarkSelectedPackets();
  return doc_.SavePackets(*path, selectedOnly);
}

bool CaptureViewModel::CapturedPacketsMayGo(bool discardNow) {
  if (!doc_.HasUnsavedCapture()) return true;
  if (!AskBeforeDiscardingPackets()) {  // the user chose to let them go unasked
    if (discardNow) doc_.DiscardUnsavedCapture();
    return true;
  }
  // While the user answers (and picks the file to save to), a file handed over meanwhile (a later
  // start) waits: loaded behind the question, it would be what the answer saves or lets go.
  struct Asking {
    explicit Asking(bool& flag) : flag_(flag) { flag_ = true; }
    ~Asking() { flag_ = false; }
    bool& flag_;
  } asking(askingToSave_);
  switch (ui_.Ask(kMsgSaveCaptured, zw::mb::SaveDiscardCancel | zw::mb::IconQuestion)) {
    case zw::idb::Yes:
      return SavePackets(false);
    case zw::idb::No:
      if (discardNow) doc_.DiscardUnsavedCapture();
      return true;
    default:
      return false;
  }
}

// ---- Command table ---------------------------------------------------------------------------------

bool CaptureViewModel::DoCommand(int id) {
  if (CommandTarget* listCommands = list_.Commands(); listCommands != nullptr && listCommands->DoCommand(id)) {
    return true;
  }
  return table_.DoCommand(id);
}

bool CaptureViewModel::QueryCommand(int id, CommandState& state) {
  if (CommandTarget* listCommands = list_.Commands();
      listCommands != nullptr && listCommands->QueryCommand(id, state)) {
    return true;
  }
  return table_.QueryCommand(id, state);
}

void CaptureViewModel::BuildCommands() {
  using State = CommandState;

  // Capture.
  // While a command holds the document busy, what would empty, refill or free the buffer or the
  // packet rows is disabled (a running capture may still be stopped).
  const auto idle = [this] { return !doc_.Busy(); };
  auto startStop = [this](int) {
    if (doc_.IsCapturing()) {
      doc_.StopCapture();
    } else {
      // A start that cannot begin asks nothing and empties nothing; one that can empties the
      // buffer only once the capture really starts.
      if (doc_.StartRefusedAtOnce() || !CapturedPacketsMayGo(false)) return;
      doc_.StartNewCapture();
    }
  };
  table_.Add(kCaptureButton, startStop, [this, idle](int, State& s) { s.enabled = idle() || doc_.IsCapturing(); });
  table_.Add(cmd::StartCapture, startStop, [this, idle](int, State& s) {
    s.enabled = idle() || doc_.IsCapturing();
    s.text = doc_.IsCapturing() ? "Stop &Capture\tCtrl+Y" : "Start &Capture\tCtrl+Y";
  });
  table_.Add(
      cmd::SelectAdapter, [this](int) { doc_.ChooseAdapter(); },
      [this](int, State& s) { s.enabled = !doc_.IsCapturing(); });
  table_.Add(
      cmd::ClearAllPackets,
      [this](int) {
        if (CapturedPacketsMayGo()) doc_.ClearBuffer();
      },
      [this, idle](int, State& s) { s.enabled = idle() && list_.RowCount() > 0; });

  // Packet list commands: the list must be able to do them, one at a time.
  auto listCommand = [this, idle](int id, std::function<void(PktListPort&)> run, std::function<bool()> when) {
    table_.Add(
        id, [this, run](int) { run(list_); },
        [this, when, idle](int commandId, State& s) { s.enabled = idle() && list_.Supports(commandId) && when(); });
  };
  listCommand(
      cmd::SelectRelated, [](PktListPort& l) { l.SelectRelated(); }, [this] { return Top() && Selected() >= 1; });
  listCommand(
      cmd::HideSelected, [](PktListPort& l) { l.HideSelected(); }, [this] { return Top() && Selected() >= 1; });
  listCommand(
      cmd::HideUnselected, [](PktListPort& l) { l.HideUnselected(); },
      [this] { return Top() && list_.RowCount() > Selected(); });
  listCommand(
      cmd::UnhideAll, [](PktListPort& l) { l.UnhideAll(); }, [this] { return list_.HiddenCount() > 0; });
  listCommand(
      cmd::MakeFilter, [](PktListPort& l) { l.MakeFilterFromPacket(); }, [this] { return Top() && Selected() == 1; });
  listCommand(
      cmd::InsertIntoNameTable, [](PktListPort& l) { l.NamePacketAddresses(); },
      [this] { return Top() && Selected() == 1; });
  listCommand(
      cmd::ResolveNames, [](PktListPort& l) { l.ResolveSelectedNames(); }, [this] { return Top() && Selected() >= 1; });
  listCommand(
      cmd::ProtocolInfo, [](PktListPort& l) { l.ShowProtocolInfo(); }, [this] { return Top() && Selected() >= 1; });
  listCommand(
      cmd::MakeThreads, [](PktListPort& l) { l.MakeThreads(); }, [this] { return Top() && Selected() >= 1; });
  // The select window works on the packet list of the capture window in front.
  table_.Add(
      cmd::Select, [](int) { FilterWindows().showSelectWindow(); },
      [idle](int, State& s) { s.enabled = idle() && static_cast<bool>(FilterWindows().showSelectWindow); });

  // Dialogs and plug-ins of the neighbouring subsystems: enabled when they are installed.
  table_.Add(
      cmd::NameLookupOptions, [](int) { NameDialogs().lookupOptions(); },
      [](int, State& s) { s.enabled = static_cast<bool>(NameDialogs().lookupOptions); });
  auto pluginCount = [] { return CapturePlugins().getPluginCount ? CapturePlugins().getPluginCount() : 0; };
  table_.Add(
      cmd::PlugIns, [](int) { if (const auto& show = CapturePlugins().showPluginOptionsDialog) show(); },
      [pluginCount](int, State& s) {
        s.enabled = pluginCount() > 0 && static_cast<bool>(CapturePlugins().showPluginOptionsDialog);
      });
  table_.AddRange(
      cmd::ApplyPlugInFirst, cmd::ApplyPlugInLast, [this](int id) { ApplyPlugin(id - cmd::ApplyPlugInFirst); },
      [this, pluginCount](int id, State& s) {
        const CapturePluginHooks& hooks = CapturePlugins();
        s.enabled = Top() && pluginCount() > 0 && Selected() >= 1 && hooks.usable && hooks.apply &&
                    hooks.usable(id - cmd::ApplyPlugInFirst);
      });
  // Display.
  table_.Add(
      cmd::ScrollDuringCapture, [this](int) { SetScrollDuringCapture(!GetScrollDuringCapture()); },
      [this](int, State& s) {
        s.enabled = true;
        s.checked = GetScrollDuringCapture();
      });
  auto showContents = [this](int) { ShowContents(); };
  auto showContentsWhen = [this](int id, State& s) {
    s.enabled = Top() && Selected() >= 1 && ui_.PacketViewsAvailable();
    if (id == cmd::DecodeSelected) s.text = "Show Contents";
  };
  table_.Add(kShowContentsButton, showContents, showContentsWhen);
  table_.Add(cmd::DecodeSelected, showContents, showContentsWhen);

  // Files.
  table_.Add(
      cmd::LoadPackets, [this](int) { doc_.ChooseAndOpenFile(); },
      [this, idle](int, State& s) { s.enabled = idle() && !doc_.IsCapturing(); });
  // Saving marks packets and shows its own progress window: not under a running command.
  table_.Add(
      cmd::SaveAllPackets, [this](int) { SavePackets(false); },
      [this, idle](int, State& s) { s.enabled = idle() && !doc_.IsCapturing() && Top() && list_.RowCount() > 0; });
  table_.Add(
      cmd::SaveSelectedPackets, [this](int) { SavePackets(true); },
      [this, idle](int, State& s) {
        s.enabled = idle() && !doc_.IsCapturing() && Top() && Selected() >= 1;
        s.text = "Save S&elected Packets...";
      });
  table_.AddRange(
      cmd::RecentFileFirst, cmd::RecentFileLast,
      [this](int id) {
        if (const std::string* path = GetRecentFile(static_cast<std::size_t>(id - cmd::RecentFileFirst))) {
          doc_.OpenPacketFile(*path);
        }
      },
      [this, idle](int, State& s) { s.enabled = idle() && !TheRecentFilesList().Empty() && !doc_.IsCapturing(); });
  table_.Add(
      cmd::HideMainWindow, [this](int) { ToggleMainWindow(); },
      [this](int, State& s) {
        s.enabled = true;
        s.text = ui_.MainWindowVisible() ? "Hide Main &Window" : "Show Main &Window";
      });

  // Sending, through the document's send manager (none without a board: the commands then do
  // nothing).
  const auto toggleSending = [this](int) {
    TSendMgr* mgr = doc_.GetSendMgr();
    if (mgr == nullptr) return;
    if (mgr->IsSending()) {
      mgr->HaltSending();
    } else if (!mgr->StartSending()) {
      ui_.Ask(kNoSendPacketText, zw::mb::Ok | zw::mb::IconExclamation);
    }
    UpdateControls();
  };
  const auto sendingState = [this](int, State& s) {
    s.enabled = true;
    s.text = doc_.HasActiveSend() ? "Halt &Send" : "Initiate &Send";
  };
  table_.Add(kSendButton, toggleSending, sendingState);
  table_.Add(cmd::InitiateSend, toggleSending, sendingState);
  table_.Add(
      cmd::TransmitOne,
      [this](int) {
        TSendMgr* mgr = doc_.GetSendMgr();
        if (mgr == nullptr) return;
        if (mgr->SendPacket().empty()) {
          ui_.Ask(kNoSendPacketText, zw::mb::Ok | zw::mb::IconExclamation);
        } else if (mgr->SendCurrent(1) != 1) {
          ui_.Ask(kSendFailedText, zw::mb::Ok | zw::mb::IconExclamation);
        }
      },
      [this](int, State& s) { s.enabled = doc_.Board() != nullptr && doc_.Board()->HasAdapterInfo(); });
  table_.Add(
      cmd::SendSelected,
      [this](int) {
        TSendMgr* mgr = doc_.GetSendMgr();
        if (mgr == nullptr) return;
        bool failed = false;
        for (const std::uint32_t row : list_.SelectedRows()) {
          const PacketRecord* record = list_.GetRowPacket(row);
          if (record == nullptr) continue;
          failed |= mgr->Send({record->Bytes(), record->HeldLength()}, 1) != 1;
        }
        if (failed) ui_.Ask(kSendFailedText, zw::mb::Ok | zw::mb::IconExclamation);
      },
      [this](int, State& s) { s.enabled = Top() && Selected() >= 1; });
  table_.Add(
      cmd::SetSendPacket,
      [this](int) {
        TSendMgr* mgr = doc_.GetSendMgr();
        const std::vector<std::uint32_t> rows = list_.SelectedRows();
        if (mgr == nullptr || rows.size() != 1) return;
        const PacketRecord* record = list_.GetRowPacket(rows.front());
        if (record == nullptr) return;
        const std::size_t held = std::min<std::size_t>(record->HeldLength(), kMaxSendPacketBytes);
        std::string error;
        if (!mgr->SetSendPacket({record->Bytes(), held}, &error)) {
          ui_.Ask(error, zw::mb::Ok | zw::mb::IconExclamation);
          return;
        }
        if (SendWindows().shiftHeld && SendWindows().shiftHeld() && SendWindows().editSendPacket) {
          SendWindows().editSendPacket(*mgr);
        }
      },
      [this](int, State& s) { s.enabled = !doc_.HasActiveSend() && Top() && Selected() == 1; });
  table_.Add(
      cmd::EditSendPacket,
      [this](int) {
        TSendMgr* mgr = doc_.GetSendMgr();
        if (mgr != nullptr && SendWindows().editSendPacket) SendWindows().editSendPacket(*mgr);
      },
      [this](int, State& s) { s.enabled = !doc_.HasActiveSend(); });
  // The two check marks of the Send menu, each a setting of its own.
  for (const auto& [id, setting] : {std::pair{cmd::EchoOnCapture, "EchoOnCapture"}, std::pair{kSendNoFcsCommand, "SendNoFCS"}}) {
    const char* name = setting;  // a structured binding cannot be captured before clang 16
    table_.Add(
        id, [name](int) { PutPrefInt("Send", name, GetPrefInt("Send", name, 0) != 0 ? 0 : 1); },
        [name](int, State& s) {
          s.enabled = true;
          s.checked = GetPrefInt("Send", name, 0) != 0;
        });
  }
  table_.Add(
      cmd::SendParameters, [](int) { if (SendWindows().sendOptions) SendWindows().sendOptions(); },
      [this](int, State& s) { s.enabled = !doc_.HasActiveSend(); });
}

SendWindowHooks& SendWindows() {
  static SendWindowHooks hooks;
  return hooks;
}

}  // namespace zx
