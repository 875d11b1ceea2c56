#include "charts/ui/ChartPrintout.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "charts/ui/ChartWidget.h"
#include "platform/ui/PrintJobName.h"

namespace zw {

bool ChartPrintout::PrintPage(QPrinter& printer) const {
  if (chart_ == nullptr) return false;
  printer.setDocName(title_);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  PainterCanvas canvas(painter);
  // The page's printable area in device pixels.
  chart_->Paint(canvas, 0, 0, printer.width(), printer.height());
  return painter.end();
}

bool ChartPrintout::Print(QWidget* parent, QPrinter& printer) const {
  if (chart_ == nullptr) return false;
  NamePrintJob(printer, title_);
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle(title_);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setMinMax(1, 1);
  if (dialog.exec() != QDialog::Accepted) return false;
  return PrintPage(printer);
}

}  // namespace zw
