#include "linkbench/ui/LinkbenchApp.h"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "linkbench/AnchoredDialog.h"
#include "linkbench/PortDescriptionTable.h"
#include "linkbench/Preferences.h"
#include "linkbench/ToolTest.h"
#include "linkbench/ui/SettingsWindows.h"
#include "linkbench/ui/ShellWindows.h"
#include "linkbench/ui/ToolWindow.h"
#include "platform/SettingsStore.h"
#include "platform/ui/DesktopOpener.h"
#include "platform/ui/QtText.h"

namespace zwl::ui {

namespace {

using zw::Q;

// The program's icon: drawn, so that no image file is needed.
QIcon ProgramIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0, 90, 160));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(1, 1, 30, 30, 6, 6);
  painter.setPen(QPen(Qt::white, 3));
  painter.drawLine(7, 22, 14, 10);
  painter.drawLine(14, 10, 18, 18);
  painter.drawLine(18, 18, 25, 8);
  return QIcon(pixmap);
}

}  // namespace

LinkbenchApp::LinkbenchApp(int commandLineTool) : commandLineTool_(commandLineTool) {
  QApplication::setWindowIcon(ProgramIcon());
  QApplication::setQuitOnLastWindowClosed(false);
}

LinkbenchApp::~LinkbenchApp() {
  for (ToolWindow* window : std::vector<ToolWindow*>(windows_)) delete window;
  delete portWindow_;
}

std::optional<int> LinkbenchApp::ClaimInstance(int tool) {
  instance_ = std::make_unique<zw::SingleInstance>(Q(InstanceSocketName()));
  // A later start's message names its tool: its windows come forward and the tool opens.
  instance_->SetActivateHandler([this](const QStringList& messages) {
    for (const QString& message : messages) {
      const auto command = ParseInstanceMessage(message.toStdString());
      if (!command) continue;
      for (ToolWindow* window : windows_) {
        window->show();
        window->raise();
      }
      OnCommand(*command);
    }
  });
  switch (instance_->Claim({Q(InstanceMessage(tool))})) {
    case zw::SingleInstance::Role::First:
      break;
    case zw::SingleInstance::Role::Passed:
      return 0;
    case zw::SingleInstance::Role::Unanswered: {
      // The running copy is stopped or hung: nothing would come on screen, so the user learns why.
      const std::string title(kProductName);
      messages_.Show(zw::SingleInstance::NoAnswerText(title), title, zw::mb::Ok | zw::mb::IconExclamation);
      return 1;  // a start that failed, as the analyzer's
    }
  }
  if (!instance_->Listening()) Log().WriteLog("Single-copy socket not available: ", InstanceSocketName());
  return std::nullopt;
}

void LinkbenchApp::Start() {
  if (Prefs().showTrayIcon != 0) AddTrayIcon();
  if (commandLineTool_ != 0) {
    OnCommand(kToolCommandBase + commandLineTool_);
    return;
  }
  // A start without a tool shows the splash first; the start-up tool opens when it goes.
  auto* splash = new SplashWindow([this] { OnCommand(kCmdStartupTool); });
  splash->show();
}

void LinkbenchApp::AddTrayIcon() {
  if (tray_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = std::make_unique<QSystemTrayIcon>(ProgramIcon());
  tray_->setToolTip("ZWLinkbench");
  trayMenu_ = std::make_unique<QMenu>();
  BuildMenu(*trayMenu_, true);
  tray_->setContextMenu(trayMenu_.get());
  connect(tray_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) { OnTrayActivated(static_cast<int>(reason)); });
  tray_->show();
}

void LinkbenchApp::DeleteTrayIcon() {
  tray_.reset();
  trayMenu_.reset();
}

bool LinkbenchApp::TrayIconShown() const { return tray_ != nullptr; }

void LinkbenchApp::OnTrayActivated(int reason) {
  if (reason != QSystemTrayIcon::Trigger) return;
  const TrayClickAction action = OnTrayLeftClick(static_cast<int>(open_.size()), Prefs().startupTool);
  if (action.openTool) OpenTool(action.openTool);
  for (ToolWindow* window : open_) {
    window->show();
    window->raise();
    window->activateWindow();
  }
}

