#include "analyzer/main/AnalyzerMain.h"

#include <exception>
#include <functional>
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
#include "analyzer/names/NameLookup.h"
#include "analyzer/main/FilterDocument.h"
#include "analyzer/main/NameDocument.h"
#include "analyzer/shell/App.h"
#include "analyzer/shell/AppCommands.h"
#include "analyzer/shell/CommandLine.h"
#include "analyzer/base/CommandIds.h"
#include "analyzer/shell/UserTools.h"
#include "analyzer/base/RecentFiles.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrinter>
#include <QPrinterInfo>

#include "analyzer/capture/ui/CaptureWindowsInstall.h"
#include "analyzer/filters/ui/FilterWindow.h"
#include "analyzer/filters/ui/TriggerDialog.h"
#include "analyzer/filters/ui/FilterWindowsInstall.h"
#include "analyzer/capture/ui/QtCaptureDocUi.h"
#include "analyzer/decode/ui/DecodeWindowsUi.h"
#include "analyzer/names/ui/NameDialogs.h"
#include "analyzer/names/ui/NameTableWindow.h"
#include "analyzer/notify/ui/NotificationDialogsInstall.h"
#include "analyzer/pluginhost/ui/PluginHostInstall.h"
#include "analyzer/decode/ui/PacketListWindow.h"
#include "analyzer/shell/ui/FrameCommandsUi.h"
#include "analyzer/shell/ui/MDIChild.h"
#include "analyzer/shell/ui/MDIClient.h"
#include "analyzer/shell/ui/MainFrame.h"
#include "analyzer/shell/ui/QtApp.h"
#include "platform/ui/SingleInstance.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/stats/ui/StatsWindowsInstall.h"
#include "analyzer/widgets/PacketColumns.h"
#include "analyzer/widgets/ui/DisplayOptionsSheet.h"
#include "platform/ui/QtMessageSink.h"
#include "platform/ui/QtText.h"
#include "platform/MessageBox.h"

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

// A later start brings this copy forward and hands over its files, for as long as the
// registration lasts. Once the main window agreed to close, this copy is ending: it leaves, and
// the later start runs afresh once it is gone instead of bringing back a window that is closing.
// While the closing still asks the user (save the captured packets?), the later start waits for
// the answer: it is handed over when the program goes on, and runs afresh when it ends. So does a
// start while Start Capture or Clear All asks that question: its file is loaded after the answer
// (or refused, the capture then running), never behind the question where the answer drops it.
// So does a start while any modal dialog is up (Select Adapter, Plug-Ins, a plug-in's options, a
// file dialog): its file is loaded once the dialog is closed, not behind it.
Registration ForwardLaterStarts(SingleInstance& instance, QtApp& ui, zxApp& app,
                                std::function<bool(TDocument&, const std::filesystem::path&)> openPacketFile) {
  instance.SetHoldWhile([&ui, &app] {
    if (QApplication::activeModalWidget() != nullptr) return true;
    if (CaptureViewPtr() != nullptr && CaptureViewPtr()->AskingAboutCapturedPackets()) return true;
    return app.ClosingDown && ui.Frame() != nullptr && !ui.Frame()->ClosedForGood();
  });
  instance.SetActivateHandler([&instance, &ui, &app, openPacketFile](const QStringList& files) {
    if (ui.Frame() == nullptr || ui.Frame()->ClosedForGood()) {
      instance.Leave();
      return;
    }
    ui.BringForward();
    for (const QString& file : files) {
      if (TDocument* doc = app.CaptureDocument()) openPacketFile(*doc, file.toStdString());
    }
  });
  Registration registration;
  registration.OnUndo([&instance] {
    instance.SetActivateHandler({});
    instance.SetHoldWhile({});
  });
  return registration;
}

// Special > Name Table: the name table window of the name document, brought to the front when it
// is open.
void ShowNameTable(QtApp& ui, zxApp& app) {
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
}

// Capture > Filters: the one filter window, in a child frame; a second request brings it up.
void ShowFiltersWindow(QtApp& ui) {
  if (FilterWindow* open = FilterWindow::Current()) return BringToFront(open);
  FiltDoc* filterDoc = CurrentFiltDoc();
  if (filterDoc == nullptr) return;
  ui.CreateChildFrame(new FilterWindow(*filterDoc), FilterWindow::kIconId, FilterWindow::kPlacement);
}

