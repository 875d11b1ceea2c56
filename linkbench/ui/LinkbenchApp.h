#pragma once
// The ZWLinkbench application: no main window of its own; it keeps the open tool windows, the
// tray icon (when the desktop has a tray and the preference is on), the per-user local socket
// through which a second start hands over its tool, the menus every tool window and the tray
// share, the system information commands, the preferences sheet and the port descriptions window.

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "linkbench/AppShell.h"
#include "linkbench/OptionsSheet.h"
#include "linkbench/PortDescriptionTable.h"
#include "linkbench/ToolViews.h"
#include "platform/MessageBox.h"
#include "platform/ui/QtMessageSink.h"
#include "platform/ui/SingleInstance.h"

class QMenu;
class QMenuBar;
class QSystemTrayIcon;
class QWidget;

namespace zwl::ui {

class PortDescriptionsWindow;
class ToolWindow;

// ZWLinkbench's message boxes show the information icon when their flags name none.
inline constexpr zw::MessageBoxStyle kMessageStyle{QMessageBox::Information, zw::idb::Cancel};

class LinkbenchApp final : public QObject, public TrayIconSwitch {
 public:
  explicit LinkbenchApp(int commandLineTool);
  ~LinkbenchApp() override;

  // Listens for later starts. When another copy of this user already runs, this copy should end
  // with the exit code answered: 0 when the running copy was handed `tool`, 1 when it does not
  // answer (the user was told so); nothing when this copy runs.
  std::optional<int> ClaimInstance(int tool);
  // After the claim: the tray icon, then the first tool window (command line) or the start-up tool.
  void Start();

  void OnCommand(int command);
  ToolWindow* OpenTool(int tool);
  void Exit();
  // The program is ending: a settings save that fails from here on is told once, by the exit's
  // last save, as lost (the running message promises a later save that never comes).
  void ReportSavesAtExitOnly();
  bool Exiting() const { return exiting_; }

  void AddToolsMenu(QMenuBar& bar, bool trayMenu);
  void AddOpenTool(ToolWindow* window);
  void RemoveOpenTool(ToolWindow* window);
  void ForgetToolWindow(ToolWindow* window);
  const std::vector<ToolWindow*>& OpenTools() const { return open_; }
  int WindowCount() const { return static_cast<int>(windows_.size()); }
  void SaveWindowPosition(QWidget& window);
  void RestoreWindowPosition(QWidget& window);

  zw::MessageSink& Messages() { return messages_; }
  // The desktop's viewer for `file`; `failed` as ToolWindowHost::OpenFile says.
  void OpenFile(const std::filesystem::path& file, std::function<void(int code)> failed);
  // The same for a text file the program shows, telling the user when no viewer took it.
  void OpenTextFile(const std::filesystem::path& file);
  // Help (the Help buttons, Help Topics): opens the readme, as ReadMe does.
  void ShowHelp(int topic);
  void ShowSystemInfo(SystemInfo info);
  void ShowPortDescriptions(CommandTarget* requester);
  // The program's readme.txt (beside the program), opened by the ReadMe command.
  static std::filesystem::path ReadMeFile();
  const CPortDescription* ChosenPortDescription() const;

  // TrayIconSwitch.
  void AddTrayIcon() override;
  void DeleteTrayIcon() override;
  bool TrayIconShown() const;

 private:
  void OnTrayActivated(int reason);
  void BuildMenu(QMenu& menu, bool trayMenu);
  // Moves a tool window about to open off the place of every other open tool window.
  void CascadeOverOpenTools(ToolWindow& window);
  void ShowPreferences();
  void ShowAbout();
  void ShowReadMe();
  void CloseAllTools();
  void CancelAllTools();
  void FinishExit();

  int commandLineTool_;
  zw::QtMessageSink messages_{nullptr, kMessageStyle};
  std::vector<ToolWindow*> open_;     // the open-tool list of the tool windows' logic
  std::vector<ToolWindow*> windows_;  // every window not yet destroyed
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::unique_ptr<QMenu> trayMenu_;
  std::unique_ptr<zw::SingleInstance> instance_;
  PortDescriptionsWindow* portWindow_ = nullptr;
  bool exiting_ = false;
};

}  // namespace zwl::ui
