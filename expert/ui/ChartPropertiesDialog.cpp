// The chart properties dialog.

#include "expert/ui/ChartPropertiesDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "expert/model/Format.h"
#include "expert/ui/Controls.h"
#include "expert/shell/SystemInfo.h"
#include "platform/AppPaths.h"
#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {
using zw::Q;
void PaintColorPanel(QPushButton* b, std::uint32_t bgr) {
  const QColor c(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
  b->setStyleSheet(QString("background-color: %1; min-width: 40px;").arg(c.name()));
}
}  // namespace

ChartPropertiesDialog::ChartPropertiesDialog(QWidget* parent, ChartProperties& properties, std::function<void()> apply)
    : QDialog(parent), properties_(properties), model_(properties), apply_(std::move(apply)) {
  setObjectName("ChartPropertiesForm");
  setWindowTitle("Chart Properties");
  auto* layout = new QGridLayout(this);
  auto radioGroup = [this](const char* title, const char* a, const char* b, const char* name) {
    auto* box = new QGroupBox(title, this);
    auto* l = new QVBoxLayout(box);
    auto* group = new QButtonGroup(box);
    group->setObjectName(name);
    auto* ra = new QRadioButton(a, box);
    auto* rb = new QRadioButton(b, box);
    group->addButton(ra, 0);
    group->addButton(rb, 1);
    l->addWidget(ra);
    l->addWidget(rb);
    return std::pair{box, group};
  };
  // Plain pointers rather than structured bindings: the lambdas below capture them.
  const auto typeRadios = radioGroup("Chart Type", "Pie", "Bar", "ChartTypeRadioGroup");
  const auto unitRadios = radioGroup("Chart Units", "Percent", "Packets", "ChartUnitsRadioGroup");
  QGroupBox* const typeBox = typeRadios.first;
  QButtonGroup* const typeGroup = typeRadios.second;
  QGroupBox* const unitBox = unitRadios.first;
  QButtonGroup* const unitGroup = unitRadios.second;
  layout->addWidget(typeBox, 0, 0);
  layout->addWidget(unitBox, 0, 1);
  auto* background = new QGroupBox("Background", this);
  auto* bl = new QGridLayout(background);
  auto* gradient = new QCheckBox("Show Gradient", background);
  gradient->setObjectName("ShowGradientCheckBox");
  auto* topPanel = new QPushButton(background);
  auto* topButton = new QPushButton("&Top Color...", background);
  auto* bottomPanel = new QPushButton(background);
  auto* bottomButton = new QPushButton("&Bottom Color...", background);
  bl->addWidget(gradient, 0, 0, 1, 2);
  bl->addWidget(topPanel, 1, 0);
  bl->addWidget(topButton, 1, 1);
  bl->addWidget(bottomPanel, 2, 0);
  bl->addWidget(bottomButton, 2, 1);
  layout->addWidget(background, 1, 0);
  auto* checks = new QWidget(this);
  auto* cl = new QVBoxLayout(checks);
  auto* title = new QCheckBox("Show Title", checks);
  title->setObjectName("ShowTitleCheckBox");
  auto* legend = new QCheckBox("Show Legend", checks);
  legend->setObjectName("ShowLegendCheckBox");
  auto* values = new QCheckBox("Show Values", checks);
  values->setObjectName("ShowValuesCheckBox");
  auto* threeD = new QCheckBox("Enable 3D", checks);
  threeD->setObjectName("Show3DCheckBox");
  for (QCheckBox* c : {title, legend, values, threeD}) cl->addWidget(c);
  layout->addWidget(checks, 1, 1);
  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
  auto* applyButton = buttons->addButton("&Apply", QDialogButtonBox::ApplyRole);
  applyButton->setObjectName("ApplyButton");
  (void)ok;
  layout->addWidget(buttons, 2, 0, 1, 2);

  toControls_ = [=, this] {
    const ChartProperties& c = model_.current;
    for (QObject* o : std::initializer_list<QObject*>{typeGroup, unitGroup, gradient, title, legend, values, threeD}) o->blockSignals(true);
    typeGroup->button(c.chartType)->setChecked(true);
    unitGroup->button(c.showValues)->setChecked(true);
    gradient->setChecked(c.backgroundOn);
    title->setChecked(c.showTitle);
    legend->setChecked(c.showLegend);
    values->setChecked(c.showMarks);
    threeD->setChecked(c.view3d);
    for (QObject* o : std::initializer_list<QObject*>{typeGroup, unitGroup, gradient, title, legend, values, threeD}) o->blockSignals(false);
    PaintColorPanel(topPanel, c.topColor);
    PaintColorPanel(bottomPanel, c.bottomColor);
    for (QWidget* w : {static_cast<QWidget*>(topPanel), static_cast<QWidget*>(topButton), static_cast<QWidget*>(bottomPanel),
                       static_cast<QWidget*>(bottomButton)})
      w->setEnabled(model_.ColorsEnabled());
    applyButton->setEnabled(model_.ApplyEnabled());
  };
  fromControls_ = [=, this] {
    ChartProperties& c = model_.current;
    c.chartType = std::max(typeGroup->checkedId(), 0);
    c.showValues = std::max(unitGroup->checkedId(), 0);
    c.backgroundOn = gradient->isChecked();
    c.showTitle = title->isChecked();
    c.showLegend = legend->isChecked();
    c.showMarks = values->isChecked();
    c.view3d = threeD->isChecked();
    model_.Changed();
    toControls_();
  };
  for (QButtonGroup* g : {typeGroup, unitGroup}) connect(g, &QButtonGroup::idClicked, this, [this](int) { fromControls_(); });
  for (QCheckBox* c : {gradient, title, legend, values, threeD}) connect(c, &QCheckBox::toggled, this, [this] { fromControls_(); });
  auto pick = [this](bool top) {
    std::uint32_t& bgr = top ? model_.current.topColor : model_.current.bottomColor;
    const QColor now(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
    const QColor chosen = QColorDialog::getColor(now, this);
    if (!chosen.isValid() || chosen == now) return;
    bgr = static_cast<std::uint32_t>(chosen.red()) | static_cast<std::uint32_t>(chosen.green()) << 8 |
          static_cast<std::uint32_t>(chosen.blue()) << 16;
    model_.Changed();
    toControls_();
  };
  connect(topPanel, &QPushButton::clicked, this, [pick] { pick(true); });
  connect(topButton, &QPushButton::clicked, this, [pick] { pick(true); });
  connect(bottomPanel, &QPushButton::clicked, this, [pick] { pick(false); });
  connect(bottomButton, &QPushButton::clicked, this, [pick] { pick(false); });
  connect(applyButton, &QPushButton::clicked, this, [this] {
    model_.Apply();
    properties_ = model_.current;
    toControls_();
    if (apply_) apply_();
  });
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    properties_ = model_.current;
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] {
    model_.Cancel();
    properties_ = model_.current;
    toControls_();
    reject();
  });
  toControls_();
}

void ChartPropertiesDialog::FromControls() { fromControls_(); }
void ChartPropertiesDialog::ToControls() { toControls_(); }

bool ChartPropertiesDialog::Run(QWidget* parent, ChartProperties& properties, const std::function<void()>& apply) {
  ChartPropertiesDialog dialog(parent, properties, apply);
  const bool ok = dialog.exec() == QDialog::Accepted;
  return ok;
}

}  // namespace tw::ui
