#include "analyzer/shell/App.h"

#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "analyzer/shell/CommandLine.h"
#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/shell/FileTypes.h"
#include "analyzer/shell/AppHooks.h"
#include "analyzer/base/Prefs.h"
#include "analyzer/base/ProtocolTree.h"
#include "analyzer/shell/Workspace.h"
#include "platform/AppPaths.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"

namespace zx {
namespace {

zxApp* g_app = nullptr;

constexpr std::string_view kWorkspace = "Workspace";
constexpr std::string_view kRestoreWindowsData = "RestoreWindowsData";

std::string WorkspaceKey() { return PrefsRootKey() + "\\Workspace"; }

template <typename F, typename... A>
void Call(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

// Makes an empty file where none is; never opens (let alone truncates) one that is there.
bool CreateEmptyFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Copies `from` to `to` (made 0600, never over anything already there); false, with no partial
// file left, when that cannot be done. The copy is made in a temporary file and linked into place
// only once whole, so a crash or a kill in the middle never leaves a cut-short `to` (which would
// never be copied again); the temporary file is cleaned up at the next start.
bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  if (to.has_parent_path()) std::filesystem::create_directories(to.parent_path(), ec);
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  std::string temp;
  const int out = zw::CreateTemporaryFile(to, temp);  // made 0600, locked while it is written
  if (out < 0) {
    ::close(in);
    return false;
  }
  char chunk[65536];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(in, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, chunk + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  ::close(in);
  if (ok && ::fsync(out) != 0) ok = false;
  // link() never replaces: a file that appeared at `to` meanwhile stays as it is. Linked and
  // unlinked while still locked, like every save's temporary.
  if (ok && ::link(temp.c_str(), to.c_str()) != 0) ok = false;
  ::unlink(temp.c_str());
  if (::close(out) != 0) ok = false;
  return ok;
}

// The file a configuration setting names. A relative name is the user's own copy in the user's
// data folder; on first use the program folder's default of that name is copied there, so that
// the user's changes are never written into the program folder.
std::filesystem::path ConfigFilePath(std::string_view stored, const std::filesystem::path& userFolder) {
  const std::filesystem::path resolved = zw::ResolveDataPath(stored, userFolder);
  std::string text(stored);
  std::replace(text.begin(), text.end(), '\\', '/');
  const std::filesystem::path relative(text);
  if (relative.empty() || relative.is_absolute()) return resolved;
  const std::filesystem::path inUser = userFolder / relative;
  if (resolved == inUser) return resolved;
  return CopyToNewFile(resolved, inUser) ? inUser : resolved;
}

}  // namespace

zxApp* TheApp() { return g_app; }

zxApp::zxApp(const Edition& edition, AppUi& ui, AppServices services)
    : edition_(edition), ui_(ui), services_(std::move(services)) {
  docManager_.SetViewCreatedHook([this](TView& view) { EvNewView(view); });
  Call(services_.nameLookupInit);
}

zxApp::~zxApp() {
  Shutdown();
  if (g_app == this) g_app = nullptr;
}

void zxApp::SetTemplates(TDocTemplate* packets, TDocTemplate* names, TDocTemplate* filters) {
  packetTemplate_ = packets;
  nameTemplate_ = names;
  filterTemplate_ = filters;
  for (TDocTemplate* tpl : {packets, names, filters}) {
    if (tpl != nullptr) docManager_.AddTemplate(*tpl);
  }
}

void zxApp::OpenConfigDocument(TDocTemplate* tpl, std::string_view valueName, std::string_view defaultPath) {
  if (tpl == nullptr) return;
  const std::string stored = GetPrefString("ConfigFiles", valueName, defaultPath);
  const std::filesystem::path path = ConfigFilePath(stored, edition_.UserDataFolder());
  std::error_code ec;
  // Anything at the path (also a file that cannot be read, or a dangling link) counts as there.
  const bool exists = std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
  if (!exists && !CreateEmptyFile(path)) return;  // neither found nor made: run without it
  docManager_.CreateDoc(*tpl, path);
}

int zxApp::InitInstance(std::span<const std::string> args) {
  // 1. The application object is reachable from here on.
  g_app = this;
  std::error_code cwdError;
  startFolder_ = std::filesystem::current_path(cwdError);

  // 2. Context help.
  if (!ui_.InitContextHelp()) ui_.Beep();

  // Saves that a crash or a power cut interrupted left their temporary files in our folders.
  // The user's data folder holds CONFIG/ (names, filters) and HTML/, which the clean-up covers.
  const FileTypeFiles types = MakeFileTypeFiles(edition_, services_.programFile, zw::DataHome());
  zw::RemoveInterruptedSaves({edition_.SettingsFile().parent_path(), edition_.UserDataFolder(), edition_.CacheFolder()},
                             {types.desktopFile, types.mimePackage});

  // 3. Settings. A damaged settings file has been moved aside: say so once and run on defaults.
  const std::string damage = OpenPrefsStore(edition_);
  const bool prefsReady = services_.initPrefs ? services_.initPrefs() : InitPrefs(edition_);
  if (!prefsReady) {
    ui_.ShowMessageNoOwner("Couldn't initialize preferences!", zw::mb::Ok | zw::mb::IconExclamation);
    return 1;
  }
  if (!damage.empty()) ui_.ShowMessageNoOwner(damage, zw::mb::Ok | zw::mb::IconExclamation);

  // 4. Relative paths are relative to the program folder.
  ChangeToProgramDirectory();

  // 5. Splash.
  ui_.ShowSplash();

  // 6. The protocol tree.
  const bool taxons = services_.initTaxons ? services_.initTaxons() : InitTaxons();
  if (!taxons) {
    ui_.ShowMessageNoOwner("Couldn't initialize Taxons!", zw::mb::Ok | zw::mb::IconExclamation);
    return 1;
  }

  // 7. Capture support (the driver reached through vaned).
  Call(services_.initCaptureSupport);
  stage_ = Stage::CaptureSupport;

  // 8. Decode tracing and echo on capture start are off in every run.
  PutPrefInt("Decode", "DecodeTrace", 0);
  PutPrefInt("Send", "EchoOnCapture", 0);

  // 9. Triggers.
  Call(services_.createTriggers);

  // 10, 11. The name file and the filter file (made empty when missing).
  OpenConfigDocument(nameTemplate_, "NamesFile", edition_.namesFile);
  OpenConfigDocument(filterTemplate_, "FiltersFile", edition_.filtersFile);

  // 12-16. The main frame with its harbor, tool bar and status bar.
  if (!ui_.CreateMainFrame()) return 1;
  const ToolBarPlace made = ui_.GetToolBarPlace();
  toolBar_.side = GetPrefInt(kWorkspace, "ToolBarAbsLoc", 1);
  toolBar_.left = GetPrefInt(kWorkspace, "ToolBarPosLeft", made.left);
  toolBar_.top = GetPrefInt(kWorkspace, "ToolBarPosTop", made.top);
  ui_.DockToolBar(toolBar_);

  // 17. Bars as the user left them.
  if (GetPrefInt(kWorkspace, "ShowToolBar", 1) == 0) HideToolBar();
  if (GetPrefInt(kWorkspace, "ShowStatusBar", 1) != 0) ShowStatusBar();

  // 18. The main window where it was.
  if (!ui_.RestoreMainPlacement()) ui_.ShowMainDefault();

  // 19. The capture document (the only template the user sees).
  captureDoc_ = docManager_.CreateAnyDoc();
  if (captureDoc_ == nullptr) {
    Call(services_.shutdownCaptureSupport);
    stage_ = Stage::Shut;
    return 1;
  }
  stage_ = Stage::Running;

  // 20. Its adapter.
  Call(services_.openAdapter, *captureDoc_);

  // 21. The log.
  AppPluginHostHooks& host = AppPluginHost();
  Call(host.openLogFile);
  Call(host.writeLogStamped, edition_.LaunchedLogLine());

  // 22. Plug-ins.
  if (host.createPluginManager && services_.pluginDocument) {
    if (PluginHostDocument* doc = services_.pluginDocument(*captureDoc_)) {
      host.createPluginManager(std::filesystem::path(ProgramDirectory()) / "PLUGINS", *doc);
    }
  }

  // 23. The windows of the last run.
  RestoreWindows();

  // 24. Managers and the recent files.
  Call(AppNotifications().loadPagingSettings);
  Call(AppNotifications().startSmtpManager);
  AppStatsHooks& stats = AppStatistics();
  if (stats.startSummaryStats && services_.captureDocument) {
    if (zxCapDoc* doc = services_.captureDocument(*captureDoc_)) stats.startSummaryStats(*doc);
  }
  Call(stats.startHtmlOutput);
  Call(services_.loadRecentFiles);

  // 25. The command line.
  ProcessCommandLine(args);
  return 0;
}

void zxApp::Shutdown() {
  if (stage_ == Stage::Constructed || stage_ == Stage::Shut) {
    stage_ = Stage::Shut;
    return;
  }
  const Stage reached = stage_;
  stage_ = Stage::Shut;
  AppPluginHostHooks& host = AppPluginHost();
  if (reached == Stage::Running) {
    // 1. Statistics. 2. Recent files. 3. Managers and plug-ins.
    Call(AppStatistics().stopHtmlOutput);
    Call(AppStatistics().stopSummaryStats);
    Call(services_.saveRecentFiles);
    Call(AppNotifications().stopSmtpManager);
    Call(host.destroyPluginManager);
  }
  // 4. Decoder indexes. 5. Triggers. 6. Name lookups.
  Call(AppDecoding().deleteDecoderIndexes);
  Call(services_.saveTriggers);
  Call(services_.nameLookupShutdown);
  if (reached == Stage::Running) {
    // 7. The log's last line.
    Call(host.writeLogStamped, edition_.QuitLogLine());
    Call(host.closeLogFile);
    // The capture stopped and the board closed while the driver is still there.
    if (captureDoc_ != nullptr) Call(services_.closeCaptureDoc, *captureDoc_);
  }
  // 8. Capture support.
  Call(services_.shutdownCaptureSupport);
  // 10. Settings (colour tables).
  ExitPrefs();
  // 11. Every document.
  captureDoc_ = nullptr;
  docManager_.DeleteAll();
}

bool zxApp::CanClose() {
  ClosingDown = true;
  bool agreed = ui_.WindowsCanClose();
  // The documents without windows (names, filters) save now: one whose save fails keeps the
  // program open unless the user lets its changes go.
  for (const auto& doc : docManager_.Documents()) {
    if (!agreed) break;
    if (doc->GetTemplate() != nullptr && doc->GetTemplate()->IsHidden()) agreed = doc->CanClose();
  }
  if (!agreed) {
    ClosingDown = false;
    return false;
  }
  if (HelpUsed) ui_.CloseHelp();
  return true;
}

bool zxApp::Find(int id) {
  if (findDepth_ > 0) return false;
  ++findDepth_;
  bool handled = ownCommands_.DoCommand(id);
  if (!handled && services_.captureTargets) {
    const std::vector<CommandTarget*> targets = services_.captureTargets();
    handled = RouteCommand(targets, id);
  }
  --findDepth_;
  return handled;
}

CommandState zxApp::Query(int id) {
  CommandState state;
  if (findDepth_ > 0) return state;
  ++findDepth_;
  if (!ownCommands_.QueryCommand(id, state) && services_.captureTargets) {
    const std::vector<CommandTarget*> targets = services_.captureTargets();
    state = QueryRoute(targets, id);
  }
  --findDepth_;
  return state;
}

bool zxApp::InterceptForHelp(int id, bool f1Down) {
  if (!F1Pending && !f1Down) return false;
  F1Pending = false;
  ShowHelp(id);
  return true;
}

std::optional<std::filesystem::path> GuidesFolder() {
  const std::filesystem::path folder = zw::ProgramFolder() / "DOCS";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(folder / "analyzer.md", ec)) return std::nullopt;
  return folder;
}

std::string NoHelpText(const Edition& edition, const std::optional<std::filesystem::path>& guides) {
  const std::string first = "No help is installed for " + std::string(edition.productTitle) + ".\r\n";
  if (!guides) return first + "Help Topics and F1 have nothing to open on this system.";
  return first + "Its guide is analyzer.md in the folder of the guides:\r\n" + guides->string();
}

bool zxApp::ShowHelp(int contextId) {
  if (ui_.OpenHelp(contextId)) return true;
  // Said plainly rather than nothing at all: the user pressed a key and waits for an answer.
  const std::string text = NoHelpText(edition_, GuidesFolder());
  const unsigned flags = zw::mb::Ok | zw::mb::IconInformation;
  if (ShowMessage(text, flags) == 0) ui_.ShowMessageNoOwner(text, flags);
  return false;
}

void zxApp::ProcessCommandLine(std::span<const std::string> args) {
  const CommandLineAction action = ParseCommandLine(args);
  for (const std::string& name : action.files) {
    std::filesystem::path file(name);
    if (file.is_relative() && !startFolder_.empty()) file = startFolder_ / file;
    if (captureDoc_ != nullptr && services_.openPacketFile) services_.openPacketFile(*captureDoc_, file);
  }
  if (action.unregister) {
    UnregisterFileTypes();
    return;
  }
  RegisterFileTypes();
}

void zxApp::RegisterFileTypes() {
  const std::filesystem::path dataHome = zw::DataHome();
  if (WriteFileTypes(MakeFileTypeFiles(edition_, services_.programFile, dataHome))) ui_.FileTypesChanged(dataHome);
}

void zxApp::UnregisterFileTypes() {
  const std::filesystem::path dataHome = zw::DataHome();
  if (RemoveFileTypes(MakeFileTypeFiles(edition_, services_.programFile, dataHome))) ui_.FileTypesChanged(dataHome);
}

void zxApp::SaveWorkspace() {
  // The tool bar's place, shown or not.
  const ToolBarPlace now = ui_.GetToolBarPlace();
  if (now.side != 0) {
    toolBar_.side = now.side;
    PutPrefInt(kWorkspace, "ToolBarAbsLoc", toolBar_.side);
  }
  toolBar_.left = now.left;
  toolBar_.top = now.top;
  PutPrefInt(kWorkspace, "ToolBarPosLeft", toolBar_.left);
  PutPrefInt(kWorkspace, "ToolBarPosTop", toolBar_.top);

  // The open windows; with none open the stored list keeps what it held.
  if (GetPrefInt(kWorkspace, "RestoreWindows", 1) == 0) return;
  const std::vector<int> ids = ui_.ChildControlIds();
  if (ids.empty()) return;
  if (zw::SettingsStore* store = PrefsStore()) store->SetBinary(WorkspaceKey(), kRestoreWindowsData, WorkspaceBlob(ids));
}

void zxApp::RestoreWindows() {
  if (GetPrefInt(kWorkspace, "RestoreWindows", 1) == 0) return;
  zw::SettingsStore* store = PrefsStore();
  if (store == nullptr) return;
  const std::optional<std::vector<std::uint8_t>> blob = store->GetBinary(WorkspaceKey(), kRestoreWindowsData);
  if (!blob || blob->empty()) return;
  for (int command : CommandsToPost(*blob)) ui_.PostCommand(command);
}

void zxApp::ShowStatusBar() {
  if (!ui_.StatusBarVisible()) ui_.ToggleStatusBar();
}

void zxApp::HideStatusBar() {
  if (ui_.StatusBarVisible()) ui_.ToggleStatusBar();
}

void zxApp::ShowToolBar() {
  if (!ui_.ToolBarVisible()) ui_.DockToolBar(toolBar_);
}

void zxApp::HideToolBar() {
  if (!ui_.ToolBarVisible()) return;
  const ToolBarPlace now = ui_.GetToolBarPlace();
  if (now.side != 0) toolBar_.side = now.side;
  toolBar_.left = now.left;
  toolBar_.top = now.top;
  ui_.UndockToolBar();
}

void zxApp::EvNewView(TView& view) { ui_.WrapView(view); }

}  // namespace zx
