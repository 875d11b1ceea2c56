#include "analyzer/widgets/ui/DisplayOptionsSheet.h"

#include "analyzer/shell/AppHooks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/widgets/ui/ColorControls.h"
#include "analyzer/widgets/ui/PacketColumnList.h"
#include "platform/ui/EntryFields.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SheetPageKeys.h"

namespace zx {
namespace {

using zw::Q;

// The tabs of the pages with number fields.
constexpr int kListViewsPage = 3;
constexpr int kWorkspacePage = 4;

template <std::size_t N>
QComboBox* DropDown(QWidget* parent, const std::array<std::string_view, N>& items) {
  auto* box = new QComboBox(parent);
  for (std::string_view item : items) box->addItem(Q(item));
  return box;
}

// Connects a control's change signal to a page setter, passing on only the user's changes (not
// the sheet's own while it fills a page).
template <class Sender, class Signal, class Fn>
void UserChange(QObject* context, const bool& loading, Sender* sender, Signal signal, Fn setter) {
  QObject::connect(sender, signal, context, [&loading, setter](const auto& value) {
    if (!loading) setter(value);
  });
}

// A page: its controls at the top, the rest empty.
QVBoxLayout* PageLayout(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);
  return layout;
}

}  // namespace

TDisplayOptionsPropertySheet::TDisplayOptionsPropertySheet(QWidget* parent, Medium medium, DisplayOptionsHost host,
                                                           std::function<void()> help)
    : QDialog(parent), model_(medium, std::move(host)) {
  setWindowTitle(QStringLiteral("Display Options"));
  setObjectName(QStringLiteral("DisplayOptions"));
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->addTab(BuildFormat(), QStringLiteral("Format"));
  tabs_->addTab(BuildFlags(), QStringLiteral("Packet Flags"));
  tabs_->addTab(BuildColumns(), QStringLiteral("Packet List"));
  tabs_->addTab(BuildListViews(), QStringLiteral("List Views"));
  tabs_->addTab(BuildWorkspace(), QStringLiteral("Workspace"));
  zw::SheetPageKeys(tabs_);
  layout->addWidget(tabs_);
  buttons_ = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply | QDialogButtonBox::Help, this);
  layout->addWidget(buttons_);
  PlainButtonTexts(*buttons_);
  // Alt+A is "Ask before discarding packets" on the Workspace page.
  ApplyButton()->setText(QStringLiteral("Appl&y"));
  ApplyButton()->setEnabled(false);
  QAbstractButton* helpButton = buttons_->button(QDialogButtonBox::Help);
  helpButton->setEnabled(static_cast<bool>(help));
  connect(helpButton, &QAbstractButton::clicked, this, [help] {
    if (help) help();
  });
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(ApplyButton(), &QAbstractButton::clicked, this, [this] {
    if (NumbersInRange()) model_.Apply();
  });
  model_.applyEnabledChanged = [this] { ApplyButton()->setEnabled(model_.ApplyEnabled()); };

  tabs_->setCurrentIndex(model_.StartPage());
  PageShown(tabs_->currentIndex());
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { PageShown(index); });
}

TDisplayOptionsPropertySheet::~TDisplayOptionsPropertySheet() { model_.applyEnabledChanged = nullptr; }

QAbstractButton* TDisplayOptionsPropertySheet::ApplyButton() const { return buttons_->button(QDialogButtonBox::Apply); }
QAbstractButton* TDisplayOptionsPropertySheet::OkButton() const { return buttons_->button(QDialogButtonBox::Ok); }
QAbstractButton* TDisplayOptionsPropertySheet::CancelButton() const {
  return buttons_->button(QDialogButtonBox::Cancel);
}

void TDisplayOptionsPropertySheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!centred_) {
    centred_ = true;
    CenterWindowOnScreen(this);
  }
}

bool TDisplayOptionsPropertySheet::NumbersInRange() {
  const struct {
    zw::NumberSpinBox* field;
    int page;
  } fields[] = {{listViews_.width, kListViewsPage}, {workspace_.saveMru, kWorkspacePage}};
  for (const auto& f : fields) {
    if (!CheckNumberField(*f.field, [this, page = f.page] { tabs_->setCurrentIndex(page); })) return false;
  }
  return true;
}

