// The analysis windows and the two expert pages the main window reaches through its hooks:
// station and network statistics, the toolbox and its four analyses, the client/server page
// and the DLC error page with the ring map.

#include "expert/ui/AnalysisWindows.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>
#include <string>

#include "expert/analysis/AnalysisWindowModels.h"
#include "expert/analysis/DlcErrorPage.h"
#include "expert/model/Model.h"
#include "expert/analysis/RingMap.h"
#include "expert/analysis/ServerGrid.h"
#include "expert/ui/StatisticsWindows.h"
#include "expert/ui/SuperStringGrid.h"
#include "expert/ui/LatencyWindowUi.h"
#include "expert/ui/ProblemWindowUi.h"
#include "expert/ui/WindowLayout.h"
#include "expert/ui/ThroughputWindowUi.h"
#include "expert/ui/ToolboxWindow.h"
#include "expert/ui/WhatIfWindowUi.h"
#include "expert/shell/MainShell.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ScreenFit.h"

namespace tw::ui {

namespace {

using zw::Q;

// The analysis windows of the program: made at first use, owned by the main window.
struct Windows {
  ToolboxModel toolbox;
  QPointer<StationStatsWindow> station;
  QPointer<NetworkStatsWindow> network;
  QPointer<ToolboxWindow> toolboxWindow;
  QPointer<ProblemWindowUi> problem;
  QPointer<ThroughputWindowUi> throughput;
  QPointer<LatencyWindowUi> latency;
  QPointer<WhatIfWindowUi> whatIf;
  // A client/server row clicked last: the toolbox opens on its conversation.
  std::optional<ToolboxPreselection> pending;
};

Windows& TheWindows() {
  static Windows w;
  return w;
}

// Keeps a window's size and position in the settings under its name: restored when the window is
// made, stored when it closes; `closing` runs then too.
// Escape that no control of the window takes closes it, as it closes a dialog.
class LayoutKeeper : public QObject {
 public:
  // `name` empty: the window keeps no place of its own (it is placed at each opening).
  LayoutKeeper(QWidget* window, zw::SettingsStore& store, std::string name, std::function<void()> closing = {})
      : QObject(window), window_(window), store_(store), name_(std::move(name)), closing_(std::move(closing)) {
    window->installEventFilter(this);
    // A window opens no larger than the screen (a saved or made size may be larger).
    zw::KeepOnScreenWhenShown(*window);
    if (!name_.empty()) RestoreWindowLayout(*window, store_, name_);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        window_->close();
        return true;
      }
    }
    if (watched == window_ && event->type() == QEvent::Close) {
      if (!name_.empty()) SaveWindowLayout(*window_, store_, name_);
      if (closing_) closing_();
    }
    return false;
  }

 private:
  QWidget* window_;
  zw::SettingsStore& store_;
  std::string name_;
  std::function<void()> closing_;
};

void Raise(QWidget* w) {
  if (w->isMinimized()) w->showNormal();
  else w->show();
  w->raise();
  w->activateWindow();
}

template <typename W>
void WithTips(AnalysisHost& host, W* w, TipSet tips) {
  if constexpr (requires { w->activated; }) {
    w->activated = [&host, tips] {
      if (host.setTips) host.setTips(tips);
    };
  }
}

// An analysis window's tips: shown in the main window's tip panel while it is the active window,
// the page's own again when it closes.
class TipKeeper : public QObject {
 public:
  TipKeeper(QWidget* window, AnalysisHost& host, TipSet tips) : QObject(window), host_(host), tips_(std::move(tips)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate && host_.setTips) host_.setTips(tips_);
    if (event->type() == QEvent::Close && host_.restoreTips) host_.restoreTips();
    return false;
  }

 private:
  AnalysisHost& host_;
  TipSet tips_;
};

ToolboxWindow& Toolbox(AnalysisHost& host);

WhatIfWindowUi& WhatIf(AnalysisHost& host) {
  Windows& w = TheWindows();
  if (!w.whatIf) {
    w.whatIf = new WhatIfWindowUi(host.analysis, w.toolbox, host.mainWindow);
    new LayoutKeeper(w.whatIf, host.settings, "WhatIfAnalysisForm");
    new TipKeeper(w.whatIf, host, {36, 37, 38, 39});
  }
  return *w.whatIf;
}

