#include "analyzer/shell/AppCommands.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "analyzer/base/CommandIds.h"
#include "analyzer/base/Messages.h"
#include "analyzer/shell/AppHooks.h"
#include "analyzer/base/NumberFormat.h"
#include "analyzer/base/Prefs.h"
#include "platform/MessageBox.h"

namespace zx {
namespace {

AppCommands* g_appCommands = nullptr;

constexpr std::string_view kDisplay = "Display";
constexpr std::string_view kDecode = "Decode";

void Toggle(std::string_view section, std::string_view name, int bit, int def) {
  PutPrefInt(section, name, GetPrefInt(section, name, def) ^ bit);
}

// The enabler for a command whose window or dialog may be missing.
CommandTable::Enabler GreyUnless(std::function<bool()> present) {
  return [present = std::move(present)](int, CommandState& state) { state.enabled = present(); };
}

}  // namespace

bool EditTrigger(bool stopTrigger, const std::function<bool()>& editWorkingCopy,
                 const std::function<void()>& applyWorkingCopy, const std::function<void()>& updateStopBaseCode) {
  const bool ok = editWorkingCopy && editWorkingCopy();
  if (ok && applyWorkingCopy) applyWorkingCopy();
  if (stopTrigger && updateStopBaseCode) updateStopBaseCode();
  return ok;
}

bool HtmlOutputNeedsQuestion(std::span<const int> childControlIds, int outputStats,
                             std::span<const HtmlStatisticsWindow> htmlWindows) {
  if (outputStats == 0 || htmlWindows.empty()) return false;
  return std::none_of(childControlIds.begin(), childControlIds.end(), [htmlWindows](int id) {
    return std::any_of(htmlWindows.begin(), htmlWindows.end(),
                       [id](const HtmlStatisticsWindow& window) { return window.windowId == id; });
  });
}

bool PrintEnabled(bool hasActiveChild, bool printerUsable, std::optional<int> printPageCount) {
  return hasActiveChild && printerUsable && printPageCount.has_value() && *printPageCount != 0;
}

PrinterIdentity ParseDefaultPrinterEntry(std::string_view entry) {
  PrinterIdentity id;
  std::size_t first = entry.find(',');
  id.device = std::string(entry.substr(0, first));
  if (first == std::string_view::npos) return id;
  std::size_t second = entry.find(',', first + 1);
  id.driver = std::string(entry.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                  : second - first - 1));
  if (second != std::string_view::npos) id.port = std::string(entry.substr(second + 1));
  return id;
}

bool PrinterChanged(const std::optional<PrinterIdentity>& entry, const PrinterIdentity* held, bool printing) {
  if (printing) return false;
  if (!entry || held == nullptr || held->setupError) return true;
  return held->device != entry->device || held->driver != entry->driver || held->port != entry->port;
}

std::optional<std::string> MakerPageUrl(std::string_view base, std::string_view path) {
  for (char c : base) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\') {
      return std::nullopt;
    }
  }
  std::size_t colon = base.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  std::string scheme(base.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = base.substr(colon + 3);
  std::size_t hostEnd = rest.find_first_of("/?#");
  std::string_view host = rest.substr(0, hostEnd);
  if (host.empty() || host.find('@') != std::string_view::npos) return std::nullopt;
  std::string url(base);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  return url;
}

std::string MakerSiteAddress() { return GetPrefString("Web", "SiteAddress", "https://www.zwgroup.com"); }

AppCommands::AppCommands(AppCommandsUi& ui, AppCapturePort capture) : ui_(ui), capture_(std::move(capture)) {
  g_appCommands = this;
}

AppCommands::~AppCommands() {
  if (g_appCommands == this) g_appCommands = nullptr;
}

AppCommands* TheAppCommands() { return g_appCommands; }

