#pragma once
// The options sheet of a chart window: a Type page (three-dimensional and borders check boxes,
// the chart types as pictures), a Colour page (one colour well per colour of the record) and an
// Interval page (seconds 1 to 60, or a list of choices), with OK, Cancel, Apply and Help. Each
// page keeps a copy of the settings from when the sheet opened. Apply of a page reads the
// window's current settings, puts in the page's own fields and gives them back; Cancel does the
// same with each page's copy, so it also undoes an earlier Apply. The sheet opens centred on
// the screen, on the page that was selected when a sheet of the same kind last closed. Seconds
// out of their range are kept as typed and refused by Apply and OK, with the range named and the
// field selected on its page.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <functional>
#include <string_view>
#include <vector>

#include "analyzer/base/Prefs.h"
#include "analyzer/base/ui/WindowHelpers.h"
#include "analyzer/widgets/ui/ColorControls.h"
#include "platform/ui/EntryFields.h"
#include "platform/ui/SheetPageKeys.h"

namespace zx {

// The picture of a chart type in the Type page's list.
enum class ChartPicture { Pie, Bar, Area, Line };
QIcon ChartTypeIcon(ChartPicture picture, bool threeD);
// Centres `dialog` on the screen it will open on.
void CenterOnScreen(QWidget* dialog);

template <class S>
struct ChartSheetSpec {
  struct Type {
    const char* text;
    ChartPicture picture;
  };
  struct Color {
    const char* label;
    ColorRef S::*field;
  };
  const char* title;
  std::vector<Type> types;
  std::vector<Color> colors;
  std::uint8_t S::*interval;
  // Empty: a number of seconds from 1 to 60; else the choices of a drop-down list.
  std::vector<std::string_view> intervalChoices;
  const char* intervalLabel;
};

template <class S>
class ChartOptionsSheet : public QDialog {
 public:
  enum Page { kTypePage, kColorPage, kIntervalPage, kPages };

