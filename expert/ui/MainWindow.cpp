#include "expert/ui/MainWindow.h"

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <tuple>
#include <utility>
#include <vector>

#include "charts/ui/ChartWidget.h"
#include "expert/model/Format.h"
#include "expert/model/Model.h"
#include "expert/readers/TraceFormats.h"
#include "expert/readers/TraceReader.h"
#include "expert/ui/ProgressWindow.h"
#include "expert/ui/SummaryPages.h"
#include "expert/ui/WindowLayout.h"
#include "expert/ui/AboutWindow.h"
#include "expert/ui/ChartPropertiesDialog.h"
#include "expert/ui/ErrorWindow.h"
#include "expert/ui/PrintSelectionDialog.h"
#include "expert/ui/SystemInformationWindow.h"
#include "expert/ui/TechnicalSupportWindow.h"
#include "platform/AppPaths.h"
#include "platform/SettingsSaveReport.h"
#include "platform/SettingsStore.h"
#include "platform/ui/DesktopOpener.h"
#include "platform/ui/FileDialogColumns.h"
#include "platform/ui/FileDialogCompletion.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ScreenFit.h"
#include "platform/ui/ChildrenOfType.h"

namespace tw::ui {

namespace {

// The Open dialog's file types: the name shown (its extensions written in it, except for the
// first), the patterns it lists, which the dialog keeps out of sight (HideNameFilterDetails),
// so that "All Trace Files" is not a line of sixteen patterns cut off at the list's edge, and
// the format read from its files.
struct OpenFilter {
  const char* name;
  const char* patterns;
  std::uint8_t format;
};
constexpr OpenFilter kOpenFilters[] = {
    {"All Trace Files", "*.enc *.trc *.tr1 *.eth *.trn *.cap *.enf *.trf *.ftp *.dgc *.pkt *.zqc *.s04 *.t04 *.an1 *.dat *.bfr",
     kFormatNotATrace},
    {"Network General Sniffer (*.enc, *.trc)", "*.enc *.trc", kFormatSniffer},
    {"Novell LANalyzer (*.tr1)", "*.tr1", kFormatLanalyzer},
    {"HP Internetwork  Advisor (*.eth, *.trn)", "*.eth *.trn", kFormatInternetworkAdvisor},
    {"HP 4972 (*.eth, *.trn)", "*.eth *.trn", kFormatInternetworkAdvisor},
    {"Microsoft NetMon (*.cap)", "*.cap", kFormatNetworkMonitor},
    {"Triticom LANdecoder (*.enf, *.trf)", "*.enf *.trf", kFormatLanDecoder},
    {"FTP Software LANWatch (*.ftp)", "*.ftp", kFormatLanWatch},
    {"IntelNetSight/LANDest Analyst(*.cap)", "*.cap", kFormatNetSight},
    {"IBM DatagLANce (*.dgc)", "*.dgc", kFormatDataGlance},
    {"FireBerd 500 (*.pkt)", "*.pkt", kFormatFireBerd},
    {"NetLens/Spider (*.s04, *.t04)", "*.s04 *.t04", kFormatNetLens},
    {"Wandel&Goltermann DA-30 (*.an1)", "*.an1", kFormatDa30},
    {"Digitech LAN-900 (*.dat)", "*.dat", kFormatLan900},
    {"Network Instruments Observer (*.bfr)", "*.bfr", kFormatObserver},
    {"ZW Group CableVane (*.pkt, *.zqc)", "*.pkt *.zqc", kFormatPacketFile},
};

QStringList OpenFilters() {
  QStringList filters;
  for (const OpenFilter& filter : kOpenFilters)
    filters << QStringLiteral("%1 (%2)").arg(QLatin1String(filter.name), QLatin1String(filter.patterns));
  return filters;
}

using zw::Q;

// Names a trace file by the filters that take its extension; where several formats share it
// ("FireBerd 500" and "ZW Group CableVane" for *.pkt), by the one its first bytes show, or by
// all of them when the bytes show none. Other files keep the desktop's names. Asked on the file
// model's own thread.
class TraceTypeNames final : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (info.isFile() && !info.suffix().isEmpty()) {
      const QString pattern = QStringLiteral("*.") + info.suffix().toLower();
      std::vector<const OpenFilter*> taking;
      for (std::size_t i = 1; i < std::size(kOpenFilters); ++i)
        if (QString::fromLatin1(kOpenFilters[i].patterns).split(QLatin1Char(' ')).contains(pattern))
          taking.push_back(&kOpenFilters[i]);
      if (taking.size() > 1) {
        const std::uint8_t format = DetectTraceFormatByExtension(info.filesystemFilePath());
        std::vector<const OpenFilter*> shown;
        for (const OpenFilter* filter : taking)
          if (filter->format == format) shown.push_back(filter);
        if (!shown.empty()) taking = shown;
      }
      QStringList names;
      for (const OpenFilter* filter : taking) {
        QString name = QString::fromLatin1(filter->name);
        name.truncate(name.indexOf(QLatin1Char('(')));
        names << name.trimmed();
      }
      if (!names.isEmpty()) return names.join(QStringLiteral(" / "));
    }
    return QFileIconProvider::type(info);
  }
};

