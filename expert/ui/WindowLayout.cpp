#include "expert/ui/WindowLayout.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "expert/shell/MainShell.h"

namespace tw::ui {

void RestoreWindowLayout(QWidget& window, const zw::SettingsStore& store, std::string_view name) {
  const auto layout = ReadLayout(store, name);
  if (!layout) return;
  QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const WindowLayout l = ClampLayout(*layout, area.width(), area.height());
  if (l.state == 2) {
    window.setWindowState(Qt::WindowMaximized);
    return;
  }
  // The place saved is the window's own (inside its frame, as SaveWindowLayout takes it), and it
  // goes back as that: moving the frame to it put the window lower by the title bar at each start.
  if (l.width > 0 && l.height > 0) window.setGeometry(l.left, l.top, l.width, l.height);
  if (l.state == 1) window.setWindowState(Qt::WindowMinimized);
}

void SaveWindowLayout(const QWidget& window, zw::SettingsStore& store, std::string_view name) {
  WindowLayout l;
  const QRect g = window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
  l.height = g.height();
  l.width = g.width();
  l.left = g.x();
  l.top = g.y();
  l.state = window.isMaximized() ? 2 : window.isMinimized() ? 1 : 0;
  WriteLayout(store, name, l);
}

}  // namespace tw::ui
