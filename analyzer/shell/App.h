#pragma once
// zxApp: the analyzer's application object without its windows. It runs the start-up sequence
// (settings, help, splash, protocol tree, capture support, triggers, the name and filter files,
// the main frame and its bars, the capture document and its adapter, the log, plug-ins,
// the windows of the last run, the managers, the command line), routes commands that no window
// took, keeps the workspace (tool bar place, the list of open windows) and runs the shut-down
// sequence.
//
// What it needs of the windows is AppUi (the Qt layer in the program, a recorder in tests);
// what it needs of the capture subsystem is AppServices (installed by the program's main, so
// that this library does not link the capture library); the other subsystems are reached
// through the hooks of AppHooks.h, which their installers fill.
//
// All of this runs on the user-interface thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/Commands.h"
#include "analyzer/base/DocView.h"

namespace zx {

struct Edition;
class PluginHostDocument;
class zxCapDoc;

// Where the tool bar sits: the docking side as the workspace stores it (1 top, 2 bottom,
// 3 left, 4 right; 0 when it is not docked) and its window's screen position.
struct ToolBarPlace {
  int side = 1;
  int left = 0;
  int top = 0;
};

class AppUi {
 public:
  virtual ~AppUi() = default;
  // A message box without owner, captioned with the product title.
  virtual void ShowMessageNoOwner(std::string_view text, unsigned flags) = 0;
  // Context help; false when it is not available.
  virtual bool InitContextHelp() = 0;
  virtual void Beep() = 0;
  virtual void ShowSplash() = 0;
  // The main frame with its client, harbor, tool bar and status bar (both made hidden);
  // false when the frame could not be made.
  virtual bool CreateMainFrame() = 0;
  // The tool bar's place as it stands now.
  virtual ToolBarPlace GetToolBarPlace() = 0;
  virtual void DockToolBar(const ToolBarPlace& place) = 0;  // shows it at that place
  virtual void UndockToolBar() = 0;                          // hides it
  virtual bool ToolBarVisible() = 0;
  virtual bool StatusBarVisible() = 0;
  // The frame's status-bar toggle (queued, as a posted command).
  virtual void ToggleStatusBar() = 0;
  // The main frame's stored placement applied; false when none could be.
  virtual bool RestoreMainPlacement() = 0;
  virtual void ShowMainDefault() = 0;
  // Queues command `id` to the main frame (it runs after the current event).
  virtual void PostCommand(int id) = 0;
  // The control ids of the MDI children, the active one first, then down the window order.
  virtual std::vector<int> ChildControlIds() = 0;
  // Wraps a new document view in a child frame (icon, placement, maximised rule).
  virtual void WrapView(TView& view) = 0;
  // Every window and document agrees to close.
  virtual bool WindowsCanClose() = 0;
  // Help: the topic `contextId`, or the contents with -1; false when there is no help to open.
  // CloseHelp when quitting.
  virtual bool OpenHelp(int contextId) = 0;
  virtual void CloseHelp() = 0;
  // The file types changed under `dataHome`: refresh the desktop's caches in the background.
  virtual void FileTypesChanged(const std::filesystem::path& dataHome) = 0;
};

// The capture subsystem's part of start-up and shut-down. Empty entries do nothing.
struct AppServices {
  std::function<bool()> initPrefs;                // default: InitPrefs of the edition
  std::function<bool()> initTaxons;               // default: InitTaxons
  std::function<void()> initCaptureSupport;       // join the driver's users, reach vaned
  std::function<void()> shutdownCaptureSupport;
  std::function<void()> createTriggers, saveTriggers;
  std::function<void()> loadRecentFiles, saveRecentFiles;
  // The name lookups: started with the application object, ended in the shut-down sequence.
  std::function<void()> nameLookupInit, nameLookupShutdown;
  // The adapter of the settings (or the user's choice) opened, then notice 2010 to the views.
  std::function<void(TDocument& captureDoc)> openAdapter;
  // Stops a running capture and closes the board (before capture support goes).
  std::function<void(TDocument& captureDoc)> closeCaptureDoc;
  // Loads a packet or trace file into the capture document.
  std::function<bool(TDocument& captureDoc, const std::filesystem::path& file)> openPacketFile;
  std::function<PluginHostDocument*(TDocument& captureDoc)> pluginDocument;
  std::function<zxCapDoc*(TDocument& captureDoc)> captureDocument;
  // The capture window's packet list and the capture window, in that order (empty when the
  // capture window is not open): they get every command the application itself does not take.
  std::function<std::vector<CommandTarget*>()> captureTargets;
  // The program file's full path (the desktop entry's Exec line).
  std::filesystem::path programFile;
};

// The folder of the user guides the build writes beside the program (DOCS/ in the program
// folder) when it holds the analyzer's guide, analyzer.md.
std::optional<std::filesystem::path> GuidesFolder();
// What Help Topics and F1 say, there being no help pages: where the analyzer's guide is when
// the guides folder is known, else only that there is no help.
std::string NoHelpText(const Edition& edition, const std::optional<std::filesystem::path>& guides);

class zxApp {
 public:
  // Takes services.nameLookupInit at once.
  zxApp(const Edition& edition, AppUi& ui, AppServices services);
  // The shut-down sequence when start-up got far enough and Shutdown has not run.
  ~zxApp();
  zxApp(const zxApp&) = delete;
  zxApp& operator=(const zxApp&) = delete;