int Run(const Edition& edition, QApplication& qapp, const std::vector<std::string>& args, SingleInstance& instance,
        const RunHooks& hooks) {
  InstallUiInputPending();
  static CaptureToolPackets toolPackets;
  SetToolPacketSource(&toolPackets);
  // The statistics windows' menu items, shortcuts and tool-bar buttons, before the main window
  // is built.
  const Registration statsMenus = AddStatsMenuEntries();

  QtApp ui(edition, hooks.messages);
  const auto mainWindow = [&ui]() -> QWidget* { return ui.Frame(); };
  const auto addChild = [&ui](QWidget* window, int iconId, const char* placement) -> QWidget* {
    return ui.CreateChildFrame(window, iconId, placement);
  };
  QtCaptureDocUi windowDialogs(mainWindow);
  CaptureDocUi& captureDialogs = hooks.captureDialogs != nullptr ? *hooks.captureDialogs : windowDialogs;
  // Set once the application object exists (the capture window reads its closing flag).
  zxApp* theApp = nullptr;
  const auto help = [&theApp] {
    if (theApp != nullptr) theApp->ShowHelp(-1);
  };
  // Every dialog's Help button, for as long as the program runs.
  SetDialogHelp(help);
  Registration dialogHelp;
  dialogHelp.OnUndo([] { SetDialogHelp({}); });

  // The decoding subsystem's windows: the packet list of every capture window, its packet
  // windows (each in a child frame of the main window), the "Select Decoder" dialog.
  PacketViewHost packetViews;
  packetViews.addChild = addChild;
  const Registration decodeWindows = InstallDecodeWindows(mainWindow);
  // The packet list's column table starts from the edition's defaults; each packet list reads
  // the stored table when it is made and writes it back when it goes.
  ResetPacketColumnTable(edition.medium);

  // The three kinds of document.
  TDocTemplate packets(
      {"Packet Files", "*" + std::string(edition.packetExtension), std::string(edition.packetExtension.substr(1)), 0},
      [&captureDialogs](TDocTemplate& tpl) -> std::unique_ptr<TDocument> {
        return std::make_unique<zxCapDoc>(&tpl, captureDialogs);
      },
      {});
  TDocTemplate names({"Name Files", "*.nam", "nam", kTplHidden},
                     [](TDocTemplate& tpl) -> std::unique_ptr<TDocument> { return std::make_unique<NameDocument>(&tpl); },
                     {});
  TDocTemplate filters({"Filter Files", "*.flt", "flt", kTplHidden},
                       [](TDocTemplate& tpl) -> std::unique_ptr<TDocument> { return std::make_unique<FilterDocument>(&tpl); },
                       {});

  // The capture window of the packet document, in a child frame of the main window, with its
  // packet list; the capture dialogs.
  CaptureWindowsHost captureHost;
  captureHost.view.mainWindow = mainWindow;
  captureHost.view.setGadgetImage = [&ui](int gadget, int image) {
    if (TVaneMDIFrame* frame = ui.Frame()) frame->SetGadgetImage(gadget, image);
  };
  captureHost.view.appClosing = [&theApp] { return theApp != nullptr && theApp->ClosingDown; };
  captureHost.view.setMainTitle = [&ui](const std::string& title) {
    if (TVaneMDIFrame* frame = ui.Frame()) frame->SetCaption(title);
  };
  captureHost.makePacketList = [&packetViews](zxCapDoc& doc) -> std::unique_ptr<CapturePacketList> {
    return std::make_unique<DecodePacketList>(doc, packetViews);
  };
  captureHost.setViewWindow = [&ui](TView& view, QWidget* window) { ui.SetViewWindow(view, window); };
  const Registration captureWindows = InstallCaptureWindows(packets, std::move(captureHost));

  // The plug-in host: the log and the plug-ins the application opens and closes; the Apply
  // Plug-In pop-up is rebuilt once the plug-ins are loaded (during start-up), the capture window
  // applies them, the log window opens in a child frame. The services the application's start-up
  // and shut-down call are installed before it, so that they outlast it.
  PluginHostWindowsHost pluginWindows;
  pluginWindows.replacePopup = [&ui](int first, const std::vector<MenuItemDef>& items) {
    if (TVaneMDIFrame* frame = ui.Frame()) frame->ReplacePopupItems(first, items);
  };
  pluginWindows.addChild = addChild;
  pluginWindows.mainWindow = mainWindow;
  pluginWindows.help = help;
  const Registration pluginHost = InstallPluginHost(std::move(pluginWindows));
  // The summary statistics and the HTML output; paging and the e-mail thread.
  const Registration statsServices = InstallStatsServices();
  const Registration notificationServices = InstallNotificationServices(ui.OwnerlessMessages());

  AppServices services = CaptureServices();
  const auto openPacketFile = services.openPacketFile;
  zxApp app(edition, ui, std::move(services));
  theApp = &app;
  ui.Attach(app);
  app.SetTemplates(&packets, &names, &filters);
  const Registration laterStarts = ForwardLaterStarts(instance, ui, app, openPacketFile);

  const int failed = app.InitInstance(args);
  if (failed != 0) return failed;

  // The packet list's Make Filter and protocol descriptions, Edit > Select, the trigger
  // dialog's notifications: the filter windows.
  FilterWindowsHost filterHost;
  filterHost.mainWindow = mainWindow;
  filterHost.help = help;
  filterHost.addChild = [&ui](QWidget* window, int iconId, const char* placement) {
    ui.CreateChildFrame(window, iconId, placement);
  };
  const Registration filterWindows = InstallFilterWindows(std::move(filterHost));

  // The application's own commands, over the main frame.
  FrameCommandsUi commandsUi(*ui.Frame(), app);
  AppCapturePort capturePort = CapturePort();
  capturePort.showNameTable = [&ui, &app] { ShowNameTable(ui, app); };
  capturePort.showFiltersWindow = [&ui] { ShowFiltersWindow(ui); };
  // Capture > Start Trigger / Stop Trigger: the trigger dialog over a working copy.
  capturePort.editTrigger = [&ui](bool stopTrigger) {
    Trigger* live = stopTrigger ? StopTriggerPtr() : StartTriggerPtr();
    return live != nullptr && EditTrigger(ui.Frame(), *live);
  };
  AppCommands commands(commandsUi, std::move(capturePort));
  commands.Install(app.OwnCommands());

  // The name dialogs: the entry editor, the resolver window, the lookup options.
  if (!NameLookupSettingsLoaded()) LoadNameLookupSettings();
  const Registration nameDialogs = InstallNameDialogs(mainWindow);

  // Statistics > Source ... History: the statistics and chart windows of the capture document,
  // the charts printing on the default printer; HTML Output..., the summary's refresh.
  std::unique_ptr<QPrinter> chartPrinter;
  StatsWindowsHost statsHost;
  statsHost.frame = [&ui](QWidget* window, TView* view, int iconId, const char* placement) -> QWidget* {
    TVaneMDIFrame* frame = ui.Frame();
    if (frame == nullptr) return window;
    return frame->AddChild(window, view, iconId, placement, true);
  };
  statsHost.mainWindow = mainWindow;
  statsHost.appClosing = [&app] { return app.ClosingDown; };
  statsHost.help = help;
  statsHost.printer = [&chartPrinter]() -> QPrinter* {
    if (!chartPrinter && DefaultPrinterUsable()) {
      chartPrinter = std::make_unique<QPrinter>(QPrinterInfo::defaultPrinter(), QPrinter::HighResolution);
    }
    return chartPrinter.get();
  };
  const Registration statsWindows = InstallStatsWindows(app.OwnCommands(), std::move(statsHost));

  // Options > Display...: the display options sheet over the main frame.
  DisplayOptionsHost displayHost;
  displayHost.showToolBar = [&app](bool shown) { shown ? app.ShowToolBar() : app.HideToolBar(); };
  displayHost.showStatusBar = [&app](bool shown) { shown ? app.ShowStatusBar() : app.HideStatusBar(); };
  displayHost.setRecentFilesLimit = [](int limit) { SetRecentFilesLimit(limit); };
  const Registration displayOptions = InstallDisplayOptions(edition.medium, std::move(displayHost), mainWindow, help);
  // Options > Notifications...; the paging server's going away is told over the main frame.
  const Registration notificationDialogs = InstallNotificationDialogs({mainWindow, help});

  if (hooks.started) hooks.started(app, ui);
  const int code = qapp.exec();
  // From here on this copy is ending: a later start waits until it is gone (its shut-down may take
  // a while) and then runs afresh.
  instance.Leave();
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
  switch (instance.Claim(FilesToPass(args))) {
    case SingleInstance::Role::First:
      break;
    case SingleInstance::Role::Passed:
      return 1;
    case SingleInstance::Role::Unanswered: {
      // Nothing would come on screen: the user learns why, as from any start that fails.
      zw::QtMessageSink boxes;
      zw::MessageSink& sink = hooks.messages != nullptr ? *hooks.messages : boxes;
      sink.Show(SingleInstance::NoAnswerText(std::string(edition.productTitle)), edition.productTitle, zw::mb::Ok | zw::mb::IconExclamation);
      return 1;
    }
  }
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
