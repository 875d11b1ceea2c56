#include "expert/ui/Windows.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPainter>
#include <QFileDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cxxabi.h>
#include <typeinfo>

#include "expert/model/Format.h"
#include "expert/ui/Controls.h"
#include "expert/SystemInfo.h"
#include "platform/AppPaths.h"
#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {
using zw::Q;

QLabel* ValueBox(QWidget* parent) { return new TextBox(parent, Qt::AlignLeft | Qt::AlignVCenter, 150); }

void PaintColorPanel(QPushButton* b, std::uint32_t bgr) {
  const QColor c(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
  b->setStyleSheet(QString("background-color: %1; min-width: 40px;").arg(c.name()));
}
}  // namespace

// ---- Printing ---------------------------------------------------------------------------------

int PrintImages(QPrinter& printer, const std::vector<QImage>& images, const PrintSettings& settings, const QString& header,
                const std::function<bool()>& cancelled) {
  printer.setDocName("Output from Tracewise");
  printer.setPageOrientation(settings.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  QPainter painter;
  int pages = 0;
  for (const QImage& image : images) {
    if (cancelled && cancelled()) break;
    if (pages == 0) {
      if (!painter.begin(&printer)) return 0;
    } else {
      printer.newPage();
    }
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    PageGeometry g;
    g.pageWidth = static_cast<int>(page.width());
    g.pageHeight = static_cast<int>(page.height());
    g.dpiX = printer.logicalDpiX();
    g.dpiY = printer.logicalDpiY();
    g.offsetX = static_cast<int>(page.left() - paper.left());
    g.offsetY = static_cast<int>(page.top() - paper.top());
    g.screenDpi = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 96;
    const ImagePlacement at = PlaceImage(image.width(), image.height(), g, settings);
    painter.drawImage(QRect(at.left, at.top, at.width, at.height), image);
    if (settings.header) {
      QFont font("Arial");
      font.setPointSize(10);
      painter.setFont(font);
      painter.setPen(Qt::black);
      painter.drawText(QPointF(at.left, at.top / 2.0), header);
    }
    ++pages;
  }
  if (pages) painter.end();
  return pages;
}

PrintSelectionDialog::PrintSelectionDialog(QWidget* parent, PrintSettings& settings, PrintSelectionModel& model)
    : QDialog(parent), settings_(settings), model_(model) {
  setObjectName("PrintSelectionForm");
  setWindowTitle("Print");
  auto* layout = new QVBoxLayout(this);
  auto* windows = new QGroupBox("Windows", this);
  auto* wl = new QGridLayout(windows);
  std::vector<std::pair<QCheckBox*, PrintPart*>> boxes;
  int row = 0;
  for (PrintPart& part : model_.Parts()) {
    auto* box = new QCheckBox(part.name, windows);
    box->setObjectName(QString("PrtCheck%1").arg(part.code));
    wl->addWidget(box, row / 2, row % 2);
    boxes.emplace_back(box, &part);
    connect(box, &QCheckBox::toggled, this, [this, p = &part](bool on) {
      p->checked = on;
      sync_();
    });
    ++row;
  }
  layout->addWidget(windows);

  auto* margins = new QGroupBox("Margins", this);
  auto* ml = new QGridLayout(margins);
  struct Margin {
    const char* name;
    int* value;
    bool top;
  };
  const Margin ms[] = {{"Left", &settings_.leftMargin, false},
                       {"Right", &settings_.rightMargin, false},
                       {"Top", &settings_.topMargin, true},
                       {"Bottom", &settings_.bottomMargin, false}};
  std::vector<std::pair<QLabel*, int*>> panels;
  int mrow = 0;
  for (const Margin& m : ms) {
    ml->addWidget(new QLabel(m.name, margins), mrow, 0);
    auto* panel = new QLabel(margins);
    panel->setObjectName(QString("%1Margin").arg(m.name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    ml->addWidget(panel, mrow, 1);
    auto* up = new QToolButton(margins);
    up->setArrowType(Qt::UpArrow);
    up->setObjectName(QString("%1Up").arg(m.name));
    auto* down = new QToolButton(margins);
    down->setArrowType(Qt::DownArrow);
    down->setObjectName(QString("%1Down").arg(m.name));
    ml->addWidget(up, mrow, 2);
    ml->addWidget(down, mrow, 3);
    connect(up, &QToolButton::clicked, this, [this, m] {
      *m.value = StepMargin(*m.value, true, m.top);
      sync_();
    });
    connect(down, &QToolButton::clicked, this, [this, m] {
      *m.value = StepMargin(*m.value, false, m.top);
      sync_();
    });
    panels.emplace_back(panel, m.value);
    ++mrow;
  }
  layout->addWidget(margins);

  auto* output = new QGroupBox("Output", this);
  auto* ol = new QVBoxLayout(output);
  auto* proportional = new QRadioButton("Print Proportional", output);
  auto* fit = new QRadioButton("Print To Fit", output);
  (settings_.printToFit ? fit : proportional)->setChecked(true);
  ol->addWidget(proportional);
  ol->addWidget(fit);
  connect(fit, &QRadioButton::toggled, this, [this](bool on) { settings_.printToFit = on; });
  layout->addWidget(output);
  auto* headerBox = new QCheckBox("Print Header", this);
  headerBox->setChecked(settings_.header);
  connect(headerBox, &QCheckBox::toggled, this, [this](bool on) { settings_.header = on; });
  layout->addWidget(headerBox);

  // The dialog's own OK and Cancel buttons (default and escape keys, accept and reject).
  auto* buttons = new QHBoxLayout;
  auto* ok = new OKButton(this);
  ok->setText("&OK");
  ok->setObjectName("OKPrtBtn");
  auto* cancel = new CancelButton(this);
  cancel->setText("&Cancel");
  auto* setup = new QPushButton("&Setup...", this);
  connect(setup, &QPushButton::clicked, this, [this] { ShowPrinterSetup(this, settings_); });
  buttons->addStretch(1);
  for (QPushButton* b : {static_cast<QPushButton*>(ok), static_cast<QPushButton*>(cancel), setup}) buttons->addWidget(b);
  layout->addLayout(buttons);

  sync_ = [boxes, panels, ok, this] {
    for (const auto& [box, part] : boxes) {
      const QSignalBlocker block(box);
      box->setChecked(part->checked);
      box->setEnabled(part->enabled);
    }
    for (const auto& [panel, value] : panels) panel->setText(Q(MarginPanelText(*value)));
    ok->setEnabled(model_.OkEnabled());
  };
  sync_();
}

void PrintSelectionDialog::SyncControls() { sync_(); }

PrintOutcome RunPrintSelection(QWidget* parent, PrintSettings& settings, const std::vector<PrintCandidate>& windows,
                               const QString& header, QPrinter* printer, const std::function<QString()>& choosePdf) {
  PrintOutcome outcome;
  PrintSelectionModel model;
  std::vector<QWidget*> byCode(11, nullptr);
  for (const PrintCandidate& c : windows) {
    if (c.code < 0 || c.code > 10 || !c.window) continue;
    byCode[static_cast<std::size_t>(c.code)] = c.window;
    if (PrintPart* part = model.Part(c.code)) part->enabled = true;
  }
  PrintSelectionDialog dialog(parent, settings, model);
  if (dialog.exec() != QDialog::Accepted) return outcome;

  // Without a printer the pages go to a PDF file the user names.
  std::unique_ptr<QPrinter> pdf;
  if (!printer && QPrinterInfo::availablePrinters().isEmpty()) {
    const QString file = choosePdf ? choosePdf()
                                   : QFileDialog::getSaveFileName(parent, "No Printer Installed - Print to PDF File",
                                                                  "Tracewise.pdf", "PDF files (*.pdf)");
    if (file.isEmpty()) return outcome;
    pdf = std::make_unique<QPrinter>(QPrinter::HighResolution);
    pdf->setOutputFormat(QPrinter::PdfFormat);
    pdf->setOutputFileName(file);
    printer = pdf.get();
  }

  // The status window names the part being printed; Cancel stops the parts not yet begun.
  QDialog status(parent);
  status.setWindowTitle("Print Status");
  auto* sl = new QVBoxLayout(&status);
  auto* text = new QLabel("Printing...", &status);
  sl->addWidget(text);
  auto* cancel = new QPushButton("&Cancel", &status);
  sl->addWidget(cancel, 0, Qt::AlignCenter);
  bool cancelled = false;
  QObject::connect(cancel, &QPushButton::clicked, &status, [&] { cancelled = true; });
  status.show();
  const auto stop = [&] {
    QApplication::processEvents();
    return cancelled;
  };

  std::vector<QImage> images;
  for (int code : model.PartsToPrint()) {
    text->setText(Q(PrintStatusText(code)));
    QApplication::processEvents();
    if (cancelled) break;
    images.push_back(byCode[static_cast<std::size_t>(code)]->grab().toImage());
    if (printer) continue;
    // On a printer each window is a job of its own.
    QPrinter job(QPrinter::HighResolution);
    const int pages = PrintImages(job, {images.back()}, settings, header, stop);
    if (pages == 0 && !cancelled) {
      outcome.failure = "Printing failed: the printer \"" + job.printerName().toStdString() +
                        "\" did not accept the job.";
      break;
    }
    outcome.pages += pages;
  }
  if (printer && !images.empty()) {
    outcome.pages = PrintImages(*printer, images, settings, header, stop);
    if (outcome.pages == 0 && !cancelled) {
      outcome.failure = printer->outputFormat() == QPrinter::PdfFormat
                            ? "Printing failed: unable to write " + printer->outputFileName().toStdString() + "."
                            : "Printing failed: the printer \"" + printer->printerName().toStdString() +
                                  "\" did not accept the job.";
    }
  }
  status.close();
  return outcome;
}

void ShowPrinterSetup(QWidget* parent, PrintSettings& settings) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(settings.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  QPageSetupDialog dialog(&printer, parent);
  if (dialog.exec() == QDialog::Accepted) settings.landscape = printer.pageLayout().orientation() == QPageLayout::Landscape;
}

// ---- Chart properties --------------------------------------------------------------------------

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
  auto [typeBox, typeGroup] = radioGroup("Chart Type", "Pie", "Bar", "ChartTypeRadioGroup");
  auto [unitBox, unitGroup] = radioGroup("Chart Units", "Percent", "Packets", "ChartUnitsRadioGroup");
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

// ---- System information, about, technical support ----------------------------------------------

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
  auto* arch = ValueBox(&d);
  arch->setText(Q(sys.architecture));
  auto* type = ValueBox(&d);
  type->setText(Q(sys.processor));
  for (QLabel* box : {arch, type}) box->setMinimumWidth(box->fontMetrics().horizontalAdvance(box->text()) + 16);
  auto* platform = ValueBox(&d);
  platform->setText(Q(sys.platform));
  auto* version = ValueBox(&d);
  version->setText(Q(sys.version));
  auto* width = ValueBox(&d);
  auto* height = ValueBox(&d);
  const QSize screen = (d.screen() ? d.screen() : QGuiApplication::primaryScreen())->size();
  width->setText(Q(ThousandsText(screen.width())));
  height->setText(Q(ThousandsText(screen.height())));
  width->setAlignment(Qt::AlignRight);
  height->setAlignment(Qt::AlignRight);
  auto* physical = ValueBox(&d);
  physical->setText(Q(MemorySizeText(ReadMemoryStatus().totalBytes)));
  auto* load = ValueBox(&d);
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

void ShowTechnicalSupport(QWidget* parent) {
  QDialog d(parent);
  d.setObjectName("TechnicalSupportForm");
  d.setWindowTitle("Tracewise Technical Support");
  auto* l = new QVBoxLayout(&d);
  for (const char* line : {"E-mail: support@zwgroup.example", "Web: https://www.zwgroup.example/support",
                           "Telephone: see the web site", "Fax: see the web site"}) {
    auto* box = ValueBox(&d);
    box->setText(line);
    box->setAlignment(Qt::AlignCenter);
    l->addWidget(box);
  }
  auto* ok = new QPushButton("&OK", &d);
  QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
  l->addWidget(ok, 0, Qt::AlignCenter);
  d.exec();
}

namespace {

// The picture of the splash window and the About box: drawn, not a stored bitmap.
QPixmap SplashPicture() {
  QPixmap pixmap(320, 240);
  QPainter p(&pixmap);
  QLinearGradient g(0, 0, 0, 240);
  g.setColorAt(0, QColor(16, 48, 112));
  g.setColorAt(1, QColor(8, 16, 40));
  p.fillRect(pixmap.rect(), g);
  p.setPen(QPen(QColor(255, 200, 40), 3));
  for (int i = 0; i < 6; ++i) p.drawLine(40 + i * 40, 170 - (i % 2) * 50, 80 + i * 40, 170 - ((i + 1) % 2) * 50);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setPointSize(26);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(0, 30, 320, 50), Qt::AlignCenter, "Tracewise");
  f.setPointSize(9);
  f.setBold(false);
  p.setFont(f);
  p.drawText(QRect(0, 80, 320, 24), Qt::AlignCenter, "Expert trace analysis for CableVane and RingVane");
  p.drawText(QRect(0, 200, 320, 24), Qt::AlignCenter, "Release 3.02");
  return pixmap;
}

class CreditsImage : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> onShiftClick;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if ((e->modifiers() & Qt::ShiftModifier) && onShiftClick) onShiftClick();
  }
};

}  // namespace

