#include "analyzer/capture/ui/SelectAdapterDialog.h"
#include "analyzer/base/ui/WindowHelpers.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "analyzer/base/Edition.h"
#include "analyzer/base/Messages.h"
#include "analyzer/capture/CaptureDoc.h"
#include "analyzer/base/ui/LayoutDialog.h"
#include "platform/MessageBox.h"

namespace zx {

std::pair<std::string, std::string> AdapterPropertyTexts(bool probed, const std::optional<StationAddress>& address,
                                                         std::uint32_t linkSpeed) {
  if (!probed) return {std::string(kNotAvailableUntilSelected), std::string(kNotAvailableUntilSelected)};
  std::string addressText;
  if (address) {
    const StationAddress& a = *address;
    char text[24];
    std::snprintf(text, sizeof text, "%2.2x:%2.2x:%2.2x:%2.2x:%2.2x:%2.2x", a[0], a[1], a[2], a[3], a[4], a[5]);
    addressText = text;
  }
  char speed[48];
  std::snprintf(speed, sizeof speed, "%3.f Mbps", static_cast<double>(linkSpeed) * 0.0001);
  return {addressText, speed};
}

std::pair<std::string, std::string> AdapterPropertyTexts(const TAdapterInfo& adapter) {
  StationAddress address{};
  const bool readable = adapter.GetCurrentAddress(address);
  return AdapterPropertyTexts(adapter.IsProbed(), readable ? std::optional<StationAddress>(address) : std::nullopt,
                              adapter.LinkSpeed());
}

bool IsDialupAdapterName(std::string_view name) {
  return name.find("Dialup") != std::string_view::npos || name.find("Dial-up") != std::string_view::npos;
}

bool IsOtherMediumAdapter(const TAdapterInfo& adapter) {
  const std::int32_t medium = adapter.KnownMedium();
  return medium != -1 && !zxCapDoc::MediumAccepted(medium);
}

std::string AdapterRowText(const TAdapterInfo& adapter) {
  std::string name;
  adapter.GetName(name);
  if (!IsOtherMediumAdapter(adapter)) return name;
  return name + (CurrentEdition().medium == Medium::TokenRing ? " (not Token Ring)" : " (not Ethernet)");
}

int DefaultAdapterRow(const AdapterList& adapters) {
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    if (!IsOtherMediumAdapter(*adapters[i])) return static_cast<int>(i);
  }
  return 0;
}

// What the dialog shares with the threads that ask the driver: the dialog while it lives (the
// answers go to it through its event queue), and how many threads are still asking.
struct TSelectAdapterDialog::Asker {
  std::mutex lock;
  std::condition_variable done;
  TSelectAdapterDialog* dialog = nullptr;
  int running = 0;
};

TSelectAdapterDialog::TSelectAdapterDialog(QWidget* parent, AdapterList& adapters, int current)
    : QDialog(parent), adapters_(adapters), current_(current), preselect_(current == -1),
      answered_(adapters.size()), inFlight_(adapters.size()), asker_(std::make_shared<Asker>()) {
  asker_->dialog = this;
  setWindowTitle(QStringLiteral("Select Adapter"));
  auto* layout = new QVBoxLayout(this);

  list_ = new QTreeWidget(this);
  SetControlId(list_, 101);
  list_->setColumnCount(1);
  list_->setHeaderLabels({QStringLiteral("Adapter")});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->header()->setStretchLastSection(true);
  layout->addWidget(list_);

  auto* properties = new QGroupBox(QStringLiteral("Properties"), this);
  auto* form = new QFormLayout(properties);
  address_ = new QLabel(properties);
  speed_ = new QLabel(properties);
  SetControlId(address_, 102);
  SetControlId(speed_, 103);
  form->addRow(QStringLiteral("Current address:"), address_);
  form->addRow(QStringLiteral("Link speed:"), speed_);
  layout->addWidget(properties);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  AddHelpButton(*buttons);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { CmOk(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // One row per adapter, in list order, with the adapter image. A probed adapter's medium is
  // known; the others are asked about now, the preselected one first.
  const QIcon icon = style()->standardIcon(QStyle::SP_DriveNetIcon);
  for (std::size_t i = 0; i < adapters_.size(); ++i) {
    answered_[i] = adapters_[i]->IsProbed();
    auto* item = new QTreeWidgetItem(list_);
    item->setIcon(0, icon);
    ShowRow(static_cast<int>(i));
  }
  if (current_ == -1) current_ = DefaultAdapterRow(adapters_);
  std::vector<int> ask;
  if (current_ >= 0 && static_cast<std::size_t>(current_) < adapters_.size()) ask.push_back(current_);
  for (int i = 0; i < static_cast<int>(adapters_.size()); ++i) {
    if (i != current_) ask.push_back(i);
  }
  std::erase_if(ask, [this](int i) { return adapters_[static_cast<std::size_t>(i)]->IsProbed(); });
  AskDriver(ask);

  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
    if (!selecting_) userChose_ = true;
    if (item != nullptr) ShowAdapterInfo(list_->indexOfTopLevelItem(item));
  });
  if (current_ >= 0 && current_ < list_->topLevelItemCount()) SelectRow(current_);
}

