#pragma once
// The capture window's logic: the analyzer's main child window, titled "Capture". It shows the
// capture's counters (a five-row grid and a buffer gauge), holds the packet list, carries the
// capture and send buttons and answers most packet, capture, send, plug-in and statistics
// commands; the application routes those commands to it (and before it to its packet list)
// whichever child window is active, through CaptureViewPtr().
//
// Its 250 ms timer is the capture engine's clock on the window thread: every tick runs the
// document's Poll. It reacts to the document's notices (CaptureNotify.h) and tells the
// single-packet decode windows through its own broadcaster (ListUpdatedCode) that the packet
// list has grown.
//
// No Qt here: the window (ui/CaptureView) paints what this model computes and forwards its
// buttons, timer and list events to it; CaptureViewUi is what the model asks of the window.
// Everything runs on the window thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/capture/PktListPort.h"
#include "analyzer/base/Broadcaster.h"
#include "analyzer/base/Commands.h"
#include "analyzer/base/DocView.h"

namespace zx {

class zxCapDoc;

// Broadcast (without parameter) after rows were added to the packet list.
inline constexpr std::int32_t ListUpdatedCode = 67;

// The buffer gauge: range 0-1000; the bar turns orange above 75 % and red above 90 %.
enum class GaugeColor { Blue, Orange, Red };
struct GaugeReading {
  int value = 0;
  GaugeColor color = GaugeColor::Blue;
  bool operator==(const GaugeReading&) const = default;
};
// `used` bytes of `capacity` (next free record − first record of index bottom − first record).
GaugeReading GaugeFor(std::uint32_t used, std::uint32_t capacity);

// Asked before a command throws away captured packets that were never saved.
inline constexpr std::string_view kMsgSaveCaptured = "Save the captured packets?";

// The capture button's caption for the board's state (1 when there is no board) and whether the
// start trigger has a time or filter condition.
std::string CaptureButtonCaption(std::uint32_t boardState, bool startTriggerHasCondition);

// What the capture window's model asks of its window.
class CaptureViewUi {
 public:
  virtual ~CaptureViewUi() = default;
  virtual void RepaintGrid() = 0;
  virtual void SetGauge(GaugeReading gauge) = 0;
  // Written on the gauge: why storing stopped, once it did (empty: nothing).
  virtual void SetGaugeText(const std::string& /*text*/) {}
  // Said in the gauge's tip besides its text: what crossed the adapter while the capture was
  // starting (empty: nothing).
  virtual void SetGaugeTip(const std::string& /*text*/) {}
  virtual void RepaintList() = 0;
  // Rows were appended to the packet list (once after each batch of AddPacket calls).
  virtual void ListRowsAdded() = 0;
  // Keeps the packet list's last row in sight.
  virtual void ScrollListToEnd() = 0;
  virtual void UpdateHorizontalExtent() = 0;
  // The captions, shown and hidden controls of UpdateControls and the sent counter.
  struct Controls {
    std::string captureCaption;
    std::optional<std::string> sendCaption;  // the send button's caption; none: no send manager
    bool showContentsEnabled = false;
    bool stopTriggerShown = false;
    bool sentShown = false;
    std::uint32_t sent = 0;
    bool operator==(const Controls&) const = default;
  };
  virtual void ApplyControls(const Controls& controls) = 0;
  // The main window: its caption, a tool-bar gadget's image, its visibility (showing or hiding
  // also brings it to the top).
  virtual void SetMainTitle(const std::string& title) = 0;
  virtual void SetToolGadgetImage(int gadget, int image) = 0;
  virtual bool MainWindowVisible() const = 0;
  virtual void SetMainWindowVisible(bool visible) = 0;
  // Asks the main window to close again, as the user did (the program ends when it agrees).
  virtual void CloseMainWindow() {}
  // Whether the capture window's frame is the top child window.
  virtual bool IsTopChild() const = 0;
  // Whether the application is shutting down (its closing flag).
  virtual bool AppClosing() const = 0;
  // A message box owned by the main window; returns the button pressed (zw::idb).
  virtual int Ask(std::string_view text, unsigned flags) = 0;
  // The single-packet decode windows; PacketViewsAvailable is false while there are none to make.
  virtual bool PacketViewsAvailable() const = 0;
  virtual bool BringPacketViewToTop(std::uint32_t row) = 0;  // false when none shows the row
  virtual void OpenPacketView(std::uint32_t row) = 0;
  // The model is going away (its document deleted it); the window must drop it.
  virtual void ModelGone() {}
  // A capture is starting (StartPending): the window runs OnTimer again soon, and on until it has
  // started or was refused, so that the frames the driver holds for it meanwhile wait no longer
  // than that.
  virtual void PollSoon() {}
};

// The packet list's context menu: commands in order, 0 for a separator.
struct ContextMenuItem {
  int id = 0;
  const char* text = "";
};
const std::vector<ContextMenuItem>& PacketContextMenu();

// What the window needs of the plug-in host (InstallPluginHost fills it; empty entries leave the
// plug-in commands disabled).
struct CapturePluginHooks {
  // Plug-in n exists and is enabled.
  std::function<bool(int n)> usable;
  // Applies plug-in n to the packets (buffer indexes, in list order) and reports the result.
  std::function<void(int n, std::span<const std::int32_t> packets)> apply;
  // How many plug-ins are loaded; Options > Plug-Ins... (on with plug-ins and the dialog).
  std::function<int()> getPluginCount;
  std::function<void()> showPluginOptionsDialog;
};
CapturePluginHooks& CapturePlugins();

class TSendMgr;

// The send manager's windows (InstallCaptureWindows and InstallDecodeWindows fill them; empty entries leave their
// commands doing nothing): the packet editor over the send packet (the manager takes the edited
// packet on OK), the "Send Parameters" dialog, and whether Shift is held (Set Send Packet then
// opens the editor).
struct SendWindowHooks {
  std::function<void(TSendMgr& mgr)> editSendPacket;
  std::function<void()> sendOptions;
  std::function<bool()> shiftHeld;
};
SendWindowHooks& SendWindows();

class CaptureViewModel : public TView, public TBroadcaster, public CommandTarget {
 public:
  CaptureViewModel(zxCapDoc& doc, PktListPort& list, CaptureViewUi& ui);
  ~CaptureViewModel() override;  // clears CaptureViewPtr, tells the window
  CaptureViewModel(const CaptureViewModel&) = delete;
  CaptureViewModel& operator=(const CaptureViewModel&) = delete;

