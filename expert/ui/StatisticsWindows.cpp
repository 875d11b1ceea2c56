// The station and network statistics windows.

#include "expert/ui/StatisticsWindows.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

#include "expert/shell/Controls.h"
#include "expert/ui/Controls.h"
#include "expert/ui/SuperStringGrid.h"
#include "platform/AppPaths.h"
#include "platform/ui/QtText.h"
#include "platform/ui/ScreenFit.h"

namespace tw::ui {

namespace {

using zw::Q;

QFont LabelFont(int pointSize) {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(std::max(pointSize, 1));
  return f;
}

// The "Viewable Stations" choice of Select Stations: stations on the left are shown.
bool ChooseStations(QWidget* parent, const std::vector<std::string>& shown, const std::vector<std::string>& hidden,
                    std::vector<std::string>& chosen) {
  DualListModel lists;
  for (const auto& s : shown) lists.source.push_back({s, 0});
  for (const auto& s : hidden) lists.destination.push_back({s, 0});
  DualListDialog dialog(parent, lists, true);
  if (dialog.exec() != QDialog::Accepted) return false;
  chosen.clear();
  for (const DualListItem& item : lists.source) chosen.push_back(item.text);
  return true;
}

}  // namespace

QColor MapQColor(MapColour c) {
  if (c == MapColour::ButtonText) return QApplication::palette().color(QPalette::ButtonText);
  if (c == MapColour::ButtonShadow) return QApplication::palette().color(QPalette::Dark);
  return QColor::fromRgb(MapColourRgb(c));
}

std::string ColumnOrderSetting(const char* section) {
  const std::filesystem::path ini = zw::ConfigHome() / "tracewise" / "tracewise.ini";
  std::ifstream in(ini);
  if (!in) return "";
  std::ostringstream text;
  text << in.rdbuf();
  return IniValue(text.str(), section, "ColumnOrder", "");
}

int QtTextMetrics::Height(int pointSize) const {
  return QFontMetrics(LabelFont(pointSize)).boundingRect(QStringLiteral("0")).height();
}

int QtTextMetrics::Width(std::string_view text, int pointSize) const {
  return QFontMetrics(LabelFont(pointSize)).horizontalAdvance(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

// ---- Peer map view ---------------------------------------------------------------------------

PeerMapView::PeerMapView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(200, 150);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);
}

void PeerMapView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  if (!picture) return;
  last_ = picture(width(), height());
  p.setRenderHint(QPainter::Antialiasing, false);
  for (const MapLine& line : last_.lines) {
    for (const MapPiece& piece : LinePieces(line)) {
      p.setPen(QPen(MapQColor(piece.colour), line.width));
      p.drawLine(piece.x1, piece.y1, piece.x2, piece.y2);
    }
  }
  p.setFont(LabelFont(last_.layout.pointSize));
  const QFontMetrics fm(p.font());
  for (const MapLabel& l : last_.labels) {
    const bool lit = !highlighted_.empty() && l.key == highlighted_;
    p.setPen(lit ? palette().color(QPalette::Highlight)
                 : MapQColor(l.sent ? MapColour::ButtonText : MapColour::ButtonShadow));
    p.drawText(l.left, l.top + fm.ascent(), Q(l.text));
  }
  p.setPen(QPen(palette().color(QPalette::Dark), 3));
  p.setBrush(Qt::NoBrush);
  const RingLayoutResult& g = last_.layout;
  p.drawEllipse(QPoint(g.cx, g.cy), g.radius, g.radius);
}

void PeerMapView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton || !rightClick) return;
  const QPoint at = event->position().toPoint();
  if (const MapLabel* l = HitLabel(last_, at.x(), at.y())) {
    const MapLabel label = *l;
    rightClick(label, event->globalPosition().toPoint());
  }
}

// ---- Shared window ---------------------------------------------------------------------------

