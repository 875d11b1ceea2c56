// ZWLinkbench: the network tools program. It has no main window: it sits in the tray (or runs
// hidden where there is no tray) and opens its tool windows from the tray menu, the tool windows'
// menus, its command line, or the command line of a second start, which hands its tool over to
// the running copy and ends.

#include <QApplication>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

#include "linkbench/AppShell.h"
#include "linkbench/PortDescriptionTable.h"
#include "linkbench/Preferences.h"
#include "linkbench/ui/LinkbenchApp.h"
#include "platform/AtomicFile.h"
#include "platform/AppPaths.h"
#include "platform/SettingsStore.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName("ZWLinkbench");
  QApplication::setOrganizationName("ZW Group");

  std::vector<std::string> arguments;
  for (const QString& argument : QApplication::arguments().mid(1)) arguments.push_back(argument.toStdString());
  const int tool = zwl::ParseToolCommandLine(arguments);

  zwl::ui::LinkbenchApp app(tool);
  // Another copy runs: it has the tool now, or it does not answer.
  if (const std::optional<int> ended = app.ClaimInstance(tool)) return *ended;

  zw::QtMessageSink messages(nullptr, zwl::ui::kMessageStyle);
  if (!zwl::Log().Open(zwl::LogFile()))
    messages.Show("Failed to open log file: " + zwl::LogFile().string(), "System/Program Error",
                  zw::mb::Ok | zw::mb::IconStop);
  // Saves that a crash or a power cut interrupted left their temporary files behind.
  const auto settingsFile = zw::SettingsFileFor(zwl::kCompanyName, zwl::kProductName);
  zw::RemoveInterruptedSaves({settingsFile.parent_path(), zwl::PortDescriptionFile().parent_path(),
                              zwl::LogFile().parent_path()});
  zwl::CStartupLoader loader(zwl::PortDescriptionTable(), zwl::PortDescriptionFile());
  loader.Begin();

  auto opened = zw::SettingsStore::Open(settingsFile);
  if (!opened.problem.empty()) zwl::Log().WriteLog("Settings: ", opened.problem);
  zwl::Prefs().Bind(opened.store.get());
  zwl::Prefs().ReportFailedSaves(&app.Messages());  // every failed settings save, as it happens
  zwl::Log().WriteLog("Reading Preferences");
  zwl::Prefs().LoadPreferencesOnce(&messages);

  app.Start();
  // What the port table's load has to tell (a file that could not be read or saved, or that was
  // made again) is shown once the load has ended.
  QTimer::singleShot(0, &app, [&loader, &app] {
    zwl::PortDescriptionTable().WaitUntilLoaded();
    for (const std::string& text : loader.Messages())
      app.Messages().Show(text, "Setup Error", zw::mb::Ok | zw::mb::IconExclamation);
  });
  const int result = QApplication::exec();
  loader.Shutdown();
  zwl::Prefs().ReportFailedSaves(nullptr);
  zwl::Prefs().Bind(nullptr);
  zwl::Log().Close();
  return result;
}