void AppCommands::Install(CommandTable& t) {
  auto captureIdle = [this] {
    return capture_.captureDocExists && capture_.captureDocExists() && !(capture_.isCapturing && capture_.isCapturing());
  };

  // Log window.
  t.Add(
      cmd::ShowLogWindow,
      [](int) {
        AppPluginHostHooks& n = AppPluginHost();
        if (n.logWindowVisible && n.logWindowVisible()) {
          if (n.closeLogWindow) n.closeLogWindow();
        } else if (n.showLogWindow) {
          n.showLogWindow();
        }
      },
      [](int, CommandState& s) {
        AppPluginHostHooks& n = AppPluginHost();
        s.enabled = static_cast<bool>(n.showLogWindow);
        const bool visible = n.logWindowVisible && n.logWindowVisible();
        // The key is O, as the menu's own text has it: L belongs to Load Packets.
        s.text = visible ? "Hide L&og Window" : "Show L&og Window";
      });

  // Send: enabled only with a current document and mail; there is no mail service, so it stays
  // disabled and has no handler.
  t.Add(cmd::Send, {}, [this](int, CommandState& s) { s.enabled = ui_.HasCurrentDocument() && ui_.MailAvailable(); });

  // Filters window (menu and tool-bar button).
  auto filtersEnabler = [this](int id, CommandState& s) {
    s.enabled = static_cast<bool>(capture_.showFiltersWindow);
    std::optional<int> mode = capture_.filterMode ? capture_.filterMode() : std::nullopt;
    s.checked = mode.has_value() && *mode != 0;
    if (id == cmd::FiltersButton) s.text = "Filters";
  };
  auto filters = [this](int) {
    if (capture_.showFiltersWindow) capture_.showFiltersWindow();
  };
  t.Add(cmd::Filters, filters, filtersEnabler);
  t.Add(cmd::FiltersButton, filters, filtersEnabler);

  // Triggers.
  auto armed = [this](bool stop) { return capture_.triggerArmed && capture_.triggerArmed(stop); };
  t.Add(
      cmd::TriggerStop, [this](int) { if (capture_.editTrigger) capture_.editTrigger(true); },
      [this, armed](int, CommandState& s) {
        s.enabled = static_cast<bool>(capture_.editTrigger);
        s.checked = armed(true);
      });
  t.Add(
      cmd::TriggerStart, [this](int) { if (capture_.editTrigger) capture_.editTrigger(false); },
      [this, armed, captureIdle](int, CommandState& s) {
        s.enabled = static_cast<bool>(capture_.editTrigger) && captureIdle();
        s.checked = armed(false);
      });

  // Network speed and capture buffer.
  t.Add(
      cmd::NetworkSpeed,
      [](int) {
        AppOptionDialogs& n = AppDialogs();
        if (!n.networkSpeedDialog) return;
        int kbits = GetPrefInt("Capture", "LinkSpeedKBits", 0);
        if (n.networkSpeedDialog(kbits)) PutPrefInt("Capture", "LinkSpeedKBits", kbits);
      },
      [captureIdle](int, CommandState& s) {
        s.enabled = static_cast<bool>(AppDialogs().networkSpeedDialog) && captureIdle();
      });
  t.Add(
      cmd::CaptureBuffer,
      [](int) {
        if (AppDialogs().captureOptionsDialog) AppDialogs().captureOptionsDialog();
      },
      [captureIdle](int, CommandState& s) {
        s.enabled = static_cast<bool>(AppDialogs().captureOptionsDialog) && captureIdle();
      });

  // Option sheets.
  t.Add(
      cmd::DisplayOptions,
      [](int) {
        if (AppDialogs().displayOptionsSheet) AppDialogs().displayOptionsSheet();
      },
      GreyUnless([] { return static_cast<bool>(AppDialogs().displayOptionsSheet); }));
  t.Add(
      cmd::Notifications,
      [](int) {
        if (AppNotifications().notificationOptionsSheet) AppNotifications().notificationOptionsSheet();
      },
      GreyUnless([] { return static_cast<bool>(AppNotifications().notificationOptionsSheet); }));

  // Node display format: the two address items flip bit 0, the name item bit 1.
  t.Add(cmd::PhysicalAddress, [](int) { Toggle(kDisplay, "NodeFormat", 1, 3); },
        [](int, CommandState& s) {
          s.enabled = true;
          s.checked = (GetPrefInt(kDisplay, "NodeFormat", 3) & 1) == 0;
        });
  t.Add(cmd::LogicalAddress, [](int) { Toggle(kDisplay, "NodeFormat", 1, 3); },
        [](int, CommandState& s) {
          s.enabled = true;
          s.checked = (GetPrefInt(kDisplay, "NodeFormat", 3) & 1) != 0;
        });
  t.Add(cmd::NameEntry, [](int) { Toggle(kDisplay, "NodeFormat", 2, 3); },
        [](int, CommandState& s) {
          s.enabled = true;
          s.checked = (GetPrefInt(kDisplay, "NodeFormat", 3) & 2) != 0;
        });

  // Radio groups: the item whose offset from the first id equals the stored value is checked.
  auto radio = [&t](int first, int last, std::string_view name, int def) {
    std::string value(name);
    t.AddRange(
        first, last, [first, value](int id) { PutPrefInt(kDisplay, value, id - first); },
        [first, value, def](int id, CommandState& s) {
          s.enabled = true;
          s.checked = GetPrefInt(kDisplay, value, def) == id - first;
        });
  };
  radio(cmd::ColorSource, cmd::NoColor, "ColorFormat", 0);
  radio(cmd::TimeAbsolute, cmd::TimeRelative, "TimeStampFormat", 0);
  radio(cmd::Milliseconds, cmd::Microseconds, "TimeStampPrecision", 1);

  // Decoder switches.
  const std::pair<int, std::string_view> decoder[] = {
      {cmd::DecodeRaw, "DecodeRaw"}, {cmd::DecodeEbcdic, "EBCDIC"}, {cmd::DecodeOffsets, "ShowOffsets"},
      {cmd::QueryUnknownTypes, "QueryUnknownTypes"}};
  for (const auto& [id, name] : decoder) {
    std::string value(name);
    t.Add(id, [value](int) { PutPrefInt(kDecode, value, GetPrefInt(kDecode, value, 0) == 0 ? 1 : 0); },
          [value](int, CommandState& s) {
            s.enabled = true;
            s.checked = GetPrefInt(kDecode, value, 0) != 0;
          });
  }

  // HTML output.
  t.Add(
      cmd::HtmlOutput, [this](int) { HtmlOutput(); },
      [](int, CommandState& s) {
        s.enabled = static_cast<bool>(AppStatistics().htmlOptionsDialog);
        s.checked = GetPrefInt("HtmlOutput", "OutputStats", 0) != 0;
      });

  // Name table window.
  t.Add(
      cmd::NameTable, [this](int) { if (capture_.showNameTable) capture_.showNameTable(); },
      [this](int, CommandState& s) { s.enabled = static_cast<bool>(capture_.showNameTable); });

  t.Add(cmd::CloseAllWindows, [this](int) { ui_.CloseAllChildren(); });
  t.Add(cmd::CaptureWindowToTop, [this](int) { ui_.BringCaptureWindowToTop(); });
  t.Add(cmd::HelpTopics, [this](int) { ui_.SetHelpUsed(ui_.OpenHelpContents()); });
  t.Add(cmd::About, [this](int) { ui_.ShowAbout(); });

  const std::pair<int, std::string_view> pages[] = {{cmd::ProductNews, "/news/"},
                                                     {cmd::TechnicalSupport, "/support/"},
                                                     {cmd::ProfessionalServices, "/services/"},
                                                     {cmd::HomePage, "/"}};
  for (const auto& [id, path] : pages) {
    std::string p(path);
    t.Add(id, [this, p](int) {
      if (std::optional<std::string> url = MakerPageUrl(MakerSiteAddress(), p)) ui_.OpenUrl(*url);
    });
  }

  // The status-bar mode gadgets: texts only.
  const std::pair<int, std::string_view> gadgets[] = {{cmd::CaptureModeGadget, "Capture mode"},
                                                       {cmd::SendModeGadget, "Send mode"},
                                                       {cmd::FilterModeGadget, "Filter mode"}};
  for (const auto& [id, text] : gadgets) {
    std::string label(text);
    t.Add(id, {}, [label](int, CommandState& s) { s.text = label; });
  }
}