void LinkbenchApp::BuildMenu(QMenu& menu, bool trayMenu) {
  QMenu* tools = menu.addMenu(tr("&Tools"));
  for (const ToolInfo& info : Tools()) {
    const int number = info.number;
    tools->addAction(Q(info.menuText), this, [this, number] { OpenTool(number); });
  }
  QMenu* view = menu.addMenu(tr("&View"));
  view->addAction(tr("&Network IP Configuration..."), this, [this] { OnCommand(kCmdIpConfiguration); });
  view->addAction(tr("Network &Statistics..."), this, [this] { OnCommand(kCmdNetworkStatistics); });
  view->addAction(tr("&ARP Cache Content..."), this, [this] { OnCommand(kCmdArpCache); });
  view->addAction(tr("&Internet Port Descriptions..."), this, [this] { OnCommand(kCmdPortDescriptions); });
  view->addSeparator();
  QAction* hide = view->addAction(tr("&Hide All Tools"), this, [this] { OnCommand(kCmdHideAllTools); });
  // "Network &Statistics..." has S and "&Network IP Configuration..." has N: Show and Cancel All
  // Tools take letters of their own, so that each key of the menu does one thing.
  QAction* show = view->addAction(tr("Sho&w All Tools"), this, [this] { OnCommand(kCmdShowAllTools); });
  QAction* close = view->addAction(tr("&Close All Tools"), this, [this] { OnCommand(kCmdCloseAllTools); });
  QAction* cancel = view->addAction(tr("Cance&l All Tools"), this, [this] { OnCommand(kCmdCancelAllTools); });
  connect(view, &QMenu::aboutToShow, this, [this, hide, show, close, cancel, trayMenu] {
    const ShellMenuState state = MenuStateFor(static_cast<int>(open_.size()), TrayIconShown());
    hide->setEnabled(state.hideAll);
    show->setEnabled(state.showAll && trayMenu);  // greyed in the tool windows' own menus
    close->setEnabled(state.closeAll);
    cancel->setEnabled(state.cancelAll);
  });
  menu.addAction(tr("P&references..."), this, [this] { OnCommand(kCmdPreferences); });
  QMenu* help = menu.addMenu(tr("&Help"));
  help->addAction(tr("&Help Topics..."), this, [this] { OnCommand(kCmdHelpContents); });
  help->addAction(tr("&ReadMe"), this, [this] { OnCommand(kCmdReadMe); });
  help->addAction(tr("&Visit the ZW Group Web Site..."), this, [this] { OnCommand(kCmdVisitWebSite); });
  menu.addAction(tr("&About..."), this, [this] { OnCommand(kCmdAbout); });
  menu.addSeparator();
  menu.addAction(tr("E&xit"), this, [this] { OnCommand(kCmdExit); });
}

void LinkbenchApp::AddToolsMenu(QMenuBar& bar, bool trayMenu) {
  QMenu* menu = bar.addMenu(tr("&ZWLinkbench"));
  BuildMenu(*menu, trayMenu);
}

void LinkbenchApp::OnCommand(int command) {
  if (exiting_ && command != kCmdExit) return;
  if (command > kToolCommandBase && command <= kToolCommandBase + kToolCount) {
    OpenTool(command - kToolCommandBase);
    return;
  }
  switch (command) {
    case kCmdStartupTool:
      if (const int tool = StartupToolNumber(commandLineTool_, Prefs().startupTool)) OpenTool(tool);
      break;
    case kCmdPreferences: ShowPreferences(); break;
    case kCmdHideAllTools:
      for (ToolWindow* window : open_) window->hide();
      break;
    case kCmdShowAllTools:
      for (ToolWindow* window : open_) {
        window->show();
        window->raise();
      }
      break;
    case kCmdCloseAllTools: CloseAllTools(); break;
    case kCmdCancelAllTools: CancelAllTools(); break;
    case kCmdIpConfiguration: ShowSystemInfo(SystemInfo::IpConfiguration); break;
    case kCmdNetworkStatistics: ShowSystemInfo(SystemInfo::Statistics); break;
    case kCmdArpCache: ShowSystemInfo(SystemInfo::ArpCache); break;
    case kCmdPortDescriptions: ShowPortDescriptions(nullptr); break;
    case kCmdAbout: ShowAbout(); break;
    case kCmdReadMe: ShowReadMe(); break;
    case kCmdVisitWebSite:
      // The opener's own result tells whether a browser took the address; the user hears when none did.
      zw::OpenWithDesktop(Q(kMakerWebAddress), this, [this](int outcome) {
        if (outcome != 0) ReportHyperlinkFailure(messages_, outcome == 2 ? 2 : 31);
      });
      break;
    case kCmdHelpContents:
    case kCmdHelpOverview: ShowHelp(20); break;
    case kCmdExit: Exit(); break;
    default: break;
  }
}