PeerStatsWindow::PeerStatsWindow(TracewiseAnalysis& analysis, QWidget* parent, const char* identificationTitle,
                                 std::vector<const char*> identifications, const char* showOuiMap,
                                 const char* showOuiGrid)
    : QWidget(parent, Qt::Window), a_(analysis) {
  pages_ = new QTabWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(pages_);

  // Peer Map page.
  auto* mapPage = new QWidget(pages_);
  auto* left = new QVBoxLayout;
  auto* idBox = new QGroupBox(QString::fromLatin1(identificationTitle), mapPage);
  auto* idLayout = new QVBoxLayout(idBox);
  identification_ = new QButtonGroup(this);
  for (std::size_t i = 0; i < identifications.size(); ++i) {
    auto* r = new QRadioButton(QString::fromLatin1(identifications[i]), idBox);
    identification_->addButton(r, static_cast<int>(i));
    idLayout->addWidget(r);
  }
  left->addWidget(idBox);
  keyGroup_ = new QGroupBox(QStringLiteral("Key"), mapPage);
  auto* keyLayout = new QVBoxLayout(keyGroup_);
  keyLayout->setSpacing(1);
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    keys_[k] = new QCheckBox(keyGroup_);
    keys_[k]->hide();
    keyLayout->addWidget(keys_[k]);
    connect(keys_[k], &QCheckBox::toggled, this, [this, k](bool on) {
      if (syncing_) return;
      KeyClicked(static_cast<int>(k), on);
      map_->update();
    });
  }
  auto* keyButtons = new QHBoxLayout;
  const char* commands[] = {"On", "Off", "Inv"};
  for (int c = 0; c < 3; ++c) {
    auto* b = new QPushButton(QString::fromLatin1(commands[c]), keyGroup_);
    b->setMaximumWidth(40);
    connect(b, &QPushButton::clicked, this, [this, c] {
      KeyCommand(c);
      SyncKeys();
      map_->update();
    });
    keyButtons->addWidget(b);
  }
  keyLayout->addLayout(keyButtons);
  left->addWidget(keyGroup_);
  auto* destBox = new QGroupBox(QStringLiteral("Destination"), mapPage);
  auto* destLayout = new QVBoxLayout(destBox);
  destination_ = new QButtonGroup(this);
  const char* dests[] = {"All", "Broadcast", "Non-Broadcast"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(QString::fromLatin1(dests[i]), destBox);
    destination_->addButton(r, i);
    destLayout->addWidget(r);
  }
  left->addWidget(destBox);
  mapSmartNames_ = new QCheckBox(QStringLiteral("SmartNames"), mapPage);
  mapSmartNames_->setChecked(true);
  mapShowOui_ = new QCheckBox(QString::fromLatin1(showOuiMap), mapPage);
  left->addWidget(mapSmartNames_);
  left->addWidget(mapShowOui_);
  left->addStretch();
  map_ = new PeerMapView(mapPage);
  auto* copyMap = new QPushButton(QStringLiteral("Copy graphic to clipboard"), mapPage);
  auto* mapColumn = new QVBoxLayout;
  mapColumn->addWidget(copyMap, 0, Qt::AlignRight);
  mapColumn->addWidget(map_, 1);
  // The column of options beside the map scrolls when the window is too short for it: with
  // eleven to fourteen keys the boxes and the On/Off/Inv buttons keep their whole height.
  auto* column = new QWidget;
  left->setContentsMargins(0, 0, 0, 0);
  column->setLayout(left);
  auto* mapLayout = new QHBoxLayout(mapPage);
  optionsColumn_ = new zw::ScrollingPage(column, Qt::Vertical, mapPage);
  optionsColumn_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mapLayout->addWidget(optionsColumn_);
  mapLayout->addLayout(mapColumn, 1);
  pages_->addTab(mapPage, QStringLiteral("Peer Map"));

  // Statistics page.
  auto* statsPage = new QWidget(pages_);
  grid_ = new SuperStringGrid(statsPage);
  auto* up = new QPushButton(QStringLiteral("Sort Ascending"), statsPage);
  auto* down = new QPushButton(QStringLiteral("Sort Descending"), statsPage);
  auto* copy = new QPushButton(QStringLiteral("Copy"), statsPage);
  copy->setToolTip(QStringLiteral("Copy selected portion of table to clipboard"));
  auto* select = new QPushButton(QStringLiteral("&Select Stations..."), statsPage);
  gridSmartNames_ = new QCheckBox(QStringLiteral("SmartNames"), statsPage);
  gridSmartNames_->setChecked(true);
  gridShowOui_ = new QCheckBox(QString::fromLatin1(showOuiGrid), statsPage);
  auto* bar = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{up, down, copy, select}) bar->addWidget(w);
  bar->addStretch();
  auto* names = new QHBoxLayout;
  names->addWidget(gridSmartNames_);
  names->addWidget(gridShowOui_);
  names->addStretch();
  auto* statsLayout = new QVBoxLayout(statsPage);
  statsLayout->addLayout(bar);
  statsLayout->addLayout(names);
  statsLayout->addWidget(grid_, 1);
  pages_->addTab(statsPage, QStringLiteral("Statistics"));

  connect(identification_, &QButtonGroup::idClicked, this, [this](int id) {
    IdentificationChanged(id);
    SyncKeys();
    map_->update();
  });
  connect(destination_, &QButtonGroup::idClicked, this, [this](int id) {
    DestinationChanged(id);
    map_->update();
  });
  auto mapLabels = [this] {
    MapLabelsChanged(mapSmartNames_->isChecked(), mapShowOui_->isChecked());
    map_->update();
  };
  connect(mapSmartNames_, &QCheckBox::toggled, this, mapLabels);
  connect(mapShowOui_, &QCheckBox::toggled, this, mapLabels);
  auto gridLabels = [this] {
    GridLabelsChanged(gridSmartNames_->isChecked(), gridShowOui_->isChecked());
    ShowGrid();
  };
  connect(gridSmartNames_, &QCheckBox::toggled, this, gridLabels);
  connect(gridShowOui_, &QCheckBox::toggled, this, gridLabels);
  connect(copyMap, &QPushButton::clicked, this, [this, copyMap] {
    copyMap->hide();
    QApplication::clipboard()->setImage(map_->grab().toImage());
    copyMap->show();
  });
  connect(up, &QPushButton::clicked, this, [this] { Sort(false); });
  connect(down, &QPushButton::clicked, this, [this] { Sort(true); });
  connect(grid_, &QTableView::doubleClicked, this, [this] { Sort(lastDescending_); });
  connect(copy, &QPushButton::clicked, this, [this] { grid_->CopyToClipboard(); });
  connect(select, &QPushButton::clicked, this, [this] { RunSelectStations(); });
  map_->picture = [this](int w, int h) { return Picture(w, h); };
  resize(640, 520);
  FitMinimumSize();
}

