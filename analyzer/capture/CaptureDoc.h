#pragma once
// zxCapDoc: the analyzer's one capture document, the document behind the capture window and the
// owner of what the capture engine holds at run time: the capture buffer, the adapter list and
// the board of the chosen adapter. It is the packet-processor manager (every statistics
// processor, the plug-in manager and its own PktProc1 receive packets through it), it listens to
// the preferences and to the filter document and turns them into board settings, and it tells
// its views what changed with CaptureNotifyCode notices (CaptureNotify.h).
//
// The capture window's 250 ms timer drives Poll: it carries out a trigger's start or stop, takes
// the board's counters into the document's totals, hands the new packets down the processor
// chain (during a capture only until user input waits) and notifies the views.
//
// Totals are kept in 64 bits so that long captures do not wrap; a figure is cut to 32 bits only
// where a format needs it.
//
// Threads: everything here runs on the user-interface thread. The receive thread is reached only
// through the board. Whenever the buffer is reset or resized, the board's receive path is first
// detached from it (TBoard::DetachCaptureBuffer), so that no frame is written into memory that
// is being reset or freed, and given the buffer again afterwards; the board's back thread lets go
// of it only when its block is about to be freed (a size change).
//
// Calls into the statistics, the plug-ins, the notification log and decoding go through the
// hooks of CaptureHooks.h; the user's dialogs go through CaptureDocUi.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/capture/AdapterList.h"
#include "analyzer/capture/BufferSizePref.h"
#include "analyzer/capture/CaptureBuffer.h"
#include "analyzer/capture/CaptureClock.h"
#include "analyzer/capture/CaptureDocUi.h"
#include "analyzer/capture/CaptureLoadTarget.h"
#include "analyzer/capture/DriverAccess.h"
#include "analyzer/capture/CaptureNotify.h"
#include "analyzer/capture/PktProc.h"
#include "analyzer/capture/PluginHostDocument.h"
#include "analyzer/base/Broadcaster.h"
#include "analyzer/base/DocView.h"

