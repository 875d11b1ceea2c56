#pragma once
// QtMessageSink: a program's message boxes shown with QMessageBox, owned by a window (or by none).
// The message-box flags choose the buttons, the icon and the default button; the answer comes
// back as the classic button number (zw::idb). Texts are plain text, and "\r\n" breaks lines.
// Each program passes what its boxes do where the flags say nothing: the icon of a box whose
// flags name none, and the answer of a box closed without one of its buttons.

#include <QMessageBox>
#include <QPointer>

#include <string_view>

#include "platform/MessageBox.h"

class QWidget;

namespace zw {

// What a set of message-box flags asks for.
struct MessageBoxLayout {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton defaultButton;
  QMessageBox::Icon icon;
};

// Where a program's boxes differ.
struct MessageBoxStyle {
  QMessageBox::Icon defaultIcon = QMessageBox::NoIcon;  // flags without an icon
  int otherAnswer = idb::Cancel;                         // closed without one of its buttons
};

// The buttons (in order), default button and icon for `flags` (zw::mb). A default-button flag
// past the last button, and an unknown button set, fall back to the first button and to OK
// alone; flags without an icon take `defaultIcon`.
MessageBoxLayout MessageBoxLayoutFromFlags(unsigned flags, QMessageBox::Icon defaultIcon = QMessageBox::NoIcon);

// The classic answer (zw::idb) for the button pressed; a box closed without one of its buttons
// answers `otherAnswer`.
int AnswerFromButton(QMessageBox::StandardButton button, int otherAnswer = idb::Cancel);

// The text of a standard button with its own access key ("&Save"); empty for OK and Cancel, which
// Enter and Escape press, and for buttons this layer does not use.
QString ButtonTextWithMnemonic(QMessageBox::StandardButton button);

// Widens `box` so that the window manager's title bar can show its whole caption.
void KeepCaptionVisible(QMessageBox& box);

class QtMessageSink : public MessageSink {
 public:
  explicit QtMessageSink(QWidget* owner = nullptr, MessageBoxStyle style = {}) : owner_(owner), style_(style) {}

  void SetOwner(QWidget* owner) { owner_ = owner; }
  // Shows a modal box over the owner and returns the button pressed.
  int Show(std::string_view text, std::string_view caption, unsigned flags) override;

 private:
  QPointer<QWidget> owner_;
  MessageBoxStyle style_;
};

}  // namespace zw