ToolWindow* LinkbenchApp::OpenTool(int tool) {
  ToolWindow* window = CreateToolWindow(*this, tool);
  if (!window) return nullptr;
  windows_.push_back(window);
  const ToolInfo* info = FindTool(tool);
  Log().WriteLog("Opened tool: ", info ? info->caption : std::string_view());
  RestoreWindowPosition(*window);
  CascadeOverOpenTools(*window);
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

void LinkbenchApp::AddOpenTool(ToolWindow* window) { open_.push_back(window); }

void LinkbenchApp::RemoveOpenTool(ToolWindow* window) { std::erase(open_, window); }

void LinkbenchApp::ForgetToolWindow(ToolWindow* window) {
  if (portWindow_) portWindow_->Model().ForgetRequester(&window->Logic());
  std::erase(open_, window);
  std::erase(windows_, window);
}

void LinkbenchApp::SaveWindowPosition(QWidget& window) {
  zw::SettingsStore* store = Prefs().Store();
  QScreen* screen = window.screen();
  if (!store || !screen) return;
  const QByteArray blob = window.saveGeometry();
  const Size size{screen->size().width(), screen->size().height()};
  CAnchoredDialog::SavePosition(*store, Prefs().Root(), size, window.windowTitle().toStdString(),
                                std::vector<std::uint8_t>(blob.begin(), blob.end()));
}

void LinkbenchApp::RestoreWindowPosition(QWidget& window) {
  zw::SettingsStore* store = Prefs().Store();
  QScreen* screen = window.screen();
  if (!store || !screen) return;
  const Size size{screen->size().width(), screen->size().height()};
  const auto blob = CAnchoredDialog::RestorePosition(*store, Prefs().Root(), size, window.windowTitle().toStdString());
  if (blob) {
    const QByteArray saved(reinterpret_cast<const char*>(blob->data()), static_cast<int>(blob->size()));
    window.restoreGeometry(saved);
    // A window not yet shown has no frame, so the place restored is its client area's; a window
    // manager that then puts the frame there moves the window down by its title bar at every
    // start. The frame's own place, kept first in the saved placement, is put back as such.
    QDataStream in(saved);
    in.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    in >> magic >> major >> minor >> frame;
    if (in.status() == QDataStream::Ok && !window.isMaximized() && !window.isFullScreen() &&
        window.screen()->availableGeometry().contains(frame.topLeft()))
      window.move(frame.topLeft());
  } else {
    const Size at = CAnchoredDialog::CentredPosition(size, {window.width(), window.height()});
    window.move(at.width, at.height);
  }
}

void LinkbenchApp::CascadeOverOpenTools(ToolWindow& window) {
  // Every tool window without a saved place opens at the middle of the screen, and a tool opened
  // twice at its saved place: a window that would stand exactly where another open tool window
  // stands moves down and to the right by a title bar's height until it stands free, as cascaded
  // windows do, so that the one below still shows its title. Where the next step would leave the
  // screen, the steps start again at the screen's top left.
  QScreen* screen = window.screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  int step = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
  std::vector<QPoint> taken;
  for (ToolWindow* other : windows_) {
    if (other == &window || !other->isVisible()) continue;
    taken.push_back(other->pos());
    step = std::max(step, other->geometry().top() - other->frameGeometry().top());  // the real title's height
  }
  const QSize size = window.frameGeometry().size() + QSize(0, step);  // the frame is not known before showing
  const auto free = [&taken](QPoint at) { return std::find(taken.begin(), taken.end(), at) == taken.end(); };
  QPoint at = window.pos();
  for (std::size_t tries = 0; !free(at) && tries <= taken.size() + 1; ++tries) {
    at += QPoint(step, step);
    if (at.x() + size.width() > area.x() + area.width() || at.y() + size.height() > area.y() + area.height())
      at = area.topLeft();
  }
  window.move(at);
}

void LinkbenchApp::OpenFile(const std::filesystem::path& file, std::function<void(int code)> failed) {
  // The opener's result in the shell's codes: a missing file as such, anything else as a file
  // that no program is associated with.
  zw::OpenWithDesktop(Q(file.string()), this, [failed = std::move(failed)](int outcome) {
    if (outcome != 0 && failed) failed(outcome == 2 ? 2 : 31);
  });
}

void LinkbenchApp::OpenTextFile(const std::filesystem::path& file) {
  OpenFile(file, [this, file](int code) {
    messages_.Show(OpenFailureText(file, code), "Program/System Error", zw::mb::Ok | zw::mb::IconStop);
  });
}

void LinkbenchApp::ShowHelp(int /*topic*/) {
  // The readme beside the program describes every tool and the options: it is the help.
  ShowReadMe();
}

void LinkbenchApp::ShowSystemInfo(SystemInfo info) {
  const SystemCommand command = SystemCommandFor(info);
  const auto output = ReportFolder() / command.outputName;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const RunCommandResult result = RunSystemCommand(command, output);
  QApplication::restoreOverrideCursor();
  if (result.status == RunCommandResult::Status::Failed) {
    messages_.Show(command.failureText + "\r\n" + result.problem, "System/Program Setup Error",
                   zw::mb::Ok | zw::mb::IconStop);
    return;
  }
  if (result.status == RunCommandResult::Status::Truncated)
    messages_.Show(command.failureText + ": " + result.problem, "System/Program Setup Error",
                   zw::mb::Ok | zw::mb::IconExclamation);
  OpenTextFile(output);
}

void LinkbenchApp::ShowPortDescriptions(CommandTarget* requester) {
  if (!portWindow_) portWindow_ = new PortDescriptionsWindow(*this);
  portWindow_->SetRequester(requester);
  portWindow_->show();
  portWindow_->raise();
  portWindow_->activateWindow();
}

const CPortDescription* LinkbenchApp::ChosenPortDescription() const {
  return portWindow_ ? portWindow_->Chosen() : nullptr;
}

void LinkbenchApp::ShowPreferences() {
  PreferencesDialog dialog(*this);
  dialog.exec();
}

void LinkbenchApp::ShowAbout() {
  AboutBox box(messages_);
  box.exec();
}

std::filesystem::path LinkbenchApp::ReadMeFile() {
  return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "readme.txt";
}

void LinkbenchApp::ShowReadMe() {
  // The program's own readme.txt, beside the program (not wherever the current folder is).
  const std::filesystem::path file = ReadMeFile();
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec)) OpenTextFile(file);
  else messages_.Show(OpenFailureText(file, 2), "Program/System Error", zw::mb::Ok | zw::mb::IconStop);
}

