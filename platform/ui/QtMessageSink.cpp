#include "platform/ui/QtMessageSink.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QString>
#include <QWidget>

#include <array>

#include "platform/ui/QtText.h"

namespace zw {

MessageBoxLayout MessageBoxLayoutFromFlags(unsigned flags, QMessageBox::Icon defaultIcon) {
  using B = QMessageBox::StandardButton;
  // Each button set in the order its buttons appear; the default-button flags count in it.
  std::array<B, 3> order{B::Ok, B::NoButton, B::NoButton};
  switch (flags & mb::ButtonMask) {
    case mb::OkCancel: order = {B::Ok, B::Cancel, B::NoButton}; break;
    case mb::AbortRetryIgnore: order = {B::Abort, B::Retry, B::Ignore}; break;
    case mb::YesNoCancel: order = {B::Yes, B::No, B::Cancel}; break;
    case mb::YesNo: order = {B::Yes, B::No, B::NoButton}; break;
    case mb::RetryCancel: order = {B::Retry, B::Cancel, B::NoButton}; break;
    case mb::SaveDiscardCancel: order = {B::Save, B::Discard, B::Cancel}; break;
    default: break;  // mb::Ok and sets this program does not use
  }

  MessageBoxLayout layout{{}, order[0], defaultIcon};
  for (const B button : order) {
    if (button != B::NoButton) layout.buttons |= button;
  }
  std::size_t defaultIndex = 0;
  switch (flags & mb::DefButtonMask) {
    case mb::DefButton2: defaultIndex = 1; break;
    case mb::DefButton3: defaultIndex = 2; break;
    default: break;
  }
  if (order[defaultIndex] != B::NoButton) layout.defaultButton = order[defaultIndex];

  switch (flags & mb::IconMask) {
    case mb::IconStop: layout.icon = QMessageBox::Critical; break;
    case mb::IconQuestion: layout.icon = QMessageBox::Question; break;
    case mb::IconExclamation: layout.icon = QMessageBox::Warning; break;
    case mb::IconInformation: layout.icon = QMessageBox::Information; break;
    default: break;
  }
  return layout;
}

int AnswerFromButton(QMessageBox::StandardButton button, int otherAnswer) {
  switch (button) {
    case QMessageBox::Ok: return idb::Ok;
    case QMessageBox::Cancel: return idb::Cancel;
    case QMessageBox::Abort: return idb::Abort;
    case QMessageBox::Retry: return idb::Retry;
    case QMessageBox::Ignore: return idb::Ignore;
    case QMessageBox::Yes: return idb::Yes;
    case QMessageBox::No: return idb::No;
    case QMessageBox::Save: return idb::Yes;
    case QMessageBox::Discard: return idb::No;
    default: return otherAnswer;
  }
}

QString ButtonTextWithMnemonic(QMessageBox::StandardButton button) {
  switch (button) {
    case QMessageBox::Yes: return QStringLiteral("&Yes");
    case QMessageBox::No: return QStringLiteral("&No");
    case QMessageBox::Save: return QStringLiteral("&Save");
    case QMessageBox::Discard: return QStringLiteral("&Discard");
    case QMessageBox::Abort: return QStringLiteral("&Abort");
    case QMessageBox::Retry: return QStringLiteral("&Retry");
    case QMessageBox::Ignore: return QStringLiteral("&Ignore");
    default: return {};  // OK and Cancel: Enter and Escape press them
  }
}

void KeepCaptionVisible(QMessageBox& box) {
  // The window manager's title bar holds the caption beside its icon and buttons (room of about
  // eight line heights); a box made for a short text would show "Tr…er" for "Trigger".
  const QFontMetrics title(QApplication::font("QMdiSubWindowTitleBar"));
  const int wanted = title.horizontalAdvance(box.windowTitle()) + 8 * title.height();
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

int QtMessageSink::Show(std::string_view text, std::string_view caption, unsigned flags) {
  const MessageBoxLayout layout = MessageBoxLayoutFromFlags(flags, style_.defaultIcon);
  QString body = Q(text);
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(layout.icon, Q(caption), body, layout.buttons, owner_.data());
  box.setTextFormat(Qt::PlainText);
  // The platform's texts leave some buttons without a key (Save, Discard): every one gets its own.
  for (QAbstractButton* button : box.buttons()) {
    const QString named = ButtonTextWithMnemonic(box.standardButton(button));
    if (!named.isEmpty()) button->setText(named);
  }
  box.setDefaultButton(layout.defaultButton);
  KeepCaptionVisible(box);
  return AnswerFromButton(static_cast<QMessageBox::StandardButton>(box.exec()), style_.otherAnswer);
}

}  // namespace zw