  // The three templates (any may be null: that step is skipped).
  void SetTemplates(TDocTemplate* packets, TDocTemplate* names, TDocTemplate* filters);

  // The start-up sequence; 0 to run the program, otherwise the exit code.
  int InitInstance(std::span<const std::string> args);
  // The shut-down sequence (runs once).
  void Shutdown();

  // Sets ClosingDown and asks the windows; a refusal clears ClosingDown again.
  bool CanClose();
  // The application's routing of a command no window took: own table, then the capture
  // window's packet list, then the capture window. A call nested in another returns false.
  bool Find(int id);
  // The same walk for a command's look; disabled when nobody knows it.
  CommandState Query(int id);
  // F1 over a menu: true when the command `id` is to show its help instead of running (the
  // help has been opened and F1Pending cleared).
  bool InterceptForHelp(int id, bool f1Down);
  // Opens the help at `contextId` (-1: the contents); without help installed it says so in a
  // message box. True when the help opened.
  bool ShowHelp(int contextId);

  // Opens the files the command line names (a relative name is taken from the folder the
  // program was started in, not the program folder start-up changes to) and registers or
  // removes the file types.
  void ProcessCommandLine(std::span<const std::string> args);
  void RegisterFileTypes();
  void UnregisterFileTypes();
  void SaveWorkspace();
  void RestoreWindows();
  void ShowStatusBar();
  void HideStatusBar();
  void ShowToolBar();
  void HideToolBar();
  void EvNewView(TView& view);

  TDocManager& DocManager() { return docManager_; }
  CommandTable& OwnCommands() { return ownCommands_; }
  const Edition& GetEdition() const { return edition_; }
  AppUi& Ui() { return ui_; }
  // The capture document made at start-up; null before and after.
  TDocument* CaptureDocument() const { return captureDoc_; }
  const ToolBarPlace& ToolBarPlaceField() const { return toolBar_; }

  bool Printing = false;
  bool HelpUsed = false;
  bool F1Pending = false;
  bool ClosingDown = false;

 private:
  void OpenConfigDocument(TDocTemplate* tpl, std::string_view valueName, std::string_view defaultPath);

  const Edition& edition_;
  AppUi& ui_;
  AppServices services_;
  TDocManager docManager_;
  CommandTable ownCommands_;
  TDocTemplate* packetTemplate_ = nullptr;
  TDocTemplate* nameTemplate_ = nullptr;
  TDocTemplate* filterTemplate_ = nullptr;
  TDocument* captureDoc_ = nullptr;
  ToolBarPlace toolBar_;
  std::filesystem::path startFolder_;
  enum class Stage { Constructed, CaptureSupport, Running, Shut } stage_ = Stage::Constructed;
  int findDepth_ = 0;
};

// The application object while it exists; null otherwise.
zxApp* TheApp();

}  // namespace zx