  // The window's set-up: the list's columns, the counters and the controls.
  void Setup();

  std::string_view GetViewName() const override { return "Capture"; }
  int ControlId() const override { return 2100; }
  int IconId() const override { return 1002; }
  const char* GetPlacementName() const override { return "Main Window Placement"; }
  bool SetDocTitle(std::string_view /*title*/) override { return false; }
  CommandTarget* Commands() override { return this; }
  void VnNotify(std::int32_t code, std::intptr_t param) override;
  // True while the application shuts down; otherwise toggles the main window and refuses. While a
  // command holds the document busy it refuses either way; a shut-down asked for meanwhile closes
  // the main window again at the first tick after the command.
  bool CanClose() override;
  bool IdleAction(long idleCount) { return list_.IdleAction(idleCount); }

  bool DoCommand(int id) override;
  bool QueryCommand(int id, CommandState& state) override;

  // The timer: runs the document's Poll (and a shut-down that waited for a command).
  void OnTimer();
  // Start Capture waits for the driver before the capture really starts (zxCapDoc::StartNewCapture):
  // the window polls soon (CaptureViewUi::PollSoon) until it has.
  bool StartPending() const;
  // True while the document's processors are behind the buffer: packets a poll left for the
  // next one (it gave way to the user during a fast capture), or processors that joined late
  // and still catch up. The window then runs CatchUpStep again as soon as its event loop has
  // had a turn, not only once a tick, so that the processors keep pace with the capture as
  // fast as the work allows. The catch-up waits while a command holds the document busy.
  bool CatchingUp() const;
  // One step of the catch-up: a poll while packets wait to be given to the processors, else one
  // step of the late processors' catch-up (each gives way when user input is waiting).
  void CatchUpStep();
  // Grid, gauge, new rows, scrolling, ListUpdatedCode.
  void OnPacketsAdded();
  void UpdateControls();
  CaptureViewUi::Controls CurrentControls() const;
  // The main window's caption: the product title, and " - " and the adapter's name with a board;
  // " (capture starting)" after it from Start Capture until the driver takes frames.
  std::string MainTitle() const;
  void SetTitle();
  // A capture was started and the driver does not take frames for it yet.
  bool CaptureStarting() const;
  void ToggleMainWindow();
  void ShowContents();
  void ApplyPlugin(int n);

  // The grid's five rows, as last computed.
  struct Counters {
    std::uint32_t received = 0, filtered = 0, processed = 0, bytesAvailable = 0, bytesUsed = 0;
    bool operator==(const Counters&) const = default;
  };
  const Counters& GridValues() const { return counters_; }
  GaugeReading Gauge() const { return gauge_; }

  // Display/ScrollDuringCapture, read once (default on).
  bool GetScrollDuringCapture();
  void SetScrollDuringCapture(bool on);

  // Packet list events from the window.
  void OnListSelectionChanged();
  void OnListDoubleClick();

  PktListPort& List() { return list_; }
  // Whether the window asks now whether the captured packets are to be saved (Start Capture,
  // Clear All, Exit), the save dialog included.
  bool AskingAboutCapturedPackets() const { return askingToSave_; }
  zxCapDoc& Doc() { return doc_; }

 private:
  void BuildCommands();
  bool Top() const { return ui_.IsTopChild(); }
  std::uint32_t Selected() const { return list_.SelCount(); }
  std::vector<std::int32_t> SelectedPackets() const;
  // The save dialog, then the save; true when the packets were saved.
  bool SavePackets(bool selectedOnly);
  // Before Start Capture, Clear All and Exit: captured packets not yet saved are saved or let go
  // as the user answers kMsgSaveCaptured; false when the command is to be cancelled (Cancel, or
  // a save that did not happen). With `discardNow` false (Start Capture, which empties the buffer
  // only once the capture really starts) a "let them go" leaves them counted as unsaved until then.
  bool CapturedPacketsMayGo(bool discardNow = true);

  zxCapDoc& doc_;
  PktListPort& list_;
  CaptureViewUi& ui_;
  int scrollDuringCapture_ = -1;
  bool closeAfterCommand_ = false;  // the shut-down was refused while the document was busy
  bool titleStarting_ = false;      // the title shown says the capture is starting
  bool askingToSave_ = false;       // kMsgSaveCaptured is up (or the save dialog after it)
  std::uint32_t sent_ = 0;
  Counters counters_;
  GaugeReading gauge_;
  CommandTable table_;
};

// The capture window while it exists.
CaptureViewModel* CaptureViewPtr();

}  // namespace zx
