#include "analyzer/main/AnalyzerMain.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

// The capture subsystem's headers come before any Qt header (Qt's keywords are macros).
#include "analyzer/capture/Board.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/capture/CaptureDocUi.h"
#include "analyzer/capture/CaptureNotify.h"
#include "analyzer/capture/CaptureViewModel.h"
#include "analyzer/capture/DriverAccess.h"
#include "analyzer/filters/FiltDoc.h"
#include "analyzer/capture/Trigger.h"
#include "analyzer/decode/DecodeBeep.h"
#include "analyzer/decode/DecoderIndex.h"
#include "analyzer/names/NameLookup.h"
#include "analyzer/main/FilterDocument.h"
#include "analyzer/main/NameDocument.h"
#include "analyzer/main/NeighbourWiring.h"
#include "analyzer/shell/App.h"
#include "analyzer/shell/AppCommands.h"
#include "analyzer/shell/CommandLine.h"
#include "analyzer/base/CommandIds.h"
#include "analyzer/shell/UserTools.h"
#include "analyzer/base/NeighbourServices.h"
#include "analyzer/base/RecentFiles.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTimer>

#include "analyzer/capture/ui/CaptureView.h"
#include "analyzer/filters/ui/FilterWindow.h"
#include "analyzer/filters/ui/TriggerDialog.h"
#include "analyzer/filters/ui/FilterWindowsInstall.h"
#include "analyzer/capture/ui/QtCaptureDocUi.h"
#include "analyzer/decode/ui/DecodeWindowsUi.h"
#include "analyzer/decode/ui/PacketListWindow.h"
#include "analyzer/notify/GlobalPaging.h"
#include "analyzer/notify/ui/ActionEditDialog.h"
#include "analyzer/notify/ui/NotificationOptionsSheet.h"
#include "analyzer/names/ui/NameDialogs.h"
#include "analyzer/names/ui/NameTableWindow.h"
#include "analyzer/pluginhost/NotificationLog.h"
#include "analyzer/pluginhost/PluginManager.h"
#include "analyzer/pluginhost/PluginMenu.h"
#include "analyzer/pluginhost/ui/LogView.h"
#include "analyzer/pluginhost/ui/PluginOptionsDialog.h"
#include "platform/ui/QtMessageSink.h"
#include "analyzer/base/ui/ProgressIndicator.h"
#include "analyzer/shell/ui/FrameCommandsUi.h"
#include "analyzer/shell/ui/MDIChild.h"
#include "analyzer/shell/ui/MDIClient.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/stats/ui/ChartWindows.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/ui/SingleInstance.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/stats/HtmlOutput.h"
#include "analyzer/stats/SummaryStats.h"
#include "analyzer/stats/ui/StatsWindowsInstall.h"
#include "analyzer/stats/ui/SummaryWindow.h"
#include "analyzer/widgets/PacketColumns.h"
#include "analyzer/widgets/ui/DisplayOptionsSheet.h"
#include "platform/ui/QtText.h"

