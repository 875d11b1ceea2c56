#pragma once
// Notification actions: the things the analyzer does to get the user's attention when a trigger
// fires. Each trigger owns one action of each kind: play a sound, show a message box, run a
// program, send a page. An action is a text (what to play, show, run, or whom to page) and an
// enabled flag; Execute performs it with the stored text. Every failure is silent: a missing
// sound plays nothing, a program that cannot start shows nothing, a failed page gives false.
//
// The actions reach the desktop only through small interfaces that tests replace: the sound
// player (SoundPlayer.h), the program launcher (ProgramLauncher.h), the paging conversation
// (Paging.h) and the message sink set here with SetActionMessageSink.
//
// All actions run on the user-interface thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/notify/Paging.h"

namespace zw {
class MessageSink;
}

namespace zx {

// The subscriber a page goes to when the settings name none (triggers and plug-ins alike).
inline constexpr std::string_view kDefaultPageSubscriber = "Network Administrator";

class Action {
 public:
  Action(std::string actionText, bool isEnabled) : text(std::move(actionText)), enabled(isEnabled) {}
  virtual ~Action() = default;
  // Performs the action with the stored text (whether or not it is enabled: the owner decides).
  virtual void Execute() = 0;

  std::string text;
  bool enabled;
};

// The folder the sound actions' files are named in, as the settings name it.
inline constexpr std::string_view kSoundsFolder = "CONFIG\\Sounds";

// text = the file name of a sound in the sounds folder.
class ActionSound : public Action {
 public:
  explicit ActionSound(std::string actionText = {}, bool isEnabled = false) : Action(std::move(actionText), isEnabled) {}
  // Plays the file in the background when it exists; a sound still playing is not cut short.
  // The process's current folder is never changed.
  void Execute() override;
  // The full path of the sound file: the user's copy of the sounds folder when it holds the
  // file, else the one in the program folder. Empty for an empty text.
  std::filesystem::path SoundFile() const;
};

// The sound files the user can choose: the ".wav" files of the sounds folder, the user's copy
// and the program's together, by name, sorted, each once.
std::vector<std::string> AvailableSoundFiles();

// text = the message to show.
class ActionMessage : public Action {
 public:
  explicit ActionMessage(std::string actionText = {}, bool isEnabled = false) : Action(std::move(actionText), isEnabled) {}
  ActionMessage(const ActionMessage& other) : Action(other) {}
  ActionMessage& operator=(const ActionMessage& other) {
    Action::operator=(other);
    return *this;
  }
  // A modal box without owner: the text, the caption "Trigger", an OK button. While one is
  // open (the box runs the event loop, so the trigger may fire again) a second one is not shown.
  void Execute() override;
  bool busy() const { return busy_; }

 private:
  bool busy_ = false;
};

// The caption of the message action's box.
inline constexpr std::string_view kActionMessageCaption = "Trigger";

// text = the command line: a program and its arguments (SplitCommandLine's rules).
class ActionRun : public Action {
 public:
  explicit ActionRun(std::string actionText = {}, bool isEnabled = false) : Action(std::move(actionText), isEnabled) {}
  // Starts the program, detached, without a shell; the result is ignored.
  void Execute() override;
};

// text = the subscriber (a person or group the paging server knows); pageText = what is sent.
class ActionPage : public Action {
 public:
  explicit ActionPage(std::string subscriber = {}, bool isEnabled = false, std::string page = {})
      : Action(std::move(subscriber), isEnabled), pageText(std::move(page)) {}
  ActionPage(const ActionPage& other) : Action(other), pageText(other.pageText) {}
  ActionPage& operator=(const ActionPage& other) {
    Action::operator=(other);
    pageText = other.pageText;
    return *this;
  }
  // SendPage with the page text.
  void Execute() override;
  // Whether the paging server can be reached (connects on demand).
  bool IsPagingAvailable();
  // Sends `page` to this action's subscriber. False for a null text; true at once while a
  // page of this action is being sent (a nested call); otherwise whether the page was sent.
  bool SendPage(const char* page);
  // Replaces `names` with the paging server's group names followed by its subscriber names;
  // true when there is at least one.
  bool FillSubscriberList(std::vector<std::string>& names);

  std::string pageText;

 private:
  PagingClient client_;
  bool busy_ = false;
};

// Where the message action's boxes go: the window layer installs a sink that shows a modal box
// without owner; tests install a recording sink. Null (the start) shows nothing.
void SetActionMessageSink(zw::MessageSink* sink);
zw::MessageSink* ActionMessageSink();

}  // namespace zx
