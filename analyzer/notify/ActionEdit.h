#pragma once
// The "Notification" dialog's model: it edits the four actions of one trigger (message, sound,
// program, page). The dialog works on copies of the values and writes them into the actions only
// on OK. Each action's controls are enabled while its check box is set; the page action can be
// switched on only when the paging server answers, and otherwise the subscriber list holds the
// single entry kPagingNotAvailable.

#include <string>
#include <string_view>
#include <vector>

#include "analyzer/notify/Action.h"

namespace zx {

// What a subscriber list shows when there is no paging server.
inline constexpr std::string_view kPagingNotAvailable = "Beepwire! is not available";
// The sound chosen when the action names none that exists.
inline constexpr std::string_view kDefaultTriggerSound = "Trigger.wav";
// The longest message text kept.
inline constexpr std::size_t kActionMessageLimit = 259;

class ActionEditModel {
 public:
  ActionEditModel(ActionSound& sound, ActionMessage& message, ActionRun& run, ActionPage& page);

  // Reads the actions, the sound files and the paging server's names into the controls.
  void SetupWindow();

  // The controls' values.
  bool messageOn = false;
  std::string messageText;
  bool soundOn = false;
  std::vector<std::string> soundFiles;
  int soundIndex = -1;
  bool runOn = false;
  std::string command;
  bool pageOn = false;
  std::string pageText;
  std::vector<std::string> subscribers;  // or the single "not available" entry
  int subscriberIndex = -1;

  // The enablers.
  bool MessageEditEnabled() const { return messageOn; }
  bool SoundListEnabled() const { return soundOn; }
  bool CommandEnabled() const { return runOn; }  // the edit and its browse button
  bool PageCheckEnabled() const { return pagingAvailable_; }
  bool PageControlsEnabled() const { return pagingAvailable_ && pageOn; }
  bool PagingAvailable() const { return pagingAvailable_; }

  // A new choice in the sound list plays that sound, as the action would.
  void SoundChosen(int index);

  // OK: the values go into the actions (the message cut to its limit). A page action keeps its
  // subscriber when there was no server to choose one from.
  void Ok();

 private:
  ActionSound& sound_;
  ActionMessage& message_;
  ActionRun& run_;
  ActionPage& page_;
  bool pagingAvailable_ = false;
};

}  // namespace zx