// A file named by a path typed into the name field ("../name", "old/name") is opened, and a
// folder named so is entered. The toolkit took such a path by what its list selected while it
// was typed, which for "../name" was the folder above: the dialog entered it and opened nothing.
class OpenTraceDialog final : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = field ? field->text() : QString();
    // Several quoted names are the toolkit's to split; a plain name is found in the folder shown.
    if (typed.contains(QLatin1Char('/')) && !typed.contains(QLatin1Char('"'))) {
      const QFileInfo named(directory(), typed);
      if (named.isDir()) {
        setDirectory(named.absoluteFilePath());
        field->clear();
        return;
      }
      if (named.isFile()) {
        // The file's own folder shown and its name alone typed: the toolkit takes it from there.
        setDirectory(named.absolutePath());
        if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")))
          if (list->selectionModel()) list->selectionModel()->clear();
        field->setText(named.fileName());
      }
    }
    QFileDialog::accept();
  }
};

}  // namespace

std::unique_ptr<QFileDialog> MakeOpenTraceDialog(QWidget* parent, const QString& folder) {
  static TraceTypeNames typeNames;
  auto dialog = std::make_unique<OpenTraceDialog>(parent, "Open Trace File", folder);
  // The dialog of Qt itself: a desktop's own dialog would take its types from the desktop.
  dialog->setOption(QFileDialog::DontUseNativeDialog, true);
  dialog->setIconProvider(&typeNames);
  dialog->setOption(QFileDialog::HideNameFilterDetails, true);
  dialog->setNameFilters(OpenFilters());
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  zw::FitFileDialogColumns(*dialog);
  zw::CloseCompletionAfterEnter(*dialog);
  return dialog;
}

MainWindow::MainWindow(TracewiseAnalysis& analysis, zw::SettingsStore& settings, zw::MessageSink& messages, QWidget* parent)
    : QMainWindow(parent),
      analysis_(analysis),
      store_(settings),
      messages_(messages),
      shell_(LoadShellSettings(settings)),
      host_{analysis, settings, messages, this, {}, {}, nullptr} {
  setObjectName("MainForm");
  host_.setTips = [this](const TipSet& t) { SetTips(t); };
  host_.restoreTips = [this] { PageChanged(); };
  host_.chartProperties = &shell_.chart;
  setAcceptDrops(true);
  resize(900, 640);
  progress_ = new ProgressWindow(this);
  BuildPages();
  BuildMenus();
  auto* sb = statusBar();
  for (auto& label : status_) {
    label = new QLabel(this);
    sb->addWidget(label, label == status_[2] ? 1 : 0);
  }
  RestoreLayout();
  // On a small screen no larger than the screen (its pages scroll then), its frame included.
  zw::KeepOnScreen(*this);
  zw::KeepOnScreenWhenShown(*this);
  UpdateRecentMenu();
  SetTips({30, 31});
  EnableOptions(false);
  setWindowTitle(Q(MainCaption("", "")));
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildPages() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  pages_ = new QTabWidget(central);
  pages_->setObjectName("MainPageControl");
  pageList_.push_back(MakeFileSummaryPage(host_, pages_));
  pageList_.push_back(MakeClientServerPage(host_, pages_));
  pageList_.push_back(MakeDlcErrorPage(host_, pages_));
  pageList_.push_back(MakePacketSizeChartPage(host_, pages_));
  pageList_.push_back(MakeProtocolChartPage(host_, pages_));
  pageList_.push_back(MakeProtocolTablePage(host_, pages_));
  const char* titles[] = {"File Summary", "Client/Server Expert", "DLC Error Expert", "Packet Size Chart", "Protocol Chart",
                          "Protocol Table"};
  // On a small screen a page scrolls rather than laying its controls over each other.
  for (std::size_t i = 0; i < pageList_.size(); ++i) pages_->addTab(new zw::ScrollingPage(pageList_[i].widget), titles[i]);
  connect(pages_, &QTabWidget::currentChanged, this, [this] { PageChanged(); });
  // A right click on a chart opens its properties, as the chart pages' tip says.
  for (zw::ChartWidget* chart : zw::ChildrenOfType<zw::ChartWidget>(*pages_)) {
    chart->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(chart, &QWidget::customContextMenuRequested, this, [this] { ShowChartProperties(); });
  }
  layout->addWidget(pages_, 1);
  tipPanel_ = new QPlainTextEdit(central);
  tipPanel_->setObjectName("TipPanel");
  tipPanel_->setReadOnly(true);
  tipPanel_->setMaximumHeight(64);
  tipPanel_->setVisible(shell_.tipWizard);
  layout->addWidget(tipPanel_);
  setCentralWidget(central);
}

