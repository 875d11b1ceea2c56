#pragma once
// The commands the application object answers itself (those that belong to no one window): the
// capture settings that need no capture window, the filters and name table windows, the display
// formats that are plain preference values, the decoder switches, the notification and HTML
// output settings, the log window, help, the about box, the maker's web pages, the status-bar
// mode texts; and the two messages the application hears: files dropped on the main window and
// a change of the system's settings.
//
// The table is logic; the windows are reached through AppCommandsUi (the main frame in the
// program) and the capture subsystem through AppCapturePort (filled by the program's main, so
// that this library does not link the capture library). An empty port entry is a window or
// dialog that is not there: its command stays greyed.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/base/Commands.h"
#include "analyzer/shell/AppHooks.h"

namespace zx {

// What the application's commands need of the windows.
class AppCommandsUi {
 public:
  virtual ~AppCommandsUi() = default;
  // Whether the document manager has a current document.
  virtual bool HasCurrentDocument() = 0;
  // Whether mail can be sent (no mail service on this platform: false).
  virtual bool MailAvailable() = 0;
  // The MDI children's control ids, the active child first, then down the window order.
  virtual std::vector<int> ChildControlIds() = 0;
  // Queues command `id` to the main frame.
  virtual void PostCommand(int id) = 0;
  // The MDI client's Close all.
  virtual void CloseAllChildren() = 0;
  // Brings the capture window's child frame to the top when it exists.
  virtual void BringCaptureWindowToTop() = 0;
  // Opens the help contents; true when the help opened.
  virtual bool OpenHelpContents() = 0;
  virtual void SetHelpUsed(bool used) = 0;
  virtual void ShowAbout() = 0;
  // Opens a web address with the desktop's browser (only addresses MakerPageUrl made).
  virtual void OpenUrl(const std::string& url) = 0;
  // The main frame lays out its bars again.
  virtual void Relayout() = 0;
  // The application's printer object is replaced by one for the default printer.
  virtual void ReplacePrinter() = 0;
};

// What they need of the capture subsystem.
struct AppCapturePort {
  std::function<bool()> captureDocExists;
  std::function<bool()> isCapturing;
  // Loads a packet file into the capture document; it reports its own failures (and refuses
  // while a capture runs).
  std::function<void(const std::string& path)> openPacketFile;
  // The filter document's filter mode; nullopt without a filter document.
  std::function<std::optional<int>()> filterMode;
  std::function<void()> showFiltersWindow;
  std::function<void()> showNameTable;
  // Whether the start (false) or stop (true) trigger has a time or filter condition.
  std::function<bool(bool stopTrigger)> triggerArmed;
  // Edits one trigger (EditTrigger's steps over the real triggers); true on OK.
  std::function<bool(bool stopTrigger)> editTrigger;
};

// The steps of editing a trigger: `editWorkingCopy` copies the live trigger into a working one
// and runs the editor on it (true on OK); on OK `applyWorkingCopy` assigns it back, saves it and
// tells the filter document; for the stop trigger `updateStopBaseCode` runs afterwards whether
// or not OK was chosen. Returns the editor's answer.
bool EditTrigger(bool stopTrigger, const std::function<bool()>& editWorkingCopy,
                 const std::function<void()>& applyWorkingCopy, const std::function<void()>& updateStopBaseCode);

// Whether turning on HTML output should ask to open the statistics windows: output is on and
// none of the windows HTML output covers (`htmlWindows`, which the statistics register) is open.
// On Yes their commands are posted in order.
bool HtmlOutputNeedsQuestion(std::span<const int> childControlIds, int outputStats,
                             std::span<const HtmlStatisticsWindow> htmlWindows);
inline constexpr std::string_view kHtmlQuestion =
    "HTML output is enabled, but no statistics windows are open.\r\n"
    "Do you want to open all statistics windows now?";

// Whether Print and Page Setup are enabled: an active child, a usable printer, and a window that
// can print with at least one page (nullopt: the window cannot print).
bool PrintEnabled(bool hasActiveChild, bool printerUsable, std::optional<int> printPageCount);

// A printer as the system names it.
struct PrinterIdentity {
  std::string device, driver, port;
  bool setupError = false;
};
// Splits the default printer entry "device,driver,port" at its commas.
PrinterIdentity ParseDefaultPrinterEntry(std::string_view entry);
// Whether the application's printer object is to be replaced after a settings change: when the
// entry could not be read, there is no printer object, it reports an error or names another
// device, driver or port. Never while a printout runs (the object is in use).
bool PrinterChanged(const std::optional<PrinterIdentity>& entry, const PrinterIdentity* held, bool printing);

// The address of one of the maker's pages: `base` ("https://host[/...]") with `path` appended.
// nullopt unless the base is an http or https address with a host and without spaces or
// control characters.
std::optional<std::string> MakerPageUrl(std::string_view base, std::string_view path);
// The maker's site as the settings give it (Web/SiteAddress).
std::string MakerSiteAddress();

// The application's command table and its two messages.
class AppCommands {
 public:
  AppCommands(AppCommandsUi& ui, AppCapturePort capture);
  ~AppCommands();
  AppCommands(const AppCommands&) = delete;
  AppCommands& operator=(const AppCommands&) = delete;

  // Enters every command into `table` (the application object's own table).
  void Install(CommandTable& table);
  // Files dropped on the main window, in drop order: each is loaded into the capture document;
  // without one they are ignored.
  void FilesDropped(std::span<const std::string> paths);
  // The system's settings changed: number format, default printer, bar layout.
  void SettingsChanged(const std::optional<PrinterIdentity>& defaultPrinter, const PrinterIdentity* held,
                       bool printing);

 private:
  void HtmlOutput();

  AppCommandsUi& ui_;
  AppCapturePort capture_;
};

// The application's commands object while one exists; null otherwise.
AppCommands* TheAppCommands();

}  // namespace zx
