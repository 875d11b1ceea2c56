#pragma once
// Start-up and shut-down of the program: the splash window for at least two seconds, the
// settings store (a damaged file is moved aside and the user told), the vendor table, the
// main window last, then the trace named on the command line.

#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zw {
class SettingsStore;
class MessageSink;
}  // namespace zw

namespace tw::ui {

class MainWindow;

struct StartupOptions {
  int splashMilliseconds = 2000;
  std::vector<std::string> arguments;  // without the program name
  zw::MessageSink* messages = nullptr;  // a message box over the main window when null
  bool registerFileTypes = true;        // the desktop entry and MIME package in the data folder
};

// Owns what the program keeps for its run.
class TracewiseApp {
 public:
  explicit TracewiseApp(StartupOptions options);
  ~TracewiseApp();
  // Runs the start-up sequence; the main window is shown when it returns.
  void Start();
  MainWindow& Window() { return *window_; }
  zw::SettingsStore& Settings() { return *settings_; }
  // The start-up steps in the order they ran (for tests and the log).
  const std::vector<std::string>& StartupLog() const { return log_; }

 private:
  StartupOptions options_;
  // The sink before the store: the store's failure reports go to the sink until the store goes.
  std::unique_ptr<zw::MessageSink> ownMessages_;
  std::unique_ptr<zw::SettingsStore> settings_;
  std::unique_ptr<MainWindow> window_;
  std::vector<std::string> log_;
};

// The program: QApplication with the exception handler, TracewiseApp, the event loop.
int RunTracewise(int argc, char** argv);

}  // namespace tw::ui