LatencyWindowUi& Latency(AnalysisHost& host) {
  Windows& w = TheWindows();
  const bool made = !w.latency;
  if (made)
    w.latency = new LatencyWindowUi(host.analysis, w.toolbox, host.mainWindow, [&host](bool forward) {
      // The forward direction keeps the user's values until the selection changes.
      Windows& ws = TheWindows();
      const bool fresh = !ws.whatIf;
      WhatIfWindowUi& wi = WhatIf(host);
      if (fresh || !forward || ws.toolbox.selectionChanged) wi.Load(ws.latency->Figures(), forward);
      ws.toolbox.selectionChanged = false;
      Raise(&wi);
    });
  if (made) {
    new LayoutKeeper(w.latency, host.settings, "LatencyAnalysisForm", [] {
      if (TheWindows().whatIf) TheWindows().whatIf->close();
    });
    new TipKeeper(w.latency, host, {25, 40, 41});
  }
  return *w.latency;
}

ToolboxWindow& Toolbox(AnalysisHost& host) {
  Windows& w = TheWindows();
  if (!w.toolboxWindow) {
    ToolboxWindow::Openers o;
    o.problem = [&host] { ShowAnalysisWindow(host, AnalysisWindow::ProblemAnalysis); };
    o.throughput = [&host] { ShowAnalysisWindow(host, AnalysisWindow::ThroughputAnalysis); };
    o.latency = [&host] { ShowAnalysisWindow(host, AnalysisWindow::LatencyAnalysis); };
    w.toolboxWindow = new ToolboxWindow(host.analysis, w.toolbox, host.mainWindow, std::move(o));
    WithTips(host, w.toolboxWindow.data(), {19, 20, 21, 22, 42});
    // Closing the toolbox closes the analyses of its selection.
    new LayoutKeeper(w.toolboxWindow, host.settings, "SharpeyeToolboxForm", [&host] {
      Windows& ws = TheWindows();
      for (QWidget* x : std::initializer_list<QWidget*>{ws.problem, ws.throughput, ws.latency})
        if (x) x->close();
      if (host.restoreTips) host.restoreTips();
    });
  }
  return *w.toolboxWindow;
}

void OpenToolboxWith(AnalysisHost& host, const ToolboxPreselection& p) {
  host.analysis.toolboxRefill = true;
  ToolboxWindow& t = Toolbox(host);
  t.Preselect(p);
  Raise(&t);
}

}  // namespace

std::string_view AnalysisWindowTitle(AnalysisWindow window) {
  switch (window) {
    case AnalysisWindow::StationStatistics: return "Station Statistics";
    case AnalysisWindow::NetworkStatistics: return "Network Statistics";
    case AnalysisWindow::Toolbox: return "Packet-Level Toolbox";
    case AnalysisWindow::ProblemAnalysis: return "Problem Analysis";
    case AnalysisWindow::ThroughputAnalysis: return "Throughput Analysis";
    case AnalysisWindow::LatencyAnalysis: return "Latency Analysis";
    case AnalysisWindow::WhatIfAnalysis: return "What-If Analysis";
  }
  return "";
}