void PeerStatsWindow::ShowGrid() {
  grid_->Model() = Stats().cells();
  grid_->Refresh();
}

void PeerStatsWindow::SyncKeys() {
  const PeerMapPicture p = Picture(std::max(map_->width(), 200), std::max(map_->height(), 150));
  syncing_ = true;
  for (std::size_t k = 0; k < keys_.size(); ++k) {
    const MapKey& key = p.keys[k];
    keys_[k]->setVisible(key.visible);
    keys_[k]->setText(Q(key.text));
    keys_[k]->setChecked(key.checked);
    const QColor c = MapQColor(key.colour);
    keys_[k]->setStyleSheet(QStringLiteral("QCheckBox { background-color: %1; color: %2; padding: 1px; }")
                                .arg(c.name(), 299 * c.red() + 587 * c.green() + 114 * c.blue() < 140000 ? QStringLiteral("white")
                                                                                         : QStringLiteral("black")));
  }
  keyGroup_->setVisible(p.keyGroupHeight > 0);
  // The column is as wide as its widest key or option, with room for its scroll bar.
  const QWidget* column = optionsColumn_->widget();
  column->layout()->activate();
  optionsColumn_->setFixedWidth(column->sizeHint().expandedTo(column->minimumSizeHint()).width() +
                                style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, optionsColumn_));
  syncing_ = false;
  FitMinimumSize();
}

