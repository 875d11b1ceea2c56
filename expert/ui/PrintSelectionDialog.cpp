// Printing the windows: the "Print" dialog, the print run and the printer setup.

#include "expert/ui/PrintSelectionDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageSetupDialog>
#include <QPainter>
#include <QFileDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "expert/model/Format.h"
#include "expert/ui/Controls.h"
#include "expert/shell/SystemInfo.h"
#include "platform/AppPaths.h"
#include "platform/ui/QtText.h"

namespace tw::ui {

namespace {
using zw::Q;
}  // namespace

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
  // "&OK" stays enabled while the boxes of closed windows are checked: with no open window
  // chosen nothing is printed, and the user is told so instead of being asked for a file.
  if (model.PartsToPrint().empty()) {
    outcome.notice = "Nothing was printed: no open window was chosen.";
    return outcome;
  }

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

}  // namespace tw::ui
