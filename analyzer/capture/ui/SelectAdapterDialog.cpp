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
#include <cstdio>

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

TSelectAdapterDialog::TSelectAdapterDialog(QWidget* parent, AdapterList& adapters, int current)
    : QDialog(parent), adapters_(adapters), current_(current) {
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

  // One row per adapter, in list order, with the adapter image.
  const QIcon icon = style()->standardIcon(QStyle::SP_DriveNetIcon);
  for (std::size_t i = 0; i < adapters_.size(); ++i) {
    auto* item = new QTreeWidgetItem(list_);
    item->setIcon(0, icon);
    ShowRow(static_cast<int>(i));
  }
  connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
    if (item != nullptr) ShowAdapterInfo(list_->indexOfTopLevelItem(item));
  });
  if (current_ == -1) current_ = DefaultAdapterRow(adapters_);
  if (current_ >= 0 && current_ < list_->topLevelItemCount()) {
    QTreeWidgetItem* item = list_->topLevelItem(current_);
    list_->setCurrentItem(item);
    item->setSelected(true);
  }
}

QString TSelectAdapterDialog::AddressText() const { return address_->text(); }
QString TSelectAdapterDialog::SpeedText() const { return speed_->text(); }

void TSelectAdapterDialog::ShowAdapterInfo(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= adapters_.size()) return;
  TAdapterInfo& adapter = *adapters_[static_cast<std::size_t>(index)];
  // Asked once, when first highlighted (a quick open of the adapter through the driver); the
  // answer may also show the adapter is of another medium.
  if (!adapter.IsProbed() && adapter.Probe()) {
    ShowRow(index);
  }
  const auto [address, speed] = AdapterPropertyTexts(adapter);
  address_->setText(QString::fromStdString(address));
  speed_->setText(QString::fromStdString(speed));
}

void TSelectAdapterDialog::ShowRow(int index) {
  QTreeWidgetItem* item = list_->topLevelItem(index);
  const TAdapterInfo& adapter = *adapters_[static_cast<std::size_t>(index)];
  item->setText(0, QString::fromStdString(AdapterRowText(adapter)));
  if (IsOtherMediumAdapter(adapter)) {
    // Still listed, so that its properties can be seen, but greyed and explained.
    const std::string_view title = CurrentEdition().productTitle;
    item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
    item->setToolTip(0, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())) +
                            (CurrentEdition().medium == Medium::TokenRing
                                 ? QStringLiteral(" captures from Token Ring adapters only.")
                                 : QStringLiteral(" captures from Ethernet adapters only.")));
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