void TDisplayOptionsPropertySheet::done(int result) {
  if (result == QDialog::Accepted && !closed_ && !NumbersInRange()) return;  // stays open on the field
  if (!closed_) {
    closed_ = true;
    if (result == QDialog::Accepted) {
      model_.Ok();
    } else {
      model_.Cancel();
    }
  }
  QDialog::done(result);
}

void TDisplayOptionsPropertySheet::PageShown(int index) {
  const bool first = index >= 0 && index < model_.PageCount() && !model_.WasShown(index);
  model_.ShowPage(index);
  if (first) LoadPage(index);
}

QWidget* TDisplayOptionsPropertySheet::BuildFormat() {
  auto* page = new QWidget;
  auto* layout = PageLayout(page);
  format_.nameTable = new QCheckBox(QStringLiteral("&Name table"), page);
  format_.logical = new QCheckBox(QStringLiteral("&Logical address"), page);
  layout->addWidget(format_.nameTable);
  layout->addWidget(format_.logical);
  auto* form = new QFormLayout;
  format_.timeStampFormat = DropDown(page, kTimeStampFormatItems);
  format_.precision = DropDown(page, kTimeStampPrecisionItems);
  format_.color = DropDown(page, kColorFormatItems);
  form->addRow(QStringLiteral("&Time-stamp format:"), format_.timeStampFormat);
  form->addRow(QStringLiteral("Time-stamp &precision:"), format_.precision);
  form->addRow(QStringLiteral("&Packet color:"), format_.color);
  layout->addLayout(form);
  layout->addStretch();

  TDisplayFormatPropertyPage& m = model_.Format();
  UserChange(this, loading_, format_.nameTable, &QCheckBox::toggled, [&m](bool on) { m.SetNameTable(on); });
  UserChange(this, loading_, format_.logical, &QCheckBox::toggled, [&m](bool on) { m.SetLogicalAddress(on); });
  UserChange(this, loading_, format_.timeStampFormat, &QComboBox::currentIndexChanged,
             [&m](int i) { m.SetTimeStampFormat(i); });
  UserChange(this, loading_, format_.precision, &QComboBox::currentIndexChanged,
             [&m](int i) { m.SetTimeStampPrecision(i); });
  UserChange(this, loading_, format_.color, &QComboBox::currentIndexChanged, [&m](int i) { m.SetColorFormat(i); });
  return page;
}

QWidget* TDisplayOptionsPropertySheet::BuildFlags() {
  auto* page = new QWidget;
  auto* layout = PageLayout(page);
  auto* form = new QFormLayout;
  TPacketFlagsPropertyPage& m = model_.Flags();
  const std::vector<PacketFlagField> fields = PacketFlagFields(m.EditionMedium());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    auto* edit = new QLineEdit(page);
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("WWW")) + 12);
    form->addRow(Q(fields[i].label), edit);
    flagEdits_.push_back(edit);
    UserChange(this, loading_, edit, &QLineEdit::textChanged,
               [&m, i](const QString& text) { m.SetField(int(i), text.toStdString()); });
  }
  layout->addLayout(form);
  layout->addStretch();
  return page;
}

QWidget* TDisplayOptionsPropertySheet::BuildColumns() {
  auto* page = new QWidget;
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(12, 12, 12, 12);
  columnList_ = new TPacketColumnList(model_.Columns().List(), page);
  layout->addWidget(columnList_, 1);
  auto* side = new QVBoxLayout;
  auto* icon = new QLabel(page);
  icon->setPixmap(style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(32, 32));
  auto* hint = new QLabel(QStringLiteral("Click and drag in the list to rearrange columns in the main window."), page);
  hint->setWordWrap(true);
  side->addWidget(icon);
  side->addWidget(hint);
  side->addStretch();
  layout->addLayout(side, 1);
  return page;
}

