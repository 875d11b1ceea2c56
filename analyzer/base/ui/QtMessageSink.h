#pragma once
// QtMessageSink: the program's message boxes shown with QMessageBox, owned by a window (the
// main window). The message-box flags choose the buttons, the icon and the default button;
// the answer comes back as the classic button number (zw::idb). Texts are plain text, and
// "\r\n" breaks lines.

#include <QMessageBox>
#include <QPointer>

#include <string_view>

#include "platform/MessageBox.h"

class QWidget;

namespace zx {

// What a set of message-box flags asks for.
struct MessageBoxLayout {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton;
  QMessageBox::Icon icon;
};

// The buttons (in order), default button and icon for `flags` (zw::mb). A default-button flag
// past the last button, and an unknown button set, fall back to the first button and to OK
// alone.
MessageBoxLayout MessageBoxLayoutFromFlags(unsigned flags);

// The classic answer (zw::idb) for the button pressed; a box closed without one of its buttons
// answers Cancel.
int AnswerFromButton(QMessageBox::StandardButton button);

class QtMessageSink : public zw::MessageSink {
 public:
  explicit QtMessageSink(QWidget* owner) : owner_(owner) {}

  // Shows a modal box over the owner and returns the button pressed.
  int Show(std::string_view text, std::string_view caption, unsigned flags) override;

 private:
  QPointer<QWidget> owner_;
};

}  // namespace zx
