#include "analyzer/base/ui/WindowHelpers.h"

#include <utility>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include "analyzer/base/Messages.h"
#include "analyzer/base/ui/InputPendingMonitor.h"
#include "platform/MessageBox.h"
#include "platform/ui/EntryFields.h"

namespace zx {

QPoint CenteredOrigin(const QRect& screen, const QSize& window) {
  return {screen.x() + (screen.width() - window.width()) / 2, screen.y() + (screen.height() - window.height()) / 2};
}

void CenterWindowOnScreen(QWidget* window) {
  if (window == nullptr) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  window->move(CenteredOrigin(screen->geometry(), window->frameGeometry().size()));
}

namespace {

std::function<void()>& DialogHelp() {
  static std::function<void()> help;
  return help;
}

}  // namespace

void SetDialogHelp(std::function<void()> help) { DialogHelp() = std::move(help); }

void PlainButtonTexts(QDialogButtonBox& buttons) {
  static constexpr std::pair<QDialogButtonBox::StandardButton, const char*> kTexts[] = {
      {QDialogButtonBox::Ok, "OK"},
      {QDialogButtonBox::Cancel, "Cancel"},
      {QDialogButtonBox::Close, "Close"},
      {QDialogButtonBox::Help, "Help"},
  };
  for (const auto& [which, text] : kTexts) {
    if (QPushButton* button = buttons.button(which)) button->setText(QString::fromLatin1(text));
  }
}

QPushButton* AddHelpButton(QDialogButtonBox& buttons) {
  QPushButton* help = buttons.addButton(QDialogButtonBox::Help);
  PlainButtonTexts(buttons);
  help->setEnabled(static_cast<bool>(DialogHelp()));
  QObject::connect(help, &QPushButton::clicked, help, [] {
    if (DialogHelp()) DialogHelp()();
  });
  return help;
}

QMenu* FindMenuWithCommand(QMenu* menu, int commandId) {
  if (menu == nullptr) return nullptr;
  for (QAction* action : menu->actions()) {
    if (QMenu* popup = action->menu()) {
      // A pop-up item has no command of its own; only what it holds counts.
      if (QMenu* found = FindMenuWithCommand(popup, commandId)) return found;
      continue;
    }
    if (action->isSeparator()) continue;
    bool isNumber = false;
    const int id = action->data().toInt(&isNumber);
    if (isNumber && id == commandId) return menu;
  }
  return nullptr;
}

namespace {

// The monitor of the thread's event loop, made on first use and owned by the dispatcher, so it
// goes (and is made again) with it; null without an application object or on another thread.
InputPendingMonitor* LoopMonitor() {
  const QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() != app->thread()) return nullptr;
  static QPointer<InputPendingMonitor> monitor;
  if (monitor.isNull()) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread());
    if (dispatcher == nullptr) return nullptr;
    monitor = new InputPendingMonitor(dispatcher, {}, dispatcher);
  }
  return monitor.data();
}

}  // namespace

bool UiInputPending() {
  const InputPendingMonitor* monitor = LoopMonitor();
  return monitor != nullptr && monitor->BusyPastBudget();
}

void UiLetEventsIn() {
  InputPendingMonitor* monitor = LoopMonitor();
  if (monitor == nullptr || !monitor->BusyPastBudget()) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // The budget starts again from here, whether or not the dispatcher said it woke.
  monitor->NoteLoopRan();
}

void InstallUiInputPending() {
  SetInputPendingHook(&UiInputPending);
  SetEventPumpHook(&UiLetEventsIn);
}

bool CheckNumberField(zw::NumberSpinBox& field, const std::function<void()>& show) {
  const int value = field.value();
  if (!field.text().isEmpty() && value >= field.Low() && value <= field.High()) return true;
  if (show) show();
  ShowMessage(RangeErrorText(field.Low(), field.High()), zw::mb::Ok | zw::mb::IconExclamation);
  zw::FocusRefusedField(&field);
  return false;
}

}  // namespace zx