QWidget* TDisplayOptionsPropertySheet::BuildListViews() {
  auto* page = new QWidget;
  auto* layout = PageLayout(page);
  TListViewsPropertyPage& m = model_.ListViews();
  ColorTableArray& custom = CustomColors();
  // One grid, so that the three colour wells line up: the check boxes span it, their
  // dependents are indented under them.
  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(12);
  grid->setColumnMinimumWidth(0, 12);
  listViews_.stripes = new QCheckBox(QStringLiteral("&Striped list display"), page);
  auto* widthLabel = new QLabel(QStringLiteral("Stripe &width:"), page);
  listViews_.width = new zw::NumberSpinBox(page, kStripeWidthMin, kStripeWidthMax);
  listViews_.width->setAlignment(Qt::AlignRight);
  widthLabel->setBuddy(listViews_.width);
  auto* stripedLabel = new QLabel(QStringLiteral("Striped color:"), page);
  listViews_.striped = new TColorWell(page, custom);
  auto* unstripedLabel = new QLabel(QStringLiteral("Unstriped color:"), page);
  listViews_.unstriped = new TColorWell(page, custom);
  listViews_.grid = new QCheckBox(QStringLiteral("&Grid lines"), page);
  auto* gridLabel = new QLabel(QStringLiteral("Grid color:"), page);
  listViews_.gridColor = new TColorWell(page, custom);
  grid->addWidget(listViews_.stripes, 0, 0, 1, 3);
  grid->addWidget(widthLabel, 1, 1);
  grid->addWidget(listViews_.width, 1, 2, Qt::AlignLeft);
  grid->addWidget(stripedLabel, 2, 1);
  grid->addWidget(listViews_.striped, 2, 2, Qt::AlignLeft);
  grid->addWidget(unstripedLabel, 3, 1);
  grid->addWidget(listViews_.unstriped, 3, 2, Qt::AlignLeft);
  grid->addWidget(listViews_.grid, 4, 0, 1, 3);
  grid->addWidget(gridLabel, 5, 1);
  grid->addWidget(listViews_.gridColor, 5, 2, Qt::AlignLeft);
  grid->setColumnStretch(3, 1);
  layout->addLayout(grid);
  listViews_.stripeDependents = {widthLabel,         listViews_.width, stripedLabel,
                                 listViews_.striped, unstripedLabel,   listViews_.unstriped};
  listViews_.gridDependents = {gridLabel, listViews_.gridColor};
  layout->addStretch();

  connect(listViews_.stripes, &QCheckBox::toggled, this, [this, &m](bool on) {
    for (QWidget* w : listViews_.stripeDependents) w->setEnabled(on);
    if (!loading_) m.SetShowStripes(on);
  });
  UserChange(this, loading_, listViews_.width, &QSpinBox::valueChanged, [&m](int v) { m.SetStripeWidth(v); });
  connect(listViews_.grid, &QCheckBox::toggled, this, [this, &m](bool on) {
    for (QWidget* w : listViews_.gridDependents) w->setEnabled(on);
    if (!loading_) m.SetShowGridLines(on);
  });
  // A well's notice reaches the page only after the page was filled, so filling it enables
  // nothing.
  listViews_.striped->Model().notify = [this, &m](int) {
    if (!loading_) m.SetStripedColor(listViews_.striped->GetColor());
  };
  listViews_.unstriped->Model().notify = [this, &m](int) {
    if (!loading_) m.SetUnstripedColor(listViews_.unstriped->GetColor());
  };
  listViews_.gridColor->Model().notify = [this, &m](int) {
    if (!loading_) m.SetGridColor(listViews_.gridColor->GetColor());
  };
  return page;
}