void ShowAbout(QWidget* parent) {
  QDialog d(parent);
  d.setObjectName("AboutForm");
  d.setWindowTitle("About Tracewise");
  auto* l = new QVBoxLayout(&d);
  auto* image = new CreditsImage(&d);
  image->setPixmap(SplashPicture());
  l->addWidget(image, 0, Qt::AlignCenter);
  auto* credits = new QLabel("Tracewise was written by the ZW Group team.", &d);
  credits->setObjectName("CreditsPanel");
  credits->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  credits->hide();
  l->addWidget(credits);
  image->onShiftClick = [credits] { credits->setVisible(!credits->isVisible()); };
  for (const char* text : {"Tracewise for CableVane and RingVane", "Release 3.02 ", "ZW Group"}) {
    auto* label = new QLabel(text, &d);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedWidth(320);
    l->addWidget(label, 0, Qt::AlignCenter);
  }
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("&OK", &d);
  auto* sysInfo = new QPushButton("&System Info", &d);
  auto* support = new QPushButton("&Technical Support", &d);
  buttons->addWidget(ok);
  buttons->addWidget(sysInfo);
  buttons->addWidget(support);
  l->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
  QObject::connect(sysInfo, &QPushButton::clicked, &d, [&d, credits] {
    credits->hide();
    ShowSystemInformation(&d);
  });
  QObject::connect(support, &QPushButton::clicked, &d, [&d, credits] {
    credits->hide();
    ShowTechnicalSupport(&d);
  });
  d.exec();
}

