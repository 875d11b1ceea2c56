#include "analyzer/capture/CaptureDoc.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "analyzer/capture/Board.h"
#include "analyzer/capture/CaptureClock.h"
#include "analyzer/capture/CaptureFileLoad.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/capture/Packet.h"
#include "analyzer/capture/PacketFile.h"
#include "analyzer/capture/SendMgr.h"
#include "analyzer/capture/SnifferFile.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/base/InputPending.h"
#include "analyzer/base/Messages.h"
#include "analyzer/base/NumberFormat.h"
#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/RecentFiles.h"
#include "analyzer/base/TimeBase.h"
#include "platform/MessageBox.h"
#include "platform/FillMarkers.h"

namespace zx {

namespace {

zxCapDoc* gCaptureDoc = nullptr;

constexpr std::string_view kCaptureSection = "Capture";
constexpr std::string_view kAdapterSection = "Adapter";

// NDIS media the editions capture from.
constexpr std::int32_t kMedium8023 = 0;
constexpr std::int32_t kMedium8025 = 1;
constexpr std::int32_t kMediumWan = 3;

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The capture times are kept as local wall-clock readings (seconds since 1970), as the packet
// files hold them.
std::int64_t NowLocalSeconds() { return UtcToLocalWallClock(TriggerNow()); }

void WriteLog(std::string_view text) {
  if (const auto& log = CaptureNotify().writeLogStamped) log(text);
}

// A message's first line, as the log gives a refusal or an end of a capture.
std::string_view FirstLine(std::string_view text) { return text.substr(0, text.find("\r\n")); }

void BroadcastPlugins(int message) {
  if (const auto& broadcast = CaptureNotify().broadcastPluginMessage) broadcast(message);
}

void CallHook(const std::function<void()>& hook) {
  if (hook) hook();
}

}  // namespace

zxCapDoc* CaptureDocPtr() { return gCaptureDoc; }

// ---- Construction ------------------------------------------------------------------------------

zxCapDoc::zxCapDoc(TDocTemplate* tpl, CaptureDocUi& ui, ProcessExitHook exitHook)
    : TDocument(tpl), ui_(&ui), exitHook_(exitHook), proc1_(this, buffer_) {
  SizeBufferFromPrefs();
  gCaptureDoc = this;
  proc1_.SetTriggerSender([this] { return GetSendMgr(); });
  Filters();
  AddPrefsListener(this);
}

zxCapDoc::~zxCapDoc() {
  if (board_) {
    std::string name;
    if (board_->GetName(name) && !name.empty()) PutPrefString(kAdapterSection, "AdapterName", name);
    PutPrefInt(kAdapterSection, "AdapterMediaType", board_->GetMedium());
  }
  DeleteBoard();
  buffer_.SetBufferSize(0);
  if (gCaptureDoc == this) gCaptureDoc = nullptr;
}

const Edition& zxCapDoc::GetEdition() const { return CurrentEdition(); }

FiltDoc* zxCapDoc::Filters() {
  if (!filtDoc_) {
    filtDoc_ = CurrentFiltDoc();
    if (filtDoc_) filtDoc_->AddListener(this);
  }
  return filtDoc_;
}

// ---- Adapter and board -------------------------------------------------------------------------

bool zxCapDoc::MediumAccepted(std::int32_t medium) {
  if (CurrentEdition().medium == Medium::TokenRing) return medium == kMedium8025;
  return medium == kMedium8023 || medium == kMediumWan;
}

bool zxCapDoc::EnsureAdapterList() {
  if (!adapters_) adapters_ = EnumerateAdapters();
  if (adapters_ && adapters_->empty()) adapters_.reset();
  if (!adapters_) ShowMessageText(kMsgNoAdapters, zw::mb::Ok | zw::mb::IconExclamation);
  return adapters_ != nullptr;
}

void zxCapDoc::OpenAdapter() {
  if (!EnsureAdapterList()) return;
  const std::string saved = GetPrefString(kAdapterSection, "AdapterName", "");
  try {
    for (std::size_t i = 0; !saved.empty() && i < adapters_->size(); ++i) {
      TAdapterInfo& adapter = *(*adapters_)[i];
      std::string name;
      AdapterKeyName key{};
      if (!adapter.GetName(name) || !EqualsNoCase(name, saved) || !adapter.GetBindId(key)) continue;
      if (ProbeAndAttach(adapter)) {
        adapterIndex_ = static_cast<int>(i);
      } else {
        refusedIndex_ = static_cast<int>(i);
      }
      break;
    }
  } catch (const std::exception& error) {
    ShowMessageText(error.what(), zw::mb::Ok | zw::mb::IconExclamation);
  }
  if (!board_) ChooseAdapter();
}

void zxCapDoc::ChooseAdapter() {
  if (!EnsureAdapterList()) return;
  // Without a board, the adapter the user chose last (its open refused) is the one preselected.
  const std::optional<int> choice = ui_->SelectAdapter(*adapters_, board_ ? adapterIndex_ : refusedIndex_);
  if (!choice) return;
  const int index = *choice;
  if (index < 0 || static_cast<std::size_t>(index) >= adapters_->size()) {
    if (!board_) ShowMessageText(kMsgNoAdapters, zw::mb::Ok | zw::mb::IconExclamation);
    return;
  }
  DeleteBoard();
  try {
    if (ProbeAndAttach(*(*adapters_)[static_cast<std::size_t>(index)])) {
      adapterIndex_ = index;
    } else {
      refusedIndex_ = index;
    }
  } catch (const std::exception& error) {
    DeleteBoard();
    ShowMessageText(error.what(), zw::mb::Ok | zw::mb::IconExclamation);
  }
  // The adapter is let go with no other in its place: no capture can come until one is chosen,
  // and the memory of the buffer's free part (made present for the captures) goes back, unless a
  // file load under way fills it.
  if (!board_ && !Busy()) buffer_.ReleaseFreePart();
}

namespace {

// The name of the user `uid` (this process's by default), or its number when it has none.
std::string UserName(uid_t uid = ::geteuid()) {
  if (const passwd* pw = ::getpwuid(uid); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
  return std::to_string(uid);
}

// Opens `adapter` afresh: 0 when it opened, else the driver's error for this open alone.
std::uint32_t ProbeError(TAdapterInfo& adapter) {
  TakeDriverError();  // only what this probe leaves counts
  return adapter.Probe() ? 0 : TakeDriverError();
}

// `word` as one word of a shell command line.
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
    return std::isalnum(c) != 0 || std::strchr("_-./=:,+@%", c) != nullptr;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The arguments a vaned the analyzer did not start was started with, each after a blank, as shell
// words (where they cannot be read: the socket the analyzer uses).
std::string StartArguments(const ForeignService& service) {
  if (service.arguments.empty()) return " --socket " + ShellWord(DriverSocketPath());
  std::string words;
  for (const std::string& argument : service.arguments) words += " " + ShellWord(argument);
  return words;
}

// The rights refusal of a vaned the analyzer did not start: the grant, then the commands that end
// that vaned and start it again as it was started (with sudo where it is not this user's).
std::string RestartForRightsMessage(std::string_view adapter, const ForeignService& service) {
  const std::string sudo = service.uid != ::geteuid() ? "sudo " : "";
  const std::filesystem::path& program = service.program;
  const std::string start = sudo + ShellWord(program.string()) + StartArguments(service);
  const std::string pid = std::to_string(service.pid);
  return zw::FillMarkers(kMsgNoCaptureRightsRestart, {adapter, ShellWord(program.string()), pid, sudo + "kill " + pid, start});
}

// The same for a vaned whose program file (/proc/<pid>/exe) this user may not read (another
// user's): an administrator reads it into $p before that vaned is ended, and starts that
// same file again, as its user, with the arguments it was started with. A vaned run by root takes
// every capability its start leaves it, whatever its file holds: no grant is asked for it.
std::string RestartOthersServiceMessage(std::string_view adapter, const ForeignService& service) {
  const std::string pid = std::to_string(service.pid);
  const bool root = service.uid == 0;
  // sudo takes a user without a name by its number.
  const passwd* pw = ::getpwuid(service.uid);
  const std::string user = ShellWord(pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : "#" + std::to_string(service.uid));
  std::string commands = "p=$(sudo readlink /proc/" + pid + "/exe)\r\n";
  if (!root) commands += "sudo setcap cap_net_raw,cap_net_admin+ep \"$p\"\r\n";
  commands += "sudo kill " + pid + "\r\n" + (root ? std::string("sudo \"$p\"") : "sudo -u " + user + " \"$p\"");
  commands += StartArguments(service);
  std::string cause;
  if (service.rightsOutOfBounds.value_or(false)) {
    cause = kMsgRightsOutOfBounds;
  } else if (root) {
    cause = kMsgRightsCauseUnknown;
  }
  const std::string remedy = root ? std::string(kMsgRestartRootService) : zw::FillMarkers(kMsgRestartOthersService, {UserName(service.uid)});
  return zw::FillMarkers(kMsgNoCaptureRightsOthersService, {adapter, pid, UserName(service.uid), cause, remedy, commands});
}

}  // namespace

std::string CannotOpenAdapterMessage(std::string_view adapter, std::uint32_t error) {
  const std::string program = DaemonProgramPath().string();
  switch (error) {
    case vane::kNdisNoCaptureRights:
      if (const std::optional<ForeignService> service = ForeignServiceWithoutRights()) {
        // Its program file is known where this user may read it: its own vaned (or any, to root).
        if (service->program.empty()) return RestartOthersServiceMessage(adapter, *service);
        return RestartForRightsMessage(adapter, *service);
      }
      return zw::FillMarkers(kMsgNoCaptureRights, {adapter, program});
    case vane::kStatusAccessDenied:
      return zw::FillMarkers(kMsgServiceRefusesUserAsk, {adapter, DriverSocketPath(), UserName()});
    case vane::kStatusTooManyConnections:
      return zw::FillMarkers(kMsgServiceTooManyConnections, {adapter});
    case vane::kStatusNoFreeConnection:
      return zw::FillMarkers(kMsgServiceNoFreeConnection, {adapter});
    case vane::kStatusServiceNotAnswering:
      return zw::FillMarkers(kMsgServiceNotAnswering, {adapter});
    case kDriverErrorDaemonMissing:
      return zw::FillMarkers(kMsgServiceMissing, {adapter, program});
    case kDriverErrorDaemonUntrusted:
      return zw::FillMarkers(kMsgServiceUntrusted, {adapter, program, program, program});
    case kDriverErrorServiceLeftOver:
    case kDriverErrorServiceGone: {
      const std::string socket = DriverSocketPath();
      return zw::FillMarkers(error == kDriverErrorServiceGone ? kMsgServiceGone : kMsgServiceNotRunning,
                             {adapter, socket, program, socket, UserName()});
    }
    case vane::kStatusServedByStranger: {
      const std::string socket = DriverSocketPath();
      const std::uint32_t uid = vane::LastRefusedServerUid();
      return zw::FillMarkers(kMsgServiceImpostor,
                             {adapter, socket, UserName(uid), std::to_string(uid), program, socket, UserName()});
    }
    default:
      return zw::FillMarkers(kMsgCannotOpenAdapter, {adapter});
  }
}

std::string CaptureEndedMessage(std::string_view adapter, std::uint32_t cause) {
  switch (cause) {
    case vane::kStatusEndedForAnotherUser:
      return zw::FillMarkers(kMsgCaptureEndedForAnotherUser, {adapter});
    case vane::kStatusServiceGone:
      return zw::FillMarkers(kMsgCaptureEndedServiceGone, {adapter});
    case vane::kStatusServiceNotAnswering:
      return zw::FillMarkers(kMsgCaptureEndedNotAnswering, {adapter});
    default:
      return zw::FillMarkers(kMsgCaptureEndedAdapterGone, {adapter});
  }
}

std::string CaptureRefusedMessage(std::string_view adapter, ChannelStage stage, std::uint32_t status) {
  switch (status) {
    case vane::kStatusServiceNotAnswering:
      return zw::FillMarkers(kMsgCaptureRefusedNotAnswering, {adapter});
    case vane::kStatusServiceGone:
    case vane::kStatusEndedForAnotherUser:
      return CaptureEndedMessage(adapter, status);  // said as when a running capture ends so
    case vane::kNdisAdapterNotFound:
      return zw::FillMarkers(kMsgCaptureRefusedAdapterGone, {adapter});
    case vane::kStatusQuotaExceeded:
      if (stage == ChannelStage::Ring)
        return zw::FillMarkers(kMsgCaptureRefusedRingBudget, {adapter, FormatNumberUInt64(kBoardRingDataSize >> 20)});
      return zw::FillMarkers(kMsgCaptureRefusedKernelRingBudget, {adapter});
    case vane::kStatusInsufficientResources:
    case vane::kStatusNoMemory:
      return zw::FillMarkers(kMsgCaptureRefusedNoMemory, {adapter});
    default:
      break;
  }
  // The device could not be opened: the causes an open names (rights, the service's socket, the
  // program), else the open's own message.
  if (stage == ChannelStage::Open) {
    if (status == vane::kNdisNoCaptureRights || status == vane::kStatusAccessDenied ||
        status == vane::kStatusTooManyConnections || status == vane::kStatusNoFreeConnection ||
        status == kDriverErrorDaemonMissing || status == kDriverErrorDaemonUntrusted ||
        status == kDriverErrorServiceLeftOver || status == kDriverErrorServiceGone ||
        status == vane::kStatusServedByStranger)
      return CannotOpenAdapterMessage(adapter, status);
    return FormatMessage(kMsgCaptureCannotStart, adapter);
  }
  if (status == vane::kNdisNoCaptureRights) return CannotOpenAdapterMessage(adapter, status);
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
  return zw::FillMarkers(kMsgCaptureRefused, {adapter, code});
}

bool zxCapDoc::ProbeAndAttach(TAdapterInfo& adapter) {
  return AttachProbed(adapter, ProbeError(adapter));
}

bool zxCapDoc::AttachProbed(TAdapterInfo& adapter, std::uint32_t error, bool atStart) {
  std::string name;
  adapter.GetName(name);
  auto refuse = [&](const std::string& text) {
    if (atStart) RefuseStart(text);
    else ShowMessageText(text, zw::mb::Ok | zw::mb::IconExclamation);
    return false;
  };
  if (!adapter.IsProbed()) return refuse(CannotOpenAdapterMessage(name, error));
  if (!MediumAccepted(adapter.Medium()))
    return refuse(FormatMessage(CurrentEdition().medium == Medium::TokenRing ? kMsgNotTokenRing : kMsgNotEthernet, name));
  AttachBoard(adapter);
  return true;
}

void zxCapDoc::AttachBoard(const TAdapterInfo& adapter) {
  refusedIndex_ = -1;
  board_ = std::make_unique<TBoard>(adapter, FrameRulesFor(GetEdition()).receive);
  board_->Init();
  lastState_ = board_->GetState();
  board_->SetCaptureBuffer(buffer_.HasBuffer() ? &buffer_ : nullptr);
  if (FiltDoc* filters = Filters()) board_->SetFilter(filters->MakeCaptureFilterPack(), 0);
  SetTriggerSlot(false);
  SetTriggerSlot(true);
  board_->SetTriggerStopHook(&zxCapDoc::TriggerStopThunk, this);
  // A board made while slicing is on slices from its first frame.
  ApplySlicing();
  NotifyViews(kCapAdapterOpened, 0);
}

void zxCapDoc::DeleteBoard() {
  sendMgr_.reset();  // its sends go through the board: it goes first
  if (!board_) return;
  EndBoardCapture();
  board_.reset();
  adapterIndex_ = -1;
}

void zxCapDoc::SetTriggerSlot(bool stopTrigger) {
  if (!board_) return;
  Trigger* trigger = stopTrigger ? StopTriggerPtr() : StartTriggerPtr();
  std::unique_ptr<FilterPack> pack;
  if (trigger && trigger->WantsBoardProgram()) pack = trigger->MakeFilterPack();
  if (stopTrigger) {
    board_->SetStopTriggerFilter(std::move(pack));
  } else {
    board_->SetStartTriggerFilter(std::move(pack));
  }
}

// ---- Buffer ------------------------------------------------------------------------------------

void zxCapDoc::SizeBufferFromPrefs() {
  // The receive path lets go of the block before it is reset or freed; it gets it back only in
  // ResetBuffer, once the document's totals are zero again. A reset at the same size (every Start
  // Capture makes one) keeps the block: the back thread goes on making it present, and the window
  // does not wait for the piece it is backing.
  if (board_) board_->DetachCaptureBuffer(buffer_.HasBuffer() && buffer_.Size() == BufferBytesWanted());
  // The fallback writes Capture/BufferSize; that notice must not start a second reset.
  ++resizing_;
  SetBufferSizeFromPrefs(buffer_, exitHook_);
  --resizing_;
  UpdateFreeBytes();
}

void zxCapDoc::UpdateFreeBytes() { freeBytes_ = buffer_.FreeSpace(); }

std::uint32_t zxCapDoc::GetPacketCount() {
  const std::uint64_t stored = buffer_.PacketCount();
  return static_cast<std::uint32_t>(std::min(packetsInBuffer_, stored));
}

std::uint32_t zxCapDoc::GetDispatchedCount() { return std::min(dispatched_, GetPacketCount()); }

const PacketRecord* zxCapDoc::GetRecord(std::uint32_t index) {
  return index < GetPacketCount() ? buffer_.GetRecord(index) : nullptr;
}

std::uint32_t zxCapDoc::ClearSummaryCache() {
  const std::uint32_t reset = buffer_.ClearSummaryCache();
  NotifyViews(kCapSummaryCacheReset, 0);
  return reset;
}

void zxCapDoc::ApplySlicing() {
  if (!board_) return;
  const bool on = GetPrefInt(kCaptureSection, "SlicingOn", 0) != 0;
  const int length = std::clamp(GetPrefInt(kCaptureSection, "SliceLength", 64), 0, 0xFFFF);
  board_->SetSliceLength(on ? static_cast<std::uint16_t>(length) : 0);
}

void zxCapDoc::ResetBuffer(bool clear) {
  if (Busy()) return WhenNotBusy([this, clear] { ResetBuffer(clear); });
  SetLateCountApart();
  // Frames arriving until the buffer is given back below are not stored.
  SizeBufferFromPrefs();
  if (!buffer_.HasBuffer() || buffer_.Size() == 0) return;
  CallHook(CaptureSummary().summaryBufferCleared);
  packetsSeen_ = bytesSeen_ = packetsInBuffer_ = bytesStored_ = 0;
  missedSinceFull_ = 0;
  fullReported_ = false;
  framesMissed_ = 0;
  missedReported_ = false;
  lateFigurePending_ = false;
  lostBeforeStart_ = 0;
  unsavedCapture_ = false;
  dispatched_ = 0;
  UpdateFreeBytes();
  if (board_) {
    board_->TakeFramesMissed();  // missed by the contents cleared away
    board_->SetCaptureBuffer(&buffer_);
    ApplySlicing();
  }
  NotifyViews(kCapPacketsAdded, 0);
  NotifyViews(kCapBufferReset, 0);
  ResetAll(clear);
}

void zxCapDoc::ClearBuffer() {
  if (Busy()) return WhenNotBusy([this] { ClearBuffer(); });
  if (buffer_.PacketCount() == 0 && packetsInBuffer_ == 0) return;
  // A capture ends here, with its stop steps ("Stop Capture" in the log at this time, the
  // plug-ins and the summary told); the receive path stores nothing more while it stops.
  if (IsCapturing()) board_->SetState(kBoardCleared);
  EndBoardCapture();
  ResetBuffer(true);
}

void zxCapDoc::ResetSentCounters() {
  packetsSent_ = bytesSent_ = 0;
  NotifyViews(kCapSentChanged, 0);
}

void zxCapDoc::AddLoaded(std::uint32_t packets, std::uint64_t bytesSeen, std::uint64_t bytesStored) {
  packetsSeen_ += packets;
  packetsInBuffer_ += packets;
  bytesSeen_ += bytesSeen;
  bytesStored_ += bytesStored;
  UpdateFreeBytes();
}

std::uint64_t zxCapDoc::GetCaptureDuration() const {
  return buffer_.TimeSpan(const_cast<zxCapDoc*>(this)->GetPacketCount());
}

// ---- Capture -----------------------------------------------------------------------------------

bool zxCapDoc::IsCapturing() const { return board_ && board_->IsCapturing(); }

void zxCapDoc::StartCapture(bool startAtOnce) { StartCaptureEmptying(startAtOnce, false); }

void zxCapDoc::StartNewCapture() { StartCaptureEmptying(false, true); }

bool zxCapDoc::StartRefusedAtOnce() {
  if (board_ || IsCapturing()) return false;
  // The adapter chosen could not be opened: Start Capture asks the driver again.
  if (refusedIndex_ >= 0 && adapters_ && static_cast<std::size_t>(refusedIndex_) < adapters_->size()) return false;
  const std::string_view adapter =
      CurrentEdition().medium == Medium::TokenRing ? "a Token Ring adapter" : "an Ethernet adapter";
  // Refused before anything began: the log gives the message's first line.
  RefuseStart(FormatMessage(kMsgNoAdapterInUse, adapter));
  return true;
}

void zxCapDoc::RefuseStart(const std::string& text) {
  WriteLog(FirstLine(text));
  ShowMessageText(text, zw::mb::Ok | zw::mb::IconExclamation);
}

void zxCapDoc::StartCaptureEmptying(bool startAtOnce, bool emptyFirst) {
  if (Busy()) return WhenNotBusy([this, startAtOnce, emptyFirst] { StartCaptureEmptying(startAtOnce, emptyFirst); });
  StopCapture();
  if (!board_) {
    // The adapter chosen could not be opened: the driver is asked again (its cause may have been
    // mended since), and says the cause again only when it still holds.
    if (refusedIndex_ >= 0 && adapters_ && static_cast<std::size_t>(refusedIndex_) < adapters_->size()) {
      reopenEmpties_ = emptyFirst;
      return ReopenRefusedAdapter();
    }
    StartRefusedAtOnce();
    return;
  }
  // A capture the stop trigger ended (not yet polled) or one whose buffer was cleared still has
  // its receive channel: it ends, with its stop steps, before a new one starts.
  EndBoardCapture();
  // A stopped capture's late count that ended since the last poll has its lines first.
  if (stopStepsRun_ && !board_->CountingLate()) {
    TakeBoardCounters();
    TakeLateFigures(false);
  }
  SetLateCountApart();
  if (Trigger* start = StartTriggerPtr()) start->Rearm();
  if (Trigger* stop = StopTriggerPtr()) stop->Rearm();
  // A capture into an emptied buffer is held until the driver has taken every step (the ring, the
  // filter): what the buffer holds stays while the start may still be refused, and the board
  // stores nothing until it has been emptied.
  board_->StartCapture(startAtOnce, emptyFirst);
  if (!board_->IsCapturing()) {  // the device could not be opened
    std::string name;
    board_->GetName(name);
    RefuseStart(FormatMessage(kMsgCaptureCannotStart, name));
    return;
  }
  if (!emptyFirst) return RunStartSteps();
  // Nor does a frame handed to it some other way reach the contents that are to stay.
  board_->DetachCaptureBuffer(true);
  startPending_ = true;
  lastState_ = board_->GetState();
  NotifyViews(kCapStateChanged, static_cast<std::intptr_t>(lastState_));
}

void zxCapDoc::BeginHeldCapture() {
  if (!startPending_ || !board_) return;
  if (!IsCapturing()) return CancelPendingStart();  // cleared, or stopped, meanwhile
  if (!board_->ChannelHeld()) return;
  startPending_ = false;
  ResetBuffer(true);
  RunStartSteps();
  board_->ReleaseChannel();
}

void zxCapDoc::RunStartSteps() {
  captureStart_ = NowLocalSeconds();
  captureStop_ = 0;
  missedSinceFull_ = 0;
  fullReported_ = false;
  framesMissed_ = 0;
  missedReported_ = false;
  stopStepsRun_ = false;
  lateFigurePending_ = false;
  lostBeforeStart_ = 0;
  SetChanged();
  WriteLog("Start Capture");
  BroadcastPlugins(kPluginMsgCaptureStarted);
  CallHook(CaptureSummary().summaryCaptureStarted);
  NotifyViews(kCapStarted, 0);
  StopWhenBufferUnbacked();
}

void zxCapDoc::CancelPendingStart() {
  if (!startPending_) return;
  startPending_ = false;
  if (!board_) return;
  // No frame reaches the buffer on the way out (a held channel hands none over anyway).
  board_->SetState(kBoardCleared);
  board_->StopCapture();
  // What the driver counted for a capture that never began is nobody's; the contents kept are the
  // board's again.
  board_->TakeFramesMissed();
  board_->TakeLostBeforeStart();
  board_->TakeFullDropped();
  board_->SetCaptureBuffer(buffer_.HasBuffer() ? &buffer_ : nullptr);
  lastState_ = board_->GetState();
  NotifyViews(kCapStateChanged, static_cast<std::intptr_t>(lastState_));
}

void zxCapDoc::ReopenRefusedAdapter() {
  if (reopen_.valid()) return;  // asked already: the poll takes the answer
  // The driver may take up to its reply limit to answer (a stalled service): the window thread
  // never waits for it.
  reopen_ = std::async(std::launch::async, [adapter = *(*adapters_)[static_cast<std::size_t>(refusedIndex_)]]() mutable {
    const std::uint32_t error = ProbeError(adapter);
    return ReopenAnswer{adapter, error};
  });
}

void zxCapDoc::TakeReopenAnswer() {
  if (!reopen_.valid() || reopen_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  ReopenAnswer answer = reopen_.get();
  const int index = refusedIndex_;
  if (board_ || index < 0 || !adapters_ || static_cast<std::size_t>(index) >= adapters_->size()) return;
  TAdapterInfo& adapter = *(*adapters_)[static_cast<std::size_t>(index)];
  if (answer.adapter.IsProbed() && !adapter.IsProbed()) adapter = answer.adapter;
  bool attached = false;
  try {
    attached = AttachProbed(adapter, answer.error, true);
  } catch (const std::exception& error) {
    DeleteBoard();
    RefuseStart(error.what());
  }
  if (!attached) return;
  adapterIndex_ = index;
  StartCaptureEmptying(false, reopenEmpties_);
}

bool zxCapDoc::StopWhenBufferUnbacked() {
  if (!IsCapturing() || !buffer_.BackingFailed()) return false;
  StopCapture();
  ShowMessageText(BufferAllocationError().what(), zw::mb::Ok | zw::mb::IconExclamation);
  return true;
}

bool zxCapDoc::StopWhenChannelEnded() {
  if (!IsCapturing()) return false;
  const std::uint32_t cause = board_->ChannelEndedBecause();
  if (cause == 0) return false;
  std::string name;
  board_->GetName(name);
  const ChannelStage refused = board_->ChannelRefusedAt();
  const std::string text =
      refused == ChannelStage::None ? CaptureEndedMessage(name, cause) : CaptureRefusedMessage(name, refused, cause);
  WriteLog(FirstLine(text));
  StopCapture();
  ShowMessageText(text, zw::mb::Ok | zw::mb::IconExclamation);
  return true;
}

void zxCapDoc::StopCapture() {
  if (startPending_) return CancelPendingStart();
  if (!IsCapturing()) return;
  board_->StopCapture();
  RunStopSteps();
}

void zxCapDoc::EndBoardCapture() {
  if (!board_) return;
  if (startPending_) return CancelPendingStart();
  const std::uint32_t state = board_->GetState();
  if (state == kBoardTriggerStopped) {
    board_->CheckTriggerStop();  // the board stops and runs the stop steps through its hook
  } else if (state >= kBoardWaitingStart && state <= kBoardCleared) {
    board_->StopCapture();
    RunStopSteps();
  }
}

namespace {

// "1 frame", "2 frames": the count in the user's number format and the noun that goes with it.
std::string Counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return FormatNumberUInt64(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

std::string zxCapDoc::BufferFullText() const {
  return zw::FillMarkers(kMsgBufferFull, {Counted(packetsInBuffer_, "packet", "packets"),
                                          Counted(missedSinceFull_, "frame", "frames")});
}

std::string zxCapDoc::FramesMissedText() const {
  return zw::FillMarkers(framesMissed_ == 1 ? kMsgFrameMissed : kMsgFramesMissed, {FormatNumberUInt64(framesMissed_)});
}

std::string zxCapDoc::GaugeText() const {
  if (!fullReported_) return framesMissed_ != 0 ? FramesMissedText() : std::string();
  return framesMissed_ != 0 ? BufferFullText() + "; " + FramesMissedText() : BufferFullText();
}

namespace {

// The time of day of a Stop Capture (local seconds since 1970), as the log names it.
std::string StopTimeText(std::int64_t stopTime) {
  const Timestamp stop = static_cast<Timestamp>(stopTime + kSeconds1904To1970) * 1'000'000u;
  return FormatTimestampTime(stop, 0).substr(0, 8);
}

}  // namespace

std::string zxCapDoc::EarlierMissedText() const {
  return zw::FillMarkers(earlierMissed_ == 1 ? kMsgEarlierFrameMissed : kMsgEarlierFramesMissed,
                         {FormatNumberUInt64(earlierMissed_), StopTimeText(earlierStop_)});
}

void zxCapDoc::SetLateCountApart() {
  if (!board_ || !stopStepsRun_ || !board_->CountingLate()) return;
  // One set apart before that still counts ends here with what it has.
  if (earlierCounting_) {
    earlierCounting_ = false;
    earlierLost_ = false;
    if (earlierFigurePending_) WriteLog(EarlierMissedText());
  }
  // What it counted so far is the stopped capture's.
  TakeBoardCounters();
  earlierMissed_ = framesMissed_;
  earlierStop_ = captureStop_;
  earlierFigurePending_ = lateFigurePending_;
  earlierCounting_ = true;
  lateFigurePending_ = false;
  board_->PutLateCountApart();
}

void zxCapDoc::TakeEarlierCount() {
  if (!board_ || !earlierCounting_) return;
  const bool counting = board_->EarlierCountingLate();  // read before the count
  if (const std::uint64_t late = board_->TakeEarlierMissed(&earlierLost_); late != 0) {
    earlierMissed_ += late;
    earlierFigurePending_ = true;
  }
  if (counting) return;
  earlierCounting_ = false;
  if (earlierFigurePending_) WriteLog(EarlierMissedText());
  if (earlierLost_) WriteLog(LateCountLostText(earlierStop_));
  earlierFigurePending_ = false;
  earlierLost_ = false;
}

std::string zxCapDoc::LateCountLostText(std::int64_t stopTime) {
  return zw::FillMarkers(kMsgLateCountLost, {StopTimeText(stopTime)});
}

void zxCapDoc::TakeLateFigures(bool countingLate) {
  if (countingLate || !board_) return;
  if (lateFigurePending_) {
    // What the stopped capture missed, counted after its stop: the log's last line is the
    // gauge's final figure again.
    lateFigurePending_ = false;
    missedReported_ = true;
    WriteLog(FramesMissedText());
  }
  if (board_->TakeLateCountLost()) WriteLog(LateCountLostText(captureStop_));
}

std::string zxCapDoc::LostBeforeStartText() const {
  if (lostBeforeStart_ == 0) return {};
  return zw::FillMarkers(lostBeforeStart_ == 1 ? kMsgLostBeforeStartOne : kMsgLostBeforeStart,
                         {FormatNumberUInt64(lostBeforeStart_)});
}

bool zxCapDoc::TakeBoardCounters(bool atStop) {
  if (!board_) return false;
  // Frames the full buffer turned away are in no other counter.
  const std::uint32_t missed = board_->TakeFullDropped();
  const bool storedAny = TakeStoredCounters();
  // Nor are those missed on the way or too long to store: shown and logged (once when the
  // first come, and the final figure at the stop; only the final one when the first come with
  // the stop's own count).
  bool missedAny = false;
  // Those that crossed while the capture was starting are no loss of the capture: apart.
  if (const std::uint64_t before = board_->TakeLostBeforeStart(); before != 0) {
    lostBeforeStart_ += before;
    missedAny = true;
  }
  if (const std::uint64_t lost = board_->TakeFramesMissed(); lost != 0) {
    framesMissed_ += lost;
    missedAny = true;
    if (stopStepsRun_) {
      lateFigurePending_ = true;
    } else if (!missedReported_) {
      missedReported_ = true;
      if (!atStop) WriteLog(FramesMissedText());
    }
  }
  if (missed == 0) return storedAny || missedAny;
  missedSinceFull_ += missed;
  if (!fullReported_) {
    fullReported_ = true;
    if (!atStop) WriteLog(BufferFullText());
  }
  return true;
}

bool zxCapDoc::TakeStoredCounters() {
  const std::uint32_t stored = board_->TakePacketsStored();
  const std::uint32_t seen = board_->TakePacketsSeen();
  if (stored == 0 && seen == 0) return false;
  if (stored != 0) unsavedCapture_ = true;
  packetsInBuffer_ += stored;
  packetsSeen_ += seen;
  bytesSeen_ += board_->TakeBytesSeen();
  bytesStored_ += board_->TakeBytesStored();
  UpdateFreeBytes();
  return true;
}

void zxCapDoc::RunStopSteps() {
  // The frames the receive path counted after the last poll belong to the capture that ends:
  // the stop hooks see the capture's final totals, and the capture window shows them as the log
  // does.
  const bool counted = TakeBoardCounters(true);
  TakeEarlierCount();  // a capture before whose count is in has its line before this stop's
  captureStop_ = NowLocalSeconds();
  if (fullReported_) WriteLog(BufferFullText());  // the final figures
  if (missedReported_) WriteLog(FramesMissedText());
  WriteLog("Stop Capture");
  stopStepsRun_ = true;
  BroadcastPlugins(kPluginMsgCaptureStopped);
  CallHook(CaptureSummary().summaryCaptureStopped);
  if (counted) NotifyViews(kCapPacketsAdded, 0);
  NotifyViews(kCapStopped, 0);
}

void zxCapDoc::TriggerStopThunk(void* doc) { static_cast<zxCapDoc*>(doc)->RunStopSteps(); }

void zxCapDoc::CheckStartTimeTrigger() {
  Trigger* start = StartTriggerPtr();
  // A capture waiting for the driver has not begun.
  if (!board_ || !start || !start->TimeTrigger || startPending_) return;
  // A start trigger that holds the capture is due while the board waits for it. One that only
  // notifies never holds it: its time alone is due while capturing (with a filter as well, the
  // board fires it on the first matching frame at or after the time).
  const std::uint32_t state = board_->GetState();
  const bool due = state == kBoardWaitingStart ||
                   (state == kBoardCapturing && !start->StartStopCapture && !start->FilterTrigger);
  if (!due || !start->TimeConditionDue(TriggerNow())) return;
  if (start->StartStopCapture) board_->SetState(kBoardCapturing);
  start->Fire(GetSendMgr());
}

void zxCapDoc::CheckStopTimeTrigger() {
  Trigger* stop = StopTriggerPtr();
  if (!board_ || !stop || !stop->TimeTrigger || startPending_ || board_->GetState() != kBoardCapturing) return;
  if (!stop->TimeConditionDue(TriggerNow())) return;
  if (stop->StartStopCapture) board_->SetState(kBoardTriggerStopped);
  stop->Fire(GetSendMgr());
}

void zxCapDoc::WhenNotBusy(std::function<void()> action) {
  if (!action) return;
  if (Busy()) {
    waiting_.push_back(std::move(action));
  } else {
    action();
  }
}

void zxCapDoc::Poll() {
  if (pollDepth_ != 0 || Busy()) return;
  ++pollDepth_;
  // What waited for a command to end, in the order it came.
  std::vector<std::function<void()>> waiting;
  waiting.swap(waiting_);
  for (const std::function<void()>& action : waiting) action();
  TakeReopenAnswer();
  bool changed = false;

  if (board_) {
    CheckStartTimeTrigger();
    CheckStopTimeTrigger();
    board_->CheckTriggerStop();
    board_->CheckChannel();
    BeginHeldCapture();
    StopWhenBufferUnbacked();
    StopWhenChannelEnded();
    const std::uint32_t state = board_->GetState();
    if (state != lastState_) {
      lastState_ = state;
      NotifyViews(kCapStateChanged, static_cast<std::intptr_t>(state));
    }
  }

  TakeEarlierCount();
  // Read before the counters: once the late counting has ended, all it counted is taken below.
  const bool countingLate = board_ && board_->CountingLate();
  if (TakeBoardCounters()) changed = true;
  TakeLateFigures(countingLate);

  const std::uint32_t count = GetPacketCount();
  if (count > dispatched_) {
    const bool capturing = IsCapturing();
    const std::uint32_t n = count - dispatched_;
    LoadProgress* progress = capturing ? nullptr : &ui_->Progress();
    if (progress) progress->Begin(kProcessingPacketsText, n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t index = dispatched_;
      const PacketRecord* record = buffer_.GetRecord(index);
      if (!record) break;
      Packet packet(*record, static_cast<std::int32_t>(index), buffer_.FilterResult(index), buffer_.SummaryWord(index));
      DispatchPacket(packet);
      ++dispatched_;
      if (progress) progress->SetPosition(i + 1);
      if (capturing && IsInputPending()) break;
    }
    if (progress) progress->End();
    changed = true;
  }

  CatchUp();
  if (changed) NotifyViews(kCapPacketsAdded, 0);

  if (board_) {
    const std::uint32_t sent = board_->TakePacketsSent();
    if (sent > 0) {
      packetsSent_ += sent;
      bytesSent_ += board_->TakeBytesSent();
      NotifyViews(kCapSentChanged, static_cast<std::intptr_t>(packetsSent_));
    }
  }
  --pollDepth_;
  // Said once every packet taken is dispatched: while a box is up, its event loop polls on.
  std::vector<std::pair<std::string, unsigned>> messages;
  messages.swap(afterPoll_);
  for (const auto& [text, flags] : messages) zx::ShowMessage(text, flags);
}

// ---- Files -------------------------------------------------------------------------------------

bool zxCapDoc::RefuseWhileCapturing(const std::filesystem::path& path) {
  if (!IsCapturing()) return false;
  ShowMessageText(FormatMessage(kMsgStopCaptureFirst, path.string()), zw::mb::Ok | zw::mb::IconExclamation);
  return true;
}

bool zxCapDoc::Open(int mode, const std::filesystem::path& path) {
  if (Busy()) {
    WhenNotBusy([this, mode, path] { Open(mode, path); });
    return false;
  }
  if (RefuseWhileCapturing(path)) return false;
  const bool taken = LoadPacketFile(*this, path);
  SetDocPath({});
  return taken;
}

bool zxCapDoc::OpenPacketFile(const std::filesystem::path& path) {
  // A file handed over while a command runs (a later start, a drop) is loaded after it.
  if (Busy()) {
    WhenNotBusy([this, path] { OpenPacketFile(path); });
    return false;
  }
  if (RefuseWhileCapturing(path)) return false;
  BoundedReader in(path);
  if (!in.IsOpen()) {
    ShowMessageText(OpenErrorMessage(in, path), zw::mb::Ok | zw::mb::IconStop);
    return false;
  }
  const bool taken = LoadPacketFile(*this, in, path);
  AddRecentFile(path.string());
  return taken;
}

bool zxCapDoc::ChooseAndOpenFile() {
  if (Busy()) return false;
  const std::optional<std::filesystem::path> path = ui_->ChooseFileToOpen();
  return path && OpenPacketFile(*path);
}

std::uint32_t zxCapDoc::PacketSource::PacketCount() const {
  return const_cast<zxCapDoc&>(doc_).GetPacketCount();
}

const PacketRecord* zxCapDoc::PacketSource::Packet(std::uint32_t index) const {
  return const_cast<zxCapDoc&>(doc_).GetRecord(index);
}

bool zxCapDoc::SavePackets(const std::filesystem::path& path, bool markedOnly) {
  const PacketSource source(*this, markedOnly || selectedOnly);
  std::string error;
  // A name with the edition's Sniffer extension is saved as a Sniffer trace, which the program
  // (and other tools) read back as one; any other name gets a packet file.
  const bool saved = IsSnifferTracePath(GetEdition(), path) ? SaveSnifferFile(source, path, &error)
                                                             : SavePacketFileV7(source, path, &error);
  if (saved) {
    if (!(markedOnly || selectedOnly)) unsavedCapture_ = false;
    return true;
  }
  ShowMessageText(error.empty() ? FormatMessage(kMsgErrorOpening, path.string()) : error,
                  zw::mb::Ok | zw::mb::IconStop);
  return false;
}

TSendMgr* zxCapDoc::GetSendMgr() {
  if (!sendMgr_ && board_) sendMgr_ = std::make_unique<TSendMgr>(*board_, DefaultSendPacketFile());
  return sendMgr_.get();
}

bool zxCapDoc::HasActiveSend() const { return sendMgr_ && sendMgr_->IsSending(); }

bool zxCapDoc::Close() {
  StopCapture();
  if (sendMgr_) sendMgr_->HaltSending();
  if (board_) {
    EndBoardCapture();
    board_->Close();
  }
  return TDocument::Close();
}

bool zxCapDoc::Commit(bool force) {
  std::filesystem::path path = GetDocPath();
  if (path.empty()) {
    const std::optional<std::filesystem::path> chosen = ui_->ChooseFileToSave();
    if (!chosen) return false;
    path = *chosen;
  }
  if (!SavePackets(path, false)) return false;
  return TDocument::Commit(force);
}

// ---- Messages and plug-ins ---------------------------------------------------------------------

int zxCapDoc::ShowMessage(std::string_view text, unsigned flags) { return zx::ShowMessage(text, flags); }

int zxCapDoc::ShowMessageText(std::string_view text, unsigned flags) {
  // A message that only informs waits for the end of a poll that says it (a box shown inside
  // the poll would hold the dispatch of what the poll took until the box is closed).
  if (pollDepth_ > 0 && (flags & zw::mb::ButtonMask) == zw::mb::Ok) {
    afterPoll_.emplace_back(text, flags);
    return zw::idb::Ok;
  }
  return zx::ShowMessage(text, flags);
}

void zxCapDoc::BroadcastFileLoaded() { BroadcastPlugins(kPluginMsgFileLoaded); }

const PacketRecord* zxCapDoc::GetPacketRecord(std::int32_t number) {
  return number < 0 ? nullptr : GetRecord(static_cast<std::uint32_t>(number));
}

std::uint16_t zxCapDoc::GetSummaryWord(std::int32_t number) {
  if (number < 0 || static_cast<std::uint32_t>(number) >= GetPacketCount()) return kSummaryNotAsked;
  return buffer_.SummaryWord(static_cast<std::uint32_t>(number));
}

std::string zxCapDoc::PlainDecodeText(std::int32_t number) {
  std::string text;
  const auto& decode = CaptureDecoding().plainDecodeText;
  const PacketRecord* record = GetPacketRecord(number);
  if (!decode || record == nullptr) return text;
  const auto index = static_cast<std::uint32_t>(number);
  Packet packet(*record, number, buffer_.FilterResult(index), buffer_.SummaryWord(index));
  if (!decode(packet, text)) text.clear();
  return text;
}

void zxCapDoc::SetSummaryWord(std::int32_t number, std::uint16_t word) {
  if (number < 0 || static_cast<std::uint32_t>(number) >= GetPacketCount()) return;
  buffer_.SetSummaryWord(static_cast<std::uint32_t>(number), word);
}

// ---- Listener ----------------------------------------------------------------------------------

void zxCapDoc::Notify(std::int32_t code, std::intptr_t param) {
  switch (code) {
    case PrefChangedCode: {
      const std::string_view name = PrefNameFromParam(param);
      if (name == "SlicingOn" || name == "SliceLength") {
        ApplySlicing();
      } else if (name == "BufferSize") {
        if (resizing_ == 0) ResetBuffer(true);
      } else if (name == "LinkSpeedKBits") {
        if (board_) {
          const int kbits = GetPrefInt(kCaptureSection, "LinkSpeedKBits", 0);
          board_->SetConfiguredLinkSpeed(kbits > 0 ? static_cast<std::uint64_t>(kbits) * 1000u : 0);
        }
      } else if (name == "PacketListColumns") {
        NotifyViews(kCapColumnsChanged, 0);
      }
      break;
    }
    case kFiltersChangedCode:
      if (board_) {
        if (FiltDoc* filters = Filters()) board_->SetFilter(filters->MakeCaptureFilterPack(), 0);
      }
      NotifyViews(kCapFilterChanged, 0);
      break;
    case kFilterModeChangedCode:
      NotifyViews(kCapFilterModeChanged, 0);
      break;
    case kStartTriggerChangedCode:
      SetTriggerSlot(false);
      NotifyViews(kCapTriggersChanged, 0);
      break;
    case kStopTriggerChangedCode:
      SetTriggerSlot(true);
      NotifyViews(kCapTriggersChanged, 0);
      break;
    case BroadcasterGoneCode:
      if (filtDoc_ && param == reinterpret_cast<std::intptr_t>(static_cast<TBroadcaster*>(filtDoc_))) filtDoc_ = nullptr;
      break;
    default:
      break;
  }
}

}  // namespace zx