void PeerStatsWindow::FitMinimumSize() {
  // An explicit minimum takes the place of the layout's own, so the layout's is added in: with
  // less room the buttons' captions lost both ends. In height the column of options beside the
  // map counts as low as it can scroll, so that its keys do not make the window grow.
  auto* column = static_cast<zw::ScrollingPage*>(optionsColumn_);
  const bool shrinking = column->ShrinkingAllowed();
  QLayout* outer = layout();
  const auto needed = [&] {
    outer->invalidate();
    outer->activate();
    return outer->totalMinimumSize();
  };
  column->AllowShrinking(true);
  const int height = needed().height();
  column->AllowShrinking(shrinking);
  const int width = needed().width();
  setMinimumSize(least_.expandedTo(QSize(width, height)));
}

void PeerStatsWindow::ShowStatisticsRow(int row) {
  if (row <= 0) return;
  ShowGrid();
  pages_->setCurrentIndex(1);
  grid_->scrollTo(grid_->ItemModel().index(row - 1, 0), QAbstractItemView::PositionAtTop);
}

void PeerStatsWindow::Sort(bool descending) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QModelIndex current = grid_->currentIndex();
  const int col = current.isValid() ? current.column() : 0;
  lastDescending_ = descending;
  // The rows are the statistics' own; the highlight on screen goes with them.
  grid_->Reorder([&](GridModel& shown) {
    Stats().cells().Select(shown.Selection());
    if (!Stats().Sort(col, descending)) return false;
    shown = Stats().cells();
    return true;
  });
  QApplication::restoreOverrideCursor();
}

void PeerStatsWindow::RunSelectStations() {
  std::vector<std::string> chosen;
  if (!ChooseStations(this, Stats().Texts(true, LabelColumn()), Stats().Texts(false, LabelColumn()), chosen)) return;
  SelectStations(chosen);
  ShowGrid();
  map_->update();
}

void PeerStatsWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Activate();
}

void PeerStatsWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
    Activate();
    if (activated) activated();
  }
}

void PeerStatsWindow::closeEvent(QCloseEvent* event) {
  if (closed) closed();
  QWidget::closeEvent(event);
}

// ---- Station statistics ----------------------------------------------------------------------

StationStatsWindow::StationStatsWindow(TracewiseAnalysis& analysis, QWidget* parent)
    : PeerStatsWindowOver(analysis, parent, "Identification", {"Errors", "Encapsulation", "Protocol"}, "Show OUI",
                      "Show OUI") {
  least_ = QSize(300, 250);
  FitMinimumSize();
  map_->rightClick = [this](const MapLabel& l, QPoint at) { RightClick(l, at); };
  a_.stationStatsRefill = true;
}

void StationStatsWindow::Activate() {
  lastDescending_ = false;
  const bool vendors = a_.ouiTable.count > 0;
  for (QCheckBox* b : {mapShowOui_, gridShowOui_}) {
    const QSignalBlocker block(b);
    b->setEnabled(vendors);
    b->setChecked(vendors);
  }
  if (!a_.stationStatsRefill) return;
  a_.stationStatsRefill = false;
  setWindowTitle(Q("Station - " + QFileInfo(Q(a_.tracePath)).fileName().toStdString()));
  identification_->button(0)->setText(a_.topology == kTokenRing ? QStringLiteral("None") : QStringLiteral("Errors"));
  identification_->button(1)->setChecked(true);
  destination_->button(0)->setChecked(true);
  model_.Refill(a_, ColumnOrderSetting("StationStats"));
  model_.mapLabels = {mapSmartNames_->isChecked(), mapShowOui_->isChecked()};
  model_.UpdateLabels(a_, {gridSmartNames_->isChecked(), gridShowOui_->isChecked()});
  ShowGrid();
  SyncKeys();
  map_->update();
}

