#pragma once
// The one QApplication of a window-test program (the platform is offscreen, set by the test
// runner's environment). It is made on first use and deleted when the test run ends, before the
// process's exit handlers: parts of the GUI library made while widgets were shown (input devices,
// font caches) are torn down by those handlers, and an application deleted after them touches
// them.
//
// Only window tests include this header (it needs Qt Widgets and GoogleTest).
#include <gtest/gtest.h>

#include <QApplication>

// The font libraries keep their faces, glyphs and shaping caches for the life of the process;
// text drawn by a test would otherwise show up as leaked. They and Qt are built without frame
// pointers, so the fast unwinder often sees only the allocating library: the patterns name the
// libraries. Weak, so that every test file may include this header.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libQt6Gui.so\nleak:libharfbuzz.so\nleak:libfreetype.so\nleak:libfontconfig.so\n";
}

namespace zw::test {

inline QApplication*& QtTestAppPointer() {
  static QApplication* app = nullptr;
  return app;
}

class QtTestAppEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    delete QtTestAppPointer();
    QtTestAppPointer() = nullptr;
  }
};

inline QApplication& QtTestApp() {
  static int argc = 1;
  static char name[] = "window_tests";
  static char* argv[] = {name, nullptr};
  if (QtTestAppPointer() == nullptr) {
    QtTestAppPointer() = new QApplication(argc, argv);
    ::testing::AddGlobalTestEnvironment(new QtTestAppEnvironment);
  }
  return *QtTestAppPointer();
}

}  // namespace zw::test
