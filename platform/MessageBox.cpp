// The recording message sink that tests use in place of real message boxes.

#include "platform/MessageBox.h"

#include <array>

namespace zw {

int RecordingMessageSink::Show(std::string_view text, std::string_view caption, unsigned flags) {
  shown_.push_back({std::string(text), std::string(caption), flags});
  if (answers_.empty()) return DefaultAnswer(flags);
  int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

int RecordingMessageSink::DefaultAnswer(unsigned flags) {
  struct Buttons {
    std::array<int, 3> ids;
    unsigned count;
  };
  // Indexed by the button set; an unknown set shows a single OK button.
  static constexpr std::array<Buttons, 8> kSets{{
      {{idb::Ok, 0, 0}, 1},                            // Ok
      {{idb::Ok, idb::Cancel, 0}, 2},                  // OkCancel
      {{idb::Abort, idb::Retry, idb::Ignore}, 3},      // AbortRetryIgnore
      {{idb::Yes, idb::No, idb::Cancel}, 3},           // YesNoCancel
      {{idb::Yes, idb::No, 0}, 2},                     // YesNo
      {{idb::Retry, idb::Cancel, 0}, 2},               // RetryCancel
      {{idb::Ok, 0, 0}, 1},                            // (not used)
      {{idb::Yes, idb::No, idb::Cancel}, 3},           // SaveDiscardCancel
  }};
  unsigned set = flags & mb::ButtonMask;
  const Buttons& buttons = kSets[set < kSets.size() ? set : 0];
  unsigned index = (flags & mb::DefButtonMask) >> 8;  // DefButton2 -> 1, DefButton3 -> 2
  // A default button the box does not have falls back to the first, as the classic call does.
  return buttons.ids[index < buttons.count ? index : 0];
}

}  // namespace zw
