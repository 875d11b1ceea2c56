#include "analyzer/base/ui/QtMessageSink.h"

#include <QString>
#include <QWidget>

#include <array>

namespace zx {

namespace {

QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

MessageBoxLayout MessageBoxLayoutFromFlags(unsigned flags) {
  using B = QMessageBox::StandardButton;
  // Each button set in the order its buttons appear; the default-button flags count in it.
  std::array<B, 3> order{B::Ok, B::NoButton, B::NoButton};
  switch (flags & zw::mb::ButtonMask) {
    case zw::mb::OkCancel: order = {B::Ok, B::Cancel, B::NoButton}; break;
    case zw::mb::AbortRetryIgnore: order = {B::Abort, B::Retry, B::Ignore}; break;
    case zw::mb::YesNoCancel: order = {B::Yes, B::No, B::Cancel}; break;
    case zw::mb::YesNo: order = {B::Yes, B::No, B::NoButton}; break;
    case zw::mb::RetryCancel: order = {B::Retry, B::Cancel, B::NoButton}; break;
    default: break;  // zw::mb::Ok and sets this program does not use
  }

  MessageBoxLayout layout{{}, order[0], QMessageBox::NoIcon};
  for (const B button : order) {
    if (button != B::NoButton) layout.buttons |= button;
  }
  std::size_t defaultIndex = 0;
  switch (flags & zw::mb::DefButtonMask) {
    case zw::mb::DefButton2: defaultIndex = 1; break;
    case zw::mb::DefButton3: defaultIndex = 2; break;
    default: break;
  }
  if (order[defaultIndex] != B::NoButton) layout.defaultButton = order[defaultIndex];

  switch (flags & zw::mb::IconMask) {
    case zw::mb::IconStop: layout.icon = QMessageBox::Critical; break;
    case zw::mb::IconQuestion: layout.icon = QMessageBox::Question; break;
    case zw::mb::IconExclamation: layout.icon = QMessageBox::Warning; break;
    case zw::mb::IconInformation: layout.icon = QMessageBox::Information; break;
    default: break;
  }
  return layout;
}

int AnswerFromButton(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Ok: return zw::idb::Ok;
    case QMessageBox::Cancel: return zw::idb::Cancel;
    case QMessageBox::Abort: return zw::idb::Abort;
    case QMessageBox::Retry: return zw::idb::Retry;
    case QMessageBox::Ignore: return zw::idb::Ignore;
    case QMessageBox::Yes: return zw::idb::Yes;
    case QMessageBox::No: return zw::idb::No;
    default: return zw::idb::Cancel;
  }
}

int QtMessageSink::Show(std::string_view text, std::string_view caption, unsigned flags) {
  const MessageBoxLayout layout = MessageBoxLayoutFromFlags(flags);
  QString body = FromUtf8(text);
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(layout.icon, FromUtf8(caption), body, layout.buttons, owner_.data());
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(layout.defaultButton);
  return AnswerFromButton(static_cast<QMessageBox::StandardButton>(box.exec()));
}

}  // namespace zx
