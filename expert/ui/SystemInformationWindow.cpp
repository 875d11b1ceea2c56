// The System Information window.

#include "expert/ui/SystemInformationWindow.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "expert/model/Format.h"
#include "expert/ui/Controls.h"
#include "expert/shell/SystemInfo.h"
#include "platform/AppPaths.h"
#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {
using zw::Q;
}  // namespace

void ShowSystemInformation(QWidget* parent) {
  QDialog d(parent);
  d.setObjectName("SystemInformationForm");
  d.setWindowTitle("System Information");
  auto* layout = new QGridLayout(&d);
  const SystemDescription sys = ReadSystemDescription();
  auto group = [&](const char* title, int row, int col, std::vector<std::pair<const char*, QLabel*>> rows) {
    auto* box = new QGroupBox(title, &d);
    auto* f = new QFormLayout(box);
    for (auto& [label, value] : rows) f->addRow(label, value);
    layout->addWidget(box, row, col);
  };
  auto* arch = InfoValueBox(&d);
  arch->setText(Q(sys.architecture));
  auto* type = InfoValueBox(&d);
  type->setText(Q(sys.processor));
  for (QLabel* box : {arch, type}) box->setMinimumWidth(box->fontMetrics().horizontalAdvance(box->text()) + 16);
  auto* platform = InfoValueBox(&d);
  platform->setText(Q(sys.platform));
  auto* version = InfoValueBox(&d);
  version->setText(Q(sys.version));
  auto* width = InfoValueBox(&d);
  auto* height = InfoValueBox(&d);
  const QSize screen = (d.screen() ? d.screen() : QGuiApplication::primaryScreen())->size();
  width->setText(Q(ThousandsText(screen.width())));
  height->setText(Q(ThousandsText(screen.height())));
  width->setAlignment(Qt::AlignRight);
  height->setAlignment(Qt::AlignRight);
  auto* physical = InfoValueBox(&d);
  physical->setText(Q(MemorySizeText(ReadMemoryStatus().totalBytes)));
  auto* load = InfoValueBox(&d);
  load->setObjectName("MemoryUtilizationTextBox");
  group("Processor", 0, 0, {{"Architecture:", arch}, {"Type:", type}});
  group("Operating System", 0, 1, {{"Platform:", platform}, {"Version:", version}});
  group("Screen Resolution", 1, 0, {{"Width:", width}, {"Height:", height}});
  group("Memory", 1, 1, {{"Physical:", physical}, {"Utilization:", load}});
  auto* ok = new QPushButton("&OK", &d);
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
  layout->addWidget(ok, 2, 0, 1, 2, Qt::AlignCenter);
  // The memory load follows every second while the window is open.
  QTimer timer;
  auto refresh = [load] { load->setText(QString::number(ReadMemoryStatus().loadPercent) + "%"); };
  QObject::connect(&timer, &QTimer::timeout, &d, refresh);
  refresh();
  timer.start(1000);
  d.exec();
}

}  // namespace tw::ui
