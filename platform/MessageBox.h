#pragma once
// Message boxes go through one interface so that tests can record what the user would see and
// script the answers. The window layer supplies the real one; RecordingMessageSink is the fake.
// Flags and answers keep the numbers of the classic message-box call, which stored settings
// and the programs' own tables use.

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace zw {

namespace mb {
// Buttons (low four bits).
inline constexpr unsigned Ok = 0x0;
inline constexpr unsigned OkCancel = 0x1;
inline constexpr unsigned AbortRetryIgnore = 0x2;
inline constexpr unsigned YesNoCancel = 0x3;
inline constexpr unsigned YesNo = 0x4;
inline constexpr unsigned RetryCancel = 0x5;
// Save, Discard and Cancel, answered as Yes, No and Cancel (a set of this program's own).
inline constexpr unsigned SaveDiscardCancel = 0x7;
inline constexpr unsigned ButtonMask = 0xF;
// Icons.
inline constexpr unsigned IconStop = 0x10;
inline constexpr unsigned IconQuestion = 0x20;
inline constexpr unsigned IconExclamation = 0x30;
inline constexpr unsigned IconInformation = 0x40;
inline constexpr unsigned IconMask = 0xF0;
// Default button.
inline constexpr unsigned DefButton2 = 0x100;
inline constexpr unsigned DefButton3 = 0x200;
inline constexpr unsigned DefButtonMask = 0xF00;
}  // namespace mb

// Answers.
namespace idb {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}  // namespace idb

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Shows `text` ("\r\n" or "\n" break lines) under `caption` and returns the button pressed.
  virtual int Show(std::string_view text, std::string_view caption, unsigned flags) = 0;
};

// Records every message and answers from a script; without a scripted answer it presses the
// box's default button (the first one unless a DefButton flag says otherwise).
class RecordingMessageSink : public MessageSink {
 public:
  struct Shown {
    std::string text;
    std::string caption;
    unsigned flags;
  };

  int Show(std::string_view text, std::string_view caption, unsigned flags) override;

  void Answer(int button) { answers_.push_back(button); }
  const std::vector<Shown>& shown() const { return shown_; }
  void Clear() { shown_.clear(); answers_.clear(); }

  // The button a box with these flags presses by default.
  static int DefaultAnswer(unsigned flags);

 private:
  std::vector<Shown> shown_;
  std::deque<int> answers_;
};

}  // namespace zw