void ShowAnalysisWindow(AnalysisHost& host, AnalysisWindow window) {
  Windows& w = TheWindows();
  switch (window) {
    case AnalysisWindow::StationStatistics:
      if (!w.station) {
        w.station = new StationStatsWindow(host.analysis, host.mainWindow);
        WithTips(host, w.station.data(), {10, 11, 12, 23});
        new LayoutKeeper(w.station, host.settings, "StationStats");
        w.station->closed = [&host] {
          if (host.restoreTips) host.restoreTips();
        };
      }
      Raise(w.station);
      w.station->Activate();
      return;
    case AnalysisWindow::NetworkStatistics:
      if (!w.network) {
        w.network = new NetworkStatsWindow(host.analysis, host.mainWindow,
                                           [&host](const ToolboxPreselection& p) { OpenToolboxWith(host, p); });
        WithTips(host, w.network.data(), {10, 11, 12, 14, 24});
        new LayoutKeeper(w.network, host.settings, "NetworkStatisticsForm");
        w.network->closed = [&host] {
          if (host.restoreTips) host.restoreTips();
        };
      }
      Raise(w.network);
      w.network->Activate();
      return;
    case AnalysisWindow::Toolbox:
      if (w.pending) {
        const ToolboxPreselection p = *w.pending;
        w.pending.reset();
        OpenToolboxWith(host, p);
      } else {
        Raise(&Toolbox(host));
      }
      return;
    case AnalysisWindow::ProblemAnalysis:
      if (!w.problem) {
        w.problem = new ProblemWindowUi(host.analysis, w.toolbox, host.mainWindow);
        // Like the other analysis windows: Escape closes it, it opens on the screen; but it keeps
        // no place of its own: it opens centred on the screen.
        new LayoutKeeper(w.problem, host.settings, "");
      }
      if (!Toolbox(host).isVisible()) Raise(&Toolbox(host));
      Raise(w.problem);
      w.problem->Run();
      return;
    case AnalysisWindow::ThroughputAnalysis:
      if (!w.throughput) {
        w.throughput = new ThroughputWindowUi(host.analysis, w.toolbox, host.mainWindow);
        new LayoutKeeper(w.throughput, host.settings, "ThroughputAnalysisForm");
        new TipKeeper(w.throughput, host, {26, 27, 28});
      }
      Toolbox(host).Select();
      Raise(w.throughput);
      w.throughput->Run();
      return;
    case AnalysisWindow::LatencyAnalysis: {
      Toolbox(host).Select();
      LatencyWindowUi& l = Latency(host);
      Raise(&l);
      l.Run();
      return;
    }
    case AnalysisWindow::WhatIfAnalysis: {
      Toolbox(host).Select();
      LatencyWindowUi& l = Latency(host);
      l.Run();
      WhatIf(host).Load(l.Figures(), true);
      Raise(&WhatIf(host));
      return;
    }
  }
}

void CloseAnalysisWindows(AnalysisHost& host) {
  (void)host;
  Windows& w = TheWindows();
  for (QWidget* x : std::initializer_list<QWidget*>{w.station, w.network, w.toolboxWindow, w.problem, w.throughput,
                                                   w.latency, w.whatIf})
    if (x) x->close();
  w.toolbox = ToolboxModel{};
  w.pending.reset();
  host.analysis.stationStatsRefill = host.analysis.networkStatsRefill = host.analysis.toolboxRefill = true;
}

std::vector<std::pair<AnalysisWindow, QWidget*>> VisibleAnalysisWindows() {
  Windows& w = TheWindows();
  const std::pair<AnalysisWindow, QWidget*> all[] = {
      {AnalysisWindow::StationStatistics, w.station},   {AnalysisWindow::NetworkStatistics, w.network},
      {AnalysisWindow::Toolbox, w.toolboxWindow},       {AnalysisWindow::ProblemAnalysis, w.problem},
      {AnalysisWindow::ThroughputAnalysis, w.throughput}, {AnalysisWindow::LatencyAnalysis, w.latency},
      {AnalysisWindow::WhatIfAnalysis, w.whatIf}};
  std::vector<std::pair<AnalysisWindow, QWidget*>> out;
  for (const auto& [kind, x] : all)
    if (x && x->isVisible()) out.emplace_back(kind, x);
  return out;
}

// ---- Client/server page ----------------------------------------------------------------------

