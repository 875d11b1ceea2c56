#pragma once
// The one QApplication the window tests share (the platform is offscreen, set by the test
// runner's environment).

#include <QApplication>

namespace zx::test {

inline QApplication& UiTestApp() {
  static int argc = 1;
  static char name[] = "shell_ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

}  // namespace zx::test
