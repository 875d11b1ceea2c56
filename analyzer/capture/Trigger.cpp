#include "analyzer/capture/Trigger.h"

#include <ctime>
#include <optional>

#include "analyzer/filters/FiltDoc.h"
#include "analyzer/filters/Filter.h"
#include "analyzer/filters/FilterPack.h"
#include "analyzer/capture/SendMgr.h"
#include "analyzer/capture/CaptureHooks.h"
#include "analyzer/base/Prefs.h"
#include "platform/SettingsStore.h"

namespace zx {

namespace {

std::int64_t SystemNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

TriggerClock triggerClock = SystemNow;

std::unique_ptr<Trigger> startTrigger;
std::unique_ptr<Trigger> stopTrigger;

// The stored form of a calendar time: its low 32 bits, as the settings keep it.
std::int32_t StoredTime(std::int64_t t) { return static_cast<std::int32_t>(t); }

// Groups the writes of one read or save so the settings file is written once.
void BatchWrites(std::optional<zw::SettingsStore::Batch>& batch) {
  if (zw::SettingsStore* store = PrefsStore()) batch.emplace(*store);
}

}  // namespace

TriggerClock SetTriggerClock(TriggerClock clock) {
  TriggerClock previous = triggerClock;
  triggerClock = clock != nullptr ? clock : SystemNow;
  return previous;
}

std::int64_t TriggerNow() { return triggerClock(); }

// --- Trigger -------------------------------------------------------------------------------

Trigger::Trigger(std::string triggerName) : name(std::move(triggerName)), flagObject(&TrigStartFlagObj()) {
  if (!name.empty()) Read();
}

bool Trigger::Read() {
  isStart = name == kStartTriggerName;
  const std::string_view s = name;
  const std::int64_t now = TriggerNow();
  {
    std::optional<zw::SettingsStore::Batch> batch;
    BatchWrites(batch);
    TimeTrigger = GetPrefInt(s, "TimeTrigger", 0) != 0;
    FilterTrigger = GetPrefInt(s, "FilterTrigger", 0) != 0;
    TriggerTime = GetPrefInt(s, "TriggerTime", StoredTime(now));
    StartStopCapture = GetPrefInt(s, "StartStopCapture", 0) != 0;
    Notify = GetPrefInt(s, "Notify", 0) != 0;
    Transmit = GetPrefInt(s, "Transmit", 0) != 0;
    TransmitOne = GetPrefInt(s, "TransmitOne", 1) != 0;
    sound.enabled = GetPrefInt(s, "PlaySound", 0) != 0;
    sound.text = GetPrefString(s, "Sound", "");
    message.enabled = GetPrefInt(s, "ShowMessage", 0) != 0;
    message.text = GetPrefString(s, "Message", "");
    run.enabled = GetPrefInt(s, "Run", 0) != 0;
    run.text = GetPrefString(s, "RunCommand", "");
    page.enabled = GetPrefInt(s, "Page", 0) != 0;
    page.text = GetPrefString(s, "PageSubscriber", kDefaultPageSubscriber);
    page.pageText = GetPrefString(s, "PageMessage", kDefaultPageMessage);
  }
  if (TriggerTime < now) TriggerTime = StoredTime(now);
  flagObject = isStart ? &TrigStartFlagObj() : &TrigStopFlagObj();
  Rearm();
  return isStart;
}

void Trigger::Save() const {
  if (name.empty()) return;
  const std::string_view s = name;
  std::optional<zw::SettingsStore::Batch> batch;
  BatchWrites(batch);
  PutPrefInt(s, "TimeTrigger", TimeTrigger ? 1 : 0);
  PutPrefInt(s, "FilterTrigger", FilterTrigger ? 1 : 0);
  PutPrefInt(s, "TriggerTime", TriggerTime);
  PutPrefInt(s, "StartStopCapture", StartStopCapture ? 1 : 0);
  PutPrefInt(s, "Notify", Notify ? 1 : 0);
  PutPrefInt(s, "Transmit", Transmit ? 1 : 0);
  PutPrefInt(s, "TransmitOne", TransmitOne ? 1 : 0);
  PutPrefInt(s, "PlaySound", sound.enabled ? 1 : 0);
  PutPrefString(s, "Sound", sound.text);
  PutPrefInt(s, "ShowMessage", message.enabled ? 1 : 0);
  PutPrefString(s, "Message", message.text);
  PutPrefInt(s, "Run", run.enabled ? 1 : 0);
  PutPrefString(s, "RunCommand", run.text);
  PutPrefInt(s, "Page", page.enabled ? 1 : 0);
  PutPrefString(s, "PageSubscriber", page.text);
  PutPrefString(s, "PageMessage", page.pageText);
}

void Trigger::Assign(const Trigger& other) {
  if (&other == this) {
    Rearm();
    return;
  }
  name = other.name;
  isStart = other.isStart;
  TimeTrigger = other.TimeTrigger;
  FilterTrigger = other.FilterTrigger;
  TriggerTime = other.TriggerTime;
  StartStopCapture = other.StartStopCapture;
  Notify = other.Notify;
  Transmit = other.Transmit;
  TransmitOne = other.TransmitOne;
  sound = other.sound;
  message = other.message;
  run = other.run;
  page = other.page;
  flagObject = other.flagObject;
  Rearm();
}

std::unique_ptr<FilterPack> Trigger::MakeFilterPack() const {
  if (!TimeTrigger && !FilterTrigger) return nullptr;
  auto pack = std::make_unique<FilterPack>();
  if (TimeTrigger && FilterTrigger) pack->EmitAnd(2);
  if (TimeTrigger) pack->EmitTimeReached(TriggerTime);
  if (FilterTrigger) {
    if (const FiltDoc* doc = CurrentFiltDoc()) {
      doc->CompileFilterSet(*pack, *flagObject);
    } else {
      pack->EmitReject();  // no filter document: no filter has the role
    }
  }
  pack->EmitEnd();
  pack->SetStartsStopsCapture(StartStopCapture);
  pack->Prepare();  // the receive path evaluates the prepared form
  return pack;
}

void Trigger::Fire(TSendMgr* sender) {
  if (Transmit) TransmitOnFire(sender);
  if (!Notify) return;
  if (sound.enabled) sound.Execute();
  if (message.enabled) message.Execute();
  if (run.enabled) run.Execute();
  if (page.enabled && page.IsPagingAvailable()) page.Execute();
}

bool Trigger::TransmitOnFire(TSendMgr* sender) const {
  std::string_view failure;
  if (sender == nullptr) {
    failure = kSendFailedText;
  } else if (TransmitOne) {
    if (sender->SendPacket().empty()) {
      failure = kNoSendPacketText;
    } else if (sender->SendCurrent(1) != 1) {
      failure = kSendFailedText;
    }
  } else if (!sender->IsSending() && !sender->StartSending()) {
    failure = kNoSendPacketText;
  }
  if (failure.empty()) return true;
  if (const auto& log = CaptureNotify().writeLogStamped) log(name + ": " + std::string(failure));
  return false;
}

bool Trigger::TimeConditionDue(std::int64_t now) {
  if (!TimeTrigger || timeFired_ || now < TriggerTime) return false;
  timeFired_ = true;
  return true;
}

bool Trigger::HoldsCaptureUntilFired() const { return isStart && StartStopCapture && (TimeTrigger || FilterTrigger); }

// --- The two triggers ----------------------------------------------------------------------

Trigger* StartTriggerPtr() { return startTrigger.get(); }
Trigger* StopTriggerPtr() { return stopTrigger.get(); }

void CreateTriggers() {
  startTrigger = std::make_unique<Trigger>(std::string(kStartTriggerName));
  stopTrigger = std::make_unique<Trigger>(std::string(kStopTriggerName));
  UpdateStopTriggerBaseCode();
}

void SaveTriggers() {
  for (std::unique_ptr<Trigger>* trigger : {&startTrigger, &stopTrigger}) {
    if (!*trigger) continue;
    (*trigger)->Save();
    trigger->reset();
  }
}

FilterResultCode StopTriggerBaseCode(const Trigger& stop) {
  return stop.StartStopCapture ? kTrigStopCaptureBaseCode : kTrigStopBaseCode;
}

void UpdateStopTriggerBaseCode() {
  if (const Trigger* stop = StopTriggerPtr()) TrigStopFlagObj().SetBaseCode(StopTriggerBaseCode(*stop));
}

void ApplyEditedTrigger(Trigger& live, const Trigger& edited) {
  live.Assign(edited);
  live.Save();
  // The stop code follows the edited setting before the listeners rebuild the stop program:
  // compiled with the old code, a trigger just set to stop the capture would never stop it.
  if (!live.isStart) TrigStopFlagObj().SetBaseCode(StopTriggerBaseCode(live));
  if (FiltDoc* doc = CurrentFiltDoc()) {
    if (live.isStart) {
      doc->NotifyStartTriggerChanged();
    } else {
      doc->NotifyStopTriggerChanged();
    }
  }
}

}  // namespace zx