ExpertPage MakeClientServerPage(AnalysisHost& host, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* grid = new SuperStringGrid(page);
  auto* smart = new QCheckBox(QStringLiteral("SmartNames"), page);
  smart->setChecked(true);
  auto* ipxOui = new QCheckBox(QStringLiteral("Show IPX Node by OUI"), page);
  ipxOui->hide();
  auto* note = new QLabel(page);
  auto* ascending = new QPushButton(QStringLiteral("A-Z"), page);
  ascending->setToolTip(QStringLiteral("Sort ascending"));
  auto* descending = new QPushButton(QStringLiteral("Z-A"), page);
  descending->setToolTip(QStringLiteral("Sort descending"));
  auto* copy = new QPushButton(QStringLiteral("Copy"), page);
  copy->setToolTip(QStringLiteral("Copy selected portion of table to clipboard"));
  auto* bar = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{ascending, descending, copy, smart, ipxOui}) bar->addWidget(w);
  bar->addStretch();
  auto model = std::make_shared<ServerGrid>();
  // The conversation of a grid row goes to the toolbox.
  auto preselect = [&host, grid, model](const QModelIndex& index) {
    const std::int64_t tag = grid->Model().RowTag(index.row() + 1);
    if (tag < 1 || static_cast<std::size_t>(tag) > model->rows.size()) return;
    ToolboxPreselection p;
    if (!ServerGridPreselection(host.analysis, model->rows[static_cast<std::size_t>(tag - 1)], p)) return;
    TheWindows().pending = p;
  };
  auto lastAscending = std::make_shared<bool>(true);
  auto sort = [grid, lastAscending, preselect](bool asc) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QModelIndex current = grid->currentIndex();
    const int column = current.isValid() ? current.column() : 0;
    *lastAscending = asc;
    // The highlight goes with its row; a conversation the user picked stays the one highlighted
    // (a highlight over whole columns keeps its top row, whose conversation changed).
    if (grid->Reorder([&](GridModel& g) { return SortServerGrid(g, column, !asc); }) && TheWindows().pending &&
        grid->currentIndex().isValid())
      preselect(grid->currentIndex());
    QApplication::restoreOverrideCursor();
  };
  QObject::connect(ascending, &QPushButton::clicked, page, [sort] { sort(true); });
  QObject::connect(descending, &QPushButton::clicked, page, [sort] { sort(false); });
  QObject::connect(copy, &QPushButton::clicked, page, [grid] { grid->CopyToClipboard(); });
  // The legend under the grid, in two memos.
  auto* legend = new QHBoxLayout;
  for (const char* text : {"A = Low Server to Client Throughput\nB = Slow Response Time\nC = Busy Network or Server\n"
                           "D = Inefficient Client",
                           "E = # of Transport Retransmissions\nF = # of Pkts In/Out Same Router Port\n"
                           "* Throughput in KBytes/Second\n- = Insufficient Data"}) {
    auto* memo = new QLabel(QString::fromLatin1(text), page);
    memo->setObjectName("LegendMemo");
    memo->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    memo->setTextFormat(Qt::PlainText);
    legend->addWidget(memo);
  }
  legend->addStretch();
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(bar);
  layout->addWidget(note);
  layout->addWidget(grid, 1);
  layout->addLayout(legend);
  auto options = [smart, ipxOui] { return ServerGridOptions{smart->isChecked(), ipxOui->isChecked()}; };
  // The grid shows the fifteen visible cells; each row's tag is its index in the model.
  auto show = [grid, model, note] {
    GridModel& g = grid->Model();
    g = GridModel(15, static_cast<int>(model->rows.size()) + 1, 0, 1);
    for (int c = 0; c < 15; ++c) {
      g.SetCell(c, 0, kServerGridHeadings[static_cast<std::size_t>(c)]);
      g.SetColumnAlignment(c, c >= 9 ? CellAlignment::Right : c < 6 ? CellAlignment::Center : CellAlignment::Left);
    }
    for (std::size_t r = 0; r < model->rows.size(); ++r) {
      std::vector<std::string> cells(model->rows[r].begin(), model->rows[r].begin() + 15);
      for (int c = 0; c < 4; ++c)
        if (cells[static_cast<std::size_t>(c)] == std::string(1, kVerdictBullet))
          cells[static_cast<std::size_t>(c)] = "\u2022";
      g.SetRow(static_cast<int>(r) + 1, cells);
      g.SetRowTag(static_cast<int>(r) + 1, static_cast<std::int64_t>(r) + 1);
    }
    note->setText(model->noIpOrIpx ? QStringLiteral("(No IP or IPX packets in trace file.)") : QString());
    note->setVisible(model->noIpOrIpx);
    grid->Refresh();
  };
  QObject::connect(smart, &QCheckBox::toggled, page, [&host, model, options, show] {
    UpdateServerGridNames(host.analysis, *model, options());
    show();
  });
  QObject::connect(ipxOui, &QCheckBox::toggled, page, [&host, model, options, show] {
    UpdateServerGridNames(host.analysis, *model, options());
    show();
  });
  // A click on a row preselects its conversation for the toolbox; a double click repeats the
  // last sort; a right click shows the DLC addresses.
  QObject::connect(grid, &QTableView::clicked, page, preselect);
  // The conversation follows the highlight wherever the user takes it: moved by the keys, or
  // with its row by a sort. A grid filled anew (no current row before) preselects nothing.
  QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, page,
                   [preselect](const QModelIndex& current, const QModelIndex& previous) {
                     if (current.isValid() && previous.isValid()) preselect(current);
                   });
  QObject::connect(grid, &QTableView::doubleClicked, page, [sort, lastAscending] { sort(*lastAscending); });
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  // Right click: the toolbox over the row's conversation, and on the client and server columns
  // the DLC address of that station.
  QObject::connect(grid, &QWidget::customContextMenuRequested, page, [&host, grid, model, preselect](const QPoint& at) {
    const QModelIndex index = grid->indexAt(at);
    const std::int64_t tag = grid->Model().RowTag(index.row() + 1);
    if (!index.isValid() || tag < 1 || static_cast<std::size_t>(tag) > model->rows.size()) return;
    const ServerGridRow& row = model->rows[static_cast<std::size_t>(tag - 1)];
    QMenu menu(grid);
    QAction* toolbox = menu.addAction(QStringLiteral("&Toolbox"));
    if (index.column() == 6 || index.column() == 7) {
      menu.addSeparator();
      menu.addAction(Q("DLC Source is " + row[index.column() == 6 ? 17 : 18]))->setEnabled(false);
    }
    if (menu.exec(grid->viewport()->mapToGlobal(at)) == toolbox) {
      preselect(index);
      ShowAnalysisWindow(host, AnalysisWindow::Toolbox);
    }
  });
  ExpertPage p;
  p.widget = page;
  p.refill = [&host, model, options, show, ipxOui] {
    const QSignalBlocker block(ipxOui);
    ipxOui->setEnabled(host.analysis.ouiTable.count > 0);
    // Only an IPX trace has IPX nodes to show by vendor.
    ipxOui->setVisible(host.analysis.ipxAddresses > 0);
    *model = BuildServerGrid(host.analysis, options());
    show();
  };
  // The look of a window that never had a trace: the headings over no rows.
  p.clear = [&host, model, show, ipxOui] {
    const QSignalBlocker block(ipxOui);
    ipxOui->setEnabled(host.analysis.ouiTable.count > 0);
    ipxOui->setVisible(false);
    *model = ServerGrid{};
    show();
  };
  p.clear();
  p.copy = [grid] { return grid->CopyToClipboard(); };
  p.selectAll = [grid] { grid->SelectAll(); };
  p.tips = [] { return TipSet{2, 3, 4, 5, 6, 7, 8, 29}; };
  return p;
}