std::unique_ptr<QWidget> MakeSplash() {
  auto w = std::make_unique<QLabel>();
  w->setObjectName("SplashForm");
  w->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  w->setPixmap(SplashPicture());
  w->setFixedSize(320, 240);
  if (QScreen* s = QGuiApplication::primaryScreen()) w->move(s->geometry().center() - QPoint(160, 120));
  return w;
}

bool ShowErrorInformation(QWidget* parent, const QString& first, const QString& second) {
  QDialog d(parent);
  d.setObjectName("ErrorInformationForm");
  d.setWindowTitle("Error Information");
  auto* l = new QVBoxLayout(&d);
  auto centred = [&](const QString& text) {
    auto* label = new QLabel(text, &d);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    l->addWidget(label);
    return label;
  };
  centred("Tracewise has encountered an error!");
  auto* panel = new QFrame(&d);
  panel->setFrameStyle(QFrame::Box | QFrame::Plain);
  panel->setStyleSheet("QFrame { background-color: #c00000; } QLabel { color: white; }");
  auto* pl = new QVBoxLayout(panel);
  for (const QString& line : {first, second}) {
    auto* label = new QLabel(line, panel);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    pl->addWidget(label);
  }
  l->addWidget(panel);
  centred("If the error is not recoverable, please contact Orvid Group technical support");
  centred("with the above error information.");
  auto* buttons = new QHBoxLayout;
  auto* cont = new QPushButton("&Continue", &d);
  cont->setDefault(true);
  auto* abort = new QPushButton("&Abort", &d);
  auto* support = new QPushButton("&Tech Support...", &d);
  buttons->addWidget(cont);
  buttons->addWidget(abort);
  buttons->addWidget(support);
  l->addLayout(buttons);
  QObject::connect(cont, &QPushButton::clicked, &d, &QDialog::accept);
  QObject::connect(abort, &QPushButton::clicked, &d, &QDialog::reject);
  QObject::connect(support, &QPushButton::clicked, &d, [&d] { ShowTechnicalSupport(&d); });
  return d.exec() == QDialog::Accepted;
}

namespace {

std::string Demangled(const char* name) {
  int status = 0;
  char* s = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && s ? s : name;
  std::free(s);
  return out;
}

}  // namespace

bool TracewiseApplication::notify(QObject* receiver, QEvent* event) {
  ExceptionLines lines;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    lines = DescribeException(Demangled(typeid(e).name()), e.what(), true, zw::ProgramFolder().string() + "/tracewise", 0);
  } catch (...) {
    const std::type_info* t = abi::__cxa_current_exception_type();
    lines = DescribeException(t ? Demangled(t->name()) : "unknown", "", false, zw::ProgramFolder().string() + "/tracewise", 0);
  }
  if (!ShowErrorInformation(activeWindow(), Q(lines.first), Q(lines.second))) std::exit(3);
  return false;
}

}  // namespace tw::ui