TSelectAdapterDialog::~TSelectAdapterDialog() {
  std::unique_lock hold(asker_->lock);
  asker_->dialog = nullptr;
  // A question normally takes milliseconds: wait that long for it, so that no thread still asks
  // once the dialog has gone, but never long for a driver that does not answer.
  asker_->done.wait_for(hold, std::chrono::seconds(2), [this] { return asker_->running == 0; });
}

bool TSelectAdapterDialog::Asking() const {
  return std::find(inFlight_.begin(), inFlight_.end(), true) != inFlight_.end();
}

void TSelectAdapterDialog::AskDriver(const std::vector<int>& rows) {
  if (rows.empty()) return;
  std::vector<std::pair<int, TAdapterInfo>> questions;
  for (int row : rows) {
    inFlight_[static_cast<std::size_t>(row)] = true;
    questions.emplace_back(row, *adapters_[static_cast<std::size_t>(row)]);
  }
  {
    std::lock_guard hold(asker_->lock);
    ++asker_->running;
  }
  std::thread([asker = asker_, questions = std::move(questions)]() mutable {
    for (auto& question : questions) {
      const int row = question.first;
      question.second.Probe();  // the answer lands in the copy
      std::lock_guard hold(asker->lock);
      if (TSelectAdapterDialog* dialog = asker->dialog) {
        QMetaObject::invokeMethod(
            dialog, [dialog, row, answer = question.second] { dialog->Answered(row, answer); },
            Qt::QueuedConnection);
      }
    }
    std::lock_guard hold(asker->lock);
    --asker->running;
    asker->done.notify_all();
  }).detach();
}

void TSelectAdapterDialog::Answered(int row, const TAdapterInfo& asked) {
  if (row < 0 || static_cast<std::size_t>(row) >= adapters_.size()) return;
  const auto i = static_cast<std::size_t>(row);
  inFlight_[i] = false;
  answered_[i] = true;
  TAdapterInfo& adapter = *adapters_[i];
  if (!adapter.IsProbed() && asked.IsProbed()) adapter = asked;
  ShowRow(row);
  // Until the user picks a row, the highlight follows the answers to the first usable adapter.
  if (preselect_ && !userChose_) {
    const int best = DefaultAdapterRow(adapters_);
    if (best != SelectedRow()) SelectRow(best);
  }
  if (SelectedRow() == row) ShowProperties(row);
}

void TSelectAdapterDialog::SelectRow(int row) {
  if (row < 0 || row >= list_->topLevelItemCount()) return;
  selecting_ = true;
  QTreeWidgetItem* item = list_->topLevelItem(row);
  list_->setCurrentItem(item);
  item->setSelected(true);
  selecting_ = false;
}

QString TSelectAdapterDialog::AddressText() const { return address_->text(); }
QString TSelectAdapterDialog::SpeedText() const { return speed_->text(); }

void TSelectAdapterDialog::ShowAdapterInfo(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= adapters_.size()) return;
  const auto i = static_cast<std::size_t>(index);
  TAdapterInfo& adapter = *adapters_[i];
  // One the driver could not tell about is asked again whenever it is highlighted.
  if (!adapter.IsProbed() && !inFlight_[i]) AskDriver({index});
  ShowProperties(index);
}

void TSelectAdapterDialog::ShowProperties(int index) {
  const TAdapterInfo& adapter = *adapters_[static_cast<std::size_t>(index)];
  const auto [address, speed] = AdapterPropertyTexts(adapter);
  address_->setText(QString::fromStdString(address));
  speed_->setText(QString::fromStdString(speed));
}

void TSelectAdapterDialog::ShowRow(int index) {
  QTreeWidgetItem* item = list_->topLevelItem(index);
  const TAdapterInfo& adapter = *adapters_[static_cast<std::size_t>(index)];
  // Marked only once the driver has told its medium (or could not be asked).
  const bool other = answered_[static_cast<std::size_t>(index)] && IsOtherMediumAdapter(adapter);
  std::string name;
  adapter.GetName(name);
  item->setText(0, QString::fromStdString(other ? AdapterRowText(adapter) : name));
  if (other) {
    // Still listed, so that its properties can be seen, but greyed and explained.
    const std::string_view title = CurrentEdition().productTitle;
    item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
    item->setToolTip(0, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())) +
                            (CurrentEdition().medium == Medium::TokenRing
                                 ? QStringLiteral(" captures from Token Ring adapters only.")
                                 : QStringLiteral(" captures from Ethernet adapters only.")));
  } else {
    item->setData(0, Qt::ForegroundRole, QVariant());
    item->setToolTip(0, QString());
  }
}

int TSelectAdapterDialog::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = list_->selectedItems();
  return selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.front());
}

void TSelectAdapterDialog::CmOk() {
  const int row = SelectedRow();
  if (row >= 0 && static_cast<std::size_t>(row) < adapters_.size()) {
    std::string name;
    adapters_[static_cast<std::size_t>(row)]->GetName(name);
    if (IsDialupAdapterName(name) &&
        ShowMessage(kDialupQuestion, zw::mb::YesNo | zw::mb::IconExclamation) != zw::idb::Yes) {
      return;
    }
  }
  current_ = row;
  accept();
}

}  // namespace zx
