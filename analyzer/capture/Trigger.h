#pragma once
// Triggers: a capture can wait for a start trigger and end at a stop trigger. The program has
// exactly two Trigger objects, the start trigger and the stop trigger, made at start-up from
// their preferences sections ("Start Trigger", "Stop Trigger") and saved at shut-down.
//
// A trigger's condition is a moment in time, the filters of its role (the filters marked for the
// start or the stop trigger), or both; it is compiled into a filter program that the board runs
// for every frame. Its reaction is to start or stop the capture (carried out by the board and the
// capture document) and to notify: play a sound, show a message, run a program, send a page.
//
// The result codes of the stop trigger's filters carry 0x3000 while the stop trigger stops the
// capture and 0x2000 otherwise; the stop flag object's base code is kept in step with the stop
// trigger's StartStopCapture here.
//
// Two points the capture document and the board rely on:
//  - A time condition fires once: TimeConditionDue answers true at the first check at or after
//    TriggerTime and false afterwards until the trigger is re-armed (a new capture, new
//    settings), so a trigger that only notifies does not notify at every poll.
//  - A start trigger holds the capture (nothing is stored until it fires) only when it starts
//    the capture (HoldsCaptureUntilFired); a start trigger that only notifies lets the capture
//    run at once while its condition is still watched.
//
// Transmit: a trigger that fires also sends through the capture document's send manager, either
// the send packet once ("One packet only", TransmitOne) or the repeated bursts of the send
// packet ("Initiate send", as the Send menu's command; a send already running goes on). It
// sends before the notification actions run, so that a message box does not hold it up; what
// could not be sent is written to the notification log.
// TriggerTime is the 32-bit signed calendar time the settings keep (it runs out in 2038).
//
// Triggers and their actions live on the user-interface thread. The receive thread never reads
// a trigger: MakeFilterPack copies StartStopCapture into the program it makes, and the board
// decides from the program it was handed (the user may edit the trigger while a capture runs).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "analyzer/capture/PacketRecord.h"
#include "analyzer/notify/Action.h"

namespace zx {

class EnableFlag;
class FilterPack;
class TSendMgr;

inline constexpr std::string_view kStartTriggerName = "Start Trigger";
inline constexpr std::string_view kStopTriggerName = "Stop Trigger";

// Default of the page message (the subscriber's default is kDefaultPageSubscriber).
inline constexpr std::string_view kDefaultPageMessage = "Trigger event";

class Trigger {
 public:
  // A start trigger with every flag clear, time 0 and empty, disabled actions; with a name it
  // then reads its section (Read).
  explicit Trigger(std::string triggerName = {});
  Trigger(const Trigger&) = delete;
  Trigger& operator=(const Trigger&) = delete;

  // isStart := the name is "Start Trigger" (exactly); every value from the trigger's section in
  // the stored order, a missing one created with its default; a TriggerTime earlier than now
  // becomes now; the flag object follows isStart. Re-arms the time condition. Returns isStart.
  bool Read();
  // Writes the sixteen values in the stored order (each write tells the preference listeners);
  // nothing for a trigger without a name.
  void Save() const;
  // Copies every field (name, flags, time, the actions' texts and enabled flags, the flag
  // object) and re-arms the time condition.
  void Assign(const Trigger& other);

  // The condition's program, owned by the caller, or null when neither TimeTrigger nor
  // FilterTrigger is set. The time term alone gives 0xFFFF once the time is reached (no start
  // or stop bits); the filter term gives the role's codes, or never matches when no filter has
  // the role (or there is no filter document).
  std::unique_ptr<FilterPack> MakeFilterPack() const;

  // When Transmit is set: the send through `sender` (see the file comment; without a sender
  // nothing goes out and the log says so). Then, when Notify is set: the enabled actions in the
  // order sound, message, run, page (the page only when the paging server can be reached).
  // Starting or stopping the capture is the caller's part.
  void Fire(TSendMgr* sender = nullptr);
  // The send of a fired trigger; true when it went out (or repeated sending runs).
  bool TransmitOnFire(TSendMgr* sender) const;

  // The once-only time check of the capture document's poll: true the first time `now` is at
  // or past TriggerTime while TimeTrigger is set, false afterwards until Rearm.
  bool TimeConditionDue(std::int64_t now);
  // Makes the time condition able to fire again (a capture starts; the settings changed).
  void Rearm() { timeFired_ = false; }

  // Whether the board should hold the capture (store nothing) until this trigger fires: a start
  // trigger that starts the capture and has a time or filter condition.
  bool HoldsCaptureUntilFired() const;
  // Whether the board gets this trigger's program at all: it starts/stops, notifies or sends.
  bool WantsBoardProgram() const { return StartStopCapture || Notify || Transmit; }

  // The flag object of the trigger's filter role (TrigStartFlagObj or TrigStopFlagObj).
  EnableFlag& FlagObject() const { return *flagObject; }

  std::string name;
  bool isStart = true;
  bool TimeTrigger = false;
  bool FilterTrigger = false;
  std::int32_t TriggerTime = 0;
  bool StartStopCapture = false;
  bool Notify = false;
  bool Transmit = false;
  bool TransmitOne = false;
  ActionSound sound;      // Sound, PlaySound
  ActionMessage message;  // Message, ShowMessage
  ActionRun run;          // RunCommand, Run
  ActionPage page;        // PageSubscriber, Page, PageMessage
  EnableFlag* flagObject;

 private:
  bool timeFired_ = false;
};

// The clock the triggers read "now" from (calendar seconds). Tests install a fixed one; null
// restores time(). Returns the previous clock.
using TriggerClock = std::int64_t (*)();
TriggerClock SetTriggerClock(TriggerClock clock);
std::int64_t TriggerNow();

// The two process-wide triggers: null before CreateTriggers and after SaveTriggers.
Trigger* StartTriggerPtr();
Trigger* StopTriggerPtr();

// Makes the start and the stop trigger from their sections and sets the stop flag object's base
// code from the stop trigger.
void CreateTriggers();
// Saves and destroys the start trigger, then the stop trigger (those present).
void SaveTriggers();

// The stop trigger's filter base code: 0x3000 while it stops the capture, else 0x2000.
FilterResultCode StopTriggerBaseCode(const Trigger& stopTrigger);
// Sets TrigStopFlagObj's base code from StopTriggerPtr (nothing without a stop trigger).
void UpdateStopTriggerBaseCode();

// What the start- and stop-trigger commands do with an edited working copy on OK: assign it to
// the live trigger, save that, tell the filter document's listeners (24005 or 24006), and after
// the stop trigger set the stop base code again.
void ApplyEditedTrigger(Trigger& live, const Trigger& edited);

}  // namespace zx