// ---- DLC error page and ring map -------------------------------------------------------------

namespace {

class RingMapView : public QWidget {
 public:
  RingMapView(TracewiseAnalysis& a, QWidget* parent) : QWidget(parent), a_(a) {
    setMinimumSize(200, 200);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
  }
  RingMapOptions options;
  // Off with no trace loaded: the analysis still holds a closed trace's ring poll.
  bool shown = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    if (!shown) return;
    const int captionHeight = 20;
    const RingMapPicture pic = PaintRingMap(a_, width(), height() - captionHeight, options, metrics_);
    const RingLayoutResult& l = pic.layout;
    p.setPen(QPen(palette().color(QPalette::Dark), 3));
    p.drawEllipse(QPoint(l.cx, l.cy), l.radius, l.radius);
    p.setPen(QPen(Qt::red, 2));
    for (const RingLine& line : pic.lines) p.drawLine(line.x1, line.y1, line.x2, line.y2);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(l.pointSize);
    p.setFont(f);
    const QFontMetrics fm(f);
    for (const RingLabel& label : pic.labels) {
      QColor c;
      switch (label.colour) {
        case RingColour::Text: c = palette().color(QPalette::ButtonText); break;
        case RingColour::Shadow: c = palette().color(QPalette::Dark); break;
        case RingColour::Teal: c = QColor(0, 128, 128); break;
        case RingColour::Aqua: c = Qt::cyan; break;
        case RingColour::Red: c = Qt::red; break;
        case RingColour::Fuchsia: c = Qt::magenta; break;
        case RingColour::Yellow: c = Qt::yellow; break;
      }
      p.setPen(c);
      p.drawText(label.textLeft, label.textTop + fm.ascent(), Q(label.text));
    }
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(QRect(0, height() - captionHeight, width(), captionHeight), Qt::AlignCenter, Q(pic.caption));
  }

