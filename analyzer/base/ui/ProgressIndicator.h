#pragma once
// ProgressIndicator: the progress window of a long operation on the user-interface thread. It
// shows the busy cursor at once and its window ("Progress": a message line and a bar, no
// buttons, so the operation cannot be cancelled from it) only when the operation has run for
// its delay. It lives on the caller's stack for the length of the operation; its destructor
// restores the cursor and removes the window.
//
// Update costs a clock read and a compare until the window shows, and touches the window only
// when the position changes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QWidget;
class QLabel;
class QProgressBar;
class QDialog;

namespace zx {

// The window progress windows belong to (the main window); null: none.
void SetProgressOwner(QWidget* owner);

class ProgressIndicator {
 public:
  // `message` null or empty: the window's own text "Working...". A delay of 0 shows the window
  // at the first Update.
  ProgressIndicator(const char* message, std::uint32_t delayMs);
  ~ProgressIndicator();
  ProgressIndicator(const ProgressIndicator&) = delete;
  ProgressIndicator& operator=(const ProgressIndicator&) = delete;

  // One step of the operation: shows the window once the delay has passed, then sets the bar's
  // range to 0 ... total and its position to current.
  void Update(std::uint32_t current, std::uint32_t total);
  // Changes the message line when the text differs.
  void SetMessage(std::string_view text);

  // What tests look at.
  bool Shown() const;
  QDialog* Window() const;
  const std::string& Message() const { return message_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string message_;
};

// Drives a ProgressIndicator through the Begin / SetPosition / End calls of a progress
// interface (Base is such an interface, e.g. the file readers' LoadProgress): Begin opens an
// indicator with the text and the range, End closes it.
template <class Base>
class ProgressIndicatorAdapter : public Base {
 public:
  explicit ProgressIndicatorAdapter(std::uint32_t delayMs = 1000) : delay_(delayMs) {}
  void Begin(std::string_view text, std::uint32_t range) override {
    const std::string message(text);
    indicator_ = std::make_unique<ProgressIndicator>(message.c_str(), delay_);
    range_ = range;
  }
  void SetPosition(std::uint32_t position) override {
    if (indicator_) indicator_->Update(position, range_);
  }
  void End() override { indicator_.reset(); }
  ProgressIndicator* Current() const { return indicator_.get(); }

 private:
  std::uint32_t delay_;
  std::uint32_t range_ = 0;
  std::unique_ptr<ProgressIndicator> indicator_;
};

}  // namespace zx