void StationStatsWindow::IdentificationChanged(int index) {
  model_.mode = static_cast<StationIdMode>(index);
  model_.ApplyKeys(a_, StationStatsModel::KeyCommand::Reapply);
}

void StationStatsWindow::RightClick(const MapLabel& label, QPoint at) {
  map_->Highlight(label.key);
  QMenu menu(this);
  QAction* stats = menu.addAction(QStringLiteral("&Statistics"));
  stats->setEnabled(model_.StatisticsRowFor(label) > 0);
  QAction* chosen = menu.exec(at);
  map_->Highlight("");
  if (chosen == stats) ShowStatisticsRow(model_.ShowStatistics(label));
}

// ---- Network statistics ----------------------------------------------------------------------

NetworkStatsWindow::NetworkStatsWindow(TracewiseAnalysis& analysis, QWidget* parent,
                                       std::function<void(const ToolboxPreselection&)> openToolbox)
    : PeerStatsWindowOver(analysis, parent, "Protocol", {"IP", "IPX", "IPX-Hops"}, "Show IPX OUI", "Show IPX Node by OUI"),
      openToolbox_(std::move(openToolbox)) {
  least_ = QSize(350, 250);
  FitMinimumSize();
  resize(608, 520);
  map_->rightClick = [this](const MapLabel& l, QPoint at) { RightClick(l, at); };
  grid_->setFont(QFont(QStringLiteral("Courier New")));
  a_.networkStatsRefill = true;
}

void NetworkStatsWindow::Activate() {
  lastDescending_ = false;
  if (!a_.networkStatsRefill) return;
  a_.networkStatsRefill = false;
  setWindowTitle(Q("Network - " + QFileInfo(Q(a_.tracePath)).fileName().toStdString()));
  destination_->button(0)->setChecked(true);
  model_.Refill(a_, ColumnOrderSetting("NetworkStatisticsForm"));
  identification_->button(static_cast<int>(model_.mode))->setChecked(true);
  const bool ipx = a_.ipxAddresses > 0;
  const bool vendors = a_.ouiTable.count > 0;
  for (QCheckBox* b : {mapShowOui_, gridShowOui_}) {
    const QSignalBlocker block(b);
    b->setVisible(ipx);
    b->setEnabled(vendors);
    b->setChecked(vendors && ipx);
  }
  mapShowOui_->setEnabled(vendors && model_.mode != NetMapMode::Ip);
  model_.mapLabels = {mapSmartNames_->isChecked(), mapShowOui_->isChecked()};
  model_.UpdateLabels(a_, {gridSmartNames_->isChecked(), gridShowOui_->isChecked()});
  ShowGrid();
  SyncKeys();
  map_->update();
}

void NetworkStatsWindow::IdentificationChanged(int index) {
  model_.mode = static_cast<NetMapMode>(index);
  model_.ApplyKeys(a_, NetworkStatsModel::KeyCommand::Reapply);
  mapShowOui_->setEnabled(a_.ouiTable.count > 0 && model_.mode != NetMapMode::Ip);
}

void NetworkStatsWindow::RightClick(const MapLabel& label, QPoint at) {
  const NetworkStatsModel::RightClick rc = model_.RightClickOn(a_, label);
  map_->Highlight(label.key);
  QMenu menu(this);
  QAction* stats = menu.addAction(QStringLiteral("&Statistics"));
  stats->setEnabled(rc.statisticsRow > 0);
  QAction* toolbox = menu.addAction(QStringLiteral("&Sharpeye ToolBox"));
  menu.addSeparator();
  menu.addAction(Q(rc.dlcText))->setEnabled(false);
  QAction* chosen = menu.exec(at);
  map_->Highlight("");
  if (chosen == stats) ShowStatisticsRow(model_.ShowStatistics(label));
  if (chosen == toolbox && openToolbox_) {
    ToolboxPreselection p;
    p.clientText = rc.sourceText;
    p.clientOuiText = rc.sourceOuiText;
    openToolbox_(p);
  }
}

}  // namespace tw::ui