 private:
  TracewiseAnalysis& a_;
  QtTextMetrics metrics_;
};

}  // namespace

ExpertPage MakeDlcErrorPage(AnalysisHost& host, QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* byOui = new QCheckBox(QStringLiteral("Show Station by OUI"), page);
  auto* copy = new QPushButton(QStringLiteral("Copy summary to  clipboard"), page);
  auto* top = new QHBoxLayout;
  top->addWidget(byOui);
  top->addStretch();
  top->addWidget(copy);
  auto* stack = new QStackedWidget(page);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(top);
  layout->addWidget(stack, 1);

  // Ethernet: frame errors, collision ranking, notes.
  auto* ether = new QWidget(stack);
  auto* summary = new QGroupBox(QStringLiteral("Frame Error Summary"), ether);
  auto* sl = new QFormLayout(summary);
  std::array<QLabel*, 4> counts{};
  const char* countNames[] = {"Bad FCS", "Runt/Short", "Long/Jabber", "Fragment"};
  const char* hints[] = {"Frames that have an incorrect Frame Checksum (FCS)", "Frames shorter than 64 bytes",
                         "Frames longer than 1518 bytes", "Runt/short frames with a FCS error"};
  for (std::size_t i = 0; i < 4; ++i) {
    counts[i] = new QLabel(summary);
    counts[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    counts[i]->setToolTip(QString::fromLatin1(hints[i]));
    sl->addRow(QString::fromLatin1(countNames[i]), counts[i]);
  }
  auto* collisions = new QGroupBox(QStringLiteral("Collision Fragment Analysis"), ether);
  auto* cl = new QGridLayout(collisions);
  cl->addWidget(new QLabel(QStringLiteral("Source"), collisions), 0, 0);
  cl->addWidget(new QLabel(QStringLiteral("Transmits"), collisions), 0, 1);
  cl->addWidget(new QLabel(QStringLiteral("Retransmits"), collisions), 0, 2);
  struct Slot { QLabel *source, *transmits, *retransmits; QProgressBar* gauge; };
  std::array<Slot, 5> slots{};
  for (int i = 0; i < 5; ++i) {
    Slot& s = slots[static_cast<std::size_t>(i)];
    s.source = new QLabel(collisions);
    s.source->setMinimumWidth(140);
    s.transmits = new QLabel(collisions);
    s.retransmits = new QLabel(collisions);
    s.gauge = new QProgressBar(collisions);
    s.gauge->setRange(0, 100);
    cl->addWidget(s.source, i + 1, 0);
    cl->addWidget(s.transmits, i + 1, 1);
    cl->addWidget(s.retransmits, i + 1, 2);
    cl->addWidget(s.gauge, i + 1, 3);
  }
  auto* notes = new QPlainTextEdit(ether);
  notes->setReadOnly(true);
  auto* el = new QVBoxLayout(ether);
  auto* row = new QHBoxLayout;
  row->addWidget(summary);
  row->addWidget(collisions, 1);
  el->addLayout(row);
  el->addWidget(notes, 1);
  stack->addWidget(ether);

  // Token Ring: the ring map and the soft error summary.
  auto* ring = new QTabWidget(stack);
  auto* mapPage = new QWidget(ring);
  auto* map = new RingMapView(host.analysis, mapPage);
  map->setObjectName(QStringLiteral("RingMapPaintBox"));
  auto* domain = new QButtonGroup(mapPage);
  auto* stationId = new QButtonGroup(mapPage);
  auto* side = new QVBoxLayout;
  auto radioGroup = [&](const char* title, QButtonGroup* group, std::initializer_list<const char*> items) {
    auto* box = new QGroupBox(QString::fromLatin1(title), mapPage);
    auto* bl = new QVBoxLayout(box);
    int id = 0;
    for (const char* item : items) {
      auto* r = new QRadioButton(QString::fromLatin1(item), box);
      r->setChecked(id == 0);
      group->addButton(r, id++);
      bl->addWidget(r);
    }
    side->addWidget(box);
  };
  radioGroup("Fault Domain", domain, {"Burst Errors", "Line Errors"});
  radioGroup("ID Station by", stationId, {"Ring Poll", "Station Errors"});
  auto keyBox = [&](std::initializer_list<std::pair<const char*, QColor>> items) {
    auto* box = new QGroupBox(QStringLiteral("Station Color Key"), mapPage);
    auto* bl = new QVBoxLayout(box);
    for (const auto& [text, colour] : items) {
      auto* l = new QLabel(QString::fromLatin1(text), box);
      QPalette pal = l->palette();
      pal.setColor(QPalette::WindowText, colour);
      l->setPalette(pal);
      bl->addWidget(l);
    }
    side->addWidget(box);
    return box;
  };
  QGroupBox* pollKey = keyBox({{"Active Monitor", Qt::cyan}, {"Ex-Active Monitor", QColor(0, 128, 128)},
                               {"Deinserted", Qt::gray}, {"Standby Monitor", Qt::black}});
  QGroupBox* errorKey = keyBox({{"Rcvr Congestion", Qt::yellow}, {"Internal Error", Qt::red}, {"Transmit Abort", Qt::magenta}});
  errorKey->hide();
  auto* copyMap = new QPushButton(QStringLiteral("Copy graphic to clipboard"), mapPage);
  side->addWidget(copyMap);
  side->addStretch();
  auto* ml = new QHBoxLayout(mapPage);
  ml->addLayout(side);
  ml->addWidget(map, 1);
  ring->addTab(mapPage, QStringLiteral("Ring Map Diagnostic"));
  auto* softPage = new QWidget(ring);
  auto* softLayout = new QGridLayout(softPage);
  struct Kind { QLabel *total, *stations; QComboBox* list; };
  std::array<Kind, 10> kinds{};
  softLayout->addWidget(new QLabel(QStringLiteral("Total"), softPage), 0, 1);
  softLayout->addWidget(new QLabel(QStringLiteral("Stations"), softPage), 0, 2);
  softLayout->addWidget(new QLabel(QStringLiteral("Station/NAUN/Count"), softPage), 0, 3);
  for (int i = 0; i < 10; ++i) {
    Kind& k = kinds[static_cast<std::size_t>(i)];
    k.total = new QLabel(softPage);
    k.stations = new QLabel(softPage);
    k.list = new QComboBox(softPage);
    k.list->setMinimumWidth(260);
    softLayout->addWidget(new QLabel(QString::fromLatin1(kSoftErrorLabels[static_cast<std::size_t>(i)]), softPage), i + 1, 0);
    softLayout->addWidget(k.total, i + 1, 1);
    softLayout->addWidget(k.stations, i + 1, 2);
    softLayout->addWidget(k.list, i + 1, 3);
  }
  auto* softNotes = new QLabel(softPage);
  softNotes->setWordWrap(true);
  softLayout->addWidget(softNotes, 11, 0, 1, 4);
  softLayout->setRowStretch(12, 1);
  ring->addTab(softPage, QStringLiteral("Soft Error Summary"));
  stack->addWidget(ring);

  auto state = std::make_shared<std::pair<FrameErrorPage, SoftErrorPage>>();
  // With no trace loaded (at start, after File > Close) the page is empty and its controls
  // draw, copy and analyse nothing: the analysis still holds the closed trace.
  auto loaded = std::make_shared<bool>(false);
  auto fill = [&host, state, loaded, byOui, counts, slots, notes, kinds, softNotes, stack, ring, map, copy] {
    if (!*loaded) return;
    TracewiseAnalysis& a = host.analysis;
    copy->setVisible(a.topology != kTokenRing || ring->currentIndex() != 0);
    if (a.topology == kTokenRing) {
      stack->setCurrentWidget(ring);
      state->second = AnalyzeMacFrames(a, byOui->isChecked());
      const SoftErrorPage& s = state->second;
      for (std::size_t i = 0; i < 10; ++i) {
        kinds[i].total->setText(Q(ThousandsText(s.totals[i])));
        kinds[i].stations->setText(QString::number(s.stations[i]));
        kinds[i].list->clear();
        for (const std::string& item : s.lists[i]) kinds[i].list->addItem(Q(item));
      }
      softNotes->setText(Q(s.notes));
      map->options.byOui = byOui->isChecked();
      map->shown = true;
      map->update();
    } else {
      stack->setCurrentIndex(0);
      state->first = AnalyzeFrameErrors(a, byOui->isChecked());
      const FrameErrorPage& f = state->first;
      const std::int32_t values[] = {f.badFcs, f.runts, f.longFrames, f.fragments};
      for (std::size_t i = 0; i < 4; ++i) counts[i]->setText(QString::number(values[i]));
      for (std::size_t i = 0; i < 5; ++i) {
        const bool used = !f.slots[i].station.empty();
        slots[i].source->setText(Q(f.sources[i]));
        slots[i].transmits->setText(QString::number(used ? f.slots[i].framesSent : 0));
        slots[i].retransmits->setText(QString::number(used ? f.slots[i].fragmentsAfter : 0));
        slots[i].gauge->setValue(used ? f.percent[i] : 0);
      }
      QString text;
      for (const std::string& line : f.notes) text += Q(line) + QLatin1Char('\n');
      notes->setPlainText(text.trimmed());
    }
  };
  QObject::connect(byOui, &QCheckBox::toggled, page, fill);
  QObject::connect(domain, &QButtonGroup::idClicked, page, [map](int id) {
    map->options.lineErrors = id == 1;
    map->update();
  });
  QObject::connect(stationId, &QButtonGroup::idClicked, page, [map, pollKey, errorKey](int id) {
    map->options.stationErrors = id == 1;
    pollKey->setVisible(id == 0);
    errorKey->setVisible(id == 1);
    map->update();
  });
  QObject::connect(copyMap, &QPushButton::clicked, page, [map] { QApplication::clipboard()->setImage(map->grab().toImage()); });
  auto copyPage = [&host, state, loaded, ring, map] {
    if (!*loaded) return false;
    if (host.analysis.topology != kTokenRing) {
      QApplication::clipboard()->setText(Q(FrameErrorReport(state->first)));
    } else if (ring->currentIndex() == 0) {
      QApplication::clipboard()->setImage(map->grab().toImage());
    } else {
      QApplication::clipboard()->setText(Q(RingErrorReport(state->second)));
    }
    return true;
  };
  QObject::connect(copy, &QPushButton::clicked, page, copyPage);
  QObject::connect(ring, &QTabWidget::currentChanged, page, [copy](int i) { copy->setVisible(i != 0); });

  ExpertPage p;
  p.widget = page;
  // Edit > Copy copies what the page's copy button would.
  p.copy = copyPage;
  p.refill = [fill, loaded, byOui, copy, copyMap, &host] {
    *loaded = true;
    const QSignalBlocker block(byOui);
    byOui->setEnabled(host.analysis.ouiTable.count > 0);
    byOui->setChecked(host.analysis.ouiTable.count > 0);
    copy->setEnabled(true);
    copyMap->setEnabled(true);
    fill();
  };
  // Back to the start-up look: the Ethernet half with empty boxes, nothing to copy.
  p.clear = [&host, state, loaded, byOui, counts, slots, notes, kinds, softNotes, stack, map, copy, copyMap] {
    *loaded = false;
    *state = {};
    byOui->setEnabled(host.analysis.ouiTable.count > 0);
    for (QLabel* c : counts) c->clear();
    for (const Slot& s : slots) {
      for (QLabel* l : {s.source, s.transmits, s.retransmits}) l->clear();
      s.gauge->reset();
    }
    notes->clear();
    for (const Kind& k : kinds) {
      k.total->clear();
      k.stations->clear();
      k.list->clear();
    }
    softNotes->clear();
    map->shown = false;
    map->update();
    stack->setCurrentIndex(0);
    copy->setVisible(true);
    copy->setEnabled(false);
    copyMap->setEnabled(false);
  };
  p.clear();
  p.tips = [&host] { return host.analysis.topology == kTokenRing ? TipSet{32} : TipSet{13, 32}; };
  return p;
}

}  // namespace tw::ui
