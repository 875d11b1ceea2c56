#include "expert/ui/TracewiseApp.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <fstream>
#include <sstream>

#include "expert/shell/FileTypes.h"
#include "platform/AtomicFile.h"
#include "expert/model/Model.h"
#include "expert/ui/MainWindow.h"
#include "expert/ui/AboutWindow.h"
#include "expert/ui/ChartPropertiesDialog.h"
#include "expert/ui/ErrorWindow.h"
#include "expert/ui/PrintSelectionDialog.h"
#include "expert/ui/SystemInformationWindow.h"
#include "expert/ui/TechnicalSupportWindow.h"
#include "platform/AppPaths.h"
#include "platform/SettingsSaveReport.h"
#include "platform/SettingsStore.h"
#include "platform/ui/QtMessageSink.h"

namespace tw::ui {

TracewiseApp::TracewiseApp(StartupOptions options) : options_(std::move(options)) {}
TracewiseApp::~TracewiseApp() = default;

void TracewiseApp::Start() {
  QElapsedTimer clock;
  clock.start();
  auto splash = MakeSplash();
  splash->show();
  QApplication::processEvents();
  log_.push_back("splash");

  zw::MessageSink* messages = options_.messages;
  if (!messages) {
    // Tracewise's boxes answer OK when closed without one of their buttons.
    ownMessages_ = std::make_unique<zw::QtMessageSink>(nullptr, zw::MessageBoxStyle{QMessageBox::NoIcon, zw::idb::Ok});
    messages = ownMessages_.get();
  }

  // The settings; a damaged file was moved aside, and the user hears of it once the splash is gone.
  // Saves that a crash or a power cut interrupted left their temporary files behind.
  const auto settingsFile = zw::SettingsFileFor("zwgroup", "tracewise");
  const auto typeFiles = MakeTracewiseFileTypes(zw::ProgramFolder() / "tracewise", zw::DataHome());
  zw::RemoveInterruptedSaves({settingsFile.parent_path()}, {typeFiles.desktopFile, typeFiles.mimePackage});
  auto opened = zw::SettingsStore::Open(settingsFile);
  settings_ = std::move(opened.store);
  zw::ReportSettingsSaveFailures(*settings_, [messages](const std::string& text) {
    messages->Show(text, "Tracewise", zw::mb::Ok | zw::mb::IconExclamation);
  });
  log_.push_back("settings");

  // The vendor table beside the program.
  TracewiseAnalysis& analysis = TheAnalysis();
  std::string ouiProblem;
  {
    std::ifstream in(zw::ProgramFolder() / "OUI.TXT", std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      LoadOuiText(analysis.ouiTable, text.str());
    } else {
      analysis.ouiTable.Clear();
      ouiProblem =
          "Unable to open the OUI File (OUI.TXT) in the Tracewise Program Directory.  Without this file, "
          "vendors/organizations will not be associated with station addresses.";
    }
  }
  log_.push_back("vendors");

  // The desktop learns the trace types at each start (files rewritten only when they changed).
  const auto types = MakeTracewiseFileTypes(zw::ProgramFolder() / "tracewise", zw::DataHome());
  if (options_.registerFileTypes && WriteTracewiseFileTypes(types)) {
    for (const auto& [tool, folder] : {std::pair{"update-mime-database", "mime"}, std::pair{"update-desktop-database", "applications"}}) {
      const QString exe = QStandardPaths::findExecutable(tool);
      if (!exe.isEmpty()) QProcess::startDetached(exe, {QString::fromStdString((zw::DataHome() / folder).string())});
    }
  }

  window_ = std::make_unique<MainWindow>(analysis, *settings_, *messages);
  if (auto* qt = dynamic_cast<zw::QtMessageSink*>(messages)) qt->SetOwner(window_.get());
  log_.push_back("main window");

  // The splash stays at least its time.
  while (clock.elapsed() < options_.splashMilliseconds) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  splash->close();
  splash.reset();
  window_->show();
  log_.push_back("shown");

  if (!opened.problem.empty())
    messages->Show("The settings file could not be read; Tracewise starts with its default settings.\n" + opened.problem,
                   "Tracewise", zw::mb::Ok | zw::mb::IconExclamation);
  if (!ouiProblem.empty()) messages->Show(ouiProblem, "Tracewise", zw::mb::Ok | zw::mb::IconExclamation);

  if (!options_.arguments.empty()) {
    log_.push_back("open " + options_.arguments.front());
    window_->OpenTrace(QString::fromStdString(options_.arguments.front()));
  }
}

int RunTracewise(int argc, char** argv) {
  TracewiseApplication app(argc, argv);
  QApplication::setApplicationName("Tracewise");
  StartupOptions options;
  for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
  if (const char* ms = std::getenv("TW_SPLASH_MS")) options.splashMilliseconds = std::atoi(ms);
  TracewiseApp tracewise(std::move(options));
  QTimer::singleShot(0, [&] { tracewise.Start(); });
  return app.exec();
}

}  // namespace tw::ui