void MainWindow::BuildMenus() {
  fileMenu_ = menuBar()->addMenu("&File");
  openAction_ = fileMenu_->addAction("&Open...", this, [this] { OpenFromDialog(); });
  openAction_->setObjectName("Open1");
  openAction_->setShortcut(QKeySequence::Open);
  openAction_->setStatusTip("Open a trace file");
  QMenu* reopen = fileMenu_->addMenu("&Reopen");
  for (std::size_t i = 0; i < recent_.size(); ++i) {
    recent_[i] = reopen->addAction(QString(), this, [this, i] { OpenRecent(static_cast<int>(i)); });
    recent_[i]->setObjectName(QString("MRU%1").arg(i + 1));
  }
  fileMenu_->addAction("&Close", this, [this] { CloseTrace(); })->setObjectName("Close1");
  fileMenu_->addSeparator();
  printAction_ = fileMenu_->addAction("&Print...", this, [this] { Print(); });
  printAction_->setObjectName("Print1");
  printAction_->setStatusTip("Print Tracewise windows");
  fileMenu_->addAction("Printer Set&up...", this, [this] { ShowPrinterSetup(this, shell_.print); })->setObjectName("PrinterSetup1");
  fileMenu_->addSeparator();
  fileMenu_->addAction("E&xit", this, [this] { close(); })->setObjectName("Exit1");

  editMenu_ = menuBar()->addMenu("&Edit");
  copyAction_ = editMenu_->addAction("&Copy", this, [this] {
    const int i = pages_->currentIndex();
    if (i >= 0 && pageList_[static_cast<std::size_t>(i)].copy) pageList_[static_cast<std::size_t>(i)].copy();
  });
  copyAction_->setObjectName("Copy1");
  selectAllAction_ = editMenu_->addAction("Select &All", this, [this] {
    const int i = pages_->currentIndex();
    if (i >= 0 && pageList_[static_cast<std::size_t>(i)].selectAll) pageList_[static_cast<std::size_t>(i)].selectAll();
  });
  selectAllAction_->setObjectName("SelectAll1");

  optionsMenu_ = menuBar()->addMenu("&Options");
  bandwidthMenu_ = optionsMenu_->addMenu("Default &Bandwidth");
  bandwidthMenu_->setObjectName("DefaultBandwidth1");
  auto* group = new QActionGroup(this);
  for (std::size_t i = 0; i < bandwidth_.size(); ++i) {
    bandwidth_[i] = bandwidthMenu_->addAction(QString(), this, [this, i] { SetBandwidth(static_cast<int>(i)); });
    bandwidth_[i]->setCheckable(true);
    group->addAction(bandwidth_[i]);
  }
  optionsMenu_->addAction("&Chart Properties...", this, [this] { ShowChartProperties(); })->setObjectName("ChartProperties1");

  // The analysis windows: the toolbar's buttons, and the same commands in a menu of their own.
  windowsMenu_ = menuBar()->addMenu("&Windows");
  auto* toolbar = addToolBar("Tools");
  toolbar->setObjectName("ToolBar");
  toolbar->addAction(openAction_);
  toolbar->addAction(printAction_);
  toolbar->addSeparator();
  // The menu entries carry access keys; the toolbar's buttons and tips show the names without them.
  const std::tuple<AnalysisWindow, const char*, const char*> buttons[] = {
      {AnalysisWindow::StationStatistics, "StationBtn", "&Station Statistics"},
      {AnalysisWindow::NetworkStatistics, "NetworkBtn", "&Network Statistics"},
      {AnalysisWindow::Toolbox, "AnalyzeBtn", "Packet-Level &Toolbox"},
  };
  for (const auto& [window, name, text] : buttons) {
    QAction* a = windowsMenu_->addAction(QString::fromLatin1(text), this, [this, w = window] { ShowAnalysis(w); });
    a->setObjectName(name);
    toolbar->addAction(a);
    analysisActions_.push_back(a);
  }

  helpMenu_ = menuBar()->addMenu("&Help");
  helpMenu_->addAction("&Help Topics", this, [this] { ShowHelpTopics(); })->setObjectName("HelpTopics1");
  tipAction_ = helpMenu_->addAction("Show Tip Wi&zard", this, [this](bool on) {
    shell_.tipWizard = on;
    tipPanel_->setVisible(on);
    if (on) PageChanged();
  });
  tipAction_->setObjectName("ShowTipWizard1");
  tipAction_->setCheckable(true);
  tipAction_->setChecked(shell_.tipWizard);
  helpMenu_->addAction("&System Information...", this, [this] { ShowSystemInformation(this); })->setObjectName("SystemInformation1");
  helpMenu_->addAction("Visit ZW Group's &Web Site", this, [this] {
    const std::string url = store_.GetString(std::string(kSettingsRoot) + "\\Web Site", "Address").value_or("https://www.zwgroup.example/");
    const QUrl u(Q(url));
    if (u.scheme() == "http" || u.scheme() == "https")
      zw::OpenWithDesktop(u.toString(), this, [this, url](int outcome) {
        if (outcome != 0)
          messages_.Show("Failed to open " + url + "\r\nError: " + zw::DesktopOpenerProblem(outcome).toStdString(), "Tracewise",
                         zw::mb::Ok | zw::mb::IconStop);
      });
    else messages_.Show("The web site address is not an http or https address.", "Tracewise", zw::mb::Ok | zw::mb::IconStop);
  })->setObjectName("VisitWebSite1");
  helpMenu_->addSeparator();
  helpMenu_->addAction("&About Tracewise...", this, [this] { ShowAbout(this); })->setObjectName("About1");
}

