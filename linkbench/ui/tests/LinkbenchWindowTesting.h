#pragma once
// What the window tests of ZWLinkbench share: waiting for a condition while the event loop runs,
// reading a file whole, answering the message boxes that come up, and a fixture that gives each
// test settings of its own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "linkbench/PortDescriptionTable.h"
#include "linkbench/Preferences.h"
#include "linkbench/ui/LinkbenchApp.h"
#include "linkbench/ui/ToolWindow.h"
#include "platform/SettingsStore.h"
#include "platform/testing/QtTestApp.h"

namespace zwl::ui::test {

inline std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// True once `done` holds (the event loop runs meanwhile); false after `ms` milliseconds, a bound
// generous enough for a program that starts on a busy machine.
inline bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    QTest::qWait(20);
  }
  return done();
}

// The read-only status line of a tool window (null when it has none).
inline QLineEdit* StatusLine(const QWidget& window) {
  QLineEdit* status = nullptr;
  for (QLineEdit* edit : window.findChildren<QLineEdit*>())
    if (edit->isReadOnly()) status = edit;
  return status;
}

// The button of `window` that reads `text` (access-key markers included; null when there is none).
inline QPushButton* ButtonOf(QWidget& window, const QString& text) {
  for (QPushButton* button : window.findChildren<QPushButton*>())
    if (button->text() == text) return button;
  return nullptr;
}

// The edit of a tool window's form row by its label (null when there is none).
inline QLineEdit* EditOf(ToolWindow& window, const QString& label) {
  QFormLayout* form = window.Form();
  for (int row = 0; row < form->rowCount(); ++row) {
    auto* name = form->itemAt(row, QFormLayout::LabelRole);
    auto* field = form->itemAt(row, QFormLayout::FieldRole);
    if (name && field && qobject_cast<QLabel*>(name->widget()) &&
        static_cast<QLabel*>(name->widget())->text() == label) {
      if (auto* edit = qobject_cast<QLineEdit*>(field->widget())) return edit;
      if (field->layout() && field->layout()->count() > 0)
        if (auto* edit = qobject_cast<QLineEdit*>(field->layout()->itemAt(0)->widget())) return edit;
    }
  }
  return nullptr;
}

// Opens tool `tool` as the active window, its check boxes cleared (no names looked up through the
// machine's resolver); null when there is no such tool.
inline ToolWindow* OpenToolToRun(LinkbenchApp& app, int tool) {
  ToolWindow* window = app.OpenTool(tool);
  if (window == nullptr) return nullptr;
  QApplication::setActiveWindow(window);
  QApplication::processEvents();
  for (QCheckBox* box : window->findChildren<QCheckBox*>()) box->setChecked(false);
  return window;
}

// Runs the event loop until the program quits, and answers its exit code; 7 when it has not quit
// within `ms` milliseconds. The bound goes with the call: a bound left pending (a single-shot
// timer) ended a later test's event loop, or a message box it waited for, on a busy machine.
inline int RunUntilQuit(int ms = 60000) {
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  bound.start(ms);
  return QCoreApplication::exec();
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
// assertion or a skip returns early, and the next test must not find them bound). They start
// loaded, with the tray icon off.
class LinkbenchWindows : public ::testing::Test {
 protected:
  LinkbenchWindows() {
    zw::test::QtTestApp();
    Prefs().Bind(store_.get());
    Prefs().LoadPreferences();
    Prefs().showTrayIcon = 0;
  }
  ~LinkbenchWindows() override { Prefs().Bind(nullptr); }

 private:
  std::unique_ptr<zw::SettingsStore> store_ = zw::SettingsStore::InMemory();
};

// A TCP record in the program's port table while it lives (the window shows a table with it); the
// table counts as unchanged afterwards.
class ListedPort {
 public:
  ListedPort(int port, const char* name, const char* description)
      : record_(PortDescriptionTable().AddRecord(port, kProtocolTcp, name, description)) {}
  ~ListedPort() {
    PortDescriptionTable().Remove(record_);
    PortDescriptionTable().SetChanged(false);
  }
  ListedPort(const ListedPort&) = delete;
  ListedPort& operator=(const ListedPort&) = delete;
  CPortDescription* get() const { return record_; }

 private:
  CPortDescription* record_;
};

}  // namespace zwl::ui::test