void AppCommands::HtmlOutput() {
  AppStatsHooks& stats = AppStatistics();
  if (!stats.htmlOptionsDialog) return;
  stats.htmlOptionsDialog();
  std::vector<int> children = ui_.ChildControlIds();
  if (!HtmlOutputNeedsQuestion(children, GetPrefInt("HtmlOutput", "OutputStats", 0), stats.htmlWindows)) return;
  if (ShowMessage(kHtmlQuestion, zw::mb::YesNo | zw::mb::IconQuestion) != zw::idb::Yes) return;
  for (const HtmlStatisticsWindow& window : stats.htmlWindows) ui_.PostCommand(window.command);
}

void AppCommands::FilesDropped(std::span<const std::string> paths) {
  if (!capture_.captureDocExists || !capture_.captureDocExists() || !capture_.openPacketFile) return;
  // A copy: loading a file may run the event loop (progress), which may deliver another drop.
  std::vector<std::string> list(paths.begin(), paths.end());
  for (const std::string& path : list) capture_.openPacketFile(path);
}

void AppCommands::SettingsChanged(const std::optional<PrinterIdentity>& defaultPrinter, const PrinterIdentity* held,
                                  bool printing) {
  InitNumberFormat();
  if (PrinterChanged(defaultPrinter, held, printing)) ui_.ReplacePrinter();
  ui_.Relayout();
}

}  // namespace zx