void MainWindow::ShowHelpTopics() {
  const QString file = helpFile.isEmpty() ? QCoreApplication::applicationDirPath() + "/DOCS/tracewise.md" : helpFile;
  const std::string path = file.toStdString();
  const auto failed = [this, path](int outcome) {
    messages_.Show("Failed to open text file " + path + "\r\nError: " + zw::DesktopOpenerProblem(outcome).toStdString(),
                   "Tracewise", zw::mb::Ok | zw::mb::IconStop);
  };
  if (!QFileInfo(file).isFile()) failed(2);
  else zw::OpenWithDesktop(file, this, [failed](int outcome) {
    if (outcome != 0) failed(outcome);
  });
}

void MainWindow::RestoreLayout() { RestoreWindowLayout(*this, store_, "MainForm"); }

bool MainWindow::SaveState() {
  zw::SettingsStore::Batch batch(store_);  // one save
  SaveWindowLayout(*this, store_, "MainForm");
  SaveShellSettings(store_, shell_);
  return batch.Commit();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The model must outlive the read that fills it: closing waits until the read is over.
  if (reading_) {
    event->ignore();
    return;
  }
  CloseAnalysisWindows(host_);
  // The failure report stays with the store after this window has gone: it holds the message
  // sink (the program's, which outlives the store's saves), not the window.
  zw::SaveSettingsAtExit(store_, [this] { return SaveState(); }, [sink = &messages_](const std::string& text) {
    sink->Show(text, "Tracewise", zw::mb::Ok | zw::mb::IconExclamation);
  });
  event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!reading_ && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) return;
  event->acceptProposedAction();
  OpenTrace(urls.front().toLocalFile());
}

void MainWindow::OpenFromDialog() {
  if (reading_) return;
  SetTips({17, 18});
  QString path;
  if (chooseFile) {
    path = chooseFile();
  } else {
    const auto dialog = MakeOpenTraceDialog(this, Q(shell_.lastDirectory));
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) path = dialog->selectedFiles().front();
  }
  PageChanged();
  if (!path.isEmpty()) OpenTrace(path);
}

