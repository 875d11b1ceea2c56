#pragma once
// What the window tests of ZWLinkbench share: waiting for a condition while the event loop runs,
// reading a file whole, answering the message boxes that come up, and a fixture that gives each
// test settings of its own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "linkbench/Preferences.h"
#include "platform/SettingsStore.h"
#include "platform/testing/QtTestApp.h"

namespace zwl::ui::test {

inline std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// True once `done` holds (the event loop runs meanwhile); false after `ms` milliseconds.
inline bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    QTest::qWait(20);
  }
  return done();
}

// While it lives: every message box that comes up is answered OK, its text kept in `texts`.
class BoxCloser {
 public:
  BoxCloser() {
    QObject::connect(&watch_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->text().toStdString());
        box->done(QMessageBox::Ok);
      }
    });
    watch_.start(20);
  }
  std::vector<std::string> texts;

 private:
  QTimer watch_;
};

// The message boxes shown while `done` is false (up to 30 s): each box's text, the box closed.
inline std::vector<std::string> BoxesUntil(const std::function<bool(const std::vector<std::string>&)>& done) {
  BoxCloser boxes;
  WaitFor([&] { return done(boxes.texts); }, 30000);
  return boxes.texts;
}

// Each window test runs on settings of its own, in memory, let go however the test ends (an
// assertion or a skip returns early, and the next test must not find them bound).
class LinkbenchWindows : public ::testing::Test {
 protected:
  LinkbenchWindows() {
    zw::test::QtTestApp();
    Prefs().Bind(store_.get());
  }
  ~LinkbenchWindows() override { Prefs().Bind(nullptr); }

 private:
  std::unique_ptr<zw::SettingsStore> store_ = zw::SettingsStore::InMemory();
};

}  // namespace zwl::ui::test
