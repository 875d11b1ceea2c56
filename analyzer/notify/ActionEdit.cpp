#include "analyzer/notify/ActionEdit.h"

#include <algorithm>

#include "platform/Utf8.h"

namespace zx {

namespace {

int IndexOf(const std::vector<std::string>& items, std::string_view text) {
  const auto it = std::find(items.begin(), items.end(), text);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

}  // namespace

ActionEditModel::ActionEditModel(ActionSound& sound, ActionMessage& message, ActionRun& run, ActionPage& page)
    : sound_(sound), message_(message), run_(run), page_(page) {}

void ActionEditModel::SetupWindow() {
  soundOn = sound_.enabled;
  soundFiles = AvailableSoundFiles();
  soundIndex = IndexOf(soundFiles, sound_.text);
  if (soundIndex < 0) soundIndex = IndexOf(soundFiles, kDefaultTriggerSound);
  if (soundIndex < 0 && !soundFiles.empty()) soundIndex = 0;

  messageOn = message_.enabled;
  messageText = message_.text;

  runOn = run_.enabled;
  command = run_.text;

  pageOn = page_.enabled;
  pageText = page_.pageText;
  pagingAvailable_ = page_.FillSubscriberList(subscribers);
  if (pagingAvailable_) {
    subscriberIndex = IndexOf(subscribers, page_.text);
    if (subscriberIndex < 0) subscriberIndex = 0;
  } else {
    subscribers = {std::string(kPagingNotAvailable)};
    subscriberIndex = 0;
  }
}

void ActionEditModel::SoundChosen(int index) {
  soundIndex = index;
  if (index < 0 || index >= static_cast<int>(soundFiles.size())) return;
  ActionSound(soundFiles[static_cast<std::size_t>(index)], true).Execute();
}

void ActionEditModel::Ok() {
  sound_.enabled = soundOn;
  if (soundIndex >= 0 && soundIndex < static_cast<int>(soundFiles.size())) {
    sound_.text = soundFiles[static_cast<std::size_t>(soundIndex)];
  }
  message_.enabled = messageOn;
  message_.text = std::string(zw::Utf8Prefix(messageText, kActionMessageLimit));
  run_.enabled = runOn;
  run_.text = command;
  page_.enabled = pageOn;
  page_.pageText = pageText;
  if (pagingAvailable_ && subscriberIndex >= 0 && subscriberIndex < static_cast<int>(subscribers.size())) {
    page_.text = subscribers[static_cast<std::size_t>(subscriberIndex)];
  }
}

}  // namespace zx