void MainWindow::OpenRecent(int index) {
  const std::string& entry = shell_.recentFiles.Entries()[static_cast<std::size_t>(index)];
  if (!entry.empty()) OpenTrace(Q(entry));
}

void MainWindow::UpdateRecentMenu() {
  for (std::size_t i = 0; i < recent_.size(); ++i) {
    const auto caption = shell_.recentFiles.MenuCaption(i);
    recent_[i]->setVisible(caption.has_value());
    if (caption) recent_[i]->setText(Q(*caption));
  }
}

void MainWindow::SetMenusEnabled(bool enabled) {
  for (QMenu* m : {fileMenu_, editMenu_, optionsMenu_, windowsMenu_, helpMenu_}) m->menuAction()->setEnabled(enabled);
  openAction_->setEnabled(enabled);
}

bool MainWindow::OpenTrace(const QString& qpath) {
  if (reading_) return false;
  // Kept by its absolute name: the recent list then opens it from whatever folder the program
  // starts in, and a trace opened once by a relative and once by a full name is listed once.
  const std::string path = CanonicalTracePath(qpath.toStdString());
  const std::string fileName = std::filesystem::path(path).filename().string();
  TraceEnvironment env;
  env.sink = &decoder_;
  env.messages = &messages_;
  env.progress = progress_;
  env.settings = &store_;
  env.observerTableFolder = zw::DataHome() / "tracewise" / "LocalAddressTable";
  shell_.lastDirectory = std::filesystem::path(path).parent_path().string();

  // A file that is refused leaves the loaded trace's path as it was.
  const std::string previousPath = analysis_.tracePath;
  std::uint8_t format = kFormatNotATrace, topology = kTopologyUnknown;
  OpenTraceSteps steps;
  steps.detectFormat = [&](bool& error) {
    analysis_.tracePath = path;
    return format = DetectTraceFormat(analysis_, path, error, env);
  };
  steps.detectTopology = [&](std::uint8_t f, bool& error) {
    return topology = DetectTraceTopology(analysis_, f, path, error, env);
  };
  steps.beforeRead = [&] {
    reading_ = true;
    SetMenusEnabled(false);
    CloseAnalysisWindows(host_);
    EnableOptions(false);
  };
  steps.read = [&] {
    analysis_.tracePath = path;
    analysis_.formatCode = format;
    analysis_.topology = topology;
    ReadTraceFile(analysis_, false, env);
  };
  steps.afterRead = [&] {
    reading_ = false;
    loaded_ = true;
    shell_.recentFiles.Update(path);
    UpdateRecentMenu();
    EnableOptions(true);
    RefreshPages();
    SetMenusEnabled(true);
    pages_->show();
    PageChanged();
  };
  const OpenTraceResult result = tw::OpenTrace(steps, fileName, messages_);
  if (result != OpenTraceResult::Read) {
    analysis_.tracePath = loaded_ ? previousPath : std::string();
    return false;
  }
  SaveShellSettings(store_, shell_);
  return true;
}

void MainWindow::CloseTrace() {
  if (reading_) return;
  analysis_.tracePath.clear();
  loaded_ = false;
  CloseAnalysisWindows(host_);
  for (ExpertPage& p : pageList_)
    if (p.clear) p.clear();
  EnableOptions(false);
  // Nothing is left to copy or select until the next trace.
  copyAction_->setEnabled(false);
  selectAllAction_->setEnabled(false);
  SetTips({30, 31});
}

void MainWindow::RefreshPages() {
  // With no trace loaded (before the first, after File > Close) the pages stay empty: the
  // analysis still holds the closed trace's figures.
  for (ExpertPage& p : pageList_) {
    if (loaded_ && p.refill) p.refill();
    if (!loaded_ && p.clear) p.clear();
  }
}