namespace zx {
namespace {

using zw::Q;
using zw::SingleInstance;

zxCapDoc* AsCaptureDoc(TDocument& doc) { return dynamic_cast<zxCapDoc*>(&doc); }

// The program file's full path, for the desktop entry.
std::filesystem::path ProgramFile() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

// The files of the command line as absolute paths (a running copy has another current folder).
QStringList FilesToPass(const std::vector<std::string>& args) {
  QStringList files;
  for (const std::string& file : ParseCommandLine(args).files) {
    files << QFileInfo(QString::fromStdString(file)).absoluteFilePath();
  }
  return files;
}

// The window layer of the run, for the plug-in host's menu hook (a plain function).
QtApp* g_menuUi = nullptr;

// The Apply Plug-In pop-up of the main frame from the loaded plug-ins (its first item is always
// command 1700, so the pop-up is found again by it).
void RebuildApplyPluginMenu() {
  TVaneMDIFrame* frame = g_menuUi != nullptr ? g_menuUi->Frame() : nullptr;
  if (frame == nullptr) return;
  std::vector<MenuItemDef> items;
  for (const PluginMenuItem& item : PluginMenuItems()) {
    MenuItemDef def;
    def.id = item.command;
    def.text = item.text;
    // A plug-in's name is shown as it is: an ampersand is not a mnemonic.
    for (std::size_t at = def.text.find('&'); at != std::string::npos; at = def.text.find('&', at + 2)) {
      def.text.insert(at, 1, '&');
    }
    def.grey = item.grayed;
    items.push_back(std::move(def));
  }
  frame->ReplacePopupItems(kCmdApplyPluginFirst, items);
}

AppServices CaptureServices() {
  AppServices s;
  s.initCaptureSupport = [] {
    InitCaptureSupport();
    // The driver is reached through vaned; without it capture stays off and opening an
    // adapter reports why.
    InstallAndStartDriver();
  };
  s.shutdownCaptureSupport = [] { ShutdownCaptureSupport(); };
  s.createTriggers = [] { CreateTriggers(); };
  s.saveTriggers = [] { SaveTriggers(); };
  s.loadRecentFiles = [] { LoadRecentFiles(); };
  s.nameLookupInit = [] { NameLookupInit(); };
  s.nameLookupShutdown = [] { NameLookupShutdown(); };
  s.saveRecentFiles = [] { SaveRecentFiles(); };
  s.openAdapter = [](TDocument& doc) {
    if (zxCapDoc* cap = AsCaptureDoc(doc)) {
      cap->OpenAdapter();
      cap->NotifyViews(kCapFilterModeChanged, 0);
    }
  };
  s.closeCaptureDoc = [](TDocument& doc) {
    if (zxCapDoc* cap = AsCaptureDoc(doc)) cap->Close();
  };
  s.openPacketFile = [](TDocument& doc, const std::filesystem::path& file) {
    zxCapDoc* cap = AsCaptureDoc(doc);
    return cap != nullptr && cap->OpenPacketFile(file);
  };
  s.pluginDocument = [](TDocument& doc) -> PluginHostDocument* { return AsCaptureDoc(doc); };
  s.captureDocument = [](TDocument& doc) { return AsCaptureDoc(doc); };
  s.captureTargets = [] {
    std::vector<CommandTarget*> targets;
    if (CaptureViewModel* view = CaptureViewPtr()) {
      if (CommandTarget* list = view->List().Commands()) targets.push_back(list);
      targets.push_back(view);
    }
    return targets;
  };
  s.programFile = ProgramFile();
  return s;
}

// The packets the Tools menu's macros hand to a tool: the capture document's, or those selected
// in the capture window's packet list.
class CaptureToolPackets : public ToolPacketSource {
 public:
  bool HasPackets() const override {
    zxCapDoc* doc = CaptureDocPtr();
    return doc != nullptr && !doc->IsCapturing() && doc->GetPacketCount() > 0;
  }
  bool HasSelection() const override {
    CaptureViewModel* view = CaptureViewPtr();
    return view != nullptr && view->List().SelCount() > 0;
  }
  bool WritePackets(const std::filesystem::path& file, bool selectedOnly) override {
    zxCapDoc* doc = CaptureDocPtr();
    if (doc == nullptr) return false;
    if (selectedOnly) {
      CaptureViewModel* view = CaptureViewPtr();
      if (view == nullptr) return false;
      view->List().MarkSelectedPackets();
    }
    return doc->SavePackets(file, selectedOnly);
  }
};

AppCapturePort CapturePort() {
  AppCapturePort port;
  port.captureDocExists = [] { return CaptureDocPtr() != nullptr; };
  port.isCapturing = [] { return CaptureDocPtr() != nullptr && CaptureDocPtr()->IsCapturing(); };
  port.openPacketFile = [](const std::string& path) {
    if (zxCapDoc* cap = CaptureDocPtr()) cap->OpenPacketFile(path);
  };
  port.filterMode = []() -> std::optional<int> {
    if (FiltDoc* filters = CurrentFiltDoc()) return filters->FilterMode();
    return std::nullopt;
  };
  port.triggerArmed = [](bool stopTrigger) {
    const Trigger* t = stopTrigger ? StopTriggerPtr() : StartTriggerPtr();
    return t != nullptr && (t->TimeTrigger || t->FilterTrigger);
  };
  return port;
}

int Run(const Edition& edition, QApplication& qapp, const std::vector<std::string>& args, SingleInstance& instance,
        const RunHooks& hooks) {
  InstallUiInputPending();
  InstallNeighbours();
  static CaptureToolPackets toolPackets;
  SetToolPacketSource(&toolPackets);
  SetDecodeBeep([] { QApplication::beep(); });
  // The one scan of the decode scripts per run shows its progress at once.
  std::unique_ptr<ProgressIndicator> decoderScan;
  DecoderIndexHooks scanHooks;
  scanHooks.progress = [&decoderScan](int step, int total, std::string_view text) {
    if (!decoderScan) decoderScan = std::make_unique<ProgressIndicator>(std::string(text).c_str(), 0);
    decoderScan->Update(static_cast<std::uint32_t>(step), static_cast<std::uint32_t>(total));
  };
  scanHooks.done = [&decoderScan] { decoderScan.reset(); };
  SetDecoderIndexHooks(std::move(scanHooks));
  struct ScanHooksReset {
    ~ScanHooksReset() { SetDecoderIndexHooks({}); }
  } scanHooksReset;

  QtApp ui(edition, hooks.messages);
  QtCaptureDocUi windowDialogs([&ui]() -> QWidget* { return ui.Frame(); });
  CaptureDocUi& captureDialogs = hooks.captureDialogs != nullptr ? *hooks.captureDialogs : windowDialogs;
  // Set once the application object exists (the capture window reads its closing flag).
  zxApp* theApp = nullptr;

  // The decoding subsystem's windows: the packet list of every capture window, its packet
  // windows (each in a child frame of the main window), the "Select Decoder" dialog.
  PacketViewHost packetViews;
  packetViews.addChild = [&ui](QWidget* window, int iconId, const char* placement) {
    ui.CreateChildFrame(window, iconId, placement);
  };
  InstallDecodeWindows([&ui]() -> QWidget* { return ui.Frame(); });
  struct DecodeWindowsReset {
    ~DecodeWindowsReset() { RemoveDecodeWindows(); }
  } decodeWindowsReset;
  // The packet list's column table starts from the edition's defaults; each packet list reads
  // the stored table when it is made and writes it back when it goes.
  ResetPacketColumnTable(edition.medium);

  // The three kinds of document.
  TDocTemplate packets(
      {"Packet Files", "*" + std::string(edition.packetExtension), std::string(edition.packetExtension.substr(1)), 0},
      [&captureDialogs](TDocTemplate& tpl) -> std::unique_ptr<TDocument> {
        return std::make_unique<zxCapDoc>(&tpl, captureDialogs);
      },
      [&ui, &theApp, &packetViews](TDocument& doc) -> TView* {
        zxCapDoc* capture = AsCaptureDoc(doc);
        if (capture == nullptr) return nullptr;
        CaptureViewHost host;
        host.mainWindow = [&ui]() -> QWidget* { return ui.Frame(); };
        host.setGadgetImage = [&ui](int gadget, int image) {
          if (TVaneMDIFrame* frame = ui.Frame()) frame->SetGadgetImage(gadget, image);
        };
        host.appClosing = [&theApp] { return theApp != nullptr && theApp->ClosingDown; };
        host.setMainTitle = [&ui](const std::string& title) {
          if (TVaneMDIFrame* frame = ui.Frame()) frame->SetCaption(title);
        };
        auto* window = new CaptureView(*capture, std::make_unique<DecodePacketList>(*capture, packetViews), nullptr, host);
        TView* view = window->Model();
        ui.SetViewWindow(*view, window);
        return view;
      });
  TDocTemplate names({"Name Files", "*.nam", "nam", kTplHidden},
                     [](TDocTemplate& tpl) -> std::unique_ptr<TDocument> { return std::make_unique<NameDocument>(&tpl); },
                     {});
  TDocTemplate filters({"Filter Files", "*.flt", "flt", kTplHidden},
                       [](TDocTemplate& tpl) -> std::unique_ptr<TDocument> { return std::make_unique<FilterDocument>(&tpl); },
                       {});

  AppServices services = CaptureServices();
  const auto openPacketFile = services.openPacketFile;
  zxApp app(edition, ui, std::move(services));
  theApp = &app;
  ui.Attach(app);
  app.SetTemplates(&packets, &names, &filters);

  // A later start brings this copy forward and hands over its files (for as long as this run's
  // windows and application object exist).
  instance.SetActivateHandler([&ui, &app, openPacketFile](const QStringList& files) {
    ui.BringForward();
    for (const QString& file : files) {
      if (TDocument* doc = app.CaptureDocument()) openPacketFile(*doc, file.toStdString());
    }
  });
  struct HandlerReset {
    SingleInstance& instance;
    ~HandlerReset() { instance.SetActivateHandler({}); }
  } handlerReset{instance};

  // The plug-in host: the Apply Plug-In pop-up is rebuilt once the plug-ins are loaded (during
  // start-up), and the capture window applies them.
  g_menuUi = &ui;
  const PluginMenuChangedHook previousMenuHook = SetPluginMenuChangedHook(&RebuildApplyPluginMenu);
  CapturePlugins().usable = [](int n) { return IsApplyPluginEnabled(kCmdApplyPluginFirst + n, true, true); };
  CapturePlugins().apply = [](int n, std::span<const std::int32_t> numbers) {
    if (n >= 0 && n < kCmdApplyPluginCount) ApplyPlugin(static_cast<std::uint16_t>(n), numbers);
  };
  struct PluginHooksReset {
    PluginMenuChangedHook previous;
    ~PluginHooksReset() {
      SetPluginMenuChangedHook(previous);
      CapturePlugins() = {};
      g_menuUi = nullptr;
    }
  } pluginHooksReset{previousMenuHook};

  const int failed = app.InitInstance(args);
  if (failed != 0) return failed;

  // The log window, in a child frame of the main window (control id 2104 for the workspace).
  LogWindowController logWindow([&ui](TLogView* view) -> QWidget* {
    view->setProperty("controlId", kLogViewResource);
    return ui.CreateChildFrame(view, 2301, view->GetPlacementName());
  });
  SetLogWindowHost(&logWindow);
  struct LogHostReset {
    ~LogHostReset() { SetLogWindowHost(nullptr); }
  } logHostReset;

  // The application's own commands, over the main frame.
  FrameCommandsUi commandsUi(*ui.Frame(), app);
  AppCapturePort capturePort = CapturePort();
  // Special > Name Table: the name table window of the name document, brought to the front when
  // it is open.
  capturePort.showNameTable = [&ui, &app] {
    if (TVaneMDIFrame* frame = ui.Frame()) {
      for (TVaneMDIChild* child : frame->Client()->ChildrenActiveFirst()) {
        if (child->View() != nullptr && child->View()->GetViewName() == "NameTableView") {
          frame->Client()->setActiveSubWindow(child);
          child->showNormal();
          return;
        }
      }
    }
    for (const auto& doc : app.DocManager().Documents()) {
      if (auto* nameDoc = dynamic_cast<NameDocument*>(doc.get())) {
        auto* window = new NmTabView(nameDoc->Table(), std::make_unique<NameTableDocView>(*nameDoc), nullptr);
        ui.SetViewWindow(*window->DocView(), window);
        ui.WrapView(*window->DocView());
        return;
      }
    }
  };
  // Capture > Filters: the one filter window, in a child frame; a second request brings it up.
  capturePort.showFiltersWindow = [&ui] {
    if (FilterWindow* open = FilterWindow::Current()) return BringToFront(open);
    FiltDoc* filterDoc = CurrentFiltDoc();
    if (filterDoc == nullptr) return;
    ui.CreateChildFrame(new FilterWindow(*filterDoc), 1001, FilterWindow::kPlacement);
  };
  // The packet list's Make Filter and protocol descriptions, and Edit > Select: the filter
  // windows.
  FilterWindowsHost filterHost;
  filterHost.mainWindow = [&ui]() -> QWidget* { return ui.Frame(); };
  filterHost.addChild = [&ui](QWidget* window, int iconId, const char* placement) {
    ui.CreateChildFrame(window, iconId, placement);
  };
  const Registration filterWindows = InstallFilterWindows(std::move(filterHost));
  // The trigger dialog's Set Notification: the notification dialog over the working trigger's
  // actions.
  Neighbours().triggerNotificationDialog = [&ui](Trigger& working) {
    return RunActionEdit(ui.Frame(), working.sound, working.message, working.run, working.page);
  };
  struct TriggerNotificationReset {
    ~TriggerNotificationReset() { Neighbours().triggerNotificationDialog = nullptr; }
  } triggerNotificationReset;
  // Capture > Start Trigger / Stop Trigger: the trigger dialog over a working copy.
  capturePort.editTrigger = [&ui](bool stopTrigger) {
    Trigger* live = stopTrigger ? StopTriggerPtr() : StartTriggerPtr();
    return live != nullptr && EditTrigger(ui.Frame(), *live);
  };
  AppCommands commands(commandsUi, std::move(capturePort));
  commands.Install(app.OwnCommands());

  // The name dialogs: the entry editor, the resolver window, the lookup options.
  if (!NameLookupSettingsLoaded()) LoadNameLookupSettings();
  InstallNameDialogs([&ui]() -> QWidget* { return ui.Frame(); });
  struct NameDialogsReset {
    ~NameDialogsReset() { RemoveNameDialogs(); }
  } nameDialogsReset;
  // Statistics > Source ... History: the statistics and chart windows of the capture document,
  // the charts printing on the default printer.
  std::unique_ptr<QPrinter> chartPrinter;
  StatsWindowsHost statsHost;
  statsHost.frame = [&ui](QWidget* window, TView* view, int iconId, const char* placement) -> QWidget* {
    TVaneMDIFrame* frame = ui.Frame();
    if (frame == nullptr) return window;
    return frame->AddChild(window, view, iconId, placement, true);
  };
  statsHost.mainWindow = [&ui]() -> QWidget* { return ui.Frame(); };
  statsHost.appClosing = [&app] { return app.ClosingDown; };
  statsHost.help = [&commandsUi] { commandsUi.OpenHelpContents(); };
  statsHost.printer = [&chartPrinter]() -> QPrinter* {
    if (!chartPrinter && DefaultPrinterUsable()) {
      chartPrinter = std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    }
    return chartPrinter.get();
  };
  const Registration statsWindows = InstallStatsWindows(app.OwnCommands(), std::move(statsHost));

  // Options > Display...: the display options sheet over the main frame.
  // Statistics > HTML Output...: the options dialog over the main frame.
  Neighbours().htmlOptionsDialog = [&ui, &commandsUi] {
    THtmlOptionsDialog dialog(ui.Frame(), [&commandsUi] { commandsUi.OpenHelpContents(); });
    dialog.exec();
  };
  Neighbours().displayOptionsSheet = [&ui, &app, &commandsUi] {
    DisplayOptionsHost host;
    host.showToolBar = [&app](bool shown) { shown ? app.ShowToolBar() : app.HideToolBar(); };
    host.showStatusBar = [&app](bool shown) { shown ? app.ShowStatusBar() : app.HideStatusBar(); };
    host.setRecentFilesLimit = [](int limit) { SetRecentFilesLimit(limit); };
    RunDisplayOptionsSheet(ui.Frame(), app.GetEdition().medium, std::move(host),
                           [&commandsUi] { commandsUi.OpenHelpContents(); });
  };
  // Options > Plug-Ins... and Options > Notifications...; the paging server's going away is told
  // over the main frame.
  Neighbours().showPluginOptionsDialog = [&ui, &commandsUi] {
    ShowPluginOptionsDialog(ui.Frame(), [&commandsUi] { commandsUi.OpenHelpContents(); });
  };
  Neighbours().notificationOptionsSheet = [&ui, &commandsUi] {
    RunNotificationOptionsSheet(ui.Frame(), [&commandsUi] { commandsUi.OpenHelpContents(); });
  };
  zw::QtMessageSink pagingMessages(ui.Frame());
  SetPagingMessageSink(&pagingMessages);
  struct SheetReset {
    ~SheetReset() {
      Neighbours().displayOptionsSheet = nullptr;
      Neighbours().htmlOptionsDialog = nullptr;
      Neighbours().showPluginOptionsDialog = nullptr;
      Neighbours().notificationOptionsSheet = nullptr;
      SetPagingMessageSink(nullptr);
    }
  } sheetReset;

  // The summary statistics' one-second timer.
  QTimer summaryTimer;
  // The summary statistics' one-second refresh, then the HTML output's countdown (its pages
  // show the values just refreshed).
  QObject::connect(&summaryTimer, &QTimer::timeout, [] {
    if (SummaryTimerRunning()) SummaryStatsTick();
    HtmlOutputTick();
  });
  summaryTimer.start(1000);

  if (hooks.started) hooks.started(app, ui);
  const int code = qapp.exec();
  summaryTimer.stop();
  // The windows go first, then the application object's shut-down (at the end of this scope).
  ui.DestroyMainFrame();
  return code;
}

}  // namespace

int RunAnalyzerIn(QApplication& qapp, const Edition& edition, const std::vector<std::string>& args,
                  const RunHooks& hooks) {
  SelectEdition(edition);
  QApplication::setApplicationName(Q(edition.programName));
  // The capture window may hide the main window; the program ends when the main window closes.
  QApplication::setQuitOnLastWindowClosed(false);
  SingleInstance instance(SingleInstance::SocketPathFor(Q(edition.programName)));
  if (instance.Claim(FilesToPass(args)) == SingleInstance::Role::Passed) return 1;
  return Run(edition, qapp, args, instance, hooks);
}

int RunAnalyzer(const Edition& edition, int argc, char** argv) {
  QApplication qapp(argc, argv);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  try {
    return RunAnalyzerIn(qapp, edition, args);
  } catch (const std::exception& e) {
    QMessageBox::warning(nullptr, Q(edition.productTitle), QString::fromLocal8Bit(e.what()));
    return 1;
  }
}

}  // namespace zx
