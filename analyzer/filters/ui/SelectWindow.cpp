#include "analyzer/filters/ui/SelectWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include "analyzer/filters/SelectPluginHooks.h"
#include <string>

#include "analyzer/base/ui/ProgressIndicator.h"
#include "platform/ui/EntryFields.h"
#include "platform/ui/QtMessageSink.h"
#include "platform/ui/ScreenFit.h"
#include "analyzer/capture/PktListPort.h"
#include "analyzer/filters/ui/FilterWindow.h"
#include "analyzer/filters/FilterWindowValues.h"
#include "analyzer/widgets/ui/ColumnHeader.h"

namespace zx {

namespace {
SelectWindow* gSelectWindow = nullptr;
}  // namespace

SelectWindow::SelectWindow(FiltDoc& doc, QWidget* parent)
    : LayoutDialog(parent, kResourceId), doc_(doc), port_(std::make_unique<QtFilterListPort>(this)),
      messages_(std::make_unique<zw::QtMessageSink>(this)) {
  gSelectWindow = this;
  setWindowTitle("Select");
  setAttribute(Qt::WA_DeleteOnClose);
  auto* top = new QVBoxLayout(this);
  auto* criteria = new QGroupBox("Packet selection criteria");
  auto* grid = new QGridLayout(criteria);
  by_[0] = new QRadioButton("Matches one or more &filters:");
  grid->addWidget(by_[0], 0, 0, 1, 3);
  filters_ = std::make_unique<FilterListModel>(doc_, SelectFlagObj(), *port_, *messages_);
  auto* listBox = new QVBoxLayout;
  list_ = MakeFilterList(this, *filters_, *listBox, header_, 220, 110);
  list_->setMinimumHeight(70);
  grid->addLayout(listBox, 1, 0, 1, 3);
  by_[1] = new QRadioButton("Contains AS&CII:");
  by_[2] = new QRadioButton("Contains &hex:");
  text_ = new QLineEdit;
  text_->setMaxLength(255);
  grid->addWidget(by_[1], 2, 0);
  grid->addWidget(by_[2], 3, 0);
  grid->addWidget(text_, 2, 1, 2, 2);
  by_[3] = new QRadioButton("&Length is between");
  // The bounds keep what the user types: Select checks them and names the range.
  low_ = new zw::NumberSpinBox(nullptr, static_cast<int>(MinFrameLength()), static_cast<int>(MaxFrameLength()));
  high_ = new zw::NumberSpinBox(nullptr, static_cast<int>(MinFrameLength()), static_cast<int>(MaxFrameLength()));
  const FilterWindowValues& edition = CurrentFilterWindowValues();
  low_->setValue(std::stoi(std::string(edition.selectLowText)));
  high_->setValue(std::stoi(std::string(edition.selectHighText)));
  grid->addWidget(by_[3], 4, 0);
  grid->addWidget(low_, 4, 1);
  grid->addWidget(high_, 4, 2);
  by_[4] = new QRadioButton("&Plug-In:");
  plugins_ = new QComboBox;
  grid->addWidget(by_[4], 5, 0);
  grid->addWidget(plugins_, 5, 1, 1, 2);
  // On a small client area the criteria scroll, and the choices and the button below stay.
  top->addWidget(new zw::ScrollingPage(criteria, Qt::Vertical), 1);

  auto* row = new QHBoxLayout;
  auto* thatBox = new QGroupBox("Select packets that");
  auto* tl = new QVBoxLayout(thatBox);
  match_ = new QRadioButton("&Match criteria");
  notMatch_ = new QRadioButton("Do &not match criteria");
  tl->addWidget(match_);
  tl->addWidget(notMatch_);
  auto* currentBox = new QGroupBox("Current selection");
  auto* cl = new QVBoxLayout(currentBox);
  replace_ = new QRadioButton("&Replace");
  add_ = new QRadioButton("&Add to");
  cl->addWidget(replace_);
  cl->addWidget(add_);
  row->addWidget(thatBox);
  row->addWidget(currentBox);
  top->addLayout(row);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(new QLabel("Matches:"));
  count_ = new QLabel("0");
  count_->setMinimumWidth(80);
  bottom->addWidget(count_);
  bottom->addStretch();
  select_ = new QPushButton("&Select Packets");
  select_->setDefault(true);
  bottom->addWidget(select_);
  top->addLayout(bottom);

  by_[0]->setChecked(true);
  match_->setChecked(true);
  replace_->setChecked(true);
  // The plug-ins that can select; without one the criterion stays off.
  if (const auto& list = SelectPlugins().selectingPlugins) {
    for (const SelectingPlugin& p : list()) plugins_->addItem(QString::fromStdString(p.name), p.index);
  }
  plugins_->setCurrentIndex(plugins_->count() > 0 ? 0 : -1);
  by_[4]->setEnabled(plugins_->count() > 0);
  plugins_->setEnabled(false);
  for (QRadioButton* b : by_) connect(b, &QRadioButton::clicked, this, [this] { UpdateControls(); });
  connect(select_, &QPushButton::clicked, this, [this] { CmSelectPackets(); });
  top->setSpacing(4);
  UpdateControls();
  resize(380, 420);
}

SelectWindow::~SelectWindow() {
  // The list goes before the model it paints (children would go after it).
  delete list_;
  if (gSelectWindow == this) gSelectWindow = nullptr;
}

SelectWindow* SelectWindow::Current() { return gSelectWindow; }

void SelectWindow::UpdateControls() {
  const bool textOn = by_[1]->isChecked() || by_[2]->isChecked();
  text_->setEnabled(textOn);
  if (by_[2]->isChecked()) {
    static const QRegularExpression hexDigits("[0-9a-fA-F]*");
    if (text_->validator() == nullptr) text_->setValidator(new QRegularExpressionValidator(hexDigits, text_));
    if (!HexPattern(text_->text().toStdString())) text_->clear();
  } else if (const QValidator* old = text_->validator()) {
    text_->setValidator(nullptr);
    delete old;
  }
  if (textOn) {
    text_->setFocus();
    text_->selectAll();
  }
  low_->setEnabled(by_[3]->isChecked());
  high_->setEnabled(by_[3]->isChecked());
  if (by_[3]->isChecked()) low_->setFocus();
  plugins_->setEnabled(by_[4]->isChecked());
  if (by_[0]->isChecked()) list_->setFocus();
}

SelectCriteria SelectWindow::Criteria() const {
  SelectCriteria c;
  const SelectBy kinds[5] = {SelectBy::Filters, SelectBy::Ascii, SelectBy::Hex, SelectBy::Length, SelectBy::Plugin};
  for (int i = 0; i < 5; ++i)
    if (by_[i]->isChecked()) c.by = kinds[i];
  c.text = text_->text().toStdString();
  c.lowText = low_->text().toStdString();
  c.highText = high_->text().toStdString();
  c.invert = notMatch_->isChecked();
  c.replace = replace_->isChecked();
  if (c.by == SelectBy::Plugin && plugins_->currentIndex() >= 0) SetPluginCriterion(c, plugins_->currentData().toInt());
  return c;
}

void SelectWindow::CmSelectPackets() {
  if (running_) return;
  count_->setText("0");
  const SelectCriteria c = Criteria();
  if (auto problem = PacketSelection::Check(c)) {
    messages_->Show(*problem, "Select", zw::mb::Ok | zw::mb::IconStop);
    if (c.by == SelectBy::Length) {
      // The first bound out of the range, for the user to type again.
      SelectCriteria low = c;
      low.highText = low.lowText;
      zw::FocusRefusedField(PacketSelection::Check(low) ? low_ : high_);
    }
    return;
  }
  PktListPort* packets = CurrentPacketList();
  if (packets == nullptr) {
    messages_->Show("There is no packet list to select in.", "Select", zw::mb::Ok | zw::mb::IconInformation);
    return;
  }
  running_ = true;
  select_->setEnabled(false);
  const std::uint32_t rows = packets->RowCount();
  PacketSelection run(c, doc_, rows, [packets](std::uint32_t row) { return packets->GetRowPacket(row); });
  {
    ProgressIndicator progress("Selecting packets...", 1000);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Slices of a few milliseconds each, then the user interface gets its turn.
    QElapsedTimer slice;
    while (true) {
      slice.start();
      bool more = true;
      while (more && slice.elapsed() < 50) more = run.Step(16384);
      progress.Update(run.Done(), rows);
      if (!more) break;
      QApplication::processEvents();
      // The capture window may have gone while events ran.
      if (CurrentPacketList() != packets) break;
    }
    QApplication::restoreOverrideCursor();
  }
  running_ = false;
  select_->setEnabled(true);
  if (CurrentPacketList() != packets || run.Done() < rows) return;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  ranges.reserve(run.Selected().size());
  for (const RowRange& r : run.Selected()) {
    ranges.emplace_back(static_cast<std::uint32_t>(r.first), static_cast<std::uint32_t>(r.last));
  }
  // The count is shown before the report's message box opens over the window.
  packets->ApplyRowSelection(ranges, c.replace, [this, packets] {
    count_->setText(QString::number(packets->SelCount()));
    count_->repaint();
  });
}

}  // namespace zx