void MainWindow::EnableOptions(bool loaded) {
  printAction_->setEnabled(loaded);
  bandwidthMenu_->setEnabled(loaded);
  for (QAction* a : analysisActions_) a->setEnabled(loaded);
  const bool tokenRing = analysis_.topology == kTokenRing;
  const char* speeds[2][3] = {{"10 Mbps", "100 Mbps", "1000 Mbps"}, {"4 Mbps", "16 Mbps", ""}};
  const int values[2][3] = {{10, 100, 1000}, {4, 16, 0}};
  for (std::size_t i = 0; i < 3; ++i) {
    bandwidth_[i]->setText(speeds[tokenRing][i]);
    bandwidth_[i]->setVisible(!(tokenRing && i == 2));
    bandwidth_[i]->setChecked(loaded && values[tokenRing][i] == analysis_.lineSpeed);
  }
  if (!loaded) {
    for (QLabel* l : status_) l->clear();
  } else {
    status_[0]->setText(tokenRing ? "Token Ring" : "Ethernet");
    status_[1]->setText(Q(ThousandsText(analysis_.framesRead)) + " Frames");
    status_[2]->setText(Q(analysis_.tracePath) + " File " + Q(TraceFormatName(analysis_.formatCode)));
  }
  setWindowTitle(Q(MainCaption(loaded ? analysis_.tracePath : std::string(),
                               loaded && analysis_.sliced ? " (contains sliced packets)" : "")));
}

void MainWindow::PageChanged() {
  const int i = pages_->currentIndex();
  if (i < 0) return;
  ExpertPage& page = pageList_[static_cast<std::size_t>(i)];
  const bool chart = i == 3 || i == 4;
  copyAction_->setText(chart ? "&Copy Chart" : "&Copy");
  copyAction_->setEnabled(loaded_ && static_cast<bool>(page.copy));
  selectAllAction_->setEnabled(loaded_ && static_cast<bool>(page.selectAll));
  if (page.activated) page.activated();
  SetTips(loaded_ && page.tips ? page.tips() : loaded_ ? TipSet{} : TipSet{30, 31});
}

void MainWindow::SetTips(const TipSet& tips) {
  if (!tipPanel_->isVisible() && !shell_.tipWizard) return;
  tips_ = tips;
  tipPanel_->setPlainText(Q(TipPanelText(tips)));
}

void MainWindow::ShowAnalysis(AnalysisWindow window) {
  if (!loaded_) return;
  if (window != AnalysisWindow::StationStatistics && analysis_.ipAddresses + analysis_.ipxAddresses == 0) {
    messages_.Show("No IP or IPX packets in trace file.",
                   window == AnalysisWindow::NetworkStatistics ? "Tracewise - Network Map" : "Tracewise - Sharpeey ToolBox",
                   zw::mb::Ok | zw::mb::IconInformation);
    return;
  }
  ShowAnalysisWindow(host_, window);
}

void MainWindow::SetBandwidth(int index) {
  const int values[2][3] = {{10, 100, 1000}, {4, 16, 16}};
  analysis_.lineSpeed = values[analysis_.topology == kTokenRing][index];
  EnableOptions(loaded_);
  RefreshPages();
}

void MainWindow::ShowChartProperties() {
  if (ChartPropertiesDialog::Run(this, shell_.chart, [this] { RefreshPages(); })) {
    SaveShellSettings(store_, shell_);
    RefreshPages();
  }
}

void MainWindow::Print() {
  std::vector<PrintCandidate> windows{{1, this}};
  for (const auto& [kind, widget] : VisibleAnalysisWindows()) {
    const int code = kind == AnalysisWindow::StationStatistics    ? 3
                     : kind == AnalysisWindow::NetworkStatistics  ? 4
                     : kind == AnalysisWindow::Toolbox            ? 5
                     : kind == AnalysisWindow::LatencyAnalysis    ? 6
                     : kind == AnalysisWindow::ThroughputAnalysis ? 7
                     : kind == AnalysisWindow::ProblemAnalysis    ? 8
                                                                  : 10;
    windows.push_back({code, widget});
  }
  SetTips({15, 16});
  const PrintOutcome printed = RunPrintSelection(this, shell_.print, windows, PrintHeaderText(), printerForTests, choosePdfFile);
  if (!printed.failure.empty()) messages_.Show(printed.failure, "Tracewise", zw::mb::Ok | zw::mb::IconStop);
  if (!printed.notice.empty()) messages_.Show(printed.notice, "Tracewise", zw::mb::Ok | zw::mb::IconInformation);
  PageChanged();
  SaveShellSettings(store_, shell_);
}

QString MainWindow::PrintHeaderText() const {
  return Q(TraceFormatName(analysis_.formatCode)) + " File " + QFileInfo(Q(analysis_.tracePath)).absoluteFilePath();
}

}  // namespace tw::ui