QWidget* TDisplayOptionsPropertySheet::BuildWorkspace() {
  auto* page = new QWidget;
  auto* layout = PageLayout(page);
  TWorkspacePropertyPage& m = model_.Workspace();
  workspace_.toolBar = new QCheckBox(QStringLiteral("Show &Toolbar"), page);
  workspace_.statusBar = new QCheckBox(QStringLiteral("Show &Status Bar"), page);
  workspace_.restore = new QCheckBox(QStringLiteral("&Restore windows when launched"), page);
  workspace_.askSave = new QCheckBox(QStringLiteral("&Ask before discarding packets"), page);
  for (QCheckBox* box : {workspace_.toolBar, workspace_.statusBar, workspace_.restore, workspace_.askSave}) {
    layout->addWidget(box);
  }
  auto* row = new QHBoxLayout;
  auto* save = new QLabel(QStringLiteral("Sa&ve"), page);
  workspace_.saveMru = new zw::NumberSpinBox(page, kSaveMruMin, kSaveMruMax);
  workspace_.saveMru->setAlignment(Qt::AlignRight);
  save->setBuddy(workspace_.saveMru);
  row->addWidget(save);
  row->addWidget(workspace_.saveMru);
  row->addWidget(new QLabel(QStringLiteral("recently used items"), page));
  row->addStretch();
  layout->addLayout(row);
  layout->addStretch();

  UserChange(this, loading_, workspace_.toolBar, &QCheckBox::toggled, [&m](bool on) { m.SetShowToolBar(on); });
  UserChange(this, loading_, workspace_.statusBar, &QCheckBox::toggled, [&m](bool on) { m.SetShowStatusBar(on); });
  UserChange(this, loading_, workspace_.restore, &QCheckBox::toggled, [&m](bool on) { m.SetRestoreWindows(on); });
  UserChange(this, loading_, workspace_.askSave, &QCheckBox::toggled, [&m](bool on) { m.SetAskSave(on); });
  UserChange(this, loading_, workspace_.saveMru, &QSpinBox::valueChanged, [&m](int v) { m.SetSaveMru(v); });
  return page;
}

void TDisplayOptionsPropertySheet::LoadPage(int index) {
  loading_ = true;
  switch (index) {
    case 0: {
      const TDisplayFormatPropertyPage& m = model_.Format();
      format_.nameTable->setChecked(m.NameTable());
      format_.logical->setChecked(m.LogicalAddress());
      format_.timeStampFormat->setCurrentIndex(m.TimeStampFormat());
      format_.precision->setCurrentIndex(m.TimeStampPrecision());
      format_.color->setCurrentIndex(m.ColorFormat());
      break;
    }
    case 1: {
      const TPacketFlagsPropertyPage& m = model_.Flags();
      for (int i = 0; i < m.FieldCount() && std::size_t(i) < flagEdits_.size(); ++i) {
        flagEdits_[std::size_t(i)]->setText(QString::fromStdString(m.Field(i)));
      }
      break;
    }
    case 2:
      columnList_->viewport()->update();
      break;
    case 3: {
      const TListViewsPropertyPage& m = model_.ListViews();
      listViews_.stripes->setChecked(m.ShowStripes());
      listViews_.width->setValue(m.StripeWidth());
      listViews_.striped->SetColor(m.StripedColor());
      listViews_.unstriped->SetColor(m.UnstripedColor());
      listViews_.grid->setChecked(m.ShowGridLines());
      listViews_.gridColor->SetColor(m.GridColor());
      for (QWidget* w : listViews_.stripeDependents) w->setEnabled(m.ShowStripes());
      for (QWidget* w : listViews_.gridDependents) w->setEnabled(m.ShowGridLines());
      break;
    }
    case 4: {
      const TWorkspacePropertyPage& m = model_.Workspace();
      workspace_.toolBar->setChecked(m.ShowToolBar());
      workspace_.statusBar->setChecked(m.ShowStatusBar());
      workspace_.restore->setChecked(m.RestoreWindows());
      workspace_.askSave->setChecked(m.AskSave());
      workspace_.saveMru->setValue(m.SaveMru());
      break;
    }
    default:
      break;
  }
  loading_ = false;
}

void RunDisplayOptionsSheet(QWidget* parent, Medium medium, DisplayOptionsHost host, std::function<void()> help) {
  TDisplayOptionsPropertySheet sheet(parent, medium, std::move(host), std::move(help));
  sheet.exec();
}

Registration InstallDisplayOptions(Medium medium, DisplayOptionsHost host, std::function<QWidget*()> mainWindow,
                                   std::function<void()> help) {
  AppDialogs().displayOptionsSheet = [medium, host = std::move(host), mainWindow = std::move(mainWindow),
                                      help = std::move(help)] {
    RunDisplayOptionsSheet(mainWindow ? mainWindow() : nullptr, medium, host, help);
  };
  Registration registration;
  registration.OnUndo([] { AppDialogs().displayOptionsSheet = nullptr; });
  return registration;
}

}  // namespace zx