  // `get` and `set` read and replace the window's settings; `lastPage` is the kind's page
  // memory; `help` (may be empty) opens the help contents.
  ChartOptionsSheet(QWidget* parent, const ChartSheetSpec<S>& spec, std::function<S()> get,
                    std::function<void(const S&)> set, int& lastPage, std::function<void()> help)
      : QDialog(parent), spec_(spec), get_(std::move(get)), set_(std::move(set)), lastPage_(lastPage) {
    setWindowTitle(spec.title);
    const S initial = get_();
    for (S& copy : copies_) copy = initial;
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->addTab(BuildType(initial), "Type");
    tabs_->addTab(BuildColor(initial), "Color");
    tabs_->addTab(BuildInterval(initial), "Interval");
    zw::SheetPageKeys(tabs_);
    layout->addWidget(tabs_);
    buttons_ = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply | QDialogButtonBox::Help, this);
    layout->addWidget(buttons_);
    PlainButtonTexts(*buttons_);
    ApplyButton()->setText(QStringLiteral("&Apply"));  // Alt+A applies, from any page
    ApplyButton()->setEnabled(false);
    if (!help) buttons_->button(QDialogButtonBox::Help)->hide();
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ApplyButton(), &QPushButton::clicked, this, [this] { ApplyChanged(); });
    connect(buttons_->button(QDialogButtonBox::Help), &QPushButton::clicked, this, [help] {
      if (help) help();
    });
    tabs_->setCurrentIndex(lastPage_ >= 0 && lastPage_ < kPages ? lastPage_ : 0);
    CenterOnScreen(this);
  }

  QTabWidget* Tabs() const { return tabs_; }
  QPushButton* ApplyButton() const { return buttons_->button(QDialogButtonBox::Apply); }
  QCheckBox* ThreeD() const { return threeD_; }
  QCheckBox* Borders() const { return borders_; }
  QListWidget* Types() const { return types_; }
  TColorWell* Well(std::size_t i) const { return wells_[i]; }
  zw::NumberSpinBox* Seconds() const { return seconds_; }
  QComboBox* Choices() const { return choices_; }
  bool Changed(Page page) const { return changed_[page]; }

  // Apply of every changed page (the Apply button, and OK); false, with nothing applied, when
  // the seconds are out of their range.
  bool ApplyChanged() {
    if (!SecondsInRange()) return false;
    S s = get_();
    for (int p = 0; p < kPages; ++p) {
      if (changed_[p]) Take(Page(p), s);
      changed_[p] = false;
    }
    set_(s);
    ApplyButton()->setEnabled(false);
    return true;
  }
  // Cancel: every page's fields back as they were when the sheet opened.
  void ResetAll() {
    S s = get_();
    for (int p = 0; p < kPages; ++p) CopyFields(Page(p), copies_[p], s);
    set_(s);
  }

 protected:
  // OK applies every changed page; Cancel (also Escape and closing) resets every page.
  void done(int result) override {
    if (result == QDialog::Accepted) {
      if (!ApplyChanged()) return;  // the sheet stays open on the refused field
    } else {
      ResetAll();
    }
    lastPage_ = tabs_->currentIndex();
    QDialog::done(result);
  }

 private:
  // The seconds as typed, when their page changed: out of their range, the message names the
  // range and the field is selected on its page.
  bool SecondsInRange() {
    if (seconds_ == nullptr || !changed_[kIntervalPage]) return true;
    return CheckNumberField(*seconds_, [this] { tabs_->setCurrentIndex(kIntervalPage); });
  }
  void MarkChanged(Page page) {
    changed_[page] = true;
    ApplyButton()->setEnabled(true);
  }

  void CopyFields(Page page, const S& from, S& to) const {
    switch (page) {
      case kTypePage:
        to.chartType = from.chartType;
        to.chart3d = from.chart3d;
        to.borders = from.borders;
        break;
      case kColorPage:
        for (const auto& c : spec_.colors) to.*(c.field) = from.*(c.field);
        break;
      case kIntervalPage:
        to.*(spec_.interval) = from.*(spec_.interval);
        break;
      default:
        break;
    }
  }
  // The page's controls into `s`.
  void Take(Page page, S& s) const {
    switch (page) {
      case kTypePage: {
        const int row = types_->currentRow();
        s.chartType = row >= 0 && types_->currentItem() != nullptr && types_->currentItem()->isSelected()
                          ? std::uint8_t(row)
                          : std::uint8_t(255);
        s.chart3d = threeD_->isChecked() ? 1 : 0;
        s.borders = borders_->isChecked() ? 1 : 0;
        break;
      }
      case kColorPage:
        for (std::size_t i = 0; i < wells_.size(); ++i) s.*(spec_.colors[i].field) = wells_[i]->GetColor();
        break;
      case kIntervalPage:
        s.*(spec_.interval) = std::uint8_t(seconds_ != nullptr ? seconds_->value() : choices_->currentIndex());
        break;
      default:
        break;
    }
  }

  void RefreshIcons() {
    for (int i = 0; i < types_->count(); ++i) {
      types_->item(i)->setIcon(ChartTypeIcon(spec_.types[std::size_t(i)].picture, threeD_->isChecked()));
    }
  }

  QWidget* BuildType(const S& s) {
    auto* page = new QWidget(tabs_);
    auto* v = new QVBoxLayout(page);
    threeD_ = new QCheckBox("&Three-dimensional chart", page);
    borders_ = new QCheckBox("Show &borders", page);
    threeD_->setChecked(s.chart3d != 0);
    borders_->setChecked(s.borders != 0);
    auto* label = new QLabel("&Chart type:", page);
    types_ = new QListWidget(page);
    label->setBuddy(types_);
    types_->setViewMode(QListView::IconMode);
    types_->setIconSize(QSize(32, 32));
    types_->setMovement(QListView::Static);
    types_->setResizeMode(QListView::Adjust);
    types_->setSelectionMode(QAbstractItemView::SingleSelection);
    types_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    types_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    types_->setGridSize(QSize(72, 64));
    types_->setFixedHeight(80);
    for (const auto& t : spec_.types) types_->addItem(new QListWidgetItem(t.text));
    RefreshIcons();
    // Any other stored type is drawn as a bar.
    int current = s.chartType < spec_.types.size() ? s.chartType : 0;
    for (std::size_t i = 0; s.chartType >= spec_.types.size() && i < spec_.types.size(); ++i) {
      if (spec_.types[i].picture == ChartPicture::Bar) current = int(i);
    }
    types_->setCurrentRow(current);
    v->addWidget(threeD_);
    v->addWidget(borders_);
    v->addWidget(label);
    v->addWidget(types_);
    v->addStretch(1);
    connect(threeD_, &QCheckBox::toggled, this, [this] {
      RefreshIcons();
      MarkChanged(kTypePage);
    });
    connect(borders_, &QCheckBox::toggled, this, [this] { MarkChanged(kTypePage); });
    connect(types_, &QListWidget::itemSelectionChanged, this, [this] { MarkChanged(kTypePage); });
    return page;
  }

  QWidget* BuildColor(const S& s) {
    auto* page = new QWidget(tabs_);
    auto* form = new QFormLayout(page);
    for (const auto& c : spec_.colors) {
      auto* well = new TColorWell(page, CustomColors());
      well->SetColor(s.*(c.field));
      well->setFixedSize(64, 22);
      auto* label = new QLabel(c.label, page);
      label->setBuddy(well);
      form->addRow(label, well);
      wells_.push_back(well);
      well->Model().notify = [this](int) { MarkChanged(kColorPage); };
    }
    return page;
  }

  QWidget* BuildInterval(const S& s) {
    auto* page = new QWidget(tabs_);
    auto* row = new QHBoxLayout(page);
    auto* label = new QLabel(spec_.intervalLabel, page);
    row->addWidget(label);
    if (spec_.intervalChoices.empty()) {
      seconds_ = new zw::NumberSpinBox(page, 1, 60);
      seconds_->setValue(s.*(spec_.interval));
      label->setBuddy(seconds_);
      row->addWidget(seconds_);
      row->addWidget(new QLabel("seconds", page));
      connect(seconds_, &QSpinBox::valueChanged, this, [this] { MarkChanged(kIntervalPage); });
    } else {
      choices_ = new QComboBox(page);
      for (std::string_view c : spec_.intervalChoices) {
        choices_->addItem(QString::fromUtf8(c.data(), qsizetype(c.size())));
      }
      choices_->setCurrentIndex(s.*(spec_.interval));
      label->setBuddy(choices_);
      row->addWidget(choices_);
      connect(choices_, &QComboBox::currentIndexChanged, this, [this] { MarkChanged(kIntervalPage); });
    }
    row->addStretch(1);
    row->setAlignment(Qt::AlignTop);
    return page;
  }

  const ChartSheetSpec<S>& spec_;
  std::function<S()> get_;
  std::function<void(const S&)> set_;
  int& lastPage_;
  S copies_[kPages];
  bool changed_[kPages] = {};
  QTabWidget* tabs_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  QCheckBox* threeD_ = nullptr;
  QCheckBox* borders_ = nullptr;
  QListWidget* types_ = nullptr;
  std::vector<TColorWell*> wells_;
  zw::NumberSpinBox* seconds_ = nullptr;
  QComboBox* choices_ = nullptr;
};

}  // namespace zx