namespace zx {

class FiltDoc;
class TBoard;
class TSendMgr;

// The document's messages ("\r\n" breaks the line; %s stands for the adapter's display name).
inline constexpr std::string_view kMsgNoAdapters =
    "No adapters have been found.\r\nYou will not be able to capture packets, but you\r\nmay load and "
    "analyze previously saved traces.";
inline constexpr std::string_view kMsgCannotOpenAdapter =
    "Unable to open the adapter \"%s\".\r\nPossible causes:\r\n\r\n1. The adapter driver may not be "
    "installed correctly.\r\n2. The adapter driver may be NDIS 2.0 or ODI.\r\n3. The adapter may not "
    "support the required access.\r\n4. You may have insufficient access privileges to complete the "
    "operation.\r\n5. If the adapter is a PC card, it may have been ejected.\r\n";
// The causes of a failed open that this system knows for certain, in place of the list above
// (markers in order: the adapter's display name, then the figures named).
// vaned runs without the capture capabilities (then: vaned's path). A vaned the analyzer started
// itself is started again with the rights granted at the next open.
inline constexpr std::string_view kMsgNoCaptureRights =
    "Unable to open the adapter \"%s\": the capture service vaned has no right to capture.\r\nIt needs the "
    "capabilities cap_net_raw and cap_net_admin. Grant them with:\r\n\r\nsudo setcap cap_net_raw,cap_net_admin+ep "
    "%s\r\n\r\nthen choose Start Capture, or select the adapter again.";
// The same, where the vaned that refused was not started by the analyzer (run by hand or by the
// system): it takes capabilities only when it starts, so the grant needs a new start of it (then:
// its program, its process number, and the commands that end it and start it again as it was
// started).
inline constexpr std::string_view kMsgNoCaptureRightsRestart =
    "Unable to open the adapter \"%s\": the capture service vaned has no right to capture.\r\nIt needs the "
    "capabilities cap_net_raw and cap_net_admin. Grant them with:\r\n\r\nsudo setcap cap_net_raw,cap_net_admin+ep "
    "%s\r\n\r\nvaned takes them up only when it starts, and this one (process %s) was not started by the "
    "analyzer: end it and start it again as it was started:\r\n\r\n%s\r\n%s\r\n\r\nthen choose Start Capture.";
// The same, where that vaned is another user's, whose program file this user cannot see (then:
// its process number, its user, what is known of why it has no capabilities (possibly nothing),
// what an administrator does, and the commands that do it: they read the program file of the
// running vaned before they end it, and start that same file again).
inline constexpr std::string_view kMsgNoCaptureRightsOthersService =
    "Unable to open the adapter \"%s\": the capture service vaned has no right to capture.\r\nIt needs the "
    "capabilities cap_net_raw and cap_net_admin, and takes them up only when it starts. This one (process %s) is "
    "run by %s and was not started by the analyzer.%s This user cannot see which program file it runs: an "
    "administrator must %s:\r\n\r\n%s\r\n\r\nthen choose Start Capture.";
// What is known of why it has no capabilities: started without them, or (run by root) nothing.
inline constexpr std::string_view kMsgRightsOutOfBounds =
    " It was started without them (they are not in its bounding set, as after capsh --drop, setpriv "
    "--bounding-set or a service's CapabilityBoundingSet=), so no grant to its program file reaches it.";
inline constexpr std::string_view kMsgRightsCauseUnknown =
    " Run by root, it has them unless its start took them away; how this one lost them, the analyzer cannot tell.";
// What the administrator does for a vaned run by root, and for one run by another user (then: that
// user, where its bounding set does not keep the grant from it).
inline constexpr std::string_view kMsgRestartRootService =
    "end it and, once it has ended, start the same program again as root from a terminal (which gives it "
    "every capability)";
inline constexpr std::string_view kMsgRestartOthersService =
    "grant them to that program file, end it and, once it has ended, start it again as %s from a terminal";
// The capture service does not let this user in (then: its socket, the user): only the
// service's own options admit a user (--allow-user, --allow-group), whatever the socket's group.
inline constexpr std::string_view kMsgServiceRefusesUserAsk =
    "Unable to open the adapter \"%s\": the capture service at %s does not let this user in.\r\nHave it "
    "started with the option:\r\n\r\n--allow-user %s";
// The capture service lets this user in but refuses another connection: the user already holds
// as many as one user may; every connection it serves is taken by others.
inline constexpr std::string_view kMsgServiceTooManyConnections =
    "Unable to open the adapter \"%s\": this user already holds as many connections to the capture service "
    "vaned as one user may.\r\nClose another capture of this user (another analyzer window, or another "
    "program that captures through vaned), then try again.";
inline constexpr std::string_view kMsgServiceNoFreeConnection =
    "Unable to open the adapter \"%s\": every connection of the capture service vaned is taken by other "
    "users.\r\nTry again once one of them has ended a capture.";
// The capture service took the connection but did not greet within the reply limit.
inline constexpr std::string_view kMsgServiceNotAnswering =
    "Unable to open the adapter \"%s\": the capture service vaned does not answer.\r\nIt may have been "
    "stopped or be hung. Once vaned runs again, choose Start Capture to open the adapter again.";
// Nothing serves the capture service's socket: it is left over from a vaned that ended without
// removing it (then: the socket, and for the administrator's command vaned's path, the socket and
// the user).
inline constexpr std::string_view kMsgServiceNotRunning =
    "Unable to open the adapter \"%s\": the capture service vaned is not running.\r\nIts socket %s is left "
    "over from a service that has ended. Have an administrator start it again, for example with:\r\n\r\nsudo %s "
    "--socket %s --allow-user %s\r\n\r\nthen Start Capture opens the adapter again.";
// Nothing is at the capture service's socket (a vaned that ended removed it) and this user's own
// vaned cannot listen there (then: the socket, and for the administrator's command vaned's path,
// the socket and the user).
inline constexpr std::string_view kMsgServiceGone =
    "Unable to open the adapter \"%s\": the capture service vaned is not running.\r\nIts socket %s is gone: the "
    "service has ended. Have an administrator start it again, for example with:\r\n\r\nsudo %s --socket %s "
    "--allow-user %s\r\n\r\nthen Start Capture opens the adapter again.";
// The program listening at the capture service's socket is run by another user than root or this
// user, so nothing was sent to it (then: the socket, that user's name and number, and for the
// administrator's command vaned's path, the socket and this user).
inline constexpr std::string_view kMsgServiceImpostor =
    "Unable to open the adapter \"%s\": the socket %s of the capture service is served by the user %s (uid %s), "
    "not by root or this user, so nothing was sent to it.\r\nAnother program may have taken the socket's place "
    "after vaned ended. Have an administrator start vaned again in its place, for example with:\r\n\r\nsudo %s "
    "--socket %s --allow-user %s\r\n\r\nthen Start Capture opens the adapter again.";
// vaned could not be started (then: its path).
inline constexpr std::string_view kMsgServiceMissing =
    "Unable to open the adapter \"%s\": the capture service could not be started.\r\nThe program %s is missing.";
inline constexpr std::string_view kMsgServiceUntrusted =
    "Unable to open the adapter \"%s\": the capture service could not be started.\r\nThe program %s must belong "
    "to root (or to this user) and be writable by no one else. Make it so with:\r\n\r\nsudo chown root:root %s "
    "&& sudo chmod 755 %s";
// The message for a failed open of `adapter` whose driver error (TakeDriverError) was `error`:
// one of the above when the error names its cause, else kMsgCannotOpenAdapter.
std::string CannotOpenAdapterMessage(std::string_view adapter, std::uint32_t error);

inline constexpr std::string_view kMsgNotEthernet = "The adapter \"%s\" does not support Ethernet.";
inline constexpr std::string_view kMsgNotTokenRing = "The adapter \"%s\" does not support Token Ring.";
// Start Capture without an adapter in use (%s: "an Ethernet adapter" or "a Token Ring adapter"),
// and with one whose capture could not be opened (%s: its display name).
inline constexpr std::string_view kMsgNoAdapterInUse =
    "No adapter is in use, so a capture cannot start.\r\nChoose %s with Select Adapter on the Capture menu.";
inline constexpr std::string_view kMsgCaptureCannotStart =
    "The capture cannot start: the adapter \"%s\" could not be opened.\r\nThe capture service may have "
    "stopped, or the adapter may have gone.";
// A capture that the capture service ended (then: the adapter's display name), by cause: vaned
// ended the connection to make room for another user's; vaned stopped or was killed; the
// connection lives but no more frames come (the adapter went).
inline constexpr std::string_view kMsgCaptureEndedForAnotherUser =
    "The capture on the adapter \"%s\" has ended: the capture service vaned ended this program's "
    "connection to make room for another user's.\r\nThe packets stored so far are kept. Start Capture "
    "tries again.";
inline constexpr std::string_view kMsgCaptureEndedServiceGone =
    "The capture on the adapter \"%s\" has ended: the capture service vaned has stopped (it was ended or "
    "failed).\r\nThe packets stored so far are kept. Start Capture tries again.";
inline constexpr std::string_view kMsgCaptureEndedAdapterGone =
    "The capture on the adapter \"%s\" has ended: the capture service delivers no more of its frames; the "
    "adapter may have gone.\r\nThe packets stored so far are kept.";
// vaned kept a request without an answer for longer than the reply limit (stopped with a
// signal, or hung): the capture stopped (or never started).
inline constexpr std::string_view kMsgCaptureEndedNotAnswering =
    "The capture on the adapter \"%s\" has stopped: the capture service vaned does not answer.\r\nIt may "
    "have been stopped or be hung. The packets stored so far are kept. Once vaned runs again, choose Start "
    "Capture to capture again.";
// A capture whose start the capture service refused, by the step refused and its cause (then:
// the adapter's display name, and where named, the figure).
inline constexpr std::string_view kMsgCaptureRefusedNotAnswering =
    "The capture on the adapter \"%s\" cannot start: the capture service vaned does not answer.\r\nIt may "
    "have been stopped or be hung. Once vaned runs again, choose Start Capture to try again.";
inline constexpr std::string_view kMsgCaptureRefusedRingBudget =
    "The capture on the adapter \"%s\" cannot start: the capture service vaned refused its receive ring "
    "of %s MiB, which would go over the ring memory budget of this user (or of all users together).\r\nEnd "
    "this user's other captures, or have an administrator raise the budget with vaned's options (sizes "
    "in MiB):\r\n\r\n--ring-memory-per-user\r\n--ring-memory-total";
inline constexpr std::string_view kMsgCaptureRefusedKernelRingBudget =
    "The capture on the adapter \"%s\" cannot start: the capture service vaned refused the adapter's kernel "
    "ring, which would go over the ring memory budget of this user (or of all users together). A fast "
    "adapter needs a large one: 200 ms of its full rate, at least 64 MiB; vaned's log names the size.\r\nEnd "
    "this user's other captures, or have an administrator raise the budget with vaned's options (sizes "
    "in MiB):\r\n\r\n--ring-memory-per-user\r\n--ring-memory-total";
inline constexpr std::string_view kMsgCaptureRefusedNoMemory =
    "The capture on the adapter \"%s\" cannot start: the capture service vaned could not make the capture's "
    "ring: the system is short of memory.\r\nClose programs you do not need and Start Capture again.";
inline constexpr std::string_view kMsgCaptureRefusedAdapterGone =
    "The capture on the adapter \"%s\" cannot start: the adapter is no longer there (it was removed or "
    "renamed).\r\nChoose an adapter with Select Adapter on the Capture menu.";
inline constexpr std::string_view kMsgCaptureRefused =
    "The capture on the adapter \"%s\" cannot start: the capture service vaned refused to capture from it "
    "(status %s).\r\nvaned's log may say more. Start Capture tries again.";
// The message for a capture whose receive channel ended with `cause` (GetChannelEndedBecause);
// its first line is what the log says.
std::string CaptureEndedMessage(std::string_view adapter, std::uint32_t cause);
// The message for a capture whose start the capture service refused at `stage` with `status`
// (TBoard::ChannelRefusedAt, TBoard::ChannelEndedBecause); its first line is what the log says.
std::string CaptureRefusedMessage(std::string_view adapter, ChannelStage stage, std::uint32_t status);
// The gauge's tip when frames crossed the adapter while the capture was starting (the second
// form for one frame).
inline constexpr std::string_view kMsgLostBeforeStart =
    "%s frames crossed the adapter while the capture was starting, before it took its first frame; they are "
    "not counted as missed.";
inline constexpr std::string_view kMsgLostBeforeStartOne =
    "%s frame crossed the adapter while the capture was starting, before it took its first frame; it is "
    "not counted as missed.";

// Shown when a file is to be loaded while a capture runs: the loaded packets would be mixed
// with the frames the receive thread is storing.
inline constexpr std::string_view kMsgStopCaptureFirst =
    "A capture is running.\r\nStop the capture before loading the file \"%s\".";
inline constexpr std::string_view kProcessingPacketsText = "Processing packets...";
// Storing stopped because the buffer is full (the capture goes on counting): the packets stored
// and the frames that arrived since and were not stored (each count with its noun: "1 packet",
// "2 packets").
inline constexpr std::string_view kMsgBufferFull = "Buffer full: storing stopped with %s stored, %s missed since";
// Frames that reached the adapter and could not be stored, for any reason but a full buffer (the
// second form for one frame).
inline constexpr std::string_view kMsgFramesMissed = "%s frames missed: too long to store, or lost before they reached the buffer";
inline constexpr std::string_view kMsgFrameMissed = "%s frame missed: too long to store, or lost before it reached the buffer";
// The same for a capture that stopped before what followed it (a new capture, cleared contents),
// logged once its count, which a stalled vaned handed over late, is complete: the count and the
// time of its Stop Capture.
inline constexpr std::string_view kMsgEarlierFramesMissed =
    "%s frames missed by the capture stopped at %s: too long to store, or lost before they reached the buffer";
inline constexpr std::string_view kMsgEarlierFrameMissed =
    "%s frame missed by the capture stopped at %s: too long to store, or lost before it reached the buffer";
// A stopped capture whose late count ended without an answer of the capture service (it was
// stalled longer than the reply limit, or ended): the time of its Stop Capture.
inline constexpr std::string_view kMsgLateCountLost =
    "The frames missed by the capture stopped at %s could not all be counted: the capture service vaned did not "
    "answer in time, and frames that crossed the adapter while it was stalled may be missing without a count";

// The plug-in messages the document broadcasts.
inline constexpr int kPluginMsgCaptureStarted = 9;
inline constexpr int kPluginMsgCaptureStopped = 10;
inline constexpr int kPluginMsgFileLoaded = 11;

class zxCapDoc : public TDocument,
                 public PktProcMgr,
                 public TListener,
                 public CaptureLoadTarget,
                 public PluginHostDocument {
 public:
  // Own processor attached, zero totals, no adapter, board or send manager; the buffer sized
  // from Capture/BufferSize (256 KB fallback, then `exitHook(-1)`); listens to the filter
  // document (CurrentFiltDoc) and the preferences; becomes CaptureDocPtr().
  zxCapDoc(TDocTemplate* tpl, CaptureDocUi& ui, ProcessExitHook exitHook = ExitProcess);
  // Stores Adapter/AdapterName (when not empty) and Adapter/AdapterMediaType of the board, then
  // deletes board and buffer; clears CaptureDocPtr().
  ~zxCapDoc() override;
  zxCapDoc(const zxCapDoc&) = delete;
  zxCapDoc& operator=(const zxCapDoc&) = delete;

  // The user interface may be made after the document; it must outlive its use here.
  void SetUi(CaptureDocUi& ui) { ui_ = &ui; }
  CaptureDocUi& Ui() const { return *ui_; }

  // --- Adapter and board --------------------------------------------------------------------
  // Start-up: the saved adapter (Adapter/AdapterName) when it can be opened, else ChooseAdapter.
  void OpenAdapter();
  // The Select Adapter command: the selection dialog, then the chosen adapter's board.
  void ChooseAdapter();
  // Whether the edition accepts an adapter of NDIS medium `medium`.
  static bool MediumAccepted(std::int32_t medium);
  // Start Capture after the chosen adapter's open was refused asks the driver again, off the
  // window thread: true while that answer is still out (the poll then attaches the board and
  // starts the capture, or says the cause that still holds).
  bool ReopeningAdapter() const { return reopen_.valid(); }

  // --- Buffer -------------------------------------------------------------------------------
  // Packet `index` below the count the poll (or a load) has taken; null otherwise.
  const PacketRecord* GetRecord(std::uint32_t index) override;
  std::uint32_t GetPacketCount() override;
  // The packets a poll has handed to the active processors: those a stop or a poll that gave way
  // to the user took into the count after them reach every processor by the next poll's dispatch.
  std::uint32_t GetDispatchedCount() override;
  // Resets every summary-cache word; notice 2013. Returns how many were reset.
  std::uint32_t ClearSummaryCache();
  // The board's slice length from Capture/SlicingOn and Capture/SliceLength.
  void ApplySlicing();
  // Re-sizes the buffer from Capture/BufferSize and empties it: totals and dispatched count 0,
  // board counters reset, notices 2004 and 2007, every processor reset with `clear`.
  void ResetBuffer(bool clear);
  // Clear All Packets: when the buffer holds packets (a running capture goes to state 5 first
  // and then counts as not capturing), ResetBuffer(true).
  void ClearBuffer();
  void ResetSentCounters();  // sent totals 0; notice 2005 with 0

  // --- Capture ------------------------------------------------------------------------------
  // Stops a running capture, then starts one on the board (a board left in state 2-5 is ended
  // first, so that only one receive channel ever runs): both triggers re-armed, start time now,
  // changed, log "Start Capture", plug-in message 9, summary started, notice 2000. Its frames
  // follow those in the buffer.
  void StartCapture(bool startAtOnce);
  // The Start Capture command: a capture into an emptied buffer. The board holds its first frames
  // until the driver has taken every step of the start (the device, the ring, the filter); the
  // next poll then empties the buffer (ResetBuffer, which resets the statistics and the plug-ins'
  // figures too), runs the start steps and lets the frames in. A start that is refused, at once or
  // once the driver answers, says why and discards nothing: no start or stop steps run for it.
  void StartNewCapture();
  // Whether Start Capture cannot start at all (no adapter in use, and none whose open was refused
  // to ask the driver again): says so, and changes nothing.
  bool StartRefusedAtOnce();
  // A Start Capture refused: the log gives the message's first line, then the message is shown.
  void RefuseStart(const std::string& text);
  // A started capture waits for the driver (its start steps have not run yet).
  bool CaptureStartPending() const { return startPending_; }
  // While capturing: the board stops; stop time now; log "Stop Capture", plug-in message 10,
  // summary stopped, notice 2001.
  void StopCapture();
  bool IsCapturing() const;
  // The send manager over the board, made on first use; null without a board.
  TSendMgr* GetSendMgr();
  bool HasActiveSend() const;

  // The capture window's timer: see the header comment.
  void Poll();
  void CheckStartTimeTrigger();
  void CheckStopTimeTrigger();

  // --- Files --------------------------------------------------------------------------------
  // Loads the file (by its extension) into the buffer; the document keeps no path afterwards.
  bool Open(int mode, const std::filesystem::path& path) override;
  // Stops a running capture, then closes the board's device.
  bool Close() override;
  // Saves the packets to the document's path (asks for one when there is none).
  bool Commit(bool force) override;
  bool IsDirty() override { return true; }
  bool IsOpen() override { return true; }
  // Not while a command holds the document busy.
  bool CanClose() override { return !Busy(); }
  // Loads a packet file or trace: the file-open command, a recent-files entry, the command line
  // and a dropped file. Refused with a message while a capture runs; otherwise the file's
  // packets follow those in the buffer and the path goes to the top of the recent files.
  bool OpenPacketFile(const std::filesystem::path& path);
  // The file-open dialog, then OpenPacketFile.
  bool ChooseAndOpenFile();
  // Saves every packet (or the marked ones) as a version 7 packet file; false after showing the
  // error.
  bool SavePackets(const std::filesystem::path& path, bool selectedOnly);
  // The buffer holds packets captured since it was last emptied that no save of all packets has
  // written since they came (packets loaded from files on disk do not count).
  bool HasUnsavedCapture() const { return unsavedCapture_; }
  // The user let them go: they no longer count as unsaved.
  void DiscardUnsavedCapture() { unsavedCapture_ = false; }

  // --- Busy guard ---------------------------------------------------------------------------
  // A packet-list command that lets events in while it walks the rows (select related, hide,
  // unhide, make threads) holds the document busy for its length. Meanwhile nothing empties,
  // resizes, refills or frees the buffer or the rows under it: a clear, a buffer reset, a capture
  // start and a file load, whichever path they come by, wait until the command has ended; the
  // poll takes no new packets (the receive path keeps storing them) and the document cannot
  // close. The capture window disables the commands that would do any of this.
  class BusyScope {
   public:
    explicit BusyScope(zxCapDoc& doc) : doc_(doc) { ++doc_.busy_; }
    ~BusyScope() { --doc_.busy_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    zxCapDoc& doc_;
  };
  bool Busy() const { return busy_ > 0; }
  // Runs `action` now when the document is not busy; otherwise keeps it for the first poll after
  // the command (actions run in the order they came, before that poll's own work).
  void WhenNotBusy(std::function<void()> action);

  // --- Listener -----------------------------------------------------------------------------
  void Notify(std::int32_t code, std::intptr_t param) override;

  // --- Totals and parts ---------------------------------------------------------------------
  std::uint64_t PacketsSeen() const { return packetsSeen_; }
  std::uint64_t BytesSeen() const { return bytesSeen_; }
  std::uint64_t PacketsInBuffer() const { return packetsInBuffer_; }
  std::uint64_t BytesStored() const { return bytesStored_; }
  std::uint64_t PacketsSent() const { return packetsSent_; }
  std::uint64_t BytesSent() const { return bytesSent_; }
  std::uint32_t DispatchedCount() const { return dispatched_; }
  // The buffer holds packets the processors have not been given yet (a poll that gave way to
  // the user left them; the next poll goes on with them).
  bool DispatchBehind() const { return dispatched_ < buffer_.PacketCount(); }
  std::uint32_t FreeBytes() const { return freeBytes_; }
  // Storing stopped during this capture because the buffer was full; the frames that arrived
  // since and could not be stored; what the capture window and the log say about it.
  bool StoringStoppedFull() const { return fullReported_; }
  std::uint64_t MissedSinceFull() const { return missedSinceFull_; }
  std::string BufferFullText() const;
  // Frames the capture missed for other reasons than a full buffer (TBoard::TakeFramesMissed).
  std::uint64_t FramesMissed() const { return framesMissed_; }
  std::string FramesMissedText() const;
  // What the capture window's gauge says under its bar: why storing stopped and what was missed
  // besides (empty when neither).
  std::string GaugeText() const;
  // The figures of a capture whose late count went on after a new capture started or the buffer
  // was cleared (see kMsgEarlierFramesMissed), and the log's line for them.
  std::uint64_t EarlierCaptureMissed() const { return earlierMissed_; }
  std::string EarlierMissedText() const;
  // The log's line for a stopped capture (stopped at `stopTime`, CaptureStopTime) whose late count
  // ended without the capture service's answer (kMsgLateCountLost).
  static std::string LateCountLostText(std::int64_t stopTime);
  // Frames that crossed the adapter while this capture was starting (TBoard::TakeLostBeforeStart),
  // and what the gauge's tip says of them (empty when none).
  std::uint64_t LostBeforeStart() const { return lostBeforeStart_; }
  std::string LostBeforeStartText() const;
  std::uint32_t BufferSize() const { return buffer_.Size(); }
  // The capture's start and stop: seconds since 1970 of the local wall-clock reading, as the
  // packet files keep them (0 = not set).
  std::int64_t CaptureStartTime() const { return captureStart_; }
  std::int64_t CaptureStopTime() const { return captureStop_; }
  TBoard* Board() const { return board_.get(); }
  const AdapterList* Adapters() const { return adapters_.get(); }
  int AdapterIndex() const { return adapterIndex_; }
  std::uint32_t LastBoardState() const { return lastState_; }
  PktProc1& OwnProcessor() { return proc1_; }
  // The span of the stored packets' time stamps, latest minus earliest, in microseconds (0 for
  // fewer than two packets).
  std::uint64_t GetCaptureDuration() const;

  // While set, the packet writers write only the packets marked selected.
  bool selectedOnly = false;

  // --- CaptureLoadTarget ----------------------------------------------------------------------
  CaptureBuffer& Buffer() override { return buffer_; }
  const Edition& GetEdition() const override;
  void SetCaptureStart(std::int64_t seconds) override { captureStart_ = seconds; }
  void SetCaptureEnd(std::int64_t seconds) override { captureStop_ = seconds; }
  void AddLoaded(std::uint32_t packets, std::uint64_t bytesSeen, std::uint64_t bytesStored) override;
  void SetChanged() override { SetDirty(true); }
  int ShowMessage(std::string_view text, unsigned flags) override;
  LoadProgress& Progress() override { return ui_->Progress(); }
  void NotifyPacketsAdded() override { NotifyViews(kCapPacketsAdded, 0); }
  void BroadcastFileLoaded() override;

  // --- PluginHostDocument ---------------------------------------------------------------------
  PktProcMgr& ProcessorChain() override { return *this; }
  const PacketRecord* GetPacketRecord(std::int32_t number) override;
  std::uint16_t GetSummaryWord(std::int32_t number) override;
  void SetSummaryWord(std::int32_t number, std::uint16_t word) override;
  bool HasSendManager() override { return false; }
  bool SendFrameOnce(std::span<const std::uint8_t> /*frame*/) override { return false; }
  std::string PlainDecodeText(std::int32_t number) override;
  void ClearPluginTextCache() override { ClearSummaryCache(); }

 private:
  // The packets the writers save: all, or those marked selected.
  class PacketSource : public CapturePacketSource {
   public:
    PacketSource(const zxCapDoc& doc, bool markedOnly) : doc_(doc), markedOnly_(markedOnly) {}
    std::uint32_t PacketCount() const override;
    const PacketRecord* Packet(std::uint32_t index) const override;
    bool MarkedOnly() const override { return markedOnly_; }
    std::int64_t CaptureStartTime() const override { return doc_.captureStart_; }
    LoadProgress& Progress() const override { return doc_.ui_->Progress(); }

   private:
    const zxCapDoc& doc_;
    bool markedOnly_;
  };

  FiltDoc* Filters();  // the filter document, listened to from the first time it exists
  bool EnsureAdapterList();
  bool ProbeAndAttach(TAdapterInfo& adapter);
  // Attaches a board to `adapter` when its probe worked (`error`: the driver's error otherwise)
  // and its medium is the edition's; else says why and returns false.
  // A refusal at Start Capture (`atStart`) also gives the log the message's first line.
  bool AttachProbed(TAdapterInfo& adapter, std::uint32_t error, bool atStart = false);
  // Start Capture without a board after a refused open: asks the driver again for that adapter.
  void ReopenRefusedAdapter();
  void StartCaptureEmptying(bool startAtOnce, bool emptyFirst);
  // The poll's look at a pending start: once the driver has taken every step, the buffer is
  // emptied when asked, the start steps run and the board gets the frames.
  void BeginHeldCapture();
  // Ends a pending start without the start and stop steps: nothing was stored.
  void CancelPendingStart();
  // Start time now, changed, log "Start Capture", plug-in message 9, summary started, notice 2000.
  void RunStartSteps();
  // The answer of ReopenRefusedAdapter once it is in: the board and the capture, or the cause.
  void TakeReopenAnswer();
  void AttachBoard(const TAdapterInfo& adapter);
  void DeleteBoard();
  void SetTriggerSlot(bool stopTrigger);
  // Ends a board left in states 2-5 (stop trigger not yet polled, buffer cleared) with the stop
  // steps, so that its receive channel never outlives the capture.
  void EndBoardCapture();
  void RunStopSteps();
  // Adds what the receive path counted since the last poll to the document's totals; true when
  // it counted anything. `atStop`: the stop's own count, after which the stop logs the final
  // figures (a first line would repeat them).
  bool TakeBoardCounters(bool atStop = false);
  // A stopped capture whose count still comes late keeps counting for itself, apart from what
  // follows (a new capture, cleared contents); TakeEarlierCount logs its final figure.
  void SetLateCountApart();
  void TakeEarlierCount();
  // Logs what a stopped capture's late count left to say once it has ended (`countingLate` read
  // before its counters were taken): its final figure, and when it ended without the driver's
  // answer, that its count is not whole.
  void TakeLateFigures(bool countingLate);
  bool TakeStoredCounters();  // the header's packet and byte counters
  // Stops a capture whose buffer could not be backed ahead of the receive path, before the
  // receive thread reaches memory the system cannot give, and says so; true when it did.
  bool StopWhenBufferUnbacked();
  // Stops a capture whose receive channel the capture service ended, and says why (message and
  // log); true when it did.
  bool StopWhenChannelEnded();
  static void TriggerStopThunk(void* doc);
  bool RefuseWhileCapturing(const std::filesystem::path& path);
  int ShowMessageText(std::string_view text, unsigned flags);
  void UpdateFreeBytes();
  // Sizes (or resets) the buffer from Capture/BufferSize while the receive path is held off it.
  void SizeBufferFromPrefs();

  CaptureDocUi* ui_;
  ProcessExitHook exitHook_;
  CaptureBuffer buffer_;
  PktProc1 proc1_;
  std::uint64_t packetsSeen_ = 0;
  std::uint64_t bytesSeen_ = 0;
  std::uint64_t packetsInBuffer_ = 0;
  std::uint64_t bytesStored_ = 0;
  std::uint64_t packetsSent_ = 0;
  std::uint64_t bytesSent_ = 0;
  std::uint32_t dispatched_ = 0;
  std::int64_t captureStart_ = 0;
  std::int64_t captureStop_ = 0;
  std::uint32_t freeBytes_ = 0;
  std::uint64_t missedSinceFull_ = 0;
  bool fullReported_ = false;  // the log has said that storing stopped
  std::uint64_t framesMissed_ = 0;
  bool missedReported_ = false;  // the log has said that frames were missed
  bool stopStepsRun_ = false;     // the last capture's stop steps have run
  // Frames of the stopped capture were counted as missed after its stop (a stalled vaned handed
  // them over late): the log gets the final figure once the counting has ended.
  bool lateFigurePending_ = false;
  // The stopped capture's late count set apart (SetLateCountApart): its missed frames so far, its
  // stop time, whether a figure came late (the log gets the final one) and whether it still counts.
  std::uint64_t earlierMissed_ = 0;
  std::int64_t earlierStop_ = 0;
  bool earlierFigurePending_ = false;
  bool earlierCounting_ = false;
  bool earlierLost_ = false;  // it ended without the driver's answer
  std::uint64_t lostBeforeStart_ = 0;
  bool unsavedCapture_ = false;
  std::unique_ptr<AdapterList> adapters_;
  int adapterIndex_ = -1;
  std::unique_ptr<TBoard> board_;
  // The adapter the user chose whose open was refused (-1: none): Start Capture opens it again.
  int refusedIndex_ = -1;
  struct ReopenAnswer {
    TAdapterInfo adapter;  // probed when the driver let it open
    std::uint32_t error = 0;
  };
  std::future<ReopenAnswer> reopen_;
  bool reopenEmpties_ = false;  // the capture started once the answer is in empties the buffer
  bool startPending_ = false;   // a capture into an emptied buffer waits for the driver (BeginHeldCapture)
  // Messages the poll says once it has dispatched what it took (a box's own event loop runs
  // further polls, which a poll still running would turn away).
  std::vector<std::pair<std::string, unsigned>> afterPoll_;
  std::unique_ptr<TSendMgr> sendMgr_;  // declared after the board: goes first
  std::uint32_t lastState_ = 0;
  FiltDoc* filtDoc_ = nullptr;
  int pollDepth_ = 0;
  int resizing_ = 0;  // a buffer size change in progress
  int busy_ = 0;      // BusyScopes alive
  std::vector<std::function<void()>> waiting_;  // WhenNotBusy's actions
};

// The capture document while it exists (set by its constructor, cleared by its destructor).
zxCapDoc* CaptureDocPtr();

}  // namespace zx