void LinkbenchApp::CloseAllTools() {
  // Each window ends its run and goes on its own; nothing here waits.
  for (ToolWindow* window : std::vector<ToolWindow*>(open_)) window->Logic().OnClose();
}

void LinkbenchApp::CancelAllTools() {
  for (ToolWindow* window : open_) window->PostCommand(kCmdCancelRequest);
}

void LinkbenchApp::Exit() {
  if (exiting_) return;
  exiting_ = true;
  // The windows' places saved as they close go with the last save.
  ReportSavesAtExitOnly();
  for (ToolWindow* window : windows_) window->hide();
  CloseAllTools();
  // Windows closed before (the last one, which asked for the exit) go now unless a run still
  // ends in them; such a window goes when its worker has ended.
  for (ToolWindow* window : std::vector<ToolWindow*>(windows_)) {
    if (std::find(open_.begin(), open_.end(), window) == open_.end() && !window->Logic().HasThread())
      window->DestroyWindow();
  }
  // The windows go as their workers end (a cancelled read ends within about 100 ms); the event
  // loop keeps running meanwhile. After the bound, the remaining windows are destroyed here.
  auto* timer = new QTimer(this);
  // The clock goes with the connection, also when the program object goes before the bound.
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  connect(timer, &QTimer::timeout, this, [this, timer, clock] {
    if (!windows_.empty() && clock->elapsed() < 10000) return;
    timer->stop();
    FinishExit();
  });
  timer->start(20);
}

void LinkbenchApp::ReportSavesAtExitOnly() { Prefs().ReportFailedSaves(nullptr); }

void LinkbenchApp::FinishExit() {
  for (ToolWindow* window : std::vector<ToolWindow*>(windows_)) delete window;
  windows_.clear();
  open_.clear();
  delete portWindow_;
  portWindow_ = nullptr;
  DeleteTrayIcon();
  Log().WriteLog("Saving port descriptions");
  std::string error;
  if (!PortDescriptionTable().SaveIfChanged(PortDescriptionFile(), &error)) {
    Log().WriteLog("Failed to save port descriptions: ", error);
    messages_.Show("The port descriptions could not be saved:\r\n" + error +
                       "\r\nThe file keeps its previous contents.",
                   "ZWLinkbench - System/Program Error", zw::mb::Ok | zw::mb::IconStop);
  }
  Log().WriteLog("Saving Preferences");
  if (!Prefs().SavePreferencesAtExit(messages_)) Log().WriteLog("Failed to save preferences");
  Log().WriteLog("*** Exiting ZWLinkbench");
  QApplication::quit();
}

}  // namespace zwl::ui
